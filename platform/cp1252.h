// Windows-1252 text: the 8-bit character set of every text file on the panel.
// Conversion uses our own table, never the process locale. The five bytes that
// Windows-1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the code
// points of the same value, so every byte survives a round trip.
#pragma once

#include <string>
#include <string_view>

// One byte to its wide character.
wchar_t Cp1252ToWideChar(unsigned char b);
// One wide character to its byte; characters outside the set become '?'.
char WideCharToCp1252(wchar_t c);
// True when the wide character has a byte in Windows-1252.
bool IsCp1252Char(wchar_t c);

std::wstring Cp1252ToWide(std::string_view text);
std::string WideToCp1252(std::wstring_view text);

// Fixed upper- and lower-case tables over the Windows-1252 range; characters
// outside that range are returned unchanged.
unsigned char UpperCp1252Char(unsigned char b);
unsigned char LowerCp1252Char(unsigned char b);
wchar_t UpperWide(wchar_t c);
wchar_t LowerWide(wchar_t c);
