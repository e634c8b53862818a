// The delivered artwork as the screens compose it: device icons that read on
// every tile colour and are not hidden by the tile's remote and mode
// pictures, and a keyboard background that carries no line of its own.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "platform/paths.h"
#include "platform/ui/gdi.h"
#include "widgets/membmp.h"
#include "widget_fixture.h"

namespace {

struct Picture {
    CMemBmp bmp;
    Picture(int id, int w, int h) { bmp.CreateMemBitmap(nullptr, id, 0, 0, w, h); }
    const Surface& S() const { return bmp.GetBitmap()->surface; }
};

double Luma(std::uint32_t p) {
    return 0.299 * ((p >> 16) & 0xFF) + 0.587 * ((p >> 8) & 0xFF) + 0.114 * (p & 0xFF);
}

struct Artwork : ::testing::Test {
    void SetUp() override { PanelRootWithPictures(); }
    void TearDown() override { SetPanelRoot(""); }
};

TEST_F(Artwork, DeviceIconsReadOnEveryTileAndStayUncovered) {
    const int backs[] = {10102, 10105, 10104, 10101, 10100};  // grey, red, yellow, green, blue
    const int icons[] = {10106, 10108, 10109, 10110};         // charger, neutraliser, sensor, detector
    // Where the tile's remote (155, 38, 44 x 44) and mode (120, 74, 72 x 72)
    // pictures lie, in the icon's coordinates (it is drawn at 30, 10).
    const RECT covered[] = {{125, 28, 169, 72}, {90, 64, 162, 136}};
    for (int id : icons) {
        Picture icon(id, 150, 150);
        ASSERT_NE(icon.bmp.GetBitmap(), nullptr) << id;
        const Surface& s = icon.S();
        const std::uint32_t key = s.Row(0)[0];
        long drawn = 0, hidden = 0;
        for (int y = 0; y < 150; ++y)
            for (int x = 0; x < 150; ++x) {
                if (s.Row(y)[x] == key)
                    continue;
                ++drawn;
                for (const RECT& r : covered)
                    if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) {
                        ++hidden;
                        break;
                    }
            }
        ASSERT_GT(drawn, 2000) << id;
        EXPECT_LT(hidden * 20, drawn) << id << ": less than 5 % of the icon under the remote and mode pictures";
        // The icon's outer ring (its pixels next to the key colour) against each
        // tile's colour where the icon stands.
        double rim = 0;
        long rimPixels = 0;
        for (int y = 1; y < 149; ++y)
            for (int x = 1; x < 149; ++x) {
                const std::uint32_t p = s.Row(y)[x];
                if (p == key)
                    continue;
                if (s.Row(y)[x - 1] == key || s.Row(y)[x + 1] == key || s.Row(y - 1)[x] == key ||
                    s.Row(y + 1)[x] == key) {
                    rim += Luma(p);
                    ++rimPixels;
                }
            }
        ASSERT_GT(rimPixels, 0) << id;
        rim /= rimPixels;
        for (int back : backs) {
            Picture tile(back, 252, 159);
            const double under = Luma(tile.S().Row(74)[75]);
            EXPECT_GT(std::abs(under - rim), 45) << "icon " << id << " on tile " << back;
        }
    }
}

TEST_F(Artwork, KeyboardBackgroundHasNoLineOfItsOwn) {
    Picture keyb(10300, 692, 293);
    ASSERT_NE(keyb.bmp.GetBitmap(), nullptr);
    const Surface& s = keyb.S();
    ASSERT_NE(s.Row(s.height / 2)[s.width / 2], 0u) << "the picture is loaded";
    ASSERT_NE(s.Row(30)[s.width / 2], s.Row(s.height - 30)[s.width / 2]) << "a gradient from top to bottom";
    // Inside its rounded frame every row is one colour: stretched to any
    // popup's size, nothing crosses the popup's title or icon.
    for (int y = 20; y < s.height - 20; ++y)
        for (int x = 20; x < s.width - 20; x += 7)
            ASSERT_EQ(s.Row(y)[x], s.Row(y)[s.width / 2]) << x << "," << y;
}

}  // namespace
