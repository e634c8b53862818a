// Ostrel.exe as a process: headless, on a panel folder of its own, with the
// simulated bus on a pseudo-terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/testroot.h"
#include "sim/demo_installation.h"
#include "sim/simbus.h"
#include "sim/simmainunits.h"
#include "sim/simpeers.h"
#include "tests/support/log_text.h"
#include "tests/support/virtual_display.h"
#include "tests/support/wait_for.h"
#include "tests/support/window_table.h"
#include "tests/support/emulation.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using testsupport::Count;
using testsupport::HasLine;
using testsupport::ReadText;

using testsupport::WaitFor;

// A panel folder: Flash with the catalogue libraries, optionally a storage card.
class Panel {
public:
    explicit Panel(bool card) {
        root_ = MakeTempFolder("ostrel-panel-");
        fs::create_directories(root_ / "Flash");
        if (card)
            fs::create_directories(root_ / "StorageCard");
        for (const auto& e : fs::directory_iterator(fs::path(OSTREL_BINARY_DIR) / "Flash")) {
            const std::string name = e.path().filename().string();
            if (name.rfind("OstrelTID", 0) == 0 || name.rfind("OstrelPID", 0) == 0)
                fs::copy_file(e.path(), root_ / "Flash" / name);
        }
    }
    ~Panel() { fs::remove_all(root_); }
    // The picture libraries as well.
    void AddPictures() const {
        for (const auto& e : fs::directory_iterator(fs::path(OSTREL_BINARY_DIR) / "Flash"))
            if (e.path().filename().string().rfind("OstrelBmps", 0) == 0)
                fs::copy_file(e.path(), root_ / "Flash" / e.path().filename());
    }
    const fs::path& Root() const { return root_; }
    fs::path Marker() const { return root_ / "StorageCard" / "HMILOCK.TXT"; }
    fs::path Logs() const { return root_ / "StorageCard" / "LogFiles"; }
    std::vector<std::string> LogFileNames() const { return testsupport::LogFileNames(Logs()); }
    // Every system log file's text.
    std::string SystemLogText() const { return testsupport::SystemLogText(Logs()); }
    // The entries of a process in the table of shown windows.
    std::vector<std::string> WindowEntriesOf(pid_t pid) const {
        std::vector<std::string> names;
        const fs::path table = root_ / ".run" / "windows";
        if (fs::exists(table))
            for (const auto& e : fs::directory_iterator(table))
                if (e.path().filename().string().rfind(std::to_string(pid) + "-", 0) == 0)
                    names.push_back(e.path().filename().string());
        return names;
    }
    std::string TraceText() const {
        std::string all;
        for (const auto& n : LogFileNames())
            if (n.size() > 4 && n.substr(n.size() - 4) == ".log")
                all += ReadText(Logs() / n);
        return all;
    }

private:
    fs::path root_;
};

// One run of the program; its standard error goes to a file.
class PanelRun {
public:
    PanelRun(const Panel& panel, const std::string& com, int index = 0,
             std::vector<std::pair<std::string, std::string>> env = {})
        : err_(panel.Root() / ("stderr" + std::to_string(index))) {
        const std::string exe = (fs::path(OSTREL_BINARY_DIR) / "Flash" / "Ostrel.exe").string();
        const std::string root = panel.Root().string();
        const std::string errPath = err_.string();
        pid_ = fork();
        if (pid_ == 0) {
            setenv("OSTREL_ROOT", root.c_str(), 1);
            setenv("OSTREL_DISPLAY", "headless", 1);
            setenv("OSTREL_COM2", com.c_str(), 1);
            for (const auto& [name, value] : env) {
                if (value.empty())
                    unsetenv(name.c_str());
                else
                    setenv(name.c_str(), value.c_str(), 1);
            }
            const int fd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fd, 2);
            testsupport::ExecProgram(exe);
            _exit(127);
        }
    }
    ~PanelRun() {
        if (pid_ > 0 && !done_) {
            kill(pid_, SIGKILL);
            Wait(5000ms);
        }
    }
    // True when the process ended within the time; its status in Status().
    bool Wait(std::chrono::milliseconds timeout) {
        return WaitFor(
            [&] {
                if (done_)
                    return true;
                if (waitpid(pid_, &status_, WNOHANG) == pid_)
                    done_ = true;
                return done_;
            },
            timeout);
    }
    void Signal(int s) { kill(pid_, s); }
    pid_t Pid() const { return pid_; }
    int Status() const { return status_; }
    std::string Stderr() const { return ReadText(err_); }

