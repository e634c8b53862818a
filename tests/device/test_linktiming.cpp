// Link timing: reply windows and time-outs driven tick by tick, the sending of
// frames, the hourly tick, and the device timer work.
#include <gtest/gtest.h>

#include "device/deviceparts.h"
#include "device/programstate.h"
#include "test_ztdevice_support.h"
#include "tests/support/test_program.h"

using devtest::AddParam;
using devtest::DeviceTest;

namespace {

// Calls the timer work by hand, one call for each tick, so that countdowns and flags can be
// checked at the exact tick on which they change. CommTimingTick drives the turns on the link,
// which ArmReplyTimeout and ArmBelIoTurn start and which Timing, Wire and Counters reflect.
// TimerDevHandler drives the work of a single device, such as its run mode supervision, refresh
// requests and countdowns, and for instance 0 also the output word. Settings and program state are
// shared beyond one device, so the tests set them before the ticks and put changed settings back.
class LinkTimingTest : public DeviceTest {
protected:
    // Both devices hang on the same link and port, one as a port device and one as the backplane.
    // The number given to MakeDevice is the instance, which shows up in the traces as [INST=5] and
    // [INST=0].
    void SetUp() override {
        DeviceTest::SetUp();
        dev_ = MakeDevice(5);
        dev_->AttachPort(link, &com_, 1, 0);
        DeviceParts::Identity(*dev_).m_nPID = 0x76;
        unit0_ = MakeDevice(0);
        unit0_->AttachMain(link, &com_, 0);
        DeviceParts::Identity(*unit0_).m_nPID = PID_BACKPLANE;
    }
    void Tick(int n = 1) {
        for (int i = 0; i < n; ++i)
            CommTimingTick(unit0_.get());
    }
    // The counted tick at which the reply time-out falls (0: none within 50).
    int TicksToTimeout() {
        // The end of a turn is seen by QlxTurnActive going to 0, so a turn has to be armed before
        // the call. The limit of 50 keeps a countdown that stands still from looping for ever.
        for (int t = 1; t <= 50; ++t) {
            Tick();
            if (Timing.QlxTurnActive.load() == 0)
                return t;
        }
        return 0;
    }

    CCom com_{Wire};  // never opened: a send fails, so TxBusy is clear again at once
    std::unique_ptr<CZTDevice> dev_;
    std::unique_ptr<CZTDevice> unit0_;
};

}  // namespace

// Of the ten ticks of a turn, the first four keep the window closed even if a reply is there
// already. It is open from the fifth on, and the tenth raises the time-out flag and ends the turn.
TEST_F(LinkTimingTest, ReplyWindowOpensAtTheFifthTickAndClosesAtTheTenth) {
    ArmReplyTimeout(Timing);
    EXPECT_EQ(Timing.ScanDevice.load(), 1);
    EXPECT_EQ(Timing.QlxTurnActive.load(), 1);
    dev_->TxQlxMsg(0x76, 1, QLX_MSGID_GET_STATUS, nullptr, 0);
    ASSERT_EQ(Wire.FramePending.load(), 1);
    // The ticks count only while nothing is being sent, so the numbers below hold only if the
    // transmitter is free again.
    ASSERT_EQ(Wire.TxBusy.load(), 0);
    // A reply is already there right after the send: it waits for the window.
    Wire.RxFrameAvailable = 1;
    for (int t = 1; t <= 10; ++t) {
        Tick();
        EXPECT_EQ(Timing.ReplyWindowOpen.load(), t >= 5 ? 1 : 0) << t;
        EXPECT_EQ(Timing.RxMsgTimeout.load(), t >= 10 ? 1 : 0) << t;
        EXPECT_EQ(Timing.QlxTurnActive.load(), t >= 10 ? 0 : 1) << t;
    }
    // The frame had come: the window closed without counting a time-out.
    EXPECT_EQ(Counters.QlxMsgToCount.load(), 0u);
    // A turn that is over does not start again by itself, however many ticks follow.
    Tick(20);
    EXPECT_EQ(Timing.CommScanDevCntr.load(), 0);
}

// The end of the turn, the time-out flag and the error count are three separate things. The flag
// is raised unless a broadcast is in flight; the count goes up only for a request that was sent to
// one device and got no reply.
TEST_F(LinkTimingTest, MissingReplyIsCountedOnceBroadcastAndIdleAreNot) {
    const struct {
        int pending;
        int broadcast;
        int available;
        int timeout;
        uint32_t counted;
    } cases[] = {
        {1, 0, 0, 1, 1},  // a request without reply
        {1, 1, 0, 0, 0},  // a broadcast in flight
        {0, 0, 0, 1, 0},  // nothing in flight
        {1, 0, 1, 1, 0},  // the reply came
    };
    for (const auto& c : cases) {
        // Cleared for each case, so that the column holds plain 0 or 1 and not a running total.
        Counters.QlxMsgToCount = 0;
        ArmReplyTimeout(Timing);
        Wire.FramePending = c.pending;
        Timing.BcstFramePending = c.broadcast;
        Wire.RxFrameAvailable = c.available;
        // The length of the turn is the same in all four cases; only what happens at its end
        // differs.
        EXPECT_EQ(TicksToTimeout(), 10);
        EXPECT_EQ(Timing.RxMsgTimeout.load(), c.timeout) << c.pending << c.broadcast << c.available;
        EXPECT_EQ(Counters.QlxMsgToCount.load(), c.counted) << c.pending << c.broadcast << c.available;
    }
}

// The longer wait needs both conditions: the sender is unit 0 and the command is the bump. That
// gives 10 + 3 = 13 ticks, while either condition alone leaves it at 10.
TEST_F(LinkTimingTest, BackplaneBumpGetsThreeMoreTicks) {
    const struct {
        bool unit0;
        uint8_t command;
        int timeoutTick;
    } cases[] = {
        {true, QLX_MSGID_BUMP, 13},
        {false, QLX_MSGID_BUMP, 10},
        {true, QLX_MSGID_GET_STATUS, 10},
    };
    for (const auto& c : cases) {
        // Each case starts from a fresh countdown of ten ticks, without the three added by the
        // case before.
        ArmReplyTimeout(Timing);
        CZTDevice& sender = c.unit0 ? *unit0_ : *dev_;
        sender.TxQlxMsg(DeviceParts::Identity(sender).m_nPID, DeviceParts::Identity(sender).m_nUnit, c.command, nullptr,
                        0);
        EXPECT_EQ(TicksToTimeout(), c.timeoutTick) << int(c.command) << c.unit0;
    }
}

