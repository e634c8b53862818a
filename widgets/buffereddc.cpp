/*
 * Builds the memory DC and its bitmap in the constructor and copies them back in the destructor.
 * If a step fails, the object is left without a DC handle, which users must test before drawing.
 */
#include "widgets/buffereddc.h"

CBufferedDC::CBufferedDC(CDC* paintDC, const RECT* rect, BOOL copyBackground) : m_pDC(paintDC)
{
  if (!m_pDC || !m_pDC->m_hDC) return;
  if (rect)
    m_rect = *rect;
  else
    m_pDC->GetClipBox(&m_rect);
  const int w = m_rect.right - m_rect.left, h = m_rect.bottom - m_rect.top;
  if (w <= 0 || h <= 0) return;
  if (!CreateCompatibleDC(m_pDC)) return;
  if (!m_bitmap.CreateCompatibleBitmap(m_pDC, w, h)) {
    DeleteDC();
    return;
  }
  m_pOldBitmap = SelectObject(&m_bitmap);
  SetWindowOrg(m_rect.left, m_rect.top);
  if (copyBackground)
    BitBlt(m_rect.left, m_rect.top, w, h, m_pDC, m_rect.left, m_rect.top, SRCCOPY);
  else
    FillSolidRect(&m_rect, m_pDC->GetBkColor());
}

CBufferedDC::~CBufferedDC()
{
  if (!m_hDC) return;
  const int w = m_rect.right - m_rect.left, h = m_rect.bottom - m_rect.top;
  m_pDC->BitBlt(m_rect.left, m_rect.top, w, h, this, m_rect.left, m_rect.top, SRCCOPY);
  // The bitmap is deselected before its own destructor runs, as GDI does not delete a selected
  // one.
  SelectObject(m_pOldBitmap);
  DeleteDC();
}
