/*
 * Checks the program's clock as a manual clock that moves only when told, as the host's clock, and
 * as the host's clock shifted by an offset where the system clock may not be set. These settings
 * outlive a single test, so the fixtures put them back in TearDown and the offset test does so at
 * its end. In the kept-offset tests SetLocalTime leads to a text file below a temporary panel
 * root, and KeepClockOffsetIn reads it back as a new start would.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/testroot.h"

namespace {

class ManualClock : public ::testing::Test {
protected:
    void TearDown() override { UseRealClock(); }
};

TEST_F(ManualClock, ReadsOnlyWhatIsSetAndAdvanced) {
    // The weekday is passed as 0 and has to be worked out from the date. The 20 ms added below
    // make 990 + 20 = 1010 ms, which carries through every field to 2027-01-01 00:00:00.010.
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
    // 2023 is no leap year, so this date is refused and the clock stays at the 2024 date set
    // before.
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
    // Two fits one call for the accepted SetLocalTime and one for the Sleep; the refused date and
    // the step after the removal must add none.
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
    // The unsigned difference is cast to signed so that a slightly smaller result counts as a
    // small negative number. 100'000 units of 100 ns are 10 ms.
    EXPECT_LT(std::llabs(static_cast<long long>(FileTimeToU64(utc) - FileTimeToU64(ft))), 100'000LL);
}

TEST(Clock, OffsetWhenTheSystemClockMayNotBeSet) {
    SetSystemClockAllowed(false);
    SYSTEMTIME now;
    GetLocalTime(&now);
    SYSTEMTIME target = now;
    target.wYear = static_cast<WORD>(now.wYear + 1 > 2099 ? 2030 : now.wYear + 1);
    // The following year has no 29 February, and SetLocalTime refuses a date that does not exist:
    // 2028-02-29 has to become 2029-02-28.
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

// The offset of a clock set where the system clock may not be set is kept in
// the panel's file and read again by the next start of the program (a start
// begins with no offset, as a new process does).
class KeptClockOffset : public ::testing::Test {
protected:
    void SetUp() override { SetSystemClockAllowed(false); }
    void TearDown() override {
        // The file is let go while root still exists, since members are destroyed only after
        // TearDown.
        KeepClockOffsetIn(nullptr);
        SetClockOffsetMs(0);
        SetSystemClockAllowed(true);
    }
    // Clears what a new process would not have, then attaches the file. KeepClockOffsetIn has to
    // come last: a reset after it would wipe the offset just read, and without the reset the old
    // offset could pass for a kept one.
    void Restart() {
        SetClockOffsetSink(nullptr);
        SetClockOffsetMs(0);
        KeepClockOffsetIn(kPath);
    }
    std::string FileText() const {
        std::ifstream in(root.HostPath("Flash/Config/clockoffset.cfg"), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static constexpr const wchar_t* kPath = L"\\Flash\\Config\\clockoffset.cfg";
    TempPanelRoot root{{L"\\Flash"}};
};

TEST_F(KeptClockOffset, TheClockSetIsTheClockAfterARestart) {
    KeepClockOffsetIn(kPath);
    const SYSTEMTIME set{2026, 11, 0, 30, 12, 0, 0, 0};
    ASSERT_TRUE(SetLocalTime(&set));
    // The file may still be on its way to the disk when SetLocalTime returns, so it is read only
    // after this wait.
    WaitForFileSyncs();
    std::int64_t kept = 0;
    ASSERT_TRUE(ParseClockOffsetText(FileText(), kept)) << FileText();
    Restart();
    SYSTEMTIME st;
    GetLocalTime(&st);
    EXPECT_EQ((std::vector<int>{st.wYear, st.wMonth, st.wDay, st.wHour}), (std::vector<int>{2026, 11, 30, 12}));
    // The clock set back to the host's: no offset after the next start either.
    SYSTEMTIME host;
    // With the offset at 0, GetLocalTime gives the host's own time; setting exactly that through
    // SetLocalTime then stores an offset of nearly nothing.
    SetClockOffsetMs(0);
    GetLocalTime(&host);
    ASSERT_TRUE(SetLocalTime(&host));
    WaitForFileSyncs();
    Restart();
    GetLocalTime(&st);
    EXPECT_EQ((std::vector<int>{st.wYear, st.wMonth, st.wDay}), (std::vector<int>{host.wYear, host.wMonth, host.wDay}));
}

TEST_F(KeptClockOffset, AMissingOrDamagedFileGivesNoOffset) {
    struct Case {
        const char* what;
        const char* text;  // null: no file
        std::int64_t offsetMs;
    };
    const std::vector<Case> cases = {
        {"missing", nullptr, 0},
        {"empty", "", 0},
        {"a number", "-86400000\r\n", -86'400'000},
        {"without a line end", "5000", 5000},
        {"letters", "12ab\r\n", 0},
        {"a plus sign", "+5\r\n", 0},
        {"past any date", "99999999999999999999\r\n", 0},
        {"longer than the file may be", "1                                                                    \r\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts without a file, so the missing case finds none and no text is left from
        // the case before.
        std::filesystem::remove(root.HostPath("Flash/Config/clockoffset.cfg"));
        if (c.text != nullptr) {
            std::filesystem::create_directories(root.HostPath("Flash/Config"));
            std::ofstream(root.HostPath("Flash/Config/clockoffset.cfg"), std::ios::binary) << c.text;
        }
        SetClockOffsetMs(777);
        KeepClockOffsetIn(kPath);
        SYSTEMTIME before, after;
        GetLocalTime(&after);
        SetClockOffsetMs(0);
        GetLocalTime(&before);
        FILETIME a{}, b{};
        SystemTimeToFileTime(&after, &a);
        SystemTimeToFileTime(&before, &b);
        // The reading with the file's offset minus the one without it, turned from 100 ns units
        // into milliseconds. The signed cast comes before the division, or a negative offset such
        // as -86'400'000 would become a huge positive number. The second allowed below covers the
        // time between the two readings.
        const auto shift = static_cast<std::int64_t>(FileTimeToU64(a) - FileTimeToU64(b)) / 10'000;
        EXPECT_LT(std::llabs(shift - c.offsetMs), 1000) << shift;
    }
    EXPECT_EQ(ClockOffsetText(-42), "-42\r\n");
}

TEST(Clock, TicksAndSleep) {
    const ULONGLONG t0 = GetTickCount64();
    Sleep(15);
    EXPECT_GE(GetTickCount64() - t0, 15u);
}

}  // namespace
