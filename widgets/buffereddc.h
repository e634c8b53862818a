// CBufferedDC: an off-screen DC over a paint DC for one rectangle. Drawing
// uses the paint DC's coordinates (the window origin is moved to the
// rectangle's corner); the destructor copies the buffer to the paint DC in
// one blit, so a control repaints without flicker.
#pragma once

#include "platform/ui/afxgdi.h"

class CBufferedDC : public CDC {
 public:
  // rect null: the paint DC's clip box. copyBackground: the buffer starts as
  // the paint DC's content of the rectangle, else filled with its background
  // colour.
  CBufferedDC(CDC* paintDC, const RECT* rect = nullptr, BOOL copyBackground = FALSE);
  ~CBufferedDC() override;
  CBufferedDC(const CBufferedDC&) = delete;
  CBufferedDC& operator=(const CBufferedDC&) = delete;

  const RECT& Rect() const { return m_rect; }

 private:
  CDC* m_pDC;
  RECT m_rect{};
  CBitmap m_bitmap;
  CBitmap* m_pOldBitmap = nullptr;
};
