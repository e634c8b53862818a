// An off-screen bitmap selected into a memory DC of its own, both made
// compatible with another DC: the kept copies of the main screen's drawing.
#pragma once

#include "platform/ui/gdi.h"

struct MemoryDC {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;

    // False, with nothing held, when the DC or the bitmap cannot be made.
    bool Make(HDC like, int width, int height) {
        dc = ::CreateCompatibleDC(like);
        bitmap = ::CreateCompatibleBitmap(like, width, height);
        if (!dc || !bitmap) {
            Release();
            return false;
        }
        old = ::SelectObject(dc, bitmap);
        return true;
    }
    void Release() {
        if (dc && old)
            ::SelectObject(dc, old);
        if (bitmap)
            ::DeleteObject(bitmap);
        if (dc)
            ::DeleteDC(dc);
        dc = nullptr;
        bitmap = nullptr;
        old = nullptr;
    }
};
