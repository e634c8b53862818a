// Text conversions of the FTP server: the protocol carries 8-bit text in the
// panel's code page (Windows-1252), the engine keeps paths as wide text, host
// file names are UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace ftp {

std::wstring Widen(std::string_view text);        // Windows-1252 -> wide
std::string Narrow(std::wstring_view text);       // wide -> Windows-1252, '?' for the rest
std::string ToUtf8(std::wstring_view text);       // wide -> UTF-8 (host names)
std::wstring FromUtf8(std::string_view text);     // UTF-8 -> wide; stray bytes as Windows-1252
wchar_t FoldCase(wchar_t c);                      // upper case for name comparison
bool EqualNoCase(std::wstring_view a, std::wstring_view b);

}  // namespace ftp
