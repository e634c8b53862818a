/*
 * Bounded copying, appending and case-blind comparison of zero-terminated strings, written once as
 * templates and offered as wide and narrow functions. The public functions only pick the character
 * type, the case mapping and the limit. Append finds the end of the text and leaves the writing to
 * Copy. A null source or comparand counts as the empty string.
 */
#include "platform/tchar.h"

#include <cstring>

#include "platform/cp1252.h"

namespace {

template <class Ch, class Up> int CompareNoCase(const Ch* a, const Ch* b, std::size_t n, Up up) {
    static constexpr Ch kEmpty[1] = {0};
    if (!a)
        a = kEmpty;
    if (!b)
        b = kEmpty;
    for (std::size_t i = 0; i < n; ++i) {
        const auto ca = up(a[i]);
        const auto cb = up(b[i]);
        if (ca != cb)
            return ca < cb ? -1 : 1;
        if (ca == 0)
            return 0;
    }
    return 0;
}

wchar_t UpW(wchar_t c) {
    return UpperWide(c);
}
// The unsigned result makes bytes from 0x80 up sort after ASCII, where a signed char would make
// them negative.
unsigned char UpN(char c) {
    return UpperCp1252Char(static_cast<unsigned char>(c));
}

template <class Ch> std::size_t Len(const Ch* s, std::size_t max) {
    std::size_t i = 0;
    while (i < max && s[i])
        ++i;
    return i;
}

template <class Ch> std::size_t Copy(Ch* dst, std::size_t n, const Ch* src) {
    if (!dst || n == 0)
        return 0;
    // One place is kept for the terminator: with n = 4 and "abcdef", len is 3 and the 0 goes to
    // dst[3].
    const std::size_t len = src ? Len(src, n - 1) : 0;
    if (len)
        std::memmove(dst, src, len * sizeof(Ch));
    dst[len] = 0;
    return len;
}

template <class Ch> std::size_t Append(Ch* dst, std::size_t n, const Ch* src) {
    if (!dst || n == 0)
        return 0;
    // A full dst with n = 4 gives have = 3, so Copy gets room for 1 and writes just the
    // terminator.
    const std::size_t have = Len(dst, n - 1);
    return have + Copy(dst + have, n - have, src);
}

}  // namespace

int _ttoi(const wchar_t* s) {
    return s ? static_cast<int>(std::wcstol(s, nullptr, 10)) : 0;
}

int _tcsicmp(const wchar_t* a, const wchar_t* b) {
    return CompareNoCase(a, b, static_cast<std::size_t>(-1), UpW);
}
int _tcsnicmp(const wchar_t* a, const wchar_t* b, std::size_t n) {
    return CompareNoCase(a, b, n, UpW);
}
int _stricmp(const char* a, const char* b) {
    return CompareNoCase(a, b, static_cast<std::size_t>(-1), UpN);
}
int _strnicmp(const char* a, const char* b, std::size_t n) {
    return CompareNoCase(a, b, n, UpN);
}

std::size_t SafeCopy(wchar_t* dst, std::size_t n, const wchar_t* src) {
    return Copy(dst, n, src);
}
std::size_t SafeCopy(char* dst, std::size_t n, const char* src) {
    return Copy(dst, n, src);
}
std::size_t SafeAppend(wchar_t* dst, std::size_t n, const wchar_t* src) {
    return Append(dst, n, src);
}
std::size_t SafeAppend(char* dst, std::size_t n, const char* src) {
    return Append(dst, n, src);
}
