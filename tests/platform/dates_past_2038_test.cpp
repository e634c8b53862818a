// Times past 2038 and files of 2 GiB and more, on every target: time and
// file offsets are 64-bit on a 32-bit one too.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/testroot.h"

namespace {

// A calendar time of the date, hour and minute.
SYSTEMTIME At(int y, int mo, int d, int h, int mi = 0, int s = 0) {
    return SYSTEMTIME{static_cast<WORD>(y),  static_cast<WORD>(mo), 0, static_cast<WORD>(d), static_cast<WORD>(h),
                      static_cast<WORD>(mi), static_cast<WORD>(s),  0};
}

std::vector<int> Fields(const SYSTEMTIME& t) {
    return {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute};
}

// The panel in a zone with summer time; each case runs on a thread of its
// own, whose per-thread zone and calendar caches start empty.
class FarDates : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        hadTz_ = tz != nullptr;
        if (tz)
            oldTz_ = tz;
        setenv("TZ", "Europe/Berlin", 1);
        tzset();
    }
    void TearDown() override {
        UseRealClock();
        if (hadTz_)
            setenv("TZ", oldTz_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
        if (offsetUsed_) {
            // Back to the host's clock (within the call's own time), and to
            // the process's own choice of whether the system clock may be set.
            timespec t{};
            clock_gettime(CLOCK_REALTIME, &t);
            tm host{};
            localtime_r(&t.tv_sec, &host);
            SYSTEMTIME hostNow =
                At(host.tm_year + 1900, host.tm_mon + 1, host.tm_mday, host.tm_hour, host.tm_min, host.tm_sec);
            hostNow.wMilliseconds = static_cast<WORD>(t.tv_nsec / 1'000'000);
            SetLocalTime(&hostNow);
            const char* clock = std::getenv("OSTREL_CLOCK");
            SetSystemClockAllowed(!(clock && std::string(clock) == "offset"));
        }
    }
    // SetLocalTime moves this process's clock only.
    void SetLocalTimeOffsetOnly() {
        offsetUsed_ = true;
        SetSystemClockAllowed(false);
    }
    template <class F> static void OnFreshThread(F f) { std::thread(f).join(); }

    bool hadTz_ = false;
    bool offsetUsed_ = false;
    std::string oldTz_;
};

// The panel's clock set past 2038 gives the right UTC and keeps summer time,
// on the manual clock and as the offset to the host clock.
TEST_F(FarDates, ThePanelClockGivesTheRightUtc) {
    struct Case {
        SYSTEMTIME local;
        SYSTEMTIME utc;
    };
    const Case cases[] = {
        {At(2040, 7, 1, 12), At(2040, 7, 1, 10)},    // summer time
        {At(2040, 1, 15, 12), At(2040, 1, 15, 11)},  // winter time
        {At(2099, 8, 31, 1), At(2099, 8, 30, 23)},   // the last year the clock popup offers
    };
    for (const bool manual : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << (manual ? "manual clock " : "offset clock ") << c.local.wYear << "-" << c.local.wMonth);
            OnFreshThread([&] {
                if (manual) {
                    UseManualClock(c.local);
                } else {
                    SetLocalTimeOffsetOnly();
                    ASSERT_TRUE(SetLocalTime(&c.local));
                }
                SYSTEMTIME local{}, utc{};
                GetLocalTime(&local);
                GetSystemTime(&utc);
                EXPECT_EQ(Fields(local), Fields(c.local));
                EXPECT_EQ(Fields(utc), Fields(c.utc));
            });
            UseRealClock();
        }
    }
}

