#include "core/logs.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <map>
#include <thread>

#include "core/logcard.h"
#include "core/settings.h"
#include "core/trace.h"
#include "platform/files.h"
#include "test_logs_support.h"
#include "tests/support/card_syncs.h"

using testsupport::CountOf;
using testsupport::TempPanel;

namespace {

constexpr char kDay1[] = "20261213";
constexpr char kDay2[] = "20261214";

// A device's two logs with their buffers, as a device object holds them.
struct DeviceLogs {
    uint8_t actionBuffer[ACTION_LOG_BUFFER_SIZE];
    uint8_t dataBuffer[DATA_LOG_BUFFER_SIZE];
    std::atomic<int> paramsValid{0};
    CActionLog action;
    CDataLog data;
    explicit DeviceLogs(unsigned instance) {
        action.Init(instance, actionBuffer, sizeof(actionBuffer), &paramsValid);
        data.Init(instance, dataBuffer, sizeof(dataBuffer), &paramsValid);
    }
};

class LogsTest : public testsupport::SystemLogFixture {};

const std::string kSemicolonHeader = WideToCp1252(ActionCsvHeaderSemicolon);

TEST(LogNames, FileNamePartsByTypeNameAndInstance) {
    const struct {
        const char* name;
        uint8_t type;
        unsigned instance;
        const char* part;
    } cases[] = {
        {"Bar 1", 0x75, 3, "Bar 1_03"},
        {"", 0x75, 3, "75_03"},
        {"", 0x71, 0, "System"},
        {"System", 0x71, 0, "System"},
        {"Panel", 0x71, 7, "Panel"},
        {"Bar", 0x9C, 0x104, "Bar_04"},  // instance: low 8 bits
        {"", 0x0A, 12, "0A_12"},
        {"a/b\\c", 0x75, 1, "a_b_c_01"},
        {"x..y", 0x75, 1, "x_y_01"},
        {"...", 0x75, 1, "_._01"},
        {"tab\there\x7f", 0x75, 1, "tab_here__01"},
        {"C:*?\"<>|", 0x75, 1, "C________01"},
        {"Bar\xe9", 0x75, 1, "Bar\xe9_01"},  // Windows-1252 letters stay
    };
    for (const auto& c : cases)
        EXPECT_EQ(CLogBase::BuildFileName(c.name, c.type, c.instance), c.part) << c.name;
}

TEST_F(LogsTest, SystemLogNameHeaderAndDefaultHeaderChoice) {
    EXPECT_EQ(system_.GetLogId(), 199);
    system_.WriteLine(L"line;1\r\n");
    system_.Close();
    EXPECT_EQ(SystemFile(), kSemicolonHeader + "line;1\r\n");

    TheSettings().DateFormat = 1;
    ChooseDefaultCsvHeader();
    EXPECT_EQ(GetDefaultCsvHeader(), ActionCsvHeaderComma);
    TheSettings().DateFormat = 2;
    ChooseDefaultCsvHeader();
    EXPECT_EQ(GetDefaultCsvHeader(), ActionCsvHeaderSemicolon);
    TheSettings().DateFormat = 0;
}

TEST_F(LogsTest, DeviceFileNamesOnTheThirteenthOfDecember) {
    DeviceLogs dev(3);
    dev.paramsValid = 1;
    EXPECT_EQ(dev.action.GetLogId(), 103);
    EXPECT_EQ(dev.data.GetLogId(), 203);
    dev.action.SetName("Bar 1", 0x75, 3);
    dev.data.SetName("", 0x75, 3);
    dev.action.WriteLine(L"a\r\n");
    dev.data.WriteLineEx(L"d\r\n", nullptr);
    dev.action.Close();
    dev.data.Close();
    EXPECT_TRUE(panel_.LogExists("Bar 1_03_20261213.Action.csv"));
    EXPECT_TRUE(panel_.LogExists("75_03_20261213.Data.csv"));
    EXPECT_EQ(dev.action.GetFilePath(), L"\\StorageCard\\LogFiles\\Bar 1_03_20261213.Action.csv");
}

TEST_F(LogsTest, SecondSetNameChangesNothing) {
    DeviceLogs dev(1);
    dev.action.SetName("First", 0x75, 1);
    SetTestClock(2026, 12, 14, 0, 0, 1);
    dev.action.SetName("Second", 0x76, 2);
    EXPECT_EQ(dev.action.GetNamePart(), "First_01");
    EXPECT_EQ(dev.action.GetDateStamp(), L"20261213");
}

TEST_F(LogsTest, HostileDeviceNameStaysInTheLogFolder) {
    const char name[] = "../..\\../..\\../...";  // 18 characters of separators and dots
    ASSERT_EQ(sizeof(name) - 1, 18u);
    DeviceLogs dev(2);
    dev.paramsValid = 1;
    dev.action.SetName(name, 0x75, 2);
    const std::string part = dev.action.GetNamePart();
    EXPECT_EQ(part.find('/'), std::string::npos);
    EXPECT_EQ(part.find('\\'), std::string::npos);
    EXPECT_EQ(part.find(".."), std::string::npos);
    dev.action.WriteLine(L"x;../..\\\r\n");
    dev.action.Close();
    EXPECT_TRUE(panel_.LogExists(part + "_20261213.Action.csv"));
    // Nothing was created outside the log folder.
    EXPECT_EQ(testsupport::ListHostDir(panel_.Root() + "/StorageCard").size(), 1u);
    // The CSV text keeps the name as it was written.
    EXPECT_NE(panel_.Log(part + "_20261213.Action.csv").find("x;../..\\"), std::string::npos);
}

TEST_F(LogsTest, KeptAsideLinesFollowTheHeaderInOrder) {
    DeviceLogs dev(4);
    dev.action.WriteLine(L"one\r\n");
    dev.action.WriteLine(L"two\r\n");
    dev.action.WriteLine(L"three\r\n");
    // The system log got the three lines at once.
    system_.FlushBuffer();
    EXPECT_EQ(SystemFile(), kSemicolonHeader + "one\r\ntwo\r\nthree\r\n");

    dev.action.Open();  // not named: traced, nothing else
    EXPECT_NE(panel_.TraceText().find("[INST=104][CLogBase::Open][!INIT_YET]"), std::string::npos);

    dev.action.SetName("Bar", 0x75, 4);
    dev.action.WriteLine(L"named but disabled\r\n");
    dev.paramsValid = 1;
    dev.action.WriteLine(L"four\r\n");
    dev.action.Close();
    EXPECT_EQ(panel_.Log("Bar_04_20261213.Action.csv"),
              kSemicolonHeader + "one\r\ntwo\r\nthree\r\nnamed but disabled\r\nfour\r\n");
    EXPECT_EQ(dev.action.GetKeptAsideChars(), 0u);
}

TEST_F(LogsTest, OwnHeaderAndNoSecondHeaderInAnExistingFile) {
    DeviceLogs dev(5);
    dev.paramsValid = 1;
    dev.data.SetHeader(L"Date;Time;Value\r\n");
    dev.data.SetName("Bar", 0x75, 5);
    dev.data.WriteLineEx(L"1\r\n", nullptr);
    dev.data.Close();
    dev.data.WriteLineEx(L"2\r\n", nullptr);  // opens the existing file again
    dev.data.Close();
    EXPECT_EQ(panel_.Log("Bar_05_20261213.Data.csv"), "Date;Time;Value\r\n1\r\n2\r\n");
    // Data lines never reach the system log.
    system_.FlushBuffer();
    EXPECT_EQ(SystemFile(), kSemicolonHeader);
}

// A run that ended between creating a file and writing its header leaves it
// empty; one that ended inside a line leaves that line torn. The next open
// gives the empty file its header, and takes a torn last line out (into the
// side file) instead of closing it into a record; a line that lacks only its
// LF is whole and gets it.
TEST_F(LogsTest, ReopenedFileLeftEmptyOrCutShortByAnEarlierRun) {
    const std::string header = "Date;Time;Value\r\n";
    const struct {
        const char* what;
        std::string before;
        std::string after;
        std::string aside;  // the side file of torn lines
    } cases[] = {
        {"empty", "", header + "new\r\n", ""},
        {"cut inside a line", header + "1\r\n2;4", header + "1\r\nnew\r\n", "2;4\r\n"},
        {"cut inside the header", "Date;Ti", header + "new\r\n", "Date;Ti\r\n"},
        {"cut between CR and LF", header + "1\r", header + "1\r\nnew\r\n", ""},
        {"whole", header + "1\r\n", header + "1\r\nnew\r\n", ""},
    };
    unsigned instance = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DeviceLogs dev(instance);
        dev.paramsValid = 1;
        dev.data.SetHeader(L"Date;Time;Value\r\n");
        dev.data.SetName("Bar", 0x75, instance);
        const std::string name = "Bar_" + std::to_string(instance) + "_20261213.Data.csv";
        std::ofstream(panel_.LogDir() + "/" + name, std::ios::binary) << c.before;
        dev.data.WriteLineEx(L"new\r\n", nullptr);
        dev.data.Close();
        EXPECT_EQ(panel_.Log(name), c.after);
        EXPECT_EQ(panel_.Log(name + ".torn"), c.aside);
        EXPECT_EQ(panel_.TraceText().find("[INST=2" + std::to_string(instance) + "][CLogBase::OpenNow][") !=
                      std::string::npos,
                  !c.aside.empty());
        ++instance;
    }
}

