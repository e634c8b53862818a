#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/logcard.h"
#include "core/trace.h"
#include "platform/files.h"
#include "test_logs_support.h"
#include "test_settings_support.h"

using testsupport::PanelFixture;
using testsupport::ReadHostFile;
using testsupport::Time;

namespace {

// "\r\n" + "DD-MM-YYYY HH:MM:SS.hh" + ": "
constexpr size_t kPrefix = 26;

class TraceTest : public PanelFixture {
protected:
    // Opens the run's trace file as the start-up does.
    void StartTrace() {
        InsertCard();
        TheLogState().TraceOpenAllowed = 1;
        OpenTraceFile();
        ASSERT_FALSE(TraceFileNameForTest().empty());
    }
    std::vector<std::string> LogFileNames() const {
        std::vector<std::string> names;
        WaitForFileSyncs();
        if (std::filesystem::exists(LogFolder()))
            for (const auto& e : std::filesystem::directory_iterator(LogFolder()))
                names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string LogFile(const std::string& name) const { return ReadHostFile(LogFolder() / name); }
    static std::string Version(const char* stamp) {
        return std::string("\r\n") + stamp + ": [Ostrel HMI Version: V1.4.7]";
    }
};

TEST_F(TraceTest, TimestampTexts) {
    EXPECT_STREQ(GetTimestampText(), "03-12-2026 10:20:30.45");
    EXPECT_STREQ(GetDateStampText(), "03-12-2026");
    EXPECT_STREQ(GetTimeStampText(), "10:20:30.45");
    SetManualClock(Time(2027, 1, 9, 7, 5, 3, 9));
    TheServiceValues().SoftClockMs = 0;  // the hundredths are the soft clock's, not the host clock's
    EXPECT_STREQ(GetTimestampText(), "09-01-2027 07:05:03.00");
}

TEST_F(TraceTest, FreshFileStartsWithTheVersionLine) {
    StartTrace();
    EXPECT_EQ(LogFileNames(), std::vector<std::string>{"Ostrel_20261203_102030.log"});
    AdvanceManualClock(120);
    TheServiceValues().SoftClockMs = 570;
    Trace("[USB][FOUND]");
    TraceInst("[CLogBase::Open][!INIT_YET]", 199);
    Trace("[CCom][%S][%s][%ld][%lu][%I64d][%02X]", L"caf\xE9", "narrow", int32_t(-5), uint32_t(4000000000u),
          int64_t(1) << 40, 0xAB);
    EXPECT_EQ(LogFile("Ostrel_20261203_102030.log"), "");  // still in the buffer
    CloseTraceFile();
    EXPECT_EQ(LogFile("Ostrel_20261203_102030.log"),
              Version("03-12-2026 10:20:30.45") +
                  "\r\n03-12-2026 10:20:30.57: [USB][FOUND]"
                  "\r\n03-12-2026 10:20:30.57: [INST=199][CLogBase::Open][!INIT_YET]"
                  "\r\n03-12-2026 10:20:30.57: [CCom][caf\xE9][narrow][-5][4000000000][1099511627776][AB]");
}

TEST_F(TraceTest, NoStorageCardWritesNothing) {
    CreateLogFolder();  // the card is missing: no folder is made for it
    EXPECT_EQ(ProbeStorageCard(), 0);
    TheLogState().TraceOpenAllowed = 1;
    OpenTraceFile();
    Trace("[X]");
    FlushTrace();
    CloseTraceFile();
    EXPECT_FALSE(std::filesystem::exists(Host("StorageCard")));
    EXPECT_EQ(TraceBufferedBytes(), 0u);
}

TEST_F(TraceTest, AnEmptyCardIsFoundOnceTheLogFolderIsMade) {
    std::filesystem::create_directories(Host("StorageCard"));
    CreateLogFolder();
    EXPECT_TRUE(std::filesystem::is_directory(LogFolder()));
    EXPECT_EQ(ProbeStorageCard(), 1);
    EXPECT_EQ(TheLogState().StorageCardPresent.load(), 1);
}

TEST_F(TraceTest, FileThatCannotBeCreatedIsReportedOnceAndRetried) {
    InsertCard();
    std::filesystem::remove_all(LogFolder());
    TheLogState().TraceOpenAllowed = 1;
    ::testing::internal::CaptureStderr();
    OpenTraceFile();
    Trace("[waits 1]");
    FlushTrace();
    Trace("[waits 2]");
    FlushTrace();
    WaitForFileSyncs();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("OPEN_FAILED"), std::string::npos);

