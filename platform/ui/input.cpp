#include "platform/ui/window.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "platform/ui/internal.h"
#include "platform/ui/windowstate.h"

namespace ui::detail {

namespace {

bool g_keyDown[256] = {};
POINT g_cursorPos{0, 0};
// Set once the process ends: no modal loop runs on from then.
std::atomic<bool> g_modalLoopsEnded{false};

}  // namespace

// The deepest visible window under a screen point; disabled children give
// way to their parent.
Window* HitTest(POINT p, bool* blocked) {
    *blocked = false;
    for (auto it = g_tops.rbegin(); it != g_tops.rend(); ++it) {
        Window* t = *it;
        if (!(t->style & WS_VISIBLE))
            continue;
        RECT r = t->rect;
        if (!PtInRect(&r, p))
            continue;
        if (t->style & WS_DISABLED) {
            *blocked = true;
            return nullptr;
        }
        Window* w = t;
        bool descended = true;
        while (descended) {
            descended = false;
            POINT o = ClientOrigin(w);
            for (auto c = w->children.rbegin(); c != w->children.rend(); ++c) {
                Window* ch = *c;
                if (!(ch->style & WS_VISIBLE) || ch->destroying)
                    continue;
                RECT cr = ch->rect;
                OffsetRect(&cr, o.x, o.y);
                if (!PtInRect(&cr, p))
                    continue;
                if (ch->style & WS_DISABLED)
                    break;
                w = ch;
                descended = true;
                break;
            }
        }
        return w;
    }
    return nullptr;
}

// Input goes only to the highest top-level window that runs a modal loop,
// on whatever thread, and to the windows above it: everything below it in
// the z-order is blocked (a popup of the popup thread over the main
// screen's windows).
bool BlockedByModal(Window* w) {
    Window* top = TopOf(w);
    if (!top)
        return false;
    std::ptrdiff_t floor = -1;
    for (auto& [thread, st] : g_threads)
        for (HWND h : st.modal) {
            Window* m = TopOf(Find(h));
            auto it = std::find(g_tops.begin(), g_tops.end(), m);
            if (it != g_tops.end())
                floor = std::max(floor, it - g_tops.begin());
        }
    if (floor < 0)
        return false;
    auto self = std::find(g_tops.begin(), g_tops.end(), top);
    return self != g_tops.end() && self - g_tops.begin() < floor;
}

// The highest modal window, or null.
Window* ModalTopLocked() {
    Window* best = nullptr;
    std::ptrdiff_t floor = -1;
    for (auto& [thread, st] : g_threads)
        for (HWND h : st.modal) {
            Window* m = Find(h);
            auto it = std::find(g_tops.begin(), g_tops.end(), TopOf(m));
            if (it != g_tops.end() && it - g_tops.begin() > floor) {
                floor = it - g_tops.begin();
                best = m;
            }
        }
    return best;
}

}  // namespace ui::detail

using namespace ui::detail;

namespace ui {

void EnterModal(HWND dialog) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    if (Window* w = Find(dialog))
        g_threads[w->thread].modal.push_back(dialog);
}

void LeaveModal(HWND dialog) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    for (auto& [thread, st] : g_threads)
        st.modal.erase(std::remove(st.modal.begin(), st.modal.end(), dialog), st.modal.end());
}

void EndAllModalLoops() {
    // Set before the threads are looked up: a loop that a thread starts
    // after the look-up sees it before it first waits.
    g_modalLoopsEnded.store(true);
    std::vector<DWORD> threads;
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        for (const auto& [thread, st] : g_threads)
            threads.push_back(thread);
    }
    // Each loop waits for a message: an empty one wakes it to look.
    for (DWORD thread : threads)
        ::PostThreadMessage(thread, WM_NULL, 0, 0);
}

bool ModalLoopsEnded() {
    return g_modalLoopsEnded.load();
}

HWND ModalTop() {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    Window* w = ModalTopLocked();
    return w ? w->handle : nullptr;
}

}  // namespace ui

HWND WindowFromPoint(POINT screen) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    bool blocked = false;
    Window* w = HitTest(screen, &blocked);
    return w ? w->handle : nullptr;
}

BOOL GetCursorPos(POINT* p) {
    if (!p)
        return FALSE;
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    *p = g_cursorPos;
    return TRUE;
}

