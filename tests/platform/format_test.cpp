/*
 * Checks printf-style formatting into CString and into caller buffers. The table tests build each
 * result through a small helper that returns a string by value, then compare it in a loop. The
 * others call the formatting functions directly to check returned counts, cut-off, formats checked
 * at run time and va_list arguments. The last part wraps the engine in a front of its own, with
 * the checked format type passed on.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

#include "platform/cstring.h"
#include "platform/format.h"

namespace {

CString W(WideFormat<> f) {
    CString s;
    s.Format(f);
    return s;
}

template <class... A> std::string N(NarrowFormat<A...> f, const A&... a) {
    // Results longer than 255 characters would be cut here, so expected texts must stay shorter.
    char buf[256];
    FormatNarrow(buf, sizeof buf, f, a...);
    return buf;
}

template <class... A> std::wstring Wf(WideFormat<A...> f, const A&... a) {
    CString s;
    s.Format(f, a...);
    return s.str();
}

TEST(Format, WideConversions) {
    const char* nullNarrow = nullptr;
    const wchar_t* nullWide = nullptr;
    const std::uint32_t dw = 0xFFFFFFFFu;
    const std::int64_t big = -1234567890123LL;
    const std::uint64_t ubig = 0xFEDCBA9876543210ULL;
    // `%s` takes wide text here and `%S` narrow text. Values are cut to the size the modifier
    // names: 70000 - 65536 = 4464 for `%hd`, 300 - 256 = 44 for `%hhu`. In `%5.3d`, the precision
    // first makes 7 into 007, then the width pads it to five places.
    struct Case {
        std::wstring got, want;
    } cases[] = {
        {Wf(L"%s|%S|%hs|%ls|%ws", L"w", "n", "h", L"l", L"x"), L"w|n|h|l|x"},
        {Wf(L"%c%C%hc%lc", L'a', 'b', 'c', L'd'), L"abcd"},
        {Wf(L"%d %i %u", -5, 7, 3u), L"-5 7 3"},
        {Wf(L"%lu %ld %lx", dw, -1, dw), L"4294967295 -1 ffffffff"},
        {Wf(L"%I64d %I64u %I64X", big, ubig, ubig), L"-1234567890123 18364758544493064720 FEDCBA9876543210"},
        {Wf(L"%lld", big), L"-1234567890123"},
        {Wf(L"%05d|%-5d|%+d|% d|%5.3d", 42, 42, 42, 42, 7), L"00042|42   |+42| 42|  007"},
        {Wf(L"%#x %#X %#o %x", 255u, 255u, 8u, 0u), L"0xff 0XFF 010 0"},
        {Wf(L"%*d|%-*d|%.*s", 4, 1, 3, 2, 2, L"abcdef"), L"   1|2  |ab"},
        {Wf(L"%.0d|%.3s|%8.3s", 0, L"abcdef", L"abcdef"), L"|abc|     abc"},
        {Wf(L"%s %S %s", nullWide, nullNarrow, nullptr), L"(null) (null) (null)"},
        {Wf(L"%.2f %e %g %08.3f %-8.1f|", 3.14159, 1500.0, 0.0001, -2.5, 2.0),
         L"3.14 1.500000e+03 0.0001 -002.500 2.0     |"},
        {Wf(L"100%% %02X%02x", 0xABu, 0x0Cu), L"100% AB0c"},
        {Wf(L"%hd %hu %hhu", 70000, 70000u, 300u), L"4464 4464 44"},
        {Wf(L"%d", INT_MIN), L"-2147483648"},
        {Wf(L"%u", std::uint64_t{0x100000005}), L"5"},  // `l` and no modifier are 32 bits
        {Wf(L"[%5s][%-5s]", L"ab", L"ab"), L"[   ab][ab   ]"},
        {Wf(L"%S", "\x80\xE9"), L"\x20AC\xE9"},  // narrow text decodes as Windows-1252
        {Wf(L"%s", CString(L"obj")), L"obj"},
        {Wf(L"%s", std::wstring(L"std")), L"std"},
        {W(L"no args").str(), L"no args"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.want);
}

TEST(Format, NarrowConversions) {
    // In a narrow format `%s` and `%S` swap roles, so `%S` takes wide text. 5000000000 needs more
    // than 32 bits, which is why its row uses `%I64d`.
    struct Case {
        std::string got, want;
    } cases[] = {
        {N("%s|%S|%hs|%ls", "n", L"w", "h", L"l"), "n|w|h|l"},
        {N("%S", L"\x20AC\x4E2D"), "\x80?"},  // unmappable wide characters become '?'
        {N("%c%C", 'a', L'\xE9'), "a\xE9"},
        {N("%02u-%02u-%04u %02u:%02u:%02u.%02u", 3u, 12u, 2026u, 9u, 5u, 7u, 4u), "03-12-2026 09:05:07.04"},
        {N("%ld days, size %I64d byte.", -3, std::int64_t{5000000000}), "-3 days, size 5000000000 byte."},
        {N("$%08lX=%lu", 0x12ABu, 0x12ABu), "$000012AB=4779"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.want);
}

TEST(Format, PointerIsFixedWidthUpperHex) {
    const void* p = reinterpret_cast<const void*>(std::uintptr_t{0xABC});
    // The pointer fills two digits per byte without a prefix: with 8-byte pointers, 13 zeros and
    // then ABC.
    EXPECT_EQ(N("%p", p), std::string(2 * sizeof(void*) - 3, '0') + "ABC");
}

TEST(Format, BufferIsBoundedAndTerminated) {
    char buf[6];
    // The result counts the characters stored, not the length wanted as snprintf does: "abcdef-1"
    // has 8, but only 5 fit beside the terminator.
    EXPECT_EQ(FormatNarrow(buf, sizeof buf, "%s-%d", "abcdef", 1), 5);
    EXPECT_STREQ(buf, "abcde");
    // Starts as 'x' so that the check below proves the terminator was written even when no text
    // fits.
    char one[1] = {'x'};
    EXPECT_EQ(FormatNarrow(one, 1, "abc"), 0);
    EXPECT_EQ(one[0], 0);
    EXPECT_EQ(FormatNarrow(nullptr, 0, "abc"), 0);
    wchar_t wbuf[4];
    // The capacity counts wchar_t elements, not bytes, so 4 leaves room for three digits.
    EXPECT_EQ(FormatWide(wbuf, 4, L"%d", 123456), 3);
    EXPECT_STREQ(wbuf, L"123");
}

TEST(Format, HugeWidthIsCut) {
    CString s;
    s.Format(L"%999999d", 1);
    EXPECT_EQ(s.GetLength(), fmtdetail::kMaxField);
}

TEST(Format, RuntimeFormatChecksEachArgument) {
    char buf[64];
    FormatNarrowRuntime(buf, sizeof buf, "%s and %d and %d", 5, "x");  // wrong kinds, one missing
    EXPECT_STREQ(buf, "<?> and <?> and <?>");
    // An unknown conversion and a lone percent sign at the end are copied as they stand.
    FormatNarrowRuntime(buf, sizeof buf, "50%% %q %", 1);
    EXPECT_STREQ(buf, "50% %q %");
    CString s;
    s.FormatRuntime(L"Reply %s on invalid MsgId 0x%02X!", L"GET", 0x99u);
    EXPECT_EQ(s, L"Reply GET on invalid MsgId 0x99!");
}

// Arguments passed through `...` carry no types, so the caller must match each one to its
// conversion, such as a 32-bit value for `%lu`.
int CallV(char* buf, std::size_t n, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const int r = FormatNarrowV(buf, n, fmt, ap);
    va_end(ap);
    return r;
}

void AppendV(CString& s, const wchar_t* fmt, ...) {
    va_list ap;
    // va_start needs the last named parameter, which may not be a reference; hence fmt comes after
    // s.
    va_start(ap, fmt);
    s.AppendFormatV(fmt, ap);
    va_end(ap);
}

TEST(Format, VaListForms) {
    char buf[64];
    // 0.25 is exact in binary, so `%.1f` meets a true tie and rounds to the even digit, 0.2.
    CallV(buf, sizeof buf, "%s %S %lu %I64d %c %.1f", "a", L"b", std::uint32_t{7}, std::int64_t{-9}, 'z', 0.25);
    EXPECT_STREQ(buf, "a b 7 -9 z 0.2");
    CString s(L">");
    AppendV(s, L"%s%S%d", L"w", "n", 3);
    EXPECT_EQ(s, L">wn3");
}

}  // namespace

namespace {

// A checked front of one's own forwards its format to the engine unchanged.
template <class... A> std::string Prefixed(unsigned inst, NarrowFormat<A...> fmt, const A&... args) {
    char text[64];
    FormatNarrow(text, sizeof text, fmt, args...);
    // The finished text goes in as an argument, not as a format, so a percent sign in it is not
    // read again.
    return FormatNarrowString("[INST=%u]%s", inst, text);
}

TEST(Format, ChecksCarryThroughOwnFronts) {
    EXPECT_EQ(Prefixed(199, "[CLogBase::Open][%s]", "!INIT_YET"), "[INST=199][CLogBase::Open][!INIT_YET]");
    EXPECT_EQ(Prefixed(1, "plain"), "[INST=1]plain");
}

}  // namespace
