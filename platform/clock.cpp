#include "platform/clock.h"

#include <sys/types.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr std::int64_t kUnitsPerMs = 10'000;
constexpr std::int64_t kEpochDiffMs = 11'644'473'600'000LL;  // 1601 -> 1970

std::atomic<std::int64_t> g_offsetMs{0};  // panel clock minus host clock
std::atomic<void (*)(std::int64_t)> g_offsetSink{nullptr};
std::atomic<bool> g_systemClockAllowed{[] {
    const char* e = std::getenv("OSTREL_CLOCK");
    return !(e && std::strcmp(e, "offset") == 0);
}()};

std::mutex g_manualLock;
std::atomic<bool> g_manual{false};
std::atomic<bool> g_manualSleep{false};
std::int64_t g_manualLocalMs = 0;  // local ms since 1601, under g_manualLock
std::uint64_t g_manualTicks = 0;
// Built on first use and never destroyed (listeners are added by static
// objects of other files too).
std::map<int, std::function<void()>>& Listeners() {
    static auto* listeners = new std::map<int, std::function<void()>>;
    return *listeners;
}
int g_nextListener = 1;

// Time and sizes are 64-bit on every target (-D_TIME_BITS=64
// -D_FILE_OFFSET_BITS=64 on a 32-bit one): a 32-bit time_t ends in 2038.
static_assert(sizeof(time_t) >= 8 && sizeof(off_t) >= 8, "build with 64-bit time_t and off_t");

// The last host time read: what a failed clock read gives instead of an
// unset timespec.
std::atomic<std::int64_t> g_lastHostUtcMs{kEpochDiffMs};

std::int64_t HostUtcMs() {
    timespec ts;
    if (clock_gettime(CLOCK_REALTIME, &ts) != 0)
        return g_lastHostUtcMs.load(std::memory_order_relaxed);
    const std::int64_t ms = static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000 + kEpochDiffMs;
    g_lastHostUtcMs.store(ms, std::memory_order_relaxed);
    return ms;
}

// Days from 1970-01-01 of a civil date (proleptic Gregorian).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, int& y, unsigned& m, unsigned& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2));
}

// ms since 1601 of the calendar fields (no time zone involved).
std::int64_t FieldsToMs(const SYSTEMTIME& st) {
    const std::int64_t days = DaysFromCivil(st.wYear, st.wMonth, st.wDay);
    return ((days * 24 + st.wHour) * 60 + st.wMinute) * 60'000LL + st.wSecond * 1000LL + st.wMilliseconds +
           kEpochDiffMs;
}

void MsToFields(std::int64_t ms, SYSTEMTIME& st) {
    const std::int64_t unixMs = ms - kEpochDiffMs;
    std::int64_t days = unixMs / 86'400'000;
    std::int64_t rest = unixMs % 86'400'000;
    if (rest < 0) {
        rest += 86'400'000;
        --days;
    }
    int y;
    unsigned m, d;
    CivilFromDays(days, y, m, d);
    st.wYear = static_cast<WORD>(y);
    st.wMonth = static_cast<WORD>(m);
    st.wDay = static_cast<WORD>(d);
    st.wDayOfWeek = static_cast<WORD>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
    st.wHour = static_cast<WORD>(rest / 3'600'000);
    st.wMinute = static_cast<WORD>(rest / 60'000 % 60);
    st.wSecond = static_cast<WORD>(rest / 1000 % 60);
    st.wMilliseconds = static_cast<WORD>(rest % 1000);
}

// Local minus UTC at a UTC instant, in ms (time zone of the process). The
// zone's rules are read once per process (as localtime_r does), and the
// offset of the last second asked for is kept per thread: the periodic clock
// reads of one second cost one conversion.
std::int64_t ZoneOffsetAtUtc(std::int64_t utcMs) {
    const time_t t = static_cast<time_t>((utcMs - kEpochDiffMs) / 1000);
    thread_local time_t lastSecond = 0;
    thread_local std::int64_t lastOffset = 0;
    thread_local bool known = false;
    if (known && t == lastSecond)
        return lastOffset;
    tm local;
    localtime_r(&t, &local);
    lastSecond = t;
    lastOffset = static_cast<std::int64_t>(local.tm_gmtoff) * 1000;
    known = true;
    return lastOffset;
}

// UTC of a local time (the zone offset found by a second look near the result).
std::int64_t LocalToUtc(std::int64_t localMs) {
    std::int64_t utc = localMs - ZoneOffsetAtUtc(localMs);
    return localMs - ZoneOffsetAtUtc(utc);
}

std::int64_t PanelUtcMs() {
    if (g_manual.load(std::memory_order_acquire)) {
        std::lock_guard lock(g_manualLock);
        return LocalToUtc(g_manualLocalMs);
    }
    return HostUtcMs() + g_offsetMs.load(std::memory_order_relaxed);
}

std::int64_t PanelLocalMs() {
    if (g_manual.load(std::memory_order_acquire)) {
        std::lock_guard lock(g_manualLock);
        return g_manualLocalMs;
    }
    const std::int64_t utc = HostUtcMs() + g_offsetMs.load(std::memory_order_relaxed);
    return utc + ZoneOffsetAtUtc(utc);
}

// The offset a SetLocalTime gave the panel's clock, handed to whoever keeps it.
void StoreClockOffset(std::int64_t offsetMs) {
    g_offsetMs.store(offsetMs, std::memory_order_relaxed);
    if (void (*sink)(std::int64_t) = g_offsetSink.load())
        sink(offsetMs);
}

void NotifyListeners() {
    std::vector<std::function<void()>> fns;
    {
        std::lock_guard lock(g_manualLock);
        for (auto& [id, fn] : Listeners())
            fns.push_back(fn);
    }
    for (auto& fn : fns)
        fn();
}

}  // namespace