    // The file layer tries again with the next block: the lines it could not
    // write are counted, those still in the buffer reach the file.
    std::filesystem::create_directories(LogFolder());
    Trace("[kept]");
    CloseTraceFile();
    ASSERT_EQ(LogFileNames().size(), 1u);
    EXPECT_EQ(LogFile(LogFileNames()[0]), Version("03-12-2026 10:20:30.45") + "\r\n03-12-2026 10:20:30.45: [kept]");
}

// Every line starts with its line end: the file ends with its last line's
// text, no line end after it. A trace opened again on the same file goes on
// with a line of its own. (An earlier close ended the last line with CR LF,
// which no reader of the file needs.)
TEST_F(TraceTest, TheFileEndsWithItsLastLinesText) {
    StartTrace();
    Trace("[end]");
    CloseTraceFile();
    const std::string name = LogFileNames()[0];
    std::string file = LogFile(name);
    ASSERT_GE(file.size(), 5u);
    EXPECT_EQ(file.substr(file.size() - 5), "[end]");
    OpenTraceFile();  // the same second: the same file
    Trace("[again]");
    CloseTraceFile();
    ASSERT_EQ(LogFileNames(), std::vector<std::string>{name});
    const std::string tail = "[end]" + Version("03-12-2026 10:20:30.45") + "\r\n03-12-2026 10:20:30.45: [again]";
    file = LogFile(name);
    ASSERT_GE(file.size(), tail.size());
    EXPECT_EQ(file.substr(file.size() - tail.size()), tail);
}

TEST_F(TraceTest, ClosedForGoodAfterTheRun) {
    StartTrace();
    Trace("[end]");
    CloseTraceFile();
    TheLogState().TraceOpenAllowed = 0;
    Trace("[from a static destructor]");
    EXPECT_EQ(LogFileNames().size(), 1u);
    EXPECT_EQ(LogFile(LogFileNames()[0]).find("destructor"), std::string::npos);
    // Open again while allowed: a new line reopens (a new file of this time).
    TheLogState().TraceOpenAllowed = 1;
    AdvanceManualClock(2000);
    Trace("[again]");
    CloseTraceFile();
    EXPECT_EQ(LogFileNames(), (std::vector<std::string>{"Ostrel_20261203_102030.log", "Ostrel_20261203_102032.log"}));
}

TEST_F(TraceTest, FlushWritesTheBufferAndKeepsTheFileOpen) {
    StartTrace();
    Trace("[a]");
    EXPECT_GT(TraceBufferedBytes(), 0u);
    FlushTrace();
    EXPECT_EQ(TraceBufferedBytes(), 0u);
    const std::string name = LogFileNames()[0];
    EXPECT_EQ(LogFile(name), Version("03-12-2026 10:20:30.45") + "\r\n03-12-2026 10:20:30.45: [a]");
    Trace("[b]");
    CloseTraceFile();
    EXPECT_EQ(LogFile(name), Version("03-12-2026 10:20:30.45") + "\r\n03-12-2026 10:20:30.45: [a]" +
                                 "\r\n03-12-2026 10:20:30.45: [b]");
}

TEST_F(TraceTest, TextLongerThanTheLimitIsCut) {
    StartTrace();
    Trace("%s", std::string(5000, 'a'));
    Trace("[next]");
    CloseTraceFile();
    const std::string file = LogFile(LogFileNames()[0]);
    const std::string expect = Version("03-12-2026 10:20:30.45") +
                               "\r\n03-12-2026 10:20:30.45: " + std::string(TRACE_MAX_TEXT, 'a') +
                               "\r\n03-12-2026 10:20:30.45: [next]";
    EXPECT_EQ(file, expect);
}

// Fills the buffer to exactly `target` bytes with lines of text.
void FillBufferTo(size_t target) {
    while (TraceBufferedBytes() < target) {
        const size_t room = target - TraceBufferedBytes();
        ASSERT_GT(room, kPrefix);
        const size_t text =
            room - kPrefix <= TRACE_MAX_TEXT ? room - kPrefix : std::min(TRACE_MAX_TEXT, room - 2 * kPrefix - 1);
        Trace("%s", std::string(text, 'x'));
    }
    ASSERT_EQ(TraceBufferedBytes(), target);
}

TEST_F(TraceTest, BufferBoundary) {
    struct Case {
        size_t buffered;  // u before the line
        size_t text;      // text length of the line (n = prefix + text)
        bool appended;
    };
    const Case cases[] = {
        {TRACE_BUFFER_SIZE - 1 - kPrefix - 1000, 1000, true},  // u + n == 32,767
        {TRACE_BUFFER_SIZE - kPrefix - 1000, 1000, false},     // u + n == 32,768
        {TRACE_BUFFER_SIZE - kPrefix - 10, 1000, false},       // far past the end
        {TRACE_BUFFER_SIZE - 1 - kPrefix - 10, 10, true},      // a short line in the last room
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.buffered + c.text);
        ResetTraceForTest();
        std::filesystem::remove_all(LogFolder());
        StartTrace();
        FillBufferTo(c.buffered);
        const std::string name = LogFileNames()[0];
        Trace("%s", std::string(c.text, 'L'));
        const std::string line = "\r\n03-12-2026 10:20:30.45: " + std::string(c.text, 'L');
        if (c.appended) {
            EXPECT_EQ(TraceBufferedBytes(), c.buffered + kPrefix + c.text);
            EXPECT_EQ(LogFile(name), "");
        } else {
            // The buffer went out first, then the line straight after it.
            EXPECT_EQ(TraceBufferedBytes(), 0u);
            const std::string file = LogFile(name);
            EXPECT_EQ(file.size(), c.buffered + line.size());
            EXPECT_EQ(file.substr(c.buffered), line);
        }
        Trace("[after]");
        CloseTraceFile();
        const std::string file = LogFile(name);
        EXPECT_EQ(file.substr(file.size() - line.size() - 33), line + "\r\n03-12-2026 10:20:30.45: [after]");
    }
}

