// Checks that a block of bytes is the splash picture: a BMP file of 800 x 480
// pixels, 24 bits, uncompressed, that is not a single flat colour.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <set>

inline std::uint32_t Le(const std::uint8_t* p, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        v = (v << 8) | p[i];
    }
    return v;
}

inline void ExpectSplashBmp(const std::uint8_t* bmp, std::size_t size) {
    ASSERT_NE(bmp, nullptr);
    ASSERT_GE(size, 54u);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    EXPECT_EQ(Le(bmp + 2, 4), size);  // file size
    const std::uint32_t offset = Le(bmp + 10, 4);
    EXPECT_EQ(Le(bmp + 14, 4), 40u);   // information header size
    EXPECT_EQ(Le(bmp + 18, 4), 800u);  // width
    EXPECT_EQ(Le(bmp + 22, 4), 480u);  // height, bottom-up
    EXPECT_EQ(Le(bmp + 26, 2), 1u);    // planes
    EXPECT_EQ(Le(bmp + 28, 2), 24u);   // bits per pixel
    EXPECT_EQ(Le(bmp + 30, 4), 0u);    // no compression
    const std::size_t image = std::size_t(800) * 3 * 480;
    ASSERT_GE(offset, 54u);
    ASSERT_EQ(size, offset + image);
    // Some drawing: more than a handful of colours, and the letters (near
    // white) stand in the lowest quarter of the picture (rows are stored bottom-up).
    std::set<std::uint32_t> colours;
    int light = 0, lightAbove = 0;
    for (std::size_t row = 0; row < 480; ++row) {
        for (std::size_t x = 0; x < 800; ++x) {
            const std::uint8_t* p = bmp + offset + row * 2400 + x * 3;
            colours.insert(Le(p, 3));
            if (p[0] > 200 && p[1] > 200 && p[2] > 200) {
                ++(row < 120 ? light : lightAbove);
            }
        }
    }
    EXPECT_GT(colours.size(), 16u);
    EXPECT_GT(light, 1000);
    EXPECT_EQ(lightAbove, 0);  // the upper part stays free for the start-up programs' texts
}
