#include "platform/msgqueue.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/clock.h"
#include "platform/cp1252.h"
#include "platform/files.h"
#include "platform/tickgrid.h"
#include "platform/wakeword.h"

struct ThreadQueue {
    explicit ThreadQueue(DWORD ownerId) : owner(ownerId) {}

    const DWORD owner;  // the thread id
    std::mutex lock;    // guards the two lists
    std::deque<MSG> messages;
    std::deque<std::function<void()>> tasks;
    // The sizes of the two lists, set under the lock: the owner reads them
    // without it to find the lists empty at the cost of a load (Take,
    // RunTasks). Exact, because every post adds to the size before it bumps
    // `wakeups` and the owner reads the size after it has taken the
    // wake-up count it will sleep on: a size read too early to see a post
    // comes from a look that started before the post's bump, so the owner's
    // wait on that count ends at once and it looks again. Sequentially
    // consistent for the posts that leave the owner asleep (Post).
    std::atomic<std::size_t> messageCount{0};
    std::atomic<std::size_t> taskCount{0};
    // The quit message: posted and taken by the owner alone.
    bool quit = false;
    int quitCode = 0;
    WakeWord wakeups;  // bumped after every post and wake
    // The tick-clock ms up to which the owner sleeps for its next timer, 0
    // while it is awake or waits for anything else: a post that may wait
    // that long leaves the owner asleep.
    std::atomic<ULONGLONG> sleepsUntil{0};
    // Set when the owner has ended (under the registry's lock, as the queue
    // leaves it): a HeldThreadQueue then looks the thread up again.
    std::atomic<bool> gone{false};
};