TEST_F(LinkTimingTest, TxBusyFreezesBothCountdownsButNotTheHourTick) {
    ArmReplyTimeout(Timing);
    Wire.FramePending = 1;
    // Takes the device countdown from 10 to 7, a value that can be told from both a fresh and a
    // finished turn.
    Tick(3);
    Timing.FrameTOCntr = 2;
    Wire.TxBusy = 1;
    const uint32_t hourBefore = Timing.HourTickCount;
    // Far more ticks than either countdown has left, so one that still ran would be at its end by
    // now.
    Tick(500);
    EXPECT_EQ(Timing.CommScanDevCntr.load(), 7);
    EXPECT_EQ(Timing.FrameTOCntr.load(), 2);
    EXPECT_EQ(Timing.ReplyWindowOpen.load(), 0);
    // The hour count goes on during a transmission, since it measures time and not the wait for a
    // reply.
    EXPECT_EQ(Timing.HourTickCount.load(), hourBefore + 500);
    Wire.TxBusy = 0;
    // The remote-I/O countdown runs first; the device countdown waits for it.
    Tick(2);
    EXPECT_EQ(Timing.FrameTimeout.load(), 1);
    EXPECT_EQ(Counters.BelIoMsgToCount.load(), 1u);
    // The two ticks went to the remote-I/O countdown alone, so the device still has its 7 ticks,
    // which the next line runs down.
    EXPECT_EQ(Timing.CommScanDevCntr.load(), 7);
    EXPECT_EQ(TicksToTimeout(), 7);
    // The frame marked as pending above got no reply, so this time-out is counted as well.
    EXPECT_EQ(Counters.QlxMsgToCount.load(), 1u);
}

TEST_F(LinkTimingTest, RemoteIoTurnTakesTheBusAndTimesOutAfterFourTicks) {
    ArmReplyTimeout(Timing);
    // Takes the bus away from the device turn armed just before: its countdown goes to 0 and its
    // turn flag is cleared.
    ArmBelIoTurn(Timing);
    EXPECT_EQ(Timing.QlxTurnActive.load(), 0);
    EXPECT_EQ(Timing.CommScanDevCntr.load(), 0);
    EXPECT_EQ(Timing.FrameSend.load(), 1);
    EXPECT_EQ(Timing.BelIoTurnActive.load(), 1);
    // The send is what starts the countdown for the reply; arming only asked for the frame to be
    // sent.
    TxBelIoMsg(unit0_.get(), 0x2000);
    EXPECT_EQ(Counters.BelIoMsgCount.load(), 1u);
    EXPECT_EQ(Timing.FrameActive.load(), 1);
    EXPECT_EQ(Timing.FrameTOCntr.load(), BELIO_REPLY_TICKS);
    // Ticks 1 to 3 change nothing that can be seen, and the fourth raises the time-out and ends
    // the turn.
    for (int t = 1; t <= 4; ++t) {
        Tick();
        EXPECT_EQ(Timing.FrameTimeout.load(), t == 4 ? 1 : 0) << t;
        EXPECT_EQ(Timing.BelIoTurnActive.load(), t == 4 ? 0 : 1) << t;
        // The device link has no turn meanwhile.
        EXPECT_EQ(Timing.RxMsgTimeout.load(), 0);
        EXPECT_EQ(Timing.QlxTurnActive.load(), 0);
    }
    EXPECT_EQ(Timing.FrameSend.load(), 0);
    EXPECT_EQ(Counters.BelIoMsgToCount.load(), 1u);
    // The device turn was cancelled and not put off: no late time-out comes up from it afterwards.
    Tick(20);
    EXPECT_EQ(Timing.RxMsgTimeout.load(), 0);
    EXPECT_EQ(Counters.QlxMsgToCount.load(), 0u);
}

// A countdown below 0 would never reach its end by counting down. One tick reports it and sets it
// to 1, and the trace carries instance 0 because the tick runs with unit0_.
TEST_F(LinkTimingTest, NegativeCountdownIsTracedAndRepaired) {
    Timing.CommScanDevCntr = -3;
    Tick();
    EXPECT_EQ(Timing.CommScanDevCntr.load(), 1);
    EXPECT_NE(Trace().find("[INST=0]>>>[COMM_SCAN_DEV_CNTR_ERROR]"), std::string::npos);
}

// The count reaches HOUR_TICKS without any effect, and the tick after that sets it to 0 and asks
// for the clock broadcast. Starting from 0, the request therefore comes on tick HOUR_TICKS + 1.
TEST_F(LinkTimingTest, HourlyTick) {
    Timing.HourTickCount = HOUR_TICKS - 1;
    // The transmitter stays busy throughout, which must not hold up the hourly request.
    Wire.TxBusy = 1;
    Tick();
    EXPECT_EQ(Timing.HourTickCount.load(), HOUR_TICKS);
    EXPECT_EQ(Timing.RtcBroadcastReq.load(), 0);
    Tick();
    EXPECT_EQ(Timing.HourTickCount.load(), 0u);
    EXPECT_EQ(Timing.RtcBroadcastReq.load(), 1);
}

