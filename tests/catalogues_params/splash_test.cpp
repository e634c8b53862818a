// The splash picture drawn for the panel library.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "splash_check.h"

namespace {

TEST(Splash, GeneratedPictureIsAn800x480UncompressedBmp)
{
    std::ifstream in(std::string(OSTREL_BINARY_DIR) + "/catalogues/params/splash.bmp", std::ios::binary);
    ASSERT_TRUE(in.good());
    const std::vector<std::uint8_t> bmp((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ExpectSplashBmp(bmp.data(), bmp.size());
}

} // namespace
