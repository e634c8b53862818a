/*
 * Converts between wide text and UTF-8, one code point to one wide character, with no state kept
 * between calls. Neither direction reports failure: a value UTF-8 cannot carry is encoded as
 * U+FFFD, and a byte that starts no valid sequence goes through the Windows-1252 table. Such a
 * byte is not restored on the way back: a lone E9 reads as U+00E9, which encodes as C3 A9.
 */
#include "platform/utf8.h"

#include <cstdint>

#include "platform/cp1252.h"

std::string WideToUtf8(std::wstring_view text) {
    // ASCII is copied as it is; from the first other character on, each is
    // encoded.
    std::size_t ascii = 0;
    while (ascii < text.size() && static_cast<std::uint32_t>(text[ascii]) < 0x80)
        ++ascii;
    std::string out(ascii, '\0');
    for (std::size_t i = 0; i < ascii; ++i)
        out[i] = static_cast<char>(text[i]);
    if (ascii == text.size())
        return out;
    out.reserve(text.size() * 2);
    for (wchar_t wc : text.substr(ascii)) {
        auto c = static_cast<char32_t>(wc);
        // Surrogates and values past U+10FFFF have no UTF-8 form; a negative wchar_t also lands
        // here, as the cast makes it huge.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            c = 0xFFFD;
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            // U+20AC gives E2 82 AC: the top 4 bits, then two groups of 6.
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::wstring Utf8ToWide(std::string_view text) {
    std::wstring out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        int n = 0;
        char32_t c = 0;
        if (b < 0x80) {
            out.push_back(static_cast<wchar_t>(b));
            ++i;
            continue;
        }
        // n is the number of continuation bytes due. It stays 0 for a stray continuation byte (80
        // to BF) or a lead from F8 up, which fails at once.
        if ((b & 0xE0) == 0xC0)
            n = 1, c = b & 0x1F;
        else if ((b & 0xF0) == 0xE0)
            n = 2, c = b & 0x0F;
        else if ((b & 0xF8) == 0xF0)
            n = 3, c = b & 0x07;
        bool ok = n > 0;
        for (int k = 1; ok && k <= n; ++k) {
            if (i + static_cast<std::size_t>(k) >= text.size()) {
                ok = false;
                break;
            }
            const auto cb = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            if ((cb & 0xC0) != 0x80)
                ok = false;
            else
                c = (c << 6) | (cb & 0x3F);
        }
        // Smallest value for each n, which refuses overlong forms: C0 AF decodes to 2F, below 80.
        static constexpr char32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
        if (ok && (c < kMin[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)))
            ok = false;
        if (ok) {
            out.push_back(static_cast<wchar_t>(c));
            i += static_cast<std::size_t>(n) + 1;
        } else {
            // Only the lead byte is consumed, so the bytes after it are tried afresh: E9 74 gives
            // U+00E9, then t.
            out.push_back(Cp1252ToWideChar(b));
            ++i;
        }
    }
    return out;
}
