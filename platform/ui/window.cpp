/*
 * Keeps the table of windows and carries a window from creation to destruction. CreateWindowEx
 * enters a Window in g_windows and in either its parent's children or g_tops, then sends
 * WM_CREATE; DestroyWindow marks a whole subtree, sends the destroy messages without the lock and
 * then frees the entries. Small helpers turn the stored rects, which are relative to the parent's
 * client area, into screen positions. Find and Entry take no lock themselves, so a caller holds
 * g_mutex for the lookup and for as long as it uses the pointer.
 */
#include "platform/ui/window.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/ui/internal.h"
#include "platform/ui/windowstate.h"

namespace ui::detail {

std::recursive_mutex g_mutex;
// Owns the windows. The pointers in g_tops, in children, parent and owner, and in g_recent are
// plain ones and must be removed before the entry is erased.
std::unordered_map<std::uintptr_t, std::unique_ptr<Window>> g_windows;
std::vector<Window*> g_tops;  // z-order, last is on top
HWND g_capture = nullptr;
HWND g_focus = nullptr;
std::map<DWORD, ThreadState> g_threads;

namespace {

std::uintptr_t g_nextHandle = 0x100;

// Set by SetNextWindowHandler and consumed by the next window this thread creates. Being
// thread-local, it cannot end up on a window that another thread creates at the same moment.
thread_local WindowHandler* t_nextHandler = nullptr;
WindowHandler* TakeNextHandler() {
    WindowHandler* h = t_nextHandler;
    t_nextHandler = nullptr;
    return h;
}

// The windows last looked up, by the low bits of their handles. Handles are
// handed out in turn and never reused, so an entry with the handle asked for
// is that window; an entry is dropped when its window is erased. Guarded by
// g_mutex, like g_windows.
struct Recent {
    std::uintptr_t key = 0;
    Window* window = nullptr;
};
// Windows whose keys are 64 apart share a slot, such as 0x100 and 0x140; the one looked up last
// displaces the other, which is then found through the map.
constexpr std::size_t kRecent = 64;
std::array<Recent, kRecent> g_recent;

// The window of h, destroyed or not, while it is in g_windows.
Window* Entry(HWND h) {
    const std::uintptr_t key = Key(h);
    Recent& slot = g_recent[key % kRecent];
    if (slot.key == key && key != 0)
        return slot.window;
    auto it = g_windows.find(key);
    if (it == g_windows.end())
        return nullptr;
    slot = Recent{key, it->second.get()};
    return slot.window;
}

void Erase(HWND h) {
    const std::uintptr_t key = Key(h);
    // The slot is emptied along with the map entry, since its pointer would otherwise outlive the
    // Window that the map frees.
    if (Recent& slot = g_recent[key % kRecent]; slot.key == key)
        slot = Recent{};
    g_windows.erase(key);
}

// Only collects handles, parents before their children, and frees nothing. A parent P with
// children A and B, where A has a child A1, gives P, A, A1, B. DestroyWindow walks this list
// forwards and backwards.
void DestroyLocked(Window* w, std::vector<HWND>& order) {
    order.push_back(w->handle);
    for (Window* c : w->children)
        DestroyLocked(c, order);
}

}  // namespace

// Hides windows already marked destroyed; Entry still returns those until they are erased.
Window* Find(HWND h) {
    Window* w = Entry(h);
    return w && !w->destroyed ? w : nullptr;
}

RECT Insets(const Window* w) {
    RECT in{};
    auto add = [&](int l, int t, int r, int b) { in.left += l, in.top += t, in.right += r, in.bottom += b; };
    // WS_CAPTION consists of several bits that include the border styles, so the full mask is
    // compared; a plain bit test would take a bordered window for a captioned one. The edge styles
    // add to the frame: a caption with WS_EX_CLIENTEDGE gives 5, 28, 5, 5.
    if ((w->style & WS_CAPTION) == WS_CAPTION)
        add(3, 26, 3, 3);
    else if (w->style & (WS_BORDER | WS_DLGFRAME))
        add(1, 1, 1, 1);
    if (w->exStyle & WS_EX_CLIENTEDGE)
        add(2, 2, 2, 2);
    else if (w->exStyle & WS_EX_STATICEDGE)
        add(1, 1, 1, 1);
    return in;
}

// Screen position of a window's outer top-left corner.
POINT OuterOrigin(const Window* w) {
    POINT p{w->rect.left, w->rect.top};
    // Every ancestor adds its own position and its frame. A child at (10, 20) in a captioned
    // window at (100, 50) without an edge style lies at 10 + 100 + 3 = 113 and 20 + 50 + 26 = 96.
    for (const Window* a = w->parent; a; a = a->parent) {
        RECT in = Insets(a);
        p.x += a->rect.left + in.left;
        p.y += a->rect.top + in.top;
    }
    return p;
}

POINT ClientOrigin(const Window* w) {
    POINT p = OuterOrigin(w);
    RECT in = Insets(w);
    return POINT{p.x + in.left, p.y + in.top};
}

Window* TopOf(Window* w) {
    while (w && w->parent)
        w = w->parent;
    return w;
}

bool VisibleChain(const Window* w) {
    for (; w; w = w->parent)
        if (!(w->style & WS_VISIBLE))
            return false;
    return true;
}

void EnsureThreadState(DWORD t) {
    g_threads[t];
}

RECT ClientBox(const Window* w) {
    RECT in = Insets(w);
    // A window smaller than its frame gets an empty client area instead of a negative one: width 4
    // with a caption would give 4 - 6 = -2 and becomes 0.
    return RECT{0, 0, std::max<LONG>(0, w->rect.right - w->rect.left - in.left - in.right),
                std::max<LONG>(0, w->rect.bottom - w->rect.top - in.top - in.bottom)};
}

RECT ScreenRectOf(const Window* w) {
    POINT o = OuterOrigin(w);
    return RECT{o.x, o.y, o.x + (w->rect.right - w->rect.left), o.y + (w->rect.bottom - w->rect.top)};
}

// A shown top-level window with a title is listed for the other programs
// of the panel (FindWindow across processes).
void UpdatePublishedTitle(Window* w) {
    if (w->parent)
        return;
    // A publishedTitle of 0 means not listed. Calling this after any change of title, visibility
    // or destroying flag brings the list into line, and repeated calls do no harm.
    const bool listed = (w->style & WS_VISIBLE) && !w->destroying && !w->text.empty();
    if (!listed) {
        if (w->publishedTitle)
            WithdrawWindowTitle(w->publishedTitle);
        w->publishedTitle = 0;
    } else if (w->publishedTitle) {
        RetitleWindow(w->publishedTitle, w->text.c_str());
    } else {
        w->publishedTitle = PublishWindowTitle(w->text.c_str());
    }
}

std::vector<HWND>& ModalStack(DWORD thread) {
    // Creates the thread's entry if there is none. The reference stays good while other threads
    // are added, since a std::map does not move its elements.
    return g_threads[thread].modal;
}

}  // namespace ui::detail