// 25 bytes are offered for a frame that has room for 20. The rest must be dropped without touching
// what follows the data in the frame.
TEST_F(LinkTimingTest, TxQlxMsgBuildsCountsAndKeepsItsCopy) {
    uint8_t data[25];
    for (int i = 0; i < 25; ++i)
        data[i] = static_cast<uint8_t>(0xA0 + i);
    // This flag and the device's own time-out counter are given old values, so that the send can
    // be seen to clear them.
    Timing.RxMsgTimeout = 1;
    DeviceParts::LinkState(*dev_).m_DevTimeoutCntr = 9;
    // Frames are traced only with this setting on. It is shared, so it is switched off again right
    // after the send.
    TheSettings().LogTxRxData = 1;
    dev_->TxQlxMsg(0x76, 7, QLX_MSGID_SET_PARAM, data, 25);
    TheSettings().LogTxRxData = 0;

    // The expected frame is built separately: three leading bytes, then the first 20 data bytes.
    // Comparing whole frames covers the addresses and the closing bytes too.
    uint8_t block[QLX_BLOCK_SIZE] = {0, 7, QLX_MSGID_SET_PARAM};
    std::memcpy(block + 3, data, 20);
    QlxFrame expected{};
    BuildQlxFrameFrom(PID_PANEL, 0x76, std::span<const uint8_t, QLX_BLOCK_SIZE>(block), expected);
    EXPECT_EQ(DeviceParts::LinkState(*dev_).m_TxFrame, expected);
    EXPECT_EQ(DeviceParts::LinkState(*dev_).m_TxFrame[QLX_POS_SRC], PID_PANEL);
    // The last byte that fits is 0xA0 + 19 = 0xB3; the offered bytes 20 to 24 are left out.
    EXPECT_EQ(DeviceParts::LinkState(*dev_).m_TxFrame[QLX_POS_DATA + 19], 0xA0 + 19);
    EXPECT_EQ(Counters.QlxMsgCount.load(), 1u);
    EXPECT_EQ(Timing.RxMsgTimeout.load(), 0);
    EXPECT_EQ(DeviceParts::LinkState(*dev_).m_DevTimeoutCntr.load(), 0);
    EXPECT_NE(Trace().find("[INST=5] Tx:"), std::string::npos);

    // No data: the 20 data bytes are 0.
    dev_->TxQlxMsg(0x76, 7, QLX_MSGID_GET_VERSION, data, 0);
    // A data pointer was given along with the length 0. The length decides, and nothing of the
    // frame before may shine through.
    for (size_t i = 0; i < QLX_DATA_SIZE; ++i)
        EXPECT_EQ(DeviceParts::LinkState(*dev_).m_TxFrame[QLX_POS_DATA + i], 0) << i;
}

// Goes through all three ways of sending with a device that was never attached to a port. No
// counter, flag or countdown may move, or the link would wait for the reply to a frame that never
// went out.
TEST_F(LinkTimingTest, WithoutAPortAFrameIsOnlyBuilt) {
    auto lone = MakeDevice(20);
    // This value and the two below differ from what a real send leaves behind, so any effect on
    // them would show.
    Timing.RxMsgTimeout = 1;
    Timing.CommScanDevCntr = 4;
    DeviceParts::LinkState(*lone).m_DevTimeoutCntr = 3;
    lone->TxQlxMsg(0x76, 1, QLX_MSGID_BUMP, nullptr, 0);
    QlxFrame frame{};
    lone->TxFwdQlxMsg(frame);
    TxBelIoMsg(lone.get(), 0x1000);
    // The device's copy of its last frame stays empty as well.
    EXPECT_EQ(DeviceParts::LinkState(*lone).m_TxFrame, QlxFrame{});
    EXPECT_EQ(Counters.QlxMsgCount.load(), 0u);
    EXPECT_EQ(Counters.BelIoMsgCount.load(), 0u);
    EXPECT_EQ(Timing.RxMsgTimeout.load(), 1);
    EXPECT_EQ(Timing.CommScanDevCntr.load(), 4);
    EXPECT_EQ(Timing.FrameTOCntr.load(), 0);
    EXPECT_EQ(DeviceParts::LinkState(*lone).m_DevTimeoutCntr.load(), 3);
}

TEST_F(LinkTimingTest, ForwardedFrameKeepsItsOwnAddresses) {
    uint8_t block[QLX_BLOCK_SIZE] = {0, 3, QLX_MSGID_FIELDBUS_SET_RT_CMD, 1, 2, 3};
    QlxFrame frame{};
    // The source is the fieldbus address and not PID_PANEL, which TxQlxMsg would put there.
    // Forwarding has to keep it, so that the frame still names its first sender.
    BuildQlxFrameFrom(ADDR_FIELDBUS, 0x76, std::span<const uint8_t, QLX_BLOCK_SIZE>(block), frame);
    DeviceParts::LinkState(*dev_).m_DevTimeoutCntr = 4;
    dev_->TxFwdQlxMsg(frame);
    EXPECT_EQ(DeviceParts::LinkState(*dev_).m_TxFrame, frame);
    EXPECT_EQ(DeviceParts::LinkState(*dev_).m_TxFrame[QLX_POS_SRC], ADDR_FIELDBUS);
    EXPECT_EQ(Counters.QlxMsgCount.load(), 1u);
    // A forwarded frame clears the device's time-out counter just as one of its own does.
    EXPECT_EQ(DeviceParts::LinkState(*dev_).m_DevTimeoutCntr.load(), 0);
}

TEST_F(LinkTimingTest, DumpCommState) {
    // With 0 as the second argument the dump is switched off and writes nothing at all.
    DumpCommState(dev_.get(), 0, 7);
    EXPECT_EQ(Trace().find("=========="), std::string::npos);
    DeviceParts::LinkState(*dev_).m_ThreadState = THREAD_STATE_CHECK_NEW_COMMAND;
    Timing.FrameTOCntr = 3;
    // The 7 comes out as the DevTimeoutCntr line; it is taken from the argument, not from the
    // device.
    DumpCommState(dev_.get(), 1, 7);
    const std::string t = Trace();
    for (const char* line :
         {"[INST=5]==========", "[INST=5]  [COMM FramePending     =0]",
          "[INST=5]  [DEV ThreadState       =THREAD_STATE_CHECK_NEW_COMMAND]", "[INST=5]  [DEV DevTimeoutCntr    =7]",
          "[INST=5]  [BELIO ThreadState     =BELIO_THREAD_STATE_INIT]", "[INST=5]  [BELIO FrameTOCntr     =3]",
          "[INST=5]==================="})
        EXPECT_NE(t.find(line), std::string::npos) << line;
}

// ---- device timer work ----------------------------------------------------------------