private:
    fs::path err_;
    pid_t pid_ = -1;
    int status_ = 0;
    bool done_ = false;
};

class AppPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        sim::AddDemoInstallation(script);
        script.Install(bus);
        ASSERT_TRUE(bus.Open());
    }
    sim::CSimScript script;
    sim::CSimBus bus;  // after the peers it calls: it stops first
};

TEST_F(AppPanelTest, CleanEndDeletesTheMarkerAndASecondStartEndsAtOnceWithoutTouchingTheLogs) {
    Panel panel(true);
    PanelRun first(panel, bus.SlavePath());
    ASSERT_TRUE(WaitFor([&] { return fs::exists(panel.Marker()); })) << first.Stderr();
    EXPECT_EQ(ReadText(panel.Marker()), "OK");
    ASSERT_TRUE(WaitFor([&] { return !panel.WindowEntriesOf(first.Pid()).empty(); }));  // the main screen shown

    // Trace files are named by the second: from the next one on, a second
    // instance would get a trace file of its own.
    const auto started = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    ASSERT_TRUE(WaitFor([&] { return std::chrono::system_clock::now() >= started + 1s; }));
    // Only trace files are compared: the first instance goes on making the
    // action logs of the devices it finds meanwhile.
    const auto traceFiles = [&] {
        std::vector<std::string> v;
        for (const auto& n : panel.LogFileNames())
            if (n.size() > 4 && n.substr(n.size() - 4) == ".log")
                v.push_back(n);
        return v;
    };
    const auto before = traceFiles();
    PanelRun second(panel, bus.SlavePath(), 1);
    ASSERT_TRUE(second.Wait(10000ms));  // a sanitized program on a loaded machine starts slowly
    EXPECT_TRUE(WIFEXITED(second.Status()));
    EXPECT_EQ(second.Stderr(),
              "Ostrel.exe: the panel is already running in " + panel.Root().string() + "; this instance ends.\n");
    EXPECT_EQ(traceFiles(), before);
    EXPECT_TRUE(fs::exists(panel.Marker()));

    first.Signal(SIGTERM);
    ASSERT_TRUE(first.Wait(5000ms));
    EXPECT_TRUE(WIFEXITED(first.Status()));
    EXPECT_FALSE(fs::exists(panel.Marker()));
    EXPECT_EQ(first.Stderr().find("Invalid shutdown!"), std::string::npos);
    // The trace went out at the end: the port on the simulated bus was opened.
    const std::string trace = panel.TraceText();
    EXPECT_NE(trace.find("ComPort opened."), std::string::npos) << trace;
    // Its last line's text ends the file: lines start with their line ends,
    // and the close adds none after the last (it once did; no reader needs it).
    ASSERT_GE(trace.size(), 2u);
    EXPECT_NE(trace.substr(trace.size() - 2), "\r\n");
    // The program's windows are no longer listed.
    EXPECT_TRUE(panel.WindowEntriesOf(first.Pid()).empty());
    // The system log was written and closed.
    bool systemLog = false;
    for (const auto& n : panel.LogFileNames())
        systemLog |= n.rfind("System_", 0) == 0 && n.find(".Action.csv") != std::string::npos;
    EXPECT_TRUE(systemLog);
}

