// Menu resources, popup menus and the popup-menu loop.
#include "platform/ui/menu.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

// The object behind an HMENU. An item has either a popup or a command id; for a popup the id stays
// 0. A popup belongs to the menu that lists it and is destroyed with it.
struct HMENU__ {
    struct Item {
        std::wstring text;
        UINT id = 0;
        HMENU popup = nullptr;
        UINT flags = MF_STRING;
    };
    std::vector<Item> items;
};

namespace {

// Guards the set of live menus and the templates, not the items inside a menu. It isn't recursive,
// so it must not be held while calling NewMenu, Build or IsMenu, which lock it themselves.
std::mutex g_menuMutex;
// A static inside the function is built on first use, so calls from another source's static
// initialisers find it ready.
std::set<HMENU>& LiveMenus() {
    static std::set<HMENU> menus;
    return menus;
}
std::map<UINT, std::vector<MenuItemTemplate>>& MenuTemplates() {
    static std::map<UINT, std::vector<MenuItemTemplate>> templates;
    return templates;
}
// Non-null while a popup is tracked; TrackPopupMenu refuses to start when it is set.
std::atomic<HWND> g_activePopup{nullptr};

HMENU NewMenu() {
    HMENU m = new HMENU__;
    std::lock_guard<std::mutex> lock(g_menuMutex);
    LiveMenus().insert(m);
    return m;
}

HMENU Build(const std::vector<MenuItemTemplate>& items) {
    HMENU m = NewMenu();
    for (const auto& item : items) {
        HMENU__::Item it;
        it.text = item.text ? item.text : L"";
        it.flags = item.flags;
        // Nested items make a popup even without MF_POPUP in the template, and the flag is then
        // added so that Choosable refuses the row. MF_POPUP with no nested items gives an empty
        // submenu.
        if (!item.popup.empty() || (item.flags & MF_POPUP)) {
            it.popup = Build(item.popup);
            it.flags |= MF_POPUP;
        } else {
            it.id = item.id;
        }
        m->items.push_back(std::move(it));
    }
    return m;
}

// Null for a dead menu or a position out of range, so callers can pass -1 for "no row". The
// pointer leads into the item vector and doesn't outlast a later AppendMenu on the same menu.
const HMENU__::Item* ItemAt(HMENU menu, int pos) {
    if (!IsMenu(menu) || pos < 0 || static_cast<size_t>(pos) >= menu->items.size())
        return nullptr;
    return &menu->items[static_cast<size_t>(pos)];
}

bool Choosable(const HMENU__::Item& item) {
    return !(item.flags & (MF_SEPARATOR | MF_GRAYED | MF_DISABLED | MF_POPUP));
}

// The window of a tracked popup menu: one row per item.
class PopupWindow : public WindowHandler {
public:
    PopupWindow(HMENU menu, int rowHeight) : menu_(menu), rowHeight_(rowHeight) {}
    // Handlers only set done and chosen; the loop in TrackPopupMenu sees them after the dispatch
    // and does the closing. A chosen of 0 means nothing was picked.
    bool done = false;
    UINT chosen = 0;
    HWND hwnd = nullptr;

