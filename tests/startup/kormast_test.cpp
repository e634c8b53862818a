// The system starter: the stick's updater into "\Flash", then the updater
// or the launcher, and the close six seconds after the start.
#include <gtest/gtest.h>

#include "companion_fixture.h"
#include "startup/kormast/kormastdlg.h"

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
    panel.Program("Flash/OstrelUpdater.exe", "old");
    panel.Program("Flash/OstrelLaunch.exe");
    panel.Program("HardDisk/Update/OstrelUpdater.exe", "new");
    StartsSince starts;
    Running<CKormastDlg> run;
    ASSERT_TRUE(panel.WaitStarted(1));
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
        std::vector<std::wstring> log;
        std::vector<std::string> started;
    } cases[] = {
        {"stick without update folder, launcher only",
         true,
         false,
         false,
         true,
         {L"Wait for HardDisk...", L"HardDisk found...", L"Start OstrelLaunch..."},
         {"OstrelLaunch.exe 1 "}},
        {"installed updater that cannot start: the launcher instead",
         true,
         true,
         false,
         true,
         {L"Wait for HardDisk...", L"HardDisk found...", L"Start OstrelUpdater...", L"OstrelUpdater did not start",
          L"Start OstrelLaunch..."},
         {"OstrelLaunch.exe 1 "}},
        {"no stick: the updater after the stick wait",
         false,
         true,
         true,
         true,
         {L"Wait for HardDisk...", L"Start OstrelUpdater..."},
         {"OstrelUpdater.exe 1 "}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Panel panel(c.stick);
        if (c.updater)
            panel.Program("Flash/OstrelUpdater.exe");
        if (c.updater && !c.updaterRuns)
            chmod(panel.Host("Flash/OstrelUpdater.exe").c_str(), 0644);
        if (c.launcher)
            panel.Program("Flash/OstrelLaunch.exe");
        Running<CKormastDlg> run;
        ASSERT_TRUE(panel.WaitStarted(1));
        ui::WaitIdle();
        EXPECT_EQ(Log(run.Dlg()), c.log);
        EXPECT_EQ(panel.Started(), c.started);
    }
}

TEST_F(Kormast, AFailedCopyKeepsTheOldUpdaterAndSaysSo) {
    Panel panel(true);
    panel.Program("Flash/OstrelUpdater.exe", "old");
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

}  // namespace