namespace {

using Queue = ThreadQueue;

// Never destroyed and built on first use: windows, timers and registered
// messages are also set up by static objects of other files, before this
// file's objects would exist, and used while the program ends.
struct Registry {
    std::mutex lock;  // guards the three maps below
    std::unordered_map<DWORD, std::shared_ptr<Queue>> queues;
    std::unordered_map<HWND, DWORD> windowOwners;
    std::map<std::wstring, UINT> registered;
};
Registry& Reg() {
    static Registry* r = new Registry;
    return *r;
}
UINT g_nextRegistered = 0xC000;

// The calling thread's hook: a plain function is called as it is; any other
// hook is copied for the call, since it may replace itself.
thread_local MessageHookFn t_hookFn = nullptr;
thread_local MessageHook t_hook;
thread_local std::map<UINT, ThreadMessageHandler> t_threadHandlers;
std::atomic<MessageDispatcher> g_dispatcher{nullptr};

// The calling thread's queue, once it has one (a plain pointer: read
// without the checks a thread-local object with a destructor costs).
thread_local Queue* t_queue = nullptr;

// Removes the thread's queue when the thread ends.
struct QueueHolder {
    std::shared_ptr<Queue> queue;
    ~QueueHolder() {
        if (!queue)
            return;
        t_queue = nullptr;
        std::lock_guard lock(Reg().lock);
        queue->gone.store(true, std::memory_order_release);
        Reg().queues.erase(queue->owner);
        for (auto it = Reg().windowOwners.begin(); it != Reg().windowOwners.end();)
            it = it->second == queue->owner ? Reg().windowOwners.erase(it) : std::next(it);
    }
};
thread_local QueueHolder t_holder;

void InstallClockListener() {
    static const int id = AddManualClockListener([] { WakeAllMessageQueues(); });
    (void)id;
}

Queue& MakeOwnQueue() {
    if (!t_holder.queue) {
        InstallClockListener();
        t_holder.queue = std::make_shared<Queue>(GetCurrentThreadId());
        std::lock_guard lock(Reg().lock);
        Reg().queues[t_holder.queue->owner] = t_holder.queue;
    }
    t_queue = t_holder.queue.get();
    return *t_queue;
}

Queue& OwnQueue() {
    if (Queue* q = t_queue)
        return *q;
    return MakeOwnQueue();
}

std::shared_ptr<Queue> QueueOf(DWORD tid) {
    std::lock_guard lock(Reg().lock);
    const auto it = Reg().queues.find(tid);
    return it == Reg().queues.end() ? nullptr : it->second;
}

// The queue of the window's owner, in one look at the registry.
std::shared_ptr<Queue> OwnerQueue(HWND hwnd) {
    std::lock_guard lock(Reg().lock);
    const auto owner = Reg().windowOwners.find(hwnd);
    if (owner == Reg().windowOwners.end())
        return nullptr;
    const auto it = Reg().queues.find(owner->second);
    return it == Reg().queues.end() ? nullptr : it->second;
}

bool Passes(const MSG& m, HWND hwnd, UINT lo, UINT hi) {
    if (hwnd && m.hwnd != hwnd)
        return false;
    if ((lo || hi) && (m.message < lo || m.message > hi))
        return false;
    return true;
}

// Queues the message and wakes the owner, unless it sleeps to a timer
// deadline at most `withinMs` away (INFINITE: always wake), after which it
// looks at the queue anyway. A post that leaves the owner asleep is not
// lost: the post adds to messageCount and then reads sleepsUntil, the owner
// withdraws sleepsUntil after its sleep and then reads messageCount, all
// four sequentially consistent. So a post that still reads the deadline
// comes before the withdrawal, and the owner's look after it sees the
// message; a post that reads 0 (or a deadline too far) wakes the owner.
BOOL PostAt(Queue& q, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, DWORD withinMs, DWORD time) {
    MSG m{hwnd, msg, wParam, lParam, time, {0, 0}};
    {
        std::lock_guard lock(q.lock);
        q.messages.push_back(m);
        q.messageCount.store(q.messages.size(), std::memory_order_seq_cst);
    }
    bool wake = true;
    if (withinMs != INFINITE) {
        const ULONGLONG until = q.sleepsUntil.load(std::memory_order_seq_cst);
        if (until != 0)
            wake = until > GetTickCount64() + withinMs;
    }
    if (wake)
        q.wakeups.Bump();
    return TRUE;
}

BOOL Post(Queue& q, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, DWORD withinMs) {
    return PostAt(q, hwnd, msg, wParam, lParam, withinMs, GetTickCount());
}

bool HasMessage(const Queue& q) {
    return q.messageCount.load(std::memory_order_seq_cst) != 0 || q.quit;
}

// Runs the queued tasks of the calling thread (outside the queue lock).
void RunTasks(Queue& q) {
    while (q.taskCount.load(std::memory_order_acquire) != 0) {
        std::function<void()> fn;
        {
            std::lock_guard lock(q.lock);
            if (q.tasks.empty())
                return;
            fn = std::move(q.tasks.front());
            q.tasks.pop_front();
            q.taskCount.store(q.tasks.size(), std::memory_order_relaxed);
        }
        fn();
    }
}

// Takes (or copies) the first queued message that passes.
bool TakeQueued(Queue& q, MSG* out, HWND hwnd, UINT lo, UINT hi, bool remove) {
    std::lock_guard lock(q.lock);
    for (auto it = q.messages.begin(); it != q.messages.end(); ++it) {
        if (!Passes(*it, hwnd, lo, hi))
            continue;
        *out = *it;
        if (!remove)
            return true;
        if (it == q.messages.begin())
            q.messages.pop_front();
        else
            q.messages.erase(it);
        q.messageCount.store(q.messages.size(), std::memory_order_relaxed);
        return true;
    }
    return false;
}

// Takes (or copies) the first message that passes, or the quit message.
bool Take(Queue& q, MSG* out, HWND hwnd, UINT lo, UINT hi, bool remove) {
    if (q.messageCount.load(std::memory_order_seq_cst) != 0 && TakeQueued(q, out, hwnd, lo, hi, remove))
        return true;
    if (q.quit) {
        *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q.quitCode), 0, GetTickCount(), {0, 0}};
        if (remove)
            q.quit = false;
        return true;
    }
    return false;
}

DWORD RunHook() {
    if (const MessageHookFn fn = t_hookFn)
        return fn();
    if (!t_hook)
        return INFINITE;
    MessageHook hook = t_hook;  // the hook may replace itself
    return hook();
}

// Sleeps until something is posted or woken after `seen` was taken, or at
// most ms. Every post and task bumps the count after it is queued, so what
// came before `seen` was taken has been looked at by the caller.
void Wait(Queue& q, std::uint32_t seen, DWORD ms) {
    if (ms != 0)
        q.wakeups.WaitFor(seen, ms);
}

