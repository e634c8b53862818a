/*
 * Answers questions about the window hierarchy and changes the visibility, enabling, position and
 * stacking of windows. A handle is turned into a Window through Find while g_mutex is held.
 * Stacking is the order of a vector whose last element is on top: g_tops for top-level windows,
 * the parent's children for child windows. Functions that raise a top-level window sort g_tops
 * again afterwards, so that WS_EX_TOPMOST windows stay at its end. State is changed under the
 * lock, and the messages that report the change go out after it is released, so a handler on
 * another thread can take the mutex.
 */
#include "platform/ui/window.h"

#include <algorithm>
#include <cwchar>
#include <mutex>

#include "platform/ui/internal.h"
#include "platform/ui/windowstate.h"

using namespace ui::detail;

// ---------------------------------------------------------------- tree

HWND GetParent(HWND hwnd) {
    // A child yields its parent; a top-level window yields its owner, or null when it has none.
    // Code that needs to tell the two apart cannot do so from the result alone.
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    Window* w = Find(hwnd);
    if (!w)
        return nullptr;
    if (w->parent)
        return w->parent->handle;
    return w->owner ? w->owner->handle : nullptr;
}

HWND GetAncestorTop(HWND hwnd) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    // TopOf passes a null from Find through, so an unknown handle ends as null here. It climbs
    // parents only: an owned popup is its own top, not its owner's.
    Window* w = TopOf(Find(hwnd));
    return w ? w->handle : nullptr;
}

WindowHandler* GetAncestorTopHandler(HWND hwnd) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    Window* w = TopOf(Find(hwnd));
    return w ? w->handler : nullptr;
}

HWND GetDlgItem(HWND dialog, int id) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    Window* w = Find(dialog);
    if (!w)
        return nullptr;
    // Searches direct children only, from the bottom of the z-order up. If two children share an
    // id, the lower one is found, so restacking them with SetWindowPos can change the answer.
    for (Window* c : w->children)
        if (c->id == id && !c->destroying)
            return c->handle;
    return nullptr;
}

int GetDlgCtrlID(HWND hwnd) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    Window* w = Find(hwnd);
    // 0 is returned for an unknown handle as well as for a window whose id is 0.
    return w ? w->id : 0;
}

// Collects the children that can take the tab focus and steps one place from the given control,
// wrapping at both ends. The tab order is the order of the children vector, which is also the
// z-order, so restacking a control moves it in the tab order too.
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    Window* d = Find(dialog);
    if (!d)
        return nullptr;
    std::vector<Window*> items;
    for (Window* c : d->children)
        if ((c->style & WS_VISIBLE) && !(c->style & WS_DISABLED) && (c->style & WS_TABSTOP))
            items.push_back(c);
    if (items.empty())
        return nullptr;
    // A control that is null, hidden, disabled or not a direct child of the dialog is not among
    // the items. The first item is then the answer, whichever direction was asked for.
    auto it = std::find_if(items.begin(), items.end(), [&](Window* c) { return c->handle == control; });
    if (it == items.end())
        return items.front()->handle;
    std::ptrdiff_t i = it - items.begin();
    std::ptrdiff_t n = static_cast<std::ptrdiff_t>(items.size());
    // Adding n before the modulo keeps the value from going negative, since -1 % 3 is -1 in C++.
    // With three items, going back from index 0 gives (0 + 3 - 1) % 3 = 2, and going forward from
    // 2 gives 0.
    i = previous ? (i + n - 1) % n : (i + 1) % n;
    return items[static_cast<std::size_t>(i)]->handle;
}

HWND GetDesktopWindow() {
    // No Window stands for the desktop. The null fits GetTopWindow, which takes a null handle to
    // mean the list of top-level windows.
    return nullptr;
}

