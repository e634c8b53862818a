// Small system services of the main program: the soft clock advanced by the
// poll thread every 10 ms, a wait that keeps window messages flowing, the
// buzzer's key click, and the memory statistics.
#pragma once

#include "platform/clock.h"
#include "platform/types.h"

#include <atomic>
#include <cstdint>
#include <cstring>

// A value written by one thread and read by any: readers always get one
// whole value (a sequence counter detects a write in between). The words
// are loaded with acquire and stored with release, so the counter's checks
// cannot move across them (no fences, which ThreadSanitizer does not model).
template <typename T> class SharedValue {
public:
    T Get() const {
        for (;;) {
            const std::uint32_t s1 = m_seq.load(std::memory_order_acquire);
            if (s1 & 1u)
                continue;
            T v;
            std::uint64_t raw[kWords];
            for (std::size_t i = 0; i < kWords; ++i)
                raw[i] = m_words[i].load(std::memory_order_acquire);
            if (m_seq.load(std::memory_order_relaxed) == s1) {
                std::memcpy(&v, raw, sizeof(T));
                return v;
            }
        }
    }
    void Set(const T& v) {
        std::uint64_t raw[kWords] = {};
        std::memcpy(raw, &v, sizeof(T));
        const std::uint32_t s = m_seq.load(std::memory_order_relaxed);
        m_seq.store(s + 1, std::memory_order_relaxed);
        for (std::size_t i = 0; i < kWords; ++i)
            m_words[i].store(raw[i], std::memory_order_release);
        m_seq.store(s + 2, std::memory_order_release);
    }

private:
    static constexpr std::size_t kWords = (sizeof(T) + 7) / 8;
    std::atomic<std::uint32_t> m_seq{0};
    std::atomic<std::uint64_t> m_words[kWords] = {};
};

struct UptimeValue {
    std::uint32_t days;
    std::uint8_t hours;
    std::uint8_t minutes;
    std::uint8_t seconds;
};

// One 10 ms tick of the soft clock.
void SoftClockTick();
// Resets the soft clock and the uptime to their start values (tests).
void ResetSoftClock();

// Waits about `ms` milliseconds in rounds of 10 ms, dispatching at most one
// waiting window message of the calling thread per round; the thread sleeps
// on its queue while nothing is posted.
void WaitPumping(unsigned ms);

// The key click. BuzzerBeep starts the tone and returns at once; a one-shot
// timer ends it BuzzerBeepLength ms later.
int BuzzerInit(unsigned frequency, unsigned duty);
void BuzzerBeep();
void BuzzerExit();

struct MemoryStatistics {
    std::uint16_t memoryLoad;
    std::uint32_t heapBytes;
    std::uint16_t heapKBytes;
    std::uint32_t totalMemory;
    std::uint32_t usedMemory;
    std::uint32_t freeMemory;
};

// The values the system services keep: the soft clock, written only by
// SoftClockTick, and the memory statistics, written by the poll thread's tick
// and read by the screens. The process has one, reached through
// TheServiceValues(): the trace stamps every line with the soft clock from
// any thread and has no owner to be given it. Whoever runs a device link
// hands these to the link (DeviceLink::Services), whose devices read the
// same clock there (the time-set frame, the daily refresh at 23:55, the
// end-of-day data line) and the panel's own parameters the memory figures.
struct ServiceValues {
    SharedValue<SYSTEMTIME> SoftClock;          // local time at the last tick
    std::atomic<std::uint16_t> SoftClockMs{0};  // 0, 10, ... 990 within the second
    SharedValue<UptimeValue> Uptime;            // time since start, from the ticks
    SharedValue<MemoryStatistics> MemoryStats;
};

namespace sysservicesdetail {
extern ServiceValues g_values;
}
constexpr ServiceValues& TheServiceValues() {
    return sysservicesdetail::g_values;
}

void LogMemoryStatus(LPCTSTR tag, unsigned number);
void GetMemoryStatus(WORD* load, DWORD* total, DWORD* used, DWORD* avail);
DWORD GetHeapBytesUsed(DWORD processId);

// The main screen owns one of these; the services are process-wide.
class CSystemServices {
public:
    virtual ~CSystemServices() = default;
};
