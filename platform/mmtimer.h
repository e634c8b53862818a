// Multimedia timers: one timer thread with absolute deadlines, so a periodic
// timer does not drift. timeKillEvent does not return while that timer's
// callback runs (unless it is called from the callback itself). With the
// manual clock the due callbacks run, in deadline order, inside
// AdvanceManualClock / SetLocalTime on the thread that moves the clock.
#pragma once

#include "platform/types.h"

using MMRESULT = UINT;
using LPTIMECALLBACK = void (*)(UINT id, UINT msg, DWORD_PTR user, DWORD_PTR dw1, DWORD_PTR dw2);

constexpr UINT TIME_ONESHOT = 0x0000;
constexpr UINT TIME_PERIODIC = 0x0001;
constexpr UINT TIME_CALLBACK_FUNCTION = 0x0000;
constexpr MMRESULT TIMERR_NOERROR = 0;
constexpr MMRESULT MMSYSERR_INVALPARAM = 11;

// Returns the timer id, 0 on failure (a delay of 0 or no callback).
MMRESULT timeSetEvent(UINT delayMs, UINT resolutionMs, LPTIMECALLBACK callback, DWORD_PTR user, UINT flags);
MMRESULT timeKillEvent(UINT id);
// Requests for a finer timer resolution: the timers keep absolute
// deadlines, so there is nothing to do.
inline MMRESULT timeBeginPeriod(UINT) {
    return TIMERR_NOERROR;
}
inline MMRESULT timeEndPeriod(UINT) {
    return TIMERR_NOERROR;
}