// What a flush or a close reports as written reaches the card (the file is
// synced, on the file layer's sync thread), so that a power cut keeps it; a
// log with nothing new is not synced again.
std::vector<std::pair<std::string, std::string>> g_synced;  // host path, its content then

void RecordSync(const char* hostPath, bool folder) {
    if (!folder)
        g_synced.emplace_back(hostPath, testsupport::ReadHostFile(hostPath));
}

TEST_F(LogsTest, FlushAndCloseSyncWhatTheyWroteToTheCard) {
    DeviceLogs dev(4);
    dev.paramsValid = 1;
    dev.action.SetName("Bar", 0x75, 4);
    dev.action.WriteLine(L"a;1\r\n");
    const std::string devicePath = panel_.LogDir() + "/Bar_04_20261213.Action.csv";
    const std::string systemPath = panel_.LogDir() + "/System_20261213.Action.csv";
    WaitForFileSyncs();  // those of the set-up
    g_synced.clear();
    SetSyncObserver(&RecordSync);
    dev.action.Flush();  // the log and the system log, as the export asks
    WaitForFileSyncs();
    const auto flushed = g_synced;
    dev.action.Flush();  // nothing new
    WaitForFileSyncs();
    const size_t afterIdle = g_synced.size();
    dev.action.WriteLine(L"a;2\r\n");
    dev.action.Close();
    WaitForFileSyncs();
    SetSyncObserver(nullptr);

    ASSERT_EQ(flushed.size(), 2u);
    EXPECT_EQ(flushed[0], std::make_pair(devicePath, kSemicolonHeader + "a;1\r\n"));
    EXPECT_EQ(flushed[1], std::make_pair(systemPath, kSemicolonHeader + "a;1\r\n"));
    EXPECT_EQ(afterIdle, 2u);
    ASSERT_EQ(g_synced.size(), 3u);
    EXPECT_EQ(g_synced[2], std::make_pair(devicePath, kSemicolonHeader + "a;1\r\na;2\r\n"));
}

