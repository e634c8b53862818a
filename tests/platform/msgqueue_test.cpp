#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/msgqueue.h"
#include "tests/support/watchdog.h"

namespace {

// Every test here fails by hanging when a post or a wake-up is lost: each is
// stopped after a bound far above what it takes (a few ms, 150 ms at most).
class MsgQueue : public ::testing::Test {
    testsupport::Watchdog watchdog_{std::chrono::seconds(20)};
};

TEST_F(MsgQueue, PostsFromOtherThreadsArriveInOrderThenQuit) {
    EnsureMessageQueue();
    const DWORD me = GetCurrentThreadId();
    constexpr int kThreads = 4, kEach = 500;
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t)
        posters.emplace_back([=] {
            for (int i = 0; i < kEach; ++i)
                ASSERT_TRUE(PostThreadMessage(me, WM_USER + 1, t, i));
        });
    std::vector<int> next(kThreads, 0);
    MSG m;
    for (int n = 0; n < kThreads * kEach; ++n) {
        ASSERT_EQ(GetMessage(&m, nullptr, 0, 0), TRUE);
        ASSERT_EQ(m.message, WM_USER + 1u);
        EXPECT_EQ(m.lParam, next[m.wParam]++);  // each poster's messages keep their order
    }
    for (auto& p : posters)
        p.join();
    PostThreadMessage(me, WM_USER + 2, 0, 0);
    PostQuitMessage(3);
    ASSERT_EQ(GetMessage(&m, nullptr, 0, 0), TRUE);  // posted messages come before the quit
    EXPECT_EQ(m.message, WM_USER + 2u);
    EXPECT_EQ(GetMessage(&m, nullptr, 0, 0), FALSE);
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(m.wParam, 3u);
    EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(MsgQueue, PeekAndFilters) {
    EnsureMessageQueue();
    const DWORD me = GetCurrentThreadId();
    MSG m;
    EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    PostThreadMessage(me, 0x500, 1, 0);
    PostThreadMessage(me, 0x600, 2, 0);
    EXPECT_TRUE(PeekMessage(&m, nullptr, 0x600, 0x600, PM_NOREMOVE));
    EXPECT_EQ(m.wParam, 2u);
    EXPECT_TRUE(PeekMessage(&m, nullptr, 0x600, 0x6FF, PM_REMOVE));
    EXPECT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, 0x500u);
    EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(GetMessage(nullptr, nullptr, 0, 0), -1);
}

