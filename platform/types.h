// Basic integer, character and handle type names used throughout the panel
// code (BYTE, WORD, DWORD, BOOL, TCHAR, ...).
#pragma once

#include <cstddef>
#include <cstdint>

using TCHAR = wchar_t;
using WCHAR = wchar_t;
using CHAR = char;
using LPTSTR = wchar_t*;
using LPCTSTR = const wchar_t*;
using LPWSTR = wchar_t*;
using LPCWSTR = const wchar_t*;
using LPSTR = char*;
using LPCSTR = const char*;

// The extra step lets a macro argument expand before L is pasted on: with NAME defined as "x",
// _T(NAME) gives L"x", where pasting directly in _T would give LNAME.
#define OSTREL_WIDEN2(x) L##x
#ifndef _T
#define _T(x) OSTREL_WIDEN2(x)
#endif
#ifndef TEXT
#define TEXT(x) OSTREL_WIDEN2(x)
#endif

using BOOL = int;
#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = unsigned int;
using INT = int;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using SHORT = std::int16_t;
using USHORT = std::uint16_t;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using DWORD64 = std::uint64_t;
using UINT_PTR = std::uintptr_t;
using INT_PTR = std::intptr_t;
using LONG_PTR = std::intptr_t;
using DWORD_PTR = std::uintptr_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using LPVOID = void*;
using LPCVOID = const void*;
using HANDLE = void*;

// Split a 32-bit value into its 16-bit halves, as the message parameters use.
constexpr WORD LOWORD(std::uintptr_t v) {
    // The half comes back unsigned: a coordinate of -5 reads as 65531 until the caller casts it to
    // short.
    return static_cast<WORD>(v & 0xFFFF);
}
constexpr WORD HIWORD(std::uintptr_t v) {
    return static_cast<WORD>((v >> 16) & 0xFFFF);
}
constexpr BYTE LOBYTE(std::uintptr_t v) {
    return static_cast<BYTE>(v & 0xFF);
}
constexpr BYTE HIBYTE(std::uintptr_t v) {
    return static_cast<BYTE>((v >> 8) & 0xFF);
}
constexpr DWORD MAKELONG(WORD lo, WORD hi) {
    // hi is widened before the shift because 0x8000 << 16 does not fit a signed int.
    // MAKELONG(0x1234, 0x5678) gives 0x56781234.
    return static_cast<DWORD>(lo) | (static_cast<DWORD>(hi) << 16);
}
constexpr WORD MAKEWORD(BYTE lo, BYTE hi) {
    return static_cast<WORD>(lo | (hi << 8));
}

// A calendar time (local or UTC by context).
struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};

// 100-ns units since 1601-01-01.
struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

// Two views of the same 64 bits, for arithmetic on a value kept in halves. LowPart is the low half
// only on a little-endian processor; there LowPart 0 and HighPart 1 read as QuadPart 4294967296.
union ULARGE_INTEGER {
    struct {
        DWORD LowPart;
        DWORD HighPart;
    } u;
    ULONGLONG QuadPart;
};
