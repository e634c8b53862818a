#include "platform/wakeword.h"

#include <linux/futex.h>
#include <linux/time_types.h>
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

// The futex call with a 64-bit time: on a 32-bit target SYS_futex reads a
// timespec of 32-bit seconds and nanoseconds, while this program's timespec
// has 64-bit seconds (64-bit time everywhere); futex_time64 reads the kernel's
// 64-bit __kernel_timespec. A 64-bit target's futex reads that layout already.
#ifdef SYS_futex_time64
constexpr long kFutexCall = SYS_futex_time64;
#else
constexpr long kFutexCall = SYS_futex;
#endif

__kernel_timespec KernelTime(ULONGLONG ms) {
    __kernel_timespec t{};
    t.tv_sec = static_cast<decltype(t.tv_sec)>(ms / 1000);
    t.tv_nsec = static_cast<decltype(t.tv_nsec)>(ms % 1000) * 1'000'000;
    return t;
}

void FutexWait(std::uint32_t* word, int op, std::uint32_t seen, const __kernel_timespec* time, std::uint32_t bits) {
    ::syscall(kFutexCall, word, op, seen, time, nullptr, bits);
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
    const __kernel_timespec rel = KernelTime(ms);
    m_sleepers.fetch_add(1, std::memory_order_seq_cst);
    if (m_count.load(std::memory_order_seq_cst) == seen)
        FutexWait(Word(m_count), FUTEX_WAIT_PRIVATE, seen, ms == INFINITE ? nullptr : &rel, 0);
    m_sleepers.fetch_sub(1, std::memory_order_relaxed);
}

void WakeWord::WaitUntil(std::uint32_t seen, ULONGLONG deadlineMs) const {
    // GetTickCount64 counts CLOCK_MONOTONIC in ms: the deadline is absolute
    // on the same clock, so a sleep needs no clock read.
    const __kernel_timespec abs = KernelTime(deadlineMs);
    m_sleepers.fetch_add(1, std::memory_order_seq_cst);
    if (m_count.load(std::memory_order_seq_cst) == seen)
        FutexWait(Word(m_count), FUTEX_WAIT_BITSET_PRIVATE, seen, &abs, FUTEX_BITSET_MATCH_ANY);
    m_sleepers.fetch_sub(1, std::memory_order_relaxed);
}
