// Main units, their ports, the fieldbus and the remote-I/O link against the
// simulated installation on a pseudo-terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/popuprequests.h"
#include "device/deviceparts.h"
#include "device/programstate.h"
#include "test_backplane_fixture.h"
#include "tests/support/test_program.h"

namespace {

using namespace std::chrono_literals;
using simtest::BackplaneSimFixture;

class BackplaneSimTest : public BackplaneSimFixture {
protected:
    // The same bar 7 back on its emptied port (box 1's port 1): true when
    // it is connected again, neither lost nor restarted, within 4000 ticks.
    ::testing::AssertionResult PutBar7Back(const CZTDevice& bar) {
        sim::SimDevice again;
        again.pid = 0x76;
        again.version = "V1.0.7";
        again.name = "Bar 7";
        again.systemIdent = PANEL_SYSTEM_IDENT;
        again.storedUnit = 7;
        units.FillPort(1, 1, again);
        if (RunUntil(
                [&bar] {
                    return DeviceParts::LinkState(bar).m_ThreadState == THREAD_STATE_CHECK_NEW_COMMAND &&
                           DeviceParts::Status(bar).m_DevState != DEVSTATE_LOST &&
                           DeviceParts::Status(bar).m_DevState != DEVSTATE_RESTARTED;
                },
                4000))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << Describe();
    }
};

TEST_F(BackplaneSimTest, BackplaneAndTwoBoxesFoundAndTheirPortsLearned) {
    ASSERT_TRUE(ConnectAll(3000)) << Describe();
    EXPECT_EQ(MainUnits.Backplane0Online.load(), 1);
    EXPECT_EQ(MainUnits.Backplane0PortsKnown.load(), 1);
    for (int m : {0, 1, 2}) {
        EXPECT_EQ(DeviceParts::Identity(MainDevices[m]).m_nPID, PID_BACKPLANE) << m;
        EXPECT_NE(DeviceParts::Status(MainDevices[m]).m_DevState, DEVSTATE_NOT_CONNECTED) << m;
    }
    for (int m : {3, 4})
        EXPECT_EQ(DeviceParts::Status(MainDevices[m]).m_DevState, DEVSTATE_NOT_CONNECTED) << m;
    const struct {
        int unit;
        uint8_t pid;
        const char* name;
    } ports[] = {{1, 0x75, "Sensor 1"}, {2, 0x76, "Bar 2"}, {7, 0x76, "Bar 7"}, {15, 0x78, "Drevan 15"}};
    for (const auto& p : ports) {
        CZTDevice* d = FindPortDeviceByUnit(p.unit);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(DeviceParts::Identity(*d).m_nPID, p.pid) << p.unit;
        EXPECT_STREQ(DeviceParts::Identity(*d).m_szDeviceName, p.name) << p.unit;
    }
    for (int unit = 1; unit <= PORT_DEVICE_COUNT; ++unit) {
        if (unit != 1 && unit != 2 && unit != 7 && unit != 15) {
            EXPECT_EQ(DeviceParts::Identity(*FindPortDeviceByUnit(unit)).m_nPID, 0) << unit;
        }
    }
    EXPECT_EQ(TestProgram().Lost.LostBackplaneMask.load() | TestProgram().Lost.LostExtBoxMask.load() |
                  TestProgram().Lost.LostDeviceMask.load(),
              0u);
}

bool IsSearchOf(const sim::RecordedFrame& f, uint8_t unit) {
    return !f.belIo && f.Dst() == PID_BACKPLANE && f.Unit() == unit && f.Cmd() == QLX_MSGID_GET_VERSION;
}

TEST_F(BackplaneSimTest, VanishedBoxIsReportedOnceAndSearchedAgainUntilItReturns) {
    ASSERT_TRUE(ConnectAll()) << Describe();
    units.SetSilent(1, true);
    ASSERT_TRUE(RunUntil([] { return (TestProgram().Lost.LostExtBoxMask.load() & 1u) != 0; }, 1500)) << Describe();
    EXPECT_EQ(TestProgram().Lost.LostExtBoxMask.load(), 1u);
    EXPECT_EQ(TestProgram().Lost.LostBackplaneMask.load(), 0u);
    RunTicks(2);
    EXPECT_EQ(TestPopupRequests().ExtBoxLostPopupRequest.load(), 1);
    TestPopupRequests().ExtBoxLostPopupRequest = 0;  // the popup thread took it

    const std::size_t from = sentAt.size();
    RunTicks(850);  // room for three searches at the longest gap (3 x 260 ticks)
    EXPECT_EQ(DeviceParts::Status(MainDevices[1]).m_DevState, DEVSTATE_LOST);
    EXPECT_EQ(DeviceParts::Status(*MainDevices[7 / 6].Child(1)).m_DevState,
              DEVSTATE_LOST);  // its connected port went with it
    EXPECT_EQ(TestPopupRequests().ExtBoxLostPopupRequest.load(), 0) << "reported once";
    const std::vector<int> searches = TicksOf(from, [](const sim::RecordedFrame& f) { return IsSearchOf(f, 1); });
    ASSERT_GE(searches.size(), 3u) << Describe();
    for (std::size_t i = 1; i < searches.size(); ++i) {
        const int gap = searches[i] - searches[i - 1];
        EXPECT_GE(gap, 200) << i;  // RescanExtBoxTimer 2 s
        EXPECT_LE(gap, 260) << i;
    }

    units.SetSilent(1, false);
    ASSERT_TRUE(RunUntil(
        [this] {
            return DeviceParts::Status(MainDevices[1]).m_DevState == DEVSTATE_STANDBY ||
                   DeviceParts::Status(MainDevices[1]).m_DevState == DEVSTATE_RUNNING;
        },
        400))
        << Describe();
    EXPECT_EQ(TestProgram().Lost.LostExtBoxMask.load(), 0u);
    CZTDevice* bar = FindPortDeviceByUnit(7);
    ASSERT_TRUE(RunUntil(
        [bar] {
            return DeviceParts::LinkState(*bar).m_ThreadState == THREAD_STATE_CHECK_NEW_COMMAND &&
                   DeviceParts::Status(*bar).m_DevState != DEVSTATE_RESTARTED;
        },
        3000))
        << Describe();
    EXPECT_EQ(DeviceParts::Identity(*bar).m_nPID, 0x76);
    EXPECT_STREQ(DeviceParts::Identity(*bar).m_szDeviceName, "Bar 7");
}

TEST_F(BackplaneSimTest, EmptiedPortSetsTheDevicesLostBit) {
    ASSERT_TRUE(ConnectAll()) << Describe();
    units.EmptyPort(1, 1);  // unit 7
    ASSERT_TRUE(RunUntil([] { return (TestProgram().Lost.LostDeviceMask.load() & (1u << 6)) != 0; }, 4000))
        << Describe();
    EXPECT_EQ(TestProgram().Lost.LostDeviceMask.load(), 1u << 6);
    CZTDevice* bar = FindPortDeviceByUnit(7);
    EXPECT_EQ(DeviceParts::Status(*bar).m_DevState, DEVSTATE_LOST);
    EXPECT_EQ(DeviceParts::Identity(*bar).m_nPID, 0x76);  // the tile still shows the lost device
    RunTicks(2);
    EXPECT_EQ(TestPopupRequests().DeviceLostPopupRequest.load(), 1);
    EXPECT_EQ(DeviceParts::MainUnit(MainDevices[1]).m_bDevAlrm.load(), 1);

    // The same device back on its port is restarted and its bit cleared.
    ASSERT_TRUE(PutBar7Back(*bar));
    EXPECT_EQ(TestProgram().Lost.LostDeviceMask.load(), 0u);
}

// With the link's state trace on, each change of a device's device state is
// traced with both names, in the order the device goes through them: a bar
// taken off its port is lost, then restarted and connected again when it is
// back. Off, none is traced.
TEST_F(BackplaneSimTest, TheStateTraceNamesEveryChangeOfTheDeviceState) {
    ASSERT_TRUE(ConnectAll()) << Describe();
    CZTDevice* bar = FindPortDeviceByUnit(7);
    const auto changesOf = [bar](const std::vector<std::string>& lines) {
        const std::string head = "[INST=" + std::to_string(DeviceParts::Identity(*bar).m_nInstance) + "][DEV_STATE]";
        std::vector<std::string> changes;
        for (const std::string& line : lines)
            if (line.rfind(head, 0) == 0)
                changes.push_back(line.substr(head.size()));
        return changes;
    };
    const auto anyChange = [](const std::vector<std::string>& lines) {
        return std::any_of(lines.begin(), lines.end(),
                           [](const std::string& line) { return line.find("[DEV_STATE]") != std::string::npos; });
    };
    EXPECT_FALSE(anyChange(TraceLines()));
    const auto name = [](int32_t state) {
        return std::string(state == DEVSTATE_RUNNING ? "DEVSTATE_RUNNING" : "DEVSTATE_STANDBY");
    };
    const std::string before = name(DeviceParts::Status(*bar).m_DevState);

    link.TraceStates = 1;
    units.EmptyPort(1, 1);  // unit 7
    ASSERT_TRUE(RunUntil([bar] { return DeviceParts::Status(*bar).m_DevState == DEVSTATE_LOST; }, 4000)) << Describe();
    ASSERT_TRUE(PutBar7Back(*bar));
    link.TraceStates = 0;
    const std::vector<std::string> expected = {"[" + before + "->DEVSTATE_LOST]", "[DEVSTATE_LOST->DEVSTATE_RESTARTED]",
                                               "[DEVSTATE_RESTARTED->" + name(DeviceParts::Status(*bar).m_DevState) +
                                                   "]"};
    EXPECT_EQ(changesOf(TraceLines()), expected);
}

TEST_F(BackplaneSimTest, SwappedDeviceIsConnectedAsANewDevice) {
    ASSERT_TRUE(ConnectAll()) << Describe();
    CZTDevice* port = FindPortDeviceByUnit(15);
    // The DREVAN is unplugged; once the panel saw its port empty, a sensor
    // takes the port.
    units.EmptyPort(2, 3);
    ASSERT_TRUE(RunUntil([port] { return DeviceParts::Status(*port).m_DevState == DEVSTATE_LOST; }, 2000))
        << Describe();
    sim::SimDevice sensor;
    sensor.pid = 0x75;
    sensor.version = "V1.0.3";
    sensor.name = "Sensor 15";
    units.FillPort(2, 3, sensor);
    ASSERT_TRUE(RunUntil(
        [port] {
            return DeviceParts::Identity(*port).m_nPID == 0x75 && DeviceParts::Params(*port).m_bParamsValid.load() &&
                   DeviceParts::LinkState(*port).m_ThreadState == THREAD_STATE_CHECK_NEW_COMMAND;
        },
        4000))
        << Describe();
    EXPECT_STREQ(DeviceParts::Identity(*port).m_szDeviceName, "Sensor 15");
    EXPECT_EQ(DeviceParts::Identity(*port).m_nDeviceClass, DEVCLASS_SENSOR);
    EXPECT_EQ(TestProgram().Lost.LostDeviceMask.load(), 0u);
}

// All main units answer from the same address; only the unit byte tells
// them apart. An answer of another main unit that comes in while an absent
// box is searched (one too late for its own request) is no sign of that box:
// the box stays absent, and it is never reported lost.
TEST_F(BackplaneSimTest, AnotherMainUnitsAnswerDuringASearchLeavesTheSearchedBoxAbsent) {
    ASSERT_TRUE(ConnectAll()) << Describe();
    const struct {
        const char* what;
        QlxFrame frame;
    } strays[] = {
        {"box 1's version", sim::MakeFrame(PID_BACKPLANE, PID_PANEL, 1, sim::CMD_GET_VERSION, sim::Text18("V1.0"))},
        {"the backplane's port list", sim::MakeFrame(PID_BACKPLANE, PID_PANEL, 0, sim::CMD_BP_GET_DEVICE_PID)},
    };
    CZTDeviceBackplane& box4 = MainDevices[4];
    for (const auto& stray : strays) {
        SCOPED_TRACE(stray.what);
        ASSERT_TRUE(RunUntil(
            [&] {
                return !sentAt.empty() && IsSearchOf(sentAt.back().frame, 4) && Wire.FramePending.load() != 0 &&
                       DeviceParts::LinkState(box4).m_ThreadState == THREAD_STATE_FIND_BACKPLANE_WAIT4REPLY;
            },
            1000))
            << Describe();
        bus.Inject(sim::ToBytes(stray.frame));
        const auto end = std::chrono::steady_clock::now() + 5s;
        while (Wire.RxFrameAvailable.load() == 0 && std::chrono::steady_clock::now() < end)
            PumpOnce(1);
        ASSERT_NE(Wire.RxFrameAvailable.load(), 0);
        RunTicks(300);
        EXPECT_EQ(DeviceParts::Status(box4).m_DevState, DEVSTATE_NOT_CONNECTED) << Describe();
        EXPECT_EQ(TestProgram().Lost.LostExtBoxMask.load(), 0u) << Describe();
    }
    EXPECT_EQ(TestPopupRequests().ExtBoxLostPopupRequest.load(), 0);
}

// With the remote-I/O link on and REMOTE1 set, the devices have no reason of
// their own to get a control byte, so every set-control frame is the test's.
class QuietBusTest : public BackplaneSimTest {
protected:
    void SetUp() override {
        BackplaneSimTest::SetUp();
        TheSettings().IBusHiSpeedRemIo = 1;
        script.SetRemoteInputWord(0x04);
        units.SetFieldbusMode(2);
        ASSERT_TRUE(ConnectAll()) << Describe();
        RunTicks(300);
    }
    static bool IsControlTo(const sim::RecordedFrame& f, uint8_t unit) {
        return !f.belIo && f.Cmd() == QLX_MSGID_SET_CONTROL && f.Dst() != ADDR_BROADCAST && f.Dst() != PID_BACKPLANE &&
               f.Unit() == unit;
    }
    uint8_t SimMode(uint8_t pid, uint8_t unit) {
        uint8_t mode = 0xFF;
        script.Change(pid, unit, [&](sim::SimDevice& d) { mode = d.status & 3; });
        return mode;
    }
};

TEST_F(QuietBusTest, RunAndStandbyOfAllDevicesIsOneBroadcast) {
    EXPECT_EQ(IoWords.RemoteInput1.load(), 1);
    for (int run : {0, 1}) {
        const std::size_t from = sentAt.size();
        // The run-mode supervision repeats a mode a device has not reported
        // yet as its own set-control; its next round is put past these ticks,
        // so that every frame seen is the broadcast's.
        for (uint8_t unit : {1, 2, 7, 15})
            DeviceParts::LinkState(*FindPortDeviceByUnit(unit)).m_nModeRetryCntr = 500;
        SetStateAllDevices(link, run);
        RunTicks(300);
        const auto broadcasts = TicksOf(from, [](const sim::RecordedFrame& f) {
            return !f.belIo && f.Dst() == ADDR_BROADCAST && f.Cmd() == QLX_MSGID_SET_CONTROL;
        });
        EXPECT_EQ(broadcasts.size(), 1u) << run;
        for (uint8_t unit : {1, 2, 7, 15})
            EXPECT_TRUE(TicksOf(from, [unit](const sim::RecordedFrame& f) { return IsControlTo(f, unit); }).empty())
                << unsigned(unit);
        EXPECT_EQ(SimMode(0x75, 1), run ? 2 : 1);
        EXPECT_EQ(SimMode(0x78, 15), run ? 2 : 1);
        EXPECT_EQ(DeviceParts::Status(*FindPortDeviceByUnit(7)).m_StatusByte & 3, run ? 2 : 1);
    }
}

TEST_F(QuietBusTest, FieldbusIndividualCommandReachesExactlyTheDevicesOfItsMask) {
    ASSERT_EQ(Fieldbus.FieldbusActive.load(), 1);
    const uint32_t mask = (1u << 1) | (1u << 14);  // units 2 and 15 run
    std::size_t from = sentAt.size();
    units.QueueFieldbusControls(3, mask);
    ASSERT_TRUE(RunUntil([this] { return units.QueuedFrames() == 0; }, 200));
    RunTicks(200);
    EXPECT_EQ(TestProgram().Run.GlobalRunState.load(), GLOBAL_RUN_INDIVIDUAL);
    EXPECT_EQ(SimMode(0x76, 2), 2);
    EXPECT_EQ(SimMode(0x78, 15), 2);
    EXPECT_EQ(SimMode(0x75, 1), 1);
    EXPECT_EQ(SimMode(0x76, 7), 1);
    for (uint8_t unit : {1, 2, 7, 15})
        EXPECT_EQ(TicksOf(from, [unit](const sim::RecordedFrame& f) { return IsControlTo(f, unit); }).size(), 1u)
            << unsigned(unit);

    // The same mask again changes nothing; a changed bit reaches its device only.
    from = sentAt.size();
    units.QueueFieldbusControls(3, mask);
    units.QueueFieldbusControls(3, mask | (1u << 6));
    ASSERT_TRUE(RunUntil([this] { return units.QueuedFrames() == 0; }, 300));
    RunTicks(200);
    for (uint8_t unit : {1, 2, 15})
        EXPECT_TRUE(TicksOf(from, [unit](const sim::RecordedFrame& f) { return IsControlTo(f, unit); }).empty())
            << unsigned(unit);
    EXPECT_EQ(TicksOf(from, [](const sim::RecordedFrame& f) { return IsControlTo(f, 7); }).size(), 1u);
    EXPECT_EQ(SimMode(0x76, 7), 2);
}

TEST_F(QuietBusTest, ForwardedCommandReachesTheDeviceAndItsAnswerTheGateway) {
    const QlxFrame command = sim::MakeFrame(ADDR_FIELDBUS, 0x76, 2, 27, {0x11, 0x22, 0x33, 0x44});
    units.QueueGatewayCommand(2, 0x76, {0x11, 0x22, 0x33, 0x44});
    ASSERT_TRUE(RunUntil([this] { return !units.GatewayReceived().empty(); }, 400)) << Describe();
    const auto forwarded = units.ForwardedToDevices();
    ASSERT_EQ(forwarded.size(), 1u);
    EXPECT_EQ(forwarded[0], command);  // passed on unchanged
    const QlxFrame answer = units.GatewayReceived()[0];
    EXPECT_EQ(answer[QLX_POS_SRC], 0x76);
    EXPECT_EQ(answer[QLX_POS_DST], ADDR_FIELDBUS);
    EXPECT_EQ(answer[QLX_POS_DATA], 0x11);
    RunTicks(100);
    EXPECT_EQ(DeviceParts::Requests(*FindPortDeviceByUnit(2)).m_bFwdPending.load(), 0);
    EXPECT_EQ(units.ForwardedToDevices().size(), 1u);  // sent once

    // A command for a PID that is not forwarded, or not on that port, goes nowhere.
    units.QueueGatewayCommand(2, 0x77, {0x55});
    units.QueueGatewayCommand(1, 0x76, {0x66});
    ASSERT_TRUE(RunUntil([this] { return units.QueuedFrames() == 0; }, 400));
    RunTicks(100);
    EXPECT_EQ(units.ForwardedToDevices().size(), 1u);
}

// The traces name the products as the bus carries them: each found device by
// its type, and a gateway's command by the fieldbus name of the product it is
// for, forwarded only to the four products a main unit forwards to.
TEST_F(QuietBusTest, TracesNameTheFoundDevicesAndTheGatewaysCommandsByProduct) {
    auto has = [](const std::vector<std::string>& lines, const std::string& text) {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.find(text) != std::string::npos; });
    };
    const std::vector<std::string> found = TraceLines();
    for (const char* line :
         {"[INST=5][COMM_THREAD][DEVICE_FOUND::SENSOR_OSTREL]", "[INST=6][COMM_THREAD][DEVICE_FOUND::LUMETRA_OSTREL]",
          "[INST=19][COMM_THREAD][DEVICE_FOUND::DREVAN]"})
        EXPECT_TRUE(has(found, line)) << line;

    const struct {
        uint8_t unit;
        uint8_t pid;
        const char* screened;
        const char* forwarded;  // null: not forwarded
    } rows[] = {
        {1, 0x75, "[INST=0][RX1][MSG_FROM_FIELDBUS_2_SENSOR][unit=01][cmd=$1B][11.22][33.44]",
         "[INST=0]  [FWD_2_SENSOR]"},
        {2, 0x76, "[INST=0][RX1][MSG_FROM_FIELDBUS_2_BAR][unit=02][cmd=1B][11.22][33.44]", "[INST=0]  [FWD_2_BAR]"},
        // Traced by its name, and not forwarded to the bar on that port.
        {2, 0x77, "[INST=0][RX1][MSG_FROM_FIELDBUS_2_EXBAR][unit=02][cmd=1B][11.22][33.44]", nullptr},
    };
    for (const auto& r : rows) {
        units.QueueGatewayCommand(r.unit, r.pid, {0x11, 0x22, 0x33, 0x44});
        ASSERT_TRUE(RunUntil([this] { return units.QueuedFrames() == 0; }, 400)) << Describe();
        RunTicks(50);
        const std::vector<std::string> lines = TraceLines();
        EXPECT_TRUE(has(lines, r.screened)) << r.screened;
        if (r.forwarded != nullptr)
            EXPECT_TRUE(has(lines, r.forwarded)) << r.forwarded;
        else
            EXPECT_FALSE(has(lines, "[FWD_2_")) << unsigned(r.pid);
    }
}