TEST_F(TraceTest, MidnightStartsANewFile) {
    SetManualClock(Time(2026, 12, 3, 23, 59, 59, 500));
    TheServiceValues().SoftClockMs = 500;
    StartTrace();
    Trace("[before]");
    AdvanceManualClock(1000);  // 00:00:00.500 of the next day
    Trace("[after]");
    CloseTraceFile();
    ASSERT_EQ(LogFileNames(), (std::vector<std::string>{"Ostrel_20261203_235959.log", "Ostrel_20261204_000000.log"}));
    EXPECT_EQ(LogFile("Ostrel_20261203_235959.log"),
              Version("03-12-2026 23:59:59.50") + "\r\n03-12-2026 23:59:59.50: [before]");
    EXPECT_EQ(LogFile("Ostrel_20261204_000000.log"),
              Version("04-12-2026 00:00:00.50") + "\r\n04-12-2026 00:00:00.50: [after]");
}

TEST_F(TraceTest, FourThreadsKeepLinesWholeAndInOrder) {
    StartTrace();
    constexpr int kThreads = 4;
    constexpr int kLines = 1500;  // well past the buffer several times
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) {
                // The tracers keep to what the card takes, as the panel's
                // threads do: far from the bound of the blocks waiting for it.
                while (FileWorkQueuedBytes() > FILE_WORK_BOUND_BYTES / 2)
                    std::this_thread::yield();
                if (t == 0 && i % 100 == 0)
                    FlushTrace();  // the export's flush runs beside the tracing
                TraceInst("[worker][%d][%s]", static_cast<uint16_t>(t), i, "payload-of-some-length");
            }
        });
    for (std::thread& th : threads)
        th.join();
    CloseTraceFile();
    std::string file = LogFile(LogFileNames()[0]);
    ASSERT_NE(file.substr(file.size() - 2), "\r\n");  // the last line's text ends the file
    std::map<int, int> next;
    size_t lines = 0;
    size_t pos = 0;
    const std::string version = Version("03-12-2026 10:20:30.45");
    ASSERT_EQ(file.compare(0, version.size(), version), 0);
    pos = version.size();
    while (pos < file.size()) {
        const size_t end = file.find("\r\n", pos + 2);
        const std::string line = file.substr(pos, (end == std::string::npos ? file.size() : end) - pos);
        pos = end == std::string::npos ? file.size() : end;
        int inst = -1, i = -1;
        char tail[64] = {};
        ASSERT_EQ(
            std::sscanf(line.c_str(), "\r\n03-12-2026 10:20:30.45: [INST=%d][worker][%d][%63[^]]]", &inst, &i, tail), 3)
            << line;
        EXPECT_STREQ(tail, "payload-of-some-length");
        EXPECT_EQ(i, next[inst]) << "thread " << inst;
        next[inst] = i + 1;
        ++lines;
    }
    EXPECT_EQ(lines, size_t{kThreads} * kLines);
    EXPECT_EQ(LinesNotKept(LogCardFile::Kind::Trace), 0u);
}

}  // namespace