bool IsValidSystemTime(const SYSTEMTIME& st) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (st.wYear < 1601 || st.wYear > 30827 || st.wMonth < 1 || st.wMonth > 12)
        return false;
    const bool leap = (st.wYear % 4 == 0 && st.wYear % 100 != 0) || st.wYear % 400 == 0;
    const int dim = kDays[st.wMonth - 1] + (st.wMonth == 2 && leap ? 1 : 0);
    return st.wDay >= 1 && st.wDay <= dim && st.wHour < 24 && st.wMinute < 60 && st.wSecond < 60 &&
           st.wMilliseconds < 1000;
}

namespace {

// MsToFields of a local time read again and again (the soft clock every
// 10 ms, the trace's stamps): the fields of the second last converted are
// kept per thread, and a time within that same second differs from them in
// its milliseconds alone. Any other time (the next second, a clock set, a
// zone change) is converted in full and kept.
void LocalMsToFields(std::int64_t ms, SYSTEMTIME& st) {
    thread_local std::int64_t secondStart = 0;
    thread_local SYSTEMTIME second{};
    thread_local bool known = false;
    if (known && ms >= secondStart && ms - secondStart < 1000) {
        st = second;
        st.wMilliseconds = static_cast<WORD>(ms - secondStart);
        return;
    }
    MsToFields(ms, st);
    second = st;
    secondStart = ms - st.wMilliseconds;
    known = true;
}

}  // namespace

void GetLocalTime(SYSTEMTIME* st) {
    if (st)
        LocalMsToFields(PanelLocalMs(), *st);
}

void GetSystemTime(SYSTEMTIME* st) {
    if (st)
        MsToFields(PanelUtcMs(), *st);
}

BOOL SetLocalTime(const SYSTEMTIME* st) {
    if (!st || !IsValidSystemTime(*st))
        return FALSE;
    const std::int64_t localMs = FieldsToMs(*st);
    if (g_manual.load(std::memory_order_acquire)) {
        SetManualClock(*st);
        return TRUE;
    }
    const std::int64_t utc = LocalToUtc(localMs);
    if (g_systemClockAllowed.load()) {
        timespec ts;
        const std::int64_t unixMs = utc - kEpochDiffMs;
        ts.tv_sec = static_cast<time_t>(unixMs / 1000);
        ts.tv_nsec = static_cast<long>(unixMs % 1000) * 1'000'000;
        if (clock_settime(CLOCK_REALTIME, &ts) == 0) {
            StoreClockOffset(0);
            return TRUE;
        }
    }
    StoreClockOffset(utc - HostUtcMs());
    return TRUE;
}

void SetClockOffsetMs(std::int64_t offsetMs) {
    g_offsetMs.store(offsetMs, std::memory_order_relaxed);
}

void SetClockOffsetSink(void (*sink)(std::int64_t offsetMs)) {
    g_offsetSink.store(sink);
}

void SetSystemClockAllowed(bool allowed) {
    g_systemClockAllowed.store(allowed);
}

ULONGLONG GetTickCount64() {
    if (g_manual.load(std::memory_order_acquire)) {
        std::lock_guard lock(g_manualLock);
        return g_manualTicks;
    }
    // The monotonic clock cannot fail on Linux; a failed read counts as the
    // last one rather than as an unset timespec.
    static std::atomic<ULONGLONG> lastTicks{0};
    timespec ts;
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0)
        return lastTicks.load(std::memory_order_relaxed);
    const ULONGLONG ticks = static_cast<ULONGLONG>(ts.tv_sec) * 1000 + static_cast<ULONGLONG>(ts.tv_nsec) / 1'000'000;
    lastTicks.store(ticks, std::memory_order_relaxed);
    return ticks;
}

