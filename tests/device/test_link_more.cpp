// More link paths without a bus: the time-out thresholds, the daily refresh
// road, the calibration countdown of an engineering command, the screening of
// fieldbus frames and the wait of a main unit that did not answer.
#include <string>

#include "../core/test_logs_support.h"
#include "core/sysservices.h"
#include "device/deviceparts.h"
#include "device/programstate.h"
#include "test_link_support.h"
#include "tests/support/test_program.h"

namespace linkunit {
namespace {

// Tests here drive the link's state machine by hand: they put a device into a chosen
// m_ThreadState, call CommThread for a single step, then read the new state, the counters and the
// frame sent. Replies and time-outs are simulated through the shared link, so what one step leaves
// in Timing, Bus or MainUnits is still there for the next device.
class LinkMore : public LinkUnit {
protected:
    // Connected comes first and the instance is set after it, so that the unit number is what
    // stays. Unit 0 is the backplane and higher units are boxes. The fieldbus mode request is
    // cleared so that no such read is pending in the step under test.
    void MainUnit(CZTDevice& d, uint8_t unit) {
        Connected(d, PID_BACKPLANE, DEVCLASS_BACKPLANE, unit);
        DeviceParts::Identity(d).m_nInstance = unit;  // main units are instances 0 to 4
        Bus.FieldbusModeReadReq = 0;
    }
    // One step that runs with an expired reply countdown, the counter just below it.
    int StepWithTimeoutAt(CZTDevice& d, uint8_t counterBefore) {
        // The step itself adds one, so a counter of 39 before it is judged as 40. The countdown
        // has to expire before CommThread runs, or the step would find a reply still being
        // awaited.
        DeviceParts::LinkState(d).m_DevTimeoutCntr = counterBefore;
        TimeOut();
        return d.CommThread();
    }
};

// ---- too many time-outs ---------------------------------------------------------

TEST_F(LinkMore, TenTimeOutsGiveTheHeldBusBack) {
    CZTDevice d;
    Connected(d);
    DeviceParts::Params(d).m_bParamsValid = 0;
    DeviceParts::LinkState(d).m_ThreadState = THREAD_STATE_GET_PARAMS_WAIT4REPLY;
    // Raises both the device's own flag and the bus-wide count. The two must also fall together,
    // or the bus would look held by a device that no longer holds it.
    d.SetMsgPending(1);
    StepWithTimeoutAt(d, 8);  // 9: nothing yet
    EXPECT_EQ(DeviceParts::LinkState(d).m_bMsgPending.load(), 1);
    EXPECT_EQ(Bus.MsgPendingCount.load(), 1);
    // The first time-out may have moved the state on, so the wait is set again to give the tenth
    // the same starting point as the ninth.
    DeviceParts::LinkState(d).m_ThreadState = THREAD_STATE_GET_PARAMS_WAIT4REPLY;
    StepWithTimeoutAt(d, 9);
    EXPECT_EQ(DeviceParts::LinkState(d).m_bMsgPending.load(), 0);
    EXPECT_EQ(Bus.MsgPendingCount.load(), 0);
    EXPECT_NE(DeviceParts::Status(d).m_DevState, DEVSTATE_LOST);  // nothing else at 10
}

TEST_F(LinkMore, FortyTimeOutsLoseOrReInitialiseAPortDevice) {
    // A counter of 120 before the step shows that the threshold is "40 or more" and not "exactly
    // 40". Whether the parameters are valid then decides between keeping the device as lost and
    // starting its set-up again.
    struct Case {
        const char* what;
        int paramsValid;
        uint8_t before;
        int32_t threadState;
        int32_t devState;
    } cases[] = {
        {"39 is not enough", 1, 38, THREAD_STATE_BUMP_MSG, DEVSTATE_STANDBY},
        {"40 with parameters: lost", 1, 39, THREAD_STATE_DEVICE_LOST, DEVSTATE_LOST},
        {"more than 40: lost", 1, 120, THREAD_STATE_DEVICE_LOST, DEVSTATE_LOST},
        {"40 without parameters: set up again, and lost until found again", 0, 39, THREAD_STATE_INIT, DEVSTATE_LOST},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CZTDevice d;
        Connected(d);
        DeviceParts::Params(d).m_bParamsValid = c.paramsValid;
        DeviceParts::LinkState(d).m_ThreadState = THREAD_STATE_BUMP_MSG_WAIT4REPLY;
        StepWithTimeoutAt(d, c.before);
        EXPECT_EQ(DeviceParts::LinkState(d).m_ThreadState, c.threadState);
        EXPECT_EQ(DeviceParts::Status(d).m_DevState, c.devState);
        // Setting up again forgets the product id, while a lost device keeps it.
        EXPECT_EQ(DeviceParts::Identity(d).m_nPID, c.paramsValid ? 0x76 : 0);
    }
}

TEST_F(LinkMore, FortyTimeOutsMarkAMainUnitLost) {
    // The popup settings govern the masks alone; the lost flag is set in all four cases. The
    // backplane uses bit 0 of its mask and a box uses bit unit - 1 of the other, so box 3 gives 1
    // << 2 = 4.
    struct Case {
        const char* what;
        uint8_t unit;
        int popups;
        uint32_t backplaneMask;
        uint32_t extBoxMask;
    } cases[] = {
        {"backplane, popup on", 0, 1, 1u << 0, 0},
        {"backplane, popup off", 0, 0, 0, 0},
        {"box 3, popup on", 3, 1, 0, 1u << 2},
        {"box 3, popup off", 3, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The masks belong to the program and not to the device, so a bit left by the case before
        // would spoil the cases that expect 0.
        TestProgram().Lost.LostBackplaneMask = 0;
        TestProgram().Lost.LostExtBoxMask = 0;
        TheSettings().PopupOnDisconnectedBackplane = c.popups;
        TheSettings().PopupOnDisconnectedExtBox = c.popups;
        CZTDevice d;
        MainUnit(d, c.unit);
        DeviceParts::LinkState(d).m_ThreadState = THREAD_STATE_BUMP_MSG_WAIT4REPLY;
        EXPECT_NE(StepWithTimeoutAt(d, 39), 0);
        EXPECT_EQ(DeviceParts::LinkState(d).m_bBackplaneLost.load(), 1);
        EXPECT_NE(DeviceParts::Status(d).m_DevState, DEVSTATE_LOST);  // the main unit's own step acts on the flag
        EXPECT_EQ(TestProgram().Lost.LostBackplaneMask.load(), c.backplaneMask);
        EXPECT_EQ(TestProgram().Lost.LostExtBoxMask.load(), c.extBoxMask);
    }
}

TEST_F(LinkMore, MainUnitStillSearchedOrNotConnectedIsNotMarkedLost) {
    // With the popup on, a unit wrongly marked as lost would show in the mask as well as in the
    // flag.
    TheSettings().PopupOnDisconnectedBackplane = 1;
    struct Case {
        int32_t threadState;
        int32_t devState;
    } cases[] = {
        {THREAD_STATE_FIND_BACKPLANE_WAIT4REPLY, DEVSTATE_STANDBY},
        {THREAD_STATE_BACKPLANE_OFFLINE_WAIT, DEVSTATE_STANDBY},
        {THREAD_STATE_BUMP_MSG_WAIT4REPLY, DEVSTATE_NOT_CONNECTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.threadState);
        CZTDevice d;
        MainUnit(d, 0);
        // Set after MainUnit, because that helper connects the device first.
        d.SetDevState(c.devState);
        DeviceParts::LinkState(d).m_ThreadState = c.threadState;
        // Makes 46, well past the threshold of 40, so it is the state that prevents the mark and
        // not the count.
        StepWithTimeoutAt(d, 45);
        EXPECT_EQ(DeviceParts::LinkState(d).m_bBackplaneLost.load(), 0);
        EXPECT_EQ(TestProgram().Lost.LostBackplaneMask.load(), 0u);
    }
}

// ---- the daily refresh ------------------------------------------------------------

// The manual clock at a time of the 13th, copied into the soft clock by one tick.
void ClockAt(int h, int mi, int s) {
    // The manual clock is set first because the tick copies whatever it holds at that moment.
    SetTestClock(2026, 12, 13, h, mi, s);
    ResetSoftClock();
    SoftClockTick();
}

class DailyRefresh : public LinkMore {
protected:
    // The soft clock outlives the fixture. Without the reset a time in the 23:55 minute could
    // reach later tests.
    void TearDown() override {
        ResetSoftClock();
        LinkMore::TearDown();
    }
    void Device(CZTDevice& d, uint8_t pid = 0x76) {
        Connected(d, pid, pid == 0x75 ? DEVCLASS_SENSOR : DEVCLASS_NEUTRALISER);
        // Records are kept at the position of their index; QID 11 is at 20.
        d.SetRecordCount(20);
        for (uint32_t qid : {11u, 18u, 19u, 113u, 120u}) {
            // The record is filled at the position just past the end, and the count is raised
            // afterwards to take it in. Its INDEX must equal that position.
            d.EditRecord(DeviceParts::Params(d).m_nParams, [&](ParamRecord& r) {
                r.Clear();
                r.INDEX = static_cast<uint8_t>(DeviceParts::Params(d).m_nParams);
                r.QID = qid;
            });
            d.SetRecordCount(static_cast<uint16_t>(DeviceParts::Params(d).m_nParams + 1));
        }
    }
};

TEST_F(DailyRefresh, OnlyInTheMinuteFromSecondOne) {
    // The window is 23:55:01 to 23:55:59. Second 0 lies outside it, and the same minute of another
    // hour does not count.
    struct Case {
        int h, mi, s;
        bool serves;
    } cases[] = {
        {23, 54, 59, false}, {23, 55, 0, false}, {23, 55, 1, true},
        {23, 55, 59, true},  {23, 56, 0, false}, {10, 55, 30, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.h) + ":" + std::to_string(c.mi) + ":" + std::to_string(c.s));
        ClockAt(c.h, c.mi, c.s);
        CZTDevice d;
        Device(d);
        // Raised by hand, so the case tests when a request is served and not when the timer raises
        // it.
        DeviceParts::Requests(d).m_bRefreshTimeRunningReq = 1;
        d.CommThread();
        EXPECT_EQ(DeviceParts::LinkState(d).m_ThreadState,
                  c.serves ? THREAD_STATE_REREAD_PARAM : THREAD_STATE_BUMP_MSG);
        EXPECT_EQ(DeviceParts::Requests(d).m_bRefreshTimeRunningReq.load(), 1);  // cleared only by the reply
        if (c.serves) {
            EXPECT_EQ(DeviceParts::Params(d).m_nParamIndex, 20);  // the record of QID 11
        }
    }
}

TEST_F(DailyRefresh, RaisedByTheTimerServedFromTheNextSecond) {
    ClockAt(23, 55, 0);
    CZTDevice d;
    Device(d, 0x75);
    // At 23:55:00 one timer call raises the daily requests and the sensor's own QID requests
    // together.
    d.TimerDevHandler();
    ASSERT_EQ(DeviceParts::Requests(d).m_bRefreshLastWarningReq.load(), 1);
    ASSERT_EQ(DeviceParts::Requests(d).m_bRefreshQidReq[0].load(), 1);
    // At second 0 the device is polled and every request stays, the
    // sensor's QIDs too: the pending daily ones come first.
    d.CommThread();
    EXPECT_EQ(DeviceParts::LinkState(d).m_ThreadState, THREAD_STATE_BUMP_MSG);
    EXPECT_EQ(DeviceParts::Requests(d).m_bRefreshLastWarningReq.load(), 1);
    EXPECT_EQ(DeviceParts::Requests(d).m_bRefreshQidReq[0].load(), 1);
    AdvanceManualClock(1000);
    SoftClockTick();
    // The step before left the device in its poll. Going back to the command check lets the next
    // step look at the requests again, now at second 1.
    DeviceParts::LinkState(d).m_ThreadState = THREAD_STATE_CHECK_NEW_COMMAND;
    d.CommThread();
    EXPECT_EQ(DeviceParts::LinkState(d).m_ThreadState, THREAD_STATE_REREAD_PARAM);
    EXPECT_EQ(DeviceParts::Params(d).m_nParamIndex, 21);  // QID 18
}

TEST_F(DailyRefresh, WarningThenAlarmThenTimeRunningThenTheSensorQids) {
    ClockAt(23, 55, 30);
    CZTDevice d;
    Device(d, 0x75);
    DeviceParts::Requests(d).m_bRefreshLastWarningReq = 1;
    DeviceParts::Requests(d).m_bRefreshLastAlarmReq = 1;
    DeviceParts::Requests(d).m_bRefreshTimeRunningReq = 1;
    // The request array starts at QID 112, so QID 113 is entry 1 and QID 120 is entry 8.
    DeviceParts::Requests(d).m_bRefreshQidReq[113 - 112] = 1;
    DeviceParts::Requests(d).m_bRefreshQidReq[120 - 112] = 1;
    // The order served is not the order of the QIDs: 18, 19 and then 11, followed by the sensor's.
    // Each entry pairs the record's position with the request that its reply has to clear.
    const struct {
        uint8_t index;
        AFlag* request;
    } order[] = {
        {21, &DeviceParts::Requests(d).m_bRefreshLastWarningReq},
        {22, &DeviceParts::Requests(d).m_bRefreshLastAlarmReq},
        {20, &DeviceParts::Requests(d).m_bRefreshTimeRunningReq},
        {23, &DeviceParts::Requests(d).m_bRefreshQidReq[113 - 112]},
        {24, &DeviceParts::Requests(d).m_bRefreshQidReq[120 - 112]},
    };
    for (const auto& o : order) {
        SCOPED_TRACE(int(o.index));
        // Each round runs the whole road: the check picks the request, the next step sends the
        // read, the reply clears the request, and the device goes to its poll before another
        // request is taken.
        DeviceParts::LinkState(d).m_ThreadState = THREAD_STATE_CHECK_NEW_COMMAND;
        d.CommThread();
        ASSERT_EQ(DeviceParts::LinkState(d).m_ThreadState, THREAD_STATE_REREAD_PARAM);
        EXPECT_EQ(DeviceParts::Params(d).m_nParamIndex, o.index);
        d.CommThread();  // the read goes out
        ASSERT_EQ(DeviceParts::LinkState(d).m_ThreadState, THREAD_STATE_REREAD_PARAM_WAIT4REPLY);
        EXPECT_EQ(DeviceParts::LinkState(d).m_TxFrame[QLX_POS_CMD], QLX_MSGID_GET_PARAM);
        EXPECT_EQ(DeviceParts::LinkState(d).m_TxFrame[QLX_POS_DATA], 0);
        EXPECT_EQ(DeviceParts::LinkState(d).m_TxFrame[QLX_POS_DATA + 1], o.index);
        // The reply repeats the index that was asked for, followed by the value.
        Answer(d, QLX_MSGID_GET_PARAM, {0, o.index, 42});
        EXPECT_NE(d.CommThread(), 0);
        EXPECT_EQ(DeviceParts::LinkState(d).m_ThreadState, THREAD_STATE_BUMP_MSG);  // a poll before coming back
        EXPECT_EQ(o.request->load(), 0);
        // The reply countdown is shared through Timing, so it is armed afresh for the next round's
        // wait.
        ArmReplyTimeout(Timing);
    }
    // With all five requests cleared, the check finds nothing to read and goes on to the poll.
    DeviceParts::LinkState(d).m_ThreadState = THREAD_STATE_CHECK_NEW_COMMAND;
    d.CommThread();
    EXPECT_EQ(DeviceParts::LinkState(d).m_ThreadState, THREAD_STATE_BUMP_MSG);
}

TEST_F(DailyRefresh, SensorQidsAtAnyTimeAndMissingParametersDropTheRequest) {
    ClockAt(10, 0, 0);
    CZTDevice d;
    Device(d, 0x75);
    // The sensor's QIDs are not bound to the 23:55 minute, so this one is served at 10:00.
    DeviceParts::Requests(d).m_bRefreshQidReq[113 - 112] = 1;
    d.CommThread();
    EXPECT_EQ(DeviceParts::LinkState(d).m_ThreadState, THREAD_STATE_REREAD_PARAM);
    EXPECT_EQ(DeviceParts::Params(d).m_nParamIndex, 23);

    // QID 112 and QID 19 are not in this device's list.
    ClockAt(23, 55, 10);
    Device(d, 0x75);
    // A request for a record that the device does not have is dropped without a read. No reply
    // could ever clear it, so it would otherwise stay pending.
    DeviceParts::Requests(d).m_bRefreshQidReq[0] = 1;
    d.CommThread();
    EXPECT_EQ(DeviceParts::LinkState(d).m_ThreadState, THREAD_STATE_BUMP_MSG);
    EXPECT_EQ(DeviceParts::Requests(d).m_bRefreshQidReq[0].load(), 0);
    // Connected alone sets up a bar without the records that Device appends, which leaves QID 19
    // out.
    Connected(d);
    DeviceParts::Requests(d).m_bRefreshLastAlarmReq = 1;
    d.CommThread();
    EXPECT_EQ(DeviceParts::LinkState(d).m_ThreadState, THREAD_STATE_BUMP_MSG);
    EXPECT_EQ(DeviceParts::Requests(d).m_bRefreshLastAlarmReq.load(), 0);
}

TEST_F(DailyRefresh, PendingOutsideTheMinuteLetsTheLaterRequestsThrough) {
    ClockAt(9, 30, 0);
    CZTDevice d;
    Device(d, 0x75);
    // Outside the minute these two stay pending but must not block what comes after them. Within
    // the minute, at second 0, they do hold the sensor's QIDs back.
    DeviceParts::Requests(d).m_bRefreshLastWarningReq = 1;
    DeviceParts::Requests(d).m_bRefreshTimeRunningReq = 1;
    DeviceParts::Requests(d).m_bRefreshQidReq[113 - 112] = 1;
    d.CommThread();
    EXPECT_EQ(DeviceParts::LinkState(d).m_ThreadState, THREAD_STATE_REREAD_PARAM);
    EXPECT_EQ(DeviceParts::Params(d).m_nParamIndex, 23);  // QID 113
    // Cleared by hand because no reply is played here. If it stayed set, it would be picked again
    // ahead of the general refresh.
    DeviceParts::Requests(d).m_bRefreshQidReq[113 - 112] = 0;
    DeviceParts::Requests(d).m_bRefreshReq = 1;
    DeviceParts::LinkState(d).m_ThreadState = THREAD_STATE_CHECK_NEW_COMMAND;
    d.CommThread();
    EXPECT_EQ(DeviceParts::LinkState(d).m_ThreadState, THREAD_STATE_GET_PARAM_REFRESH);
    // A sum of 2 means that both daily requests are still set.
    EXPECT_EQ(DeviceParts::Requests(d).m_bRefreshLastWarningReq.load() +
                  DeviceParts::Requests(d).m_bRefreshTimeRunningReq.load(),
              2);  // kept for 23:55
}

TEST_F(DailyRefresh, FailedReadIsAskedAgain) {
    ClockAt(23, 55, 5);
    CZTDevice d;
    Device(d);
    DeviceParts::Requests(d).m_bRefreshLastWarningReq = 1;
    // The first step picks the request and the second sends the read.
    d.CommThread();
    d.CommThread();
    ASSERT_EQ(DeviceParts::LinkState(d).m_ThreadState, THREAD_STATE_REREAD_PARAM_WAIT4REPLY);
    TimeOut();
    d.CommThread();
    EXPECT_EQ(DeviceParts::LinkState(d).m_ThreadState, THREAD_STATE_REREAD_PARAM);
    // The request survives the time-out, since a reply is what clears it, and the state is back at
    // the step that sends the read.
    EXPECT_EQ(DeviceParts::Requests(d).m_bRefreshLastWarningReq.load(), 1);
}

// ---- the calibration countdown -----------------------------------------------------

TEST_F(LinkMore, CalibrationCountdownOfAnEngineeringCommand) {
    // Command 1 alone starts a countdown. For the bar its length depends on two records: with
    // country 1, type version 1 gives 13000 and version 2 gives 25000, while country 2 gives 1500
    // even with version 1. The ex bar gets 1500 without a type version, and the sensor gets none.
    struct Case {
        const char* what;
        uint8_t pid;
        uint8_t command;
        int typeVersion;   // -1: no QID 4
        uint32_t country;  // QID 52 of the bar
        uint16_t countdown;
    } cases[] = {
        {"bar, type version 1", 0x76, 1, 1, 1, 13000},        {"bar, type version 2", 0x76, 1, 2, 1, 25000},
        {"bar, second country variant", 0x76, 1, 1, 2, 1500}, {"bar without type version", 0x76, 1, -1, 1, 0},
        {"bar, another command", 0x76, 2, 1, 1, 0},           {"ex bar", 0x77, 1, -1, 0, 1500},
        {"ex bar, another command", 0x77, 3, -1, 0, 0},       {"sensor", 0x75, 1, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CZTDevice d;
        Connected(d, c.pid, c.pid == 0x75 ? DEVCLASS_SENSOR : DEVCLASS_NEUTRALISER);
        // Empties the list, so that a type version of -1 really means that there is no QID 4
        // record.
        d.SetRecordCount(0);
        if (c.typeVersion >= 0) {
            d.EditRecord(DeviceParts::Params(d).m_nParams, [&](ParamRecord& rec) { rec.QID = QID_TYPE_VERSION; });
            d.EditRecord(DeviceParts::Params(d).m_nParams,
                         [&](ParamRecord& rec) { rec.VALUE = static_cast<uint32_t>(c.typeVersion); });
            d.SetRecordCount(static_cast<uint16_t>(DeviceParts::Params(d).m_nParams + 1));
        }
        // Written in every case, also for devices whose countdown does not depend on it. It lands
        // at position 1, or at 0 when the type version is left out, so it has to be found by its
        // QID.
        d.EditRecord(DeviceParts::Params(d).m_nParams, [&](ParamRecord& rec) { rec.QID = 52; });
        d.EditRecord(DeviceParts::Params(d).m_nParams, [&](ParamRecord& rec) { rec.VALUE = c.country; });
        d.SetRecordCount(static_cast<uint16_t>(DeviceParts::Params(d).m_nParams + 1));
        // Starts from 0, so an expected 0 means that the command did not start the countdown.
        DeviceParts::LinkState(d).m_nCalibCntr = 0;
        DeviceParts::Requests(d).m_nEngCommand = c.command;
        DeviceParts::Requests(d).m_bEngMsgReq = 1;
        d.CommThread();
        ASSERT_EQ(DeviceParts::LinkState(d).m_ThreadState, THREAD_STATE_SEND_ENG_MSG);
        // This step sends the frame, and the countdown is already running after it, before any
        // reply has come.
        d.CommThread();
        EXPECT_EQ(DeviceParts::LinkState(d).m_ThreadState, THREAD_STATE_SEND_ENG_MSG_WAIT4REPLY);
        EXPECT_EQ(DeviceParts::LinkState(d).m_TxFrame[QLX_POS_CMD], QLX_MSGID_ENGINEERING);
        EXPECT_EQ(DeviceParts::LinkState(d).m_TxFrame[QLX_POS_DATA], c.command);
        EXPECT_EQ(DeviceParts::LinkState(d).m_nCalibCntr.load(), c.countdown);
        ArmReplyTimeout(Timing);
    }
}

TEST_F(LinkMore, EngineeringCommandIsDroppedAfterAFailure) {
    CZTDevice d;
    Connected(d);
    DeviceParts::Requests(d).m_nEngCommand = 4;
    DeviceParts::Requests(d).m_bEngMsgReq = 1;
    // Enters the sending state directly and skips the check that would have picked the request.
    DeviceParts::LinkState(d).m_ThreadState = THREAD_STATE_SEND_ENG_MSG;
    d.CommThread();
    TimeOut();
    EXPECT_NE(d.CommThread(), 0);
    EXPECT_EQ(DeviceParts::LinkState(d).m_ThreadState, THREAD_STATE_CHECK_NEW_COMMAND);
    // Unlike a failed daily read, the command is not sent again: the request is cleared although
    // no reply came.
    EXPECT_EQ(DeviceParts::Requests(d).m_bEngMsgReq.load(), 0);
}

// ---- fieldbus frames seen while a main unit waits -------------------------------------

// A frame from src to dst, in the reply window.
void Arrives(DeviceLink& link, uint8_t src, uint8_t dst, uint8_t cmd) {
    // The bytes not listed are zero. The command sits at index 2 and the last two values are plain
    // filler.
    uint8_t block[QLX_BLOCK_SIZE] = {0, 2, cmd, 0x11, 0x22};
    QlxFrame f{};
    BuildQlxFrameFrom(src, dst, std::span<const uint8_t, QLX_BLOCK_SIZE>(block), f);
    // The frame is stored before the flag announces it, so a reader that sees the flag finds the
    // complete frame. The open window makes the next step treat it as having come in time for a
    // reply.
    link.Wire.QlxRxFrame.Store(f);
    link.Wire.RxFrameAvailable = 1;
    link.Timing.ReplyWindowOpen = 1;
}

TEST_F(LinkMore, FieldbusFramesAreNeitherRepliesNorGhosts) {
    // The main unit keeps waiting after gateway frames to the listed devices and after device
    // frames to the gateway, and the first kind adds 2 to the scan counter. The last two cases
    // match neither kind: they end the wait and send the unit back to its poll.
    struct Case {
        const char* what;
        uint8_t src, dst;
        int32_t scanAdded;
        int32_t state;  // after the step
    } cases[] = {
        {"RX1 to the sensor", 0x9D, 0x75, 2, THREAD_STATE_BUMP_MSG_WAIT4REPLY},
        {"RX1 to the bar", 0x9D, 0x76, 2, THREAD_STATE_BUMP_MSG_WAIT4REPLY},
        {"RX1 to the converter", 0x9D, 0x89, 2, THREAD_STATE_BUMP_MSG_WAIT4REPLY},
        {"RX2 from the ex bar", 0x77, 0x9D, 0, THREAD_STATE_BUMP_MSG_WAIT4REPLY},
        {"RX2 from the drevan", 0x78, 0x9D, 0, THREAD_STATE_BUMP_MSG_WAIT4REPLY},
        {"gateway to an unrouted PID", 0x9D, 0x81, 0, THREAD_STATE_BUMP_MSG},
        {"device to the panel", 0x76, PID_PANEL, 0, THREAD_STATE_BUMP_MSG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CZTDevice d;
        MainUnit(d, 2);
        // A real poll goes out first, so the foreign frame arrives while the unit waits for an
        // answer to its own request.
        DeviceParts::LinkState(d).m_ThreadState = THREAD_STATE_BUMP_MSG;
        d.CommThread();
        ASSERT_EQ(DeviceParts::LinkState(d).m_TxFrame[QLX_POS_DST], PID_BACKPLANE);
        ASSERT_EQ(DeviceParts::LinkState(d).m_ThreadState, THREAD_STATE_BUMP_MSG_WAIT4REPLY);
        // A start value other than 0 tells "unchanged" from "reset": 5 + 2 = 7 after a gateway
        // frame to a device, and 5 after a frame from one.
        Timing.CommScanDevCntr = 5;
        Arrives(link, c.src, c.dst, QLX_MSGID_SET_CONTROL);
        d.CommThread();
        EXPECT_EQ(DeviceParts::LinkState(d).m_ThreadState, c.state);
        if (c.state == THREAD_STATE_BUMP_MSG_WAIT4REPLY) {
            // The link was reset: the frame is gone and the unit waits on.
            EXPECT_EQ(Timing.CommScanDevCntr.load(), 5 + c.scanAdded);
            EXPECT_EQ(Wire.RxFrameAvailable.load(), 0);
        }
        // Gives the next device a fresh reply countdown, since the link is shared by all cases.
        ArmReplyTimeout(Timing);
    }
}

TEST_F(LinkMore, FieldbusAddressesToAPortDeviceAreGhosts) {
    CZTDevice d;
    Connected(d);  // asks the bar, not the backplane
    DeviceParts::LinkState(d).m_ThreadState = THREAD_STATE_BUMP_MSG;
    d.CommThread();
    Timing.CommScanDevCntr = 5;
    // The same addresses let a main unit wait on in the test above. Here the asker is a port
    // device, so the frame ends the wait and the poll starts again.
    Arrives(link, 0x9D, 0x76, QLX_MSGID_SET_CONTROL);
    d.CommThread();
    EXPECT_EQ(DeviceParts::LinkState(d).m_ThreadState, THREAD_STATE_BUMP_MSG);
}

// ---- a main unit that did not answer ---------------------------------------------

TEST_F(LinkMore, UnansweredSearchWaitsOfflineWithItsRescanCountdown) {
    // A box waits its timer times 100: 30 gives 3000 and 655 gives 65500. A timer of 1000 would
    // give 100000, more than 16 bits hold, and is capped at 65535. The backplane waits 5 whatever
    // the timer says, and a box with timer 0 gets no countdown.
    struct Case {
        uint8_t unit;
        uint16_t timer;
        uint16_t countdown;
    } cases[] = {{0, 30, 5},
                 {0, 0, 5},
                 {2, 30, 3000},
                 {4, 7, 700},
                 {1, 0, 0},
                 {3, 655, 65500},
                 // past what the countdown holds: its longest wait, not a wrap to 1000 - 655.36 s
                 {3, 1000, 65535}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.unit) + " " + std::to_string(c.timer));
        TheSettings().RescanExtBoxTimer = c.timer;
        CZTDevice d;
        MainUnit(d, c.unit);
        // A unit that is still being searched for is not connected, and this is set after
        // MainUnit, which connects it.
        d.SetDevState(DEVSTATE_NOT_CONNECTED);
        DeviceParts::LinkState(d).m_ThreadState = THREAD_STATE_FIND_BACKPLANE;
        d.CommThread();
        ASSERT_EQ(DeviceParts::LinkState(d).m_ThreadState, THREAD_STATE_FIND_BACKPLANE_WAIT4REPLY);
        EXPECT_EQ(DeviceParts::LinkState(d).m_TxFrame[QLX_POS_CMD], QLX_MSGID_GET_VERSION);
        EXPECT_EQ(DeviceParts::LinkState(d).m_TxFrame[QLX_POS_UNIT], c.unit);
        // Both counters start above 0 so that their change shows: the message count goes down by
        // one, and the device's own count is cleared. Searches without an answer therefore do not
        // add up towards the 40 time-outs that mark a unit as lost.
        Counters.QlxMsgToCount = 3;
        DeviceParts::LinkState(d).m_DevTimeoutCntr = 7;
        TimeOut();
        EXPECT_NE(d.CommThread(), 0);
        EXPECT_EQ(DeviceParts::LinkState(d).m_ThreadState, THREAD_STATE_BACKPLANE_OFFLINE_WAIT);
        EXPECT_EQ(DeviceParts::LinkState(d).m_nRescanCntr.load(), c.countdown);
        EXPECT_EQ(Counters.QlxMsgToCount.load(), 2u);  // a missing box is no message time-out
        EXPECT_EQ(DeviceParts::LinkState(d).m_DevTimeoutCntr.load(), 0);
        ArmReplyTimeout(Timing);
    }
}

TEST_F(LinkMore, RescanCountdownBringsTheSearchBack) {
    // A timer of 0 stands for no automatic rescan, and 1 gives the shortest one, a countdown of
    // 100 ticks.
    for (const uint16_t timer : {uint16_t{0}, uint16_t{1}}) {
        SCOPED_TRACE(timer);
        TheSettings().RescanExtBoxTimer = timer;
        CZTDevice d;
        MainUnit(d, 1);
        d.SetDevState(DEVSTATE_NOT_CONNECTED);
        DeviceParts::LinkState(d).m_ThreadState = THREAD_STATE_FIND_BACKPLANE;
        d.CommThread();
        TimeOut();
        d.CommThread();
        ASSERT_EQ(DeviceParts::LinkState(d).m_ThreadState, THREAD_STATE_BACKPLANE_OFFLINE_WAIT);
        // One tick short of 100, so the box with timer 1 must still be waiting.
        for (int tick = 0; tick < 99; ++tick)
            d.TimerDevHandler();
        d.CommThread();
        EXPECT_EQ(DeviceParts::LinkState(d).m_ThreadState, THREAD_STATE_BACKPLANE_OFFLINE_WAIT);
        // Takes the total to 299 ticks, well past the countdown of 100. The box with timer 0 must
        // stay offline all the same.
        for (int tick = 0; tick < 200; ++tick)
            d.TimerDevHandler();
        d.CommThread();
        // Without a rescan time only the operator's rescan brings the box back.
        EXPECT_EQ(DeviceParts::LinkState(d).m_ThreadState,
                  timer == 0 ? THREAD_STATE_BACKPLANE_OFFLINE_WAIT : THREAD_STATE_FIND_BACKPLANE);
        // The request flags are shared between devices, so none may be left over for the next
        // timer's device.
        MainUnits.RescanRequest[1] = 0;
        ArmReplyTimeout(Timing);
    }
}

TEST_F(LinkMore, OfflineMainUnitSearchesAgainOnlyOnItsOwnRescanRequest) {
    CZTDevice d;
    MainUnit(d, 3);
    d.SetDevState(DEVSTATE_NOT_CONNECTED);
    DeviceParts::LinkState(d).m_ThreadState = THREAD_STATE_BACKPLANE_OFFLINE_WAIT;
    // Repeated steps without a request must not wear the wait down, and the nonzero result lets
    // other devices have the bus meanwhile.
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(d.CommThread(), 0);  // gives its turn away
    EXPECT_EQ(DeviceParts::LinkState(d).m_ThreadState, THREAD_STATE_BACKPLANE_OFFLINE_WAIT);
    // Requests are indexed by unit number, so entry 2 is not for this box. It must neither start a
    // search here nor be used up, since its own box still has to see it.
    MainUnits.RescanRequest[2] = 1;  // another box's request
    d.CommThread();
    EXPECT_EQ(DeviceParts::LinkState(d).m_ThreadState, THREAD_STATE_BACKPLANE_OFFLINE_WAIT);
    EXPECT_EQ(MainUnits.RescanRequest[2].load(), 1);
    // The box's own request starts the search and is cleared in the same step, so that it causes
    // one search and not a series.
    MainUnits.RescanRequest[3] = 1;
    EXPECT_NE(d.CommThread(), 0);
    EXPECT_EQ(DeviceParts::LinkState(d).m_ThreadState, THREAD_STATE_FIND_BACKPLANE);
    EXPECT_EQ(MainUnits.RescanRequest[3].load(), 0);
    // Nothing in this test used the other box's request, so it is taken back from the shared array
    // here.
    MainUnits.RescanRequest[2] = 0;
}

}  // namespace
}  // namespace linkunit