TEST_F(MsgQueue, PostingToAThreadWithoutQueueFails) {
    DWORD other = 0;
    std::thread t([&] { other = GetCurrentThreadId(); });
    t.join();
    EXPECT_FALSE(PostThreadMessage(other, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
}

TEST_F(MsgQueue, RegisteredMessagesAreStablePerName) {
    const UINT a = RegisterWindowMessage(L"CSerialWnd_DefaultComMsg");
    EXPECT_GE(a, 0xC000u);
    EXPECT_EQ(RegisterWindowMessage(L"cserialwnd_defaultcommsg"), a);
    const UINT b = RegisterWindowMessage(L"Another");
    EXPECT_NE(a, b);
    EXPECT_GE(b, 0xC000u);
    EXPECT_EQ(RegisterWindowMessage(L""), 0u);
    std::atomic<UINT> fromThread{0};
    std::thread([&] { fromThread = RegisterWindowMessage(L"CSerialWnd_DefaultComMsg"); }).join();
    EXPECT_EQ(fromThread.load(), a);
}

TEST_F(MsgQueue, WindowMessagesLandInTheOwnersQueue) {
    HWND wnd = reinterpret_cast<HWND>(0x1234);
    std::promise<DWORD> started;
    std::promise<MSG> got;
    std::thread owner([&] {
        EnsureMessageQueue();
        RegisterWindowThread(wnd, GetCurrentThreadId());
        started.set_value(GetCurrentThreadId());
        MSG m;
        GetMessage(&m, nullptr, 0, 0);
        got.set_value(m);
        UnregisterWindowThread(wnd);
    });
    const DWORD tid = started.get_future().get();
    EXPECT_EQ(GetWindowThreadId(wnd), tid);
    EXPECT_TRUE(PostMessage(wnd, WM_USER + 7, 5, 6));
    const MSG m = got.get_future().get();
    owner.join();
    EXPECT_EQ(m.hwnd, wnd);
    EXPECT_EQ(m.message, WM_USER + 7u);
    EXPECT_EQ(m.lParam, 6);
    EXPECT_EQ(GetWindowThreadId(wnd), 0u);
    EXPECT_FALSE(PostMessage(wnd, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(MsgQueue, HookPostsDueMessagesAndTasksRunOnTheOwner) {
    EnsureMessageQueue();
    int calls = 0;
    SetThreadMessageHook([&]() -> DWORD {
        if (++calls == 3)
            PostMessage(nullptr, WM_TIMER, 1, 0);
        return 1;  // look again after 1 ms
    });
    MSG m;
    ASSERT_TRUE(GetMessage(&m, nullptr, 0, 0));
    EXPECT_EQ(m.message, WM_TIMER);
    EXPECT_EQ(calls, 3);
    SetThreadMessageHook(nullptr);

    const DWORD me = GetCurrentThreadId();
    std::atomic<DWORD> ranOn{0};
    std::thread([&] {
        PostThreadTask(me, [&] {
            ranOn = GetCurrentThreadId();
            PostQuitMessage(0);
        });
    }).join();
    EXPECT_EQ(GetMessage(&m, nullptr, 0, 0), FALSE);
    EXPECT_EQ(ranOn.load(), me);
}

TEST_F(MsgQueue, ManualClockWakesWaitingThreads) {
    UseManualClock(SYSTEMTIME{2026, 1, 0, 1, 0, 0, 0, 0});
    std::promise<DWORD> started;
    std::thread waiter([&] {
        EnsureMessageQueue();
        const ULONGLONG due = GetTickCount64() + 100;
        SetThreadMessageHook([due]() -> DWORD {
            if (GetTickCount64() >= due)
                PostQuitMessage(0);
            return INFINITE;  // only the clock moving wakes us
        });
        started.set_value(GetCurrentThreadId());
        MSG m;
        while (GetMessage(&m, nullptr, 0, 0)) {
        }
    });
    started.get_future().get();
    AdvanceManualClock(50);
    AdvanceManualClock(50);
    waiter.join();
    UseRealClock();
}

// A post that may wait leaves an owner asleep whose timer deadline is near
// enough, and the owner takes it at that deadline, before what the deadline
// brings; an owner whose deadline is further away is woken at once.
TEST_F(MsgQueue, PostsThatMayWaitRideOnTheOwnersNextTimer) {
    const struct {
        DWORD timerMs;
        DWORD withinMs;
        bool woken;
    } kCases[] = {{150, 1000, false}, {5000, 10, true}};
    for (const auto& c : kCases) {
        std::promise<DWORD> asleep;
        std::atomic<int> hookCalls{0};
        std::vector<UINT> taken;
        ULONGLONG takenAt = 0;
        const ULONGLONG start = GetTickCount64();
        std::thread owner([&] {
            EnsureMessageQueue();
            const ULONGLONG due = start + c.timerMs;
            bool fired = false;
            SetThreadMessageHook([&]() -> DWORD {
                if (hookCalls.fetch_add(1) == 0)
                    asleep.set_value(GetCurrentThreadId());
                const ULONGLONG now = GetTickCount64();
                if (!fired && now >= due) {
                    fired = true;
                    PostMessage(nullptr, WM_TIMER, 1, 0);
                }
                return fired ? INFINITE : static_cast<DWORD>(due - now);
            });
            MSG m;
            while (taken.size() < (c.woken ? 1u : 2u) && GetMessage(&m, nullptr, 0, 0)) {
                if (taken.empty())
                    takenAt = GetTickCount64();
                taken.push_back(m.message);
            }
            SetThreadMessageHook(nullptr);
        });
        const DWORD tid = asleep.get_future().get();
        Sleep(30);  // the owner is in its wait by now
        ASSERT_TRUE(PostThreadMessageWithin(tid, WM_USER, 0, 0, c.withinMs));
        owner.join();
        ASSERT_FALSE(taken.empty());
        EXPECT_EQ(taken[0], static_cast<UINT>(WM_USER));
        if (c.woken) {
            EXPECT_LT(takenAt - start, c.timerMs / 2) << "woken by the post";
        } else {
            EXPECT_GE(takenAt - start, c.timerMs) << "taken at the timer";
            EXPECT_EQ(taken[1], static_cast<UINT>(WM_TIMER));
        }
    }
}

// The owner finds its queue empty without the lock, and a post may leave it
// asleep to its next timer deadline. A post that lands between the owner's
// look and its sleep must still be taken by the owner's next look, whether it
// wakes the owner, rides on the deadline the owner sleeps to, or is a task.
// Each round posts at a varying moment just after the owner's hook ran (the
// owner is then looking at its queue, going to sleep or asleep) and checks
// that the look after the post took it: a look that missed it and slept on
// would come a period later, or never (the watchdog).
TEST_F(MsgQueue, PostsRacingTheOwnersLookAreTakenByItsNextLook) {
    enum class Kind { Wakes, Rides, Task };
    const struct {
        Kind kind;
        DWORD hookWaitMs;  // the owner's timer deadline, from each look
    } kCases[] = {{Kind::Wakes, 60000}, {Kind::Wakes, INFINITE}, {Kind::Rides, 1}, {Kind::Task, 60000}};
    constexpr int kRounds = 1000;
    for (const auto& c : kCases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        std::atomic<std::uint64_t> looks{0};
        std::atomic<int> taken{0};                           // rounds taken
        std::vector<std::uint64_t> takenAt(kRounds + 1, 0);  // the look that took each round
        std::promise<DWORD> ready;
        std::thread owner([&] {
            EnsureMessageQueue();
            SetThreadMessageHook([&]() -> DWORD {
                looks.fetch_add(1);
                return c.hookWaitMs;
            });
            ready.set_value(GetCurrentThreadId());
            MSG m;
            while (GetMessage(&m, nullptr, 0, 0)) {
                takenAt[m.wParam] = looks.load();
                taken.store(static_cast<int>(m.wParam), std::memory_order_release);
            }
            SetThreadMessageHook(nullptr);
        });
        const DWORD tid = ready.get_future().get();
        for (int round = 1; round <= kRounds; ++round) {
            // The owner's first look after it took the last round.
            const std::uint64_t after = takenAt[round - 1];
            while (looks.load() <= after)
                std::this_thread::yield();
            std::atomic<int> spin{0};
            while (spin.fetch_add(1, std::memory_order_relaxed) < round % 50 * 20) {
            }
            const auto r = static_cast<WPARAM>(round);
            switch (c.kind) {
            case Kind::Wakes:
                ASSERT_TRUE(PostThreadMessage(tid, WM_USER, r, 0));
                break;
            case Kind::Rides:
                ASSERT_TRUE(PostThreadMessageWithin(tid, WM_USER, r, 0, 60000));
                break;
            case Kind::Task:
                ASSERT_TRUE(PostThreadTask(tid, [&, r] {
                    takenAt[r] = looks.load();
                    taken.store(static_cast<int>(r), std::memory_order_release);
                }));
                break;
            }
            const std::uint64_t lookAtPost = looks.load();
            while (taken.load(std::memory_order_acquire) != round)
                std::this_thread::yield();
            ASSERT_LE(takenAt[round], lookAtPost + 1) << "round " << round;
        }
        PostThreadTask(tid, [] { PostQuitMessage(0); });
        owner.join();
    }
}

// A thread that owns a queue until told to end, taking what is posted.
class QueueOwner {
public:
    QueueOwner() {
        std::promise<DWORD> started;
        thread_ = std::thread([this, &started] {
            EnsureMessageQueue();
            started.set_value(GetCurrentThreadId());
            MSG m;
            while (GetMessage(&m, nullptr, 0, 0)) {
                std::lock_guard lock(lock_);
                taken_.push_back(m);
            }
        });
        id_ = started.get_future().get();
    }
    ~QueueOwner() { End(); }
    DWORD Id() const { return id_; }
    void End() {
        if (!thread_.joinable())
            return;
        PostThreadTask(id_, [] { PostQuitMessage(0); });
        thread_.join();
    }
    std::vector<MSG> Taken() {
        std::lock_guard lock(lock_);
        return taken_;
    }

private:
    std::thread thread_;
    DWORD id_ = 0;
    std::mutex lock_;
    std::vector<MSG> taken_;
};

// A held queue posts as PostThreadMessageWithin does: into the thread's
// queue while it has one, failing once the thread has ended, and into the
// queue of whichever thread it is given; posts from several threads at once
// keep each poster's order.
TEST_F(MsgQueue, AHeldQueuePostsToTheThreadWhileItHasAQueue) {
    HeldThreadQueue held;
    QueueOwner first;
    ASSERT_TRUE(held.PostWithin(first.Id(), WM_USER, 1, 0, INFINITE));
    first.End();
    ASSERT_EQ(first.Taken().size(), 1u);
    EXPECT_EQ(first.Taken()[0].wParam, 1u);
    EXPECT_FALSE(held.PostWithin(first.Id(), WM_USER, 2, 0, INFINITE));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);

    QueueOwner second;
    constexpr int kPosters = 4, kEach = 300;
    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p)
        posters.emplace_back([&, p] {
            for (int i = 0; i < kEach; ++i)
                ASSERT_TRUE(held.PostWithin(second.Id(), WM_USER + 1, p, i, i % 2 ? 10 : INFINITE));
        });
    for (auto& t : posters)
        t.join();
    second.End();
    std::vector<int> next(kPosters, 0);
    for (const MSG& m : second.Taken()) {
        ASSERT_EQ(m.message, WM_USER + 1u);
        EXPECT_EQ(m.lParam, next[m.wParam]++);
    }
    EXPECT_EQ(second.Taken().size(), static_cast<std::size_t>(kPosters * kEach));
}

TEST_F(MsgQueue, WaitMessageTimeout) {
    EnsureMessageQueue();
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
    EXPECT_FALSE(WaitMessageTimeout(5));
    PostMessage(nullptr, WM_USER, 0, 0);
    EXPECT_TRUE(WaitMessageTimeout(INFINITE));
    PeekMessage(&m, nullptr, 0, 0, PM_REMOVE);
}

}  // namespace