// Returns a copy of the handles, bottom child first, so the caller may create or destroy children
// while walking it. A handle in the list can therefore stop naming a window before the caller
// reaches it.
std::vector<HWND> GetChildren(HWND hwnd) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    std::vector<HWND> out;
    if (Window* w = Find(hwnd))
        for (Window* c : w->children)
            if (!c->destroying)
                out.push_back(c->handle);
    return out;
}

LONG GetWindowLong(HWND hwnd, int index) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    Window* w = Find(hwnd);
    if (!w)
        return 0;
    switch (index) {
    case GWL_STYLE:
        return static_cast<LONG>(w->style);
    case GWL_EXSTYLE:
        return static_cast<LONG>(w->exStyle);
    case GWL_ID:
        return w->id;
    default:
        return 0;
    }
}

// Stores the new value and returns the old one; nothing is redrawn and no message is sent. A 0 can
// mean an unknown window or index, or simply that the old value was 0.
LONG SetWindowLong(HWND hwnd, int index, LONG value) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    Window* w = Find(hwnd);
    if (!w)
        return 0;
    LONG old = 0;
    switch (index) {
    case GWL_STYLE: {
        old = static_cast<LONG>(w->style);
        const DWORD keep = WS_VISIBLE;  // visibility changes only through ShowWindow
        // Takes every bit from the new value except WS_VISIBLE, which keeps its present state.
        // Writing 0 to a shown window clears its other styles but leaves it shown, so the screen
        // and the style cannot drift apart here.
        w->style = (static_cast<DWORD>(value) & ~keep) | (w->style & keep);
        if (w->style & WS_DISABLED)
            w->style |= WS_DISABLED;
        break;
    }
    case GWL_EXSTYLE:
        old = static_cast<LONG>(w->exStyle);
        w->exStyle = static_cast<DWORD>(value);
        break;
    case GWL_ID:
        old = w->id;
        w->id = value;
        break;
    default:
        break;
    }
    return old;
}

BOOL SetWindowText(HWND hwnd, LPCTSTR text) {
    // The text travels as a WM_SETTEXT message, so the window's own handling decides what is
    // stored. The getters below read the stored text directly and send no message.
    return SendMessage(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

int GetWindowText(HWND hwnd, LPTSTR buffer, int max) {
    if (!buffer || max <= 0)
        return 0;
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    Window* w = Find(hwnd);
    if (!w) {
        buffer[0] = 0;
        return 0;
    }
    // max counts the terminating zero. With max 4 and the text "Hello", n is min(3, 5) = 3, and
    // the buffer receives "Hel" and the zero.
    int n = std::min<int>(max - 1, static_cast<int>(w->text.size()));
    std::wmemcpy(buffer, w->text.c_str(), static_cast<std::size_t>(n));
    buffer[n] = 0;
    return n;
}

CString GetWindowTextString(HWND hwnd) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    Window* w = Find(hwnd);
    return w ? CString(w->text) : CString();
}

int GetWindowTextLength(HWND hwnd) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    Window* w = Find(hwnd);
    return w ? static_cast<int>(w->text.size()) : 0;
}