// A panel without a window never loads the SDL library (nor the libraries
// it brings); the font library it draws its texts with is there. A program
// started hidden (show command 0) opens no window either, whatever display
// it is given, and says nothing about it.
TEST_F(AppPanelTest, AHeadlessPanelMapsNoSdlLibrary) {
    const std::vector<std::pair<std::string, std::string>> hidden = {
        {"OSTREL_DISPLAY", "sdl"}, {"OSTREL_SHOW", "0"}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}};
    for (const auto& env : {std::vector<std::pair<std::string, std::string>>{}, hidden}) {
        SCOPED_TRACE(env.empty() ? "headless" : "started hidden");
        Panel panel(true);
        PanelRun run(panel, bus.SlavePath(), 0, env);
        ASSERT_TRUE(WaitFor([&] { return fs::exists(panel.Marker()); })) << run.Stderr();
        const std::string maps = ReadText("/proc/" + std::to_string(run.Pid()) + "/maps");
        EXPECT_NE(maps.find("libfreetype"), std::string::npos) << maps;
        EXPECT_EQ(maps.find("libSDL2"), std::string::npos) << maps;
        EXPECT_EQ(maps.find("libpulse"), std::string::npos) << maps;
        EXPECT_EQ(maps.find("libX11"), std::string::npos) << maps;
        run.Signal(SIGTERM);
        ASSERT_TRUE(run.Wait(5000ms));
        EXPECT_EQ(run.Stderr().find("SDL"), std::string::npos) << run.Stderr();
    }
}

TEST_F(AppPanelTest, KilledRunLeavesTheMarkerAndTheNextStartRequestsTheInvalidShutdownPopup) {
    Panel panel(true);
    pid_t killedPid = -1;
    {
        PanelRun killed(panel, bus.SlavePath());
        ASSERT_TRUE(WaitFor([&] { return fs::exists(panel.Marker()); }));
        ASSERT_TRUE(WaitFor([&] { return !panel.WindowEntriesOf(killed.Pid()).empty(); }));
        killedPid = killed.Pid();
        killed.Signal(SIGKILL);
        ASSERT_TRUE(killed.Wait(3000ms));
    }
    EXPECT_TRUE(fs::exists(panel.Marker()));
    EXPECT_FALSE(panel.WindowEntriesOf(killedPid).empty());  // a killed program leaves its entries

    PanelRun next(panel, bus.SlavePath(), 1);
    ASSERT_TRUE(WaitFor([&] { return next.Stderr().find("Ostrel: popup: Invalid shutdown!") != std::string::npos; }))
        << next.Stderr();
    // The next program's first window removed them.
    ASSERT_TRUE(WaitFor([&] { return !panel.WindowEntriesOf(next.Pid()).empty(); }));
    EXPECT_TRUE(panel.WindowEntriesOf(killedPid).empty());
    next.Signal(SIGTERM);
    ASSERT_TRUE(next.Wait(5000ms));
    EXPECT_FALSE(fs::exists(panel.Marker()));
    EXPECT_NE(panel.TraceText().find("[ERROR][HMILOCK-FILE EXIST::INVALID_SHUTDOWN]"), std::string::npos);
}

TEST_F(AppPanelTest, WithoutAStorageCardTheProgramRunsWritesNoFilesAndRequestsTheMissingCardPopup) {
    Panel panel(false);
    PanelRun run(panel, bus.SlavePath());
    ASSERT_TRUE(WaitFor([&] { return run.Stderr().find("Ostrel: popup: SD-Card not found.") != std::string::npos; }))
        << run.Stderr();
    // It keeps running.
    EXPECT_FALSE(run.Wait(300ms));
    run.Signal(SIGTERM);
    ASSERT_TRUE(run.Wait(5000ms));
    EXPECT_TRUE(WIFEXITED(run.Status()));
    EXPECT_FALSE(fs::exists(panel.Root() / "StorageCard"));
}

// The system log of the day's first start gets the header of the DateFormat
// that main.cfg holds, as every other log does.
TEST_F(AppPanelTest, SystemLogHeaderFollowsTheDateFormatOfTheSettingsFile) {
    Panel panel(true);
    fs::create_directories(panel.Root() / "Flash" / "Config");
    std::ofstream(panel.Root() / "Flash" / "Config" / "main.cfg", std::ios::binary) << "DateFormat=1\r\n";
    PanelRun run(panel, bus.SlavePath());
    ASSERT_TRUE(WaitFor([&] { return fs::exists(panel.Marker()); })) << run.Stderr();
    run.Signal(SIGTERM);
    ASSERT_TRUE(run.Wait(5000ms));
    const std::string system = panel.SystemLogText();
    EXPECT_EQ(system.rfind("Date,Time,Instance,PortId,DeviceName,RunState,MountDistance (mm),Lvl,Action\r\n", 0), 0u)
        << system;
}