// A card that holds a sync (a worn or busy one) keeps no writer of the logs
// waiting: the export's flush returns at once, and another device's lines,
// its flush and its close go on while the card still holds the first sync;
// once the card is done, every file is on it whole, its lines in order.
TEST_F(LogsTest, SyncHeldByTheCardKeepsNoWriterOfTheLogsWaiting) {
    DeviceLogs a(4);
    DeviceLogs b(5);
    a.paramsValid = 1;
    b.paramsValid = 1;
    a.action.SetName("A", 0x75, 4);
    b.action.SetName("B", 0x75, 5);
    a.action.WriteLine(L"a;0\r\n");
    std::vector<std::pair<std::string, std::string>> done;
    {
        testsupport::CardSyncs card(testsupport::CardSyncs::Kind::Held, std::chrono::seconds(5));
        a.action.Flush();  // as the export asks: the log and the system log
        ASSERT_TRUE(card.WaitBegun(1));
        for (int i = 1; i <= 50; ++i) {
            b.action.WriteLine((L"b;" + std::to_wstring(i) + L"\r\n").c_str());
            a.action.WriteLine((L"a;" + std::to_wstring(i) + L"\r\n").c_str());
        }
        b.action.Flush();
        b.action.Close();
        a.action.FlushBuffer();
        EXPECT_TRUE(card.StillHeld()) << "a writer waited for the card";
        EXPECT_EQ(card.Begun(), 1);
        card.Release();
        WaitForFileSyncs();
        done = card.Done();
    }
    std::string aLines = "a;0\r\n", bLines, both = "a;0\r\n";
    for (int i = 1; i <= 50; ++i) {
        aLines += "a;" + std::to_string(i) + "\r\n";
        bLines += "b;" + std::to_string(i) + "\r\n";
        both += "b;" + std::to_string(i) + "\r\n" + "a;" + std::to_string(i) + "\r\n";
    }
    const std::map<std::string, std::string> expected = {
        {panel_.LogDir() + "/A_04_20261213.Action.csv", kSemicolonHeader + aLines},
        {panel_.LogDir() + "/B_05_20261213.Action.csv", kSemicolonHeader + bLines},
        {panel_.LogDir() + "/System_20261213.Action.csv", kSemicolonHeader + both},
    };
    std::map<std::string, std::string> lastSynced;
    for (const auto& [path, text] : done)
        lastSynced[path] = text;
    EXPECT_EQ(lastSynced, expected);
    for (const auto& [path, text] : expected)
        EXPECT_EQ(testsupport::ReadHostFile(path), text) << path;
}