using namespace ui::detail;

namespace {
// What the window layer lends the operating-system part once it is linked:
// messages that core's pump takes are dispatched here, and the buzzer's
// tones may play through SDL audio.
[[maybe_unused]] const bool g_platformHooksInstalled = [] {
    SetMessageDispatcher([](const MSG& m) {
        TranslateMessage(&m);
        DispatchMessage(&m);
    });
    ui::detail::InstallSdlSound();
    return true;
}();
}  // namespace

// ---------------------------------------------------------------- creation

HWND CreateWindowEx(DWORD exStyle, LPCTSTR className, LPCTSTR text, DWORD style, int x, int y, int w, int h,
                    HWND parent, int id, void* createParams) {
    if (!IsKnownWindowClass(className)) {
        std::string name;
        for (const wchar_t* c = className; *c; ++c)
            name += *c < 0x80 ? static_cast<char>(*c) : '?';
        std::fprintf(stderr, "Ostrel: no window of the unknown class \"%s\" is created\n", name.c_str());
        return nullptr;
    }
    ui::StartDisplay();
    EnsureThreadHook();
    HWND hwnd = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        // A parent handle that names no window makes the creation fail, rather than yield a window
        // without a parent.
        Window* p = parent ? Find(parent) : nullptr;
        if (parent && !p)
            return nullptr;
        auto win = std::make_unique<Window>();
        hwnd = reinterpret_cast<HWND>(g_nextHandle++);
        win->handle = hwnd;
        win->cls = className ? className : L"";
        win->classProc = ClassProcFor(win->cls);
        win->text = text ? text : L"";
        win->style = style;
        win->exStyle = exStyle;
        win->id = id;
        win->rect = RECT{x, y, x + std::max(0, w), y + std::max(0, h)};
        win->thread = GetCurrentThreadId();
        win->createParams = createParams;
        win->handler = TakeNextHandler();
        // Child windows need WS_CHILD; a window without a parent is top-level.
        if (p && (style & WS_CHILD)) {
            win->parent = p;
            p->children.push_back(win.get());
        } else {
            // Without WS_CHILD the given parent becomes only the owner: the window is stacked in
            // g_tops and its position is in screen coordinates.
            win->owner = p;
            win->topLevel = true;
            g_tops.push_back(win.get());
            std::stable_sort(g_tops.begin(), g_tops.end(), [](Window* a, Window* b) {
                return !(a->exStyle & WS_EX_TOPMOST) && (b->exStyle & WS_EX_TOPMOST);
            });
            DrawFrame(win.get());
        }
        EnsureThreadState(win->thread);
        // Moving the unique_ptr leaves the Window at its address, so the pointers already stored
        // in children or g_tops stay valid.
        g_windows[reinterpret_cast<std::uintptr_t>(hwnd)] = std::move(win);
        RegisterWindowThread(hwnd, GetCurrentThreadId());
    }
    CREATESTRUCT cs;
    cs.lpCreateParams = createParams;
    cs.hwndParent = parent;
    cs.id = id;
    cs.x = x, cs.y = y, cs.cx = w, cs.cy = h;
    cs.style = style;
    cs.exStyle = exStyle;
    cs.name = text;
    cs.className = className;
    // The lock is free during WM_CREATE, so the handler can create children. A result of -1
    // cancels the creation, and the window is destroyed again.
    if (CallWindow(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == static_cast<LRESULT>(-1)) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    if (style & WS_VISIBLE) {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        // Looked up again because the WM_CREATE handler may have destroyed the window.
        if (Window* win = Find(hwnd))
            InvalidateLocked(win, nullptr, true);
    }
    return hwnd;
}

