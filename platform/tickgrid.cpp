#include "platform/tickgrid.h"

#include <time.h>

#include <cerrno>
#include <cstdint>

#include "platform/clock.h"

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
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    constexpr long long kGridNs = kTickGridMs * 1'000'000LL;
    const long long ns = static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
    const long long next = (ns / kGridNs + 1) * kGridNs;
    const timespec at{static_cast<time_t>(next / 1'000'000'000LL), static_cast<long>(next % 1'000'000'000LL)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
}
