// Main units without a bus: the summary flags, the lost masks and their
// popup requests, the port list, the own status, the fieldbus controls and
// the forwarding, on the static device objects wired without a port.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "core/popuprequests.h"
#include "device/backplane.h"
#include "device/deviceparts.h"
#include "device/programstate.h"
#include "test_ztdevice_support.h"
#include "tests/support/test_link_owner.h"
#include "tests/support/test_program.h"

namespace {

using devtest::DeviceTest;

// The three leading bytes of the block are a zero, the unit and the command; the data follows from
// index 3. Bytes not given stay 0, so a test may pass only the leading part of a message.
QlxFrame Frame(uint8_t src, uint8_t dst, uint8_t unit, uint8_t cmd, std::vector<uint8_t> data = {}) {
    uint8_t block[QLX_BLOCK_SIZE] = {};
    block[1] = unit;
    block[2] = cmd;
    // Two bounds: the loop ends with the data given, and data beyond QLX_DATA_SIZE is dropped
    // without an error, so it can't run over the block.
    for (std::size_t i = 0; i < data.size() && i < QLX_DATA_SIZE; ++i)
        block[3 + i] = data[i];
    QlxFrame f{};
    BuildQlxFrameFrom(src, dst, std::span<const uint8_t, QLX_BLOCK_SIZE>(block), f);
    return f;
}

// Filled through the pointer handed to the link owner: 1 for a command to run, 0 for one to stand
// by. It outlives a single test, so SetUp empties it.
std::vector<int> g_allDevicesCalls;

// The device objects are static and keep their state from one test to the next. The fixture
// therefore initialises them before and after each test, and the tests themselves reset whatever a
// table row leaves behind.
class BackplaneTest : public DeviceTest {
protected:
    // The base fixture comes first, then every unit is initialised, and only then are the units
    // wired to the link.
    void SetUp() override {
        DeviceTest::SetUp();
        for (CZTDeviceBackplane& m : MainDevices)
            m.Init();
        for (CZTDevice& d : PortDevices)
            d.Init();
        WireUnits(link, nullptr);
        // CheckLostMasks compares the lost masks with these seen ones. Starting from 0, the first
        // bit a test sets in a lost mask counts as new.
        TestProgram().Lost.SeenLostBackplaneMask = 0;
        TestProgram().Lost.SeenLostExtBoxMask = 0;
        TestProgram().Lost.SeenLostDeviceMask = 0;
        // Popups are on by default here. With a setting at 0 a loss leaves the matching lost mask
        // alone, so a test that wants that case turns the setting off itself.
        TheSettings().PopupOnDisconnectedBackplane = 1;
        TheSettings().PopupOnDisconnectedExtBox = 1;
        TheSettings().PopupOnDisconnectedDevice = 1;
        g_allDevicesCalls.clear();
    }
    void TearDown() override {
        for (CZTDeviceBackplane& m : MainDevices)
            m.Init();
        for (CZTDevice& d : PortDevices)
            d.Init();
        DeviceTest::TearDown();
    }
    // The all-devices commands the link's devices give, recorded.
    TestLinkOwner owner{link, &g_allDevicesCalls, false};

