// Text conversions of the FTP server, over the platform's tables: the protocol
// carries 8-bit text in the panel's code page (Windows-1252), the engine keeps
// paths as wide text, host file names are UTF-8.
#pragma once

#include <string>
#include <string_view>

#include "platform/cp1252.h"
#include "platform/utf8.h"

namespace ftp {

inline std::wstring Widen(std::string_view text) {
    return Cp1252ToWide(text);
}
inline std::string Narrow(std::wstring_view text) {
    return WideToCp1252(text);
}
inline std::string ToUtf8(std::wstring_view text) {
    return WideToUtf8(text);
}
inline std::wstring FromUtf8(std::string_view text) {
    return Utf8ToWide(text);
}

// Text from a client as it may appear in a log line: printable, bounded.
inline std::string Printable(std::string_view text, size_t max = 64) {
    std::string out;
    for (char c : text.substr(0, max)) {
        auto u = static_cast<unsigned char>(c);
        out.push_back(u < 0x20 || u == 0x7F ? '?' : c);
    }
    return out;
}

inline bool StartsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

inline bool EqualNoCase(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (UpperWide(a[i]) != UpperWide(b[i]))
            return false;
    return true;
}

}  // namespace ftp
