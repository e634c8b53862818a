// The splash picture of the companion programs' build and the main
// program's own pictures.
#include <gtest/gtest.h>

#include <string>

#include "platform/library.h"
#include "platform/paths.h"
#include "platform/ui/window.h"
#include "platform/ui/gdiobjects.h"
#include "platform/ui/resource.h"
#include "widgets/membmp.h"

// Declared by hand with C linkage, so the name and signature must match the definition.
// RegisterProgramResources takes this function as the lookup behind CBitmap::LoadBitmap.
extern "C" int ostrel_program_pictures_lookup(unsigned id, const wchar_t* name, const unsigned char** data,
                                              unsigned* size);

namespace {

TEST(CompanionBuild, SplashLoadsByNameFromThePanelLibrary) {
    SetPanelRoot(std::string(OSTREL_BINARY_DIR) + "/test-panels/splash");
    SetCompanionBuild(true);
    CMemBmp splash;
    splash.CreateMemBitmap(nullptr, BITMAP_SPLASH_ID, 0, 0, 800, 480);
    // The switch outlives this test, so it goes back before the first assertion that could leave
    // early.
    SetCompanionBuild(false);
    ASSERT_NE(splash.GetBitmap(), nullptr);
    const Surface& s = splash.GetBitmap()->surface;
    EXPECT_EQ(s.width, 800);
    // One non-zero pixel is enough: an id that is not found gives a black bitmap, as the second
    // half of the test expects.
    bool drawn = false;
    for (std::uint32_t p : s.Pixels())
        drawn = drawn || p != 0;
    EXPECT_TRUE(drawn);
    // In the main program's build, 20000 is no catalogue picture.
    CMemBmp none;
    none.CreateMemBitmap(nullptr, BITMAP_SPLASH_ID, 0, 0, 8, 8);
    EXPECT_EQ(none.GetBitmap()->surface.Pixels()[0], 0u);
}

TEST(CompanionBuild, LoadImageByNameAndId) {
    SetPanelRoot(std::string(OSTREL_BINARY_DIR) + "/test-panels/splash");
    // The device path is looked up under the panel root, so the root has to be set first.
    HMODULE lib = LoadLibrary(L"\\Flash\\OstrelPIDHMI.dll");
    ASSERT_NE(lib, nullptr);
    auto splash = static_cast<HBITMAP>(LoadImage(lib, L"IDB_BITMAP_SPLASH", IMAGE_BITMAP, 0, 0, 0));
    ASSERT_NE(splash, nullptr);
    EXPECT_EQ(splash->surface.width, 800);
    EXPECT_EQ(splash->surface.height, 480);
    // The caller owns what LoadImage returns and deletes it; the library stays loaded until the
    // last load is done.
    DeleteObject(splash);
    EXPECT_EQ(LoadImage(lib, L"IDB_BITMAP_NONE", IMAGE_BITMAP, 0, 0, 0), nullptr);
    auto byId = static_cast<HBITMAP>(LoadImage(lib, MAKEINTRESOURCE(BITMAP_SPLASH_ID), IMAGE_BITMAP, 0, 0, 0));
    EXPECT_NE(byId, nullptr);
    DeleteObject(byId);
    FreeLibrary(lib);
}

TEST(ProgramPictures, SliderChannelAndThumb) {
    RegisterProgramResources(ostrel_program_pictures_lookup);
    CBitmap channel, thumb, missing;
    ASSERT_TRUE(channel.LoadBitmap(134));
    ASSERT_TRUE(thumb.LoadBitmap(135));
    // An id the lookup does not know makes LoadBitmap return FALSE.
    EXPECT_FALSE(missing.LoadBitmap(136));
    BITMAP bm;
    channel.GetBitmap(&bm);
    EXPECT_EQ(bm.bmWidth, 207);
    EXPECT_EQ(bm.bmHeight, 34);
    thumb.GetBitmap(&bm);
    EXPECT_EQ(bm.bmWidth, 41);
    EXPECT_EQ(bm.bmHeight, 29);
    // Keyed pictures carry the key colour in their top-left pixel.
    EXPECT_EQ(static_cast<HBITMAP>(thumb)->surface.Row(0)[0], 0xFF00FFu);
    // The lookup stays registered after the test unless it is taken back.
    RegisterProgramResources(nullptr);
}

}  // namespace
