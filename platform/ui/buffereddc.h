// A memory DC over a paint DC for one rectangle: drawing goes into a bitmap
// of the rectangle's size, in the paint DC's coordinates, and reaches the
// paint DC in one copy when the object goes (no flicker).
#pragma once

#include "platform/ui/gdiobjects.h"

class CBufferedDC : public CDC {
public:
    // rect null: the paint DC's clip box. copyBackground: the buffer starts
    // with what the paint DC shows there, else filled with its background colour.
    CBufferedDC(CDC* paintDC, const RECT* rect, BOOL copyBackground);
    ~CBufferedDC() override;
    CBufferedDC(const CBufferedDC&) = delete;
    CBufferedDC& operator=(const CBufferedDC&) = delete;

    const CRect& Area() const { return m_rect; }

private:
    CDC* m_pPaintDC;
    CRect m_rect;
    CBitmap m_bitmap;
    HGDIOBJ m_hOldBitmap = nullptr;
};
