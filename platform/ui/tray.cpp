// The notification area: one small topmost window per icon.
#include "platform/ui/tray.h"

#include <algorithm>
#include <memory>
#include <mutex>

namespace {

constexpr UINT_PTR kHoldTimer = 1;

// Turns a press on an icon into callbacks to its owner: button down at once, then either a context
// menu when the hold timer fires or a button up on an earlier release.
class IconWindow : public WindowHandler {
public:
    LRESULT HandleMessage(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    bool down_ = false;
    // The context menu was already sent for this press, so its release stays silent.
    bool held_ = false;
};

// Owns the handler its window points to, so the window must let go of the handler before the entry
// is erased.
struct Entry {
    ui::TrayIcon info;
    std::unique_ptr<IconWindow> handler;
};

// Guards Entries(). Recursive, so a handler entered on the same thread while Shell_NotifyIcon
// holds it can lock again.
std::recursive_mutex g_trayMutex;
std::vector<std::unique_ptr<Entry>>& Entries() {
    static std::vector<std::unique_ptr<Entry>> entries;
    return entries;
}

// An icon is identified by owner and id together. The caller holds g_trayMutex; the pointer stays
// good while the vector grows, until that entry is erased.
Entry* FindEntry(HWND owner, UINT id) {
    for (auto& e : Entries())
        if (e->info.owner == owner && e->info.id == id)
            return e.get();
    return nullptr;
}

// Slots run leftwards from the bottom right corner with a gap of 2 pixels: for an icon size of 16
// the step is 18, so slot 0 starts 18 pixels from the right edge and slot 1 starts 36.
RECT SlotRect(size_t slot) {
    const int step = ui::kTrayIconSize + 2;
    const int left = SCREEN_WIDTH - static_cast<int>(slot + 1) * step;
    const int top = SCREEN_HEIGHT - step;
    return RECT{left, top, left + ui::kTrayIconSize, top + ui::kTrayIconSize};
}

// The index in Entries() is the slot, so the icons after a removed one move up to close the gap.
void Layout() {
    for (size_t i = 0; i < Entries().size(); ++i) {
        Entry& e = *Entries()[i];
        e.info.rect = SlotRect(i);
        ::MoveWindow(e.info.window, e.info.rect.left, e.info.rect.top, ui::kTrayIconSize, ui::kTrayIconSize, TRUE);
    }
}

// Copies the target under the lock and posts after giving it back. The owner gets the icon's id in
// wParam and the mouse message in lParam; a callback message of 0 means nothing is posted.
void Callback(HWND window, UINT mouseMsg) {
    HWND owner = nullptr;
    UINT message = 0, id = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(g_trayMutex);
        for (auto& e : Entries())
            if (e->info.window == window) {
                owner = e->info.owner;
                message = e->info.callbackMessage;
                id = e->info.id;
            }
    }
    if (owner && message)
        ::PostMessage(owner, message, id, static_cast<LPARAM>(mouseMsg));
}

std::wstring TipOf(HWND window) {
    std::lock_guard<std::recursive_mutex> lock(g_trayMutex);
    for (auto& e : Entries())
        if (e->info.window == window)
            return e->info.tip;
    return {};
}

LRESULT IconWindow::HandleMessage(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    // WM_PAINT fills the whole client area, so erasing first is unnecessary.
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = ::BeginPaint(h, &ps);
        if (dc) {
            RECT rc;
            ::GetClientRect(h, &rc);
            HBRUSH face = ::CreateSolidBrush(RGB(0x1F, 0x4E, 0x79));
            ::FillRect(dc, &rc, face);
            ::DeleteObject(face);
            ::FrameRect(dc, &rc, ::GetSysColorBrush(COLOR_BTNHIGHLIGHT));
            // The icon's face is just the first character of its tip, or blank without one.
            const std::wstring tip = TipOf(h);
            ::SetBkMode(dc, TRANSPARENT);
            ::SetTextColor(dc, RGB(255, 255, 255));
            ::DrawText(dc, tip.c_str(), tip.empty() ? 0 : 1, &rc, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        }
        ::EndPaint(h, &ps);
        return 0;
    }
    // The capture brings the release here even when the pointer has left the icon.
    case WM_LBUTTONDOWN:
        down_ = true;
        held_ = false;
        ::SetCapture(h);
        ::SetTimer(h, kHoldTimer, ui::kTrayHoldMs, nullptr);
        Callback(h, WM_LBUTTONDOWN);
        return 0;
    case WM_TIMER:
        if (wParam != kHoldTimer)
            return 0;
        ::KillTimer(h, kHoldTimer);
        // The timer was killed above, so one press gives at most one context menu.
        if (down_ && !held_) {
            held_ = true;
            Callback(h, WM_CONTEXTMENU);
        }
        return 0;
    case WM_LBUTTONUP: {
        if (!down_)
            return 0;
        down_ = false;
        ::KillTimer(h, kHoldTimer);
        // Releasing the capture can bring WM_CAPTURECHANGED in here, which leaves held_ alone for
        // the test below.
        if (::GetCapture() == h)
            ::ReleaseCapture();
        if (!held_)
            Callback(h, WM_LBUTTONUP);
        return 0;
    }
    // Losing the capture to another window cancels the press: neither a hold nor a release is
    // reported afterwards.
    case WM_CAPTURECHANGED:
        if (reinterpret_cast<HWND>(lParam) != h) {
            down_ = false;
            ::KillTimer(h, kHoldTimer);
        }
        return 0;
    default:
        return ::CallClassProc(h, msg, wParam, lParam);
    }
}