TEST_F(LogsTest, FlushedTraceIsSyncedToTheCard) {
    OpenTraceFile();
    Trace("[Sync][check]");
    WaitForFileSyncs();  // those of the set-up
    g_synced.clear();
    SetSyncObserver(&RecordSync);
    FlushTrace();
    WaitForFileSyncs();
    SetSyncObserver(nullptr);
    ASSERT_EQ(g_synced.size(), 1u);
    EXPECT_NE(g_synced[0].first.find("/Ostrel_20261213_"), std::string::npos) << g_synced[0].first;
    EXPECT_NE(g_synced[0].second.find("[Sync][check]"), std::string::npos);
}

TEST_F(LogsTest, NoHeaderWithoutOwnOrDefault) {
    SetDefaultCsvHeader(L"");
    DeviceLogs dev(6);
    dev.paramsValid = 1;
    dev.action.SetName("Bar", 0x75, 6);
    dev.action.WriteLineEx(L"x\r\n", nullptr);
    dev.action.Close();
    EXPECT_EQ(panel_.Log("Bar_06_20261213.Action.csv"), "x\r\n");
}

TEST_F(LogsTest, EndOfDayLineClosesTheOldDayAndTheSystemLogMoves) {
    DeviceLogs dev(7);
    dev.paramsValid = 1;
    dev.data.SetHeader(L"H\r\n");
    dev.data.SetName("Bar", 0x75, 7);
    dev.action.SetName("Bar", 0x75, 7);
    dev.data.WriteLineEx(L"evening\r\n", nullptr);
    dev.action.WriteLine(L"event day 1\r\n");
    SetTestClock(2026, 12, 13, 23, 57, 0);
    EXPECT_TRUE(dev.data.IsEndOfDayLineEmpty());
    dev.data.SetEndOfDayLine(L"end of day\r\n");
    EXPECT_FALSE(dev.data.IsEndOfDayLineEmpty());

    SetTestClock(2026, 12, 14, 0, 0, 5);
    dev.data.WriteLineEx(L"morning\r\n", nullptr);
    EXPECT_TRUE(dev.data.IsEndOfDayLineEmpty());
    EXPECT_EQ(panel_.Log("Bar_07_20261213.Data.csv"), "H\r\nevening\r\nend of day\r\n");
    dev.action.WriteLine(L"event day 2\r\n");
    dev.data.Close();
    dev.action.Close();
    system_.Close();
    EXPECT_EQ(panel_.Log("Bar_07_20261214.Data.csv"), "H\r\nmorning\r\n");
    EXPECT_EQ(panel_.Log("Bar_07_20261213.Action.csv"), kSemicolonHeader + "event day 1\r\n");
    EXPECT_EQ(panel_.Log("Bar_07_20261214.Action.csv"), kSemicolonHeader + "event day 2\r\n");
    EXPECT_EQ(SystemFile(kDay1), kSemicolonHeader + "event day 1\r\n");
    EXPECT_EQ(SystemFile(kDay2), kSemicolonHeader + "event day 2\r\n");
}

TEST_F(LogsTest, SystemLogRollsOverWithALogNamedAfterMidnight) {
    system_.WriteLine(L"before midnight\r\n");
    SetTestClock(2026, 12, 14, 0, 1, 0);
    DeviceLogs dev(8);
    dev.paramsValid = 1;
    dev.action.SetName("Late", 0x75, 8);  // already on the new day
    dev.action.WriteLine(L"after midnight\r\n");
    system_.Close();
    EXPECT_EQ(SystemFile(kDay1), kSemicolonHeader + "before midnight\r\n");
    EXPECT_EQ(SystemFile(kDay2), kSemicolonHeader + "after midnight\r\n");
    EXPECT_EQ(system_.GetDateStamp(), L"20261214");
}