DWORD GetTickCount() {
    return static_cast<DWORD>(GetTickCount64());
}

bool ManualSleepAdvances() {
    return g_manual.load(std::memory_order_acquire) && g_manualSleep.load();
}

void Sleep(DWORD ms) {
    if (g_manual.load(std::memory_order_acquire) && g_manualSleep.load()) {
        AdvanceManualClock(ms);
        std::this_thread::yield();
        return;
    }
    if (ms == 0)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

ULONGLONG FileTimeToU64(const FILETIME& ft) {
    return (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

FILETIME U64ToFileTime(ULONGLONG v) {
    return FILETIME{static_cast<DWORD>(v & 0xFFFFFFFFu), static_cast<DWORD>(v >> 32)};
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* st, FILETIME* ft) {
    if (!st || !ft || !IsValidSystemTime(*st))
        return FALSE;
    *ft = U64ToFileTime(static_cast<ULONGLONG>(FieldsToMs(*st)) * kUnitsPerMs);
    return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* ft, SYSTEMTIME* st) {
    if (!ft || !st)
        return FALSE;
    const ULONGLONG v = FileTimeToU64(*ft);
    if (v >= 0x8000000000000000ULL)
        return FALSE;
    MsToFields(static_cast<std::int64_t>(v / kUnitsPerMs), *st);
    return TRUE;
}

std::int64_t PanelClockShiftMs() {
    if (g_manual.load(std::memory_order_acquire)) {
        std::lock_guard lock(g_manualLock);
        return LocalToUtc(g_manualLocalMs) - HostUtcMs();
    }
    return g_offsetMs.load(std::memory_order_relaxed);
}

BOOL FileTimeToLocalFileTime(const FILETIME* ft, FILETIME* local) {
    if (!ft || !local)
        return FALSE;
    const auto units = static_cast<std::int64_t>(FileTimeToU64(*ft) & 0x7FFFFFFFFFFFFFFFULL);
    const std::int64_t out = units + ZoneOffsetAtUtc(units / kUnitsPerMs) * kUnitsPerMs;
    *local = U64ToFileTime(static_cast<ULONGLONG>(out < 0 ? 0 : out));
    return TRUE;
}

BOOL LocalFileTimeToFileTime(const FILETIME* local, FILETIME* ft) {
    if (!local || !ft)
        return FALSE;
    const auto units = static_cast<std::int64_t>(FileTimeToU64(*local) & 0x7FFFFFFFFFFFFFFFULL);
    const std::int64_t localMs = units / kUnitsPerMs;
    const std::int64_t out = units - (localMs - LocalToUtc(localMs)) * kUnitsPerMs;
    *ft = U64ToFileTime(static_cast<ULONGLONG>(out < 0 ? 0 : out));
    return TRUE;
}

LONG CompareFileTime(const FILETIME* a, const FILETIME* b) {
    const ULONGLONG x = FileTimeToU64(*a), y = FileTimeToU64(*b);
    return x < y ? -1 : x > y ? 1 : 0;
}

void UseManualClock(const SYSTEMTIME& localStart) {
    {
        std::lock_guard lock(g_manualLock);
        g_manualLocalMs = FieldsToMs(localStart);
        g_manualTicks = 0;
    }
    g_manual.store(true, std::memory_order_release);
    NotifyListeners();
}

void UseRealClock() {
    g_manual.store(false, std::memory_order_release);
    g_manualSleep.store(false);
}

bool IsManualClock() {
    return g_manual.load(std::memory_order_acquire);
}

void SetManualClock(const SYSTEMTIME& local) {
    {
        std::lock_guard lock(g_manualLock);
        g_manualLocalMs = FieldsToMs(local);
    }
    NotifyListeners();
}

void AdvanceManualClock(DWORD ms) {
    {
        std::lock_guard lock(g_manualLock);
        g_manualLocalMs += ms;
        g_manualTicks += ms;
    }
    NotifyListeners();
}

void SetManualSleepAdvances(bool advance) {
    g_manualSleep.store(advance);
}

int AddManualClockListener(std::function<void()> fn) {
    std::lock_guard lock(g_manualLock);
    const int id = g_nextListener++;
    Listeners()[id] = std::move(fn);
    return id;
}

void RemoveManualClockListener(int id) {
    std::lock_guard lock(g_manualLock);
    Listeners().erase(id);
}
