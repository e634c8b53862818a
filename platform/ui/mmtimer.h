// Multimedia timers: one-shot and periodic callbacks on absolute deadlines
// with 10 ms resolution, run on the timer thread (or, under the manual clock,
// on the thread that advances it). timeKillEvent does not return while that
// timer's callback runs, unless it is called from the callback itself.
#pragma once

#include <cstdint>

#include "platform/ui/wintypes.h"

using MMRESULT = UINT;
using LPTIMECALLBACK = void (*)(UINT id, UINT msg, DWORD_PTR user, DWORD_PTR dw1, DWORD_PTR dw2);

constexpr UINT TIME_ONESHOT = 0x0000;
constexpr UINT TIME_PERIODIC = 0x0001;
constexpr UINT TIME_CALLBACK_FUNCTION = 0x0000;
constexpr MMRESULT TIMERR_NOERROR = 0;
constexpr MMRESULT MMSYSERR_INVALPARAM = 11;

MMRESULT timeSetEvent(UINT delayMs, UINT resolutionMs, LPTIMECALLBACK callback, DWORD_PTR user,
                      UINT flags);
MMRESULT timeKillEvent(UINT id);
MMRESULT timeBeginPeriod(UINT periodMs);
MMRESULT timeEndPeriod(UINT periodMs);

namespace mmtimer {
// Manual clock: the earliest deadline (or fallback when none), and firing
// every timer due at now on the calling thread.
DWORD NextDeadline(DWORD fallback);
void FireDue(DWORD now);
}  // namespace mmtimer
