#include "platform/mmtimer.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/msgqueue.h"
#include "platform/process.h"
#include "platform/tickgrid.h"
#include "platform/wakeword.h"

namespace {

struct Timer {
    UINT delay;
    bool periodic;
    LPTIMECALLBACK callback;
    DWORD_PTR user;
    ULONGLONG due;  // ms on the tick clock
};

class TimerSet {
public:
    static TimerSet& Get() {
        static TimerSet* set = new TimerSet;  // lives to the end of the process
        return *set;
    }

    UINT Add(const Timer& t) {
        std::lock_guard lock(lock_);
        StartLocked();
        UINT id = next_++;
        if (next_ == 0)
            next_ = 1;
        timers_[id] = t;
        wake_.Bump();  // the loop's next deadline may be this one
        return id;
    }

    bool Kill(UINT id) {
        std::unique_lock lock(lock_);
        // A one-shot timer leaves the table when it fires, so also look at the
        // callback that runs now.
        if (!timers_.erase(id) && !RunningElsewhere(id) && !RunningHere(id))
            return false;
        // Wait for a running callback of this timer, unless we are inside it.
        done_.wait(lock, [&] { return !RunningElsewhere(id); });
        return true;
    }

    // Runs every callback that is due at `now`, in deadline order.
    void RunDue(std::unique_lock<std::mutex>& lock, ULONGLONG now) {
        for (;;) {
            auto best = timers_.end();
            for (auto it = timers_.begin(); it != timers_.end(); ++it)
                if (it->second.due <= now && (best == timers_.end() || it->second.due < best->second.due))
                    best = it;
            if (best == timers_.end())
                return;
            const UINT id = best->first;
            const Timer t = best->second;
            if (t.periodic)
                best->second.due += t.delay;
            else
                timers_.erase(best);
            const DWORD me = GetCurrentThreadId();
            Running* slot = SlotOf(me);
            const UINT outer = slot ? slot->id : 0;  // a callback that moved the clock
            if (slot)
                slot->id = id;
            else
                running_.push_back({me, id});
            lock.unlock();
            t.callback(id, 0, t.user, 0, 0);
            lock.lock();
            slot = SlotOf(me);
            if (outer)
                slot->id = outer;
            else
                running_.erase(running_.begin() + (slot - running_.data()));
            done_.notify_all();
        }
    }

    bool RunningHere(UINT id) {
        const Running* slot = SlotOf(GetCurrentThreadId());
        return slot && slot->id == id;
    }
    bool RunningElsewhere(UINT id) {
        const DWORD me = GetCurrentThreadId();
        for (const Running& r : running_)
            if (r.id == id && r.thread != me)
                return true;
        return false;
    }

    void OnManualClock() {
        std::unique_lock lock(lock_);
        RunDue(lock, GetTickCount64());
    }

private:
    // The callback a thread runs now. Few threads ever run callbacks (the
    // timer thread and the movers of the manual clock), so a short list whose
    // room is kept makes a callback cost no allocation.
    struct Running {
        DWORD thread;
        UINT id;
    };
    Running* SlotOf(DWORD thread) {
        for (Running& r : running_)
            if (r.thread == thread)
                return &r;
        return nullptr;
    }

    TimerSet() {
        running_.reserve(4);
        AddManualClockListener([this] { OnManualClock(); });
    }

    void StartLocked() {
        if (started_)
            return;
        started_ = true;
        std::thread([this] { Loop(); }).detach();
    }

    // Sleeps to the earliest deadline (absolute, so a period does not grow
    // by the time a pass takes) or until a timer is added.
    void Loop() {
        SetThreadName("mmtimer");
        std::unique_lock lock(lock_);
        for (;;) {
            const std::uint32_t seen = wake_.Seen();
            if (IsManualClock()) {
                // The clock's mover runs the callbacks; look again now and then.
                lock.unlock();
                wake_.WaitFor(seen, 50);
                lock.lock();
                continue;
            }
            const ULONGLONG now = GetTickCount64();
            RunDue(lock, now);
            // With no timer set the thread sleeps until one is added.
            if (timers_.empty()) {
                lock.unlock();
                wake_.WaitFor(seen, INFINITE);
                lock.lock();
                continue;
            }
            ULONGLONG next = now + 1000;
            for (auto& [id, t] : timers_)
                next = std::min(next, t.due);
            lock.unlock();
            if (next > GetTickCount64())
                wake_.WaitUntil(seen, next);
            lock.lock();
        }
    }

    std::mutex lock_;
    WakeWord wake_;  // bumped when a timer is added
    std::condition_variable done_;
    std::map<UINT, Timer> timers_;
    UINT next_ = 1;
    std::vector<Running> running_;
    bool started_ = false;
};

}  // namespace

MMRESULT timeSetEvent(UINT delayMs, UINT /*resolutionMs*/, LPTIMECALLBACK callback, DWORD_PTR user, UINT flags) {
    if (delayMs == 0 || !callback)
        return 0;
    // A periodic timer's first deadline on the common 10 ms grid, so this
    // timer thread wakes together with the other periodic work; a one-shot
    // timer keeps its exact delay (the length of a key click).
    const bool periodic = (flags & TIME_PERIODIC) != 0;
    const ULONGLONG now = GetTickCount64();
    const ULONGLONG due = periodic ? AlignToTickGrid(now + delayMs, delayMs) : now + delayMs;
    Timer t{delayMs, periodic, callback, user, due};
    return TimerSet::Get().Add(t);
}

MMRESULT timeKillEvent(UINT id) {
    return TimerSet::Get().Kill(id) ? TIMERR_NOERROR : MMSYSERR_INVALPARAM;
}
