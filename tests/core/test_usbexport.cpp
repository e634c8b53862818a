// The USB log export against stub stick and card folders, driven pass by pass
// with the manual clock.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/catalog.h"
#include "core/logs.h"
#include "core/popuprequests.h"
#include "core/settings.h"
#include "core/sysservices.h"
#include "core/usbexport.h"
#include "platform/paths.h"
#include "test_catalog_support.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadHostFile;
using testsupport::WriteHostFile;

// Free bytes of the stick as the test says; negative: the file system's own.
long long g_stickFree = -1;

bool StickSpace(LPCTSTR path, ULONGLONG* freeBytes, ULONGLONG* totalBytes) {
    if (g_stickFree < 0 || std::wstring(path).find(L"HardDisk") == std::wstring::npos)
        return false;
    *freeBytes = static_cast<ULONGLONG>(g_stickFree);
    *totalBytes = 1u << 30;
    return true;
}

// Flushes the one device log of a test (the device objects' logs in the program).
CLogBase* g_deviceLog = nullptr;
int g_deviceFlushes = 0;
void FlushDeviceLogs() {
    ++g_deviceFlushes;
    if (g_deviceLog != nullptr)
        g_deviceLog->FlushBuffer();
}

class UsbExport : public ::testing::Test {
protected:
    void SetUp() override {
        SetTestClock(2026, 12, 13, 10, 0, 0);
        SetManualSleepAdvances(true);
        ResetSoftClock();
        SoftClockTick();
        SetDiskSpaceHook(&StickSpace);
        g_stickFree = -1;
        g_deviceLog = nullptr;
        g_deviceFlushes = 0;
        requests_.UsbPopupRequest = 0;
        TheUserSession().CurrentUserLevel = USER_LEVEL_EXPERT;
    }
    void TearDown() override {
        SetDiskSpaceHook(nullptr);
        SetManualSleepAdvances(false);
        TheUserSession().CurrentUserLevel = 0;
        requests_.UsbPopupRequest = 0;
    }
    fs::path Root() const { return panel_.Root(); }
    fs::path Stick() const { return Root() / "HardDisk"; }
    fs::path Card() const { return panel_.LogDir(); }
    void CardFile(const std::string& name, const std::string& bytes) const { WriteHostFile(Card() / name, bytes); }

    // Log-export passes until the export rests in `state` (at most `limit` passes).
    int RunUntil(int32_t state, int limit = 40) {
        for (int i = 0; i < limit; ++i) {
            LogExportPass(export_, requests_, &FlushDeviceLogs);
            if (export_.m_nState.load() == state)
                return i + 1;
        }
        return -1;
    }
    void Passes(int n) {
        for (int i = 0; i < n; ++i)
            LogExportPass(export_, requests_, &FlushDeviceLogs);
    }
    // The export's trace lines, one a line.
    static std::string UsbLines(const std::string& trace) {
        std::string usb;
        for (size_t pos = trace.find("[USB]"); pos != std::string::npos; pos = trace.find("[USB]", pos + 1))
            usb += trace.substr(pos, trace.find('\n', pos) - pos) + "\n";
        std::erase(usb, '\r');
        return usb;
    }
    std::string UsbTrace() const { return UsbLines(panel_.TraceText()); }
    // Those traced since the last call.
    std::string NewUsbTrace() { return UsbLines(panel_.NewTraceText()); }

    testsupport::TempPanel panel_;
    CUsbExport export_{TheUserSession()};
    PopupRequests requests_;  // the program's popup requests the export posts to
};

TEST_F(UsbExport, NoStickStaysSilentAndProbes) {
    CardFile("a.csv", "x");
    Passes(5);
    EXPECT_EQ(export_.m_nState.load(), USB_STATE_PROBE);
    EXPECT_EQ(export_.m_nResult.load(), USB_RESULT_NONE);
    EXPECT_EQ(export_.m_bExporting.load(), 0);
    EXPECT_EQ(requests_.UsbPopupRequest.load(), 0);
    EXPECT_EQ(g_deviceFlushes, 0);
    EXPECT_EQ(UsbTrace(), "");
}

