#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <vector>

#include "platform/clock.h"

namespace {

class ManualClock : public ::testing::Test {
protected:
    void TearDown() override { UseRealClock(); }
};

TEST_F(ManualClock, ReadsOnlyWhatIsSetAndAdvanced) {
    UseManualClock(SYSTEMTIME{2026, 12, 0, 31, 23, 59, 59, 990});
    const DWORD t0 = GetTickCount();
    SYSTEMTIME st;
    GetLocalTime(&st);
    EXPECT_EQ(st.wYear, 2026);
    EXPECT_EQ(st.wSecond, 59);
    EXPECT_EQ(st.wMilliseconds, 990);
    EXPECT_EQ(st.wDayOfWeek, 4);  // a Thursday
    AdvanceManualClock(20);
    GetLocalTime(&st);
    EXPECT_EQ((std::vector<int>{st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds}),
              (std::vector<int>{2027, 1, 1, 0, 0, 0, 10}));
    EXPECT_EQ(GetTickCount() - t0, 20u);
}

TEST_F(ManualClock, SetLocalTimeMovesItAndSleepCanAdvance) {
    UseManualClock(SYSTEMTIME{2026, 1, 0, 1, 0, 0, 0, 0});
    std::atomic<int> calls{0};
    const int id = AddManualClockListener([&] { ++calls; });
    const SYSTEMTIME leap{2024, 2, 0, 29, 12, 30, 0, 0};
    EXPECT_TRUE(SetLocalTime(&leap));
    const SYSTEMTIME bad{2023, 2, 0, 29, 12, 30, 0, 0};
    EXPECT_FALSE(SetLocalTime(&bad));
    SYSTEMTIME st;
    GetLocalTime(&st);
    EXPECT_EQ(st.wDay, 29);
    EXPECT_EQ(st.wMinute, 30);
    SetManualSleepAdvances(true);
    Sleep(1500);
    GetLocalTime(&st);
    EXPECT_EQ(st.wSecond, 1);
    EXPECT_EQ(st.wMilliseconds, 500);
    RemoveManualClockListener(id);
    AdvanceManualClock(1);
    EXPECT_EQ(calls.load(), 2);
}

TEST(Clock, FileTimeConversionsRoundTrip) {
    const SYSTEMTIME st{2026, 12, 0, 3, 9, 5, 7, 123};
    FILETIME ft;
    ASSERT_TRUE(SystemTimeToFileTime(&st, &ft));
    SYSTEMTIME back;
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
    EXPECT_EQ(back.wYear, 2026);
    EXPECT_EQ(back.wDay, 3);
    EXPECT_EQ(back.wMilliseconds, 123);
    const SYSTEMTIME epoch{1601, 1, 0, 1, 0, 0, 0, 0};
    ASSERT_TRUE(SystemTimeToFileTime(&epoch, &ft));
    EXPECT_EQ(FileTimeToU64(ft), 0u);
    FILETIME local, utc;
    ASSERT_TRUE(SystemTimeToFileTime(&st, &ft));
    ASSERT_TRUE(FileTimeToLocalFileTime(&ft, &local));
    ASSERT_TRUE(LocalFileTimeToFileTime(&local, &utc));
    EXPECT_LT(std::llabs(static_cast<long long>(FileTimeToU64(utc) - FileTimeToU64(ft))), 100'000LL);
}

TEST(Clock, OffsetWhenTheSystemClockMayNotBeSet) {
    SetSystemClockAllowed(false);
    SYSTEMTIME now;
    GetLocalTime(&now);
    SYSTEMTIME target = now;
    target.wYear = static_cast<WORD>(now.wYear + 1 > 2099 ? 2030 : now.wYear + 1);
    if (target.wMonth == 2 && target.wDay == 29)
        target.wDay = 28;
    ASSERT_TRUE(SetLocalTime(&target));
    SYSTEMTIME st;
    GetLocalTime(&st);
    EXPECT_EQ(st.wYear, target.wYear);
    ASSERT_TRUE(SetLocalTime(&now));  // back to the host clock (within the test's run time)
    GetLocalTime(&st);
    EXPECT_EQ(st.wYear, now.wYear);
    SetSystemClockAllowed(true);
}

TEST(Clock, TicksAndSleep) {
    const ULONGLONG t0 = GetTickCount64();
    Sleep(15);
    EXPECT_GE(GetTickCount64() - t0, 15u);
}

}  // namespace
