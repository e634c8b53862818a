/*
 * Checks case-blind comparison, number parsing and bounded copying for wide and narrow strings,
 * with null input, a zero-sized buffer and input too long for its buffer among the cases.
 */
#include <gtest/gtest.h>

#include "platform/tchar.h"

namespace {

TEST(Tchar, NoCaseCompareUsesTheFixedTable) {
    EXPECT_EQ(_tcsicmp(L"main.CFG", L"MAIN.cfg"), 0);
    EXPECT_EQ(_tcsicmp(L"\xE9t\xE9", L"\xC9T\xC9"), 0);
    EXPECT_LT(_tcsicmp(L"a", L"B"), 0);
    EXPECT_GT(_tcsicmp(L"ab", L"A"), 0);
    EXPECT_EQ(_tcsicmp(nullptr, L""), 0);
    // The count of 6 stops the comparison before the seventh characters, X and y, which differ.
    EXPECT_EQ(_tcsnicmp(L"OstrelX", L"ostrely", 6), 0);
    EXPECT_EQ(_stricmp("Caf\xE9", "CAF\xC9"), 0);
    EXPECT_NE(_strnicmp("abc", "abd", 3), 0);
    EXPECT_EQ(_ttoi(L" -42x"), -42);
    EXPECT_EQ(_ttoi(nullptr), 0);
}

TEST(Tchar, CopiesAreBoundedAndTerminated) {
    wchar_t w[4];
    EXPECT_EQ(SafeCopy(w, 4, L"abcdef"), 3u);
    EXPECT_STREQ(w, L"abc");
    EXPECT_EQ(SafeCopy(w, 4, nullptr), 0u);
    EXPECT_STREQ(w, L"");
    char n[6] = "ab";
    // Three of the five characters fit: 2 + 3 and the terminator fill the 6 bytes.
    EXPECT_EQ(SafeAppend(n, sizeof n, "cdefg"), 5u);
    EXPECT_STREQ(n, "abcde");
    EXPECT_EQ(SafeAppend(n, sizeof n, "x"), 5u);
    EXPECT_EQ(SafeCopy(n, 0, "x"), 0u);
}

}  // namespace
