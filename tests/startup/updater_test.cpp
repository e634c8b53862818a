// The updater: the stick's update folder into "\Flash", its own file left
// out, then the launcher.
#include <gtest/gtest.h>

#include "companion_fixture.h"
#include "startup/updater/updaterdlg.h"

using namespace companiontest;

namespace {

std::vector<std::wstring> Log(COstrelUpdaterDlg& dlg) {
    std::vector<std::wstring> lines;
    for (const auto& l : dlg.LogLines())
        lines.emplace_back(l);
    return lines;
}

class Updater : public CompanionTest {};

TEST_F(Updater, OwnFileInAnyLetterCase) {
    EXPECT_TRUE(IsUpdaterOwnFile(L"OstrelUpdater.exe"));
    EXPECT_TRUE(IsUpdaterOwnFile(L"OSTRELUPDATER.EXE"));
    EXPECT_TRUE(IsUpdaterOwnFile(L"ostrelupdater.exe"));
    EXPECT_FALSE(IsUpdaterOwnFile(L"OstrelUpdater.exe.bak"));
    EXPECT_FALSE(IsUpdaterOwnFile(L"OstrelUpdater"));
    EXPECT_FALSE(IsUpdaterOwnFile(L"Ostrel.exe"));
}

TEST_F(Updater, InstallsTheUpdateTreeThenStartsTheLauncherAndClosesSixSecondsLater) {
    Panel panel(true);
    panel.Program("Flash/OstrelLaunch.exe");
    WriteHost(panel.Host("Flash/Config/main.cfg"), "old settings");
    WriteHost(panel.Host("Flash/Ostrel.exe"), "old program", 0755);
    WriteHost(panel.Host("HardDisk/Update/Ostrel.exe"), "new program", 0755);
    WriteHost(panel.Host("HardDisk/Update/Config/main.cfg"), "new settings");
    WriteHost(panel.Host("HardDisk/Update/OstrelUpdater.exe"), "not to be installed");
    WriteHost(panel.Host("HardDisk/Update/Tools/ostrelupdater.EXE"), "not to be installed");
    WriteHost(panel.Host("HardDisk/Update/Tools/Deep/Note.txt"), "note");
    Running<COstrelUpdaterDlg> run;
    ASSERT_TRUE(panel.WaitStarted(1));
    ui::WaitIdle();
    EXPECT_EQ(panel.Started(), std::vector<std::string>{"OstrelLaunch.exe 1 "});
    EXPECT_EQ(Log(run.Dlg()),
              (std::vector<std::wstring>{L"Wait for HardDisk...", L"HardDisk found...",
                                         L"Install \\Config\\main.cfg...", L"Install \\Ostrel.exe...",
                                         L"Install \\Tools\\Deep\\Note.txt...", L"Start OstrelLaunch..."}));
    EXPECT_EQ(ReadHost(panel.Host("Flash/Ostrel.exe")), "new program");
    EXPECT_EQ(ReadHost(panel.Host("Flash/Config/main.cfg")), "new settings");
    EXPECT_EQ(ReadHost(panel.Host("Flash/Tools/Deep/Note.txt")), "note");
    EXPECT_EQ(access(panel.Host("Flash/Ostrel.exe").c_str(), X_OK), 0) << "an installed program stays runnable";
    EXPECT_FALSE(fs::exists(panel.Host("Flash/OstrelUpdater.exe")));
    EXPECT_FALSE(fs::exists(panel.Host("Flash/Tools/ostrelupdater.EXE")));
    EXPECT_EQ(std::wstring(::GetWindowTextString(run.Hwnd())), L"OstrelUpdater");
    DumpGallery("OstrelUpdater");
    ui::AdvanceClock(COMPANION_CLOSE_MS - 10);
    EXPECT_FALSE(run.Ended());
    ui::AdvanceClock(10);
    EXPECT_TRUE(run.WaitEnded());
}

TEST_F(Updater, AFileThatCannotBeInstalledKeepsTheOldOneAndSaysSo) {
    Panel panel(true);
    panel.Program("Flash/OstrelLaunch.exe");
    WriteHost(panel.Host("Flash/Ostrel.exe"), "old program", 0755);
    // A pipe in place of the program: never a whole file.
    fs::create_directories(panel.Host("HardDisk/Update"));
    ASSERT_EQ(mkfifo(panel.Host("HardDisk/Update/Ostrel.exe").c_str(), 0644), 0);
    WriteHost(panel.Host("HardDisk/Update/Readme.txt"), "readme");
    Running<COstrelUpdaterDlg> run;
    ASSERT_TRUE(panel.WaitStarted(1));
    ui::WaitIdle();
    EXPECT_EQ(ReadHost(panel.Host("Flash/Ostrel.exe")), "old program");
    EXPECT_EQ(ReadHost(panel.Host("Flash/Readme.txt")), "readme") << "the other files are still installed";
    const auto log = Log(run.Dlg());
    EXPECT_NE(std::find(log.begin(), log.end(), L"Install \\Ostrel.exe failed (error 5), old file kept"), log.end());
    for (const auto& e : fs::directory_iterator(panel.Host("Flash")))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

TEST_F(Updater, WithoutStickItOnlyStartsTheLauncher) {
    Panel panel;
    panel.Program("Flash/OstrelLaunch.exe");
    Running<COstrelUpdaterDlg> run;
    ASSERT_TRUE(panel.WaitStarted(1));
    ui::WaitIdle();
    EXPECT_EQ(Log(run.Dlg()), (std::vector<std::wstring>{L"Wait for HardDisk...", L"Start OstrelLaunch..."}));
}

}  // namespace
