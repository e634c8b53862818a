// The launcher: one button per present program, the automatic start two
// seconds after its start in table order, the title and running guards.
#include <gtest/gtest.h>

#include <algorithm>

#include "companion_fixture.h"
#include "platform/process.h"
#include "startup/launch/launchdlg.h"

using namespace companiontest;

namespace {

const char* const kRowFile[LAUNCH_TABLE_ROWS] = {
    "Flash/Taskorin_arm.exe",          "Flash/DalFtpSvr.exe",       "Flash/Ostrel.exe",
    "Flash/Ostrel_SensorCal.exe",      "Flash/Ostrel_DevCalib.exe", "Flash/Flashwick.exe",
    "HardDisk/Backplane/Flashwick.exe"};

class Launcher : public CompanionTest {};

TEST_F(Launcher, AButtonPerPresentProgramAndStartAllBelowThem) {
    struct Case {
        const char* name;
        std::vector<int> rows;
        std::vector<std::wstring> labels;
    } cases[] = {
        {"all seven",
         {0, 1, 2, 3, 4, 5, 6},
         {L"Taskorin", L"DalFtpServer", L"Ostrel", L"Ostrel_SensorCal", L"Ostrel_DevCalib", L"Flashwick",
          L"Flashwick"}},
        {"without the task manager", {1, 2, 5}, {L"DalFtpServer", L"Ostrel", L"Flashwick"}},
        {"rows 1 and 2", {1, 2}, {L"DalFtpServer", L"Ostrel"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Panel panel;
        for (int row : c.rows)
            panel.Program(kRowFile[row]);
        Running<COstrelLaunchDlg> run;
        const int n = static_cast<int>(c.labels.size());
        for (int k = 0; k < LAUNCH_BUTTONS; ++k) {
            SCOPED_TRACE(k);
            HWND b = run.Item(LaunchButtonIds[k]);
            if (k >= n) {
                EXPECT_FALSE(::IsWindowVisible(b));
                EXPECT_FALSE(::IsWindowEnabled(b));
                EXPECT_EQ(run.Dlg().Slot(k), nullptr);
                continue;
            }
            EXPECT_TRUE(::IsWindowVisible(b));
            EXPECT_EQ(std::wstring(::GetWindowTextString(b)), c.labels[k]);
            EXPECT_EQ(run.Dlg().Slot(k), &LaunchTable[c.rows[k]]);
            EXPECT_EQ(run.Rect(LaunchButtonIds[k]).left, 570);
            EXPECT_EQ(run.Rect(LaunchButtonIds[k]).top, 100 + 50 * k);
        }
        EXPECT_EQ(std::wstring(::GetWindowTextString(run.Item(IDC_LAUNCH_START_ALL))), L"Start All");
        const RECT all = run.Rect(IDC_LAUNCH_START_ALL);
        EXPECT_EQ(all.top, std::min(100 + 50 * n, 440));  // below seven buttons: on the screen's bottom edge
        EXPECT_EQ(all.right - all.left, 210);
        EXPECT_EQ(all.bottom - all.top, 40);
        if (c.rows.size() == 7) {
            panel.Stick();
            DumpGallery("OstrelLaunch");
        }
    }
}

TEST_F(Launcher, AutomaticStartAfterTwoSecondsInTableOrderAndNeverTwice) {
    Panel panel;
    for (int row = 0; row < LAUNCH_TABLE_ROWS; ++row)
        if (row != 6)
            panel.Program(kRowFile[row], "", true);  // they run until released
    StartsSince starts;
    Running<COstrelLaunchDlg> run;
    EXPECT_EQ(std::wstring(::GetWindowTextString(run.Hwnd())), L"OstrelLaunch");
    ui::AdvanceClock(LAUNCH_AUTO_MS - 10);
    EXPECT_TRUE(starts.Records().empty());
    ui::AdvanceClock(10);
    const auto records = starts.Records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(std::wstring(records[0].path), L"\\Flash\\Taskorin_arm.exe");
    EXPECT_EQ(records[0].showCommand, SW_HIDE);
    EXPECT_EQ(std::wstring(records[1].path), L"\\Flash\\DalFtpSvr.exe");
    EXPECT_EQ(records[1].showCommand, SW_HIDE);
    EXPECT_EQ(std::wstring(records[2].path), L"\\Flash\\Ostrel.exe");
    EXPECT_EQ(records[2].showCommand, SW_SHOWNORMAL);
    ASSERT_TRUE(panel.WaitStarted(3));

    // None of them has shown a window yet, but each still runs: a quick
    // second "Start All" and the tools that share the main program's guard
    // start nothing.
    run.TapItem(IDC_LAUNCH_START_ALL);
    run.TapItem(LaunchButtonIds[2]);
    run.TapItem(LaunchButtonIds[3]);
    EXPECT_EQ(starts.Records().size(), 3u);
    // A tool without automatic start starts from its button.
    run.TapItem(LaunchButtonIds[5]);
    ASSERT_EQ(starts.Records().size(), 4u);
    EXPECT_EQ(std::wstring(starts.Records()[3].path), L"\\Flash\\Flashwick.exe");
    ui::AdvanceClock(LAUNCH_AUTO_MS);  // a one-shot timer
    EXPECT_EQ(starts.Records().size(), 4u);
}

TEST_F(Launcher, AProgramWhoseWindowIsShownIsNotStartedAgain) {
    Panel panel;
    for (int row : {1, 2})
        panel.Program(kRowFile[row]);
    StartsSince starts;
    // The main program shows its window; the FTP server does not run.
    const int shown = PublishWindowTitle(L"Ostrel");
    Running<COstrelLaunchDlg> run;
    ui::AdvanceClock(LAUNCH_AUTO_MS);
    EXPECT_EQ(starts.Titles(), std::vector<std::wstring>{L"DalFtpSvr"});
    ASSERT_TRUE(panel.WaitStarted(1));
    // Once the main program has gone, "Start All" starts it again.
    WithdrawWindowTitle(shown);
    run.TapItem(IDC_LAUNCH_START_ALL);
    const auto titles = starts.Titles();
    ASSERT_GE(titles.size(), 2u);
    EXPECT_EQ(titles.back(), L"Ostrel");
    EXPECT_TRUE(panel.WaitStarted(titles.size()));
}

TEST_F(Launcher, TopRightSpotCloses) {
    Panel panel;
    Running<COstrelLaunchDlg> run;
    ui::Tap(760, 10);
    EXPECT_TRUE(run.WaitEnded());
}

}  // namespace