TEST_F(LogsTest, BufferBoundary) {
    DeviceLogs dev(9);
    dev.paramsValid = 1;
    dev.action.SetName("Buf", 0x75, 9);
    SetDefaultCsvHeader(L"");
    const std::wstring filler(8000 - 2, L'f');
    dev.action.WriteLineEx((filler + L"\r\n").c_str(), nullptr);
    const std::string file = "Buf_09_20261213.Action.csv";
    EXPECT_EQ(panel_.Log(file).size(), 0u);  // all 8,000 bytes still buffered
    dev.action.WriteLineEx(std::wstring(189, L'a').c_str(), nullptr);
    EXPECT_EQ(panel_.Log(file).size(), 0u);  // 189 < 8192 - 8000 - 2
    dev.action.FlushBuffer();
    EXPECT_EQ(panel_.Log(file).size(), 8189u);

    dev.action.WriteLineEx(std::wstring(8000, L'b').c_str(), nullptr);
    // 8000 bytes buffered again; a line of 190 flushes them and goes straight to the file.
    dev.action.WriteLineEx(std::wstring(190, L'c').c_str(), nullptr);
    const std::string text = panel_.Log(file);
    ASSERT_EQ(text.size(), 8189u + 8000u + 190u);
    EXPECT_EQ(text.substr(8189, 8000), std::string(8000, 'b'));
    EXPECT_EQ(text.substr(8189 + 8000), std::string(190, 'c'));
}

TEST_F(LogsTest, LineLongerThanTheBufferIsWrittenWhole) {
    DeviceLogs dev(10);
    dev.paramsValid = 1;
    dev.data.SetHeader(L"");
    SetDefaultCsvHeader(L"");
    dev.data.SetName("Long", 0x75, 10);
    dev.data.WriteLineEx(L"short\r\n", nullptr);
    dev.data.WriteLineEx((std::wstring(3000, L'L') + L"\r\n").c_str(), nullptr);
    dev.data.Close();
    EXPECT_EQ(panel_.Log("Long_10_20261213.Data.csv"), "short\r\n" + std::string(3000, 'L') + "\r\n");
}

TEST_F(LogsTest, RingOfRecentLines) {
    DeviceLogs dev(11);
    EXPECT_FALSE(dev.action.GetRecentLine(10).has_value());
    EXPECT_FALSE(dev.action.GetRecentLine(-1).has_value());
    EXPECT_EQ(dev.action.GetRecentLine(0), std::wstring());
    for (int i = 1; i <= 11; ++i)
        dev.action.PushRecentLine((L"line " + std::to_wstring(i)).c_str());
    EXPECT_EQ(dev.action.GetRecentIndex(), 1);
    EXPECT_EQ(dev.action.GetRecentLine(0), L"line 11");
    EXPECT_EQ(dev.action.GetRecentLine(1), L"line 2");
    EXPECT_EQ(dev.action.GetRecentLine(9), L"line 10");

    dev.action.PushRecentLine(std::wstring(300, L'x').c_str());
    EXPECT_EQ(dev.action.GetRecentLine(1), std::wstring(127, L'x'));
    // Characters beyond 16 bits take two of the 127 places and come back
    // whole; one that would be cut in half is left out.
    dev.action.PushRecentLine(L"\u00c4 \U0001F50B ok");
    EXPECT_EQ(dev.action.GetRecentLine(2), L"\u00c4 \U0001F50B ok");
    dev.action.PushRecentLine((std::wstring(126, L'y') + L"\U0001F50B").c_str());
    EXPECT_EQ(dev.action.GetRecentLine(3), std::wstring(126, L'y'));

    system_.ClearRecentLines();
    dev.action.AddRecentLine(L"both");
    EXPECT_EQ(dev.action.GetRecentLine(4), L"both");
    EXPECT_EQ(system_.GetRecentLine(0), L"both");
    EXPECT_EQ(system_.GetRecentIndex(), 1);
    dev.data.PushRecentLine(L"data only");
    EXPECT_EQ(system_.GetRecentIndex(), 1);

    dev.action.ClearRecentLines();
    EXPECT_EQ(dev.action.GetRecentIndex(), 0);
    EXPECT_EQ(dev.action.GetRecentLine(0), std::wstring());
}

TEST_F(LogsTest, BrowseFunctionsHaveNoEffect) {
    DeviceLogs dev(12);
    dev.action.BeginBrowse();
    dev.action.ScanFileDates();
    int y = 1, m = 2, d = 3;
    dev.action.GetFileDate(0, y, m, d);
    EXPECT_EQ(y * 100 + m * 10 + d, 123);
    EXPECT_EQ(dev.action.GetNrOfPages(), 1);
    EXPECT_EQ(dev.action.GetNrOfFileDates(), 0);
    dev.action.EndBrowse();
}

