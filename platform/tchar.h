// The C-string helpers of the panel code for wide (TCHAR) and narrow
// text. Case-insensitive forms use the fixed Windows-1252 table; the copy
// helpers always terminate and never write past the destination.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cwchar>

#include "platform/types.h"

inline std::size_t _tcslen(const wchar_t* s) {
    return s ? std::wcslen(s) : 0;
}
inline int _tcscmp(const wchar_t* a, const wchar_t* b) {
    return std::wcscmp(a ? a : L"", b ? b : L"");
}
inline int _tcsncmp(const wchar_t* a, const wchar_t* b, std::size_t n) {
    return std::wcsncmp(a ? a : L"", b ? b : L"", n);
}
inline const wchar_t* _tcschr(const wchar_t* s, wchar_t c) {
    return s ? std::wcschr(s, c) : nullptr;
}
inline const wchar_t* _tcsrchr(const wchar_t* s, wchar_t c) {
    return s ? std::wcsrchr(s, c) : nullptr;
}
inline const wchar_t* _tcsstr(const wchar_t* s, const wchar_t* sub) {
    return s && sub ? std::wcsstr(s, sub) : nullptr;
}
inline long _tcstol(const wchar_t* s, wchar_t** end, int base) {
    return std::wcstol(s, end, base);
}
inline unsigned long _tcstoul(const wchar_t* s, wchar_t** end, int base) {
    return std::wcstoul(s, end, base);
}
// The value as a 32-bit number, as atoi reads it (0 when there is none).
int _ttoi(const wchar_t* s);

int _tcsicmp(const wchar_t* a, const wchar_t* b);
int _tcsnicmp(const wchar_t* a, const wchar_t* b, std::size_t n);
int _stricmp(const char* a, const char* b);
int _strnicmp(const char* a, const char* b, std::size_t n);

// Copies at most n-1 characters and the terminator; returns the number copied.
std::size_t SafeCopy(wchar_t* dst, std::size_t n, const wchar_t* src);
std::size_t SafeCopy(char* dst, std::size_t n, const char* src);
// Appends as much as fits; returns the new length.
std::size_t SafeAppend(wchar_t* dst, std::size_t n, const wchar_t* src);
std::size_t SafeAppend(char* dst, std::size_t n, const char* src);
