// The updater: the stick's update folder into "\Flash", its own file left
// out, then the launcher.
#include <gtest/gtest.h>

#include <algorithm>

#include "companion_fixture.h"
#include "platform/files.h"
#include "platform/tickgrid.h"
#include "startup/updater/updaterdlg.h"

using namespace companiontest;

namespace {

std::vector<std::wstring> Log(COstrelUpdaterDlg& dlg) {
    std::vector<std::wstring> lines;
    for (const auto& l : dlg.LogLines())
        lines.emplace_back(l);
    return lines;
}

// The stick's pause runs on the panel's clock: once the updater has said
// that it found the stick, the clock moves past the pause.
void PassTheStickPause(COstrelUpdaterDlg& dlg) {
    ASSERT_TRUE(WaitUntil([&] {
        const auto log = Log(dlg);
        return std::find(log.begin(), log.end(), L"HardDisk found...") != log.end();
    }));
    ui::AdvanceClock(UPDATER_STICK_PAUSE_MS);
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
    // A stick without modes: a program replaced or added stays runnable.
    WriteHost(panel.Host("Flash/Service.exe"), "old service", 0755);
    WriteHost(panel.Host("HardDisk/Update/Service.exe"), "new service", 0644);
    WriteHost(panel.Host("HardDisk/Update/Tools/Run.exe"), "new tool", 0600);
    Running<COstrelUpdaterDlg> run;
    PassTheStickPause(run.Dlg());
    ASSERT_TRUE(panel.WaitStarted(1));
    ui::WaitIdle();
    EXPECT_EQ(panel.Started(), std::vector<std::string>{"OstrelLaunch.exe 1 "});
    EXPECT_EQ(Log(run.Dlg()), (std::vector<std::wstring>{
                                  L"Wait for HardDisk...", L"HardDisk found...", L"Install \\Config\\main.cfg...",
                                  L"Install \\Ostrel.exe...", L"Skip \\OstrelUpdater.exe (the updater's own file)",
                                  L"Install \\Service.exe...", L"Install \\Tools\\Deep\\Note.txt...",
                                  L"Skip \\Tools\\ostrelupdater.EXE (the updater's own file)",
                                  L"Install \\Tools\\Run.exe...", L"Start OstrelLaunch..."}));
    EXPECT_EQ(ReadHost(panel.Host("Flash/Ostrel.exe")), "new program");
    EXPECT_EQ(ReadHost(panel.Host("Flash/Config/main.cfg")), "new settings");
    EXPECT_EQ(ReadHost(panel.Host("Flash/Tools/Deep/Note.txt")), "note");
    for (const char* program : {"Flash/Ostrel.exe", "Flash/Service.exe", "Flash/Tools/Run.exe"})
        EXPECT_EQ(access(panel.Host(program).c_str(), X_OK), 0) << program << ": an installed program stays runnable";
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
    PassTheStickPause(run.Dlg());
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
    // The wait for a stick: its passes, one a step of the clock.
    ui::AdvanceClock(UPDATER_STICK_WAIT_PASSES * kTickGridMs);
    ASSERT_TRUE(panel.WaitStarted(1));
    ui::WaitIdle();
    EXPECT_EQ(Log(run.Dlg()), (std::vector<std::wstring>{L"Wait for HardDisk...", L"Start OstrelLaunch..."}));
}

bool HasLine(const std::vector<std::wstring>& log, const std::wstring& line) {
    return std::find(log.begin(), log.end(), line) != log.end();
}

// Every file under the folder, relative to it.
std::vector<std::string> FilesUnder(const std::string& folder) {
    std::vector<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        files.push_back(fs::relative(e.path(), folder).string() + (e.is_directory() ? "/" : ""));
    std::sort(files.begin(), files.end());
    return files;
}

// What the stick's update folder holds apart from its own plain files is
// left out, each with its line on the screen's log, and nothing from
// outside that folder reaches "\Flash".
TEST_F(Updater, HostileEntriesAreSkippedAndSaidAndNothingOutsideTheUpdateFolderIsRead) {
    Panel panel(true);
    panel.Program("Flash/OstrelLaunch.exe");
    WriteHost(panel.Host("Outside/Config/main.cfg"), "foreign");
    WriteHost(panel.Host("Outside/Foreign.txt"), "foreign");
    WriteHost(panel.Host("HardDisk/Other/Config/main.cfg"), "foreign");
    WriteHost(panel.Host("HardDisk/Update/Real.txt"), "own");
    WriteHost(panel.Host("HardDisk/Update/A/B/Own.txt"), "own");
    // Links at every level, to the panel and to the stick beside the folder.
    fs::create_directory_symlink(panel.Host("Outside/Config"), panel.Host("HardDisk/Update/Config"));
    fs::create_directory_symlink(panel.Host("HardDisk/Other/Config"), panel.Host("HardDisk/Update/A/Config"));
    fs::create_directory_symlink(panel.Host("Outside"), panel.Host("HardDisk/Update/A/B/C"));
    fs::create_symlink(panel.Host("Outside/Foreign.txt"), panel.Host("HardDisk/Update/A/Foreign.txt"));
    // Names that are no plain names; the updater's own file in other case.
    for (const char* name : {"back\\slash.txt", "drive:name.txt", "tab\tname.txt", "OSTRELUPDATER.EXE"})
        WriteHost(panel.Host(std::string("HardDisk/Update/") + name), "skipped");
    // A tree deeper than the install goes, with a file only at its bottom.
    std::string deep = "HardDisk/Update";
    std::wstring deepLine = L"Skip ";
    for (int i = 1; i <= UPDATER_MAX_DEPTH + 3; ++i) {
        deep += "/d" + std::to_string(i);
        if (i <= UPDATER_MAX_DEPTH + 1)
            deepLine += L"\\d" + std::to_wstring(i);
    }
    WriteHost(panel.Host(deep + "/Bottom.txt"), "deep");
    deepLine += L" (too deep)";

    Running<COstrelUpdaterDlg> run;
    PassTheStickPause(run.Dlg());
    ASSERT_TRUE(panel.WaitStarted(1));
    ui::WaitIdle();
    const auto log = Log(run.Dlg());
    for (const std::wstring& line :
         {std::wstring(L"Skip \\Config (a link)"), std::wstring(L"Skip \\A\\Config (a link)"),
          std::wstring(L"Skip \\A\\B\\C (a link)"), std::wstring(L"Skip \\A\\Foreign.txt (a link)"),
          std::wstring(L"Skip \\back\\slash.txt (name not allowed)"),
          std::wstring(L"Skip \\drive:name.txt (name not allowed)"),
          std::wstring(L"Skip \\tab?name.txt (name not allowed)"),
          std::wstring(L"Skip \\OSTRELUPDATER.EXE (the updater's own file)"), deepLine})
        EXPECT_TRUE(HasLine(log, line)) << fs::path(line).string();
    // Only the stick's own plain files, and the folders the install entered:
    // those of the deep tree down to the depth it goes, which hold nothing
    // it installed (an earlier updater removed such folders again, where
    // every folder of the update is made).
    std::vector<std::string> want{"A/", "A/B/", "A/B/Own.txt", "OstrelLaunch.exe", "OstrelPIDHMI.dll", "Real.txt"};
    std::string folder;
    for (int i = 1; i <= UPDATER_MAX_DEPTH; ++i)
        want.push_back(folder += "d" + std::to_string(i) + "/");
    std::sort(want.begin(), want.end());
    EXPECT_EQ(FilesUnder(panel.Host("Flash")), want);
}

// A folder of the update is made on "\Flash" as the update has it, an empty
// one too, beside a folder that exists already.
TEST_F(Updater, AnEmptyFolderOfTheUpdateIsMade) {
    Panel panel(true);
    panel.Program("Flash/OstrelLaunch.exe");
    fs::create_directories(panel.Host("HardDisk/Update/EmptyDir"));
    fs::create_directories(panel.Host("HardDisk/Update/Config/Empty"));
    fs::create_directories(panel.Host("Flash/Config"));
    WriteHost(panel.Host("Flash/Config/main.cfg"), "kept");
    Running<COstrelUpdaterDlg> run;
    PassTheStickPause(run.Dlg());
    ASSERT_TRUE(panel.WaitStarted(1));
    ui::WaitIdle();
    EXPECT_TRUE(fs::is_directory(panel.Host("Flash/EmptyDir")));
    EXPECT_TRUE(fs::is_directory(panel.Host("Flash/Config/Empty")));
    EXPECT_EQ(ReadHost(panel.Host("Flash/Config/main.cfg")), "kept");
    EXPECT_EQ(Log(run.Dlg()),
              (std::vector<std::wstring>{L"Wait for HardDisk...", L"HardDisk found...", L"Start OstrelLaunch..."}));
}

TEST_F(Updater, AnUpdateFolderThatIsALinkInstallsNothing) {
    Panel panel(true);
    panel.Program("Flash/OstrelLaunch.exe");
    WriteHost(panel.Host("Flash/Ostrel.exe"), "old program", 0755);
    WriteHost(panel.Host("Outside/Ostrel.exe"), "foreign program", 0755);
    WriteHost(panel.Host("Outside/Config/main.cfg"), "foreign settings");
    fs::create_directory_symlink(panel.Host("Outside"), panel.Host("HardDisk/Update"));
    Running<COstrelUpdaterDlg> run;
    PassTheStickPause(run.Dlg());
    ASSERT_TRUE(panel.WaitStarted(1));
    ui::WaitIdle();
    EXPECT_EQ(Log(run.Dlg()), (std::vector<std::wstring>{L"Wait for HardDisk...", L"HardDisk found...",
                                                         L"Skip \\HardDisk\\Update (a link): nothing installed",
                                                         L"Start OstrelLaunch..."}));
    EXPECT_EQ(ReadHost(panel.Host("Flash/Ostrel.exe")), "old program");
    EXPECT_FALSE(fs::exists(panel.Host("Flash/Config")));
}

// A file that would leave "\Flash" without room is refused before a byte of
// it is written; the others are still installed.
TEST_F(Updater, AFileThatCannotFitIsRefusedBeforeItIsCopied) {
    Panel panel(true);
    panel.Program("Flash/OstrelLaunch.exe");
    WriteHost(panel.Host("Flash/Big.bin"), "old");
    WriteHost(panel.Host("HardDisk/Update/Big.bin"), "");
    ASSERT_EQ(truncate(panel.Host("HardDisk/Update/Big.bin").c_str(), 64 << 20), 0);  // sparse
    WriteHost(panel.Host("HardDisk/Update/Small.txt"), "small");
    struct SpaceHook {
        SpaceHook() {
            SetDiskSpaceHook([](LPCTSTR, ULONGLONG* f, ULONGLONG* t) {
                *f = 8u << 20;
                *t = 128u << 20;
                return true;
            });
        }
        ~SpaceHook() { SetDiskSpaceHook(nullptr); }
    } space;
    Running<COstrelUpdaterDlg> run;
    PassTheStickPause(run.Dlg());
    ASSERT_TRUE(panel.WaitStarted(1));
    ui::WaitIdle();
    const auto log = Log(run.Dlg());
    EXPECT_TRUE(HasLine(log, L"Install \\Big.bin refused: 65536 KB, 8192 KB free"));
    EXPECT_TRUE(HasLine(log, L"Install \\Small.txt..."));
    EXPECT_EQ(ReadHost(panel.Host("Flash/Big.bin")), "old");
    EXPECT_EQ(ReadHost(panel.Host("Flash/Small.txt")), "small");
    for (const auto& e : fs::directory_iterator(panel.Host("Flash")))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

}  // namespace
