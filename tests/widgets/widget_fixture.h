// Shared helpers of the widget tests: the panel root is the build tree, whose
// Flash folder holds the built picture libraries; small memory DCs.
#pragma once

#include <string>

#include "platform/paths.h"
#include "platform/ui/gdi.h"

inline void PanelRootWithPictures() {
    SetPanelRoot(OSTREL_BINARY_DIR);
}

// A memory DC with its own colour bitmap.
struct TestDC {
    HDC dc;
    HBITMAP bmp;
    HGDIOBJ old;
    TestDC(int w, int h) {
        dc = CreateCompatibleDC(nullptr);
        bmp = CreateCompatibleBitmap(nullptr, w, h);
        old = SelectObject(dc, bmp);
    }
    ~TestDC() {
        SelectObject(dc, old);
        DeleteObject(bmp);
        DeleteDC(dc);
    }
    TestDC(const TestDC&) = delete;
    TestDC& operator=(const TestDC&) = delete;
    void Fill(COLORREF c) {
        RECT r{0, 0, bmp->surface.width, bmp->surface.height};
        HBRUSH b = CreateSolidBrush(c);
        FillRect(dc, &r, b);
        DeleteObject(b);
    }
};
