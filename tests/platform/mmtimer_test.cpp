#include <gtest/gtest.h>

#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/mmtimer.h"
#include "tests/support/wait_for.h"

namespace {

using testsupport::WaitFor;

std::atomic<int> g_count{0};
void Count(UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
    ++g_count;
}
std::atomic<int> g_marks{0};
void CountMark(UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
    ++g_marks;
}

TEST(MmTimer, PeriodicRunsUntilKilled) {
    g_count = 0;
    g_marks = 0;
    const UINT id = timeSetEvent(10, 5, Count, 0, TIME_PERIODIC);
    ASSERT_NE(id, 0u);
    EXPECT_TRUE(WaitFor([] { return g_count >= 3; }));
    EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);
    const int after = g_count;
    EXPECT_GE(after, 3);
    // A one-shot timer due after three more periods: once it has run, the
    // timer thread has passed every deadline the killed timer would have had.
    ASSERT_NE(timeSetEvent(35, 5, CountMark, 0, TIME_ONESHOT), 0u);
    EXPECT_TRUE(WaitFor([] { return g_marks == 1; }));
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

// The scheduling state of one of this process's threads ('R' running, 'S'
// asleep in a wait, ...), from /proc.
char ThreadState(pid_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '?';
}

TEST(MmTimer, KillWaitsForARunningCallback) {
    g_release = false;
    const UINT id = timeSetEvent(1, 1, Slow, 0, TIME_ONESHOT);
    EXPECT_TRUE(WaitFor([] { return g_inside.load(); }));
    std::atomic<bool> killed{false};
    std::atomic<pid_t> killerTid{0};
    std::thread killer([&] {
        killerTid = ::gettid();
        timeKillEvent(id);
        killed = true;
    });
    // The kill has gone to sleep, waiting for the callback (or, wrongly, has
    // returned).
    EXPECT_TRUE(WaitFor([&] { return killed || (killerTid != 0 && ThreadState(killerTid) == 'S'); }));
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
