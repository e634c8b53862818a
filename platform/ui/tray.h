// The notification area. The panel has no taskbar: each icon is a small
// topmost window in the bottom-right corner of the screen (the newest
// leftmost). A touch on it sends the owner's callback message with the icon
// id in wParam and WM_LBUTTONDOWN, then WM_LBUTTONUP in lParam; a touch held
// for kTrayHoldMs sends WM_CONTEXTMENU in place of WM_LBUTTONUP (the
// tap-and-hold of a touch screen).
#pragma once

#include <string>
#include <vector>

#include "platform/ui/wndobjects.h"

constexpr UINT WM_CONTEXTMENU = 0x007B;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;

constexpr DWORD NIM_ADD = 0;
constexpr DWORD NIM_MODIFY = 1;
constexpr DWORD NIM_DELETE = 2;
constexpr UINT NIF_MESSAGE = 0x1;
constexpr UINT NIF_ICON = 0x2;
constexpr UINT NIF_TIP = 0x4;

struct NOTIFYICONDATA {
    DWORD cbSize = sizeof(NOTIFYICONDATA);
    HWND hWnd = nullptr;
    UINT uID = 0;
    UINT uFlags = 0;
    UINT uCallbackMessage = 0;
    HICON hIcon = nullptr;
    wchar_t szTip[64] = {};
};
using PNOTIFYICONDATA = NOTIFYICONDATA*;

// FALSE for an icon that exists already (NIM_ADD), that does not exist
// (NIM_MODIFY, NIM_DELETE) or without an owner window.
BOOL Shell_NotifyIcon(DWORD message, PNOTIFYICONDATA data);

namespace ui {

constexpr int kTrayIconSize = 32;
constexpr DWORD kTrayHoldMs = 800;

struct TrayIcon {
    HWND owner = nullptr;
    UINT id = 0;
    UINT callbackMessage = 0;
    std::wstring tip;
    HWND window = nullptr;  // where it is shown
    RECT rect;              // on the screen
};
std::vector<TrayIcon> TrayIcons();

}  // namespace ui
