/*
 * Checks the conversion between Windows-1252 bytes and wide characters in both directions, and the
 * upper and lower case tables built on that character set. All 256 bytes must survive a round
 * trip, while a character without a byte becomes a question mark.
 */
#include <gtest/gtest.h>

#include "platform/cp1252.h"

namespace {

TEST(Cp1252, EveryByteRoundTrips) {
    for (int b = 0; b < 256; ++b) {
        const wchar_t w = Cp1252ToWideChar(static_cast<unsigned char>(b));
        EXPECT_TRUE(IsCp1252Char(w)) << b;
        EXPECT_EQ(static_cast<unsigned char>(WideCharToCp1252(w)), b) << b;
    }
    std::string all;
    for (int b = 0; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    // The string starts with a zero byte, so both conversions have to go by length and not stop at
    // a terminator.
    EXPECT_EQ(WideToCp1252(Cp1252ToWide(all)), all);
}

TEST(Cp1252, KnownCharactersAndUnmappable) {
    EXPECT_EQ(Cp1252ToWideChar(0x80), L'\x20AC');
    EXPECT_EQ(Cp1252ToWideChar(0x9F), L'\x0178');
    EXPECT_EQ(Cp1252ToWideChar(0x81), L'\x0081');
    EXPECT_EQ(Cp1252ToWideChar(0xE9), L'\xE9');
    EXPECT_EQ(WideCharToCp1252(L'\x2122'), '\x99');
    EXPECT_EQ(WideCharToCp1252(L'\x4E2D'), '?');
    EXPECT_EQ(WideCharToCp1252(L'\x0085'), '?');  // a C1 control with no byte of its own
    EXPECT_EQ(WideCharToCp1252(static_cast<wchar_t>(0x1F600)), '?');
    EXPECT_EQ(WideToCp1252(L"a\x20AC\x3042"), "a\x80?");
}

TEST(Cp1252, UpperCaseTable) {
    struct {
        unsigned char lower, upper;
    } pairs[] = {{'a', 'A'},   {'z', 'Z'},   {0xE0, 0xC0}, {0xFE, 0xDE},
                 {0x9A, 0x8A}, {0x9C, 0x8C}, {0x9E, 0x8E}, {0xFF, 0x9F}};
    for (auto p : pairs) {
        EXPECT_EQ(UpperCp1252Char(p.lower), p.upper);
        EXPECT_EQ(LowerCp1252Char(p.upper), p.lower);
    }
    // These have no upper case within the character set. 0xF7, the division sign, lies among the
    // lower case letters, and the usual step of 0x20 would turn it into 0xD7, the multiplication
    // sign.
    for (int same : {0x31, 0x40, 0x5B, 0xF7, 0xDF, 0xB5, 0xD7})
        EXPECT_EQ(UpperCp1252Char(static_cast<unsigned char>(same)), same);
    EXPECT_EQ(LowerCp1252Char(0xD7), 0xD7);  // the multiplication sign has no lower case
    EXPECT_EQ(UpperWide(L'\xFF'), L'\x0178');
    EXPECT_EQ(UpperWide(L'\x0153'), L'\x0152');
    EXPECT_EQ(UpperWide(L'\x3B1'), L'\x3B1');  // outside the range: unchanged
    EXPECT_EQ(LowerWide(L'\x0178'), L'\xFF');
}

}  // namespace