// Shows or hides a window and returns whether it was visible before, not whether the call
// succeeded. Each command other than SW_HIDE counts as showing; SW_SHOWNA and SW_SHOWNOACTIVATE
// differ only in leaving the z-order alone. WM_SHOWWINDOW is sent only when the visibility really
// changes.
BOOL ShowWindow(HWND hwnd, int cmd) {
    bool show = cmd != SW_HIDE;
    bool was = false;
    bool topLevel = false;
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        Window* w = Find(hwnd);
        if (!w)
            return FALSE;
        was = (w->style & WS_VISIBLE) != 0;
        topLevel = !w->parent;
        if (show == was) {
            if (show && topLevel && cmd != SW_SHOWNA && cmd != SW_SHOWNOACTIVATE) {
                // Showing again brings a top-level window to the front.
                auto it = std::find(g_tops.begin(), g_tops.end(), w);
                // A window that is already last needs no work, which spares a recomposition on
                // repeated calls.
                if (it != g_tops.end() && it + 1 != g_tops.end()) {
                    g_tops.erase(it);
                    g_tops.push_back(w);
                    // The sort puts ordinary windows before topmost ones and, being stable, keeps
                    // the order inside both groups. With [A, B, T] and T topmost, raising A gives
                    // [B, T, A] after the push and [B, A, T] after the sort: A is above B but
                    // still under T.
                    std::stable_sort(g_tops.begin(), g_tops.end(), [](Window* a, Window* b) {
                        return !(a->exStyle & WS_EX_TOPMOST) && (b->exStyle & WS_EX_TOPMOST);
                    });
                    RecomposeArea(ScreenRectOf(w));
                }
            }
            return was ? TRUE : FALSE;
        }
        if (show) {
            w->style |= WS_VISIBLE;
            if (topLevel && cmd != SW_SHOWNA && cmd != SW_SHOWNOACTIVATE) {
                g_tops.erase(std::remove(g_tops.begin(), g_tops.end(), w), g_tops.end());
                g_tops.push_back(w);
                std::stable_sort(g_tops.begin(), g_tops.end(), [](Window* a, Window* b) {
                    return !(a->exStyle & WS_EX_TOPMOST) && (b->exStyle & WS_EX_TOPMOST);
                });
            }
            InvalidateLocked(w, nullptr, true);
        } else {
            w->style &= ~WS_VISIBLE;
            if (w->parent) {
                // w->rect is relative to the parent's client area, so it can be passed as the
                // parent's area to repaint without conversion.
                RECT r = w->rect;
                InvalidateLocked(w->parent, &r, true);
            } else {
                // WS_VISIBLE is already cleared at this point, so the area is composed again with
                // this window counted as hidden.
                RecomposeArea(ScreenRectOf(w));
                DropSurface(w);
            }
            // A hidden window must not go on holding the capture.
            if (g_capture == hwnd)
                g_capture = nullptr;
        }
        if (topLevel)
            UpdatePublishedTitle(w);
    }
    SendMessage(hwnd, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
    return was ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND hwnd) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    Window* w = Find(hwnd);
    // A window counts as visible only if it and its whole chain of parents have WS_VISIBLE. A
    // shown child of a hidden parent gives FALSE.
    return w && VisibleChain(w) ? TRUE : FALSE;
}

// Returns whether the window was disabled before the call. When the state is already the one asked
// for, it returns early and no WM_ENABLE is sent.
BOOL EnableWindow(HWND hwnd, BOOL enable) {
    bool wasDisabled = false;
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        Window* w = Find(hwnd);
        if (!w)
            return FALSE;
        wasDisabled = (w->style & WS_DISABLED) != 0;
        if (wasDisabled == !enable)
            return wasDisabled ? TRUE : FALSE;
        if (enable)
            w->style &= ~WS_DISABLED;
        else
            w->style |= WS_DISABLED;
        if (!enable && g_capture == hwnd)
            g_capture = nullptr;
    }
    // Runs after the lock is released and after WS_DISABLED is set. A disabled window gives up the
    // focus, and the focus goes to no window rather than to a neighbour.
    if (!enable && GetFocus() == hwnd)
        SetFocus(nullptr);
    // The owner's thread handles the message (a popup thread disables the
    // main screen's window this way).
    SendMessage(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
    return wasDisabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND hwnd) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    Window* w = Find(hwnd);
    // Looks at the window's own style only: a child of a disabled parent still counts as enabled.
    return w && !(w->style & WS_DISABLED) ? TRUE : FALSE;
}

