// The buffered DC: drawing in the paint DC's coordinates lands in its
// rectangle only, in one copy at the end; the buffer starts as the content
// under it or as the background colour.
#include <gtest/gtest.h>

#include "platform/ui/gdiobjects.h"
#include "platform/ui/buffereddc.h"

namespace {

struct Target {
    CDC dc;
    HBITMAP bitmap = ::CreateCompatibleBitmap(nullptr, 40, 30);  // screen format
    HGDIOBJ old = nullptr;
    Target() {
        dc.CreateCompatibleDC(nullptr);
        old = dc.SelectObject(bitmap);
        dc.FillSolidRect(0, 0, 40, 30, RGB(0, 0, 255));
        dc.FillSolidRect(10, 10, 20, 10, RGB(0, 255, 0));
    }
    ~Target() {
        dc.SelectObject(old);
        ::DeleteObject(bitmap);
    }
};

TEST(BufferedDC, CopiesTheBackgroundOrFillsAndWritesBackOnlyItsRectangle) {
    struct Case {
        BOOL copyBackground;
        COLORREF untouchedInside;  // a pixel of the rectangle not drawn on
    };
    for (const Case& c : {Case{TRUE, RGB(0, 255, 0)}, Case{FALSE, RGB(255, 255, 255)}}) {
        Target t;
        t.dc.SetBkColor(RGB(255, 255, 255));
        const RECT r{10, 10, 30, 20};
        {
            CBufferedDC buffer(&t.dc, &r, c.copyBackground);
            buffer.FillSolidRect(12, 12, 2, 2, RGB(255, 0, 0));  // paint DC coordinates
            buffer.FillSolidRect(0, 0, 40, 5, RGB(255, 0, 0));   // outside the rectangle: clipped away
            EXPECT_EQ(t.dc.GetPixel(12, 12), RGB(0, 255, 0)) << "nothing reaches the target before the end";
        }
        EXPECT_EQ(t.dc.GetPixel(12, 12), RGB(255, 0, 0));
        EXPECT_EQ(t.dc.GetPixel(25, 15), c.untouchedInside);
        EXPECT_EQ(t.dc.GetPixel(2, 2), RGB(0, 0, 255));
        EXPECT_EQ(t.dc.GetPixel(35, 25), RGB(0, 0, 255));
    }
}

}  // namespace