TEST(DeviceTimerIntervals, DataLogAndSnapshotIntervals) {
    // One minute is 5400 ticks, and the setting is held between 1 and 60 minutes. So 13 gives 13 *
    // 5400 = 70200, 0 counts as 1 minute, and both 61 and 255 give 60 * 5400 = 324000.
    const struct {
        uint8_t minutes;
        uint32_t ticks;
    } logCases[] = {{0, 5400}, {1, 5400}, {13, 70200}, {60, 324000}, {61, 324000}, {255, 324000}};
    for (const auto& c : logCases) {
        TheSettings().LogFileTimeInterval = c.minutes;
        EXPECT_EQ(DataLogIntervalTicks(TheSettings()), c.ticks) << int(c.minutes);
    }
    TheSettings().LogFileTimeInterval = 1;

    CZTDevice d;
    EXPECT_EQ(SnapshotIntervalTicks(d), 90);  // no QID 22
    const ParamRecord& r = AddParam(d, QID_GRAPHIC_REFRESH, 3);
    // From 5 on, a unit is 9 ticks: 5 gives 45 and 20 gives 180. Smaller values count as no
    // setting and give 90. Only the low 16 bits are used, so 0x10014 acts as 20. The result is
    // held to 16 bits: 7281 * 9 = 65529 still fits, while 7282 * 9 = 65538 becomes 65535.
    const struct {
        uint32_t value;
        uint16_t ticks;
    } snapCases[] = {{3, 90},        {4, 90},       {5, 45},       {20, 180},
                     {0x10014, 180}, {7281, 65529}, {7282, 65535}, {65535, 65535}};
    for (const auto& c : snapCases) {
        d.EditRecord(r, [&](ParamRecord& rec) { rec.VALUE = c.value; });
        EXPECT_EQ(SnapshotIntervalTicks(d), c.ticks) << c.value;
    }
}

namespace {

// A running port device with valid parameters and without a port, the condition in which the timer
// work is done in full. Tests that need another class or state make a device of their own.
class DeviceTimerTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        dev_ = MakeDevice(21);
        dev_->AttachPort(link, nullptr, 3, 0);
        DeviceParts::Identity(*dev_).m_nPID = 0x76;
        DeviceParts::Identity(*dev_).m_nDeviceClass = DEVCLASS_NEUTRALISER;
        dev_->SetDevState(DEVSTATE_RUNNING);
        DeviceParts::Params(*dev_).m_bParamsValid = 1;
    }
    void Ticks(int n) {
        for (int i = 0; i < n; ++i)
            dev_->TimerDevHandler();
    }
    std::unique_ptr<CZTDevice> dev_;
};

}  // namespace

// Every 500 ticks the mode wanted, in the control byte, is compared with the one reported in the
// status byte, where 0x01 is standby and 0x02 is run. A difference raises the control request
// again. For PID 0x76, run is repeated only with both inputs on; PID 0x77 does not need them.
TEST_F(DeviceTimerTest, RunModeSupervisionEveryFiveSeconds) {
    const struct {
        uint8_t pid;
        int32_t cls;
        uint8_t control;
        uint8_t status;
        int ready;
        int remote1;
        int fieldbus;
        const char* retry;  // null: none
    } cases[] = {
        {0x76, DEVCLASS_NEUTRALISER, 0x01, 0x02, 1, 0, 0, "[RETRY_SET_STANDBY_MODE]"},
        {0x76, DEVCLASS_NEUTRALISER, 0x02, 0x01, 1, 0, 0, nullptr},  // inputs not both on
        {0x76, DEVCLASS_NEUTRALISER, 0x02, 0x01, 1, 1, 0, nullptr},
        {0x76, DEVCLASS_NEUTRALISER, 0x02, 0x01, 1, 1, 1, "[RETRY_SET_RUN_MODE]"},
        {0x77, DEVCLASS_NEUTRALISER, 0x02, 0x01, 1, 0, 0, "[RETRY_SET_RUN_MODE]"},  // second country variant
        {0x76, DEVCLASS_NEUTRALISER, 0x02, 0x02, 1, 1, 1, nullptr},                 // already running
        {0x76, DEVCLASS_NEUTRALISER, 0x01, 0x02, 0, 0, 0, nullptr},                 // system not ready
        {0x73, DEVCLASS_BACKPLANE, 0x01, 0x02, 1, 0, 0, nullptr},                   // main units are not supervised
    };
    for (const auto& c : cases) {
        // A new device starts its supervision count at 0, so tick 500 is the deciding one in each
        // case.
        auto d = MakeDevice(22);
        DeviceParts::Identity(*d).m_nPID = c.pid;
        DeviceParts::Identity(*d).m_nDeviceClass = c.cls;
        d->SetDevState(DEVSTATE_RUNNING);
        DeviceParts::Params(*d).m_bParamsValid = 1;
        DeviceParts::Requests(*d).m_ControlByte = c.control;
        DeviceParts::Status(*d).m_StatusByte = c.status;
        // Cleared after the set-up, so that a request seen later can only come from the
        // supervision.
        DeviceParts::Requests(*d).m_bSetControlReq = 0;
        TestProgram().Run.SystemReady = c.ready;
        IoWords.RemoteInput1 = c.remote1;
        IoWords.FieldbusInput = c.fieldbus;
        // The trace keeps growing from case to case, so the lines are compared with the number
        // there was before.
        const size_t before = testsupport::CountOf(Trace(), "[INST=22][RETRY_SET_");
        // One tick short of the interval: even a wrong mode must not have been acted on yet.
        for (int i = 0; i < 499; ++i)
            d->TimerDevHandler();
        EXPECT_EQ(DeviceParts::Requests(*d).m_bSetControlReq.load(), 0);
        d->TimerDevHandler();
        EXPECT_EQ(DeviceParts::LinkState(*d).m_nModeRetryCntr.load(), 500);
        const std::string trace = Trace();
        EXPECT_EQ(DeviceParts::Requests(*d).m_bSetControlReq.load(), c.retry ? 1 : 0)
            << int(c.pid) << int(c.control) << int(c.status);
        EXPECT_EQ(testsupport::CountOf(trace, "[INST=22][RETRY_SET_"), before + (c.retry ? 1 : 0));
        if (c.retry) {
            EXPECT_NE(trace.find(std::string("[INST=22]") + c.retry), std::string::npos);
        }
        // The supervision repeats the request but never changes the mode that was asked for.
        EXPECT_EQ(DeviceParts::Requests(*d).m_ControlByte.load() & CONTROL_MODE_MASK, c.control);
    }
}