    // Does the receiving by hand on the test's own thread: the frame goes into the shared receive
    // buffer and the given main unit interprets it at once. The result is the interpreter's own.
    // The unit that interprets and the unit named in the frame may differ, which the forwarding
    // test uses.
    int Receive(CZTDeviceBackplane& m, const QlxFrame& f) {
        Wire.QlxRxFrame.Store(f);
        return m.InterpretRxQlxMsg();
    }
    // The unit byte is taken from the main unit itself, so the message reads as that unit's own
    // report to the panel.
    int FromMain(CZTDeviceBackplane& m, uint8_t cmd, std::vector<uint8_t> data = {}) {
        return Receive(m, Frame(PID_BACKPLANE, PID_PANEL, DeviceParts::Identity(m).m_nUnit, cmd, std::move(data)));
    }
    // A connected port device with its parameters read.
    CZTDevice& Connected(int unit, uint8_t pid, int32_t state = DEVSTATE_RUNNING) {
        // The result of the lookup is used without a check, so the unit must be one of the port
        // devices. The class is derived from the PID to keep the two consistent, and the thread
        // state is set past the initial steps. The status byte isn't touched; tests that depend on
        // it set it.
        CZTDevice& d = *FindPortDeviceByUnit(unit);
        DeviceParts::Identity(d).m_nPID = pid;
        DeviceParts::Identity(d).m_nDeviceClass = LookupDeviceClass(pid);
        d.SetDevState(state);
        DeviceParts::Params(d).m_bParamsValid = 1;
        DeviceParts::LinkState(d).m_ThreadState = THREAD_STATE_CHECK_NEW_COMMAND;
        return d;
    }
    // Goes through the backplane, unit 0. The mask is sent lowest byte first, and bit n-1 stands
    // for unit n: 0x05 has bits 0 and 2 set, which are units 1 and 3.
    void Controls(uint8_t global, uint32_t mask) {
        FromMain(MainDevices[0], QLX_BP_MSGID_FIELDBUS_CONTROLS,
                 {global, uint8_t(mask), uint8_t(mask >> 8), uint8_t(mask >> 16), uint8_t(mask >> 24)});
    }
};

// ---- summary flags ------------------------------------------------------------------

TEST_F(BackplaneTest, SummaryFlagsTable) {
    // Each row gives the state and status byte of a main unit and of one port, then the four flags
    // expected. In a status byte 0x08 counts as an alarm and 0x04 as a warning: 0x0A on the main
    // unit gives alrm, 0x05 on the port gives devWarn. LOST counts as an alarm and RESTARTED as a
    // warning, whatever the bits say.
    const struct {
        int32_t mainState;
        uint8_t mainStatus;
        int32_t childState;
        uint8_t childStatus;
        int32_t alrm, warn, devAlrm, devWarn;
    } rows[] = {
        {DEVSTATE_STANDBY, 0x01, DEVSTATE_RUNNING, 0x02, 0, 0, 0, 0},
        {DEVSTATE_LOST, 0x00, DEVSTATE_RUNNING, 0x02, 1, 0, 0, 0},
        {DEVSTATE_RESTARTED, 0x01, DEVSTATE_RUNNING, 0x02, 0, 1, 0, 0},
        {DEVSTATE_RUNNING, 0x0A, DEVSTATE_RUNNING, 0x02, 1, 0, 0, 0},
        {DEVSTATE_RUNNING, 0x06, DEVSTATE_RUNNING, 0x02, 0, 1, 0, 0},
        {DEVSTATE_RUNNING, 0x02, DEVSTATE_LOST, 0x00, 0, 0, 1, 0},
        {DEVSTATE_RUNNING, 0x02, DEVSTATE_RESTARTED, 0x0C, 0, 0, 0, 1},  // a restarted port's bits don't count
        {DEVSTATE_RUNNING, 0x02, DEVSTATE_RUNNING, 0x0A, 0, 0, 1, 0},
        {DEVSTATE_RUNNING, 0x02, DEVSTATE_STANDBY, 0x05, 0, 0, 0, 1},
        {DEVSTATE_RUNNING, 0x02, DEVSTATE_NOT_CONNECTED, 0x0C, 0, 0, 1, 1},
    };
    for (const auto& r : rows) {
        CZTDeviceBackplane& m = MainDevices[1];
        // All four flags start at 0, so the change flags checked below must go up exactly when the
        // row expects some flag to be set.
        DeviceParts::MainUnit(m).m_bAlrm = 0, DeviceParts::MainUnit(m).m_bWarn = 0,
        DeviceParts::MainUnit(m).m_bDevAlrm = 0, DeviceParts::MainUnit(m).m_bDevWarn = 0;
        // At 0 no rescan countdown is running, so the row with a lost port shows a fresh start.
        DeviceParts::MainUnit(m).m_nRescanLostCntr = 0;
        m.SetDevState(r.mainState);
        DeviceParts::Status(m).m_StatusByte = r.mainStatus;
        // Ports are counted from 1. Main unit 1 has units 7 to 12, so this is unit 9.
        CZTDevice& c = *m.Child(3);
        c.SetDevState(r.childState);
        DeviceParts::Status(c).m_StatusByte = r.childStatus;
        DeviceParts::Status(m).m_bStateChanged1 = 0;
        DeviceParts::Status(m).m_bStatusHasChanged = 0;
        m.TimerDevHandler();
        // Since the flags began at 0, a row expecting only zeros is no change and must leave both
        // change flags down.
        const bool any = r.alrm || r.warn || r.devAlrm || r.devWarn;
        SCOPED_TRACE(testing::Message() << r.mainState << "/" << int(r.mainStatus) << " " << r.childState << "/"
                                        << int(r.childStatus));
        EXPECT_EQ(DeviceParts::MainUnit(m).m_bAlrm.load(), r.alrm);
        EXPECT_EQ(DeviceParts::MainUnit(m).m_bWarn.load(), r.warn);
        EXPECT_EQ(DeviceParts::MainUnit(m).m_bDevAlrm.load(), r.devAlrm);
        EXPECT_EQ(DeviceParts::MainUnit(m).m_bDevWarn.load(), r.devWarn);
        EXPECT_EQ(DeviceParts::Status(m).m_bStateChanged1.load(), any ? 1 : 0);
        EXPECT_EQ(DeviceParts::Status(m).m_bStatusHasChanged.load(), any ? 1 : 0);
        // Started at 1500 and counted once in the same tick.
        EXPECT_EQ(DeviceParts::MainUnit(m).m_nRescanLostCntr.load(), r.childState == DEVSTATE_LOST ? 1499 : 0);
        // No tick falls between taking the port away here and putting the same state and status
        // back below, so the second tick computes its summary from the same values as the first.
        c.SetDevState(DEVSTATE_NOT_CONNECTED);
        DeviceParts::Status(c).m_StatusByte = 0;

        // The same summary again sets no change flag.
        DeviceParts::Status(m).m_bStateChanged1 = 0;
        DeviceParts::Status(m).m_bStatusHasChanged = 0;
        c.SetDevState(r.childState);
        DeviceParts::Status(c).m_StatusByte = r.childStatus;
        m.TimerDevHandler();
        EXPECT_EQ(DeviceParts::Status(m).m_bStateChanged1.load(), 0);
        EXPECT_EQ(DeviceParts::Status(m).m_bStatusHasChanged.load(), 0);
        // The next row uses the same port, so it is handed on as not connected.
        c.SetDevState(DEVSTATE_NOT_CONNECTED);
        DeviceParts::Status(c).m_StatusByte = 0;
    }
}

// The countdown is loaded with 1500 and counted down within the same tick, so tick 1 leaves 1499
// and tick 1500 reaches 0 and asks. Tick 1501 loads it again, which puts the second ask at 3000.
TEST_F(BackplaneTest, LostPortAsksForThePortListEvery1500Ticks) {
    CZTDeviceBackplane& m = MainDevices[2];
    m.SetDevState(DEVSTATE_RUNNING);
    // Unit 14 is the second port of main unit 2, whose units are 13 to 18.
    Connected(14, 0x76, DEVSTATE_LOST);
    DeviceParts::Requests(m).m_bGetAllDevicePidReq = 0;
    std::vector<int> at;
    // Long enough for two asks and too short for a third, which would come at 4500.
    for (int t = 1; t <= 3100; ++t) {
        m.TimerDevHandler();
        // The exchange reads the request and lowers it in one step, so each ask is noted once, at
        // the tick that raised it.
        if (DeviceParts::Requests(m).m_bGetAllDevicePidReq.exchange(0))
            at.push_back(t);
    }
    EXPECT_EQ(at, (std::vector<int>{1500, 3000}));
    // The status of the ports is asked for along with the list. This request isn't lowered in the
    // loop, so it still stands here.
    EXPECT_EQ(DeviceParts::Requests(m).m_bGetAllDeviceStatusReq.load(), 1);
}

// A test of the whole program may shorten the rescan; nothing outside 1 to
// 1500 ticks is taken.
TEST_F(BackplaneTest, LostPortRescanTicksTakeOnlyAShorterTime) {
    CZTDeviceBackplane& m = MainDevices[2];
    m.SetDevState(DEVSTATE_RUNNING);
    Connected(14, 0x76, DEVSTATE_LOST);
    // Pairs of the value set and the period expected. 300 and 1 are taken as they are; 0, 1501 and
    // 70000 lie outside the range and give 1500. With 1 the countdown is loaded and used up in the
    // same tick, so every tick asks.
    for (const auto& [set, every] : {std::pair{300u, 300}, {1u, 1}, {0u, 1500}, {1501u, 1500}, {70000u, 1500}}) {
        SCOPED_TRACE(set);
        SetLostPortRescanTicks(set);
        // Starts the period afresh, so that the first ask comes after exactly the new number of
        // ticks and not after what is left of an old countdown.
        DeviceParts::MainUnit(m).m_nRescanLostCntr = 0;
        DeviceParts::Requests(m).m_bGetAllDevicePidReq = 0;
        std::vector<int> at;
        // Ends on the very tick of the second expected ask, so an ask that comes one tick late is
        // missing from the list.
        for (int t = 1; t <= 2 * every; ++t) {
            m.TimerDevHandler();
            if (DeviceParts::Requests(m).m_bGetAllDevicePidReq.exchange(0))
                at.push_back(t);
        }
        EXPECT_EQ(at, (std::vector<int>{every, 2 * every}));
    }
    // The period is set by a free function and not on a device, so it is put back here for the
    // tests that follow.
    SetLostPortRescanTicks(0);  // the default again
}

// ---- the disconnect countdown and the lost masks --------------------------------------

TEST_F(BackplaneTest, DisconnectCountdownTable) {
    // Unit 0 is the backplane and sets bit 0 of its own mask. A box sets bit unit-1 of the box
    // mask, so unit 3 gives 0x4. With the popup setting at 0 the mask stays 0, yet the loss itself
    // is still flagged for the link thread.
    const struct {
        int unit;
        int32_t state;
        int popupSetting;
        uint32_t backplaneMask, extBoxMask;
        int lost;
    } rows[] = {
        {0, DEVSTATE_STANDBY, 1, 0x1, 0x0, 1},       {0, DEVSTATE_RUNNING, 0, 0x0, 0x0, 1},
        {3, DEVSTATE_STANDBY, 1, 0x0, 0x4, 1},       {3, DEVSTATE_RUNNING, 0, 0x0, 0x0, 1},
        {2, DEVSTATE_NOT_CONNECTED, 1, 0x0, 0x0, 0},  // never connected: trace and dump only
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << "unit " << r.unit << " state " << r.state);
        // The masks collect bits, so each row starts from empty ones to show only its own.
        TestProgram().Lost.LostBackplaneMask = 0;
        TestProgram().Lost.LostExtBoxMask = 0;
        TheSettings().PopupOnDisconnectedBackplane = r.popupSetting;
        TheSettings().PopupOnDisconnectedExtBox = r.popupSetting;
        CZTDeviceBackplane& m = MainDevices[r.unit];
        m.SetDevState(r.state);
        DeviceParts::LinkState(m).m_bBackplaneLost = 0;
        // Three ticks to go: the first two leave 1 and raise nothing, the third reaches 0 and
        // reports the loss.
        DeviceParts::MainUnit(m).m_nDisconnectCntr = 3;
        m.TimerDevHandler();
        m.TimerDevHandler();
        EXPECT_EQ(DeviceParts::LinkState(m).m_bBackplaneLost.load(), 0);
        m.TimerDevHandler();
        EXPECT_EQ(DeviceParts::MainUnit(m).m_nDisconnectCntr.load(), 0);
        EXPECT_EQ(TestProgram().Lost.LostBackplaneMask.load(), r.backplaneMask);
        EXPECT_EQ(TestProgram().Lost.LostExtBoxMask.load(), r.extBoxMask);
        // The timer only raises this flag. The state of the device changes later, when CommThread
        // takes it.
        EXPECT_EQ(DeviceParts::LinkState(m).m_bBackplaneLost.load(), r.lost);
        m.SetDevState(DEVSTATE_NOT_CONNECTED);
        DeviceParts::LinkState(m).m_bBackplaneLost = 0;
    }
    // The trace is looked at once, after all rows, so it shows that the timeout was traced but not
    // for which row.
    EXPECT_NE(Trace().find("[Timeout - Disconnected]"), std::string::npos);
}

