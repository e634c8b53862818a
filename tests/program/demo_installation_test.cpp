// The program's start, run and end against the demo installation on the
// in-process bus and the manual clock: the application object starts as the
// program does (card, trace, settings from main.cfg, system log, splash, main
// screen), a clock driver runs the time of a long run, and the main screen
// closes as a shutdown does. What the devices logged is read from the card.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/ostrelapp.h"
#include "core/settings.h"
#include "core/trace.h"
#include "device/frames.h"
#include "platform/ui/window.h"
#include "sim/demo_installation.h"
#include "sim/simbus.h"
#include "sim/simmainunits.h"
#include "sim/simpeers.h"
#include "tests/app/mainscreen_support.h"
#include "tests/support/log_text.h"
#include "tests/support/panel_program.h"

namespace {

using testsupport::Count;
using testsupport::HasLine;
using testsupport::ReadText;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using mainscreen::WaitFor;

// A line of a log that holds the text, and its position; npos when none.
std::size_t LineWith(const std::string& log, const std::string& text) {
    const std::size_t at = log.find(text);
    return at == std::string::npos ? at : log.rfind('\n', at);
}

// The demo installation: a backplane and two extension boxes with a sensor,
// bars and a DREVAN, the parameter lists and measured values of their kinds,
// the bars' remote input on the remote-I/O link, and the demo's warning
// schedule, whose time the test advances once the panel has seen each step.
class ProgramDemoInstallationTest : public testsupport::PanelProgramTest {
protected:
    void SetUp() override {
        PrepareDemoPanel();
        fs::remove(root.HostPath("HardDisk"));  // no USB stick
        // The settings are read once a process: this start reads main.cfg
        // as the program's first start does.
        ResetSettingsForTest();
        fs::create_directories(root.HostPath("Flash/Config"));
        std::ofstream(root.HostPath("Flash/Config/main.cfg"), std::ios::binary) << "IBusHiSpeedRemIo=1\r\n";
        sim::AddPanelDemoInstallation(units, script);
        OpenBus();
    }
    void TearDown() override {
        PanelProgramTest::TearDown();
        // The settings main.cfg gave the program, and its trace file.
        ResetSettingsForTest();
        ResetTraceForTest();
    }
    // The application object starts as the program does.
    void Start() {
        RunUntilShown([] { theApp.InitInstance(); });
    }
    std::size_t Frames(uint8_t pid, uint8_t unit, uint8_t cmd) const {
        std::size_t n = 0;
        for (const auto& f : bus.Recorded())
            n += !f.belIo && f.Dst() == pid && f.Unit() == unit && f.Cmd() == cmd;
        return n;
    }
    std::size_t BelIoFrames() const {
        std::size_t n = 0;
        for (const auto& f : bus.Recorded())
            n += f.belIo;
        return n;
    }
    // Waits until each device has had `polls` more polls than now: at least
    // one status reply among them after the last change (the devices answer
    // polls in turn with status, then two kinds of data).
    bool PolledAgain(std::initializer_list<std::pair<uint8_t, uint8_t>> devices, std::size_t polls = 5) {
        std::vector<std::size_t> base;
        for (const auto& [pid, unit] : devices)
            base.push_back(Frames(pid, unit, sim::CMD_BUMP));
        return WaitFor(
            [&] {
                std::size_t i = 0;
                for (const auto& [pid, unit] : devices)
                    if (Frames(pid, unit, sim::CMD_BUMP) < base[i++] + polls)
                        return false;
                return true;
            },
            60000ms);
    }
    fs::path Logs() const { return root.HostPath("StorageCard/LogFiles"); }
    std::vector<std::string> LogFileNames() const { return testsupport::LogFileNames(Logs()); }
    std::string SystemLogText() const { return testsupport::SystemLogText(Logs()); }
};

TEST_F(ProgramDemoInstallationTest, DevicesKeepDataLogsWithTheirValuesAndTheirWarningsComeAndGo) {
    Start();
    const std::pair<uint8_t, uint8_t> sensor{0x75, 1}, bar2{0x76, 2}, bar7{0x76, 7}, drevan{0x78, 15};
    // Each device is connected once its parameter list was read and its run
    // mode set.
    ASSERT_TRUE(WaitFor(
        [&] {
            for (const auto& [pid, unit] : {sensor, bar2, bar7, drevan})
                if (Frames(pid, unit, sim::CMD_SET_CONTROL) == 0)
                    return false;
            return true;
        },
        60000ms));
    ASSERT_GT(Frames(0x76, 2, sim::CMD_GET_PARAM), 2 * 30u);

    // The warning schedule: the bar on unit 2 from 15 s to 30 s of the cycle,
    // the DREVAN from 40 s to 50 s.
    for (const double at : {20.0, 45.0, 55.0}) {
        sim::StepDemoInstallation(script, at);
        ASSERT_TRUE(PolledAgain({bar2, drevan})) << at;
    }
    // The first data records come 100 ticks after the first measured data,
    // which came before the warnings: give the panel some more exchanges on
    // the remote-I/O link, one after each device exchange.
    const std::size_t belIo = BelIoFrames();
    ASSERT_TRUE(WaitFor([&] { return BelIoFrames() > belIo + 50; }, 60000ms));
    StopProgram();  // the main screen closes as a shutdown does; the program's start returns

    // The bars take their run command from REMOTE1, which the remote-I/O
    // link brought in.
    bool remoteRun = false;
    for (const auto& f : bus.Recorded())
        remoteRun |=
            !f.belIo && f.Dst() == 0x76 && f.Cmd() == sim::CMD_SET_CONTROL && (f.bytes[QLX_POS_DATA] & 0x07) == 0x06;
    EXPECT_TRUE(remoteRun);

    auto deviceLog = [&](const std::string& unit, const char* kind) {
        std::string text;
        for (const auto& n : LogFileNames())
            if (n.rfind("Box", 0) != 0 && n.rfind("System_", 0) != 0 && n.find(unit) != std::string::npos &&
                n.find(kind) != std::string::npos)
                text += ReadText(Logs() / n);
        return text;
    };
    // Every device's Data log: its header, then records with the values of
    // its parameters and of its measured data, running.
    struct DataCase {
        const char* unit;
        const char* header;
        const char* values;
    };
    const DataCase data[] = {
        {"_01_", "Date;Time;Web voltage average (all) [kV];", ";4;15,0;0;25,0;Running;"},
        {"_02_", "Date;Time;Ionisation efficiency [%];", ";2;1;15;-6,5;+7,2;Speed;60;"},
        {"_07_", "Date;Time;Ionisation efficiency [%];", ";100;1200;250;Speed;Running;"},
        {"_15_", "Date;Time;Bar efficiency [%];", ";0;63;2;50;"},
    };
    for (const DataCase& c : data) {
        const std::string log = deviceLog(c.unit, ".Data.csv");
        EXPECT_EQ(log.rfind(c.header, 0), 0u) << c.unit << "\n" << log;
        EXPECT_NE(log.find(c.values), std::string::npos) << c.unit << "\n" << log;
    }
    // Each warning is one WRN line, and its end one "Warnings cleared" line
    // after it, in the device's action log and in the system log.
    struct WarningCase {
        const char* unit;
        const char* warning;
    };
    const WarningCase warnings[] = {{"_02_", ";WRN;CLEAN BAR"}, {"_15_", ";WRN;HIGH TEMPERATURE"}};
    const std::string system = SystemLogText();
    for (const WarningCase& w : warnings) {
        const std::string log = deviceLog(w.unit, ".Action.csv");
        const std::size_t raised = LineWith(log, w.warning);
        ASSERT_NE(raised, std::string::npos) << w.unit << "\n" << log;
        EXPECT_NE(log.find(";MSG;Warnings cleared", raised), std::string::npos) << w.unit << "\n" << log;
        EXPECT_EQ(Count(log, w.warning), 1u) << log;
        EXPECT_TRUE(HasLine(system, w.warning)) << system;
    }
}

}  // namespace
