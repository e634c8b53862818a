/*
 * Converts between Windows-1252 bytes and wide characters and changes letter case within that set.
 * Bytes 0x80..0x9F go through a 32-entry table; the other bytes equal their code points, so a cast
 * is enough. The wide case functions go by way of the byte: a character is turned into its byte,
 * looked up in the case tables and turned back. The tables are constant, so the functions share no
 * changing state.
 */
#include "platform/cp1252.h"

#include <array>
#include <cstdint>

namespace {

// 0x80..0x9F; the undefined bytes map to themselves.
constexpr wchar_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98
};

struct CaseTables {
    std::array<unsigned char, 256> upper{};
    std::array<unsigned char, 256> lower{};
};

// Starts with every byte mapped to itself and then overrides the letter pairs, so digits, signs
// and letters without a partner in the set, such as 0xDF, come back unchanged.
constexpr CaseTables MakeCaseTables() {
    CaseTables t;
    for (int i = 0; i < 256; ++i) {
        t.upper[i] = static_cast<unsigned char>(i);
        t.lower[i] = static_cast<unsigned char>(i);
    }
    auto pair = [&t](int lo, int up) {
        t.upper[lo] = static_cast<unsigned char>(up);
        t.lower[up] = static_cast<unsigned char>(lo);
    };
    for (int c = 'a'; c <= 'z'; ++c)
        pair(c, c - 0x20);
    // 0xE0..0xFE pair with 0xC0..0xDE; leaving out 0xF7 also keeps 0xD7, the multiplication sign,
    // unchanged in the lower table.
    for (int c = 0xE0; c <= 0xFE; ++c)
        if (c != 0xF7)
            pair(c, c - 0x20);  // 0xF7 is the division sign
    pair(0x9A, 0x8A);           // s caron
    pair(0x9C, 0x8C);           // oe
    pair(0x9E, 0x8E);           // z caron
    pair(0xFF, 0x9F);           // y diaeresis
    return t;
}

constexpr CaseTables kCase = MakeCaseTables();

}  // namespace

wchar_t Cp1252ToWideChar(unsigned char b) {
    if (b >= 0x80 && b < 0xA0)
        return kHigh[b - 0x80];
    return static_cast<wchar_t>(b);
}

bool IsCp1252Char(wchar_t c) {
    // wchar_t is signed on some targets and unsigned on others: compare code
    // points, where a negative wchar_t is out of range either way.
    const auto u = static_cast<std::uint32_t>(c);
    if (u > 0xFFFF)
        return false;
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF))
        return true;
    // Only table entries count from here on, so code point 0x80 is refused, while 0x81, which
    // stands for itself, is accepted.
    for (wchar_t h : kHigh)
        if (h == c)
            return true;
    return false;
}

char WideCharToCp1252(wchar_t c) {
    const auto u = static_cast<std::uint32_t>(c);
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF))
        return static_cast<char>(c);
    for (int i = 0; i < 32; ++i)
        if (kHigh[i] == c)
            return static_cast<char>(0x80 + i);
    return '?';
}

std::wstring Cp1252ToWide(std::string_view text) {
    std::wstring out;
    out.reserve(text.size());
    for (char c : text)
        out.push_back(Cp1252ToWideChar(static_cast<unsigned char>(c)));
    return out;
}

std::string WideToCp1252(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (wchar_t c : text)
        out.push_back(WideCharToCp1252(c));
    return out;
}

unsigned char UpperCp1252Char(unsigned char b) {
    return kCase.upper[b];
}
unsigned char LowerCp1252Char(unsigned char b) {
    return kCase.lower[b];
}

wchar_t UpperWide(wchar_t c) {
    if (static_cast<std::uint32_t>(c) < 0x80)
        return c >= L'a' && c <= L'z' ? c - 0x20 : c;
    // Without this check a character outside the set would come back as '?'. Inside it, 0x0161
    // becomes byte 0x9A, then 0x8A, then 0x0160.
    if (!IsCp1252Char(c))
        return c;
    return Cp1252ToWideChar(kCase.upper[static_cast<unsigned char>(WideCharToCp1252(c))]);
}

wchar_t LowerWide(wchar_t c) {
    if (static_cast<std::uint32_t>(c) < 0x80)
        return c >= L'A' && c <= L'Z' ? c + 0x20 : c;
    if (!IsCp1252Char(c))
        return c;
    return Cp1252ToWideChar(kCase.lower[static_cast<unsigned char>(WideCharToCp1252(c))]);
}