// A port that cannot be opened is named on standard error with its variable,
// its device and the reason, once.
TEST_F(AppPanelTest, UnusableSerialPortIsNamedWithItsVariableDeviceAndReason) {
    Panel panel(true);
    const std::string missing = (panel.Root() / "no-such-tty").string();
    const std::string plain = (panel.Root() / "plain-file").string();
    std::ofstream(plain) << "x";
    const int held = open(bus.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    struct Case {
        std::string com;
        std::string line;
    };
    const Case cases[] = {
        {missing, "Ostrel: serial port COM2: OSTREL_COM2=" + missing + ": no such file or device\n"},
        {plain, "Ostrel: serial port COM2: OSTREL_COM2=" + plain + ": not a terminal\n"},
        {bus.SlavePath(), "Ostrel: serial port COM2: OSTREL_COM2=" + bus.SlavePath() + ": held by another program\n"},
        {"", "Ostrel: serial port COM2: OSTREL_COM2 not set, default /dev/ttyS1: "},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.com);
        PanelRun run(panel, c.com, index++);
        ASSERT_TRUE(WaitFor([&] { return run.Stderr().find(c.line) != std::string::npos; })) << run.Stderr();
        run.Signal(SIGTERM);
        ASSERT_TRUE(run.Wait(5000ms));
        EXPECT_EQ(Count(run.Stderr(), "Ostrel: serial port"), 1u) << run.Stderr();
        EXPECT_NE(panel.TraceText().find("[CCom::OpenComport][COM2: " +
                                         c.line.substr(26, c.line.find_last_not_of('\n') - 25)),
                  std::string::npos)
            << panel.TraceText();
    }
    close(held);
}

