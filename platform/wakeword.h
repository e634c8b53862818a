// A wake-up counter that threads sleep on: a waiter notes the count, looks
// for work, and sleeps only while the count is still the one it noted; every
// Bump wakes all sleepers. One futex wait per sleep and no lock, so an idle
// periodic thread costs one system call per period, and a Bump with nobody
// asleep costs no system call at all.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/types.h"

class WakeWord {
public:
    // The count to pass to the waits (acquire: what a bumper did before
    // bumping is seen after a wait that ends on its bump).
    std::uint32_t Seen() const { return m_count.load(std::memory_order_acquire); }
    // Counts one and wakes every thread asleep on the word.
    void Bump();
    // Sleeps while the count is `seen`, at most ms (INFINITE: no limit).
    // May end early; the caller looks again.
    void WaitFor(std::uint32_t seen, DWORD ms) const;
    // The same up to a deadline on the monotonic tick clock of GetTickCount64.
    void WaitUntil(std::uint32_t seen, ULONGLONG deadlineMs) const;

private:
    std::atomic<std::uint32_t> m_count{0};
    mutable std::atomic<std::uint32_t> m_sleepers{0};
};