// Moves, resizes, restacks, shows or hides a window in one step, as the flags allow. x and y are
// relative to the parent's client area for a child and are screen coordinates for a top-level
// window. A child repaints through its parent, while a top-level window has its screen areas
// composed again.
BOOL SetWindowPos(HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags) {
    bool sizeChanged = false;
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        Window* w = Find(hwnd);
        if (!w)
            return FALSE;
        RECT old = w->rect;
        // Must be read before w->rect is overwritten, because the area the window leaves is
        // composed again further down.
        const RECT oldScreen = ScreenRectOf(w);
        const bool wasShown = (w->style & WS_VISIBLE) != 0;
        RECT r = w->rect;
        if (!(flags & SWP_NOMOVE))
            OffsetRect(&r, x - r.left, y - r.top);
        if (!(flags & SWP_NOSIZE)) {
            // Negative sizes become 0, so the rect never turns inside out.
            r.right = r.left + std::max(0, cx);
            r.bottom = r.top + std::max(0, cy);
        }
        sizeChanged = (r.right - r.left) != (old.right - old.left) || (r.bottom - r.top) != (old.bottom - old.top);
        w->rect = r;
        if (!(flags & SWP_NOZORDER) && w->parent) {
            // Among its siblings (last on top): to the top, the bottom, or just below `after`.
            auto& sib = w->parent->children;
            Window* below =
                after != HWND_TOP && after != HWND_BOTTOM && after != HWND_TOPMOST && after != HWND_NOTOPMOST
                    ? Find(after)
                    : nullptr;
            // An `after` that is the window itself or has another parent is ignored, and the
            // window goes to the top instead.
            if (below == w || (below && below->parent != w->parent))
                below = nullptr;
            // w is taken out before the position of `below` is searched for, since erasing shifts
            // the elements. Inserting in front of `below` puts w directly under it: with [A, B,
            // C], placing C after B gives [A, C, B].
            sib.erase(std::remove(sib.begin(), sib.end(), w), sib.end());
            if (after == HWND_BOTTOM)
                sib.insert(sib.begin(), w);
            else if (below)
                sib.insert(std::find(sib.begin(), sib.end(), below), w);
            else
                sib.push_back(w);
        }
        if (!w->parent) {
            if (!(flags & SWP_NOZORDER)) {
                if (after == HWND_TOPMOST)
                    w->exStyle |= WS_EX_TOPMOST;
                if (after == HWND_NOTOPMOST)
                    w->exStyle &= ~WS_EX_TOPMOST;
                Window* below =
                    after != HWND_TOP && after != HWND_BOTTOM && after != HWND_TOPMOST && after != HWND_NOTOPMOST
                        ? Find(after)
                        : nullptr;
                if (below == w || (below && below->parent))
                    below = nullptr;
                g_tops.erase(std::remove(g_tops.begin(), g_tops.end(), w), g_tops.end());
                if (after == HWND_BOTTOM)
                    g_tops.insert(g_tops.begin(), w);
                else if (below)
                    g_tops.insert(std::find(g_tops.begin(), g_tops.end(), below), w);
                else
                    g_tops.push_back(w);
                // Also corrects a place that breaks the grouping: an ordinary window pushed to the
                // end, or a topmost one inserted at the bottom, is moved back to its own group.
                std::stable_sort(g_tops.begin(), g_tops.end(), [](Window* a, Window* b) {
                    return !(a->exStyle & WS_EX_TOPMOST) && (b->exStyle & WS_EX_TOPMOST);
                });
            }
            if (sizeChanged)
                w->top.reset();  // made again at the new size by the next drawing
        } else if (!EqualRect(&old, &r) && (w->style & WS_VISIBLE)) {
            // The parent repaints the place the child has left; the new place is handled by the
            // invalidation of the child below.
            InvalidateLocked(w->parent, &old, true);
        }
        // Visibility changes here without the WM_SHOWWINDOW that ShowWindow sends.
        if (flags & SWP_SHOWWINDOW)
            w->style |= WS_VISIBLE;
        if (flags & SWP_HIDEWINDOW)
            w->style &= ~WS_VISIBLE;
        if ((flags & SWP_FRAMECHANGED) && w->top)
            DrawFrame(w);
        // SWP_NOREDRAW is overruled for a window that has just become visible, as it has nothing
        // drawn yet to show.
        if (!(flags & SWP_NOREDRAW) || (!wasShown && (w->style & WS_VISIBLE)))
            InvalidateLocked(w, nullptr, true);
        if (!w->parent) {
            const bool shown = (w->style & WS_VISIBLE) != 0;
            const bool moved = !EqualRect(&old, &r) || !(flags & SWP_NOZORDER) || shown != wasShown;
            if (moved && (wasShown || shown)) {
                // The old and the new place are both composed, so that whatever was covered
                // reappears and the window shows where it is now.
                RecomposeArea(oldScreen);
                RecomposeArea(ScreenRectOf(w));
            }
            if (!shown)
                DropSurface(w);
            if (shown != wasShown)
                UpdatePublishedTitle(w);
        }
    }
    if (sizeChanged) {
        RECT c;
        // WM_SIZE carries the client size, not the outer size. A captioned window without an edge
        // style, set to 200 by 100, loses 6 and 29 to its frame and reports 194 by 71. The message
        // is sent only if the outer size changed, and after the lock is released.
        GetClientRect(hwnd, &c);
        CallWindow(hwnd, WM_SIZE, 0,
                   static_cast<LPARAM>(MAKELONG(static_cast<WORD>(c.right), static_cast<WORD>(c.bottom))));
    }
    return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int w, int h, BOOL repaint) {
    return SetWindowPos(hwnd, nullptr, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

BOOL GetWindowRect(HWND hwnd, RECT* r) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    Window* w = Find(hwnd);
    if (!w || !r)
        return FALSE;
    *r = ScreenRectOf(w);
    return TRUE;
}

BOOL GetWindowPlaceInParent(HWND hwnd, RECT* r, DWORD* style, DWORD* exStyle) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    Window* w = Find(hwnd);
    if (!w || !r || !style || !exStyle)
        return FALSE;
    *r = ScreenRectOf(w);
    // Makes the position relative to the client area of the parent, or of the owner for an owned
    // top-level window. With an owner whose client area starts at (103, 126), a popup at (113,
    // 146) on the screen gives (10, 20). Without either, the rect stays in screen coordinates.
    if (const Window* p = w->parent ? w->parent : w->owner) {
        const POINT o = ClientOrigin(p);
        OffsetRect(r, -o.x, -o.y);
    }
    *style = w->style;
    *exStyle = w->exStyle;
    return TRUE;
}

