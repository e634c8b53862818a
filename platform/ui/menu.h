// Menus: menu resources registered by id, popup menus and the popup-menu
// loop. A tracked popup is a topmost window with one row per item; it holds
// the pointer capture until an item is chosen (WM_COMMAND posted to the
// owner, or the item's id returned with TPM_RETURNCMD) or the menu is left
// by a touch outside it or Escape.
#pragma once

#include <vector>

#include "platform/ui/wndobjects.h"

struct HMENU__;
using HMENU = HMENU__*;

constexpr UINT MF_STRING = 0x0000;
constexpr UINT MF_GRAYED = 0x0001;
constexpr UINT MF_DISABLED = 0x0002;
constexpr UINT MF_POPUP = 0x0010;
constexpr UINT MF_SEPARATOR = 0x0800;
constexpr UINT MF_BYCOMMAND = 0x0000;
constexpr UINT MF_BYPOSITION = 0x0400;

constexpr UINT TPM_LEFTBUTTON = 0x0000;
constexpr UINT TPM_RIGHTBUTTON = 0x0002;
constexpr UINT TPM_LEFTALIGN = 0x0000;
constexpr UINT TPM_CENTERALIGN = 0x0004;
constexpr UINT TPM_RIGHTALIGN = 0x0008;
constexpr UINT TPM_TOPALIGN = 0x0000;
constexpr UINT TPM_VCENTERALIGN = 0x0010;
constexpr UINT TPM_BOTTOMALIGN = 0x0020;
constexpr UINT TPM_NONOTIFY = 0x0080;
constexpr UINT TPM_RETURNCMD = 0x0100;

// One item of a menu resource: a command (id) or a popup with items.
struct MenuItemTemplate {
    LPCTSTR text;
    UINT id = 0;
    std::vector<MenuItemTemplate> popup = {};
    UINT flags = MF_STRING;
};
void RegisterMenuTemplate(UINT id, const std::vector<MenuItemTemplate>& items);

HMENU LoadMenu(void* instance, UINT id);  // null when no such resource
HMENU CreatePopupMenu();
BOOL AppendMenu(HMENU menu, UINT flags, UINT_PTR idOrPopup, LPCTSTR text);
BOOL DestroyMenu(HMENU menu);  // with its popups
BOOL IsMenu(HMENU menu);
HMENU GetSubMenu(HMENU menu, int pos);
int GetMenuItemCount(HMENU menu);
UINT GetMenuItemID(HMENU menu, int pos);  // 0xFFFFFFFF for a popup
int GetMenuString(HMENU menu, UINT item, LPTSTR buffer, int max, UINT flags);
// Runs the popup menu's loop on the calling thread. Without TPM_RETURNCMD:
// TRUE when an item was chosen; with it: the item's id, 0 when none.
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner, const RECT* rect);

namespace ui {
// The popup menu being tracked (null when none).
HWND ActivePopupMenu();
}  // namespace ui

class CMenu {
public:
    HMENU m_hMenu = nullptr;
    CMenu() = default;
    ~CMenu();
    CMenu(const CMenu&) = delete;
    CMenu& operator=(const CMenu&) = delete;
    operator HMENU() const { return m_hMenu; }
    HMENU GetSafeHmenu() const { return m_hMenu; }

    BOOL LoadMenu(UINT id);
    BOOL CreatePopupMenu();
    BOOL DestroyMenu();
    BOOL AppendMenu(UINT flags, UINT_PTR id = 0, LPCTSTR text = nullptr) {
        return ::AppendMenu(m_hMenu, flags, id, text);
    }
    // An object for the popup at pos, owned by this menu (null when none).
    CMenu* GetSubMenu(int pos);
    int GetMenuItemCount() const { return ::GetMenuItemCount(m_hMenu); }
    UINT GetMenuItemID(int pos) const { return ::GetMenuItemID(m_hMenu, pos); }
    BOOL TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, LPCRECT rect = nullptr) {
        return ::TrackPopupMenu(m_hMenu, flags, x, y, 0, owner ? owner->m_hWnd : nullptr, rect);
    }

private:
    std::vector<CMenu*> m_subs;
};
