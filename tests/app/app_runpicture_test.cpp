// The main screen's pictures kept as runs draw exactly as the pictures
// themselves, opaque and keyed.
#include <gtest/gtest.h>

#include "app/ostreldlg.h"
#include "app/runpicture.h"
#include "platform/paths.h"
#include "widgets/bitmap_catalog.h"
#include "widgets/membmp.h"

namespace {

// A destination with a pattern, so that what a keyed draw leaves shows.
struct Patterned {
    HDC dc = ::CreateCompatibleDC(nullptr);
    HBITMAP bmp;
    HGDIOBJ old;
    Patterned(int w, int h) : bmp(::CreateCompatibleBitmap(nullptr, w, h)), old(::SelectObject(dc, bmp)) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                bmp->surface.WriteRow(y)[x] = static_cast<std::uint32_t>((x * 7 + y * 13) & 0xFFFFFF);
    }
    ~Patterned() {
        ::SelectObject(dc, old);
        ::DeleteObject(bmp);
        ::DeleteDC(dc);
    }
};

class RunPictureTest : public ::testing::Test {
protected:
    void SetUp() override { SetPanelRoot(OSTREL_BINARY_DIR); }
    void TearDown() override { SetPanelRoot(""); }
};

TEST_F(RunPictureTest, EveryMainScreenPictureDrawsAsItsPixels) {
    for (int role = 0; role < PIC_COUNT; ++role) {
        const int id = MainPictureId(static_cast<MainPicture>(role));
        const BitmapCatalogEntry* row = FindBitmapCatalogEntry(id);
        ASSERT_NE(row, nullptr) << id;
        int w = 0, h = 0;
        BitmapCatalogSize(*row, &w, &h);
        SCOPED_TRACE(::testing::Message() << "picture " << id << " " << w << "x" << h);
        CMemBmp pixels;
        pixels.CreateMemBitmap(nullptr, id, w, h);
        CRunPicture runs;
        ASSERT_TRUE(runs.Load(nullptr, id, w, h));
        // Inside the destination, over its top-left and over its
        // bottom-right corner; on a plain bitmap and through a clip.
        const POINT places[] = {{3, 2}, {-7, -4}, {w - 9, h - 5}};
        for (const POINT& at : places)
            for (bool clipped : {false, true})
                for (bool keyed : {false, true}) {
                    Patterned want(w + 6, h + 4), got(w + 6, h + 4);
                    if (clipped)
                        for (HDC dc : {want.dc, got.dc})
                            ::IntersectClipRect(dc, 1, 1, w + 2, h);
                    if (keyed) {
                        pixels.DrawTransp2(want.dc, at.x, at.y);
                        runs.DrawTransp2(got.dc, at.x, at.y);
                    } else {
                        pixels.Draw2(want.dc, at.x, at.y);
                        runs.Draw2(got.dc, at.x, at.y);
                    }
                    EXPECT_TRUE(want.bmp->surface.Pixels() == got.bmp->surface.Pixels())
                        << (keyed ? "keyed" : "opaque") << " at " << at.x << "," << at.y << (clipped ? " clipped" : "");
                }
    }
    // The tile backgrounds, the largest of the set, are kept as runs.
    for (MainPicture back : {PIC_BACK_GRAY, PIC_BACK_BLUE, PIC_BACK_GREEN, PIC_BACK_YELLOW, PIC_BACK_RED}) {
        CRunPicture runs;
        ASSERT_TRUE(runs.Load(nullptr, MainPictureId(back), 252, 159));
        EXPECT_TRUE(runs.AsRuns()) << MainPictureId(back);
    }
}

// A picture drawn after a larger one uses the same scratch bitmap: what the
// larger one left there does not show.
TEST_F(RunPictureTest, ASmallerPictureAfterALargerOneDrawsOnlyItself) {
    CRunPicture large, small;
    ASSERT_TRUE(large.Load(nullptr, MainPictureId(PIC_BACK_RED), 252, 159));
    ASSERT_TRUE(small.Load(nullptr, MainPictureId(PIC_USER_BASIC), 54, 54));
    CMemBmp want;
    want.CreateMemBitmap(nullptr, MainPictureId(PIC_USER_BASIC), 54, 54);
    Patterned a(60, 60), b(60, 60);
    large.Draw2(b.dc, 0, 0);
    Patterned c(60, 60);
    small.DrawTransp2(c.dc, 2, 2);
    want.DrawTransp2(a.dc, 2, 2);
    EXPECT_TRUE(a.bmp->surface.Pixels() == c.bmp->surface.Pixels());
}

}  // namespace
