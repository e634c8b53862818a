/*
 * Keeps pending timers in a map under g_m and runs callbacks with that lock released. timeSetEvent
 * adds an entry and wakes the timer thread, which fires what is due and sleeps until the nearest
 * deadline; under the manual clock the caller does this through NextDeadline and FireDue.
 * g_running and g_runningThread let timeKillEvent wait for a callback in progress.
 */
#include "platform/ui/mmtimer.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "platform/ui/window.h"

namespace {

struct MmTimer {
  UINT period = 10;
  DWORD due = 0;
  bool periodic = false;
  LPTIMECALLBACK callback = nullptr;
  DWORD_PTR user = 0;
};

std::mutex g_m;
std::condition_variable g_cv;
std::map<UINT, MmTimer> g_timers;
UINT g_nextId = 1;
UINT g_running = 0;  // id of the callback running now
std::thread::id g_runningThread;
bool g_threadStarted = false;

// The signed difference survives DWORD wrap-around: due 0xFFFFFFF0 and now 0x10 differ by 32, so
// the timer is due. Both times must lie within 2^31 ms of each other.
bool Due(DWORD due, DWORD now) { return static_cast<std::int32_t>(now - due) >= 0; }

// Runs the callbacks due at now; called with the lock held.
void FireLocked(std::unique_lock<std::mutex>& lock, DWORD now) {
  while (true) {
    UINT id = 0;
    DWORD best = 0;
    for (auto& [k, t] : g_timers)
      if (Due(t.due, now) && (!id || static_cast<std::int32_t>(t.due - best) < 0)) {
        id = k;
        best = t.due;
      }
    if (!id) return;
    MmTimer t = g_timers[id];
    if (t.periodic) {
      g_timers[id].due += t.period;  // absolute deadlines: no drift
      // Missed ticks are dropped: with period 10, due 100 and now 135, 110 is still past, so the
      // next is 145.
      if (Due(g_timers[id].due, now)) g_timers[id].due = now + t.period;
    } else {
      g_timers.erase(id);
    }
    g_running = id;
    g_runningThread = std::this_thread::get_id();
    // The callback may set or kill timers, which takes g_m, so it runs unlocked and from a copy of
    // its entry.
    lock.unlock();
    t.callback(id, 0, t.user, 0, 0);
    lock.lock();
    g_running = 0;
    g_runningThread = std::thread::id();
    g_cv.notify_all();
  }
}

void TimerThread() {
  std::unique_lock<std::mutex> lock(g_m);
  while (true) {
    DWORD now = ui::Now();
    FireLocked(lock, now);
    now = ui::Now();
    DWORD next = now + 1000;
    for (auto& [k, t] : g_timers)
      if (static_cast<std::int32_t>(t.due - next) < 0) next = t.due;
    DWORD wait = Due(next, now) ? 0 : next - now;
    g_cv.wait_for(lock, std::chrono::milliseconds(std::min<DWORD>(wait, 1000)));
  }
}

}  // namespace

MMRESULT timeSetEvent(UINT delayMs, UINT, LPTIMECALLBACK callback, DWORD_PTR user, UINT flags) {
  if (!callback) return 0;
  std::lock_guard<std::mutex> lock(g_m);
  UINT id = g_nextId++;
  if (g_nextId == 0) g_nextId = 1;
  MmTimer t;
  // 10 ms resolution: deadlines are whole ticks.
  t.period = std::max(10u, (delayMs + 9) / 10 * 10);
  t.due = ui::Now() + t.period;
  t.periodic = (flags & TIME_PERIODIC) != 0;
  t.callback = callback;
  t.user = user;
  g_timers[id] = t;
  if (!ui::ManualClock() && !g_threadStarted) {
    g_threadStarted = true;
    std::thread(TimerThread).detach();
  }
  g_cv.notify_all();
  return id;
}

// Erasing first keeps a periodic timer from firing again during the wait. A one-shot is erased
// before its callback runs, so a kill from inside it succeeds through g_running.
MMRESULT timeKillEvent(UINT id) {
  std::unique_lock<std::mutex> lock(g_m);
  bool had = g_timers.erase(id) > 0;
  // Wait for a running callback of this timer, unless we are that callback.
  if (g_running == id && g_runningThread != std::this_thread::get_id())
    g_cv.wait(lock, [&] { return g_running != id; });
  return had || g_running == id ? TIMERR_NOERROR : MMSYSERR_INVALPARAM;
}

MMRESULT timeBeginPeriod(UINT) { return TIMERR_NOERROR; }
MMRESULT timeEndPeriod(UINT) { return TIMERR_NOERROR; }

namespace mmtimer {

// A deadline later than fallback also yields fallback.
DWORD NextDeadline(DWORD fallback) {
  std::lock_guard<std::mutex> lock(g_m);
  DWORD best = fallback;
  for (auto& [k, t] : g_timers)
    if (static_cast<std::int32_t>(t.due - best) < 0) best = t.due;
  return best;
}

void FireDue(DWORD now) {
  std::unique_lock<std::mutex> lock(g_m);
  FireLocked(lock, now);
}

}  // namespace mmtimer