namespace {

// The application's order over a run: folder, probe, open, clean-ups, the run,
// the final close.
TEST_F(TraceTest, StartUpAndEndOfARun) {
    std::filesystem::create_directories(Host("StorageCard"));
    CreateLogFolder();
    ASSERT_EQ(ProbeStorageCard(), 1);
    TheLogState().TraceOpenAllowed = 1;
    OpenTraceFile();
    OpenTraceFile();  // already open: nothing
    CleanupOldFiles(L"\\Flash");
    CleanupOldFiles(L"\\STORAGECARD");
    Trace("ComPort opened.");
    CloseTraceFile();
    TheLogState().TraceOpenAllowed = 0;
    Trace("[late]");
    ASSERT_EQ(LogFileNames(), std::vector<std::string>{"Ostrel_20261203_102030.log"});
    EXPECT_EQ(LogFile(LogFileNames()[0]),
              Version("03-12-2026 10:20:30.45") + "\r\n03-12-2026 10:20:30.45: ComPort opened.");
}

}  // namespace

namespace {

// What a test reads as traced since its last look is the lines traced since
// then, each whole from its line end on: also when the clock set back a day
// opens a file that sorts before the one open, and when the open file is
// removed and made again at its name.
TEST(TraceReader, FreshLinesAreWholeAcrossAnEarlierDaysFileAndAFileMadeAgain) {
    SetTestClock(2026, 12, 14, 9, 0, 0);
    testsupport::TempPanel panel;
    Trace("[first]");
    EXPECT_NE(panel.NewTraceText().find("[first]"), std::string::npos);
    SetTestClock(2026, 12, 13, 10, 0, 0);
    Trace("[second]");
    ASSERT_EQ(testsupport::ListHostDir(panel.LogDir()),
              (std::vector<std::string>{"Ostrel_20261213_100000.log", "Ostrel_20261214_090000.log"}));
    std::string fresh = panel.NewTraceText();
    EXPECT_EQ(fresh.rfind("\r\n13-12-2026 10:00:00.", 0), 0u) << fresh;
    EXPECT_EQ(testsupport::CountOf(fresh, "\r\n"), 2u) << fresh;  // its version line and the line
    EXPECT_EQ(fresh.substr(fresh.size() - 8), "[second]") << fresh;

    Trace("[third]");
    EXPECT_EQ(panel.NewTraceText().substr(26), "[third]");
    std::filesystem::remove(panel.LogDir() + "/Ostrel_20261213_100000.log");
    Trace("[fourth]");
    fresh = panel.NewTraceText();
    EXPECT_EQ(fresh.rfind("\r\n13-12-2026 10:00:00.", 0), 0u) << fresh;
    EXPECT_NE(fresh.find(": [fourth]"), std::string::npos) << fresh;
    EXPECT_EQ(testsupport::CountOf(fresh, "[third]"), 0u) << fresh;
}

}  // namespace
