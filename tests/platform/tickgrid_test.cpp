#include <gtest/gtest.h>

#include <time.h>

#include <atomic>
#include <thread>

#include "platform/clock.h"
#include "platform/tickgrid.h"
#include "tests/support/wait_for.h"

namespace {

TEST(TickGrid, DeadlinesOfGridPeriodsMoveUpToTheNextGridPoint) {
    const struct {
        ULONGLONG due;
        DWORD period;
        ULONGLONG aligned;
    } kCases[] = {
        {1001, 10, 1010}, {1010, 10, 1010}, {1009, 20, 1010},  // grid periods: up to the grid
        {1001, 15, 1001}, {1001, 5, 1001},  {1001, 0, 1001},   // others keep their deadline
    };
    for (const auto& c : kCases)
        EXPECT_EQ(AlignToTickGrid(c.due, c.period), c.aligned) << c.due << " every " << c.period;

    // The 32-bit count across its wrap rounds the full count, not the low half.
    const ULONGLONG now = GetTickCount64();
    const DWORD due = static_cast<DWORD>(now + 10);
    EXPECT_EQ(AlignToTickGrid32(due, 10), static_cast<DWORD>(AlignToTickGrid(now + 10, 10)));
}

TEST(TickGrid, TheManualClockOfTestsKeepsItsDeadlines) {
    UseManualClock(SYSTEMTIME{2026, 1, 0, 5, 8, 0, 0, 0});
    AdvanceManualClock(3);
    const ULONGLONG due = GetTickCount64() + 10;
    EXPECT_EQ(AlignToTickGrid(due, 10), due);
    EXPECT_EQ(AlignToTickGrid32(static_cast<DWORD>(due), 10), static_cast<DWORD>(due));
    UseRealClock();
}

TEST(TickGrid, TheSleepEndsOnTheNextGridPointNeverBefore) {
    for (int i = 0; i < 3; ++i) {
        timespec before{}, after{};
        clock_gettime(CLOCK_MONOTONIC, &before);
        SleepToNextTickGridPoint();
        clock_gettime(CLOCK_MONOTONIC, &after);
        const long long b = before.tv_sec * 1'000'000'000LL + before.tv_nsec;
        const long long a = after.tv_sec * 1'000'000'000LL + after.tv_nsec;
        EXPECT_GE(a, (b / 10'000'000 + 1) * 10'000'000);
    }
}

// A tool that draws the same frames on every run lets the passes run at
// points of its choosing: once for every grid point the manual clock passed,
// and only when let.
TEST(TickGrid, PassesThatFollowTheManualClockRunOncePerGridPointWhenLet) {
    UseManualClock(SYSTEMTIME{2026, 1, 0, 5, 8, 0, 0, 0});
    SetTickGridFollowsManualClock(true);
    std::atomic<int> passes{0};
    std::atomic<bool> stop{false};
    std::thread poll([&] {
        while (!stop.load()) {
            SleepToNextTickGridPoint();
            passes.fetch_add(1);
        }
    });
    while (TickGridSleepers() == 0)  // asleep at its first point
        std::this_thread::yield();
    const int start = passes.load();
    AdvanceManualClock(10);
    EXPECT_EQ(passes.load(), start) << "a pass before it was let run";
    ASSERT_TRUE(RunTickGridPasses());
    EXPECT_EQ(passes.load(), start + 1);
    AdvanceManualClock(5);
    ASSERT_TRUE(RunTickGridPasses());
    EXPECT_EQ(passes.load(), start + 1) << "no grid point passed";
    AdvanceManualClock(5);
    ASSERT_TRUE(RunTickGridPasses());
    EXPECT_EQ(passes.load(), start + 2);
    stop = true;
    SetTickGridFollowsManualClock(false);  // the sleep ends on the host clock again
    poll.join();
    UseRealClock();
}

// On the manual clock a pass sleeps until the clock reaches the next grid
// point; the passes of a step are seen done only once every sleeper has
// slept again at the step's time. A thread that has ended is not waited for.
TEST(TickGrid, OnTheManualClockThePassesOfAStepAreSeenDoneOnceEachSleptAgain) {
    UseManualClock(SYSTEMTIME{2026, 1, 0, 5, 8, 0, 0, 0});
    std::atomic<bool> stop{false};
    std::atomic<ULONGLONG> sleptAt{0};  // the clock when the pass last went to sleep
    std::atomic<bool> woke{false};      // the pass has slept once and woken
    std::thread pass([&] {
        while (!stop.load()) {
            sleptAt.store(GetTickCount64());
            SleepToNextTickGridPoint();
            woke.store(true);
        }
    });
    // Known once it has slept through one step and sleeps again (the clock
    // moves on until its first sleep ends, however late the thread starts).
    ASSERT_TRUE(testsupport::WaitFor([&] {
        if (!woke.load()) {
            AdvanceManualClock(10);
            return false;
        }
        return sleptAt.load() >= GetTickCount64() && WaitTickGridPassesDone(0);
    }));
    for (int step = 0; step < 5; ++step) {
        AdvanceManualClock(10);
        ASSERT_TRUE(WaitTickGridPassesDone(60000)) << step;
        EXPECT_GE(sleptAt.load(), GetTickCount64()) << step;
    }
    stop = true;
    AdvanceManualClock(10);
    pass.join();
    EXPECT_TRUE(WaitTickGridPassesDone(0)) << "an ended thread is not waited for";
    UseRealClock();
}

}  // namespace