// The same for a wait that the thread's hook asked for: up to a timer
// deadline, slept to as an absolute time on the tick clock so that the wake
// falls on the deadline's millisecond (timers on the common grid then wake
// the thread together with the other periodic work). Posts that may wait
// for this deadline see it while the thread sleeps (Post says why none is
// lost); the caller looks at the queue after the deadline is withdrawn.
void WaitForTimer(Queue& q, std::uint32_t seen, DWORD ms) {
    if (ms == 0)
        return;
    if (ms == INFINITE || IsManualClock()) {
        q.wakeups.WaitFor(seen, ms);
        return;
    }
    const ULONGLONG until = GetTickCount64() + ms;
    q.sleepsUntil.store(until, std::memory_order_seq_cst);
    q.wakeups.WaitUntil(seen, until);
    q.sleepsUntil.store(0, std::memory_order_seq_cst);
}

std::uint32_t Wakeups(Queue& q) {
    return q.wakeups.Seen();
}

}  // namespace

DWORD GetCurrentThreadId() {
    // Filled on first use (a plain thread-local: no initialisation guard).
    thread_local DWORD tid = 0;
    if (tid == 0)
        tid = static_cast<DWORD>(syscall(SYS_gettid));
    return tid;
}

void EnsureMessageQueue() {
    OwnQueue();
}

BOOL PostThreadMessage(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam) {
    return PostThreadMessageWithin(threadId, msg, wParam, lParam, INFINITE);
}

BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return PostMessageWithin(hwnd, msg, wParam, lParam, INFINITE);
}

BOOL PostMessageWithin(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, DWORD withinMs) {
    if (!hwnd)
        return Post(OwnQueue(), nullptr, msg, wParam, lParam, withinMs);
    const std::shared_ptr<Queue> q = OwnerQueue(hwnd);
    if (!q) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return Post(*q, hwnd, msg, wParam, lParam, withinMs);
}

BOOL PostThreadMessageWithin(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam, DWORD withinMs) {
    auto q = QueueOf(threadId);
    if (!q) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    return Post(*q, nullptr, msg, wParam, lParam, withinMs);
}

HeldThreadQueue::HeldThreadQueue() = default;
HeldThreadQueue::~HeldThreadQueue() = default;

BOOL HeldThreadQueue::PostWithin(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam, DWORD withinMs) {
    ThreadQueue* q = m_queue.load(std::memory_order_acquire);
    if (!q || q->owner != threadId || q->gone.load(std::memory_order_acquire))
        q = LookUp(threadId);
    if (!q) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    return Post(*q, nullptr, msg, wParam, lParam, withinMs);
}

ThreadQueue* HeldThreadQueue::LookUp(DWORD threadId) {
    std::shared_ptr<ThreadQueue> q = QueueOf(threadId);
    if (!q)
        return nullptr;
    std::lock_guard lock(m_lock);
    // Kept, not replaced: a post from another thread may still be under
    // way through the queue held before.
    if (std::find(m_kept.begin(), m_kept.end(), q) == m_kept.end())
        m_kept.push_back(q);
    m_queue.store(q.get(), std::memory_order_release);
    return q.get();
}

BOOL PostMessageToOwnQueue(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, DWORD time) {
    return PostAt(OwnQueue(), hwnd, msg, wParam, lParam, INFINITE, time);
}

BOOL GetMessage(MSG* msg, HWND hwnd, UINT msgMin, UINT msgMax) {
    if (!msg)
        return -1;
    Queue& q = OwnQueue();
    for (;;) {
        const std::uint32_t seen = Wakeups(q);
        RunTasks(q);
        const DWORD wait = RunHook();
        if (Take(q, msg, hwnd, msgMin, msgMax, true))
            return msg->message == WM_QUIT ? FALSE : TRUE;
        WaitForTimer(q, seen, wait);
    }
}

void RunThreadTasks() {
    RunTasks(OwnQueue());
}

BOOL PeekMessage(MSG* msg, HWND hwnd, UINT msgMin, UINT msgMax, UINT removeMsg) {
    if (!msg)
        return FALSE;
    Queue& q = OwnQueue();
    RunTasks(q);
    RunHook();
    return Take(q, msg, hwnd, msgMin, msgMax, (removeMsg & PM_REMOVE) != 0) ? TRUE : FALSE;
}

BOOL WaitMessageTimeout(DWORD ms) {
    Queue& q = OwnQueue();
    const std::uint32_t seen = Wakeups(q);
    RunTasks(q);
    if (HasMessage(q))
        return TRUE;
    Wait(q, seen, ms);
    RunTasks(q);
    return HasMessage(q);
}