TEST_F(DeviceTimerTest, SupervisionSkipsDevicesNotSettled) {
    TestProgram().Run.SystemReady = 1;
    // Standby wanted and run reported, the mismatch that makes a settled device send again in the
    // test above. Only the state of the device keeps it quiet here.
    DeviceParts::Requests(*dev_).m_ControlByte = 0x01;
    DeviceParts::Status(*dev_).m_StatusByte = 0x02;
    for (int32_t state : {DEVSTATE_NOT_CONNECTED, DEVSTATE_LOST, DEVSTATE_RESTARTED}) {
        dev_->SetDevState(state);
        DeviceParts::Requests(*dev_).m_bSetControlReq = 0;
        // A full interval for each state, so the check falls due once in every round.
        Ticks(500);
        EXPECT_EQ(DeviceParts::Requests(*dev_).m_bSetControlReq.load(), 0) << state;
    }
    dev_->SetDevState(DEVSTATE_RUNNING);
    DeviceParts::Params(*dev_).m_bParamsValid = 0;
    // The device is running again, and the missing parameters alone are now enough to skip it.
    Ticks(500);
    EXPECT_EQ(DeviceParts::Requests(*dev_).m_bSetControlReq.load(), 0);
}

// At 23:55:00 a connected device is asked to read its last warning, last alarm and running time
// again. One second earlier nothing is raised.
TEST_F(DeviceTimerTest, DailyRefreshAtFiveToMidnightOnce) {
    devtest::SetSoftClock(23, 54, 59);
    Ticks(1);
    EXPECT_EQ(DeviceParts::Requests(*dev_).m_bRefreshTimeRunningReq.load(), 0);
    devtest::SetSoftClock(23, 55, 0);
    Ticks(1);
    EXPECT_EQ(DeviceParts::Requests(*dev_).m_bRefreshLastWarningReq.load(), 1);
    EXPECT_EQ(DeviceParts::Requests(*dev_).m_bRefreshLastAlarmReq.load(), 1);
    EXPECT_EQ(DeviceParts::Requests(*dev_).m_bRefreshTimeRunningReq.load(), 1);
    EXPECT_EQ(DeviceParts::Requests(*dev_).m_bRefreshQidReq[0].load(), 0);  // only for PID 0x75

    // A request left over from the day before: no new requests that day.
    DeviceParts::Requests(*dev_).m_bRefreshLastWarningReq = 0;
    DeviceParts::Requests(*dev_).m_bRefreshLastAlarmReq = 0;
    // Two of the three requests were cleared and the third is still standing. 99 more ticks must
    // not raise the two again.
    Ticks(99);
    EXPECT_EQ(DeviceParts::Requests(*dev_).m_bRefreshLastWarningReq.load(), 0);

    // For PID 0x75 the daily refresh also takes in every slot of the QID refresh list.
    auto sensor = MakeDevice(23);
    DeviceParts::Identity(*sensor).m_nPID = 0x75;
    sensor->SetDevState(DEVSTATE_STANDBY);
    sensor->TimerDevHandler();
    for (const AFlag& r : DeviceParts::Requests(*sensor).m_bRefreshQidReq)
        EXPECT_EQ(r.load(), 1);

    // Objects without a connected device (an empty port, a lost or a
    // restarted device) get none.
    for (int32_t state : {DEVSTATE_NOT_CONNECTED, DEVSTATE_LOST, DEVSTATE_RESTARTED}) {
        SCOPED_TRACE(state);
        auto idle = MakeDevice(25);
        // The PID that would get the most requests, so that all four flags below have a reason to
        // be raised if the state were ignored.
        DeviceParts::Identity(*idle).m_nPID = 0x75;
        idle->SetDevState(state);
        idle->TimerDevHandler();
        // The sum of the four flags is 0 only if none of them is set.
        EXPECT_EQ(DeviceParts::Requests(*idle).m_bRefreshLastWarningReq.load() +
                      DeviceParts::Requests(*idle).m_bRefreshLastAlarmReq.load() +
                      DeviceParts::Requests(*idle).m_bRefreshTimeRunningReq.load() +
                      DeviceParts::Requests(*idle).m_bRefreshQidReq[0].load(),
                  0);
    }
}

// A sensor without QID 22 has the default interval of 90 ticks. The countdown marks the graph data
// as changed when it runs out and loads itself again in the same tick, but one that stands at 0 is
// off and does not start by itself.
TEST_F(DeviceTimerTest, SnapshotCountdown) {
    auto sensor = MakeDevice(24);
    DeviceParts::Identity(*sensor).m_nDeviceClass = DEVCLASS_SENSOR;
    DeviceParts::Measured(*sensor).m_bGraphDataChanged = 0;
    // At 0 it stays at 0.
    for (int i = 0; i < 200; ++i)
        sensor->TimerDevHandler();
    EXPECT_EQ(DeviceParts::Measured(*sensor).m_bGraphDataChanged.load(), 0);
    EXPECT_EQ(DeviceParts::LinkState(*sensor).m_nSnapshotCntr.load(), 0);
    // A countdown above the interval is cut to it, then runs out and reloads.
    DeviceParts::LinkState(*sensor).m_nSnapshotCntr = 1000;
    sensor->TimerDevHandler();
    // 1000 was first cut to 90 and then counted down by this same tick, which gives 89.
    EXPECT_EQ(DeviceParts::LinkState(*sensor).m_nSnapshotCntr.load(), 89);
    // From 89 down to 1, the last value before the end. The tick after these is the one that marks
    // the data.
    for (int i = 0; i < 88; ++i)
        sensor->TimerDevHandler();
    EXPECT_EQ(DeviceParts::Measured(*sensor).m_bGraphDataChanged.load(), 0);
    sensor->TimerDevHandler();
    EXPECT_EQ(DeviceParts::Measured(*sensor).m_bGraphDataChanged.load(), 1);
    EXPECT_EQ(DeviceParts::LinkState(*sensor).m_nSnapshotCntr.load(), 90);

    // The Data-log countdown likewise.
    TheSettings().LogFileTimeInterval = 1;
    DeviceParts::LinkState(*sensor).m_nDataLogCntr = 999999;
    sensor->TimerDevHandler();
    // The same two steps as for the snapshot: 999999 is cut to 5400, and the tick takes it to
    // 5399.
    EXPECT_EQ(DeviceParts::LinkState(*sensor).m_nDataLogCntr.load(), 5399u);
    DeviceParts::LinkState(*sensor).m_nDataLogCntr = 1;
    sensor->TimerDevHandler();
    // From 1 the countdown runs out and is loaded again at once, so 0 is not seen from outside.
    EXPECT_EQ(DeviceParts::LinkState(*sensor).m_nDataLogCntr.load(), 5400u);
}

