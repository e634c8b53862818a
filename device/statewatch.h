#pragma once
// The device fields that the window timer's looks over every object read
// (state, status, product, parameter validity, a main unit's summary flags)
// count each change on one counter that every device object shares. A look
// whose inputs are all such fields keeps its answer with the count it saw
// and is made again only after the count moved: on most ticks of an idle
// panel no device changes, and the look costs one load. The count is a hint
// that something changed, not what: a change of any object in any link of
// the process makes every kept answer be looked at anew, so a kept answer is
// never older than the last change before the count was read.
#include <atomic>
#include <cstdint>

// The count of changes of watched device fields.
inline std::atomic<uint32_t>& DeviceStateChanges() {
    static std::atomic<uint32_t> changes{0};
    return changes;
}

// Tells the looks that kept answers that a watched field changed. The change
// is made before the count moves (release), so a look that reads the count
// (acquire) and then the fields sees every change counted up to that count.
inline void CountDeviceStateChange() {
    DeviceStateChanges().fetch_add(1, std::memory_order_release);
}

// An atomic field whose every change is counted. A store of the value the
// field already holds changes nothing and is not counted; the store is an
// exchange, so two threads' stores are each counted when they change it.
template <class T> class WatchedAtomic {
public:
    constexpr WatchedAtomic(T value = T{}) noexcept : m_value(value) {}
    WatchedAtomic(const WatchedAtomic&) = delete;
    WatchedAtomic& operator=(const WatchedAtomic&) = delete;

    T load(std::memory_order order = std::memory_order_seq_cst) const noexcept { return m_value.load(order); }
    operator T() const noexcept { return m_value.load(); }
    // The value for a reader that keeps where to look (it cannot change it).
    const std::atomic<T>& Watched() const noexcept { return m_value; }

    void store(T value, std::memory_order order = std::memory_order_seq_cst) noexcept { exchange(value, order); }
    T operator=(T value) noexcept {
        store(value);
        return value;
    }
    T exchange(T value, std::memory_order order = std::memory_order_seq_cst) noexcept {
        const T old = m_value.exchange(value, order);
        if (old != value)
            CountDeviceStateChange();
        return old;
    }
    bool compare_exchange_strong(T& expected, T value, std::memory_order order = std::memory_order_seq_cst) noexcept {
        const T seen = expected;
        if (!m_value.compare_exchange_strong(expected, value, order))
            return false;
        if (seen != value)
            CountDeviceStateChange();
        return true;
    }
    T fetch_add(T delta, std::memory_order order = std::memory_order_seq_cst) noexcept {
        const T old = m_value.fetch_add(delta, order);
        if (delta != 0)
            CountDeviceStateChange();
        return old;
    }
    T fetch_sub(T delta, std::memory_order order = std::memory_order_seq_cst) noexcept {
        const T old = m_value.fetch_sub(delta, order);
        if (delta != 0)
            CountDeviceStateChange();
        return old;
    }
    T fetch_or(T bits, std::memory_order order = std::memory_order_seq_cst) noexcept {
        const T old = m_value.fetch_or(bits, order);
        if ((old | bits) != old)
            CountDeviceStateChange();
        return old;
    }
    T fetch_and(T bits, std::memory_order order = std::memory_order_seq_cst) noexcept {
        const T old = m_value.fetch_and(bits, order);
        if ((old & bits) != old)
            CountDeviceStateChange();
        return old;
    }
    T operator|=(T bits) noexcept { return static_cast<T>(fetch_or(bits) | bits); }
    T operator&=(T bits) noexcept { return static_cast<T>(fetch_and(bits) & bits); }
    T operator++() noexcept { return static_cast<T>(fetch_add(1) + 1); }
    T operator--() noexcept { return static_cast<T>(fetch_sub(1) - 1); }

private:
    std::atomic<T> m_value;
};

// An answer kept with the change count it was made at: a yes or no, or a
// few bits of a word (up to 16), in one word with the count, so a reader on
// another thread never pairs one answer with another's count.
class KeptAnswer {
public:
    // The answer kept at `count`, or -1 when none is.
    int At(uint32_t count) const noexcept {
        const uint64_t w = m_word.load(std::memory_order_relaxed);
        return (w & kKept) != 0 && (w >> kCountShift) == count ? static_cast<int>(w & kAnswerMask) : -1;
    }
    void Keep(uint32_t count, uint16_t answer) noexcept {
        m_word.store((uint64_t{count} << kCountShift) | kKept | answer, std::memory_order_relaxed);
    }

private:
    // The answer in the low 16 bits, the bit above set once one is kept,
    // the count above that.
    static constexpr uint64_t kAnswerMask = 0xFFFFu;
    static constexpr uint64_t kKept = uint64_t{1} << 16;
    static constexpr int kCountShift = 17;
    std::atomic<uint64_t> m_word{0};
};
