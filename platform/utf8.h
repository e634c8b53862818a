// UTF-8 for host file names. Panel names are wide text; on the host they are
// stored as UTF-8. A byte sequence that is not UTF-8 decodes byte by byte as
// Windows-1252, so any host name reads as some text.
#pragma once

#include <string>
#include <string_view>

std::string WideToUtf8(std::wstring_view text);
std::wstring Utf8ToWide(std::string_view text);