// Silence from a main unit proves nothing while another device occupies the bus, so the countdown
// pauses for that time. Without the pause, ten ticks would have used up the 5 set here.
TEST_F(BackplaneTest, DisconnectCountdownStandsWhileAnotherDeviceHoldsTheBus) {
    CZTDeviceBackplane& m = MainDevices[1];
    m.SetDevState(DEVSTATE_STANDBY);
    DeviceParts::MainUnit(m).m_nDisconnectCntr = 5;
    // Unit 20 hangs on main unit 3, so the device holding the bus is not even one of this box's
    // ports.
    CZTDevice& reader = Connected(20, 0x75);
    reader.SetMsgPending(1);
    for (int i = 0; i < 10; ++i)
        m.TimerDevHandler();
    EXPECT_EQ(DeviceParts::MainUnit(m).m_nDisconnectCntr.load(), 5);
    // The reader's message is still pending as well; the main unit's own pending message is enough
    // to let the count go on, from 5 to 4.
    m.SetMsgPending(1);  // the main unit itself holds the bus: it counts
    m.TimerDevHandler();
    EXPECT_EQ(DeviceParts::MainUnit(m).m_nDisconnectCntr.load(), 4);
    // Both messages are withdrawn, so that no device is left holding the bus.
    m.SetMsgPending(0);
    reader.SetMsgPending(0);
}

