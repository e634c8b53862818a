// The system starter: the stick's updater into "\Flash", then the updater
// or the launcher, and the close six seconds after the start.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "platform/clock.h"
#include "platform/files.h"

#include "companion_fixture.h"
#include "startup/kormast/kormastdlg.h"
#include "tests/support/emulation.h"

using namespace companiontest;

namespace {

std::vector<std::wstring> Log(CKormastDlg& dlg) {
    std::vector<std::wstring> lines;
    for (const auto& l : dlg.LogLines())
        lines.emplace_back(l);
    return lines;
}

class Kormast : public CompanionTest {};

TEST_F(Kormast, StickWithUpdaterCopiesItStartsItAndClosesAfterSixSeconds) {
    Panel panel(true);
    panel.WindowProgram("Flash/OstrelUpdater.exe", "OstrelUpdater", "old");
    panel.Program("Flash/OstrelLaunch.exe");
    panel.WindowProgram("HardDisk/Update/OstrelUpdater.exe", "OstrelUpdater", "new");
    StartsSince starts;
    Running<CKormastDlg> run;
    ASSERT_TRUE(panel.WaitStarted(1));
    // Once the new updater shows its window, the one it replaced goes.
    ASSERT_TRUE(WaitUntil([&] { return !fs::exists(panel.Host("Flash/OstrelUpdater.prev")); }));
    ui::WaitIdle();
    EXPECT_EQ(panel.Started(), std::vector<std::string>{"OstrelUpdater.exe 1 new"});
    EXPECT_EQ(ReadHost(panel.Host("Flash/OstrelUpdater.exe")),
              ReadHost(panel.Host("HardDisk/Update/OstrelUpdater.exe")));
    EXPECT_EQ(Log(run.Dlg()), (std::vector<std::wstring>{L"Wait for HardDisk...", L"HardDisk found...",
                                                         L"Copy OstrelUpdater...", L"Start OstrelUpdater..."}));
    ASSERT_EQ(starts.Records().size(), 1u);
    EXPECT_EQ(std::wstring(starts.Records()[0].title), L"OstrelUpdater");
    EXPECT_EQ(starts.Records()[0].showCommand, SW_SHOWNORMAL);
    ui::AdvanceClock(COMPANION_CLOSE_MS - 10);
    EXPECT_FALSE(run.Ended());
    ui::AdvanceClock(10);
    EXPECT_TRUE(run.WaitEnded());
}

TEST_F(Kormast, NextStageByWhatFlashHolds) {
    struct Case {
        const char* name;
        bool stick, updater, updaterRuns, launcher;
        DWORD clock;  // moved on this far after the start
        std::vector<std::wstring> log;
        std::vector<std::string> started;
    } cases[] = {
        {"stick without update folder, launcher only",
         true,
         false,
         false,
         true,
         0,
         {L"Wait for HardDisk...", L"HardDisk found...", L"Start OstrelLaunch..."},
         {"OstrelLaunch.exe 1 "}},
        {"installed updater that cannot start: the launcher instead",
         true,
         true,
         false,
         true,
         0,
         {L"Wait for HardDisk...", L"HardDisk found...", L"Start OstrelUpdater...", L"OstrelUpdater did not start",
          L"Start OstrelLaunch..."},
         {"OstrelLaunch.exe 1 "}},
        {"no stick: the updater after the stick wait",
         false,
         true,
         true,
         true,
         KORMAST_STICK_WAIT_MS,
         {L"Wait for HardDisk...", L"Start OstrelUpdater..."},
         {"OstrelUpdater.exe 1 "}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Panel panel(c.stick);
        if (c.updater)
            panel.WindowProgram("Flash/OstrelUpdater.exe", "OstrelUpdater");
        if (c.updater && !c.updaterRuns)
            chmod(panel.Host("Flash/OstrelUpdater.exe").c_str(), 0644);
        if (c.launcher)
            panel.Program("Flash/OstrelLaunch.exe");
        Running<CKormastDlg> run;
        if (c.clock)
            ui::AdvanceClock(c.clock);
        ASSERT_TRUE(panel.WaitStarted(1));
        ui::WaitIdle();
        EXPECT_EQ(Log(run.Dlg()), c.log);
        EXPECT_EQ(panel.Started(), c.started);
    }
}

TEST_F(Kormast, AFailedCopyKeepsTheOldUpdaterAndSaysSo) {
    Panel panel(true);
    panel.WindowProgram("Flash/OstrelUpdater.exe", "OstrelUpdater", "old");
    // What the stick offers under the updater's name cannot be copied.
    fs::create_directories(panel.Host("HardDisk/Update/OstrelUpdater.exe"));
    Running<CKormastDlg> run;
    ASSERT_TRUE(panel.WaitStarted(1));
    ui::WaitIdle();
    EXPECT_EQ(panel.Started(), std::vector<std::string>{"OstrelUpdater.exe 1 old"});
    const auto log = Log(run.Dlg());
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[2], L"Copy OstrelUpdater...");
    EXPECT_EQ(log[3], L"Copy OstrelUpdater failed (error 5), old file kept");
    EXPECT_EQ(log[4], L"Start OstrelUpdater...");
}

// A newer updater on the stick that does not run leaves the panel booting:
// the launcher starts, and the updater that ran before is back in "\Flash".
TEST_F(Kormast, AStickUpdaterThatDoesNotRunGivesWayToTheLauncher) {
    SKIP_UNDER_USER_EMULATION(testsupport::kBrokenProgramStarts);
    struct Case {
        const char* name;
        const char* stickUpdater;        // the script or bytes on the stick
        bool previous;                   // a working updater in "\Flash" before
        DWORD clock;                     // moved on this far after the start
        std::vector<std::wstring> tail;  // the log after "Start OstrelUpdater..."
        std::vector<std::string> started;
    } cases[] = {
        {"ends at once",
         "#!/bin/sh\necho \"OstrelUpdater.exe $OSTREL_SHOW new\" >> \"$OSTREL_ROOT/started.txt\"\nexit 3\n",
         true,
         0,
         {L"OstrelUpdater ended without its window", L"Previous OstrelUpdater restored", L"Start OstrelLaunch..."},
         {"OstrelUpdater.exe 1 new", "OstrelLaunch.exe 1 "}},
        {"a truncated program",
         "\x7f"
         "ELF\x02\x01\x01",
         true,
         0,
         {L"OstrelUpdater did not start", L"Previous OstrelUpdater restored", L"Start OstrelLaunch..."},
         {"OstrelLaunch.exe 1 "}},
        {"runs without ever showing its window",
         "#!/bin/sh\necho \"OstrelUpdater.exe $OSTREL_SHOW new\" >> \"$OSTREL_ROOT/started.txt\"\n"
         "while [ -e \"$OSTREL_ROOT/hold\" ]; do sleep 0.02; done\n",
         true,
         KORMAST_UPDATER_SHOW_MS,
         {L"OstrelUpdater shows no window", L"Previous OstrelUpdater restored", L"Start OstrelLaunch..."},
         {"OstrelUpdater.exe 1 new", "OstrelLaunch.exe 1 "}},
        {"ends at once, no updater before it",
         "#!/bin/sh\necho \"OstrelUpdater.exe $OSTREL_SHOW new\" >> \"$OSTREL_ROOT/started.txt\"\n",
         false,
         0,
         {L"OstrelUpdater ended without its window", L"Start OstrelLaunch..."},
         {"OstrelUpdater.exe 1 new", "OstrelLaunch.exe 1 "}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Panel panel(true);
        if (c.previous)
            panel.WindowProgram("Flash/OstrelUpdater.exe", "OstrelUpdater", "old");
        const std::string previous = ReadHost(panel.Host("Flash/OstrelUpdater.exe"));
        panel.Program("Flash/OstrelLaunch.exe");
        WriteHost(panel.Host("HardDisk/Update/OstrelUpdater.exe"), c.stickUpdater, 0755);
        WriteHost(panel.Host("hold"), "x");
        Running<CKormastDlg> run;
        ASSERT_TRUE(WaitUntil([&] { return !panel.Started().empty(); }));
        // The close is due while the updater has not shown its window yet.
        ui::AdvanceClock(COMPANION_CLOSE_MS);
        if (c.clock > COMPANION_CLOSE_MS) {
            EXPECT_FALSE(run.Ended());
            ui::AdvanceClock(c.clock - COMPANION_CLOSE_MS);
        }
        ASSERT_TRUE(panel.WaitStarted(c.started.size()));
        ASSERT_TRUE(run.WaitEnded());
        EXPECT_EQ(panel.Started(), c.started);
        std::vector<std::wstring> expected{L"Wait for HardDisk...", L"HardDisk found...", L"Copy OstrelUpdater...",
                                           L"Start OstrelUpdater..."};
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(Log(run.Dlg()), expected);
        if (c.previous) {
            EXPECT_EQ(ReadHost(panel.Host("Flash/OstrelUpdater.exe")), previous) << "the updater that ran is back";
        }
        EXPECT_FALSE(fs::exists(panel.Host("Flash/OstrelUpdater.prev")));
        EXPECT_EQ(access(panel.Host("Flash/OstrelUpdater.exe").c_str(), X_OK), 0);
    }
}

// A close that falls due while the updater is being started (it runs, the
// start call has not returned) waits for the watch of that updater: the
// launcher still follows an updater that shows no window.
TEST_F(Kormast, ACloseDueWhileTheUpdaterStartsWaitsForItsWatch) {
    Panel panel(true);
    panel.Program("Flash/OstrelUpdater.exe", "", true);
    panel.Program("Flash/OstrelLaunch.exe");
    std::mutex lock;
    std::condition_variable changed;
    bool inStart = false, closeDue = false;
    SetProgramStartObserver([&](const StartRecord& r) {
        if (std::wstring(r.title) != L"OstrelUpdater")
            return;
        std::unique_lock<std::mutex> guard(lock);
        inStart = true;
        changed.notify_all();
        changed.wait(guard, [&] { return closeDue; });
    });
    struct Unobserve {
        ~Unobserve() { SetProgramStartObserver(nullptr); }
    } unobserve;
    Running<CKormastDlg> run;
    {
        std::unique_lock<std::mutex> guard(lock);
        ASSERT_TRUE(changed.wait_for(guard, testsupport::kWaitLimit, [&] { return inStart; }));
    }
    // The close falls due while the starter is held inside the start.
    AdvanceManualClock(COMPANION_CLOSE_MS - 10);
    ui::AdvanceClock(10);
    {
        std::lock_guard<std::mutex> guard(lock);
        closeDue = true;
    }
    changed.notify_all();
    ASSERT_TRUE(panel.WaitStarted(1));
    EXPECT_FALSE(run.Ended());
    ui::AdvanceClock(KORMAST_UPDATER_SHOW_MS);
    ASSERT_TRUE(panel.WaitStarted(2));
    ASSERT_TRUE(run.WaitEnded());
    EXPECT_EQ(panel.Started(), (std::vector<std::string>{"OstrelUpdater.exe 1 ", "OstrelLaunch.exe 1 "}));
    EXPECT_EQ(Log(run.Dlg()),
              (std::vector<std::wstring>{L"Wait for HardDisk...", L"HardDisk found...", L"Start OstrelUpdater...",
                                         L"OstrelUpdater shows no window", L"Start OstrelLaunch..."}));
}

// However slowly the worker's passes go, the next stage starts before the
// dialog closes.
TEST_F(Kormast, TheNextStageStartsBeforeTheCloseHoweverSlowThePanel) {
    Panel panel;
    panel.Program("Flash/OstrelLaunch.exe");
    Running<CKormastDlg> run;
    ui::AdvanceClock(COMPANION_CLOSE_MS);  // the close is due before the passes could reach any count
    ASSERT_TRUE(run.WaitEnded());
    // The stage was started before the close; the line it writes may follow.
    ASSERT_TRUE(panel.WaitStarted(1));
    EXPECT_EQ(panel.Started(), std::vector<std::string>{"OstrelLaunch.exe 1 "});
    EXPECT_EQ(Log(run.Dlg()), (std::vector<std::wstring>{L"Wait for HardDisk...", L"Start OstrelLaunch..."}));
}

// Copies killed half-way (a power cut, kill -9) leave their temporary files;
// the next boot removes them in the whole "\Flash" tree and nothing else.
TEST_F(Kormast, TemporaryFilesOfKilledCopiesGoAtTheNextBoot) {
    Panel panel;
    panel.Program("Flash/OstrelLaunch.exe");
    WriteHost(panel.Host("HardDisk/Big.bin"), std::string(256 * 1024, 'n'));
    const char* targets[] = {"Flash/Ostrel.exe", "Flash/Config/main.cfg", "Flash/Tools/Deep/Deeper/Table.dat"};
    for (const char* target : targets) {
        SCOPED_TRACE(target);
        fs::create_directories(fs::path(panel.Host(target)).parent_path());
        const std::wstring to = L"\\" + fs::path(target).wstring();
        // A copy that is killed with SIGKILL once it has written 64 KiB.
        const pid_t child = fork();
        if (child == 0) {
            signal(SIGXFSZ, [](int) { raise(SIGKILL); });
            rlimit limit{64 * 1024, 64 * 1024};
            setrlimit(RLIMIT_FSIZE, &limit);
            CopyFileWhole(L"\\HardDisk\\Big.bin", to.c_str());
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    }
    fs::remove(panel.Host("HardDisk/Big.bin"));
    fs::remove(panel.Host("HardDisk"));
    auto temps = [&] {
        std::vector<std::string> found;
        for (const auto& e : fs::recursive_directory_iterator(panel.Host("Flash")))
            if (IsAtomicTempName(e.path().filename().wstring().c_str()))
                found.push_back(fs::relative(e.path(), panel.Host("Flash")).string());
        std::sort(found.begin(), found.end());
        return found;
    };
    ASSERT_EQ(temps().size(), 3u);
    // Names that only look alike, the copy of a program that still runs, and
    // what a link in "\Flash" leads to stay.
    const std::string alive = "Flash/Config/main.cfg.tmp" + std::to_string(getpid()) + "_1";
    const char* kept[] = {"Flash/notes.tmp", "Flash/Config/keep.tmp12", "Flash/Config/keep.tmp_3", "Outside/x.tmp1_1"};
    for (const char* k : kept)
        WriteHost(panel.Host(k), "kept");
    WriteHost(panel.Host(alive), "kept");
    const std::string outsideTemp = "Outside/Ostrel.exe.tmp" + std::to_string(0x7ffffff0) + "_1";
    WriteHost(panel.Host(outsideTemp), "kept");
    fs::create_directory_symlink(panel.Host("Outside"), panel.Host("Flash/Linked"));

    Running<CKormastDlg> run;
    ASSERT_TRUE(WaitUntil([&] {
        const auto log = Log(run.Dlg());
        return std::find(log.begin(), log.end(), L"Removed 3 unfinished copies") != log.end();
    }));
    EXPECT_EQ(temps(), std::vector<std::string>{fs::relative(panel.Host(alive), panel.Host("Flash")).string()});
    for (const char* k : kept)
        EXPECT_TRUE(fs::exists(panel.Host(k))) << k;
    EXPECT_TRUE(fs::exists(panel.Host(outsideTemp)));
}

}  // namespace
