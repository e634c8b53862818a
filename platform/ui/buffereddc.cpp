/*
 * The constructor sets up the buffer and the destructor copies it out, with m_hDC left null when
 * setup fails so that nothing is copied; the paint DC must outlive the object.
 */
#include "platform/ui/buffereddc.h"

CBufferedDC::CBufferedDC(CDC* paintDC, const RECT* rect, BOOL copyBackground) : m_pPaintDC(paintDC) {
    if (!paintDC || !paintDC->m_hDC)
        return;
    if (rect)
        m_rect = *rect;
    else
        paintDC->GetClipBox(&m_rect);
    if (m_rect.IsRectEmpty() || !CreateCompatibleDC(paintDC))
        return;
    if (!m_bitmap.CreateCompatibleBitmap(paintDC, m_rect.Width(), m_rect.Height())) {
        DeleteDC();
        return;
    }
    m_hOldBitmap = ::SelectObject(m_hDC, m_bitmap.m_hObject);
    // Maps the rectangle's corner to bitmap pixel (0, 0), so it must come before the drawing
    // below.
    SetWindowOrg(m_rect.left, m_rect.top);
    if (copyBackground)
        BitBlt(m_rect.left, m_rect.top, m_rect.Width(), m_rect.Height(), paintDC, m_rect.left, m_rect.top, SRCCOPY);
    else
        FillSolidRect(&m_rect, paintDC->GetBkColor());
}

CBufferedDC::~CBufferedDC() {
    if (!m_hDC)
        return;
    m_pPaintDC->BitBlt(m_rect.left, m_rect.top, m_rect.Width(), m_rect.Height(), this, m_rect.left, m_rect.top,
                       SRCCOPY);
    ::SelectObject(m_hDC, m_hOldBitmap);
    DeleteDC();
}