BOOL SleepUntilMessage(DWORD ms) {
    Queue& q = OwnQueue();
    auto waiting = [&] {
        RunTasks(q);
        const DWORD hookWait = RunHook();
        return std::pair{HasMessage(q), hookWait};
    };
    if (ManualSleepAdvances()) {
        // Tests on the manual clock: advance it in 10 ms steps, looking between.
        for (DWORD left = ms;;) {
            if (waiting().first)
                return TRUE;
            if (left == 0)
                return FALSE;
            const DWORD step = left < 10 ? left : 10;
            Sleep(step);
            left -= step;
        }
    }
    // A sleep of whole 10 ms on the real clock ends on the common grid, so
    // the thread wakes together with the other periodic work instead of on
    // its own.
    const bool onGrid = !IsManualClock() && ms != INFINITE;
    const ULONGLONG until = onGrid ? AlignToTickGrid(GetTickCount64() + ms, ms) : 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const std::uint32_t seen = Wakeups(q);
        const auto [ready, hookWait] = waiting();
        if (ready)
            return TRUE;
        long long left;
        if (onGrid)
            left = static_cast<long long>(until) - static_cast<long long>(GetTickCount64());
        else
            left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                       .count();
        if (left <= 0)
            return FALSE;
        const DWORD wait = static_cast<DWORD>(left);
        if (hookWait < wait)
            WaitForTimer(q, seen, hookWait);
        else if (onGrid)
            q.wakeups.WaitUntil(seen, until);
        else
            Wait(q, seen, wait);
    }
}

void PostQuitMessage(int exitCode) {
    Queue& q = OwnQueue();
    q.quit = true;
    q.quitCode = exitCode;
    q.wakeups.Bump();
}

UINT RegisterWindowMessage(LPCTSTR name) {
    if (!name || !*name)
        return 0;
    std::wstring key(name);
    for (auto& c : key)
        c = UpperWide(c);
    std::lock_guard lock(Reg().lock);
    auto [it, added] = Reg().registered.emplace(key, g_nextRegistered);
    if (added) {
        if (g_nextRegistered == 0xFFFF) {
            Reg().registered.erase(it);
            return 0;
        }
        ++g_nextRegistered;
    }
    return it->second;
}

void RegisterWindowThread(HWND hwnd, DWORD threadId) {
    if (!hwnd)
        return;
    std::lock_guard lock(Reg().lock);
    Reg().windowOwners[hwnd] = threadId;
}

void UnregisterWindowThread(HWND hwnd) {
    std::lock_guard lock(Reg().lock);
    Reg().windowOwners.erase(hwnd);
}

DWORD GetWindowThreadId(HWND hwnd) {
    std::lock_guard lock(Reg().lock);
    const auto it = Reg().windowOwners.find(hwnd);
    return it == Reg().windowOwners.end() ? 0 : it->second;
}

void SetThreadMessageHook(MessageHook hook) {
    const MessageHookFn* fn = hook.target<MessageHookFn>();
    t_hookFn = fn ? *fn : nullptr;
    t_hook = fn ? nullptr : std::move(hook);
}

void SetMessageDispatcher(MessageDispatcher dispatcher) {
    g_dispatcher.store(dispatcher, std::memory_order_release);
}

void DispatchTakenMessage(const MSG& msg) {
    if (MessageDispatcher d = g_dispatcher.load(std::memory_order_acquire))
        d(msg);
}

void SetThreadMessageHandler(UINT msg, ThreadMessageHandler handler) {
    if (handler)
        t_threadHandlers[msg] = std::move(handler);
    else
        t_threadHandlers.erase(msg);
}

bool HandleThreadMessage(const MSG& msg) {
    if (msg.hwnd)
        return false;
    const auto it = t_threadHandlers.find(msg.message);
    if (it == t_threadHandlers.end())
        return false;
    ThreadMessageHandler handler = it->second;  // the handler may remove itself
    handler(msg.wParam, msg.lParam);
    return true;
}

BOOL PostThreadTask(DWORD threadId, std::function<void()> fn) {
    auto q = QueueOf(threadId);
    if (!q || !fn) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    {
        std::lock_guard lock(q->lock);
        q->tasks.push_back(std::move(fn));
        q->taskCount.store(q->tasks.size(), std::memory_order_release);
    }
    q->wakeups.Bump();
    return TRUE;
}

void WakeAllMessageQueues() {
    std::vector<std::shared_ptr<Queue>> all;
    {
        std::lock_guard lock(Reg().lock);
        for (auto& [tid, q] : Reg().queues)
            all.push_back(q);
    }
    for (auto& q : all)
        q->wakeups.Bump();
}