TEST_F(LogsTest, RenameMovesTodaysFileAndNeverReplaces) {
    DeviceLogs dev(13);
    dev.paramsValid = 1;
    dev.action.SetName("Old", 0x75, 1);
    dev.action.WriteLineEx(L"old name\r\n", nullptr);
    EXPECT_EQ(dev.action.Rename("New", 0x75, 1), 1);
    dev.action.WriteLineEx(L"new name\r\n", nullptr);
    dev.action.Close();
    EXPECT_FALSE(panel_.LogExists("Old_01_20261213.Action.csv"));
    EXPECT_EQ(panel_.Log("New_01_20261213.Action.csv"), kSemicolonHeader + "old name\r\nnew name\r\n");

    // The target is taken: the move fails, the other file is kept as it was.
    DeviceLogs other(14);
    other.paramsValid = 1;
    other.action.SetName("Taken", 0x75, 1);
    other.action.WriteLineEx(L"taken\r\n", nullptr);
    other.action.Close();
    // The move runs on the file layer's thread, which traces its failure.
    EXPECT_EQ(dev.action.Rename("Taken", 0x75, 1), 1);
    EXPECT_NE(panel_.TraceText().find("[INST=113][LOGBASE][UNABLE TO RENAME "
                                      "'\\StorageCard\\LogFiles\\New_01_20261213.Action.csv' TO "
                                      "'\\StorageCard\\LogFiles\\Taken_01_20261213.Action.csv']"),
              std::string::npos);
    EXPECT_TRUE(panel_.LogExists("New_01_20261213.Action.csv"));
    // The log goes on under the new name, appending to the existing file.
    dev.action.WriteLineEx(L"after failed rename\r\n", nullptr);
    dev.action.Close();
    EXPECT_EQ(panel_.Log("Taken_01_20261213.Action.csv"), kSemicolonHeader + "taken\r\nafter failed rename\r\n");
}

TEST_F(LogsTest, RenameIfDatedTakesOverAnotherPortsFile) {
    // The device's file of today under port 2 ...
    {
        DeviceLogs before(15);
        before.paramsValid = 1;
        before.action.SetName("Moved", 0x75, 2);
        before.action.WriteLineEx(L"at port 2\r\n", nullptr);
    }
    // ... is taken over by the same device now at port 5.
    DeviceLogs dev(16);
    dev.paramsValid = 1;
    EXPECT_EQ(dev.action.RenameIfDated("Moved", 0x75, 5, 2), 1);
    EXPECT_EQ(dev.action.GetNamePart(), "Moved_05");
    EXPECT_FALSE(dev.action.IsOpen());
    EXPECT_FALSE(dev.action.IsNamed());
    EXPECT_EQ(panel_.Log("Moved_05_20261213.Action.csv"), kSemicolonHeader + "at port 2\r\n");
    // No file under port 2 any more: the file layer's thread traces the move
    // that failed.
    EXPECT_EQ(dev.action.RenameIfDated("Moved", 0x75, 6, 2), 1);
    EXPECT_NE(panel_.TraceText().find("[INST=116][LOGBASE][UNABLE TO RENAME "
                                      "'\\StorageCard\\LogFiles\\Moved_02_20261213.Action.csv' TO "
                                      "'\\StorageCard\\LogFiles\\Moved_06_20261213.Action.csv']"),
              std::string::npos);
}

TEST_F(LogsTest, KeptAsideTextIsBounded) {
    DeviceLogs dev(17);
    // Data log: 1,024-byte buffer, so at most 1,024 characters kept aside.
    for (int i = 0; i < 30; ++i) {
        const std::wstring line = (i < 10 ? L"0" : L"") + std::to_wstring(i) + L":" + std::wstring(95, L'k') + L"\r\n";
        dev.data.WriteLineEx(line.c_str(), nullptr);
    }
    EXPECT_LE(dev.data.GetKeptAsideChars(), static_cast<size_t>(DATA_LOG_BUFFER_SIZE));
    EXPECT_EQ(CountOf(panel_.TraceText(), "[INST=217][CLogBase::KeepAside][FULL]"), 1u);
    dev.data.SetHeader(L"");
    SetDefaultCsvHeader(L"");
    dev.data.SetName("Bound", 0x75, 17);
    dev.paramsValid = 1;
    dev.data.Open();
    dev.data.Close();
    const std::string text = panel_.Log("Bound_17_20261213.Data.csv");
    // The newest lines, whole and in order, ending with line 29.
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.size() % 100, 0u);
    EXPECT_EQ(text.substr(text.size() - 100, 3), "29:");
    EXPECT_EQ(text.substr(0, 3), std::to_string(30 - text.size() / 100) + ":");
}

TEST_F(LogsTest, NoStorageCardDropsLinesAndKeepsTheKeptAside) {
    TheLogState().StorageCardPresent = 0;
    DeviceLogs dev(18);
    dev.action.WriteLine(L"kept\r\n");
    dev.paramsValid = 1;
    dev.action.SetName("NoCard", 0x75, 18);
    dev.action.WriteLine(L"dropped\r\n");
    EXPECT_FALSE(dev.action.IsOpen());
    EXPECT_FALSE(panel_.LogExists("NoCard_18_20261213.Action.csv"));
    TheLogState().StorageCardPresent = 1;
    dev.action.WriteLine(L"later\r\n");
    dev.action.Close();
    EXPECT_EQ(panel_.Log("NoCard_18_20261213.Action.csv"), kSemicolonHeader + "kept\r\nlater\r\n");
}