// A file dated at the panel's now (2040) reads back unchanged, as UTC and as
// the panel's local time; a file written now and never dated reads as made at
// the panel's now.
TEST_F(FarDates, AFileDatedAtThePanelsNowReadsBackUnchanged) {
    TempPanelRoot root;
    OnFreshThread([&] {
        SetLocalTimeOffsetOnly();
        // Half a minute into the minute: a file written just now may bear a
        // time a little before the clock's last read (file times come from a
        // coarser clock), and shows the same minute.
        const SYSTEMTIME panelNow = At(2040, 7, 1, 12, 0, 30);
        ASSERT_TRUE(SetLocalTime(&panelNow));
        SYSTEMTIME utcNow;
        GetSystemTime(&utcNow);
        FILETIME now;
        ASSERT_TRUE(SystemTimeToFileTime(&utcNow, &now));

        std::ofstream(root.HostPath("Flash/Dated.txt")) << "dated";
        std::ofstream(root.HostPath("Flash/Fresh.txt")) << "fresh";
        HANDLE h = CreateFile(L"\\Flash\\Dated.txt", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        ASSERT_TRUE(SetFileTime(h, nullptr, &now, &now));
        FILETIME written{};
        ASSERT_TRUE(GetFileTime(h, nullptr, nullptr, &written));
        CloseHandle(h);
        EXPECT_EQ(FileTimeToU64(written), FileTimeToU64(now));

        struct Case {
            const wchar_t* pattern;
            ULONGLONG within;  // 100-ns units from the panel's now
        };
        const Case cases[] = {{L"\\Flash\\Dated.txt", 0}, {L"\\Flash\\Fresh.txt", 60ull * 10'000'000}};
        for (const Case& c : cases) {
            WIN32_FIND_DATA data{};
            HANDLE find = FindFirstFile(c.pattern, &data);
            ASSERT_NE(find, INVALID_HANDLE_VALUE);
            FindClose(find);
            const ULONGLONG t = FileTimeToU64(data.ftLastWriteTime), n = FileTimeToU64(now);
            EXPECT_LE(t > n ? t - n : n - t, c.within) << data.cFileName;
            FILETIME local{};
            SYSTEMTIME shown{};
            ASSERT_TRUE(FileTimeToLocalFileTime(&data.ftLastWriteTime, &local));
            ASSERT_TRUE(FileTimeToSystemTime(&local, &shown));
            EXPECT_EQ(Fields(shown), Fields(panelNow)) << data.cFileName;
        }
    });
}

// A file dated past 2038 and a sparse file of 3 GiB are listed and measured
// by every call that looks at files.
TEST_F(FarDates, FilesPast2038AndOf3GiBAreSeenWithTheirSizes) {
    TempPanelRoot root;
    constexpr ULONGLONG kBig = 3ull << 30;
    std::ofstream(root.HostPath("HardDisk/Late.txt")) << "late";
    const timespec late[2] = {{2'224'749'600, 0}, {2'224'749'600, 0}};  // 2040-07-01 10:00 UTC
    ASSERT_EQ(utimensat(AT_FDCWD, root.HostPath("HardDisk/Late.txt").c_str(), late, 0), 0);
    std::ofstream(root.HostPath("HardDisk/Big.bin")).close();
    ASSERT_EQ(truncate(root.HostPath("HardDisk/Big.bin").c_str(), static_cast<off_t>(kBig)), 0);
    struct Case {
        const wchar_t* path;
        ULONGLONG size;
    };
    const Case cases[] = {{L"\\HardDisk\\Late.txt", 4}, {L"\\HardDisk\\Big.bin", kBig}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<unsigned>(c.size));
        EXPECT_NE(GetFileAttributes(c.path), INVALID_FILE_ATTRIBUTES);
        ULONGLONG size = 0;
        ASSERT_TRUE(GetFileSizeByPath(c.path, &size));
        EXPECT_EQ(size, c.size);
        WIN32_FIND_DATA data{};
        HANDLE find = FindFirstFile(c.path, &data);
        ASSERT_NE(find, INVALID_HANDLE_VALUE);
        FindClose(find);
        EXPECT_EQ((static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow, c.size);
    }
    // Its time as the host keeps it, on the panel's clock.
    WIN32_FIND_DATA data{};
    HANDLE find = FindFirstFile(L"\\HardDisk\\Late.txt", &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    FindClose(find);
    FILETIME written{};
    const SYSTEMTIME hostTime = At(2040, 7, 1, 10);
    ASSERT_TRUE(SystemTimeToFileTime(&hostTime, &written));
    EXPECT_EQ(FileTimeToU64(data.ftLastWriteTime),
              FileTimeToU64(written) + static_cast<ULONGLONG>(PanelClockShiftMs() * 10'000));
}

}  // namespace