// The countdown reads QID 22 wherever the device's list has it at the time:
// its value changed, the list read again with the record at another place,
// the record gone from the list, and one that takes the place of another
// record under the same count (seen when the countdown starts again).
TEST_F(DeviceTimerTest, SnapshotCountdownFollowsTheRecordWhereverTheListHasIt) {
    auto sensor = MakeDevice(24);
    DeviceParts::Identity(*sensor).m_nDeviceClass = DEVCLASS_SENSOR;
    // Another record goes first, so QID 22 does not stand at the start of the list.
    AddParam(*sensor, 30, 1);
    const ParamRecord& first = AddParam(*sensor, QID_GRAPHIC_REFRESH, 20);  // 180 ticks
    DeviceParts::LinkState(*sensor).m_nSnapshotCntr = 1000;
    sensor->TimerDevHandler();
    EXPECT_EQ(DeviceParts::LinkState(*sensor).m_nSnapshotCntr.load(), 179);
    sensor->EditRecord(first, [&](ParamRecord& rec) { rec.StoreValue(10); });  // 90 ticks
    sensor->TimerDevHandler();
    // The new setting cuts the 179 left to 90, and the tick leaves 89.
    EXPECT_EQ(DeviceParts::LinkState(*sensor).m_nSnapshotCntr.load(), 89);

    // Read again: QID 22 now third, at 6 (54 ticks).
    sensor->SetRecordCount(0);
    AddParam(*sensor, 31, 1);
    AddParam(*sensor, 32, 1);
    AddParam(*sensor, QID_GRAPHIC_REFRESH, 6);
    sensor->TimerDevHandler();
    // The place remembered from the first list now holds another record. The setting must come
    // from the new place: 6 * 9 = 54, less the tick, is 53.
    EXPECT_EQ(DeviceParts::LinkState(*sensor).m_nSnapshotCntr.load(), 53);

    // Gone from the list (same count): the default 90, so nothing is cut.
    sensor->EditRecord(2, [&](ParamRecord& rec) { rec.QID = 33; });
    DeviceParts::LinkState(*sensor).m_nSnapshotCntr = 80;
    sensor->TimerDevHandler();
    // Had the old interval of 54 still applied, 80 would have been cut and the result would be 53.
    // The default of 90 leaves it alone, so it only loses the tick.
    EXPECT_EQ(DeviceParts::LinkState(*sensor).m_nSnapshotCntr.load(), 79);

    // Back at another place under the same count, at 5 (45 ticks): taken
    // when the countdown starts again.
    sensor->EditRecord(0, [&](ParamRecord& rec) { rec.QID = QID_GRAPHIC_REFRESH; });
    sensor->EditRecord(0, [&](ParamRecord& rec) { rec.StoreValue(5); });
    // One tick from the end, so that the next one starts the countdown again and finds the record
    // in its new place.
    DeviceParts::LinkState(*sensor).m_nSnapshotCntr = 1;
    sensor->TimerDevHandler();
    EXPECT_EQ(DeviceParts::LinkState(*sensor).m_nSnapshotCntr.load(), 45);
    sensor->EditRecord(0, [&](ParamRecord& rec) { rec.StoreValue(6); });
    DeviceParts::LinkState(*sensor).m_nSnapshotCntr = 60;
    sensor->TimerDevHandler();
    // From now on the new place is followed at every tick: 6 gives 54, so 60 is cut to 54 and
    // counted down to 53.
    EXPECT_EQ(DeviceParts::LinkState(*sensor).m_nSnapshotCntr.load(), 53);
}

// A setting changed while the countdown runs applies from the next tick: a
// countdown longer than the new interval is cut to it, a shorter one runs
// out and starts again from the new interval.
TEST_F(DeviceTimerTest, SnapshotCountdownFollowsAChangedSetting) {
    // For setting 5 the interval is 45. A start of 46 is cut to 45, shows 44 after one tick and
    // runs out after 45 ticks in all; a start of 40 is left alone and runs out after 40. In either
    // case the countdown is loaded with the full interval again.
    const struct {
        uint32_t setting;  // QID 22 (interval: 9 ticks a unit from 5 on, else 90)
        uint16_t start;
        uint16_t afterOneTick;
        int ticksToRunOut;  // from the start
        uint16_t reload;
    } cases[] = {
        {5, 46, 44, 45, 45},  // just above the shortest interval: cut
        {5, 45, 44, 45, 45},      {5, 40, 39, 40, 45},       {5, 2, 1, 2, 45},
        {5, 1, 45, 1, 45},     // runs out at once
        {3, 100, 89, 90, 90},  // no valid setting: 90
        {20, 179, 178, 179, 180}, {20, 1000, 179, 180, 180}, {7282, 65535, 65534, 65535, 65535},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "setting " << c.setting << ", start " << c.start);
        auto sensor = MakeDevice(24);
        DeviceParts::Identity(*sensor).m_nDeviceClass = DEVCLASS_SENSOR;
        AddParam(*sensor, QID_GRAPHIC_REFRESH, c.setting);
        DeviceParts::LinkState(*sensor).m_nSnapshotCntr = c.start;
        DeviceParts::Measured(*sensor).m_bGraphDataChanged = 0;
        sensor->TimerDevHandler();
        EXPECT_EQ(DeviceParts::LinkState(*sensor).m_nSnapshotCntr.load(), c.afterOneTick);
        // Starts at 1 because the tick checked just above belongs to the count.
        int ticks = 1;
        // The limit lies above the longest interval of 65535 ticks, so only a countdown that does
        // not end can reach it.
        while (DeviceParts::Measured(*sensor).m_bGraphDataChanged.load() == 0 && ticks < 70000) {
            sensor->TimerDevHandler();
            ++ticks;
        }
        EXPECT_EQ(ticks, c.ticksToRunOut);
        EXPECT_EQ(DeviceParts::LinkState(*sensor).m_nSnapshotCntr.load(), c.reload);
    }
    // The data-log countdown likewise, at the shortest interval (1 minute).
    auto sensor = MakeDevice(24);
    DeviceParts::LinkState(*sensor).m_nDataLogCntr = 5401;
    TheSettings().LogFileTimeInterval = 1;
    sensor->TimerDevHandler();
    // 5401 is one above the interval: it is cut to 5400 and then counted down.
    EXPECT_EQ(DeviceParts::LinkState(*sensor).m_nDataLogCntr.load(), 5399u);
    DeviceParts::LinkState(*sensor).m_nDataLogCntr = 1;
    // Changed with one tick left. That tick ends the countdown and loads the new interval, 13 *
    // 5400 = 70200.
    TheSettings().LogFileTimeInterval = 13;
    sensor->TimerDevHandler();
    EXPECT_EQ(DeviceParts::LinkState(*sensor).m_nDataLogCntr.load(), 70200u);
    TheSettings().LogFileTimeInterval = 1;
}

