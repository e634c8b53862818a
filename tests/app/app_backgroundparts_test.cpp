// The background kept around the tiles: exactly the screen less the covered
// rectangles, drawn back pixel for pixel.
#include <gtest/gtest.h>

#include <vector>

#include "app/backgroundparts.h"

namespace {

// Right and bottom are exclusive: {0, 0, 40, 30} holds (39, 29) but not (40, 29). Rectangles that
// share an edge therefore share no pixel.
bool Inside(const RECT& r, int x, int y) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

TEST(BackgroundPartsTest, TheUncoveredRectanglesAreTheAreaLessTheCoveredOnesOnce) {
    struct Case {
        const char* what;
        RECT area;
        std::vector<RECT> covered;
    };
    // The last case also holds {20, 5, 20, 9}, which has no width and so covers no point.
    const Case cases[] = {
        {"the main screen's six tiles",
         {0, 0, 800, 480},
         {{15, 123, 267, 282},
          {275, 123, 527, 282},
          {535, 123, 787, 282},
          {15, 300, 267, 459},
          {275, 300, 527, 459},
          {535, 300, 787, 459}}},
        {"nothing covered", {0, 0, 40, 30}, {}},
        {"all covered", {0, 0, 40, 30}, {{0, 0, 40, 30}}},
        {"overlapping, touching and reaching outside",
         {0, 0, 40, 30},
         {{5, 5, 20, 20}, {10, 10, 30, 25}, {30, 0, 50, 10}, {-5, 25, 10, 40}, {20, 5, 20, 9}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<RECT> parts = UncoveredRects(c.area, c.covered);
        for (const RECT& p : parts) {
            // An empty part holds no point, so the count below would not notice it.
            EXPECT_LT(p.left, p.right);
            EXPECT_LT(p.top, p.bottom);
        }
        // Every point of the area lies in exactly one part unless covered.
        int wrong = 0;
        for (int y = c.area.top; y < c.area.bottom; ++y)
            for (int x = c.area.left; x < c.area.right; ++x) {
                bool covered = false;
                // Combined with or, so a point under two covered rectangles, such as (12, 12) in
                // the last case, still counts as covered once.
                for (const RECT& r : c.covered)
                    covered |= Inside(r, x, y);
                int in = 0;
                for (const RECT& p : parts)
                    in += Inside(p, x, y);
                // Adds 1 for each point with the wrong number of parts: an uncovered point in two
                // overlapping parts gives 2 instead of 1, and one in no part gives 0.
                wrong += in != (covered ? 0 : 1);
            }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(BackgroundPartsTest, KeptPartsDrawTheSourceBackOutsideTheCoveredAreas) {
    constexpr int kW = 64, kH = 48;
    HDC src = ::CreateCompatibleDC(nullptr);
    HBITMAP srcBmp = ::CreateCompatibleBitmap(nullptr, kW, kH);
    HGDIOBJ srcOld = ::SelectObject(src, srcBmp);
    // x * 4 reaches 252 and y * 5 reaches 235, so no channel overflows and each pixel is given its
    // own colour. A part drawn at the wrong place then shows up as a mismatch.
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            ::SetPixel(src, x, y, RGB(x * 4, y * 5, (x + y) & 0xFF));
    const std::vector<RECT> covered{{8, 8, 30, 20}, {34, 8, 56, 20}, {8, 26, 56, 40}};
    CBackgroundParts parts;
    ASSERT_TRUE(parts.Keep(src, kW, kH, covered));
    const std::vector<RECT> kept = parts.Parts(), want = UncoveredRects(RECT{0, 0, kW, kH}, covered);
    // Must stop the test on a difference, because the loop below uses the same index for both
    // lists. The parts are also expected in the same order.
    ASSERT_EQ(kept.size(), want.size());
    for (std::size_t i = 0; i < kept.size(); ++i)
        EXPECT_TRUE(::EqualRect(&kept[i], &want[i])) << i;

    HDC dst = ::CreateCompatibleDC(nullptr);
    // Larger by the drawing offset, so the last source pixel (63, 47) lands on (73, 52), still
    // inside the bitmap.
    HBITMAP dstBmp = ::CreateCompatibleBitmap(nullptr, kW + 10, kH + 5);
    HGDIOBJ dstOld = ::SelectObject(dst, dstBmp);
    parts.Draw2(dst, 10, 5);
    int wrong = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            bool isCovered = false;
            for (const RECT& r : covered)
                isCovered |= Inside(r, x, y);
            // Nothing fills dst before Draw2, so a covered pixel has to keep the black of the new
            // bitmap. The other colours are read back from src, so any rounding by the bitmap
            // affects both sides alike.
            const COLORREF want = isCovered ? RGB(0, 0, 0) : ::GetPixel(src, x, y);
            wrong += ::GetPixel(dst, x + 10, y + 5) != want;
        }
    EXPECT_EQ(wrong, 0);

    ::SelectObject(dst, dstOld);
    ::DeleteObject(dstBmp);
    ::DeleteDC(dst);
    ::SelectObject(src, srcOld);
    ::DeleteObject(srcBmp);
    ::DeleteDC(src);
}

}  // namespace
