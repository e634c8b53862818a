// Local time with milliseconds, ticks and sleep. Every time read goes through
// one source: the host clock (plus a process-wide offset after a SetLocalTime
// that the process may not apply to the system clock) or, in tests, a manual
// clock that only moves when told to.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/types.h"

void GetLocalTime(SYSTEMTIME* st);
void GetSystemTime(SYSTEMTIME* st);  // UTC
// Sets the local time: the system clock when permitted, otherwise a
// process-wide offset so that this process still reads the set time. FALSE
// for an invalid date.
BOOL SetLocalTime(const SYSTEMTIME* st);
DWORD GetTickCount();
ULONGLONG GetTickCount64();
void Sleep(DWORD ms);

// Whether SetLocalTime tries the system clock at all (default: yes unless the
// environment holds OSTREL_CLOCK=offset).
void SetSystemClockAllowed(bool allowed);
// The offset of the panel's clock from the host clock: set as read back from
// where it is kept; the sink is told every offset a SetLocalTime of the host
// clock leaves (0 when it set the system clock), on the caller's thread.
void SetClockOffsetMs(std::int64_t offsetMs);
void SetClockOffsetSink(void (*sink)(std::int64_t offsetMs));
// Keeps the offset in a file of the panel (platform/clockoffset.cpp): read
// now, so a panel whose clock was set reads that clock after a restart (a
// missing or damaged file: no offset); written after each SetLocalTime
// through the file layer's thread, by temporary file, sync and rename.
void KeepClockOffsetIn(LPCTSTR path);
// The offset file's text of an offset, and the offset of a text (false for
// a damaged text).
std::string ClockOffsetText(std::int64_t offsetMs);
bool ParseClockOffsetText(std::string_view text, std::int64_t& offsetMs);

// Conversions. FILETIME counts 100-ns units since 1601 (UTC unless "local").
BOOL SystemTimeToFileTime(const SYSTEMTIME* st, FILETIME* ft);
BOOL FileTimeToSystemTime(const FILETIME* ft, SYSTEMTIME* st);
// UTC file time to the panel's local time and back (the time zone only: the
// file calls already give and take file times on the panel's clock).
BOOL FileTimeToLocalFileTime(const FILETIME* ft, FILETIME* local);
BOOL LocalFileTimeToFileTime(const FILETIME* local, FILETIME* ft);
LONG CompareFileTime(const FILETIME* a, const FILETIME* b);
ULONGLONG FileTimeToU64(const FILETIME& ft);
FILETIME U64ToFileTime(ULONGLONG v);
// The panel's clock minus the host clock, in ms: the file calls add it to the
// times the host keeps on a file and take it off a time they set, so a file
// made now reads as made at the panel's now, and a file dated at the panel's
// now reads back unchanged.
std::int64_t PanelClockShiftMs();
// True when the fields form a real date and time.
bool IsValidSystemTime(const SYSTEMTIME& st);

// Manual clock for tests: from UseManualClock on, GetLocalTime returns the set
// time and only AdvanceManualClock (or SetLocalTime) moves it; ticks advance
// with it. UseRealClock switches back.
void UseManualClock(const SYSTEMTIME& localStart);
void UseRealClock();
bool IsManualClock();
void SetManualClock(const SYSTEMTIME& local);
void AdvanceManualClock(DWORD ms);
// With the manual clock, Sleep advances it instead of waiting (default: off,
// Sleep waits on the host clock).
void SetManualSleepAdvances(bool advance);
bool ManualSleepAdvances();  // the manual clock is on and Sleep advances it
// Called (outside any lock) after every move of the manual clock.
int AddManualClockListener(std::function<void()> fn);
void RemoveManualClockListener(int id);