HWND SetFocus(HWND hwnd) {
    HWND old = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        if (hwnd && !Find(hwnd))
            return nullptr;
        old = g_focus;
        if (old == hwnd)
            return old;
        g_focus = hwnd;
    }
    if (old)
        SendMessage(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    if (hwnd)
        SendMessage(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    return old;
}

HWND GetFocus() {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    return g_focus && Find(g_focus) ? g_focus : nullptr;
}

HWND SetCapture(HWND hwnd) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    HWND old = g_capture;
    g_capture = Find(hwnd) ? hwnd : nullptr;
    return old;
}

BOOL ReleaseCapture() {
    HWND old;
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        old = g_capture;
        g_capture = nullptr;
    }
    if (old)
        SendMessage(old, WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

HWND GetCapture() {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    return g_capture;
}

short GetKeyState(int vk) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    return vk >= 0 && vk < 256 && g_keyDown[vk] ? static_cast<short>(0x8000) : 0;
}
short GetAsyncKeyState(int vk) {
    return GetKeyState(vk);
}

namespace ui::detail {

// The window that takes a pointer event at a screen point: the capture, else
// the window under it unless a modal window blocks it.
Window* PointerTarget(POINT p) {
    Window* w = g_capture ? Find(g_capture) : nullptr;
    if (!w) {
        bool blocked = false;
        w = HitTest(p, &blocked);
        if (w && BlockedByModal(w))
            w = nullptr;
    }
    return w;
}

void DeliverPointer(const MSG& m) {
    const POINT screen{static_cast<short>(LOWORD(m.lParam)), static_cast<short>(HIWORD(m.lParam))};
    MSG out{};
    out.message = LOWORD(m.wParam);
    out.wParam = HIWORD(m.wParam);
    DWORD thread = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        Window* w = PointerTarget(screen);
        if (!w)
            return;
        out.hwnd = w->handle;
        thread = w->thread;
        const POINT o = ClientOrigin(w);
        out.lParam =
            static_cast<LPARAM>(MAKELONG(static_cast<WORD>(screen.x - o.x), static_cast<WORD>(screen.y - o.y)));
    }
    if (thread == GetCurrentThreadId())
        ::DispatchMessage(&out);
    else
        ::PostMessage(out.hwnd, out.message, out.wParam, out.lParam);
}

}  // namespace ui::detail

namespace ui {

void InjectPointer(Pointer kind, int x, int y) {
    static bool buttonDown = false;
    DWORD thread = 0;
    WPARAM keys = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        g_cursorPos = POINT{x, y};
        if (kind == Pointer::Down)
            buttonDown = true;
        keys = (kind == Pointer::Down || (kind == Pointer::Move && buttonDown)) ? MK_LBUTTON : 0;
        if (kind == Pointer::Up)
            buttonDown = false;
        // The thread of the window that would take the event now; the window
        // itself is chosen when that thread handles it.
        Window* w = PointerTarget(POINT{x, y});
        if (!w)
            return;
        thread = w->thread;
    }
    const UINT msg = kind == Pointer::Down ? WM_LBUTTONDOWN : kind == Pointer::Up ? WM_LBUTTONUP : WM_MOUSEMOVE;
    const LPARAM pos = static_cast<LPARAM>(MAKELONG(static_cast<WORD>(x), static_cast<WORD>(y)));
    ::PostThreadMessage(thread, WM_OSTREL_POINTER, static_cast<WPARAM>(MAKELONG(msg, keys)), pos);
}

void InjectKey(UINT vk, bool down) {
    HWND target = nullptr;
    DWORD thread = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        if (vk < 256)
            g_keyDown[vk] = down;
        Window* w = g_focus ? Find(g_focus) : nullptr;
        if (w && BlockedByModal(w))
            w = ModalTopLocked();
        if (!w)
            w = ModalTopLocked();
        if (!w) {
            for (auto it = g_tops.rbegin(); it != g_tops.rend() && !w; ++it)
                if (((*it)->style & WS_VISIBLE) && !((*it)->style & WS_DISABLED))
                    w = *it;
        }
        if (!w || (TopOf(w)->style & WS_DISABLED))
            return;
        target = w->handle;
        thread = w->thread;
    }
    (void)thread;
    ::PostMessage(target, down ? WM_KEYDOWN : WM_KEYUP, vk, 1);
}

}  // namespace ui
