// The 10 ms grid of the periodic work. The multimedia timers, the window
// timers and the poll pass fall due on multiples of 10 ms of the monotonic
// clock, so an idle processor wakes once per period for all of them rather
// than once for each at a phase of its own. Periods are not changed: a timer
// started between two points of the grid only waits up to the next one
// before its first period begins.
#pragma once

#include "platform/types.h"

constexpr DWORD kTickGridMs = 10;

// The first point of the grid at or after `dueMs` (tick-clock ms) for a
// period that is a multiple of the grid; any other period, and the manual
// clock of the tests, keep `dueMs`.
ULONGLONG AlignToTickGrid(ULONGLONG dueMs, DWORD periodMs);
// The same for a 32-bit tick count read from GetTickCount.
DWORD AlignToTickGrid32(DWORD dueMs, DWORD periodMs);
// Sleeps on the monotonic clock to the next point of the grid after now:
// less than 10 ms, so that passes separated by this sleep start 10 ms apart
// while each takes less than that. On the manual clock of the tests the
// sleep ends when that clock reaches the next point, or after 10 ms of the
// host clock when it stands still.
void SleepToNextTickGridPoint();
// Manual clock: true once every thread that has slept to a grid point is
// asleep again, waiting for a point after the clock's now (its pass for the
// current time is done); waits at most timeoutMs on the host clock for it.
// While the passes follow the manual clock (below): true at once.
bool WaitTickGridPassesDone(DWORD timeoutMs);

// With the manual clock, a drawing tool that must draw the same frames on
// every run lets the passes follow the manual clock instead: each sleep then
// ends only when RunTickGridPasses lets the passes run up to a time at or
// past the next point of the grid, so that a pass runs once for every 10 ms
// the clock moves, at a point of the tool's choosing. Off by default.
void SetTickGridFollowsManualClock(bool follow);
// Lets the sleeping passes whose grid point the manual clock has reached run
// and waits until they are asleep again (false after `timeoutMs` of the host
// clock).
bool RunTickGridPasses(int timeoutMs = 1000);
// How many RunTickGridPasses gave up waiting.
int TickGridPassTimeouts();
// How many threads sleep on the grid while the passes follow the manual clock.
int TickGridSleepers();