// The rows build on each other: a call marks the mask it took as seen, and the next row finds the
// next one that differs. Rows 1 to 3 use the same masks and take the backplane, the box and the
// device in turn; row 4 finds nothing left. Changing the order of the rows changes the results.
TEST_F(BackplaneTest, LostMasksRaiseTheirPopupsOnePerTickInOrder) {
    const struct {
        uint32_t bp, box, dev;
        int requestsBefore;  // 1: the requests are still raised
        // Which mask was taken: 0 backplane, 1 box, 2 device, -1 none. Taking a mask doesn't mean
        // a request: in the fifth row the backplane mask falls from 0x1 to 0x0, which is taken as
        // seen without a popup.
        int taken;
        int bpReq, boxReq, devReq;
    } rows[] = {
        {0x1, 0x2, 0x4, 0, 0, 1, 0, 0},  // the first that differs, one a tick
        {0x1, 0x2, 0x4, 0, 1, 0, 1, 0}, {0x1, 0x2, 0x4, 0, 2, 0, 0, 1}, {0x1, 0x2, 0x4, 0, -1, 0, 0, 0},  // nothing new
        {0x0, 0x2, 0x4, 0, 0, 0, 0, 0},  // a mask going to 0 raises nothing
        {0x0, 0x3, 0x4, 1, 1, 0, 1, 0},  // a request still pending is left as it is
    };
    for (const auto& r : rows) {
        TestProgram().Lost.LostBackplaneMask = r.bp;
        TestProgram().Lost.LostExtBoxMask = r.box;
        TestProgram().Lost.LostDeviceMask = r.dev;
        // Written for every row, so a request raised by the row before can't be mistaken for one
        // of this row.
        TestPopupRequests().BackplaneLostPopupRequest = r.requestsBefore;
        TestPopupRequests().ExtBoxLostPopupRequest = r.requestsBefore;
        TestPopupRequests().DeviceLostPopupRequest = r.requestsBefore;
        // With a popup open the masks must not be marked as seen either. If they were, the call on
        // the next line would find no difference and return -1, and the loss would go unannounced.
        EXPECT_EQ(CheckLostMasks(TestProgram().Lost, TestPopupRequests(), 1), -1);  // a popup is open: nothing
        EXPECT_EQ(CheckLostMasks(TestProgram().Lost, TestPopupRequests(), 0), r.taken);
        if (r.requestsBefore == 0) {
            EXPECT_EQ(TestPopupRequests().BackplaneLostPopupRequest.load(), r.bpReq);
            EXPECT_EQ(TestPopupRequests().ExtBoxLostPopupRequest.load(), r.boxReq);
            EXPECT_EQ(TestPopupRequests().DeviceLostPopupRequest.load(), r.devReq);
        } else {
            // The row takes the box mask, so its request is the one looked at: it was 1 before and
            // is still 1.
            EXPECT_EQ(TestPopupRequests().ExtBoxLostPopupRequest.load(), 1);
        }
    }
}

// With its parameters read, a box is kept as LOST so that it can come back. A box whose parameters
// were not read is reinitialised instead, as the next test shows.
TEST_F(BackplaneTest, LossOfABoxTakesItsConnectedPortsWithIt) {
    CZTDeviceBackplane& m = MainDevices[1];
    m.SetDevState(DEVSTATE_RUNNING);
    DeviceParts::Params(m).m_bParamsValid = 1;
    // A countdown still under way, to show that the loss stops it; otherwise the same loss would
    // be reported a second time.
    DeviceParts::MainUnit(m).m_nDisconnectCntr = 700;
    TheSettings().RescanExtBoxTimer = 30;
    Connected(7, 0x76, DEVSTATE_RUNNING);
    Connected(8, 0x75, DEVSTATE_STANDBY);
    Connected(9, 0x78, DEVSTATE_RESTARTED);
    // Raised by hand in place of the timer's countdown. CommThread takes the flag, lowers it and
    // carries out the loss.
    DeviceParts::LinkState(m).m_bBackplaneLost = 1;
    m.CommThread();
    EXPECT_EQ(DeviceParts::LinkState(m).m_bBackplaneLost.load(), 0);
    EXPECT_EQ(DeviceParts::Status(m).m_DevState, DEVSTATE_LOST);
    EXPECT_EQ(DeviceParts::LinkState(m).m_ThreadState, THREAD_STATE_BACKPLANE_OFFLINE_WAIT);
    // The setting of 30 becomes 3000 counts, 100 for each unit of the setting.
    EXPECT_EQ(DeviceParts::LinkState(m).m_nRescanCntr.load(), 3000);
    EXPECT_EQ(DeviceParts::MainUnit(m).m_nDisconnectCntr.load(), 0);
    EXPECT_EQ(DeviceParts::Status(*FindPortDeviceByUnit(7)).m_DevState, DEVSTATE_LOST);
    EXPECT_EQ(DeviceParts::Status(*FindPortDeviceByUnit(8)).m_DevState, DEVSTATE_LOST);
    EXPECT_EQ(DeviceParts::Status(*FindPortDeviceByUnit(9)).m_DevState, DEVSTATE_RESTARTED);  // left as it was
    // Marks that the ports went down with their box. The next port list from this unit clears the
    // mark.
    EXPECT_EQ(DeviceParts::MainUnit(m).m_bRestDev.load(), 1);
    EXPECT_EQ(DeviceParts::Requests(m).m_bGetAllDevicePidReq.load(), 1);

    // A second call is only traced.
    m.SetDevState(DEVSTATE_NOT_CONNECTED);
    m.DeviceLost();
    EXPECT_NE(Trace().find("[CZTDeviceBackplane::DeviceLost][ALREADY_DONE...]"), std::string::npos);
}

// Parameters that were not read leave nothing worth keeping: the unit goes back to NOT_CONNECTED
// and keeps only its class, and its ports lose their PIDs, even one whose own parameters had been
// read.
TEST_F(BackplaneTest, BoxWithoutParametersIsReinitialisedWithItsPorts) {
    CZTDeviceBackplane& m = MainDevices[0];
    m.SetDevState(DEVSTATE_STANDBY);
    // Both flags are raised first, so that the checks below show the loss of the backplane
    // lowering them.
    MainUnits.Backplane0Online = 1;
    MainUnits.Backplane0PortsKnown = 1;
    Connected(3, 0x76);
    DeviceParts::LinkState(m).m_bBackplaneLost = 1;
    m.CommThread();
    EXPECT_EQ(DeviceParts::Status(m).m_DevState, DEVSTATE_NOT_CONNECTED);
    EXPECT_EQ(DeviceParts::Identity(m).m_nDeviceClass, DEVCLASS_BACKPLANE);
    EXPECT_EQ(MainUnits.Backplane0Online.load(), 0);
    EXPECT_EQ(MainUnits.Backplane0PortsKnown.load(), 0);
    // A short wait before the next attempt, against the 3000 counts of a box that was known.
    EXPECT_EQ(DeviceParts::LinkState(m).m_nRescanCntr.load(), 5);
    EXPECT_EQ(DeviceParts::Identity(*FindPortDeviceByUnit(3)).m_nPID, 0);
    EXPECT_EQ(DeviceParts::Requests(m).m_bGetAllDevicePidReq.load(), 1);
}

