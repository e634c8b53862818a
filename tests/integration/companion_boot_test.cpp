// The companion programs as processes: headless, over a panel folder of
// their own with a folder standing for the USB stick, and small programs in
// place of the ones they start, which note their start in started.txt.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/testroot.h"
#include "startup/updater/updaterdlg.h"
#include "tests/support/wait_for.h"
#include "tests/support/window_table.h"
#include "tests/support/emulation.h"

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

// "<name>.tmp<pid>_<n>": a copy's temporary file.
bool IsTempName(const std::string& name) {
    const auto at = name.rfind(".tmp");
    if (at == std::string::npos || at == 0)
        return false;
    const std::string rest = name.substr(at + 4);
    const auto cut = rest.find('_');
    return cut != std::string::npos && cut > 0 && cut + 1 < rest.size() &&
           rest.find_first_not_of("0123456789_") == std::string::npos;
}

fs::path Built(const std::string& name) {
    return fs::path(OSTREL_BINARY_DIR) / "Flash" / name;
}

class Panel {
public:
    Panel() {
        root_ = MakeTempFolder("ostrel-boot-");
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
// to a file. fileLimit > 0: files the program writes cannot grow beyond it;
// with dieAtLimit, a write beyond it kills the program on the spot (as a
// power cut or kill -9 would end it), else the write fails.
class ProgramRun {
public:
    ProgramRun(const Panel& panel, const std::string& program, long fileLimit = 0, bool dieAtLimit = false)
        : out_(panel / "stdout.txt") {
        const std::string exe = (panel / ("Flash/" + program)).string();
        const std::string root = panel.Root().string();
        const std::string outPath = out_.string();
        pid_ = fork();
        if (pid_ == 0) {
            setenv("OSTREL_ROOT", root.c_str(), 1);
            setenv("OSTREL_DISPLAY", "headless", 1);
            if (fileLimit > 0) {
                signal(SIGXFSZ, dieAtLimit ? SIG_DFL : SIG_IGN);
                rlimit noCore{0, 0};
                setrlimit(RLIMIT_CORE, &noCore);
                rlimit limit{static_cast<rlim_t>(fileLimit), static_cast<rlim_t>(fileLimit)};
                setrlimit(RLIMIT_FSIZE, &limit);
            }
            const int fd = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fd, 1);
            testsupport::ExecProgram(exe);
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
    pid_t Pid() const { return pid_; }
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
    // The starter's window is no longer listed in the table of shown windows.
    if (fs::exists(panel / ".run/windows")) {
        for (const auto& e : fs::directory_iterator(panel / ".run/windows")) {
            EXPECT_NE(e.path().filename().string().rfind(std::to_string(kormast.Pid()) + "-", 0), 0u) << e.path();
        }
    }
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

TEST(CompanionBoot, AnUpdaterKilledMidCopyLeavesNoTemporaryFileAfterTheNextBoot) {
    Panel panel;
    fs::copy_file(Built("OstrelUpdater.exe"), panel / "Flash/OstrelUpdater.exe");
    panel.Program("Flash/OstrelLaunch.exe", "launcher");
    WriteText(panel / "HardDisk/Update/Tools/Table.dat", std::string(1 << 20, 't'));
    fs::create_directories(panel / "Flash/Tools");
    {
        // Killed by the limit half-way through the copy: no clean-up of its own.
        ProgramRun updater(panel, "OstrelUpdater.exe", 64 * 1024, true);
        ASSERT_TRUE(updater.WaitExit());
        ASSERT_TRUE(WIFSIGNALED(updater.Status())) << updater.Out();
    }
    const auto temps = [&] {
        int n = 0;
        for (const auto& e : fs::recursive_directory_iterator(panel / "Flash"))
            n += IsTempName(e.path().filename().string());
        return n;
    };
    ASSERT_EQ(temps(), 1);
    // The next boot, without the stick.
    fs::remove_all(panel / "HardDisk");
    fs::remove(panel / "Flash/OstrelUpdater.exe");
    fs::copy_file(Built("Kormast.exe"), panel / "Flash/Kormast.exe");
    ProgramRun kormast(panel, "Kormast.exe");
    ASSERT_TRUE(kormast.WaitExit());
    EXPECT_NE(kormast.Out().find("[Kormast] Removed 1 unfinished copies\n"), std::string::npos) << kormast.Out();
    EXPECT_EQ(temps(), 0);
    EXPECT_TRUE(fs::exists(panel / "Flash/Tools"));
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

// The splash library cut short (a copy broken off) is refused before the
// loader maps it, which would end the program at its first picture: the
// launcher shows its frame without the picture and starts its programs.
// The cuts start side by side.
TEST(CompanionBoot, ASplashLibraryCutShortLeavesTheLauncherRunning) {
    const std::uintmax_t size = fs::file_size(Built("OstrelPIDHMI.dll"));
    const std::uintmax_t cuts[] = {0, 64, 1000, 5000, size / 2, size * 9 / 10};
    std::vector<std::unique_ptr<Panel>> panels;
    std::vector<std::unique_ptr<ProgramRun>> launchers;
    for (const std::uintmax_t cut : cuts) {
        panels.push_back(std::make_unique<Panel>());
        Panel& panel = *panels.back();
        fs::resize_file(panel / "Flash/OstrelPIDHMI.dll", cut);
        fs::copy_file(Built("OstrelLaunch.exe"), panel / "Flash/OstrelLaunch.exe");
        for (const char* program : {"Flash/Taskorin_arm.exe", "Flash/DalFtpSvr.exe", "Flash/Ostrel.exe"})
            panel.Program(program, "");
        launchers.push_back(std::make_unique<ProgramRun>(panel, "OstrelLaunch.exe"));
    }
    for (std::size_t i = 0; i < panels.size(); ++i) {
        SCOPED_TRACE("cut to " + std::to_string(cuts[i]) + " bytes");
        EXPECT_TRUE(WaitFor([&] { return launchers[i]->Out().find("Start Ostrel\n") != std::string::npos; }))
            << launchers[i]->Out();
        EXPECT_TRUE(WaitFor([&] { return panels[i]->Started().find("Ostrel.exe 1") != std::string::npos; }))
            << panels[i]->Started();
    }
}

// The panel as scripts/make-panel lays it: every program and library the
// build put into Flash, the FTP server, a storage card and a main.cfg.
void LayPanel(const Panel& panel) {
    for (const auto& e : fs::directory_iterator(fs::path(OSTREL_BINARY_DIR) / "Flash"))
        if (e.is_regular_file() && e.path().filename() != "OstrelPlatformTest.dll" &&
            !fs::exists(panel / ("Flash/" + e.path().filename().string())))
            fs::copy_file(e.path(), panel / ("Flash/" + e.path().filename().string()));
    fs::copy_file(fs::path(OSTREL_BINARY_DIR) / "ftpserver" / "DalFtpSvr.exe", panel / "Flash/DalFtpSvr.exe");
    fs::create_directories(panel / "StorageCard");
    WriteText(panel / "Flash/Config/main.cfg",
              "RS485Comport=2\r\nLanguage=0\r\nActLogLevel=2\r\nRealtimeScreenRefresh=1\r\nIBusHiSpeedRemIo=1\r\n");
}

pid_t WindowOwner(const Panel& panel, const std::string& title) {
    return testsupport::WindowOwner(panel.Root(), title);
}

// A boot through Kormast.exe, in a process group of its own that the end of
// the run takes down with everything the boot started; this process reaps
// them all.
class Boot {
public:
    explicit Boot(const Panel& panel) {
        prctl(PR_SET_CHILD_SUBREAPER, 1);
        const std::string exe = (panel / "Flash/Kormast.exe").string();
        const std::string root = panel.Root().string();
        const std::string out = (panel / "boot.txt").string();
        pid_ = fork();
        if (pid_ == 0) {
            setpgid(0, 0);
            setenv("OSTREL_ROOT", root.c_str(), 1);
            setenv("OSTREL_DISPLAY", "headless", 1);
            setenv("OSTREL_COM2", (root + "/no-serial-port").c_str(), 1);
            setenv("OSTREL_FTP_PORT", "0", 1);  // the FTP server listens where the system says
            setenv("OSTREL_FTP_ADDR", "127.0.0.1", 1);
            const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fd, 1);
            dup2(fd, 2);
            testsupport::ExecProgram(exe);
            _exit(127);
        }
        setpgid(pid_, pid_);
    }
    ~Boot() {
        kill(-pid_, SIGKILL);
        WaitFor(
            [&] {
                while (waitpid(-pid_, nullptr, WNOHANG) > 0) {
                }
                return kill(-pid_, 0) != 0 && errno == ESRCH;
            },
            10000ms);
    }

private:
    pid_t pid_ = -1;
};

// Files below the folder (links not followed), relative to it.
std::vector<fs::path> FilesBelow(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (!e.is_directory() || e.is_symlink())
            files.push_back(fs::relative(e.path(), folder));
    return files;
}

// The hostile sticks: each lays its update folder on the panel's stick.
struct HostileStick {
    const char* name;
    void (*lay)(const Panel& panel, const std::string& foreign, const std::string& updater);
};
const HostileStick kHostileSticks[] = {
    {"a program without its execute bit",
     [](const Panel& p, const std::string&, const std::string&) {
         fs::create_directories(p / "HardDisk/Update");
         fs::copy_file(Built("Ostrel.exe"), p / "HardDisk/Update/Ostrel.exe");
         fs::permissions(p / "HardDisk/Update/Ostrel.exe", fs::perms(0644));
     }},
    {"an updater that ends at once",
     [](const Panel& p, const std::string&, const std::string&) {
         WriteText(p / "HardDisk/Update/OstrelUpdater.exe", "#!/bin/sh\nexit 1\n", fs::perms(0755));
     }},
    {"a truncated updater",
     [](const Panel& p, const std::string&, const std::string& u) {
         WriteText(p / "HardDisk/Update/OstrelUpdater.exe", u.substr(0, 4096), fs::perms(0755));
     }},
    {"an update folder that is a link",
     [](const Panel& p, const std::string& f, const std::string&) {
         WriteText(p / "Outside/Ostrel.exe", f, fs::perms(0755));
         WriteText(p / "Outside/OstrelUpdater.exe", f, fs::perms(0755));
         WriteText(p / "Outside/Config/main.cfg", f);
         fs::create_directories(p / "HardDisk");
         fs::create_directory_symlink(p / "Outside", p / "HardDisk/Update");
     }},
    {"links below, odd names, a deep tree, a file too big, copies cut off before",
     [](const Panel& p, const std::string& f, const std::string&) {
         WriteText(p / "Outside/Config/main.cfg", f);
         WriteText(p / "Outside/Ostrel.exe", f, fs::perms(0755));
         WriteText(p / "HardDisk/Update/Readme.txt", "own");
         fs::create_directory_symlink(p / "Outside/Config", p / "HardDisk/Update/Config");
         fs::create_symlink(p / "Outside/Ostrel.exe", p / "HardDisk/Update/Ostrel.exe");
         for (const char* name : {"back\\slash.exe", "drive:name.exe", "tab\tname.exe"})
             WriteText(p / "HardDisk/Update" / name, f, fs::perms(0755));
         fs::path deep = p / "HardDisk/Update";
         for (int i = 1; i <= 20; ++i)
             deep /= "d" + std::to_string(i);
         WriteText(deep / "Bottom.txt", "deep");
         struct statvfs vs;
         ASSERT_EQ(statvfs(p.Root().c_str(), &vs), 0);
         const auto tooBig = static_cast<off_t>(vs.f_bavail * vs.f_frsize + (1LL << 30));
         WriteText(p / "HardDisk/Update/Huge.bin", "");
         ASSERT_EQ(truncate((p / "HardDisk/Update/Huge.bin").c_str(), tooBig), 0);  // sparse
         // Copies of an earlier update cut off by a power cut.
         const pid_t gone = fork();
         if (gone == 0)
             _exit(0);
         waitpid(gone, nullptr, 0);
         for (const char* t : {"Flash/Ostrel.exe.tmp", "Flash/Config/main.cfg.tmp"})
             WriteText(p / (t + std::to_string(gone) + "_1"), "cut off");
     }},
};

// Booted with each hostile stick, the panel's main program runs from
// \Flash, stays runnable, and nothing from outside the stick's update
// folder reaches \Flash. Each stick is a test of its own: a boot takes
// seconds, and the program runs in parts side by side.
class HostileStickBoot : public ::testing::TestWithParam<HostileStick> {};

void PrintTo(const HostileStick& stick, std::ostream* os) {
    *os << stick.name;
}

TEST_P(HostileStickBoot, StillBootsTheMainProgramFromFlash) {
    SKIP_UNDER_USER_EMULATION(testsupport::kFindsAProgramByName);
    const std::string foreign = "#!/bin/sh\n# foreign\ntouch \"$OSTREL_ROOT/foreign-ran\"\n";
    const std::string updater = ReadText(Built("OstrelUpdater.exe"));
    const HostileStick& stick = GetParam();
    {
        SCOPED_TRACE(stick.name);
        Panel panel;
        LayPanel(panel);
        stick.lay(panel, foreign, updater);
        const auto began = std::chrono::steady_clock::now();
        std::string out;
        {
            Boot boot(panel);
            const fs::path flashProgram = fs::canonical(panel / "Flash/Ostrel.exe");
            const bool ran = WaitFor(
                [&] {
                    const pid_t pid = WindowOwner(panel, "Ostrel");
                    std::error_code ec;
                    return pid > 0 && fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec) == flashProgram;
                },
                40000ms);
            out = ReadText(panel / "boot.txt");
            EXPECT_TRUE(ran) << out;
            if (ran)
                std::printf("  %s: Ostrel.exe runs after %.1f s\n", stick.name,
                            std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
            std::fflush(stdout);
        }
        struct stat st;
        ASSERT_EQ(stat((panel / "Flash/Ostrel.exe").c_str(), &st), 0);
        EXPECT_TRUE(st.st_mode & S_IXUSR) << "\\Flash\\Ostrel.exe keeps its execute bit";
        EXPECT_FALSE(fs::exists(panel / "foreign-ran")) << out;
        for (const fs::path& f : FilesBelow(panel / "Flash")) {
            EXPECT_EQ(ReadText(panel / "Flash" / f).find("# foreign"), std::string::npos) << f << "\n" << out;
            EXPECT_FALSE(IsTempName(f.filename().string())) << f;
        }
        // The deep tree's folders are made down to the depth the updater goes,
        // none below it, and its file is not installed (the updater once
        // removed the folders it installed nothing into).
        const bool deepTree = fs::exists(panel / "HardDisk/Update/d1");
        fs::path deep = panel / "Flash";
        for (int i = 1; i <= UPDATER_MAX_DEPTH + 1; ++i) {
            deep /= "d" + std::to_string(i);
            EXPECT_EQ(fs::is_directory(deep), deepTree && i <= UPDATER_MAX_DEPTH) << deep;
        }
        for (const fs::path& f : FilesBelow(panel / "Flash"))
            EXPECT_NE(f.filename(), "Bottom.txt") << f;
        EXPECT_FALSE(fs::exists(panel / "Flash/Huge.bin"));
        EXPECT_TRUE(ReadText(panel / "Flash/OstrelUpdater.exe") == updater) << "the updater that ran is kept";
    }
}

INSTANTIATE_TEST_SUITE_P(EveryHostileStick, HostileStickBoot, ::testing::ValuesIn(kHostileSticks),
                         [](const ::testing::TestParamInfo<HostileStick>& info) {
                             return "Stick" + std::to_string(info.index);
                         });

}  // namespace
