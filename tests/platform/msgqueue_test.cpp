#include <gtest/gtest.h>

#include <atomic>
#include <future>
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