TEST_F(DeviceTimerTest, CountdownsOfForwardingWaitAndCalibration) {
    // Three separate countdowns run side by side: the first raises the forwarding request again at
    // its end, the other two simply come to rest at 0.
    DeviceParts::LinkState(*dev_).m_nFwdRetryCntr = 50;
    DeviceParts::LinkState(*dev_).m_nWaitCntr = 50;
    DeviceParts::LinkState(*dev_).m_nCalibCntr = 60;
    // One tick short of 50: the wait stands at 1, and the forwarding request must not be up yet.
    Ticks(49);
    EXPECT_EQ(DeviceParts::Requests(*dev_).m_bFwdPending.load(), 0);
    EXPECT_EQ(DeviceParts::LinkState(*dev_).m_nWaitCntr.load(), 1);
    Ticks(1);
    EXPECT_EQ(DeviceParts::Requests(*dev_).m_bFwdPending.load(), 1);
    EXPECT_EQ(DeviceParts::LinkState(*dev_).m_nWaitCntr.load(), 0);
    EXPECT_EQ(DeviceParts::LinkState(*dev_).m_nCalibCntr.load(), 10);
    // More ticks than the 10 that calibration has left, so that a countdown going on below 0 would
    // show.
    Ticks(20);
    EXPECT_EQ(DeviceParts::LinkState(*dev_).m_nCalibCntr.load(), 0);
    EXPECT_EQ(DeviceParts::LinkState(*dev_).m_nWaitCntr.load(), 0);

    // Calibration only counts for chargers and bars.
    auto sensor = MakeDevice(25);
    DeviceParts::Identity(*sensor).m_nDeviceClass = DEVCLASS_SENSOR;
    DeviceParts::LinkState(*sensor).m_nCalibCntr = 5;
    sensor->TimerDevHandler();
    EXPECT_EQ(DeviceParts::LinkState(*sensor).m_nCalibCntr.load(), 5);
}

TEST_F(DeviceTimerTest, RemoteInputCheck) {
    // Second country variant (QID 52 = 2): the expected state follows status bits 4 and 5.
    AddParam(*dev_, 52, 2);
    // 0x32 has bits 4 and 5 set, so the remote input is expected on; with 0x02 both are clear and
    // it is expected off. A difference sends the control byte again. Bit 0x4 of the alarm mask is
    // alarm 3 and 0x80 of the warning mask is warning 8; both skip the check, while alarm bit 0x8
    // does not.
    const struct {
        uint8_t status;
        uint32_t alarmMask;
        uint32_t warningMask;
        int remote1;
        int fieldbus;
        int hiSpeed;
        int resend;
    } cases[] = {
        {0x32, 0, 0, 0, 0, 0, 1},                               // expected on, input off
        {0x32, 0, 0, 1, 0, 0, 0},                               // as expected
        {0x02, 0, 0, 0, 0, 0, 0},                               // expected off
        {0x02, 0, 0, 1, 0, 0, 1},    {0x02, 0, 0, 0, 1, 0, 1},  // fieldbus input always resends
        {0x02, 0, 0, 0, 1, 1, 0},                               // not with the remote-I/O link
        {0x0A, 0x4, 0, 1, 0, 0, 0},                             // alarm 3 skips the check
        {0x06, 0, 0x80, 1, 0, 0, 0},                            // warning 8 skips the check
        {0x0A, 0x8, 0, 1, 0, 0, 1},  {0x01, 0, 0, 1, 0, 0, 0},  // not running
    };
    for (const auto& c : cases) {
        DeviceParts::Status(*dev_).m_StatusByte = c.status;
        DeviceParts::Status(*dev_).m_AlarmMask = c.alarmMask;
        DeviceParts::Status(*dev_).m_WarningMask = c.warningMask;
        IoWords.RemoteInput1 = c.remote1;
        IoWords.FieldbusInput = c.fieldbus;
        TheSettings().IBusHiSpeedRemIo = c.hiSpeed;
        DeviceParts::Requests(*dev_).m_bSetControlReq = 0;
        // The check falls on the tick that ends this countdown. Nine ticks must leave the request
        // alone and the tenth decides.
        DeviceParts::LinkState(*dev_).m_nRemIoCheckCntr = 10;
        Ticks(9);
        EXPECT_EQ(DeviceParts::Requests(*dev_).m_bSetControlReq.load(), 0);
        Ticks(1);
        EXPECT_EQ(DeviceParts::Requests(*dev_).m_bSetControlReq.load(), c.resend)
            << int(c.status) << c.remote1 << c.fieldbus;
        // Loaded again after the check whether or not anything was sent, so the supervision goes
        // on.
        EXPECT_EQ(DeviceParts::LinkState(*dev_).m_nRemIoCheckCntr.load(), 10);
    }
    TheSettings().IBusHiSpeedRemIo = 0;

    // First country variant of 0x76: the remote input is expected on.
    dev_->EditRecord(0, [&](ParamRecord& rec) { rec.VALUE = 1; });
    // The same status and inputs gave no resend in the third case above. With variant 1 the bits 4
    // and 5 do not matter, the input is expected on, and its being off is now a difference.
    DeviceParts::Status(*dev_).m_StatusByte = 0x02;
    IoWords.RemoteInput1 = 0;
    IoWords.FieldbusInput = 0;
    DeviceParts::Requests(*dev_).m_bSetControlReq = 0;
    DeviceParts::LinkState(*dev_).m_nRemIoCheckCntr = 1;
    Ticks(1);
    EXPECT_EQ(DeviceParts::Requests(*dev_).m_bSetControlReq.load(), 1);

    // QID 9 at 0 turns the check off.
    AddParam(*dev_, QID_REMOTE_CHECK, 0);
    DeviceParts::Requests(*dev_).m_bSetControlReq = 0;
    DeviceParts::LinkState(*dev_).m_nRemIoCheckCntr = 1;
    Ticks(1);
    // Status and inputs are the same as just before, where they led to a resend, so only the new
    // record can have stopped it.
    EXPECT_EQ(DeviceParts::Requests(*dev_).m_bSetControlReq.load(), 0);
}