    LRESULT HandleMessage(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) override {
        switch (msg) {
        case WM_ERASEBKGND:
            // Paint fills the whole client area itself, so no separate erase is needed.
            return 1;
        case WM_PAINT:
            Paint(h);
            return 0;
        case WM_MOUSEMOVE:
        case WM_LBUTTONDOWN: {
            // The capture brings in points outside the window too, for which RowAt gives -1. A
            // move out there just clears the highlight.
            const int row = RowAt(lParam);
            if (msg == WM_LBUTTONDOWN && row < 0) {
                done = true;  // a touch outside leaves the menu
                return 0;
            }
            SetHot(row);
            return 0;
        }
        // A release outside the rows leaves the menu open, and so does one on a separator or
        // greyed row, because Choose declines it.
        case WM_LBUTTONUP: {
            const int row = RowAt(lParam);
            if (row < 0)
                return 0;
            Choose(row);
            return 0;
        }
        case WM_KEYDOWN:
            switch (wParam) {
            case VK_ESCAPE:
                done = true;
                break;
            case VK_UP:
                Step(-1);
                break;
            case VK_DOWN:
                Step(1);
                break;
            case VK_RETURN:
                if (hot_ >= 0)
                    Choose(hot_);
                break;
            default:
                break;
            }
            return 0;
        case WM_CAPTURECHANGED:
            // ReleaseCapture sends this with lParam 0, which differs from h, so the menu ends.
            // Without the capture it would no longer learn of touches outside it.
            if (reinterpret_cast<HWND>(lParam) != h)
                done = true;
            return 0;
        default:
            return CallClassProc(h, msg, wParam, lParam);
        }
    }

private:
    int RowAt(LPARAM lParam) const {
        // The casts to short keep the sign: a point left of or above the window has a negative
        // coordinate, such as 0xFFFF for -1, and would otherwise look like a large positive one.
        const int x = static_cast<short>(LOWORD(static_cast<std::uintptr_t>(lParam)));
        const int y = static_cast<short>(HIWORD(static_cast<std::uintptr_t>(lParam)));
        RECT rc;
        GetClientRect(hwnd, &rc);
        if (x < rc.left || x >= rc.right || y < rc.top || y >= rc.bottom)
            return -1;
        // With rows of 28 pixels, y = 60 is row 2. The count check turns away any space below the
        // last row.
        const int row = y / rowHeight_;
        return row < GetMenuItemCount(menu_) ? row : -1;
    }
    // Keeps hot_ either -1 or the index of a choosable row, and repaints only when it changes, so
    // moves within one row cost nothing.
    void SetHot(int row) {
        const auto* item = ItemAt(menu_, row);
        const int hot = item && Choosable(*item) ? row : -1;
        if (hot == hot_)
            return;
        hot_ = hot;
        InvalidateRect(hwnd, nullptr, FALSE);
    }
    void Step(int dir) {
        const int n = GetMenuItemCount(menu_);
        for (int i = 1; i <= n; ++i) {
            // Wraps at both ends; n * 2 keeps the sum from going negative. With 4 rows, down from
            // row 3 gives (3 + 1 + 8) % 4 = 0. With no row hot, down starts at (-1 + 1 + 8) % 4 =
            // 0 and up at (0 - 1 + 8) % 4 = 3. If no row is choosable, the highlight stays as it
            // was.
            const int row = ((hot_ < 0 ? (dir > 0 ? -1 : 0) : hot_) + dir * i + n * 2) % n;
            if (const auto* item = ItemAt(menu_, row); item && Choosable(*item)) {
                SetHot(row);
                return;
            }
        }
    }
    void Choose(int row) {
        const auto* item = ItemAt(menu_, row);
        if (!item || !Choosable(*item))
            return;
        chosen = item->id;
        done = true;
    }
    void Paint(HWND h) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        if (dc) {
            RECT rc;
            GetClientRect(h, &rc);
            FillRect(dc, &rc, GetSysColorBrush(COLOR_WINDOW));
            SetBkMode(dc, TRANSPARENT);
            const int n = GetMenuItemCount(menu_);
            HBRUSH hotBrush = CreateSolidBrush(RGB(0, 0, 128));
            for (int i = 0; i < n; ++i) {
                const auto* item = ItemAt(menu_, i);
                RECT row{rc.left, rc.top + i * rowHeight_, rc.right, rc.top + (i + 1) * rowHeight_};
                if (item->flags & MF_SEPARATOR) {
                    // A line one pixel high across the middle: a row from 0 to 28 gets it from 14
                    // to 15.
                    RECT line{row.left + 4, (row.top + row.bottom) / 2, row.right - 4, (row.top + row.bottom) / 2 + 1};
                    FillRect(dc, &line, GetSysColorBrush(COLOR_BTNSHADOW));
                    continue;
                }
                if (i == hot_)
                    FillRect(dc, &row, hotBrush);
                SetTextColor(dc, i == hot_
                                     ? RGB(255, 255, 255)
                                     : GetSysColor(Choosable(*item) || (item->flags & MF_POPUP) ? COLOR_WINDOWTEXT
                                                                                                : COLOR_GRAYTEXT));
                RECT text{row.left + 10, row.top, row.right - 10, row.bottom};
                DrawText(dc, item->text.c_str(), static_cast<int>(item->text.size()), &text,
                         DT_LEFT | DT_VCENTER | DT_SINGLELINE);
            }
            DeleteObject(hotBrush);
        }
        EndPaint(h, &ps);
    }

    HMENU menu_;
    int rowHeight_;
    int hot_ = -1;
};

}  // namespace

// A second registration under the same id replaces the first, while menus already built keep their
// items. Only the text pointers are stored, so the strings must stay valid for as long as the id
// can be loaded.
void RegisterMenuTemplate(UINT id, const std::vector<MenuItemTemplate>& items) {
    std::lock_guard<std::mutex> lock(g_menuMutex);
    MenuTemplates()[id] = items;
}

HMENU LoadMenu(void*, UINT id) {
    std::vector<MenuItemTemplate> items;
    {
        std::lock_guard<std::mutex> lock(g_menuMutex);
        auto it = MenuTemplates().find(id);
        if (it == MenuTemplates().end())
            return nullptr;
        // Copied so that the lock is free again before Build, whose NewMenu takes the same mutex.
        items = it->second;
    }
    return Build(items);
}