BOOL DestroyWindow(HWND hwnd) {
    std::vector<HWND> order;
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        Window* w = Find(hwnd);
        if (!w || w->destroying)
            return FALSE;
        DestroyLocked(w, order);
        // The whole subtree is marked before any message goes out, so a handler that calls
        // DestroyWindow on one of these windows gets FALSE instead of starting a second round.
        for (HWND h : order)
            Find(h)->destroying = true;
        if (w->parent && (w->style & WS_VISIBLE)) {
            RECT r = w->rect;
            InvalidateLocked(w->parent, &r, true);
        }
    }
    // Parents hear WM_DESTROY before their children, so that a parent's
    // handler still finds its children.
    for (HWND h : order)
        CallWindow(h, WM_DESTROY, 0, 0);
    // WM_NCDESTROY goes in reverse order, children before their parents.
    for (auto it = order.rbegin(); it != order.rend(); ++it)
        CallWindow(*it, WM_NCDESTROY, 0, 0);
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    bool wasShownTop = false;
    for (HWND h : order) {
        Window* x = Find(h);
        if (!x)
            continue;
        // From here Find no longer returns the window, which is why the code below uses Entry.
        x->destroyed = true;
        UpdatePublishedTitle(x);
        if (g_capture == h)
            g_capture = nullptr;
        if (g_focus == h)
            g_focus = nullptr;
        for (auto t = g_timers.begin(); t != g_timers.end();)
            t = t->second.hwnd == h ? g_timers.erase(t) : std::next(t);
        for (auto& [thread, st] : g_threads)
            st.modal.erase(std::remove(st.modal.begin(), st.modal.end(), h), st.modal.end());
    }
    Window* w = Entry(hwnd);
    RECT uncovered{};
    if (w->parent) {
        auto& sib = w->parent->children;
        // Only the root of the subtree leaves a list; its descendants stand in lists that are
        // freed with their parents.
        sib.erase(std::remove(sib.begin(), sib.end(), w), sib.end());
    } else {
        wasShownTop = (w->style & WS_VISIBLE) != 0;
        if (wasShownTop)
            uncovered = ScreenRectOf(w);
        g_tops.erase(std::remove(g_tops.begin(), g_tops.end(), w), g_tops.end());
        // Owned windows are not destroyed with their owner. They lose the pointer, which would
        // otherwise refer to freed memory.
        for (Window* t : g_tops)
            if (t->owner == w)
                t->owner = nullptr;
    }
    for (HWND h : order) {
        UnregisterWindowThread(h);
        Erase(h);
    }
    // Composed last, when the window is out of g_tops, so that what lay beneath shows. The area
    // was saved earlier because w is freed by now.
    if (wasShownTop)
        RecomposeArea(uncovered);
    return TRUE;
}

void SetNextWindowHandler(WindowHandler* handler) {
    t_nextHandler = handler;
}

BOOL IsWindow(HWND hwnd) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    // Stays true while the destroy messages are being handled and turns false once the window is
    // marked destroyed.
    return Find(hwnd) != nullptr;
}

WindowProcFn GetClassProc(HWND hwnd) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    Window* w = Find(hwnd);
    return w ? w->classProc : nullptr;
}

void SetWindowHandler(HWND hwnd, WindowHandler* handler) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    if (Window* w = Entry(hwnd))
        w->handler = handler;
}

WindowHandler* GetWindowHandler(HWND hwnd) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    Window* w = Entry(hwnd);
    return w ? w->handler : nullptr;
}

LRESULT CallClassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    WindowProcFn proc = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        Window* w = Entry(hwnd);
        if (!w)
            return 0;
        // The pointer is copied under the lock and called outside it, so the procedure may send
        // messages to other threads. A window without a class procedure falls back to
        // DefWindowProc.
        proc = w->classProc;
    }
    return proc ? proc(hwnd, msg, wParam, lParam) : DefWindowProc(hwnd, msg, wParam, lParam);
}

DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    Window* w = Find(hwnd);
    // The process id is filled in even for an unknown handle; only the returned thread id of 0
    // tells that there is no such window.
    if (processId)
        *processId = static_cast<DWORD>(::getpid());
    return w ? w->thread : 0;
}

std::wstring GetClassNameOf(HWND hwnd) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    Window* w = Find(hwnd);
    return w ? w->cls : std::wstring();
}
