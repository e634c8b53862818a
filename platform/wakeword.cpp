#include "platform/wakeword.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <climits>

#include "platform/msgqueue.h"

namespace {

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
              std::atomic<std::uint32_t>::is_always_lock_free);

std::uint32_t* Word(const std::atomic<std::uint32_t>& a) {
    return reinterpret_cast<std::uint32_t*>(const_cast<std::atomic<std::uint32_t>*>(&a));
}

}  // namespace

void WakeWord::Bump() {
    // Sequentially consistent on both sides: either the sleeper sees the new
    // count before it sleeps, or the bumper sees the sleeper and wakes it.
    m_count.fetch_add(1, std::memory_order_seq_cst);
    if (m_sleepers.load(std::memory_order_seq_cst) != 0)
        ::syscall(SYS_futex, Word(m_count), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

void WakeWord::WaitFor(std::uint32_t seen, DWORD ms) const {
    timespec rel{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1'000'000};
    m_sleepers.fetch_add(1, std::memory_order_seq_cst);
    if (m_count.load(std::memory_order_seq_cst) == seen)
        ::syscall(SYS_futex, Word(m_count), FUTEX_WAIT_PRIVATE, seen, ms == INFINITE ? nullptr : &rel, nullptr, 0);
    m_sleepers.fetch_sub(1, std::memory_order_relaxed);
}

void WakeWord::WaitUntil(std::uint32_t seen, ULONGLONG deadlineMs) const {
    // GetTickCount64 counts CLOCK_MONOTONIC in ms: the deadline is absolute
    // on the same clock, so a sleep needs no clock read.
    timespec abs{static_cast<time_t>(deadlineMs / 1000), static_cast<long>(deadlineMs % 1000) * 1'000'000};
    m_sleepers.fetch_add(1, std::memory_order_seq_cst);
    if (m_count.load(std::memory_order_seq_cst) == seen)
        ::syscall(SYS_futex, Word(m_count), FUTEX_WAIT_BITSET_PRIVATE, seen, &abs, nullptr, FUTEX_BITSET_MATCH_ANY);
    m_sleepers.fetch_sub(1, std::memory_order_relaxed);
}