HMENU CreatePopupMenu() {
    return NewMenu();
}

// Compares the handle's value with the live set and never reads through it, so a handle already
// destroyed can be asked about.
BOOL IsMenu(HMENU menu) {
    std::lock_guard<std::mutex> lock(g_menuMutex);
    return menu && LiveMenus().count(menu) ? TRUE : FALSE;
}

BOOL AppendMenu(HMENU menu, UINT flags, UINT_PTR idOrPopup, LPCTSTR text) {
    if (!IsMenu(menu))
        return FALSE;
    HMENU__::Item it;
    it.text = text ? text : L"";
    it.flags = flags;
    // With MF_POPUP the argument is a menu handle, which this menu takes over: DestroyMenu
    // destroys it too.
    if (flags & MF_POPUP)
        it.popup = reinterpret_cast<HMENU>(idOrPopup);
    else
        it.id = static_cast<UINT>(idOrPopup);
    menu->items.push_back(std::move(it));
    return TRUE;
}

BOOL DestroyMenu(HMENU menu) {
    if (!IsMenu(menu))
        return FALSE;
    // The popups go first and without the lock, since each recursive call locks the mutex itself.
    // The handle leaves the live set before the delete, so IsMenu doesn't vouch for freed memory.
    for (auto& item : menu->items)
        if (item.popup)
            DestroyMenu(item.popup);
    {
        std::lock_guard<std::mutex> lock(g_menuMutex);
        LiveMenus().erase(menu);
    }
    delete menu;
    return TRUE;
}

HMENU GetSubMenu(HMENU menu, int pos) {
    const auto* item = ItemAt(menu, pos);
    return item ? item->popup : nullptr;
}

int GetMenuItemCount(HMENU menu) {
    // The -1 for a dead menu makes RowAt find no row and TrackPopupMenu return at once.
    return IsMenu(menu) ? static_cast<int>(menu->items.size()) : -1;
}

UINT GetMenuItemID(HMENU menu, int pos) {
    const auto* item = ItemAt(menu, pos);
    if (!item)
        return 0xFFFFFFFF;
    return item->popup ? 0xFFFFFFFF : item->id;
}

