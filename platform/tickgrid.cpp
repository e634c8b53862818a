#include "platform/tickgrid.h"

#include <time.h>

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
    GridSleepers& s = Sleepers();
    const auto id = std::this_thread::get_id();
    std::unique_lock lock(s.lock);
    me.registered = true;
    s.known.insert(id);
    const ULONGLONG next = (GetTickCount64() / kTickGridMs + 1) * kTickGridMs;
    s.asleepUntil[id] = next;
    s.changed.notify_all();
    s.changed.wait_for(lock, std::chrono::milliseconds(kTickGridMs),
                       [&] { return !IsManualClock() || GetTickCount64() >= next; });
    s.asleepUntil.erase(id);
}

}  // namespace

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
