// The storage card's writes as a test wants them, through the file layer's
// hook before every write to a file under "StorageCard": held until the test
// lets them go (at most a given time), taking their time at a given number of
// bytes a second after that, or refused as on a full card; with the bytes
// the card took and the threads that wrote them.
#pragma once

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include "platform/files.h"

namespace testsupport {

class CardWrites {
public:
    CardWrites() {
        WaitForFileSyncs();  // what was asked before is no part of the test
        s_current.store(this);
        SetBeforeWriteHook(&Before);
    }
    ~CardWrites() {
        Normal();
        WaitForFileSyncs();
        SetBeforeReadHook(nullptr);
        SetBeforeWriteHook(nullptr);
        s_current.store(nullptr);
    }
    CardWrites(const CardWrites&) = delete;
    CardWrites& operator=(const CardWrites&) = delete;

    // Every write waits until the card is set otherwise, at most `longest`.
    void Hold(std::chrono::milliseconds longest) { Set(Mode::Held, longest, 0); }
    // Every write takes its bytes at this rate.
    void Slow(std::size_t bytesPerSecond) { Set(Mode::Slow, {}, bytesPerSecond); }
    // Every write fails as on a full card.
    void Full() { Set(Mode::Full, {}, 0); }
    void Normal() { Set(Mode::Normal, {}, 0); }

    // Whole-file reads of the card are held, slowed and counted as its
    // writes are (a card whose every call blocks).
    void ReadsToo() { SetBeforeReadHook(&BeforeRead); }

    // Waits (at most 10 s) until n writes (and reads, with ReadsToo) have begun.
    bool WaitBegun(int n) {
        std::unique_lock guard(m_lock);
        return m_changed.wait_for(guard, std::chrono::seconds(10), [&] { return m_begun >= n; });
    }
    std::set<std::thread::id> Threads() {
        std::lock_guard guard(m_lock);
        return m_threads;
    }

private:
    enum class Mode { Normal, Held, Slow, Full };
    void Set(Mode mode, std::chrono::milliseconds longest, std::size_t rate) {
        {
            std::lock_guard guard(m_lock);
            m_mode = mode;
            m_longest = longest;
            m_rate = rate;
            ++m_generation;
        }
        m_changed.notify_all();
    }
    static int Before(const char* hostPath, std::size_t bytes) {
        CardWrites* self = s_current.load();
        if (self == nullptr || std::strstr(hostPath, "/StorageCard/") == nullptr)
            return 0;
        std::unique_lock guard(self->m_lock);
        self->m_threads.insert(std::this_thread::get_id());
        ++self->m_begun;
        self->m_changed.notify_all();
        const unsigned generation = self->m_generation;
        switch (self->m_mode) {
        case Mode::Held:
            self->m_changed.wait_for(guard, self->m_longest, [&] { return self->m_generation != generation; });
            return 0;
        case Mode::Slow:
            self->m_changed.wait_for(guard, std::chrono::microseconds(bytes * 1000000 / self->m_rate),
                                     [&] { return self->m_generation != generation; });
            return 0;
        case Mode::Full:
            return ENOSPC;
        case Mode::Normal:
            break;
        }
        return 0;
    }

    static void BeforeRead(const char* hostPath) { Before(hostPath, 0); }

    static inline std::atomic<CardWrites*> s_current{nullptr};
    std::mutex m_lock;
    std::condition_variable m_changed;
    Mode m_mode = Mode::Normal;
    std::chrono::milliseconds m_longest{};
    std::size_t m_rate = 1;
    unsigned m_generation = 0;
    int m_begun = 0;
    std::set<std::thread::id> m_threads;
};

}  // namespace testsupport