// Takes at most 64 characters, so a tip that fills the array needs no terminator.
void CopyTip(ui::TrayIcon& info, const NOTIFYICONDATA& data) {
    const wchar_t* end = std::find(data.szTip, data.szTip + 64, L'\0');
    info.tip.assign(data.szTip, end);
}

}  // namespace

BOOL Shell_NotifyIcon(DWORD message, PNOTIFYICONDATA data) {
    if (!data || !::IsWindow(data->hWnd))
        return FALSE;
    std::lock_guard<std::recursive_mutex> lock(g_trayMutex);
    Entry* found = FindEntry(data->hWnd, data->uID);
    switch (message) {
    case NIM_ADD: {
        if (found)
            return FALSE;
        auto e = std::make_unique<Entry>();
        e->info.owner = data->hWnd;
        e->info.id = data->uID;
        if (data->uFlags & NIF_MESSAGE)
            e->info.callbackMessage = data->uCallbackMessage;
        if (data->uFlags & NIF_TIP)
            CopyTip(e->info, *data);
        // The entry is not in the list yet, so the current count is the next free slot.
        e->info.rect = SlotRect(Entries().size());
        e->handler = std::make_unique<IconWindow>();
        const RECT& r = e->info.rect;
        HWND w = ::CreateWindowEx(WS_EX_TOPMOST, L"", L"", WS_POPUP, r.left, r.top, ui::kTrayIconSize,
                                  ui::kTrayIconSize, nullptr, 0, nullptr);
        if (!w)
            return FALSE;
        ::SetWindowHandler(w, e->handler.get());
        // Set before the window is shown, since painting and callbacks find the entry by its
        // window.
        e->info.window = w;
        Entries().push_back(std::move(e));
        ::ShowWindow(w, SW_SHOWNA);
        return TRUE;
    }
    case NIM_MODIFY:
        if (!found)
            return FALSE;
        if (data->uFlags & NIF_MESSAGE)
            found->info.callbackMessage = data->uCallbackMessage;
        if (data->uFlags & NIF_TIP)
            CopyTip(found->info, *data);
        ::InvalidateRect(found->info.window, nullptr, FALSE);
        return TRUE;
    case NIM_DELETE: {
        if (!found)
            return FALSE;
        // The handler is detached before the entry that owns it is erased; found dangles after the
        // erase.
        HWND w = found->info.window;
        ::SetWindowHandler(w, nullptr);
        ::DestroyWindow(w);
        auto& all = Entries();
        all.erase(std::remove_if(all.begin(), all.end(), [&](const auto& p) { return p.get() == found; }), all.end());
        Layout();
        return TRUE;
    }
    default:
        return FALSE;
    }
}

namespace ui {
// Returns copies, so the caller can read them without the lock.
std::vector<TrayIcon> TrayIcons() {
    std::lock_guard<std::recursive_mutex> lock(g_trayMutex);
    std::vector<TrayIcon> out;
    for (auto& e : Entries())
        out.push_back(e->info);
    return out;
}
}  // namespace ui