BOOL GetClientRect(HWND hwnd, RECT* r) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    Window* w = Find(hwnd);
    if (!w || !r)
        return FALSE;
    *r = ClientBox(w);
    return TRUE;
}

BOOL ClientToScreen(HWND hwnd, POINT* p) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    Window* w = Find(hwnd);
    if (!w || !p)
        return FALSE;
    POINT o = ClientOrigin(w);
    p->x += o.x;
    p->y += o.y;
    return TRUE;
}

BOOL ScreenToClient(HWND hwnd, POINT* p) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    Window* w = Find(hwnd);
    if (!w || !p)
        return FALSE;
    POINT o = ClientOrigin(w);
    p->x -= o.x;
    p->y -= o.y;
    return TRUE;
}

// The class name is ignored and the title must match exactly. Windows of this process are searched
// first, from the bottom of the z-order, and hidden ones count too.
HWND FindWindow(LPCTSTR, LPCTSTR title) {
    if (!title)
        return nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        for (Window* t : g_tops)
            if (!t->destroying && t->text == title)
                return t->handle;
    }
    // A window of another program of the panel: a handle that stands for it
    // (it names no window of this process).
    return FindWindowTitle(title) ? HWND_FOREIGN : nullptr;
}

HWND GetForegroundWindow() {
    // The foreground window is not recorded anywhere: it is simply the highest shown top-level
    // window, so a shown topmost window wins over an ordinary one that was raised.
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    for (auto it = g_tops.rbegin(); it != g_tops.rend(); ++it)
        if (((*it)->style & WS_VISIBLE) && !(*it)->destroying)
            return (*it)->handle;
    return nullptr;
}

