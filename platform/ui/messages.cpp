#include "platform/ui/window.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/ui/internal.h"
#include "platform/ui/windowstate.h"

namespace ui::detail {

std::map<std::uintptr_t, std::shared_ptr<SyncToken>> g_syncs;
std::uintptr_t g_nextSync = 1;

namespace {

struct SentMessage {
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    LRESULT result = 0;
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
};

}  // namespace

namespace {

// What handles a window's messages, looked up under g_mutex.
struct WindowTarget {
    bool found = false;
    WindowHandler* handler = nullptr;
    WindowProcFn proc = nullptr;
};

WindowTarget TargetOf(HWND hwnd) {
    Window* w = Find(hwnd);
    return w ? WindowTarget{true, w->handler, w->classProc} : WindowTarget{};
}

// Hands the message to the target, outside the lock.
LRESULT Deliver(const WindowTarget& target, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (!target.found)
        return 0;
    if (target.handler)
        return target.handler->HandleMessage(hwnd, msg, wParam, lParam);
    return target.proc ? target.proc(hwnd, msg, wParam, lParam) : DefWindowProc(hwnd, msg, wParam, lParam);
}

}  // namespace

LRESULT CallWindow(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    WindowTarget target;
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        target = TargetOf(hwnd);
    }
    return Deliver(target, hwnd, msg, wParam, lParam);
}

// The character a key-down types, from the key and the shift state
// (0 for keys that type nothing).
wchar_t CharOfKey(UINT vk, bool shift) {
    if (vk >= 'A' && vk <= 'Z')
        return static_cast<wchar_t>(shift ? vk : vk - 'A' + 'a');
    if (vk >= '0' && vk <= '9')
        return static_cast<wchar_t>(vk);
    switch (vk) {
    case VK_SPACE:
        return L' ';
    case VK_RETURN:
        return L'\r';
    case VK_BACK:
        return L'\b';
    case VK_TAB:
        return L'\t';
    case VK_ESCAPE:
        return 0x1B;
    default:
        return 0;
    }
}

}  // namespace ui::detail

using namespace ui::detail;

// ---------------------------------------------------------------- messages

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    DWORD thread = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        Window* w = Find(hwnd);
        if (!w)
            return 0;
        thread = w->thread;
    }
    if (thread == GetCurrentThreadId())
        return CallWindow(hwnd, msg, wParam, lParam);
    // Another thread's window: its thread handles the message (ahead of its
    // posted messages, as a sent message is); we wait, and meanwhile handle
    // messages sent to this thread, so that two threads sending to each other
    // do not block.
    auto sent = std::make_shared<SentMessage>();
    sent->msg = msg;
    sent->wParam = wParam;
    sent->lParam = lParam;
    if (!PostThreadTask(thread, [sent, hwnd] {
            sent->result = CallWindow(hwnd, sent->msg, sent->wParam, sent->lParam);
            std::lock_guard<std::mutex> lock(sent->m);
            sent->done = true;
            sent->cv.notify_all();
        }))
        return 0;
    EnsureMessageQueue();
    while (true) {
        {
            std::unique_lock<std::mutex> lock(sent->m);
            if (sent->cv.wait_for(lock, std::chrono::milliseconds(1), [&] { return sent->done; }))
                break;
        }
        if (!IsWindow(hwnd)) {
            std::unique_lock<std::mutex> lock(sent->m);
            if (!sent->done)
                return 0;  // the window went away unanswered
        }
        MSG peek;
        PeekMessage(&peek, nullptr, WM_NULL, WM_NULL, PM_NOREMOVE);  // runs this thread's pending tasks
    }
    return sent->result;
}

namespace {

// The character a window's key-down types, as the next message the thread
// handles. Its own function: every message passes TranslateMessage, and the
// work for a key-down (a queued call) would make the look at every other
// message dearer (hence kept out of line).
[[gnu::noinline]] BOOL PostCharOf(const MSG* m) {
    const wchar_t c = CharOfKey(static_cast<UINT>(m->wParam), (GetKeyState(VK_SHIFT) & 0x8000) != 0);
    if (!c)
        return FALSE;
    // The character is the next message the thread handles, ahead of what is
    // already queued (a later key-down must not overtake it).
    MSG ch = *m;
    ch.message = WM_CHAR;
    ch.wParam = static_cast<WPARAM>(c);
    return PostThreadTask(GetCurrentThreadId(), [ch] { DispatchMessage(&ch); });
}

// An idle wait's token that reached the end of the queue: the waiter is told,
// unless other messages came in the meantime (the token goes behind them).
// Its own function, for the same reason as PostCharOf.
[[gnu::noinline]] void DeliverSync(const MSG* m) {
    std::shared_ptr<SyncToken> token;
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        auto it = g_syncs.find(static_cast<std::uintptr_t>(m->lParam));
        if (it == g_syncs.end())
            return;
        token = it->second;
    }
    // Other waiters' tokens are no work: two waiters at once must not
    // keep queueing their tokens behind each other.
    MSG next;
    if (PeekMessage(&next, nullptr, 0, WM_OSTREL_SYNC - 1, PM_NOREMOVE) ||
        PeekMessage(&next, nullptr, WM_OSTREL_SYNC + 1, ~UINT{0}, PM_NOREMOVE)) {
        // Not idle yet: queue the token behind what is waiting.
        PostThreadMessage(GetCurrentThreadId(), WM_OSTREL_SYNC, 0, m->lParam);
        return;
    }
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        g_syncs.erase(static_cast<std::uintptr_t>(m->lParam));
    }
    std::lock_guard<std::mutex> lock(token->m);
    token->done = true;
    token->cv.notify_all();
}

}  // namespace

// A key-down that types a character is followed by WM_CHAR to the same window.
BOOL TranslateMessage(const MSG* m) {
    if (!m || m->message != WM_KEYDOWN || !m->hwnd)
        return FALSE;
    return PostCharOf(m);
}

LRESULT DispatchMessage(const MSG* m) {
    if (!m)
        return 0;
    if (m->message == WM_OSTREL_PAINT && !m->hwnd) {
        PaintThread(GetCurrentThreadId());
        return 0;
    }
    if (m->message == WM_OSTREL_POINTER && !m->hwnd) {
        DeliverPointer(*m);
        return 0;
    }
    if (m->message == WM_OSTREL_SYNC && !m->hwnd) {
        DeliverSync(m);
        return 0;
    }
    if (m->message == WM_TIMER) {
        TIMERPROC proc = nullptr;
        WindowTarget target;
        {
            std::lock_guard<std::recursive_mutex> lock(g_mutex);
            auto it = g_timers.find({Key(m->hwnd), static_cast<UINT_PTR>(m->wParam)});
            if (it == g_timers.end())
                return 0;  // killed after it was posted
            it->second.pending = false;
            proc = it->second.proc;
            if (!proc && m->hwnd)
                target = TargetOf(m->hwnd);  // the window in the same look
        }
        if (proc) {
            proc(m->hwnd, WM_TIMER, static_cast<UINT_PTR>(m->wParam), NowMs());
            return 0;
        }
        if (m->hwnd)
            return Deliver(target, m->hwnd, m->message, m->wParam, m->lParam);
    }
    if (!m->hwnd) {
        HandleThreadMessage(*m);
        return 0;
    }
    return CallWindow(m->hwnd, m->message, m->wParam, m->lParam);
}
