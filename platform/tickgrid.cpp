#include "platform/tickgrid.h"

#include <time.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "platform/clock.h"

namespace {

// The passes that follow the manual clock: the sleepers and the grid point
// each waits for, and the passes running.
struct FollowState {
    std::mutex lock;
    std::condition_variable changed;
    bool follow = false;
    ULONGLONG releasedUpTo = 0;      // manual-clock ms up to which passes may run
    int running = 0;                 // passes between their wake and their next sleep
    std::multiset<ULONGLONG> waits;  // the grid point each sleeper waits for
};
FollowState& Follow() {
    static auto* state = new FollowState;  // never destroyed: threads may sleep past exit
    return *state;
}
std::atomic<int> g_passTimeouts{0};

// Ends a following thread's pass when the thread ends within it.
struct PassGuard {
    bool inPass = false;
    ~PassGuard() {
        if (!inPass)
            return;
        FollowState& f = Follow();
        std::lock_guard guard(f.lock);
        --f.running;
        f.changed.notify_all();
    }
};
thread_local PassGuard t_pass;

// Sleeps until the passes are let run past the next grid point.
void SleepFollowingManualClock() {
    FollowState& f = Follow();
    std::unique_lock guard(f.lock);
    if (t_pass.inPass) {
        --f.running;
        t_pass.inPass = false;
    }
    const ULONGLONG point = (GetTickCount64() / kTickGridMs + 1) * kTickGridMs;
    const auto wait = f.waits.insert(point);
    f.changed.notify_all();
    f.changed.wait(guard, [&] { return !f.follow || f.releasedUpTo >= point; });
    f.waits.erase(wait);
    ++f.running;
    t_pass.inPass = true;
}

// The threads that sleep to grid points on the manual clock, and the point
// each waits for while it sleeps.
struct GridSleepers {
    std::mutex lock;
    std::condition_variable changed;
    std::set<std::thread::id> known;
    std::map<std::thread::id, ULONGLONG> asleepUntil;
};

GridSleepers& Sleepers() {
    // Never destroyed: a thread may end after the static objects are gone.
    static GridSleepers* sleepers = [] {
        auto* s = new GridSleepers;
        AddManualClockListener([s] {
            std::lock_guard lock(s->lock);
            s->changed.notify_all();
        });
        return s;
    }();
    return *sleepers;
}

// A thread that ends is no longer waited for.
struct KnownSleeper {
    bool registered = false;
    ~KnownSleeper() {
        if (!registered)
            return;
        GridSleepers& s = Sleepers();
        std::lock_guard lock(s.lock);
        s.known.erase(std::this_thread::get_id());
        s.asleepUntil.erase(std::this_thread::get_id());
        s.changed.notify_all();
    }
};

void SleepOnManualClock() {
    thread_local KnownSleeper me;
    // The point the last sleep ended before: it ends after 10 ms of host time
    // at the latest, so that no thread hangs on a clock nobody moves. When
    // the clock has since moved onto that point, this sleep ends there, so
    // that the pass of the point the clock reached still runs instead of
    // sleeping through to the one after it.
    thread_local ULONGLONG unreached = 0;
    GridSleepers& s = Sleepers();
    const auto id = std::this_thread::get_id();
    std::unique_lock lock(s.lock);
    me.registered = true;
    s.known.insert(id);
    ULONGLONG next = (GetTickCount64() / kTickGridMs + 1) * kTickGridMs;
    if (unreached != 0 && unreached < next && unreached + kTickGridMs >= next)
        next = unreached;
    s.asleepUntil[id] = next;
    s.changed.notify_all();
    const bool reached = s.changed.wait_for(lock, std::chrono::milliseconds(kTickGridMs),
                                            [&] { return !IsManualClock() || GetTickCount64() >= next; });
    unreached = reached ? 0 : next;
    s.asleepUntil.erase(id);
}

}  // namespace

void SetTickGridFollowsManualClock(bool follow) {
    FollowState& f = Follow();
    std::lock_guard guard(f.lock);
    f.follow = follow;
    f.releasedUpTo = GetTickCount64();
    f.changed.notify_all();
}

bool RunTickGridPasses(int timeoutMs) {
    FollowState& f = Follow();
    std::unique_lock guard(f.lock);
    f.releasedUpTo = GetTickCount64();
    f.changed.notify_all();
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    const bool done = f.changed.wait_until(
        guard, until, [&] { return f.running == 0 && (f.waits.empty() || *f.waits.begin() > f.releasedUpTo); });
    if (!done)
        g_passTimeouts.fetch_add(1);
    return done;
}

int TickGridPassTimeouts() {
    return g_passTimeouts.load();
}

int TickGridSleepers() {
    FollowState& f = Follow();
    std::lock_guard guard(f.lock);
    return static_cast<int>(f.waits.size());
}

ULONGLONG AlignToTickGrid(ULONGLONG dueMs, DWORD periodMs) {
    if (periodMs == 0 || periodMs % kTickGridMs != 0 || IsManualClock())
        return dueMs;
    return (dueMs + kTickGridMs - 1) / kTickGridMs * kTickGridMs;
}

DWORD AlignToTickGrid32(DWORD dueMs, DWORD periodMs) {
    // GetTickCount is the low half of GetTickCount64, whose wrap is not on
    // the grid: round the full count.
    const ULONGLONG now = GetTickCount64();
    const ULONGLONG due = now + static_cast<std::int32_t>(dueMs - static_cast<DWORD>(now));
    return static_cast<DWORD>(AlignToTickGrid(due, periodMs));
}

void SleepToNextTickGridPoint() {
    if (IsManualClock()) {
        FollowState& f = Follow();
        bool follow;
        {
            std::lock_guard guard(f.lock);
            follow = f.follow;
        }
        if (follow)
            SleepFollowingManualClock();
        else
            SleepOnManualClock();
        return;
    }
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    constexpr long long kGridNs = kTickGridMs * 1'000'000LL;
    const long long ns = static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
    const long long next = (ns / kGridNs + 1) * kGridNs;
    const timespec at{static_cast<time_t>(next / 1'000'000'000LL), static_cast<long>(next % 1'000'000'000LL)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
}

bool WaitTickGridPassesDone(DWORD timeoutMs) {
    {
        // Passes that follow the manual clock run only when RunTickGridPasses
        // lets them: there is nothing to wait for here.
        FollowState& f = Follow();
        std::lock_guard guard(f.lock);
        if (f.follow)
            return true;
    }
    GridSleepers& s = Sleepers();
    std::unique_lock lock(s.lock);
    return s.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        const ULONGLONG now = GetTickCount64();
        for (const auto& id : s.known) {
            const auto it = s.asleepUntil.find(id);
            if (it == s.asleepUntil.end() || it->second <= now)
                return false;
        }
        return true;
    });
}
