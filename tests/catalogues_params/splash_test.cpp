// The splash picture the panel library carries.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "param_library.h"
#include "splash_check.h"

namespace {

TEST(Splash, PanelLibraryCarriesTheSplashByName) {
    ParamLibrary lib("OstrelPIDHMI");
    ASSERT_TRUE(lib.Loaded());
    const unsigned char* data = nullptr;
    unsigned size = 0;
    ASSERT_TRUE(GetLibraryResource(lib.Handle(), 0, L"IDB_BITMAP_SPLASH", &data, &size));
    ExpectSplashBmp(data, size);
    BmpView view;
    ASSERT_TRUE(ParseBmp24(data, size, &view));
    EXPECT_EQ(view.width, 800);
    EXPECT_EQ(view.height, 480);

    // The artwork generator's picture, as drawn at build time.
    std::ifstream in(std::string(OSTREL_BINARY_DIR) + "/tools/artwork/packs/splash.bmp", std::ios::binary);
    const std::vector<unsigned char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(file == std::vector<unsigned char>(data, data + size));

    // Resource names match whatever their letter case.
    const unsigned char* again = nullptr;
    EXPECT_TRUE(GetLibraryResource(lib.Handle(), 0, L"idb_bitmap_splash", &again, nullptr));
    EXPECT_EQ(again, data);
}

TEST(Splash, OtherResourcesAreNotFound) {
    ParamLibrary lib("OstrelPIDHMI");
    ASSERT_TRUE(lib.Loaded());
    const unsigned char* data = nullptr;
    unsigned size = 7;
    for (const wchar_t* name : {L"", L"IDB_BITMAP_SPLASH2", L"IDB_BITMAP_SPLAS", L"SPLASH"}) {
        EXPECT_FALSE(GetLibraryResource(lib.Handle(), 0, name, &data, &size));
    }
    // The picture has no numeric id, not even the companion programs' 20000.
    EXPECT_FALSE(GetLibraryResource(lib.Handle(), 20000, nullptr, &data, &size));
    EXPECT_FALSE(GetLibraryResource(lib.Handle(), 0, nullptr, &data, &size));
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 7u);
    // The device libraries carry no pictures.
    ParamLibrary cmn("OstrelPIDCmn");
    EXPECT_FALSE(GetLibraryResource(cmn.Handle(), 0, L"IDB_BITMAP_SPLASH", &data, &size));
}

}  // namespace
