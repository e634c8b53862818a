/*
 * Checks how old a file counts as being and which files CleanupOldFiles removes from the LogFiles
 * folder under a given root. The Cleanup fixture swaps the disk-space query for a fake that reads
 * g_freeBytes, so a test picks plenty or shortage by setting that variable before it cleans. A
 * typical test inserts the card, has MakeFile write files dated back from the panel clock, runs
 * the cleanup and then asks which names are left. Some also read the trace, which needs
 * OpenTraceFile called before the cleanup.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/trace.h"
#include "platform/files.h"
#include "test_settings_support.h"

using testsupport::PanelFixture;
using testsupport::ReadHostFile;
using testsupport::Time;

namespace {

// Ages are cut down to whole days, and a file dated ahead of the clock or with an impossible date
// gets age 0, so it looks new rather than old.
TEST(TraceFileAge, WholeDaysBetweenTwoCalendarTimes) {
    struct Case {
        const char* name;
        SYSTEMTIME file;
        SYSTEMTIME now;
        int32_t days;
    };
    const SYSTEMTIME now = Time(2026, 12, 3, 10, 20, 30, 450);
    // From 17 November 10:20:30 to 3 December 10:20:30 is 13 + 3 = 16 days; a file one hour
    // younger is still 15. The 2028 row gives 2 because 29 February lies between its dates.
    const Case cases[] = {
        {"same moment", now, now, 0},
        {"one ms short of a day", Time(2026, 12, 2, 10, 20, 30, 451), now, 0},
        {"exactly one day", Time(2026, 12, 2, 10, 20, 30, 450), now, 1},
        {"15 days 23 hours", Time(2026, 11, 17, 11, 20, 30, 450), now, 15},
        {"16 days", Time(2026, 11, 17, 10, 20, 30, 450), now, 16},
        {"over a leap day", Time(2028, 2, 28, 12), Time(2028, 3, 1, 12), 2},
        {"over a year end", Time(2025, 12, 31, 23, 59, 59), Time(2026, 1, 1, 0, 0, 0), 0},
        {"a year", Time(2025, 12, 3, 10, 20, 30, 450), now, 365},
        {"one day ahead of the clock", Time(2026, 12, 4, 10, 20, 30, 450), now, 0},
        {"years ahead of the clock", Time(2031, 1, 1), now, 0},
        {"not a calendar time", Time(2026, 13, 40), now, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetFileAgeDays(c.file, c.now), c.days) << c.name;
}

// Shared by the fake and the tests; it stays fixed during a cleanup, so deleting files does not
// raise it.
ULONGLONG g_freeBytes = 0;

// Ignores the path, so every root appears to have the same space.
bool FakeSpace(LPCTSTR, ULONGLONG* freeBytes, ULONGLONG* totalBytes) {
    *freeBytes = g_freeBytes;
    *totalBytes = 4000000000ull;
    return true;
}

class Cleanup : public PanelFixture {
protected:
    void SetUp() override {
        PanelFixture::SetUp();
        SetDiskSpaceHook(&FakeSpace);
        // Well above the 800000000 bytes at which cleaning stops after its first pass, so tests
        // that leave this alone see the plain age rule.
        g_freeBytes = 2000000000ull;
    }
    void TearDown() override {
        SetDiskSpaceHook(nullptr);
        PanelFixture::TearDown();
    }
    // A file in <root>\LogFiles made `ageMs` before the clock's now.
    void MakeFile(const wchar_t* root, const std::wstring& name, uint64_t ageMs, const std::string& content = "12345") {
        const std::wstring folder = std::wstring(root) + L"\\LogFiles";
        // CreateDirectory makes one level at a time, so the root comes before its LogFiles folder.
        // Results are ignored because either may exist from an earlier call.
        CreateDirectory(root, nullptr);
        CreateDirectory(folder.c_str(), nullptr);
        const std::wstring path = folder + L"\\" + name;
        ScopedHandle h(
            CreateFile(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(h.Valid());
        DWORD written = 0;
        // The content is written before the times are set, since a later write would move the
        // last-write time to the present.
        WriteFile(h.Get(), content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
        SYSTEMTIME now;
        GetLocalTime(&now);
        FILETIME local{}, utc{};
        ASSERT_TRUE(SystemTimeToFileTime(&now, &local));
        // FILETIME counts units of 100 ns, so one millisecond is 10000 of them. The subtraction is
        // done in local time, and the result is converted because SetFileTime takes UTC.
        local = U64ToFileTime(FileTimeToU64(local) - ageMs * 10000ull);
        ASSERT_TRUE(LocalFileTimeToFileTime(&local, &utc));
        ASSERT_TRUE(SetFileTime(h.Get(), &utc, &utc, &utc));
    }
    bool Exists(const wchar_t* root, const std::wstring& name) {
        return FileExists((std::wstring(root) + L"\\LogFiles\\" + name).c_str());
    }
    std::string TraceText() {
        // Flushed first, so that lines still buffered are in the file when it is read.
        FlushTrace();
        const std::wstring name = TraceFileNameForTest();
        std::string host;
        return name.empty() ? std::string() : ReadHostFile(PanelPathToHost(name.c_str()));
    }
    // 64-bit because the ages outgrow 32 bits: 400 days are 34560000000 ms.
    static constexpr uint64_t kDay = 86400000ull;
    static constexpr uint64_t kHour = 3600000ull;
};

TEST_F(Cleanup, OldFilesGoWhileSpaceIsPlenty) {
    InsertCard();
    OpenTraceFile();
    struct Case {
        const wchar_t* name;
        uint64_t ageMs;
        bool kept;
    };
    const Case cases[] = {
        {L"Panel.Action.csv", 16 * kDay, false},
        {L"Panel.Data.csv", 15 * kDay + 23 * kHour, true},
        {L"Ostrel_20261101_080000.log", 32 * kDay, false},
        {L"Ostrel_20261123_080000.log", 10 * kDay, true},
        {L"FtpSrv.log", 400 * kDay, true},
        {L"FtpSrv.log.1", 400 * kDay, false},  // only the exact name is the FTP server's
        {L"x.log.bak", 20 * kDay, false},
        {L"fresh.csv", 0, true},
    };
    for (const Case& c : cases)
        MakeFile(L"\\StorageCard", c.name, c.ageMs);
    CreateDirectory(L"\\StorageCard\\LogFiles\\Old", nullptr);

    // The root is spelled in another case than the folder made above, so the match must not depend
    // on case.
    CleanupOldFiles(L"\\STORAGECARD");
    for (const Case& c : cases)
        EXPECT_EQ(Exists(L"\\StorageCard", c.name), c.kept) << std::string(c.name, c.name + wcslen(c.name));
    EXPECT_TRUE(DirectoryExists(L"\\StorageCard\\LogFiles\\Old"));

    const std::string trace = TraceText();
    // The dates follow from a panel clock at 2026-12-03 10:20:30: 16 days back is 17 November, 32
    // days back is 1 November.
    EXPECT_NE(trace.find(": >>> Delete file Panel.Action.csv (2026-11-17 10:20.30) 16 days"), std::string::npos)
        << trace;
    // A .log file older than 15 days meets both rules: both lines are traced.
    EXPECT_NE(trace.find(": >>> Delete file Ostrel_20261101_080000.log (2026-11-01 10:20.30) 32 days\r\n"),
              std::string::npos);
    EXPECT_NE(trace.find(": >>> Delete BIG-file Ostrel_20261101_080000.log (2026-11-01 10:20.30) 32 days, size 5 "
                         "byte."),
              std::string::npos);
    // The trailing space matters: without it the search would also hit FtpSrv.log.1, which is
    // deleted.
    EXPECT_EQ(trace.find("FtpSrv.log "), std::string::npos);
    EXPECT_EQ(trace.find("fresh"), std::string::npos);
}

// Past 2038 a file keeps its age: one dated at the panel's now, one written
// just now and never dated (its time is the host's, read on the panel's
// clock) stay, one dated 16 days back goes.
TEST_F(Cleanup, FilesPast2038KeepTheirAge) {
    // Set before any file is made, because MakeFile counts ages back from this clock.
    SetManualClock(Time(2040, 7, 1, 12, 0, 0));
    InsertCard();
    struct Case {
        const wchar_t* name;
        uint64_t ageMs;
        bool kept;
    };
    const Case cases[] = {
        {L"Panel.Data.csv", 0, true},
        {L"Panel.System.csv", 15 * kDay + 23 * kHour, true},
        {L"Panel.Action.csv", 16 * kDay, false},
    };
    for (const Case& c : cases)
        MakeFile(L"\\StorageCard", c.name, c.ageMs);
    // Bypasses MakeFile so that no time is set. It must follow the loop above, which creates the
    // folder; a stream cannot.
    std::ofstream(LogFolder() / "written.csv") << "12345";

    CleanupOldFiles(L"\\STORAGECARD");
    for (const Case& c : cases)
        EXPECT_EQ(Exists(L"\\StorageCard", c.name), c.kept) << std::string(c.name, c.name + wcslen(c.name));
    EXPECT_TRUE(Exists(L"\\StorageCard", L"written.csv"));
}

TEST_F(Cleanup, LogFilesGoYoungerWhileSpaceIsShort) {
    // One byte under the amount that ends the passes early.
    g_freeBytes = 799999999ull;  // never enough: all 15 passes run
    InsertCard();
    struct Case {
        const wchar_t* name;
        uint64_t ageMs;
        bool kept;
    };
    // The limits noted here fit 15 minus the pass number, counted from 0. The last pass, 14, thus
    // has a limit of 1 day, and one.log, 1 whole day old, is not older than that. A name with .log
    // in the middle counts as a log too.
    const Case cases[] = {
        {L"ten.log", 10 * kDay, false},  // pass 6, limit 9 days
        {L"ten.csv", 10 * kDay, true},   // only rule b deletes other files
        {L"two.log", 2 * kDay, false},   // pass 14, limit 1 day
        {L"ten.log.bak", 10 * kDay, false}, {L"one.log", 1 * kDay + 5 * kHour, true}, {L"FtpSrv.log", 30 * kDay, true},
    };
    for (const Case& c : cases)
        MakeFile(L"\\StorageCard", c.name, c.ageMs);
    CleanupOldFiles(L"\\STORAGECARD");
    for (const Case& c : cases)
        EXPECT_EQ(Exists(L"\\StorageCard", c.name), c.kept) << std::string(c.name, c.name + wcslen(c.name));
}

TEST_F(Cleanup, OnlyTheFileNameCountsAsLog) {
    g_freeBytes = 0;
    InsertCard();
    // MakeFile creates the root but not its parent.
    CreateDirectory(L"\\HardDisk", nullptr);
    // The root's own name contains .log. If the whole path were matched, this 10-day-old CSV file
    // would go as a log file.
    MakeFile(L"\\HardDisk\\backup.log", L"ten.csv", 10 * kDay);
    CleanupOldFiles(L"\\HardDisk\\backup.log");
    EXPECT_TRUE(Exists(L"\\HardDisk\\backup.log", L"ten.csv"));
}

TEST_F(Cleanup, EnoughSpaceEndsAfterTheFirstPass) {
    // Exactly the limit already counts as enough. The first pass spares a 10-day-old log, which a
    // later pass would delete.
    g_freeBytes = 800000000ull;
    InsertCard();
    MakeFile(L"\\StorageCard", L"ten.log", 10 * kDay);
    CleanupOldFiles(L"\\STORAGECARD");
    EXPECT_TRUE(Exists(L"\\StorageCard", L"ten.log"));
}

TEST_F(Cleanup, FlashRootIsCleanedOnlyWithACard) {
    MakeFile(L"\\Flash", L"old.csv", 20 * kDay);
    CleanupOldFiles(L"\\Flash");  // no card: nothing at all
    EXPECT_TRUE(Exists(L"\\Flash", L"old.csv"));

    // The same file and call as before, so the card alone makes the difference.
    InsertCard();
    CleanupOldFiles(L"\\Flash");
    EXPECT_FALSE(Exists(L"\\Flash", L"old.csv"));
}

TEST_F(Cleanup, MissingLogFolderIsNoFault) {
    g_freeBytes = 0;
    InsertCard();
    OpenTraceFile();
    // An old file on the card, and one beside the missing folders: neither is
    // in a folder being cleaned, and no folder is made.
    MakeFile(L"\\StorageCard", L"old.log", 20 * kDay);
    // Made directly, since MakeFile would add the LogFiles folder that has to be missing here.
    std::filesystem::create_directories(Host("HardDisk"));
    std::ofstream(Host("HardDisk/old.log")) << "12345";
    CleanupOldFiles(L"\\HardDisk");
    CleanupOldFiles(L"\\Flash");
    EXPECT_TRUE(Exists(L"\\StorageCard", L"old.log"));
    EXPECT_TRUE(std::filesystem::exists(Host("HardDisk/old.log")));
    EXPECT_FALSE(std::filesystem::exists(Host("HardDisk/LogFiles")));
    EXPECT_FALSE(std::filesystem::exists(Host("Flash/LogFiles")));
    // Checked before the last cleanup, which does delete a file.
    EXPECT_EQ(TraceText().find(">>> Delete"), std::string::npos);
    // The card's own folder is cleaned as before.
    CleanupOldFiles(L"\\STORAGECARD");
    EXPECT_FALSE(Exists(L"\\StorageCard", L"old.log"));
}

// The stop test counts every free byte of the card, also the blocks the volume
// keeps back from the program.
bool SpaceKeptBack(LPCTSTR, ULONGLONG* availBytes, ULONGLONG* totalBytes, ULONGLONG* freeBytes) {
    *availBytes = 100000000ull;
    *freeBytes = 900000000ull;
    *totalBytes = 4000000000ull;
    return true;
}

// The 100000000 available bytes are below the 800000000 limit and the 900000000 free bytes above
// it. Judged by the available bytes, ten.log would be deleted in pass 6.
TEST_F(Cleanup, StopTestUsesTheTotalFreeBytesOfTheCard) {
    SetDiskSpaceHookEx(&SpaceKeptBack);
    InsertCard();
    MakeFile(L"\\StorageCard", L"ten.log", 10 * kDay);
    CleanupOldFiles(L"\\STORAGECARD");
    // Removed here because the fixture's TearDown resets the other hook.
    SetDiskSpaceHookEx(nullptr);
    EXPECT_TRUE(Exists(L"\\StorageCard", L"ten.log"));
}

}  // namespace