TEST_F(LogsTest, LogFolderThatIsAFile) {
    system_.Close();
    // The close's work on the file layer's thread is over before the folder
    // goes: a late open would make the folder again under the file put there.
    WaitForFileSyncs();
    testsupport::RemoveTree(panel_.LogDir());
    { std::ofstream(panel_.LogDir()) << "not a folder"; }
    DeviceLogs dev(19);
    dev.paramsValid = 1;
    dev.action.SetName("Blocked", 0x75, 19);
    dev.action.WriteLine(L"waits\r\n");
    dev.action.WriteLine(L"waits too\r\n");
    EXPECT_EQ(testsupport::ReadHostFile(panel_.LogDir()), "not a folder");
    // The folder comes back: the block written next opens the file, and the
    // lines that waited in the buffer reach it in their order.
    testsupport::RemoveTree(panel_.LogDir());
    ::mkdir(panel_.LogDir().c_str(), 0755);
    dev.action.WriteLine(L"written\r\n");
    dev.action.Close();
    EXPECT_EQ(panel_.Log("Blocked_19_20261213.Action.csv"), kSemicolonHeader + "waits\r\nwaits too\r\nwritten\r\n");
}

TEST_F(LogsTest, CardRemovedWhileLogsAreOpen) {
    DeviceLogs dev(20);
    dev.paramsValid = 1;
    dev.action.SetName("Gone", 0x75, 20);
    dev.action.WriteLine(L"before\r\n");
    testsupport::RemoveTree(panel_.Root() + "/StorageCard");
    dev.action.WriteLine(L"while removed\r\n");
    dev.action.Flush();
    SetTestClock(2026, 12, 14, 0, 0, 1);
    dev.action.WriteLine(L"new day, no card\r\n");
    dev.action.Close();
    system_.Close();
    // Nothing is made in place of the card.
    WaitForFileSyncs();
    EXPECT_FALSE(testsupport::HostFileExists(panel_.Root() + "/StorageCard"));
}

