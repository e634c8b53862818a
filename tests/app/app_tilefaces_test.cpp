// The kept tile faces: a copy of what was drawn, the face used longest ago
// giving way to a new one.
#include <gtest/gtest.h>

#include <vector>

#include "app/tilefaces.h"

namespace {

constexpr int kW = 252, kH = 159;

TileFace FaceNo(int n) {
    return TileFace{n, n % 3, -1, n % 7};
}

// A tile buffer filled with one colour.
struct Drawn {
    HDC dc = ::CreateCompatibleDC(nullptr);
    HBITMAP bmp = ::CreateCompatibleBitmap(nullptr, kW, kH);
    HGDIOBJ old = ::SelectObject(dc, bmp);
    explicit Drawn(COLORREF c) {
        HBRUSH b = ::CreateSolidBrush(c);
        RECT r{0, 0, kW, kH};
        ::FillRect(dc, &r, b);
        ::DeleteObject(b);
    }
    ~Drawn() {
        ::SelectObject(dc, old);
        ::DeleteObject(bmp);
        ::DeleteDC(dc);
    }
};

TEST(TileFacesTest, AFaceUsedAgainOutlivesOlderOnesAndKeepsItsPixels) {
    CTileFaces faces;
    for (int i = 0; i < static_cast<int>(CTileFaces::kKept); ++i) {
        Drawn d(RGB(i * 10, 0, 0));
        faces.Store(FaceNo(i), d.dc, kW, kH);
    }
    ASSERT_NE(faces.Find(FaceNo(0)), nullptr);  // face 0 used again: now the newest
    {
        Drawn d(RGB(0, 200, 0));
        faces.Store(FaceNo(100), d.dc, kW, kH);
    }
    struct Case {
        int face;
        bool kept;
    };
    const Case cases[] = {{0, true}, {1, false}, {2, true}, {100, true}};
    for (const Case& c : cases)
        EXPECT_EQ(faces.Find(FaceNo(c.face)) != nullptr, c.kept) << "face " << c.face;
    const TileFaceCopy* newest = faces.Find(FaceNo(100));
    ASSERT_NE(newest, nullptr);
    EXPECT_EQ(::GetPixel(newest->dc, kW - 1, kH - 1), RGB(0, 200, 0));
    const TileFaceCopy* first = faces.Find(FaceNo(0));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(::GetPixel(first->dc, 0, 0), RGB(0, 0, 0));
    // A face stored twice keeps its first copy.
    {
        Drawn d(RGB(9, 9, 9));
        faces.Store(FaceNo(100), d.dc, kW, kH);
    }
    EXPECT_EQ(::GetPixel(faces.Find(FaceNo(100))->dc, 0, 0), RGB(0, 200, 0));
}

}  // namespace