// Without the text catalogue the popup line names the missing text; without
// a display an SDL panel says why it runs headless.
TEST_F(AppPanelTest, MissingCatalogueAndMissingDisplayAreNamedOnStderr) {
    Panel panel(false);
    for (const auto& e : fs::directory_iterator(panel.Root() / "Flash"))
        if (e.path().filename().string().rfind("OstrelTID", 0) == 0)
            fs::remove(e.path());
    PanelRun run(panel, bus.SlavePath(), 0, {{"OSTREL_DISPLAY", "sdl"}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
    const std::string popup = " missing: the text catalogue is not loaded]\n";
    ASSERT_TRUE(WaitFor([&] { return run.Stderr().find(popup) != std::string::npos; })) << run.Stderr();
    run.Signal(SIGTERM);
    ASSERT_TRUE(run.Wait(5000ms));
    const std::string err = run.Stderr();
    EXPECT_NE(err.find("Ostrel: the text catalogue " + panel.Root().string() +
                       "/Flash/OstrelTID.dll is not loaded: texts are empty\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("Ostrel: popup: [text 13"), std::string::npos) << err;
    EXPECT_NE(err.find("Ostrel.exe: the SDL display cannot be opened ("), std::string::npos) << err;
    EXPECT_NE(err.find("): running headless\n"), std::string::npos) << err;
    EXPECT_EQ(err.find("Ostrel: popup: \n"), std::string::npos) << err;
}

// A library cut short (a copy broken off, a worn card) is refused before the
// loader maps it, which would end the program before its first line: every
// start runs without it, says so with the line of a missing library and
// shows the main screen. The cuts of one library start side by side.
struct CutLibrary {
    const char* name;
    const char* line;
    bool once;  // said once (a picture library: at each picture taken from it)
};
const CutLibrary kCutLibraries[] = {
    {"OstrelPID76.dll", "[CCatalogLibs][NOT_LOADED][\\Flash\\OstrelPID76.dll]", true},
    {"OstrelTID.dll", "[CCatalogLibs][NOT_LOADED][\\Flash\\OstrelTID.dll]", true},
    {"OstrelBmps1.dll", "[DLL \\Flash\\OstrelBmps1.dll not found!]", false},
    {"OstrelPIDHMI.dll", "[CCatalogLibs][NOT_LOADED][\\Flash\\OstrelPIDHMI.dll]", true},
};

void PrintTo(const CutLibrary& lib, std::ostream* os) {
    *os << lib.name;
}

class AppCutLibrary : public ::testing::TestWithParam<CutLibrary> {};

TEST_P(AppCutLibrary, IsRefusedAndThePanelRunsWithoutIt) {
    const CutLibrary& lib = GetParam();
    const std::uintmax_t size = fs::file_size(fs::path(OSTREL_BINARY_DIR) / "Flash" / lib.name);
    const std::uintmax_t cuts[] = {0, 64, 1000, 5000, size / 2, size * 9 / 10};
    std::vector<std::unique_ptr<Panel>> panels;
    std::vector<std::unique_ptr<PanelRun>> runs;
    for (const std::uintmax_t cut : cuts) {
        panels.push_back(std::make_unique<Panel>(true));
        panels.back()->AddPictures();
        fs::resize_file(panels.back()->Root() / "Flash" / lib.name, cut);
        runs.push_back(std::make_unique<PanelRun>(*panels.back(), (panels.back()->Root() / "no-port").string()));
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE("cut to " + std::to_string(cuts[i]) + " bytes");
        EXPECT_TRUE(
            WaitFor([&] { return testsupport::WindowOwner(panels[i]->Root(), "Ostrel") == runs[i]->Pid(); }, 20000ms))
            << runs[i]->Stderr();
    }
    for (auto& run : runs)
        run->Signal(SIGTERM);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE("cut to " + std::to_string(cuts[i]) + " bytes");
        PanelRun& run = *runs[i];
        ASSERT_TRUE(run.Wait(10000ms));
        EXPECT_TRUE(WIFEXITED(run.Status()) && WEXITSTATUS(run.Status()) == 0) << run.Status();
        const std::size_t said = Count(panels[i]->TraceText(), lib.line);
        EXPECT_TRUE(lib.once ? said == 1 : said >= 1) << panels[i]->TraceText();
    }
}

INSTANTIATE_TEST_SUITE_P(EachKind, AppCutLibrary, ::testing::ValuesIn(kCutLibraries),
                         [](const ::testing::TestParamInfo<CutLibrary>& info) {
                             std::string name = info.param.name;
                             return name.substr(0, name.find('.'));
                         });

// A backplane and two extension boxes with a sensor, bars and a DREVAN.
class AppInstallationTest : public ::testing::Test {
protected:
    void SetUp() override {
        sim::AddScenarioInstallation(units);
        script.Install(bus);
        units.Install(bus);
        ASSERT_TRUE(bus.Open());
    }
    sim::CSimScript script;
    sim::CSimMainUnits units{script};
    sim::CSimBus bus;  // after the peers it calls: it stops first
};

TEST_F(AppInstallationTest, TheInstallationIsFoundPolledAndLoggedAndALostDeviceRaisesItsPopupOnce) {
    Panel panel(true);
    // The port list is read again 3 s after a port's loss (and every 3 s
    // while it stays lost) rather than 15 s.
    PanelRun run(panel, bus.SlavePath(), 0, {{"OSTREL_LOST_PORT_RESCAN_TICKS", "300"}});
    // Every device of the installation gets its status polls.
    auto polled = [&](uint8_t pid, uint8_t unit) {
        for (const auto& f : bus.Recorded())
            if (!f.belIo && f.Dst() == pid && f.Unit() == unit &&
                (f.Cmd() == sim::CMD_GET_STATUS || f.Cmd() == sim::CMD_BUMP))
                return true;
        return false;
    };
    // Each device's connect road comes first (with every list read); a
    // loaded machine takes well over 10 s for it.
    ASSERT_TRUE(
        WaitFor([&] { return polled(0x75, 1) && polled(0x76, 2) && polled(0x76, 7) && polled(0x78, 15); }, 30000ms))
        << [&] {
               std::set<std::string> seen;
               for (const auto& f : bus.Recorded())
                   if (!f.belIo)
                       seen.insert(std::to_string(f.Dst()) + "/" + std::to_string(f.Unit()) + "/" +
                                   std::to_string(f.Cmd()));
               std::string all;
               for (const auto& x : seen)
                   all += x + " ";
               return all;
           }();
    // A warning set on the sensor: its own status reply carries the flag and
    // the mask ("Power supply low", warning 3).
    script.Change(0x75, 1, [](sim::SimDevice& d) {
        d.status = static_cast<uint8_t>(d.status | 0x04);
        d.warningMask = 0x4;
    });
    auto deviceLog = [&](const char* unit) {
        std::string text;
        for (const auto& n : panel.LogFileNames())
            if (n.rfind("Box", 0) != 0 && n.rfind("System_", 0) != 0 && n.find(unit) != std::string::npos &&
                n.find(".Action.csv") != std::string::npos)
                text += ReadText(panel.Logs() / n);
        return text;
    };
    // The bar on port 2 is taken off the backplane: one lost popup request
    // (the main unit finds its port empty when it reads its port list again).
    units.EmptyPort(0, 2);
    ASSERT_TRUE(
        WaitFor([&] { return run.Stderr().find("Ostrel: popup: Device disconnected") != std::string::npos; }, 30000ms))
        << run.Stderr();
    // The panel goes on polling the others (the sensor twice more), and no
    // second request comes meanwhile.
    const auto sensorPolls = [&] {
        std::size_t n = 0;
        for (const auto& f : bus.Recorded())
            n += !f.belIo && f.Dst() == 0x75 && f.Unit() == 1 &&
                 (f.Cmd() == sim::CMD_GET_STATUS || f.Cmd() == sim::CMD_BUMP);
        return n;
    };
    const std::size_t polls = sensorPolls();
    ASSERT_TRUE(WaitFor([&] { return sensorPolls() >= polls + 2; }, 30000ms));
    EXPECT_EQ(Count(run.Stderr(), "Device disconnected"), 1u) << run.Stderr();
    run.Signal(SIGTERM);
    ASSERT_TRUE(run.Wait(5000ms));
    const std::string system = panel.SystemLogText();
    // The sensor's warning, polled during the wait above, is a WRN line in
    // its own action log and in the system log.
    EXPECT_TRUE(HasLine(deviceLog("_01_"), ";WRN;POWER SUPPLY LOW")) << deviceLog("_01_");
    EXPECT_TRUE(HasLine(system, ";WRN;POWER SUPPLY LOW")) << system;
    // The backplane, both boxes and the four devices were found, and each
    // device has an action log of its own on the card.
    EXPECT_NE(system.find("BACKPLANE FOUND"), std::string::npos) << system;
    EXPECT_EQ(Count(system, "EXT. BOX FOUND"), 2u) << system;
    EXPECT_GE(Count(system, "DEVICE FOUND ("), 4u) << system;
    const auto names = panel.LogFileNames();
    for (const char* unit : {"_01_", "_02_", "_07_", "_15_"})
        EXPECT_TRUE(std::any_of(names.begin(), names.end(), [&](const std::string& n) {
            return n.rfind("Box", 0) != 0 && n.find(unit) != std::string::npos &&
                   n.find(".Action.csv") != std::string::npos;
        })) << unit;
}

// The panel in an SDL window on a virtual X display of the test's own, at
// the panel's size (the window lies at 0, 0), touched through the display's
// pointer. Without a sound device: SDL's ALSA driver with a configuration
// that names none, as on a machine without a sound card.
class AppSdlPanelTest : public AppInstallationTest {
protected:
    void SetUp() override {
        SKIP_UNDER_USER_EMULATION(testsupport::kSdlDisplayCrashes);
        AppInstallationTest::SetUp();
        if (display.Name().empty())
            GTEST_SKIP() << "Xvfb cannot be started";
    }
    std::vector<std::pair<std::string, std::string>> SdlEnvironment() const {
        // SDL's own objects and the window stay until the process has gone
        // (a program's end does not close them): no leak report in a
        // sanitizer build. A read of freed memory is still reported.
        const char* sanitizer = std::getenv("ASAN_OPTIONS");
        const std::string asan = std::string(sanitizer ? sanitizer : "") + (sanitizer ? ":" : "") + "detect_leaks=0";
        return {{"OSTREL_DISPLAY", "sdl"},   {"DISPLAY", display.Name()},       {"WAYLAND_DISPLAY", ""},
                {"SDL_AUDIODRIVER", "alsa"}, {"ALSA_CONFIG_PATH", "/dev/null"}, {"ASAN_OPTIONS", asan}};
    }
    // xscreen.py on the test's display (a click, a snapshot, a wait for a change).
    bool Screen(const std::string& args) const {
        const std::string command =
            "DISPLAY=" + display.Name() + " python3 " OSTREL_TEST_SCRIPT_DIR "/xscreen.py " + args;
        return std::system(command.c_str()) == 0;
    }
    // The process's threads: id and name.
    static std::map<std::string, std::string> Threads(pid_t pid) {
        std::map<std::string, std::string> threads;
        std::error_code ec;
        for (const auto& t : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
            std::string name = ReadText(t.path() / "comm");
            if (!name.empty() && name.back() == '\n')
                name.pop_back();
            threads[t.path().filename().string()] = name;
        }
        return threads;
    }
    // Waits until the panel's main screen is shown with its threads running
    // and drawn in the window: the Favorites tab's light face over the dark splash.
    void WaitShown(const Panel& panel, const PanelRun& run) const {
        ASSERT_TRUE(WaitFor([&] { return fs::exists(panel.Marker()); })) << run.Stderr();
        ASSERT_TRUE(WaitFor([&] {
            for (const auto& entry : panel.WindowEntriesOf(run.Pid())) {
                const std::string text = ReadText(panel.Root() / ".run" / "windows" / entry);
                if (text.find("\nOstrel\n") != std::string::npos)
                    return true;
            }
            return false;
        })) << run.Stderr();
        ASSERT_TRUE(WaitFor([&] {
            std::set<std::string> names;
            for (const auto& [id, name] : Threads(run.Pid()))
                names.insert(name);
            return names.count("display") && names.count("popup") && names.count("logexport");
        })) << run.Stderr();
        ASSERT_EQ(run.Stderr().find("running headless"), std::string::npos) << run.Stderr();
        ASSERT_TRUE(Screen("wait-light 15 50 110 60")) << run.Stderr();
    }
    testsupport::VirtualDisplay display;
};

// The first touch sounds the first click: without a sound device the
// buzzer stays silent (its tones recorded) and nothing of SDL's sound stack
// stays running. The only threads that may start meanwhile are the panel's
// own that start on their first use: the multimedia timer (which ends the
// click) and the file layer's sync thread.
TEST_F(AppSdlPanelTest, WithoutASoundDeviceTheFirstTouchLeavesNoThreadOfTheSoundStack) {
    Panel panel(true);
    panel.AddPictures();
    PanelRun run(panel, bus.SlavePath(), 0, SdlEnvironment());
    WaitShown(panel, run);
    const auto before = Threads(run.Pid());
    // The Favorites tab: its face changes once the touch is handled, after its click.
    const std::string tab = "5 9 125 59 " + (panel.Root() / "tab.raw").string();
    ASSERT_TRUE(Screen("snap " + tab));
    ASSERT_TRUE(Screen("click 67 38"));
    ASSERT_TRUE(Screen("wait-change " + tab + " 0.2 30")) << run.Stderr();
    EXPECT_TRUE(WaitFor([&] { return run.Stderr().find("Ostrel.exe: no sound device (") != std::string::npos; }))
        << run.Stderr();
    for (const auto& [id, name] : Threads(run.Pid()))
        EXPECT_TRUE(before.count(id) || name == "mmtimer" || name == "filesync")
            << "thread " << id << " " << name << " started";
    run.Signal(SIGTERM);
    ASSERT_TRUE(run.Wait(10000ms));
    EXPECT_TRUE(WIFEXITED(run.Status()) && WEXITSTATUS(run.Status()) == 0) << run.Status() << run.Stderr();
}

// Where no sound device can exist (no sound card, no sound server, no ALSA
// configuration, no SDL driver named) the first touch's click starts
// nothing of SDL's sound stack: ALSA never reads its configuration, and the
// panel says once why the buzzer is silent.
TEST_F(AppSdlPanelTest, WithoutASoundCardOrServerTheFirstTouchStartsNoSoundStack) {
    for (const char* device : {"/dev/snd", "/dev/dsp", "/etc/asound.conf"})
        if (fs::exists(device))
            GTEST_SKIP() << "this machine has " << device;
    Panel panel(true);
    panel.AddPictures();
    const fs::path runtime = panel.Root() / "user-run";
    fs::create_directories(runtime);
    auto environment = SdlEnvironment();
    for (auto& [name, value] : environment)
        if (name == "SDL_AUDIODRIVER" || name == "ALSA_CONFIG_PATH")
            value.clear();
    environment.insert(environment.end(), {{"XDG_RUNTIME_DIR", runtime.string()},
                                           {"HOME", panel.Root().string()},
                                           {"PULSE_SERVER", ""},
                                           {"PIPEWIRE_REMOTE", ""},
                                           {"AUDIODEV", ""}});
    PanelRun run(panel, bus.SlavePath(), 0, environment);
    WaitShown(panel, run);
    const std::string tab = "5 9 125 59 " + (panel.Root() / "tab.raw").string();
    ASSERT_TRUE(Screen("snap " + tab));
    ASSERT_TRUE(Screen("click 67 38"));
    ASSERT_TRUE(Screen("wait-change " + tab + " 0.2 30")) << run.Stderr();
    const std::string silent =
        "Ostrel.exe: no sound device (no sound card and no sound server): the buzzer is silent\n";
    EXPECT_TRUE(WaitFor([&] { return run.Stderr().find(silent) != std::string::npos; })) << run.Stderr();
    run.Signal(SIGTERM);
    ASSERT_TRUE(run.Wait(10000ms));
    EXPECT_EQ(Count(run.Stderr(), "no sound device"), 1u) << run.Stderr();
    EXPECT_EQ(run.Stderr().find("ALSA"), std::string::npos) << run.Stderr();
}

// The X display goes away under the running panel: the panel ends as an end
// signal ends it (its logs written out, the invalid-shutdown marker gone, no
// sanitizer report), and the next start reports no invalid shutdown.
TEST_F(AppSdlPanelTest, ALostDisplayEndsThePanelAsAnEndSignalDoes) {
    Panel panel(true);
    panel.AddPictures();
    {
        PanelRun run(panel, bus.SlavePath(), 0, SdlEnvironment());
        WaitShown(panel, run);
        display.Kill(SIGKILL);
        ASSERT_TRUE(run.Wait(30000ms)) << run.Stderr();
        const std::string err = run.Stderr();
        EXPECT_TRUE(WIFEXITED(run.Status()) && WEXITSTATUS(run.Status()) == 0) << run.Status() << err;
        EXPECT_NE(err.find("Ostrel.exe: the X display is gone: the program ends\n"), std::string::npos) << err;
        for (const char* report : {"Sanitizer", "runtime error", "X connection to"})
            EXPECT_EQ(err.find(report), std::string::npos) << err;
    }
    EXPECT_FALSE(fs::exists(panel.Marker()));
    const std::string trace = panel.TraceText();
    EXPECT_NE(trace.find("ComPort opened."), std::string::npos) << trace;
    EXPECT_NE(trace.find("[END_SIGNAL("), std::string::npos) << trace;
    ASSERT_GE(trace.size(), 2u);
    EXPECT_NE(trace.substr(trace.size() - 2), "\r\n");  // the last line's text ends the file
    const auto names = panel.LogFileNames();
    EXPECT_TRUE(std::any_of(names.begin(), names.end(), [](const std::string& n) {
        return n.rfind("System_", 0) == 0 && n.find(".Action.csv") != std::string::npos;
    }));

    PanelRun next(panel, bus.SlavePath(), 1);
    ASSERT_TRUE(WaitFor([&] { return !panel.WindowEntriesOf(next.Pid()).empty(); })) << next.Stderr();
    next.Signal(SIGTERM);
    ASSERT_TRUE(next.Wait(10000ms));
    EXPECT_EQ(next.Stderr().find("Invalid shutdown!"), std::string::npos) << next.Stderr();
    EXPECT_EQ(panel.TraceText().find("INVALID_SHUTDOWN"), std::string::npos);
}

}  // namespace
