// The system message box: a small topmost dialog with a caption band, the
// text and a row of buttons, run modally on the calling thread. Without an
// owner no other window is disabled while it runs.
#pragma once

#include "platform/ui/wndobjects.h"

constexpr UINT MB_OK = 0x0000;
constexpr UINT MB_OKCANCEL = 0x0001;
constexpr UINT MB_YESNOCANCEL = 0x0003;
constexpr UINT MB_YESNO = 0x0004;
constexpr UINT MB_TYPEMASK = 0x000F;
constexpr UINT MB_ICONHAND = 0x0010;
constexpr UINT MB_ICONQUESTION = 0x0020;
constexpr UINT MB_ICONEXCLAMATION = 0x0030;
constexpr UINT MB_ICONINFORMATION = 0x0040;
constexpr UINT MB_SETFOREGROUND = 0x00010000;
constexpr UINT MB_TOPMOST = 0x00040000;

constexpr int IDYES = 6;
constexpr int IDNO = 7;

// The id of the button pressed (IDOK, IDCANCEL, IDYES, IDNO); 0 when the box
// cannot be shown.
int MessageBox(HWND owner, LPCTSTR text, LPCTSTR caption, UINT type);
