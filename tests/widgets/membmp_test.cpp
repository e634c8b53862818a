/*
 * Checks the picture catalogue and the memory bitmap that is filled from it. The plain tests look
 * up table rows and library paths without loading a picture. The fixture tests point the panel
 * root at a folder with the picture libraries, create a bitmap by id and read pixels back, either
 * straight from its surface or from a second DC it was drawn to. Ids the catalogue lacks, above
 * all 10010, give a blank bitmap that a test can paint itself, so drawing is checked against known
 * colours. The panel root and the companion switch outlive a single test, so whatever changes them
 * has to put them back.
 */
#include "widgets/membmp.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/testroot.h"

#include "widget_fixture.h"

namespace {

// TearDown also replaces a root that a test body has set itself, as
// MissingLibraryLeavesBlankBitmap does.
class MemBmpTest : public ::testing::Test {
protected:
    void SetUp() override { PanelRootWithPictures(); }
    void TearDown() override { SetPanelRoot(""); }
};

TEST(BitmapCatalog, RowsAndLibraries) {
    int perLibrary[4] = {};
    for (const auto& row : BitmapCatalog) {
        // Stops the test before a library number of 4 or more could index past perLibrary.
        ASSERT_LT(row.library, 4);
        ++perLibrary[row.library];
        // Comparing addresses is what proves uniqueness: with two rows of one id the lookup could
        // return only one of them, and the other row would fail.
        EXPECT_EQ(FindBitmapCatalogEntry(static_cast<int>(row.id)), &row) << "ids are unique";
        int w = 0, h = 0;
        EXPECT_TRUE(BitmapCatalogSize(row, &w, &h));
        EXPECT_GT(w, 0);
        EXPECT_GT(h, 0);
    }
    // The four figures fix the catalogue at 122 rows, so adding or removing a picture means
    // changing its library's count here.
    EXPECT_EQ(perLibrary[0], 19);
    EXPECT_EQ(perLibrary[1], 39);
    EXPECT_EQ(perLibrary[2], 34);
    EXPECT_EQ(perLibrary[3], 30);
    EXPECT_EQ(FindBitmapCatalogEntry(10010), nullptr);
}

TEST(BitmapCatalog, DllNames) {
    struct Case {
        int id;
        const wchar_t* path;
    };
    const Case cases[] = {{10000, L"\\Flash\\OstrelBmps0.dll"},
                          {10102, L"\\Flash\\OstrelBmps1.dll"},
                          {10500, L"\\Flash\\OstrelBmps2.dll"},
                          {10346, L"\\Flash\\OstrelBmps3.dll"},
                          {10010, L"UNKNOWN"},
                          {20000, L"UNKNOWN"}};
    for (const auto& c : cases) {
        CString path;
        GetBitmapDllName(c.id, &path);
        EXPECT_EQ(path, c.path) << c.id;
    }
    // Id 20000 is unknown in the loop above and gets a library only while this switch is on. It is
    // turned off again before the check, so later tests see the ordinary lookup.
    SetCompanionBuild(true);
    CString splash;
    GetBitmapDllName(20000, &splash);
    SetCompanionBuild(false);
    EXPECT_EQ(splash, L"\\Flash\\OstrelPIDHMI.dll");
}

TEST_F(MemBmpTest, EveryCataloguePictureLoadsAtItsSize) {
    for (const auto& row : BitmapCatalog) {
        int w = 0, h = 0;
        BitmapCatalogSize(row, &w, &h);
        CMemBmp bmp;
        // Fill from a picture one pixel larger: pixels beyond the picture stay as created (black).
        bmp.CreateMemBitmap(nullptr, static_cast<int>(row.id), w + 1, h + 1);
        ASSERT_NE(bmp.GetBitmap(), nullptr);
        const Surface& s = bmp.GetBitmap()->surface;
        bool drawn = false;
        // Stays within w and h, so the extra row and column cannot count as drawn. One pixel that
        // is not black is enough, since a library that failed to load leaves the whole bitmap
        // black.
        for (int y = 0; y < h && !drawn; ++y)
            for (int x = 0; x < w && !drawn; ++x)
                drawn = s.Row(y)[x] != 0;
        EXPECT_TRUE(drawn) << "picture " << row.id << " came from its library";
        // For a 45 x 45 picture the bitmap is 46 x 46, and this reads pixel (45, 45), the first
        // one beyond the picture on both axes.
        EXPECT_EQ(s.Row(h)[w], 0u) << "a smaller picture leaves the rest as created";
    }
}

TEST_F(MemBmpTest, UnknownIdLeavesABlankBitmapOfTheRequestedSize) {
    CMemBmp bmp;
    bmp.CreateMemBitmap(nullptr, 10010, 30, 20);
    ASSERT_NE(bmp.GetBitmap(), nullptr);
    EXPECT_EQ(bmp.GetBitmap()->surface.width, 30);
    EXPECT_EQ(bmp.GetBitmap()->surface.height, 20);
    for (auto p : bmp.GetBitmap()->surface.Pixels())
        ASSERT_EQ(p, 0u);
    TestDC dst(30, 20);
    // A fill other than black, so that reading 0 afterwards shows that Draw really copied the
    // blank bitmap over it.
    dst.Fill(0x123456);
    bmp.Draw(dst.dc);  // draw operations still work on it
    EXPECT_EQ(GetPixel(dst.dc, 5, 5), 0u);
}

TEST_F(MemBmpTest, LargerPictureIsCut) {
    CMemBmp full, part;
    full.CreateMemBitmap(nullptr, 10002, 800, 63);
    part.CreateMemBitmap(nullptr, 10002, 470, 63);
    TestDC a(470, 63), b(470, 63);
    full.Draw(a.dc);
    part.Draw(b.dc);
    // Samples 9 rows of 37 pixels. They agree only if the narrower bitmap holds the left 470
    // columns unscaled; a picture squeezed from 800 to 470 would shift its details.
    for (int y = 0; y < 63; y += 7)
        for (int x = 0; x < 470; x += 13)
            ASSERT_EQ(GetPixel(a.dc, x, y), GetPixel(b.dc, x, y));
}

// A picture of the size asked for is taken in the format the caller's DC
// makes: colour from a colour DC, black and white from a monochrome one.
TEST_F(MemBmpTest, APictureOfTheSizeAskedForTakesTheFormatOfTheCallersDC) {
    HDC mono = ::CreateCompatibleDC(nullptr);
    HBITMAP monoBmp = ::CreateBitmap(8, 8, 1, 1, nullptr);
    // A memory DC takes its colour format from the bitmap selected into it, so the 1-bit bitmap
    // has to be in place before the DC is passed on.
    HGDIOBJ old = ::SelectObject(mono, monoBmp);
    CDC monoDC;
    monoDC.Attach(mono);
    CMemBmp colour, blackWhite;
    colour.CreateMemBitmap(nullptr, 10002, 800, 63);
    blackWhite.CreateMemBitmap(&monoDC, 10002, 800, 63);
    ASSERT_NE(colour.GetBitmap(), nullptr);
    ASSERT_NE(blackWhite.GetBitmap(), nullptr);
    EXPECT_FALSE(colour.GetBitmap()->surface.mono);
    EXPECT_TRUE(blackWhite.GetBitmap()->surface.mono);
    EXPECT_EQ(blackWhite.GetBitmap()->surface.width, 800);
    // Takes the handle back from the wrapper, which leaves DeleteDC below as its one release. The
    // old bitmap is selected back before monoBmp is deleted, because GDI does not delete a bitmap
    // that is still selected into a DC.
    monoDC.Detach();
    ::SelectObject(mono, old);
    ::DeleteObject(monoBmp);
    ::DeleteDC(mono);
}

TEST_F(MemBmpTest, KeyedDrawFollowsThePicturesTopLeftPixel) {
    CMemBmp bmp;
    bmp.CreateMemBitmap(nullptr, 10010, 4, 4, 3, 3);  // blank, filled below
    // Pixels set through the memory DC reach this bitmap only while it is selected.
    bmp.Select();
    HDC m = bmp.GetMemDC();
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            SetPixel(m, x, y, 0xFF00FF);
    SetPixel(m, 1, 1, 0x00FF00);
    bmp.DeSelect();
    TestDC dst(8, 8);
    dst.Fill(0x202020);
    // Drawn at the placement (4, 4) given on creation: source (0, 0) lands on (4, 4) and is left
    // out as the key, while the green pixel at (1, 1) lands on (5, 5).
    bmp.DrawTransp(dst.dc);
    EXPECT_EQ(GetPixel(dst.dc, 4, 4), 0x202020u) << "magenta key left out";
    EXPECT_EQ(GetPixel(dst.dc, 5, 5), 0x00FF00u);
    // Another top-left colour becomes the key.
    bmp.Select();
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            SetPixel(m, x, y, 0x0000FF);
    SetPixel(m, 2, 2, 0xFF00FF);
    bmp.DeSelect();
    dst.Fill(0x202020);
    // The position comes from the arguments here, not from the placement. The key has to follow
    // the repainted corner: one kept from the first drawing would leave out the pixel at (2, 2)
    // and show the corner.
    bmp.DrawTransp2(dst.dc, 0, 0);
    EXPECT_EQ(GetPixel(dst.dc, 0, 0), 0x202020u);
    EXPECT_EQ(GetPixel(dst.dc, 2, 2), 0xFF00FFu) << "magenta is an ordinary colour now";
}

TEST_F(MemBmpTest, DrawVariantsPlaceTheirCopies) {
    CMemBmp bmp;
    bmp.CreateMemBitmap(nullptr, 10010, 2, 3, 4, 4);
    bmp.Select();
    // Each pixel encodes its own source position, so a colour read back tells where it came from:
    // (3, 3) is RGB(180, 180, 1). The blue of 1 keeps source (0, 0) distinct from the black fill.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            SetPixel(bmp.GetMemDC(), x, y, RGB(x * 60, y * 60, 1));
    bmp.DeSelect();
    TestDC dst(10, 10);
    dst.Fill(0);
    bmp.Draw(dst.dc);
    EXPECT_EQ(GetPixel(dst.dc, 2, 3), RGB(0, 0, 1)) << "Draw uses the placement";
    dst.Fill(0);
    bmp.Draw2(dst.dc, 5, 5);
    EXPECT_EQ(GetPixel(dst.dc, 8, 8), RGB(180, 180, 1));
    dst.Fill(0);
    // The source starts at (1, 2), hence RGB(60, 120, 1), and is 2 x 2, so column 2 of the target
    // keeps its fill.
    bmp.Draw3(dst.dc, RECT{1, 2, 3, 4});
    EXPECT_EQ(GetPixel(dst.dc, 0, 0), RGB(60, 120, 1)) << "source rectangle to (0,0)";
    EXPECT_EQ(GetPixel(dst.dc, 2, 0), 0u) << "only the size of src";
    dst.Fill(0);
    // From 4 x 4 to 8 x 8 each source pixel covers 2 x 2 target pixels, so (7, 7) shows source (3,
    // 3).
    bmp.DrawStretched(dst.dc, 8, 8);
    EXPECT_EQ(GetPixel(dst.dc, 7, 7), RGB(180, 180, 1));
    EXPECT_EQ(GetPixel(dst.dc, 0, 0), RGB(0, 0, 1));
    dst.Fill(0x777777);
    // The first rectangle is the target and the second the source: (6, 6) shows source (2, 2). The
    // source rectangle is larger than the 2 x 2 target, yet (8, 8), just outside the target, stays
    // untouched.
    bmp.DrawTransp3(dst.dc, RECT{6, 6, 8, 8}, RECT{2, 2, 9, 9});
    EXPECT_EQ(GetPixel(dst.dc, 6, 6), RGB(120, 120, 1));
    EXPECT_EQ(GetPixel(dst.dc, 8, 8), 0x777777u);
}

TEST_F(MemBmpTest, SelectTwiceThenDeselectRestoresTheFirstSelection) {
    CMemBmp bmp;
    bmp.CreateMemBitmap(nullptr, 10010, 2, 2);
    HGDIOBJ before = GetCurrentObject(bmp.GetMemDC(), GdiKind::Bitmap);
    bmp.Select();
    // The second call must not remember the bitmap itself as the earlier selection, or DeSelect
    // would put that back instead of `before`.
    bmp.Select();
    EXPECT_EQ(GetCurrentObject(bmp.GetMemDC(), GdiKind::Bitmap), bmp.GetBitmap());
    bmp.DeSelect();
    EXPECT_EQ(GetCurrentObject(bmp.GetMemDC(), GdiKind::Bitmap), before);
    bmp.DeSelect();  // nothing remembered: nothing happens
    EXPECT_EQ(GetCurrentObject(bmp.GetMemDC(), GdiKind::Bitmap), before);
}

TEST_F(MemBmpTest, SecondCreateReplacesTheFirstPicture) {
    CMemBmp bmp;
    bmp.CreateMemBitmap(nullptr, 10010, 4, 4);
    bmp.CreateMemBitmap(nullptr, 10225, 45, 45);
    ASSERT_NE(bmp.GetBitmap(), nullptr);
    EXPECT_EQ(bmp.GetBitmap()->surface.width, 45);
    EXPECT_EQ(bmp.GetBitmap()->surface.Row(0)[0], 0xFF00FFu) << "ICON_ERROR_45x45, keyed";
}

// The calls on an object without DC or bitmap have no result to compare; the test passes when they
// return without a crash.
TEST_F(MemBmpTest, NeverCreatedReleasesNothing) {
    CMemBmp bmp;
    EXPECT_EQ(bmp.GetMemDC(), nullptr);
    bmp.DeleteMemBitmap();
    TestDC dst(2, 2);
    bmp.Draw(dst.dc);
    bmp.DrawTransp(dst.dc);
}

TEST_F(MemBmpTest, MissingLibraryLeavesBlankBitmap) {
    SetPanelRoot("/nonexistent-ostrel-root");
    CMemBmp bmp;
    // Id 10000 is in the catalogue, so the lookup does yield a library path; it is the load that
    // fails, under a root that does not exist.
    bmp.CreateMemBitmap(nullptr, 10000, 8, 8);
    ASSERT_NE(bmp.GetBitmap(), nullptr);
    EXPECT_EQ(bmp.GetBitmap()->surface.Pixels()[0], 0u);
}

// A picture id outside the catalogue names no library: nothing is loaded, not
// even a library planted under the name "UNKNOWN" (or in "\Flash" under it).
TEST(MemBmpUnknownId, LoadsNoLibraryPlantedUnderTheUnknownName) {
    // Uses a temporary root of its own instead of the fixture's, so the planted files stay apart
    // from the picture libraries.
    TempPanelRoot root;
    const std::filesystem::path planted = std::filesystem::path(OSTREL_BINARY_DIR) / "Flash" / "OstrelPlatformTest.dll";
    ASSERT_TRUE(std::filesystem::exists(planted));
    std::filesystem::copy_file(planted, root.HostPath("UNKNOWN"));
    std::filesystem::copy_file(planted, root.HostPath("Flash/UNKNOWN"));
    CMemBmp bmp;
    // The id has to be one the planted library really holds; with another id the bitmap would stay
    // blank even if the library were loaded, and the test would prove nothing.
    bmp.CreateMemBitmap(nullptr, 7, 2, 2);  // the planted library's picture id
    ASSERT_NE(bmp.GetBitmap(), nullptr);
    for (auto p : bmp.GetBitmap()->surface.Pixels())
        EXPECT_EQ(p, 0u);
}

}  // namespace
