// The companion programs as processes: headless, over a panel folder of
// their own with a folder standing for the USB stick, and small programs in
// place of the ones they start, which note their start in started.txt.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/wait_for.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string ReadText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteText(const fs::path& p, const std::string& text, fs::perms perms = fs::perms(0644)) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    fs::permissions(p, perms);
}

using testsupport::WaitFor;

fs::path Built(const std::string& name) {
    return fs::path(OSTREL_BINARY_DIR) / "Flash" / name;
}

class Panel {
public:
    Panel() {
        char tmpl[] = "/tmp/ostrel-boot-XXXXXX";
        root_ = mkdtemp(tmpl);
        fs::create_directories(root_ / "Flash");
        fs::copy_file(Built("OstrelPIDHMI.dll"), root_ / "Flash" / "OstrelPIDHMI.dll");
    }
    ~Panel() { fs::remove_all(root_); }
    const fs::path& Root() const { return root_; }
    fs::path operator/(const std::string& rel) const { return root_ / rel; }
    void Program(const std::string& rel, const std::string& tag) {
        WriteText(root_ / rel,
                  "#!/bin/sh\necho \"$(basename \"$0\") $OSTREL_SHOW " + tag + "\" >> \"$OSTREL_ROOT/started.txt\"\n",
                  fs::perms(0755));
    }
    std::string Started() const { return ReadText(root_ / "started.txt"); }

private:
    fs::path root_;
};

// One run of a program of the panel's Flash folder; its standard output goes
// to a file. fileLimit > 0: files the program writes cannot grow beyond it.
class ProgramRun {
public:
    ProgramRun(const Panel& panel, const std::string& program, long fileLimit = 0) : out_(panel / "stdout.txt") {
        const std::string exe = (panel / ("Flash/" + program)).string();
        const std::string root = panel.Root().string();
        const std::string outPath = out_.string();
        pid_ = fork();
        if (pid_ == 0) {
            setenv("OSTREL_ROOT", root.c_str(), 1);
            setenv("OSTREL_DISPLAY", "headless", 1);
            if (fileLimit > 0) {
                signal(SIGXFSZ, SIG_IGN);
                rlimit limit{static_cast<rlim_t>(fileLimit), static_cast<rlim_t>(fileLimit)};
                setrlimit(RLIMIT_FSIZE, &limit);
            }
            const int fd = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fd, 1);
            execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~ProgramRun() {
        if (pid_ > 0 && !done_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool WaitExit() {
        return WaitFor([&] {
            if (!done_ && waitpid(pid_, &status_, WNOHANG) == pid_)
                done_ = true;
            return done_;
        });
    }
    int Status() const { return status_; }
    std::string Out() const { return ReadText(out_); }

private:
    fs::path out_;
    pid_t pid_ = -1;
    int status_ = 0;
    bool done_ = false;
};

TEST(CompanionBoot, StarterBringsTheSticksUpdaterWhichInstallsAndStartsTheLauncher) {
    Panel panel;
    fs::copy_file(Built("Kormast.exe"), panel / "Flash/Kormast.exe");
    panel.Program("Flash/OstrelUpdater.exe", "old");
    panel.Program("Flash/OstrelLaunch.exe", "launcher");
    fs::create_directories(panel / "HardDisk/Update/Config");
    fs::copy_file(Built("OstrelUpdater.exe"), panel / "HardDisk/Update/OstrelUpdater.exe");
    WriteText(panel / "HardDisk/Update/Config/main.cfg", "Language=1\r\n");

    ProgramRun kormast(panel, "Kormast.exe");
    ASSERT_TRUE(kormast.WaitExit());
    EXPECT_TRUE(WIFEXITED(kormast.Status()) && WEXITSTATUS(kormast.Status()) == 0);
    EXPECT_NE(kormast.Out().find("[Kormast] HardDisk found...\n[Kormast] Copy OstrelUpdater...\n"
                                 "[Kormast] Start OstrelUpdater...\n"),
              std::string::npos)
        << kormast.Out();
    // The updater from the stick runs, installs the update folder and starts the launcher.
    ASSERT_TRUE(WaitFor([&] { return panel.Started().find("OstrelLaunch.exe 1 launcher") != std::string::npos; }));
    EXPECT_EQ(panel.Started().find("old"), std::string::npos) << "the old updater never ran";
    EXPECT_EQ(ReadText(panel / "Flash/OstrelUpdater.exe"), ReadText(Built("OstrelUpdater.exe")));
    EXPECT_EQ(ReadText(panel / "Flash/Config/main.cfg"), "Language=1\r\n");
}

TEST(CompanionBoot, StickPulledMidCopyLeavesTheOldFileWholeAndSaysSo) {
    Panel panel;
    fs::copy_file(Built("OstrelUpdater.exe"), panel / "Flash/OstrelUpdater.exe");
    panel.Program("Flash/OstrelLaunch.exe", "launcher");
    WriteText(panel / "Flash/Ostrel.exe", "old program", fs::perms(0755));
    WriteText(panel / "HardDisk/Update/Ostrel.exe", std::string(1 << 20, 'n'), fs::perms(0755));
    WriteText(panel / "HardDisk/Update/Notes.txt", "notes");

    // The copy of the 1 MiB program breaks off after 64 KiB.
    ProgramRun updater(panel, "OstrelUpdater.exe", 64 * 1024);
    ASSERT_TRUE(WaitFor([&] { return panel.Started().find("OstrelLaunch.exe 1") != std::string::npos; }));
    EXPECT_EQ(ReadText(panel / "Flash/Ostrel.exe"), "old program");
    EXPECT_EQ(ReadText(panel / "Flash/Notes.txt"), "notes");
    for (const auto& e : fs::directory_iterator(panel / "Flash"))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
    ASSERT_TRUE(updater.WaitExit());
    EXPECT_NE(updater.Out().find("[OstrelUpdater] Install \\Ostrel.exe...\n"
                                 "[OstrelUpdater] Install \\Ostrel.exe failed (error 112), old file kept\n"),
              std::string::npos)
        << updater.Out();
}

TEST(CompanionBoot, LauncherStartsItsAutomaticProgramsInTableOrder) {
    Panel panel;
    fs::copy_file(Built("OstrelLaunch.exe"), panel / "Flash/OstrelLaunch.exe");
    panel.Program("Flash/Taskorin_arm.exe", "");
    panel.Program("Flash/DalFtpSvr.exe", "");
    panel.Program("Flash/Ostrel.exe", "");
    ProgramRun launcher(panel, "OstrelLaunch.exe");
    ASSERT_TRUE(WaitFor([&] {
        const std::string s = panel.Started();
        return std::count(s.begin(), s.end(), '\n') == 3;
    }));
    const std::string started = panel.Started();
    EXPECT_NE(started.find("Taskorin_arm.exe 0"), std::string::npos) << started;
    EXPECT_NE(started.find("DalFtpSvr.exe 0"), std::string::npos) << started;
    EXPECT_NE(started.find("Ostrel.exe 1"), std::string::npos) << started;
    ASSERT_TRUE(WaitFor([&] { return launcher.Out().find("Start Ostrel\n") != std::string::npos; }));
    EXPECT_EQ(launcher.Out(),
              "[OstrelLaunch] Start Taskorin\n[OstrelLaunch] Start DalFtpServer\n[OstrelLaunch] Start Ostrel\n");
}

}  // namespace