// ---- port list ---------------------------------------------------------------------------

TEST_F(BackplaneTest, PortListTable) {
    // "had" is the PID the port held and "reported" the one in the list, with 0 for an empty port.
    // A device that left stays as LOST with its PID if its parameters were read; an unread one and
    // the analog device 0x9C are dropped to PID 0. All of them set the lost bit. A different PID
    // replaces the old device without one.
    const struct {
        const char* what;
        uint8_t had;
        int32_t state;
        int paramsValid;
        int restDev;
        uint8_t reported;
        int32_t stateAfter;
        uint8_t pidAfter;
        bool lostBit;
    } rows[] = {
        {"unchanged", 0x76, DEVSTATE_RUNNING, 1, 0, 0x76, DEVSTATE_RUNNING, 0x76, false},
        {"lost, back", 0x76, DEVSTATE_LOST, 1, 0, 0x76, DEVSTATE_RESTARTED, 0x76, false},
        {"after the box was lost", 0x76, DEVSTATE_LOST, 1, 1, 0x76, DEVSTATE_RESTARTED, 0x76, false},
        {"left, parameters read", 0x76, DEVSTATE_RUNNING, 1, 0, 0x00, DEVSTATE_LOST, 0x76, true},
        {"left, already lost", 0x76, DEVSTATE_LOST, 1, 0, 0x00, DEVSTATE_LOST, 0x76, true},
        {"left, not read", 0x76, DEVSTATE_NOT_CONNECTED, 0, 0, 0x00, DEVSTATE_NOT_CONNECTED, 0x00, true},
        {"analog device left", 0x9C, DEVSTATE_RUNNING, 1, 0, 0x00, DEVSTATE_NOT_CONNECTED, 0x00, true},
        {"arrived", 0x00, DEVSTATE_NOT_CONNECTED, 0, 0, 0x75, DEVSTATE_NOT_CONNECTED, 0x75, false},
        {"swapped while lost", 0x76, DEVSTATE_LOST, 1, 0, 0x75, DEVSTATE_NOT_CONNECTED, 0x75, false},
        {"swapped while connected", 0x76, DEVSTATE_RUNNING, 1, 0, 0x75, DEVSTATE_NOT_CONNECTED, 0x75, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        CZTDeviceBackplane& m = MainDevices[1];
        m.SetDevState(DEVSTATE_RUNNING);
        DeviceParts::MainUnit(m).m_bRestDev = r.restDev;
        TestProgram().Lost.LostDeviceMask = 0;
        CZTDevice& c = *m.Child(2);  // unit 8
        // Every row uses the same port, so it is initialised and attached again before the row's
        // own values are written.
        c.Init();
        c.AttachPort(link, nullptr, 2, 1);
        DeviceParts::Identity(c).m_nPID = r.had;
        DeviceParts::Identity(c).m_nDeviceClass = LookupDeviceClass(r.had);
        c.SetDevState(r.state);
        DeviceParts::Params(c).m_bParamsValid = r.paramsValid;
        // The list carries one PID for each of the six ports, port n at index n-1. Only port 2 is
        // filled in; the others are reported empty.
        EXPECT_EQ(FromMain(m, QLX_BP_MSGID_GET_DEVICE_PID, {0, r.reported, 0, 0, 0, 0}), 1);
        EXPECT_EQ(DeviceParts::Status(c).m_DevState, r.stateAfter);
        EXPECT_EQ(DeviceParts::Identity(c).m_nPID, r.pidAfter);
        // The bit follows the unit number and not the port: unit 8 is bit 7, 0x80.
        EXPECT_EQ(TestProgram().Lost.LostDeviceMask.load(), r.lostBit ? 1u << 7 : 0u);
        EXPECT_EQ(DeviceParts::MainUnit(m).m_bRestDev.load(), 0);
        EXPECT_EQ(DeviceParts::Requests(m).m_bGetAllDevicePidReq.load(), 0);
        EXPECT_EQ(DeviceParts::Requests(m).m_bGetAllDeviceStatusReq.load(), 1);
        // True for the two swapped rows only, 0x76 replaced by 0x75. The new device must start
        // from the beginning, with its parameters still to be read.
        if (r.had != 0 && r.reported != 0 && r.reported != r.had) {
            EXPECT_EQ(DeviceParts::Params(c).m_bParamsValid.load(), 0);  // nothing of the old device is kept
            EXPECT_EQ(DeviceParts::LinkState(c).m_ThreadState, THREAD_STATE_INIT);
        }
    }
    EXPECT_EQ(MainUnits.Backplane0PortsKnown.load(), 0);  // only the backplane's list counts
    // No data gives a list of six zeros. An empty backplane is a valid answer too, so its ports
    // count as known.
    FromMain(MainDevices[0], QLX_BP_MSGID_GET_DEVICE_PID, {});
    EXPECT_EQ(MainUnits.Backplane0PortsKnown.load(), 1);
}

// ---- the main unit's own status -------------------------------------------------------------

TEST_F(BackplaneTest, OwnStatusWarningTexts) {
    // The text names the lowest warning that has a name: 0x3 has both bits and reads war1. A bit
    // without a name is printed as eight hex digits, and 0x10 doesn't ask for the control byte to
    // be sent again.
    const struct {
        uint32_t mask;
        const char* text;
        int controlRequest;
    } rows[] = {
        {0x1, "BP WARNING (war1)", 1},
        {0x3, "BP WARNING (war1)", 1},
        {0x2, "BP WARNING (war2)", 1},
        {0x10, "BP WARNING (00000010)", 0},
    };
    for (const auto& r : rows) {
        CZTDeviceBackplane& m = MainDevices[0];
        // The old values differ from the message in both the status byte, 0x02 against 0x06, and
        // the warning mask, so the first message counts as a change and is traced.
        DeviceParts::Status(m).m_StatusByteOld = 0x02;
        DeviceParts::Status(m).m_WarningMaskOld = 0;
        DeviceParts::Status(m).m_AlarmMaskOld = 0;
        m.SetDevState(DEVSTATE_RUNNING);
        DeviceParts::Requests(m).m_bSetControlReq = 0;
        EXPECT_EQ(FromMain(m, QLX_MSGID_GET_STATUS,
                           {0x06, 0, 0, 0, 0, 0, 0, 0, 0, uint8_t(r.mask), uint8_t(r.mask >> 8), 0, 0}),
                  1);
        EXPECT_NE(Trace().find(std::string("[BP][STATUS][WARNINGS][") + r.text + "]"), std::string::npos) << r.text;
        EXPECT_EQ(DeviceParts::Requests(m).m_bSetControlReq.load(), r.controlRequest) << r.text;
        // A message from the main unit loads the disconnect countdown with 1000 again; that is
        // what keeps a unit that answers from being declared lost.
        EXPECT_EQ(DeviceParts::MainUnit(m).m_nDisconnectCntr.load(), 1000);

        // The same status again changes nothing.
        DeviceParts::Status(m).m_bStatusHasChanged = 0;
        FromMain(m, QLX_MSGID_GET_STATUS, {0x06, 0, 0, 0, 0, 0, 0, 0, 0, uint8_t(r.mask), uint8_t(r.mask >> 8), 0, 0});
        EXPECT_EQ(DeviceParts::Status(m).m_bStatusHasChanged.load(), 0);
    }
}

// A status byte of 0 is the main unit itself reporting that it is disconnected. The loss is
// carried out while the message is interpreted, without waiting for the countdown.
TEST_F(BackplaneTest, OwnStatusDisconnectedIsOneLoss) {
    CZTDeviceBackplane& m = MainDevices[2];
    m.SetDevState(DEVSTATE_RUNNING);
    DeviceParts::Status(m).m_StatusByteOld = 0x02;
    DeviceParts::Status(m).m_StatusByte = 0x02;
    // A status request left open, to show that the loss withdraws it.
    DeviceParts::Requests(m).m_bGetStatusReq = 1;
    EXPECT_EQ(FromMain(m, QLX_MSGID_GET_STATUS, {0x00}), 1);
    EXPECT_EQ(DeviceParts::Status(m).m_DevState, DEVSTATE_LOST);
    EXPECT_EQ(DeviceParts::Requests(m).m_bGetStatusReq.load(), 0);
    EXPECT_EQ(DeviceParts::MainUnit(m).m_nDisconnectCntr.load(), 0);  // not armed for a second loss
    // More ticks than the 1000 a message normally loads, so a countdown armed by mistake would run
    // out within the loop and show up below.
    for (int i = 0; i < 1100; ++i)
        m.TimerDevHandler();
    EXPECT_EQ(DeviceParts::LinkState(m).m_bBackplaneLost.load(), 0);
    EXPECT_EQ(TestProgram().Lost.LostExtBoxMask.load(), 0u);

    // Its next message brings it back.
    EXPECT_EQ(FromMain(m, QLX_MSGID_SET_SYSTEM_IDENT), 1);
    // The message carries no status; being heard from again is enough to leave LOST, and the
    // countdown is armed once more.
    EXPECT_EQ(DeviceParts::Status(m).m_DevState, DEVSTATE_RUNNING);
    EXPECT_EQ(DeviceParts::MainUnit(m).m_nDisconnectCntr.load(), 1000);
}

// ---- fieldbus --------------------------------------------------------------------------------------

TEST_F(BackplaneTest, FieldbusControlsGlobalAndIndividual) {
    // Units 1 to 6 are the ports of the backplane, which takes the fieldbus messages.
    for (int unit = 1; unit <= 6; ++unit)
        Connected(unit, 0x76);
    CZTDevice& d5 = *FindPortDeviceByUnit(5);

    // The first byte selects the control: 1 all to standby, 2 all to run, 3 each unit by its bit
    // in the mask. Before the mode message has made the fieldbus active, it is only traced.
    Controls(2, 0);  // not active yet
    EXPECT_TRUE(g_allDevicesCalls.empty());
    EXPECT_NE(Trace().find("[BUS_NOT_ACTIVE]!!!"), std::string::npos);

    FromMain(MainDevices[0], QLX_BP_MSGID_FIELDBUS_MODE, {0x02});
    EXPECT_EQ(Fieldbus.FieldbusActive.load(), 1);
    // The refused message above must not have been remembered; otherwise this one would pass for a
    // repeat and no command would be given. The second of the two is a repeat and gives none.
    Controls(2, 0);
    Controls(2, 0);
    EXPECT_EQ(g_allDevicesCalls, std::vector<int>{1});  // once
    EXPECT_EQ(TestProgram().Run.GlobalRunState.load(), GLOBAL_RUN_ALL_RUN);
    Controls(1, 0);
    EXPECT_EQ(g_allDevicesCalls, (std::vector<int>{1, 0}));
    EXPECT_EQ(TestProgram().Run.GlobalRunState.load(), GLOBAL_RUN_ALL_STANDBY);

    // Entering individual control applies every bit of the mask.
    for (int unit = 1; unit <= 6; ++unit)
        DeviceParts::Requests(*FindPortDeviceByUnit(unit)).m_bSetControlReq = 0;
    // A clear bit is an order as well: units 2, 4, 5 and 6 must be asked to stand by and not just
    // be left alone.
    Controls(3, 0x05);  // units 1 and 3 run
    EXPECT_EQ(TestProgram().Run.GlobalRunState.load(), GLOBAL_RUN_INDIVIDUAL);
    for (int unit = 1; unit <= 6; ++unit) {
        CZTDevice& d = *FindPortDeviceByUnit(unit);
        EXPECT_EQ(DeviceParts::Requests(d).m_bSetControlReq.load(), 1) << unit;
        EXPECT_EQ(DeviceParts::Requests(d).m_ControlByte & CONTROL_MODE_MASK,
                  (unit == 1 || unit == 3) ? CONTROL_MODE_RUN : CONTROL_MODE_STANDBY)
            << unit;
        // Lowered again, so that the next round shows only requests raised by the next messages.
        DeviceParts::Requests(d).m_bSetControlReq = 0;
    }
    // Then only the bit that changed; the same message again does nothing.
    Controls(3, 0x15);
    // Against 0x05 the mask 0x15 differs in 0x10 alone, which is bit 4 and so unit 5. Units 1 and
    // 3 keep running without a new request.
    Controls(3, 0x15);
    for (int unit = 1; unit <= 6; ++unit)
        EXPECT_EQ(DeviceParts::Requests(*FindPortDeviceByUnit(unit)).m_bSetControlReq.load(), unit == 5 ? 1 : 0)
            << unit;
    EXPECT_EQ(DeviceParts::Requests(d5).m_ControlByte & CONTROL_MODE_MASK, CONTROL_MODE_RUN);
    // Still the two global commands from above: individual control goes through each device's own
    // request and not through the all-devices command.
    EXPECT_EQ(g_allDevicesCalls.size(), 2u);
}

TEST_F(BackplaneTest, ForwardingTable) {
    Connected(2, 0x76);
    Connected(3, 0x77);
    Connected(4, 0x75);
    // A frame is forwarded when it comes from the fieldbus address, its destination is the PID of
    // the device on the named unit, and that PID is one of the kinds forwarded. Each of the later
    // rows breaks one of these conditions or carries a command that only the gateway's own
    // messages to the panel may give.
    const struct {
        uint8_t src, dst, unit, cmd;
        int forwardedTo;  // unit whose m_bFwdPending is raised, 0 none
    } rows[] = {
        {ADDR_FIELDBUS, 0x76, 2, 27, 2},
        {ADDR_FIELDBUS, 0x77, 3, 27, 0},                              // not one of the four
        {ADDR_FIELDBUS, 0x76, 4, 27, 0},                              // another device on that port
        {ADDR_FIELDBUS, 0x75, 31, 27, 0},                             // no such unit
        {ADDR_FIELDBUS, 0x75, 4, QLX_BP_MSGID_FIELDBUS_CONTROLS, 0},  // the gateway only forwards
        {0x73, 0x71, 4, 27, 0},
    };
    for (const auto& r : rows) {
        for (int unit : {2, 3, 4})
            DeviceParts::Requests(*FindPortDeviceByUnit(unit)).m_bFwdPending = 0;
        const QlxFrame f = Frame(r.src, r.dst, r.unit, r.cmd, {0xAA, 0xBB});
        Receive(MainDevices[0], f);
        // All three devices are checked for every row, so a frame handed to the wrong one is
        // noticed too.
        for (int unit : {2, 3, 4}) {
            CZTDevice& d = *FindPortDeviceByUnit(unit);
            EXPECT_EQ(DeviceParts::Requests(d).m_bFwdPending.load(), unit == r.forwardedTo ? 1 : 0)
                << int(r.dst) << "/" << int(r.unit);
            if (unit == r.forwardedTo) {
                // The frame is kept whole, with the fieldbus as its source, and not rebuilt.
                EXPECT_EQ(DeviceParts::Requests(d).m_FwdFrame, f);
            }
        }
    }
    EXPECT_EQ(Fieldbus.FieldbusActive.load(), 0);

    // A device's answer to the gateway goes to the device's own interpreter.
    CZTDevice& bar = *FindPortDeviceByUnit(2);
    // Stands for a forwarded frame still waiting. The device's answer, with source and destination
    // the other way round, ends the wait.
    DeviceParts::Requests(bar).m_bFwdPending = 1;
    Receive(MainDevices[0], Frame(0x76, ADDR_FIELDBUS, 2, 27, {0x01}));
    EXPECT_EQ(DeviceParts::Requests(bar).m_bFwdPending.load(), 0);
    // The link's copy of a screened frame gets the same handling.
    DeviceParts::Requests(bar).m_bFwdPending = 0;
    // With the receive buffer cleared, the frame can only come from the argument of the call
    // below.
    Wire.QlxRxFrame.Clear();
    CZTDevice& unit0 = MainDevices[0];
    unit0.InterpretScreenedFrame(Frame(ADDR_FIELDBUS, 0x76, 2, 27, {0x01}));
    EXPECT_EQ(DeviceParts::Requests(bar).m_bFwdPending.load(), 1);
    // The same frame given to a port device is not taken: forwarding is the main unit's work.
    EXPECT_EQ(bar.InterpretScreenedFrame(Frame(ADDR_FIELDBUS, 0x76, 2, 27, {0x01})), 0);
}

TEST_F(BackplaneTest, RunModeOfAllDevicesRaisesOneBroadcastRequest) {
    // Whether a main unit is connected is read from its status byte here, 0 meaning not connected.
    // A unit left out takes its ports with it, so unit 13 on main unit 2 is skipped although it is
    // connected itself.
    DeviceParts::Status(MainDevices[0]).m_StatusByte = 0x02;
    DeviceParts::Status(MainDevices[1]).m_StatusByte = 0x01;
    DeviceParts::Status(MainDevices[2]).m_StatusByte = 0x00;  // not connected: left out
    CZTDevice& a = Connected(1, 0x76);
    DeviceParts::Status(a).m_StatusByte = 0x02;
    CZTDevice& b = Connected(8, 0x75);
    DeviceParts::Status(b).m_StatusByte = 0x01;
    CZTDevice& c = Connected(13, 0x75);
    DeviceParts::Status(c).m_StatusByte = 0x01;
    // Set to run beforehand, the opposite of the command given below, so that a device left out
    // can be told from one that was set.
    DeviceParts::Requests(c).m_ControlByte = CONTROL_MODE_RUN;
    for (CZTDevice* d : {&a, &b, &c})
        DeviceParts::Requests(*d).m_bSetControlReq = 0;
    for (CZTDeviceBackplane& m : MainDevices)
        DeviceParts::Requests(m).m_bSetControlReq = 0;
    SetRunModeAllDevices(Tables, 0);
    EXPECT_EQ(Bus.BcstSetControlRequest.load(), 1);
    // The new mode is only stored in each control byte. The single broadcast carries it, so no
    // device may ask for a message of its own.
    for (CZTDevice* d : {&a, &b, &c, static_cast<CZTDevice*>(&MainDevices[0])})
        EXPECT_EQ(DeviceParts::Requests(*d).m_bSetControlReq.load(), 0);
    EXPECT_EQ(DeviceParts::Requests(a).m_ControlByte & CONTROL_MODE_MASK, CONTROL_MODE_STANDBY);
    EXPECT_EQ(DeviceParts::Requests(b).m_ControlByte & CONTROL_MODE_MASK, CONTROL_MODE_STANDBY);
    EXPECT_EQ(DeviceParts::Requests(c).m_ControlByte & CONTROL_MODE_MASK, CONTROL_MODE_RUN)
        << "its main unit is not connected";
    // The command asked for standby, yet the state still reads ALL_RUN, so a caller that wants it
    // changed has to write it.
    EXPECT_EQ(TestProgram().Run.GlobalRunState.load(), GLOBAL_RUN_ALL_RUN);  // not written here
}

// The poll thread takes the broadcast's ask as soon as it sees it, while the
// command may still be setting the devices of the next main unit. The ask
// goes up once per command, after the last device holds its mode: each
// command is one broadcast, and when it is taken every device wants the new
// mode.
TEST_F(BackplaneTest, RunModeOfAllDevicesAsksOnceWhileThePollThreadTakesTheAsk) {
    // Two connected main units, each with ports: an ask raised after the first one would be seen
    // while the ports of the second still hold the old mode.
    DeviceParts::Status(MainDevices[0]).m_StatusByte = 0x02;
    DeviceParts::Status(MainDevices[1]).m_StatusByte = 0x01;
    std::vector<CZTDevice*> devices = {&MainDevices[0], &MainDevices[1]};
    for (int unit : {1, 4, 7, 8, 12}) {  // units 1-6 on the backplane, 7-12 on box 1
        CZTDevice& d = Connected(unit, 0x76);
        DeviceParts::Status(d).m_StatusByte = 0x02;
        devices.push_back(&d);
    }
    // "wanted" is the mode of the command under way, "takes" counts the asks seen and "stale" the
    // devices that did not yet hold that mode when an ask was seen.
    std::atomic<int> wanted{-1}, takes{0}, stale{0};
    std::atomic<bool> stop{false};
    // As the link step does: sees the ask, reads what it sends, lowers the ask.
    std::thread poll([&] {
        while (!stop.load()) {
            if (Bus.BcstSetControlRequest.load() == 0)
                continue;
            // Counted before the ask is lowered. The main thread waits for the ask to go down and
            // then reads the count, so by then the count and the checks of this ask are complete.
            ++takes;
            for (CZTDevice* d : devices)
                if ((DeviceParts::Requests(*d).m_ControlByte.load() & CONTROL_MODE_MASK) != wanted.load())
                    ++stale;
            // Lowered last: until then the main thread doesn't change the wanted mode, so the
            // devices are compared with the right one.
            Bus.BcstSetControlRequest = 0;
        }
    });
    // The mode changes with every pass, so a device not yet set still holds the opposite mode and
    // counts as stale.
    for (int i = 0; i < 200; ++i) {
        const int run = i & 1;
        // Written before the command, since the poll thread may see the ask before the call has
        // returned.
        wanted = run ? CONTROL_MODE_RUN : CONTROL_MODE_STANDBY;
        const int before = takes.load();
        SetRunModeAllDevices(Tables, run);
        // The limit turns an ask that is never taken into a failed check below instead of a test
        // that hangs.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (Bus.BcstSetControlRequest.load() != 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        EXPECT_EQ(takes.load() - before, 1) << i;
    }
    stop = true;
    // The thread works on local variables of this test, so it has to end before they go.
    poll.join();
    EXPECT_EQ(stale.load(), 0);
}

// ---- remote-I/O link -------------------------------------------------------------------------------

TEST_F(BackplaneTest, RemoteIoLinkWalksToSendingAndGivesTheBusBackWithoutAPort) {
    CZTDevice& bp = MainDevices[0];
    TheSettings().IBusHiSpeedRemIo = 1;
    // Set as if a frame were on its way, to show that ending the turn clears it.
    Timing.FrameSend = 1;
    // The backplane is not online: the turn ends and nothing is sent.
    EXPECT_EQ(bp.CommThreadBelIo(), 1);
    EXPECT_EQ(Timing.FrameSend.load(), 0);
    EXPECT_EQ(Counters.BelIoMsgCount.load(), 0u);
    // The refused turn didn't move the link on. Once the backplane is online, each call advances
    // it by one state: INIT, WAIT_FOR_BP0, TX_MSG.
    EXPECT_EQ(RemoteIo.BelIoThreadState.load(), BELIO_THREAD_STATE_INIT);
    MainUnits.Backplane0Online = 1;
    // The first call ended its turn, so a new one is needed. It then lasts for the three calls
    // that follow, until the bus is given back.
    ArmBelIoTurn(Timing);
    bp.CommThreadBelIo();
    EXPECT_EQ(RemoteIo.BelIoThreadState.load(), BELIO_THREAD_STATE_WAIT_FOR_BP0);
    bp.CommThreadBelIo();
    EXPECT_EQ(RemoteIo.BelIoThreadState.load(), BELIO_THREAD_STATE_TX_MSG);
    bp.CommThreadBelIo();  // no port: nothing went out, the bus goes back
    EXPECT_EQ(RemoteIo.BelIoThreadState.load(), BELIO_THREAD_STATE_TX_MSG);
    EXPECT_EQ(Timing.BelIoTurnActive.load(), 0);
    // Giving the bus back means the other link's turn is started and the scan goes on to a device;
    // without that neither link would send.
    EXPECT_EQ(Timing.QlxTurnActive.load(), 1);
    EXPECT_EQ(Timing.ScanDevice.load(), 1);

    // Switched off during a turn: the turn ends and nothing is sent.
    TheSettings().IBusHiSpeedRemIo = 0;
    ArmBelIoTurn(Timing);
    bp.CommThreadBelIo();
    // Switching off takes the link back to waiting for the backplane and not to INIT, so it
    // resumes from there.
    EXPECT_EQ(RemoteIo.BelIoThreadState.load(), BELIO_THREAD_STATE_WAIT_FOR_BP0);
    EXPECT_EQ(Timing.BelIoTurnActive.load(), 0);
    EXPECT_EQ(Counters.BelIoMsgCount.load(), 0u);
}

}  // namespace
