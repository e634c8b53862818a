#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/mmtimer.h"

namespace {

std::atomic<int> g_count{0};
void Count(UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
    ++g_count;
}

TEST(MmTimer, PeriodicRunsUntilKilled) {
    g_count = 0;
    const UINT id = timeSetEvent(10, 5, Count, 0, TIME_PERIODIC);
    ASSERT_NE(id, 0u);
    for (int i = 0; i < 500 && g_count < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);
    const int after = g_count;
    EXPECT_GE(after, 3);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(g_count, after);  // nothing runs after the kill has returned
    EXPECT_EQ(timeKillEvent(id), MMSYSERR_INVALPARAM);
    EXPECT_EQ(timeSetEvent(0, 0, Count, 0, TIME_ONESHOT), 0u);
}

std::atomic<bool> g_inside{false};
std::atomic<bool> g_release{false};
void Slow(UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
    g_inside = true;
    while (!g_release)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    g_inside = false;
}

TEST(MmTimer, KillWaitsForARunningCallback) {
    g_release = false;
    const UINT id = timeSetEvent(1, 1, Slow, 0, TIME_ONESHOT);
    while (!g_inside)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::atomic<bool> killed{false};
    std::thread killer([&] {
        timeKillEvent(id);
        killed = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(killed);
    g_release = true;
    killer.join();
    EXPECT_FALSE(g_inside);
}

std::string g_order;
void Mark(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    g_order += static_cast<char>(user);
}
UINT g_selfId = 0;
void KillSelf(UINT id, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
    g_order += 'k';
    EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);  // from inside its own callback: no wait
}

TEST(MmTimer, ManualClockRunsDueCallbacksInOrder) {
    UseManualClock(SYSTEMTIME{2026, 1, 0, 1, 0, 0, 0, 0});
    g_order.clear();
    const UINT a = timeSetEvent(10, 5, Mark, 'a', TIME_PERIODIC);
    timeSetEvent(25, 5, Mark, 'b', TIME_ONESHOT);
    g_selfId = timeSetEvent(35, 5, KillSelf, 0, TIME_PERIODIC);
    AdvanceManualClock(5);
    EXPECT_EQ(g_order, "");
    AdvanceManualClock(45);
    EXPECT_EQ(g_order, "aabakaa");  // 10 20 25 30 35 40 50
    AdvanceManualClock(30);
    EXPECT_EQ(g_order, "aabakaaaaa");
    timeKillEvent(a);
    UseRealClock();
}

}  // namespace