// What stands at the stick's place, changed between passes as an operator
// plugs and pulls sticks: each change is seen at the next pass, and only a
// folder (of any case of the name, or a link to one) is a stick.
TEST_F(UsbExport, EachStickPluggedOrPulledIsSeenAtTheNextPass) {
    CardFile("a.csv", "a");
    const fs::path elsewhere = Root() / "elsewhere";
    fs::create_directories(elsewhere / "files");
    enum Stand {
        NOTHING,
        A_FILE,
        FOLDER,
        LOWER_CASE_FOLDER,
        UPPER_CASE_FOLDER_WITH_A_FILE,
        LINK,
        DANGLING_LINK,
        LINK_LOOP
    };
    struct Step {
        Stand stand;
        int32_t probing;  // the state after one pass: still probing, or found
        const char* trace;
    };
    const Step steps[] = {
        {NOTHING, USB_STATE_PROBE, ""},
        {A_FILE, USB_STATE_PROBE, ""},
        {LINK_LOOP, USB_STATE_PROBE, "[USB][NOT_FOUND][ERROR=$0000001F=31]\n"},  // unreadable: said at each pass
        {LOWER_CASE_FOLDER, USB_STATE_BEGIN_CYCLE, "[USB][FOUND]\n"},
        {NOTHING, USB_STATE_PROBE, "[USB][DISCONNECTED]\n"},
        {DANGLING_LINK, USB_STATE_PROBE, ""},
        {UPPER_CASE_FOLDER_WITH_A_FILE, USB_STATE_BEGIN_CYCLE, "[USB][FOUND]\n"},
        {LINK, USB_STATE_WAIT_REMOVAL, ""},  // another stick in the same pass: still in
        {DANGLING_LINK, USB_STATE_PROBE, "[USB][DISCONNECTED]\n"},
        {FOLDER, USB_STATE_BEGIN_CYCLE, "[USB][FOUND]\n"},
        {LINK_LOOP, USB_STATE_PROBE, "[USB][DISCONNECTED]\n"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(static_cast<int>(&step - steps));
        for (const char* name : {"HardDisk", "harddisk", "HARDDISK"})
            fs::remove_all(Root() / name);
        switch (step.stand) {
        case NOTHING:
            break;
        case A_FILE:
            WriteHostFile(Stick(), "not a stick");
            break;
        case FOLDER:
            fs::create_directories(Stick());
            break;
        case LOWER_CASE_FOLDER:
            fs::create_directories(Root() / "harddisk");
            break;
        case UPPER_CASE_FOLDER_WITH_A_FILE:
            WriteHostFile(Root() / "HARDDISK" / "x.txt", "x");
            break;
        case LINK:
            fs::create_directory_symlink(elsewhere, Stick());
            break;
        case DANGLING_LINK:
            fs::create_directory_symlink(Root() / "nowhere", Stick());
            break;
        case LINK_LOOP:
            fs::create_directory_symlink(Stick(), Stick());
            break;
        }
        NewUsbTrace();
        Passes(1);
        EXPECT_EQ(export_.m_nState.load(), step.probing);
        EXPECT_EQ(NewUsbTrace(), step.trace);
        // A stick found is exported and then waited on, as any other.
        if (step.probing == USB_STATE_BEGIN_CYCLE) {
            ASSERT_GT(RunUntil(USB_STATE_WAIT_REMOVAL), 0);
            EXPECT_EQ(export_.m_nResult.load(), USB_RESULT_COPIED);
        }
    }
}

// The stick is looked for under the panel root of the moment: a root replaced
// while the export runs is probed from the next pass on.
TEST_F(UsbExport, TheStickIsLookedForUnderTheRootOfTheMoment) {
    CardFile("a.csv", "a");
    const fs::path other = Root() / "other";
    fs::create_directories(other / "HardDisk");
    fs::create_directories(other / "StorageCard" / "LogFiles");  // the trace's folder there
    struct RootBack {
        std::string root;
        ~RootBack() { SetPanelRoot(root); }
    } back{Root()};
    Passes(2);
    EXPECT_EQ(export_.m_nState.load(), USB_STATE_PROBE);
    SetPanelRoot(other.string());
    Passes(1);
    EXPECT_EQ(export_.m_nState.load(), USB_STATE_BEGIN_CYCLE);
    SetPanelRoot(Root());  // back where no stick is: the copies fail
    ASSERT_GT(RunUntil(USB_STATE_WAIT_REMOVAL), 0);
    EXPECT_EQ(export_.m_nResult.load(), USB_RESULT_COPY_FAILED);
    Passes(1);
    EXPECT_EQ(export_.m_nState.load(), USB_STATE_PROBE);
    SetPanelRoot(other.string());
    Passes(1);
    EXPECT_EQ(export_.m_nState.load(), USB_STATE_BEGIN_CYCLE);
}

TEST_F(UsbExport, UpdateStickIsLeftAlone) {
    CardFile("a.csv", "x");
    WriteHostFile(Stick() / "Update" / "Ostrel.exe", "new");
    ASSERT_EQ(RunUntil(USB_STATE_WAIT_REMOVAL), 1);
    EXPECT_EQ(export_.m_nResult.load(), USB_RESULT_UPDATE_STICK);
    EXPECT_EQ(requests_.UsbPopupRequest.load(), 1);
    EXPECT_EQ(export_.m_bPopupRequest.load(), 0);
    EXPECT_FALSE(fs::exists(Stick() / "LogFiles"));
    EXPECT_EQ(UsbTrace(), "[USB][FOUND][SKIPPED][DISK_IS_UPDATE_DISK]\n");
    // An empty update folder makes an ordinary stick.
    fs::remove_all(Stick());
    ASSERT_GT(RunUntil(USB_STATE_PROBE), 0);
    fs::create_directories(Stick() / "Update");
    ASSERT_GT(RunUntil(USB_STATE_WAIT_REMOVAL), 0);
    EXPECT_EQ(export_.m_nResult.load(), USB_RESULT_COPIED);
    EXPECT_TRUE(fs::exists(Stick() / "LogFiles" / "a.csv"));
}

struct LevelCase {
    int32_t level;
    bool traceCopied;
};

class UsbExportLevels : public UsbExport, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(UsbExportLevels, EmptyStickGetsTheLogs) {
    TheUserSession().CurrentUserLevel = GetParam().level;
    CardFile("Bar_01_20261213.Data.csv", "d1\r\n");
    CardFile("System_20261213.Action.csv", "s1\r\n");
    CardFile("Ostrel_20261213_100000.log", "trace\r\n");
    CardFile("other.txt", "no");
    fs::create_directories(Stick());
    ASSERT_GT(RunUntil(USB_STATE_WAIT_REMOVAL), 0);
    EXPECT_EQ(ReadHostFile(Stick() / "LogFiles" / "Bar_01_20261213.Data.csv"), "d1\r\n");
    EXPECT_EQ(ReadHostFile(Stick() / "LogFiles" / "System_20261213.Action.csv"), "s1\r\n");
    EXPECT_FALSE(fs::exists(Stick() / "LogFiles" / "other.txt"));
    EXPECT_FALSE(fs::exists(Stick() / "LogFiles" / "Ostrel_20261213_100000.log"));
    EXPECT_EQ(fs::exists(Stick() / "LogFiles" / "Dalvo.Dbg" / "Ostrel_20261213_100000.log"), GetParam().traceCopied);
    EXPECT_EQ(export_.m_nResult.load(), USB_RESULT_COPIED);
    EXPECT_EQ(export_.m_bExporting.load(), 0);
    EXPECT_EQ(requests_.UsbPopupRequest.load(), 1);
    EXPECT_EQ(g_deviceFlushes, 1);
    const std::string trace = UsbTrace();
    EXPECT_NE(trace.find("[USB][FOUND]\n[USB][COPY][Bar_01_20261213.Data.csv]\n"
                         "[USB][COPY][System_20261213.Action.csv]\n"),
              std::string::npos)
        << trace;
    EXPECT_NE(trace.find("[USB][READY]\n"), std::string::npos);
    // Nothing more while the stick stays in.
    requests_.UsbPopupRequest = 0;
    Passes(5);
    EXPECT_EQ(export_.m_nState.load(), USB_STATE_WAIT_REMOVAL);
    EXPECT_EQ(requests_.UsbPopupRequest.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Levels, UsbExportLevels,
                         ::testing::Values(LevelCase{USER_LEVEL_EXPERT, false}, LevelCase{USER_LEVEL_SERVICE, true}));

TEST_F(UsbExport, OneStepPerFileAndTheIndicator) {
    CardFile("a.csv", "a");
    CardFile("b.csv", "b");
    fs::create_directories(Stick());
    EXPECT_EQ(export_.m_nProgress.load(), USB_PROGRESS_NONE);
    export_.Step();  // start and probe
    EXPECT_EQ(export_.m_nState.load(), USB_STATE_BEGIN_CYCLE);
    EXPECT_EQ(export_.m_nProgress.load(), USB_PROGRESS_NONE);
    export_.Step();
    EXPECT_EQ(export_.m_nState.load(), USB_STATE_WAIT_FLUSH);
    EXPECT_EQ(export_.m_bExporting.load(), 1);
    EXPECT_EQ(export_.m_nProgress.load(), 0);
    EXPECT_EQ(export_.m_bFlushRequest.load(), 1);
    export_.Step();  // no flush yet: waits
    EXPECT_EQ(export_.m_nState.load(), USB_STATE_WAIT_FLUSH);
    LogExportPass(export_, requests_, &FlushDeviceLogs);  // flushes, then steps
    EXPECT_EQ(export_.m_nState.load(), USB_STATE_LIST_CSV);
    export_.Step();
    EXPECT_EQ(export_.m_nState.load(), USB_STATE_COPY_CSV);
    EXPECT_TRUE(fs::is_directory(Stick() / "LogFiles"));
    export_.Step();
    EXPECT_TRUE(fs::exists(Stick() / "LogFiles" / "a.csv"));
    EXPECT_FALSE(fs::exists(Stick() / "LogFiles" / "b.csv"));
    EXPECT_EQ(export_.m_bExporting.load(), 1);
    EXPECT_EQ(export_.m_nProgress.load(), 1);
    export_.Step();
    EXPECT_TRUE(fs::exists(Stick() / "LogFiles" / "b.csv"));
    EXPECT_EQ(export_.m_nState.load(), USB_STATE_WAIT_REMOVAL);
    EXPECT_EQ(export_.m_bExporting.load(), 0);
    EXPECT_EQ(export_.m_nProgress.load(), USB_PROGRESS_NONE);
    EXPECT_EQ(export_.m_bPopupRequest.load(), 1);
}

TEST_F(UsbExport, DiskFullAtTheByteBoundary) {
    CardFile("a.csv", std::string(100, 'a'));
    fs::create_directories(Stick());
    g_stickFree = 100;
    ASSERT_GT(RunUntil(USB_STATE_WAIT_REMOVAL), 0);
    EXPECT_EQ(export_.m_nResult.load(), USB_RESULT_COPIED);
    EXPECT_EQ(fs::file_size(Stick() / "LogFiles" / "a.csv"), 100u);

    // The next cycle on a stick one byte short: skipped, and the result says so.
    fs::remove_all(Stick() / "LogFiles");
    fs::create_directories(Stick() / "keep");
    g_stickFree = 99;
    export_.m_nState = USB_STATE_BEGIN_CYCLE;
    ASSERT_GT(RunUntil(USB_STATE_WAIT_REMOVAL), 0);
    EXPECT_EQ(export_.m_nResult.load(), USB_RESULT_DISK_FULL);
    EXPECT_FALSE(fs::exists(Stick() / "LogFiles" / "a.csv"));
    EXPECT_NE(UsbTrace().find("[USB][DISK_FULL][a.csv]"), std::string::npos);
}

TEST_F(UsbExport, FullDiskSkipsOnlyTheFilesThatDoNotFit) {
    CardFile("a.csv", std::string(50, 'a'));
    CardFile("b.csv", std::string(10, 'b'));
    fs::create_directories(Stick());
    g_stickFree = 20;
    // The file skipped for want of space counts as handled.
    ASSERT_GT(RunUntil(USB_STATE_COPY_CSV), 0);
    export_.Step();
    EXPECT_EQ(export_.m_nProgress.load(), 1);
    export_.Step();
    EXPECT_EQ(export_.m_nProgress.load(), USB_PROGRESS_NONE);
    EXPECT_EQ(export_.m_nState.load(), USB_STATE_WAIT_REMOVAL);
    EXPECT_EQ(export_.m_nResult.load(), USB_RESULT_DISK_FULL);
    EXPECT_FALSE(fs::exists(Stick() / "LogFiles" / "a.csv"));
    EXPECT_TRUE(fs::exists(Stick() / "LogFiles" / "b.csv"));
}

TEST_F(UsbExport, StickPulledMidCopyIsAFailure) {
    CardFile("a.csv", "a");
    CardFile("b.csv", "b");
    fs::create_directories(Stick());
    ASSERT_GT(RunUntil(USB_STATE_COPY_CSV), 0);
    export_.Step();
    ASSERT_TRUE(fs::exists(Stick() / "LogFiles" / "a.csv"));
    EXPECT_EQ(export_.m_nProgress.load(), 1);
    fs::remove_all(Stick());
    export_.Step();  // b.csv: the stick is gone
    EXPECT_EQ(export_.m_nState.load(), USB_STATE_WAIT_REMOVAL);
    EXPECT_EQ(export_.m_nProgress.load(), USB_PROGRESS_NONE);
    EXPECT_EQ(export_.m_nResult.load(), USB_RESULT_COPY_FAILED);
    EXPECT_EQ(export_.m_bPopupRequest.load(), 1);
    export_.Step();
    EXPECT_EQ(export_.m_nState.load(), USB_STATE_PROBE);
    const std::string trace = UsbTrace();
    EXPECT_NE(trace.find("[USB][COPY_FAILED][b.csv]"), std::string::npos) << trace;
    EXPECT_NE(trace.find("[USB][READY]\n[USB][DISCONNECTED]\n"), std::string::npos) << trace;
}

// A log copied over the stick's earlier copy by an export in a child process
// whose writes stop at 256 KiB: a kill there (SIGKILL, as a power cut or
// kill -9 stops the panel), or a stick that takes no more (each write past
// the limit fails). The stick keeps the earlier copy whole in both; the next
// export removes what the stopped copy left, and only that, and puts the
// whole new copy in place.
TEST_F(UsbExport, AStoppedCopyKeepsTheEarlierCopyAndTheNextExportTidies) {
    std::string log;
    for (int i = 0; log.size() < (1u << 20); ++i)
        log += "13-12-2026;10:00:00;line " + std::to_string(i) + ";\r\n";
    const std::string earlier = log.substr(0, 1000);
    const fs::path folder = Stick() / "LogFiles";
    // The files of the operator's that look alike stay.
    const std::vector<std::string> kept = {"a.csv", "a.csv.~copy", "b.csv.~copy.tmp.txt", "folder.~copy.tmp",
                                           "notes.tmp"};
    // The stick's copy as one of the two contents (not printed: a megabyte).
    auto holds = [&](const std::string& expected) {
        const std::string now = ReadHostFile(folder / "a.csv");
        return now == expected ? ::testing::AssertionSuccess()
                               : ::testing::AssertionFailure() << "the stick's a.csv has " << now.size() << " bytes";
    };
    auto names = [&](const fs::path& f) {
        std::vector<std::string> found;
        for (const auto& e : fs::directory_iterator(f))
            found.push_back(e.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    };
    enum Stop { KILLED, STICK_FULL };
    for (const Stop stop : {KILLED, STICK_FULL}) {
        SCOPED_TRACE(stop == KILLED ? "killed" : "stick full");
        fs::remove_all(Stick());
        CardFile("a.csv", log);
        WriteHostFile(folder / "a.csv", earlier);
        for (const char* other : {"notes.tmp", "a.csv.~copy", "b.csv.~copy.tmp.txt"})
            WriteHostFile(folder / other, "the operator's");
        fs::create_directories(folder / "folder.~copy.tmp");
        export_.m_nState = USB_STATE_START;
        WaitForFileSyncs();  // no thread allocates while the process forks
        const pid_t child = fork();
        if (child == 0) {
            // Killed: the write past the limit ends the process at once, by
            // the signal's own action (a handler of ours could run later, as
            // under the thread sanitizer, after the copy saw its failure).
            if (stop == KILLED) {
                signal(SIGXFSZ, SIG_DFL);
                rlimit noCore{0, 0};
                setrlimit(RLIMIT_CORE, &noCore);
            } else {
                signal(SIGXFSZ, SIG_IGN);
            }
            rlimit limit{256 * 1024, 256 * 1024};
            setrlimit(RLIMIT_FSIZE, &limit);
            RunUntil(USB_STATE_WAIT_REMOVAL);
            _exit(export_.m_nResult.load());
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(holds(earlier));
        if (stop == KILLED) {
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ);
            const fs::path temp = folder / "a.csv.~copy.tmp";  // what the kill left
            EXPECT_EQ(fs::exists(temp) ? fs::file_size(temp) : 0u, 256u * 1024u);
            WriteHostFile(folder / "Dalvo.Dbg" / "Ostrel_20261213_100000.log.~copy.tmp", "a stopped trace copy");
        } else {
            // The failure is said, the temporary file is gone.
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), USB_RESULT_DISK_FULL);
            EXPECT_EQ(names(folder), kept);
        }
        NewUsbTrace();
        export_.m_nState = USB_STATE_START;
        ASSERT_GT(RunUntil(USB_STATE_WAIT_REMOVAL), 0);
        EXPECT_EQ(export_.m_nResult.load(), USB_RESULT_COPIED);
        EXPECT_TRUE(holds(log));
        if (stop == KILLED) {
            EXPECT_TRUE(fs::is_empty(folder / "Dalvo.Dbg"));  // the trace copies' folder too, at every level
            fs::remove(folder / "Dalvo.Dbg");
            const std::string usb = NewUsbTrace();
            EXPECT_NE(usb.find("[USB][STOPPED_COPIES_REMOVED][\\HardDisk\\LogFiles][1]"), std::string::npos) << usb;
        }
        EXPECT_EQ(names(folder), kept);
    }
}

TEST_F(UsbExport, ABufferedLineIsInTheCopy) {
    uint8_t buffer[DATA_LOG_BUFFER_SIZE];
    CDataLog log;
    log.Init(3, buffer, sizeof(buffer), static_cast<const int*>(nullptr));
    log.SetName("Bar", 0x76, 3);
    log.WriteLineEx(L"13-12-2026;10:00:00;1,5;\r\n", nullptr);
    const std::string name = "Bar_03_20261213.Data.csv";
    ASSERT_EQ(panel_.Log(name).find("1,5"), std::string::npos);  // still in the buffer
    g_deviceLog = &log;
    fs::create_directories(Stick());
    ASSERT_GT(RunUntil(USB_STATE_WAIT_REMOVAL), 0);
    EXPECT_NE(ReadHostFile(Stick() / "LogFiles" / name).find("13-12-2026;10:00:00;1,5;\r\n"), std::string::npos);
    log.Close();
}

TEST_F(UsbExport, StaleFlushDoneDoesNotStartTheCopy) {
    CardFile("a.csv", "a");
    fs::create_directories(Stick());
    export_.m_bFlushDone = 1;  // left from an earlier flush
    export_.Step();
    export_.Step();
    export_.Step();
    EXPECT_EQ(export_.m_nState.load(), USB_STATE_WAIT_FLUSH);
    EXPECT_EQ(export_.m_bFlushDone.load(), 0);
}

// A card without a CSV file: the cycle starts over from the probe while the
// stick stays in, with no popup, and the indicator stays on over the cycles;
// the stick pulled, it goes. (An earlier export cleared the indicator at
// each start-over, so it blinked with every cycle.)
TEST_F(UsbExport, NoCsvFileStartsOverWithoutPopupAndKeepsTheIndicator) {
    fs::create_directories(Stick());
    ASSERT_GT(RunUntil(USB_STATE_WAIT_FLUSH), 0);
    EXPECT_EQ(export_.m_nProgress.load(), 0);
    // Two more cycles, the flag looked at after every pass.
    int starts = 0;
    for (int pass = 0; pass < 80 && starts < 2; ++pass) {
        const int32_t before = export_.m_nState.load();
        LogExportPass(export_, requests_, &FlushDeviceLogs);
        EXPECT_EQ(export_.m_bExporting.load(), 1) << "after a pass in state " << before;
        if (export_.m_nState.load() == USB_STATE_WAIT_FLUSH && before != USB_STATE_WAIT_FLUSH)
            ++starts;
    }
    EXPECT_EQ(starts, 2);
    EXPECT_EQ(requests_.UsbPopupRequest.load(), 0);
    EXPECT_FALSE(fs::exists(Stick() / "LogFiles"));
    fs::remove_all(Stick());
    ASSERT_GT(RunUntil(USB_STATE_PROBE), 0);
    Passes(1);
    EXPECT_EQ(export_.m_bExporting.load(), 0);
    EXPECT_EQ(export_.m_nProgress.load(), USB_PROGRESS_NONE);
}

TEST_F(UsbExport, MakerLevelWithoutTraceFileEndsTheCycle) {
    TheUserSession().CurrentUserLevel = USER_LEVEL_SERVICE;
    TheLogState().StorageCardPresent = 0;  // no trace file is written
    CardFile("a.csv", "a");
    fs::create_directories(Stick());
    ASSERT_GT(RunUntil(USB_STATE_WAIT_REMOVAL), 0);
    EXPECT_EQ(export_.m_nResult.load(), USB_RESULT_COPIED);
    EXPECT_EQ(requests_.UsbPopupRequest.load(), 1);
    EXPECT_FALSE(fs::exists(Stick() / "LogFiles" / "Dalvo.Dbg"));
}

TEST_F(UsbExport, MidnightCycleOncePerDay) {
    CardFile("a.csv", "day 1");
    fs::create_directories(Stick());
    ASSERT_GT(RunUntil(USB_STATE_WAIT_REMOVAL), 0);
    requests_.UsbPopupRequest = 0;
    CardFile("a.csv", "day 1 and 2");
    SetTestClock(2026, 12, 13, 23, 59, 59);
    SoftClockTick();
    Passes(2);
    EXPECT_EQ(export_.m_nState.load(), USB_STATE_WAIT_REMOVAL);
    SetTestClock(2026, 12, 14, 0, 0, 0);
    SoftClockTick();
    ASSERT_GT(RunUntil(USB_STATE_WAIT_FLUSH, 3), 0);
    ASSERT_GT(RunUntil(USB_STATE_WAIT_REMOVAL), 0);
    EXPECT_EQ(ReadHostFile(Stick() / "LogFiles" / "a.csv"), "day 1 and 2");  // replaced
    EXPECT_EQ(requests_.UsbPopupRequest.load(), 1);
    // Still 00:00:00 by the soft clock: no second cycle.
    requests_.UsbPopupRequest = 0;
    Passes(5);
    EXPECT_EQ(export_.m_nState.load(), USB_STATE_WAIT_REMOVAL);
    EXPECT_EQ(requests_.UsbPopupRequest.load(), 0);
}

TEST_F(UsbExport, UpdateStickGetsTheMidnightCycleToo) {
    CardFile("a.csv", "a");
    WriteHostFile(Stick() / "Update" / "x", "x");
    ASSERT_EQ(RunUntil(USB_STATE_WAIT_REMOVAL), 1);
    SetTestClock(2026, 12, 14, 0, 0, 0);
    SoftClockTick();
    ASSERT_GT(RunUntil(USB_STATE_WAIT_FLUSH, 3), 0);
    ASSERT_GT(RunUntil(USB_STATE_WAIT_REMOVAL), 0);
    EXPECT_TRUE(fs::exists(Stick() / "LogFiles" / "a.csv"));
}

TEST_F(UsbExport, CopiesNeverFollowLinksOnTheStick) {
    CardFile("a.csv", "new");
    CardFile("b.csv", "new");
    CardFile("c.csv", "new");
    const fs::path outside = Root() / "outside";
    WriteHostFile(outside / "a.csv", "old");
    fs::create_directories(Stick() / "LogFiles" / "c.csv");  // a folder of the same name
    fs::create_symlink(outside / "a.csv", Stick() / "LogFiles" / "a.csv");
    ASSERT_GT(RunUntil(USB_STATE_WAIT_REMOVAL), 0);
    EXPECT_EQ(ReadHostFile(outside / "a.csv"), "old");
    EXPECT_TRUE(fs::is_symlink(Stick() / "LogFiles" / "a.csv"));
    EXPECT_EQ(ReadHostFile(Stick() / "LogFiles" / "b.csv"), "new");
    EXPECT_TRUE(fs::is_directory(Stick() / "LogFiles" / "c.csv"));
    EXPECT_EQ(export_.m_nResult.load(), USB_RESULT_COPY_FAILED);

    // A linked log folder is not entered either.
    fs::remove_all(Stick());
    fs::create_directories(Stick());
    fs::create_symlink(outside, Stick() / "LogFiles");
    export_.m_nState = USB_STATE_BEGIN_CYCLE;
    ASSERT_GT(RunUntil(USB_STATE_WAIT_REMOVAL), 0);
    EXPECT_FALSE(fs::exists(outside / "b.csv"));
    EXPECT_EQ(export_.m_nResult.load(), USB_RESULT_COPY_FAILED);
}

TEST_F(UsbExport, ExistingFolderOfOtherCaseAndAReplacedCopy) {
    CardFile("a.csv", "new");
    WriteHostFile(Stick() / "LOGFILES" / "A.CSV", "old and longer");
    ASSERT_GT(RunUntil(USB_STATE_WAIT_REMOVAL), 0);
    EXPECT_EQ(ReadHostFile(Stick() / "LOGFILES" / "A.CSV"), "new");
    EXPECT_FALSE(fs::exists(Stick() / "LogFiles"));
}

TEST(UsbExportTexts, PopupTextsUpperCased) {
    testsupport::CatalogPanel panel;
    fs::copy_file(fs::path(OSTREL_DELIVERED_TEXT_DIR) / "OstrelTID.dll", panel.FlashFile("OstrelTID.dll"));
    CCatalogLibs::Acquire();
    EXPECT_EQ(std::wstring(UsbExportResultText(0).GetString()), L"WAITING FOR USB");
    EXPECT_EQ(std::wstring(UsbExportResultText(1).GetString()), L"FILES COPIED TO USB");
    EXPECT_EQ(std::wstring(UsbExportResultText(2).GetString()), L"USB IS UPDATE USB");
    EXPECT_EQ(std::wstring(UsbExportResultText(3).GetString()), L"USB DISK IS FULL");
    EXPECT_EQ(std::wstring(UsbExportResultText(4).GetString()), L"UNKNOWN USB STATUS");
    EXPECT_EQ(std::wstring(UsbExportResultText(-1).GetString()), L"UNKNOWN USB STATUS");
    CCatalogLibs::Release();
}

}  // namespace
