// The registry: HKEY_LOCAL_MACHINE values come from the Windows-1252
// text file <root>/Registry/HKLM.txt, one value a line:
//   Key\Path:Name=text
//   Key\Path:Name=dword:1234      (a 32-bit number, decimal or 0x hex)
// Keys and names match without regard to case; empty lines and lines starting
// with '#' or ';' are ignored; a later line for the same value wins.
#pragma once

#include "platform/cstring.h"
#include "platform/types.h"

struct HKEY__;
using HKEY = HKEY__*;
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(std::uintptr_t{0x80000002});

constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD KEY_READ = 0x20019;
constexpr LONG ERROR_MORE_DATA = 234;

// Results are Windows error codes (ERROR_SUCCESS, ERROR_FILE_NOT_FOUND, ...).
LONG RegOpenKeyEx(HKEY root, LPCTSTR subKey, DWORD options, DWORD sam, HKEY* result);
// A REG_SZ value comes as wide characters with the terminator, size in bytes.
LONG RegQueryValueEx(HKEY key, LPCTSTR name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* size);
LONG RegCloseKey(HKEY key);

// Simple reads of one HKEY_LOCAL_MACHINE value.
bool RegReadString(LPCTSTR key, LPCTSTR name, CString& out);
bool RegReadDword(LPCTSTR key, LPCTSTR name, DWORD& out);