BOOL SetForegroundWindow(HWND hwnd) {
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        // A child handle raises the top-level window that contains it. A hidden window is moved in
        // the order but not shown.
        Window* w = TopOf(Find(hwnd));
        if (!w)
            return FALSE;
        const bool alreadyTop = !g_tops.empty() && g_tops.back() == w;
        g_tops.erase(std::remove(g_tops.begin(), g_tops.end(), w), g_tops.end());
        g_tops.push_back(w);
        std::stable_sort(g_tops.begin(), g_tops.end(), [](Window* a, Window* b) {
            return !(a->exStyle & WS_EX_TOPMOST) && (b->exStyle & WS_EX_TOPMOST);
        });
        if (!alreadyTop && (w->style & WS_VISIBLE))
            RecomposeArea(ScreenRectOf(w));
    }
    return TRUE;
}

HWND GetActiveWindow() {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    // Like GetForegroundWindow, but limited to windows created by the calling thread, so two
    // threads can get different answers.
    DWORD me = GetCurrentThreadId();
    for (auto it = g_tops.rbegin(); it != g_tops.rend(); ++it)
        if ((*it)->thread == me && ((*it)->style & WS_VISIBLE) && !(*it)->destroying)
            return (*it)->handle;
    return nullptr;
}

BOOL BringWindowToTop(HWND hwnd) {
    return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

HWND GetTopWindow(HWND hwnd) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    // A null handle asks for the highest top-level window, hidden ones included; otherwise the
    // highest direct child is returned.
    if (!hwnd) {
        for (auto it = g_tops.rbegin(); it != g_tops.rend(); ++it)
            if (!(*it)->destroying)
                return (*it)->handle;
        return nullptr;
    }
    Window* w = Find(hwnd);
    if (!w)
        return nullptr;
    for (auto it = w->children.rbegin(); it != w->children.rend(); ++it)
        if (!(*it)->destroying)
            return (*it)->handle;
    return nullptr;
}

HWND GetWindow(HWND hwnd, UINT cmd) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    Window* w = Find(hwnd);
    if (!w)
        return nullptr;
    if (cmd == GW_CHILD) {
        for (auto it = w->children.rbegin(); it != w->children.rend(); ++it)
            if (!(*it)->destroying)
                return (*it)->handle;
        return nullptr;
    }
    if (cmd == GW_OWNER)
        return w->owner ? w->owner->handle : nullptr;
    // Siblings in z-order, top first: HWNDFIRST is the top one, HWNDNEXT the one below.
    std::vector<Window*> z = w->parent ? w->parent->children : g_tops;
    z.erase(std::remove_if(z.begin(), z.end(), [](Window* x) { return x->destroying; }), z.end());
    // The copy is reversed so that its front is the top window and a step forward goes down.
    // Children [A, B, C] become [C, B, A], and HWNDNEXT of C is B.
    std::reverse(z.begin(), z.end());
    if (z.empty())
        return nullptr;
    auto self = std::find(z.begin(), z.end(), w);
    switch (cmd) {
    case GW_HWNDFIRST:
        return z.front()->handle;
    case GW_HWNDLAST:
        return z.back()->handle;
    case GW_HWNDNEXT:
        // A window being destroyed was removed from the copy, so self can be the end; it then has
        // no neighbours and null is returned.
        return self != z.end() && self + 1 != z.end() ? (*(self + 1))->handle : nullptr;
    case GW_HWNDPREV:
        return self != z.end() && self != z.begin() ? (*(self - 1))->handle : nullptr;
    default:
        return nullptr;
    }
}
