// The storage card's syncs as a test wants them: each one held until the
// test lets it go, or each one taking a fixed time, as a worn or busy card
// does; with the threads that made them and what each synced file held when
// its sync returned.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/files.h"

namespace testsupport {

class CardSyncs {
public:
    // Held: every sync waits until Release, at most `time` (so that a sync
    // made on a thread the test drives fails the test instead of hanging it).
    // Slow: every sync takes `time`.
    enum class Kind { Held, Slow };
    CardSyncs(Kind kind, std::chrono::milliseconds time) : m_kind(kind), m_held(kind == Kind::Held), m_time(time) {
        WaitForFileSyncs();  // what was asked before is no part of the test
        s_current.store(this);
        SetBeforeSyncHook(&Before);
        SetSyncObserver(&After);
    }
    ~CardSyncs() {
        Release();
        WaitForFileSyncs();
        SetBeforeSyncHook(nullptr);
        SetSyncObserver(nullptr);
        s_current.store(nullptr);
    }
    CardSyncs(const CardSyncs&) = delete;
    CardSyncs& operator=(const CardSyncs&) = delete;

    // Lets the held syncs go, and every one to come.
    void Release() {
        {
            std::lock_guard guard(m_lock);
            m_held = false;
        }
        m_changed.notify_all();
    }
    // The card no longer slow: the syncs to come take no time.
    void Speed() {
        {
            std::lock_guard guard(m_lock);
            m_time = std::chrono::milliseconds(0);
        }
        m_changed.notify_all();
    }
    // Waits (at most 5 s) until n syncs have begun.
    bool WaitBegun(int n) {
        std::unique_lock guard(m_lock);
        return m_changed.wait_for(guard, std::chrono::seconds(5), [&] { return m_begun >= n; });
    }
    int Begun() {
        std::lock_guard guard(m_lock);
        return m_begun;
    }
    // No sync was let go yet: neither released nor given up after its time.
    bool StillHeld() {
        std::lock_guard guard(m_lock);
        return m_held && !m_expired;
    }
    std::set<std::thread::id> Threads() {
        std::lock_guard guard(m_lock);
        return m_threads;
    }
    // The files synced, in order, with what each held when its sync returned.
    std::vector<std::pair<std::string, std::string>> Done() {
        std::lock_guard guard(m_lock);
        return m_done;
    }

private:
    static void Before(const char*, bool) {
        CardSyncs* self = s_current.load();
        if (self == nullptr)
            return;
        std::unique_lock guard(self->m_lock);
        self->m_threads.insert(std::this_thread::get_id());
        ++self->m_begun;
        self->m_changed.notify_all();
        if (self->m_kind == Kind::Held) {
            if (!self->m_changed.wait_for(guard, self->m_time, [self] { return !self->m_held; }))
                self->m_expired = true;
        } else {
            self->m_changed.wait_for(guard, self->m_time, [self] { return self->m_time.count() == 0; });
        }
    }
    static void After(const char* path, bool folder) {
        CardSyncs* self = s_current.load();
        if (self == nullptr || folder)
            return;
        std::ifstream in(path, std::ios::binary);
        std::string text{std::istreambuf_iterator<char>(in), {}};
        std::lock_guard guard(self->m_lock);
        self->m_done.emplace_back(path, std::move(text));
    }

    static inline std::atomic<CardSyncs*> s_current{nullptr};
    std::mutex m_lock;
    std::condition_variable m_changed;
    const Kind m_kind;
    bool m_held;
    bool m_expired = false;
    std::chrono::milliseconds m_time;
    int m_begun = 0;
    std::set<std::thread::id> m_threads;
    std::vector<std::pair<std::string, std::string>> m_done;
};

}  // namespace testsupport