// A full card: writes past a size limit fail. Run in a child process, whose
// file-size limit does not reach the test program.
TEST_F(LogsTest, FullCardLosesNoLineOfAnotherLog) {
    SetDefaultCsvHeader(L"");
    DeviceLogs big(21);
    DeviceLogs small(22);
    big.paramsValid = 1;
    small.paramsValid = 1;
    big.data.SetName("Big", 0x75, 21);
    small.data.SetName("Small", 0x75, 22);
    big.data.Open();
    small.data.Open();
    // The file thread idle first: a fork while it allocates would leave the
    // child an allocator lock that no thread of its own lets go (the
    // sanitizers' allocators take no care of a fork).
    WaitForFileSyncs();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        for (int i = 0; i < 100; ++i) {
            big.data.WriteLineEx((std::wstring(98, L'B') + L"\r\n").c_str(), nullptr);
            small.data.WriteLineEx((std::to_wstring(i % 10) + L"\r\n").c_str(), nullptr);
            if (i % 20 == 19) {
                big.data.FlushBuffer();
                small.data.FlushBuffer();
            }
        }
        big.data.Close();
        small.data.Close();
        const std::string s = panel_.Log("Small_22_20261213.Data.csv");
        const bool ok = s.size() == 300 && CountOf(s, "\r\n") == 100 &&
                        panel_.Log("Big_21_20261213.Data.csv").size() <= 4096 &&
                        CountOf(panel_.TraceText(), "[INST=221][CLogBase::WriteFile]") >= 1;
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Two device logs written from two threads, each copied into the system log,
// and a flusher thread: every line arrives whole, once and in its order.
TEST_F(LogsTest, ConcurrentWritersAndFlusherKeepEveryLineWhole) {
    SetDefaultCsvHeader(L"");
    system_.Close();
    WaitForFileSyncs();
    testsupport::RemoveTree(panel_.LogDir() + "/System_20261213.Action.csv");
    system_.Open();
    DeviceLogs a(23);
    DeviceLogs b(24);
    a.paramsValid = 1;
    b.paramsValid = 1;
    a.action.SetName("A", 0x75, 1);
    b.action.SetName("B", 0x75, 2);
    constexpr int kLines = 3000;
    std::atomic<bool> done{false};
    // The writers keep to what the card takes, as the panel's few lines a
    // second do: far from the bound of the lines waiting for the card.
    auto writer = [](DeviceLogs& dev, char tag) {
        for (int i = 0; i < kLines; ++i) {
            while (FileWorkQueuedBytes() > FILE_WORK_BOUND_BYTES / 2)
                std::this_thread::yield();
            wchar_t line[128];
            std::swprintf(line, 128, L"%c;%05d;%ls\r\n", tag, i, std::wstring(40 + i % 50, tag).c_str());
            dev.action.WriteLine(line);
            dev.action.AddRecentLine(line);
        }
    };
    std::thread flusher([&] {
        while (!done.load()) {
            a.action.Flush();
            b.action.FlushBuffer();
            std::this_thread::yield();
        }
    });
    std::thread ta(writer, std::ref(a), 'A');
    std::thread tb(writer, std::ref(b), 'B');
    ta.join();
    tb.join();
    done = true;
    flusher.join();
    a.action.Close();
    b.action.Close();
    system_.Close();

    auto check = [](const std::string& text, char tag, int expected) {
        int next = 0;
        int count = 0;
        size_t pos = 0;
        while (pos < text.size()) {
            const size_t end = text.find("\r\n", pos);
            if (end == std::string::npos)
                return ::testing::AssertionFailure() << "unterminated line at " << pos;
            const std::string line = text.substr(pos, end - pos);
            pos = end + 2;
            if (line[0] != tag)
                continue;
            const int seq = std::stoi(line.substr(2, 5));
            if (seq != next)
                return ::testing::AssertionFailure() << tag << " expected " << next << " got " << seq;
            if (line != std::string(1, tag) + ";" + line.substr(2, 5) + ";" + std::string(40 + seq % 50, tag))
                return ::testing::AssertionFailure() << "broken line " << line;
            ++next;
            ++count;
        }
        if (count != expected)
            return ::testing::AssertionFailure() << tag << " count " << count;
        return ::testing::AssertionSuccess();
    };
    EXPECT_TRUE(check(panel_.Log("A_01_20261213.Action.csv"), 'A', kLines));
    EXPECT_TRUE(check(panel_.Log("B_02_20261213.Action.csv"), 'B', kLines));
    const std::string sys = SystemFile();
    EXPECT_TRUE(check(sys, 'A', kLines));
    EXPECT_TRUE(check(sys, 'B', kLines));
    EXPECT_EQ(CountOf(sys, "\r\n"), 2u * kLines);
    EXPECT_EQ(LinesNotKept(LogCardFile::Kind::Csv), 0u);
}

TEST(SystemLogSetUp, StartAndStopAndTheFirstActionLogRegisters) {
    TempPanel panel;
    SetTestClock(2026, 12, 13, 8, 0, 0);
    TheLogState().SystemLog.store(nullptr);
    {
        auto buffer = std::make_unique<uint8_t[]>(SYSTEM_LOG_BUFFER_SIZE);
        CActionLog app;
        CActionLog device;
        CDataLog data;
        EXPECT_EQ(TheLogState().SystemLog.load(), &app);
        TheSettings().DateFormat = 1;
        StartSystemLog(app, buffer.get());
        TheSettings().DateFormat = 0;
        EXPECT_TRUE(app.IsOpen());
        EXPECT_EQ(app.GetLogId(), 199);
        app.WriteLine(L"2026/12/13,08:00:00,start\r\n");
        StopSystemLog(app);
        EXPECT_EQ(panel.Log("System_20261213.Action.csv"),
                  WideToCp1252(ActionCsvHeaderComma) + "2026/12/13,08:00:00,start\r\n");
    }
    EXPECT_EQ(TheLogState().SystemLog.load(), nullptr);
    SetDefaultCsvHeader(L"");
}

}  // namespace

namespace {

TEST(LogWithoutBuffer, LinesAreTracedAndDropped) {
    TempPanel panel;
    SetTestClock(2026, 12, 13, 9, 0, 0);
    CLogBase* saved = TheLogState().SystemLog.exchange(nullptr);
    {
        CDataLog log;
        log.Init(30, nullptr, 0, static_cast<const int*>(nullptr));
        SetDefaultCsvHeader(L"");
        log.SetName("NoBuf", 0x75, 30);
        log.WriteLineEx(L"dropped\r\n", nullptr);
        EXPECT_TRUE(log.IsOpen());
        log.Close();
        EXPECT_EQ(panel.Log("NoBuf_30_20261213.Data.csv"), "");
        EXPECT_NE(panel.TraceText().find("[INST=230][CLogBase::WriteToBuffer][BufferNotPrepaired...]"),
                  std::string::npos);
    }
    TheLogState().SystemLog.store(saved);
}

}  // namespace