TEST_F(QuietBusTest, OutputWordFollowsAlarmsWarningsAndAllRunning) {
    auto word = [this] { return script.LastOutputWord(); };
    ASSERT_TRUE(RunUntil([&] { return word() == OUTPUT_ALL_RUNNING; }, 300)) << word();
    EXPECT_EQ(IoWords.RemoteInput1.load(), 1);
    EXPECT_EQ(IoWords.FieldbusInput.load(), 0);

    const struct {
        uint8_t status;
        uint16_t expected;
    } steps[] = {{0x02 | 0x04, OUTPUT_WARNING}, {0x02 | 0x08, OUTPUT_ALARM}, {0x02, OUTPUT_ALL_RUNNING}};
    for (const auto& s : steps) {
        script.Change(0x78, 15, [&](sim::SimDevice& d) {
            d.status = s.status;
            d.warningMask = (s.status & 0x04) ? 0x10u : 0;
            d.alarmMask = (s.status & 0x08) ? 0x10u : 0;
        });
        EXPECT_TRUE(RunUntil([&] { return word() == s.expected; }, 600))
            << std::hex << unsigned(s.status) << " " << word();
    }

    // The input word comes back into both remote inputs.
    script.SetRemoteInputWord(0x24);
    EXPECT_TRUE(RunUntil([&] { return IoWords.RemoteInput1.load() == 1 && IoWords.FieldbusInput.load() == 1; }, 300));
}

}  // namespace