// ---- the output word -------------------------------------------------------------------

namespace {

// Brings the port devices to not connected with status 0 both before and after each test, so that
// an alarm set in one test cannot turn up in the summary of another. The timer of instance 0 then
// works out the word from these devices.
class OutputWordTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        WireUnits(link, nullptr);
        for (CZTDevice& d : PortDevices) {
            d.SetDevState(DEVSTATE_NOT_CONNECTED);
            DeviceParts::Status(d).m_StatusByte = 0;
        }
        unit0_ = MakeDevice(0);
    }
    void TearDown() override {
        for (CZTDevice& d : PortDevices) {
            d.SetDevState(DEVSTATE_NOT_CONNECTED);
            DeviceParts::Status(d).m_StatusByte = 0;
        }
        DeviceTest::TearDown();
    }
    std::unique_ptr<CZTDevice> unit0_;
};

}  // namespace

// A status with 0x08 sets the alarm output and one with 0x04 the warning output, and both can
// stand together. The devices are taken in port order and a restarted one ends the search with a
// warning, so an alarm behind it is not seen while one in front of it counts. A bit in the lost
// mask gives the alarm alone, even next to a warning.
TEST_F(OutputWordTest, SummaryOfAllPorts) {
    const struct {
        const char* what;
        int unitA;  // 0: none
        int32_t stateA;
        uint8_t statusA;
        int unitB;
        int32_t stateB;
        uint8_t statusB;
        uint32_t lostMask;
        int ready;
        int exiting;
        uint16_t word;
    } cases[] = {
        {"all fine and ready", 0, 0, 0, 0, 0, 0, 0, 1, 0, OUTPUT_ALL_RUNNING},
        {"not ready", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {"exiting", 0, 0, 0, 0, 0, 0, 0, 1, 1, 0},
        {"restarted before alarm", 3, DEVSTATE_RESTARTED, 0x02, 9, DEVSTATE_RUNNING, 0x0A, 0, 1, 0, OUTPUT_WARNING},
        {"alarm before restarted", 3, DEVSTATE_RUNNING, 0x0A, 9, DEVSTATE_RESTARTED, 0x02, 0, 1, 0, OUTPUT_ALARM},
        {"warning then alarm", 3, DEVSTATE_RUNNING, 0x06, 9, DEVSTATE_RUNNING, 0x0A, 0, 1, 0,
         OUTPUT_ALARM | OUTPUT_WARNING},
        {"lost device", 30, DEVSTATE_LOST, 0, 0, 0, 0, 0, 1, 0, OUTPUT_ALARM},
        {"lost mask wins over warning", 3, DEVSTATE_RUNNING, 0x06, 0, 0, 0, 0x40, 1, 0, OUTPUT_ALARM},
    };
    for (const auto& c : cases) {
        // All ports are cleared for every case, since the case before may have used other units.
        for (CZTDevice& d : PortDevices) {
            d.SetDevState(DEVSTATE_NOT_CONNECTED);
            DeviceParts::Status(d).m_StatusByte = 0;
        }
        if (c.unitA) {
            // Units count from 1 and the array from 0, so unit 3 is PortDevices[2]. Unit 0 in the
            // table means that no device is set.
            PortDevices[c.unitA - 1].SetDevState(c.stateA);
            DeviceParts::Status(PortDevices[c.unitA - 1]).m_StatusByte = c.statusA;
        }
        if (c.unitB) {
            PortDevices[c.unitB - 1].SetDevState(c.stateB);
            DeviceParts::Status(PortDevices[c.unitB - 1]).m_StatusByte = c.statusB;
        }
        TestProgram().Lost.LostDeviceMask = c.lostMask;
        // The same for all cases, so that only the columns of the table make the difference.
        MainUnits.Backplane0Online = 1;
        MainUnits.Backplane0PortsKnown = 1;
        TestProgram().Run.SystemReady = c.ready;
        TestProgram().Run.AppExitRequest = c.exiting;
        IoWords.OutputWordChanged = 0;
        unit0_->TimerDevHandler();
        EXPECT_EQ(IoWords.OutputWord.load(), c.word) << c.what;
        // The copy that is marked as sent follows in the same tick.
        EXPECT_EQ(IoWords.OutputWordSent.load(), c.word) << c.what;
        // The same word again is no change.
        IoWords.OutputWordChanged = 0;
        unit0_->TimerDevHandler();
        // A second tick with the same devices works out the same word and must not announce it
        // again.
        EXPECT_EQ(IoWords.OutputWordChanged.load(), 0) << c.what;
    }
}

TEST_F(OutputWordTest, ChangedOnlyOnAChangeAndOnlyByInstanceZero) {
    auto other = MakeDevice(26);
    // The device is still in the state not connected; the alarm in its status byte is enough for
    // the summary.
    DeviceParts::Status(PortDevices[0]).m_StatusByte = 0x0A;
    other->TimerDevHandler();
    // The timer of another instance leaves the word alone, even with the alarm already there.
    EXPECT_EQ(IoWords.OutputWord.load(), 0);
    IoWords.OutputWordChanged = 0;
    unit0_->TimerDevHandler();
    EXPECT_EQ(IoWords.OutputWord.load(), OUTPUT_ALARM);
    EXPECT_EQ(IoWords.OutputWordChanged.load(), 1);
    DeviceParts::Status(PortDevices[0]).m_StatusByte = 0x02;
    IoWords.OutputWordChanged = 0;
    unit0_->TimerDevHandler();
    // With the alarm gone the word is 0 and not OUTPUT_ALL_RUNNING, because the system was not set
    // ready here. Going back is a change too and is announced like the alarm.
    EXPECT_EQ(IoWords.OutputWord.load(), 0);
    EXPECT_EQ(IoWords.OutputWordChanged.load(), 1);
}
