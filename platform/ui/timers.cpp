#include "platform/ui/window.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/tickgrid.h"
#include "platform/ui/internal.h"
#include "platform/ui/windowstate.h"

namespace ui::detail {

std::map<std::pair<std::uintptr_t, UINT_PTR>, Timer> g_timers;

namespace {

UINT_PTR g_nextThreadTimer = 0x7000;

// Bumped by every change of the timers that another thread makes to a
// thread's deadlines (a timer set, killed, or fired for all threads): a
// thread's hook that saw no change since its last pass knows its next
// deadline without the lock.
std::atomic<std::uint32_t> g_timersChanged{0};

struct HookDeadline {
    std::uint32_t changes = 0;
    bool known = false;  // from a pass after `changes` was read
    bool any = false;    // the thread has a timer
    DWORD due = 0;       // its earliest deadline
};
thread_local HookDeadline t_deadline;

bool Due(DWORD due, DWORD now) {
    return static_cast<std::int32_t>(now - due) >= 0;
}

// Posts WM_TIMER for a due timer (at most one waits in the queue) and moves
// its deadline on; true when it was due.
bool FireIfDue(Timer& t, DWORD now, bool ownThread) {
    if (!Due(t.due, now))
        return false;
    if (!t.pending) {
        t.pending = true;
        const auto proc = reinterpret_cast<LPARAM>(t.proc);
        if (ownThread)
            PostMessageToOwnQueue(t.hwnd, WM_TIMER, t.id, proc, now);
        else if (t.hwnd)
            ::PostMessage(t.hwnd, WM_TIMER, t.id, proc);
        else
            PostThreadMessage(t.thread, WM_TIMER, t.id, proc);
    }
    t.due += t.period;
    if (Due(t.due, now))
        t.due = AlignToTickGrid32(now + t.period, t.period);  // no burst after a stall
    return true;
}

// Posts WM_TIMER for every window timer due at now (of all threads).
void FireWindowTimers(DWORD now) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    g_timersChanged.fetch_add(1, std::memory_order_release);
    const DWORD me = GetCurrentThreadId();
    for (auto& [key, t] : g_timers)
        FireIfDue(t, now, t.thread == me);
}

// The window timers of one thread, run from its message queue: due timers
// are posted before the queue is looked at, and the wait ends at the next
// deadline. One pass over the timers, posting into the thread's own queue.
DWORD ThreadTimerHook() {
    const DWORD now = NowMs();
    // Nothing due and nothing changed since the last pass: the wait to the
    // earliest deadline, as the pass would find it.
    const std::uint32_t changes = g_timersChanged.load(std::memory_order_acquire);
    HookDeadline& known = t_deadline;
    if (known.known && known.changes == changes) {
        if (!known.any)
            return INFINITE;
        if (!Due(known.due, now))
            return known.due - now;
    }
    const DWORD me = GetCurrentThreadId();
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    DWORD wait = INFINITE;
    bool any = false;
    DWORD earliest = 0;
    for (auto& [key, t] : g_timers) {
        if (t.thread != me)
            continue;
        FireIfDue(t, now, true);
        const DWORD left = Due(t.due, now) ? 0 : t.due - now;
        if (wait == INFINITE || left < wait)
            wait = left;
        if (!any || static_cast<std::int32_t>(t.due - earliest) < 0)
            earliest = t.due;
        any = true;
    }
    known = HookDeadline{changes, true, any, earliest};
    return wait;
}

}  // namespace

DWORD NowMs() {
    return GetTickCount();
}

void EnsureThreadHook() {
    thread_local bool installed = false;
    if (installed)
        return;
    installed = true;
    EnsureMessageQueue();
    SetThreadMessageHook(ThreadTimerHook);
}

}  // namespace ui::detail

using namespace ui::detail;

// ---------------------------------------------------------------- timers

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc) {
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        if (hwnd && !Find(hwnd))
            return 0;
        if (!hwnd)
            id = g_nextThreadTimer++;
        Timer& t = g_timers[{Key(hwnd), id}];
        t.hwnd = hwnd;
        t.id = id;
        t.period = std::max(10u, elapseMs);  // 10 ms resolution
        // Due on the common 10 ms grid, so the thread wakes together with
        // the other periodic work.
        t.due = AlignToTickGrid32(NowMs() + t.period, t.period);
        // WM_TIMER goes to the queue of the window's thread.
        Window* w = hwnd ? Find(hwnd) : nullptr;
        t.thread = w ? w->thread : GetCurrentThreadId();
        t.pending = false;
        t.proc = proc;
        g_timersChanged.fetch_add(1, std::memory_order_release);
    }
    EnsureThreadHook();
    WakeAllMessageQueues();  // the owner recomputes its wait
    return id == 0 && hwnd ? 1 : id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    g_timersChanged.fetch_add(1, std::memory_order_release);
    return g_timers.erase({Key(hwnd), id}) ? TRUE : FALSE;
}

namespace ui {

DWORD Now() {
    return NowMs();
}
bool ManualClock() {
    return IsManualClock();
}

void InitClock(bool manual) {
    if (!manual) {
        UseRealClock();
        return;
    }
    if (IsManualClock())
        return;
    SYSTEMTIME start{};
    start.wYear = 2026;
    start.wMonth = 1;
    start.wDay = 5;
    start.wHour = 8;
    UseManualClock(start);
}

DWORD NextTimerDeadline() {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    DWORD now = NowMs();
    DWORD best = now + 0x7FFFFFFF;
    for (auto& [k, t] : g_timers)
        if (static_cast<std::int32_t>(t.due - best) < 0)
            best = t.due;
    return best;
}

void AdvanceClock(DWORD ms) {
    if (!ManualClock())
        return;
    const DWORD target = NowMs() + ms;
    WaitIdle();
    // Steps of at most 10 ms (the timers' resolution), stopping at every
    // window timer's deadline, so that what a timer starts is in place before
    // the next one is due.
    while (static_cast<std::int32_t>(target - NowMs()) > 0) {
        const DWORD now = NowMs();
        DWORD next = std::min<DWORD>(target - now, 10) + now;
        const DWORD timer = NextTimerDeadline();
        if (static_cast<std::int32_t>(timer - now) > 0 && static_cast<std::int32_t>(timer - next) < 0)
            next = timer;
        AdvanceManualClock(next - now);  // runs the multimedia timers due by then
        FireWindowTimers(next);
        WaitIdle();
        // The passes on the grid keep up with the clock (no backlog for
        // them to work off one pass at a time afterwards).
        WaitTickGridPassesDone(20);
    }
    FireWindowTimers(NowMs());
    WaitIdle();
}

}  // namespace ui