int GetMenuString(HMENU menu, UINT item, LPTSTR buffer, int max, UINT flags) {
    if (!IsMenu(menu))
        return 0;
    const HMENU__::Item* found = nullptr;
    if (flags & MF_BYPOSITION) {
        found = ItemAt(menu, static_cast<int>(item));
    } else {
        // Searches this menu's own commands, not those in its popups; among equal ids the last one
        // wins.
        for (const auto& it : menu->items)
            if (!it.popup && it.id == item)
                found = &it;
    }
    if (!found)
        return 0;
    // One place is kept for the terminator: a text of 8 characters with max 5 copies 4, ends with
    // 0 and returns 4. A null buffer returns the full length, here 8, so a caller can size its
    // buffer first.
    const int n = buffer && max > 0 ? std::min<int>(max - 1, static_cast<int>(found->text.size())) : 0;
    if (buffer && max > 0) {
        std::copy(found->text.begin(), found->text.begin() + n, buffer);
        buffer[n] = 0;
    }
    return buffer ? n : static_cast<int>(found->text.size());
}

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*) {
    const int count = GetMenuItemCount(menu);
    if (count <= 0 || g_activePopup.load())
        return FALSE;
    // Size: the widest item and a row per item, large enough for a finger.
    int width = 80, rowHeight = 28;
    if (HDC dc = GetDC(nullptr)) {
        TEXTMETRIC tm;
        if (GetTextMetrics(dc, &tm))
            rowHeight = std::max<int>(rowHeight, static_cast<int>(tm.tmHeight) + 10);
        for (const auto& item : menu->items) {
            SIZE ext{};
            GetTextExtentPoint32(dc, item.text.c_str(), static_cast<int>(item.text.size()), &ext);
            width = std::max<int>(width, static_cast<int>(ext.cx) + 20);
        }
        ReleaseDC(nullptr, dc);
    }
    // The 2 makes room for the border: three rows of 28 give a height of 86. The alignment flags
    // then shift the given point, so TPM_RIGHTALIGN with x = 200 and w = 102 starts at 98.
    const int w = width + 2, h = count * rowHeight + 2;
    if (flags & TPM_RIGHTALIGN)
        x -= w;
    else if (flags & TPM_CENTERALIGN)
        x -= w / 2;
    if (flags & TPM_BOTTOMALIGN)
        y -= h;
    else if (flags & TPM_VCENTERALIGN)
        y -= h / 2;
    // Keeps the popup on the screen. The inner max holds the upper bound at 0 or more, as
    // std::clamp requires, so a menu larger than the screen starts at 0.
    x = std::clamp(x, 0, std::max(0, SCREEN_WIDTH - w));
    y = std::clamp(y, 0, std::max(0, SCREEN_HEIGHT - h));

    // Lives on this stack frame, so the window must lose its handler before the function returns.
    // Its hwnd is set before the handler is attached because RowAt and SetHot use it.
    PopupWindow popup(menu, rowHeight);
    HWND hwnd = CreateWindowEx(WS_EX_TOPMOST, L"", L"", WS_POPUP | WS_BORDER, x, y, w, h, nullptr, 0, nullptr);
    if (!hwnd)
        return FALSE;
    popup.hwnd = hwnd;
    SetWindowHandler(hwnd, &popup);
    g_activePopup.store(hwnd);
    ShowWindow(hwnd, SW_SHOW);
    UpdateWindow(hwnd);
    SetCapture(hwnd);
    bool quit = false;
    WPARAM quitCode = 0;
    // Checked between messages, so a loop waiting in GetMessage needs a message to wake it;
    // EndAllModalLoops posts an empty one for that.
    while (!popup.done && !ui::ModalLoopsEnded()) {
        MSG m;
        // GetMessage gives 0 for WM_QUIT. The code is kept and posted again after the popup is
        // gone, so that the caller's loop ends as well.
        if (!GetMessage(&m, nullptr, 0, 0)) {
            quit = true;
            quitCode = m.wParam;
            break;
        }
        if (m.message == WM_KEYDOWN || m.message == WM_KEYUP)
            m.hwnd = hwnd;  // keys work the menu
        TranslateMessage(&m);
        DispatchMessage(&m);
    }
    // Released only if still held, so that a capture taken by another window meanwhile is left
    // alone.
    if (GetCapture() == hwnd)
        ReleaseCapture();
    g_activePopup.store(nullptr);
    // Detached before DestroyWindow, so the messages of the teardown don't reach the popup object.
    SetWindowHandler(hwnd, nullptr);
    DestroyWindow(hwnd);
    if (quit)
        PostQuitMessage(static_cast<int>(quitCode));
    const UINT chosen = popup.chosen;
    if (flags & TPM_RETURNCMD)
        return static_cast<BOOL>(chosen);
    // Posted, not sent, so this call doesn't wait for the owner to carry out the command. The
    // result is TRUE for a choice even without an owner.
    if (chosen && owner)
        PostMessage(owner, WM_COMMAND, MAKELONG(static_cast<WORD>(chosen), 0), 0);
    return chosen ? TRUE : FALSE;
}

namespace ui {
HWND ActivePopupMenu() {
    return g_activePopup.load();
}
}  // namespace ui

// DestroyMenu comes first because it clears the handles in m_subs; deleting those objects then
// doesn't destroy the same popups a second time.
CMenu::~CMenu() {
    DestroyMenu();
    for (CMenu* sub : m_subs)
        delete sub;  // their handles went with this menu's
}

BOOL CMenu::LoadMenu(UINT id) {
    // Refuses while a menu is held, which would otherwise be lost without being destroyed.
    if (m_hMenu)
        return FALSE;
    m_hMenu = ::LoadMenu(nullptr, id);
    return m_hMenu ? TRUE : FALSE;
}

BOOL CMenu::CreatePopupMenu() {
    if (m_hMenu)
        return FALSE;
    m_hMenu = ::CreatePopupMenu();
    return m_hMenu ? TRUE : FALSE;
}

BOOL CMenu::DestroyMenu() {
    if (!m_hMenu)
        return FALSE;
    // The popups die with the parent handle, so their objects are emptied. The objects themselves
    // stay in m_subs until the destructor, and pointers given out by GetSubMenu remain valid until
    // then.
    for (CMenu* sub : m_subs)
        sub->m_hMenu = nullptr;
    BOOL ok = ::DestroyMenu(m_hMenu);
    m_hMenu = nullptr;
    return ok;
}

CMenu* CMenu::GetSubMenu(int pos) {
    HMENU sub = ::GetSubMenu(m_hMenu, pos);
    if (!sub)
        return nullptr;
    // Asking again for the same popup returns the same object, so repeated calls don't pile up
    // wrappers. Callers must not delete it.
    for (CMenu* m : m_subs)
        if (m->m_hMenu == sub)
            return m;
    auto* m = new CMenu;
    m->m_hMenu = sub;
    m_subs.push_back(m);
    return m;
}
