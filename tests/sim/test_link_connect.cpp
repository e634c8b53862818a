// The connect road and the requests of a port device over the simulated bus.
#include <algorithm>
#include <cstring>

#include "../core/test_logs_support.h"
#include "core/popuprequests.h"
#include "core/sysservices.h"
#include "delivered_texts.h"
#include "device/deviceparts.h"
#include "device/programstate.h"
#include "device/refreshlist.h"
#include "test_link_fixture.h"
#include "tests/support/test_program.h"

namespace linktest {
namespace {

constexpr int kRtc = 4, kVer = 1, kName = 7, kGetId = 9, kSetId = 8, kParam = 3, kCtrl = 10, kBump = 0x99,
              kSetParam = 2, kEng = 21;

// GET_PARAMs of the Bar() list: three records with properties and value, a
// QID-0 record with properties, name, units and value, then the end marker.
std::vector<int> BarParamRead() {
    return std::vector<int>(11, kParam);
}

std::vector<int> Concat(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class LinkConnect : public LinkFixture {
protected:
    // The bar on unit 7 (main unit 1, port 1), reported by its backplane.
    CZTDevice& dev = PortDevices[6];
    void Report(CZTDevice& d, uint8_t pid) { DeviceParts::Identity(d).m_nPID = pid; }

    void ConnectNew(CZTDevice& d) {
        Report(d, 0x76);
        ASSERT_TRUE(RunUntil(d, [&] { return Idle(d); }));
        // Its first poll answers with its status: standby or run.
        ASSERT_TRUE(RunUntil(d, [&] { return DeviceParts::Status(d).m_DevState.load() != DEVSTATE_NOT_CONNECTED; }));
    }
};

TEST_F(LinkConnect, EmptyBusDeviceWaitsWithoutSending) {
    Start();
    for (int i = 0; i < 30; ++i)
        EXPECT_NE(Pass(dev), 0);  // every turn given away at once
    EXPECT_EQ(DeviceParts::LinkState(dev).m_ThreadState, THREAD_STATE_WAIT_FOR_DEVICE);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(LinkConnect, NewBarIsAdoptedAndReadWhole) {
    script.Add(Bar(7));
    Start();
    ConnectNew(dev);
    const std::vector<int> expected =
        Concat(Concat({kRtc, kVer, kName, kGetId, kSetId, kGetId}, BarParamRead()), {kCtrl, kBump});
    EXPECT_EQ(Sent(0x76), expected);
    EXPECT_STREQ(DeviceParts::Identity(dev).m_szVersion, "V1.0.7");
    EXPECT_STREQ(DeviceParts::Identity(dev).m_szDeviceName, "Bar A");
    EXPECT_EQ(DeviceParts::Params(dev).m_nParams, 4);
    EXPECT_EQ(DeviceParts::Params(dev).m_Params[1].VALUE, 500u);
    EXPECT_STREQ(DeviceParts::Params(dev).m_Params[3].NAME, "Own");
    EXPECT_EQ(DeviceParts::Identity(dev).m_nSystemIdent, PANEL_SYSTEM_IDENT);
    EXPECT_EQ(Bus.MsgPendingCount.load(), 0);  // the read gave the bus back
    script.Change(0x76, 7, [](sim::SimDevice& s) {
        EXPECT_EQ(s.systemIdent, PANEL_SYSTEM_IDENT);
        EXPECT_EQ(s.storedUnit, 7);
    });
    // Idle from now on: decisions and BUMP polls in turn.
    for (int i = 0; i < 40; ++i)
        Pass(dev);
    const auto polls = Sent(0x76);
    ASSERT_FALSE(polls.empty());
    for (int c : polls)
        EXPECT_EQ(c, kBump);
}

TEST_F(LinkConnect, AnotherSystemsDeviceIsAdoptedWithoutQuestion) {
    script.Add(Bar(7, 0x12345678, 7));
    Start();
    ConnectNew(dev);
    EXPECT_EQ(Sent(0x76), Concat(Concat({kRtc, kVer, kName, kGetId, kSetId, kGetId}, BarParamRead()), {kCtrl, kBump}));
    EXPECT_EQ(TestPopupRequests().RestoreFromMemPopupRequest.load() +
                  TestPopupRequests().RestoreFromFilePopupRequest.load(),
              0);
}

TEST_F(LinkConnect, KnownDeviceComingBackKeepsItsParameters) {
    script.Add(Bar(7));
    Start();
    ConnectNew(dev);
    Sent();
    dev.DeviceLost();
    EXPECT_EQ(DeviceParts::LinkState(dev).m_ThreadState, THREAD_STATE_DEVICE_LOST);
    dev.DeviceRestart();
    ASSERT_TRUE(RunUntil(dev, [&] { return Idle(dev) && DeviceParts::Requests(dev).m_bGetStatusReq.load() == 0; }));
    // Restart: clock, version and name checked, identity read, run mode set;
    // the status the restart asked for; no parameter read.
    const auto sent = Sent(0x76);
    ASSERT_GE(sent.size(), 5u);
    EXPECT_EQ(std::vector<int>(sent.begin(), sent.begin() + 5), (std::vector<int>{kRtc, kVer, kName, kGetId, 11}));
    for (int c : sent)
        EXPECT_NE(c, kParam);
    EXPECT_EQ(DeviceParts::Params(dev).m_nParams, 4);
}

TEST_F(LinkConnect, DeviceWithAnotherVersionIsConnectedAnew) {
    script.Add(Bar(7));
    Start();
    ConnectNew(dev);
    dev.DeviceLost();
    script.Change(0x76, 7, [](sim::SimDevice& s) { s.version = "V2.0.0"; });
    dev.DeviceRestart();
    ASSERT_TRUE(
        RunUntil(dev, [&] { return std::strcmp(DeviceParts::Identity(dev).m_szVersion, "V2.0.0") == 0 && Idle(dev); }));
    EXPECT_EQ(DeviceParts::Identity(dev).m_nPID, 0x76);  // kept through the re-initialisation
    EXPECT_EQ(DeviceParts::Params(dev).m_nParams, 4);    // read again
}

TEST_F(LinkConnect, MovedDeviceTakesItsParametersAlong) {
    CZTDevice& old = PortDevices[2];  // unit 3
    script.Add(Bar(3));
    Start();
    ConnectNew(old);
    old.EditRecord(1, [&](ParamRecord& rec) { rec.VALUE = 123; });  // what the panel holds for it
    old.DeviceLost();
    TestProgram().Lost.LostDeviceMask = 1u << 2;
    // The bar now answers on unit 7 and still carries unit 3.
    script.Remove(0x76, 3);
    script.Add(Bar(7, PANEL_SYSTEM_IDENT, 3));
    Sent();
    Report(dev, 0x76);
    ASSERT_TRUE(RunUntil(dev, [&] { return Idle(dev); }));
    EXPECT_EQ(Sent(0x76), (std::vector<int>{kRtc, kVer, kName, kGetId, kSetId, kGetId, kCtrl}));
    EXPECT_EQ(DeviceParts::Params(dev).m_Params[1].VALUE, 123u);
    EXPECT_EQ(DeviceParts::Identity(dev).m_nStoredUnit, 3);
    EXPECT_EQ(DeviceParts::LinkState(dev).m_bCheckPaired.load(), 1);
    EXPECT_EQ(DeviceParts::Status(old).m_DevState, DEVSTATE_NOT_CONNECTED);
    EXPECT_EQ(DeviceParts::Identity(old).m_nPID, 0);
    EXPECT_EQ(TestProgram().Lost.LostDeviceMask.load() & (1u << 2), 0u);
    script.Change(0x76, 7, [](sim::SimDevice& s) {
        EXPECT_EQ(s.storedUnit, 7);
        EXPECT_EQ(s.originalUnit, 3);
    });

    // The moved bar leaves unit 7 and a brand-new one takes its place: it
    // was moved from nowhere.
    dev.ReInit();
    script.Remove(0x76, 7);
    sim::SimDevice fresh = Bar(7);
    fresh.name = "Bar B";
    script.Add(fresh);
    Report(dev, 0x76);
    ASSERT_TRUE(RunUntil(dev, [&] { return Idle(dev); }));
    EXPECT_STREQ(DeviceParts::Identity(dev).m_szDeviceName, "Bar B");
    EXPECT_EQ(DeviceParts::Identity(dev).m_nStoredUnit, 0);
    script.Change(0x76, 7, [](sim::SimDevice& s) {
        EXPECT_EQ(s.storedUnit, 7);
        EXPECT_EQ(s.originalUnit, 0);
    });
}

TEST_F(LinkConnect, SilentDeviceIsAskedAgainAtEveryTurn) {
    sim::SimDevice bar = Bar(7);
    bar.silent = true;
    script.Add(bar);
    Start();
    Report(dev, 0x76);
    for (int i = 0; i < 120; ++i)
        Pass(dev);
    const auto sent = Sent(0x76);
    EXPECT_GE(sent.size(), 3u);
    for (int c : sent)
        EXPECT_EQ(c, kRtc);
    EXPECT_EQ(DeviceParts::Status(dev).m_DevState, DEVSTATE_NOT_CONNECTED);
    EXPECT_EQ(DeviceParts::Params(dev).m_bParamsValid.load(), 0);
}

TEST_F(LinkConnect, LateReplyIsAskedAgainAndTheRoadGoesOn) {
    script.Add(Bar(7));
    // The first version reply comes long after its reply window.
    bus.AddFault({sim::FaultKind::Late, 0x76, kVer, 1, 250});
    Start();
    ConnectNew(dev);
    const auto sent = Sent(0x76);
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(sent[0], kRtc);
    EXPECT_EQ(sent[1], kVer);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), kVer), 2);  // asked again
    EXPECT_STREQ(DeviceParts::Identity(dev).m_szVersion, "V1.0.7");
    EXPECT_EQ(DeviceParts::Params(dev).m_nParams, 4);
}

TEST_F(LinkConnect, DeviceSilentWhileConnectedIsLostWhenItsPortEmpties) {
    script.Add(Bar(7));
    Start();
    ConnectNew(dev);
    script.Change(0x76, 7, [](sim::SimDevice& s) { s.silent = true; });
    for (int i = 0; i < 60; ++i)
        Pass(dev);
    EXPECT_NE(DeviceParts::Status(dev).m_DevState, DEVSTATE_LOST);  // polled again and again, not given up
    // Its backplane reports the port empty and gives the device up; the
    // link rests until the device is reported again, its records kept.
    dev.DeviceLost();
    for (int i = 0; i < 10; ++i)
        EXPECT_NE(Pass(dev), 0);
    EXPECT_EQ(DeviceParts::LinkState(dev).m_ThreadState, THREAD_STATE_DEVICE_LOST);
    EXPECT_EQ(DeviceParts::Status(dev).m_DevState, DEVSTATE_LOST);
    EXPECT_EQ(DeviceParts::Params(dev).m_nParams, 4);
}

TEST_F(LinkConnect, PendingWriteReachesTheDeviceAndIsReadBack) {
    script.Add(Bar(7));
    Start();
    ConnectNew(dev);
    ParamRecord r = DeviceParts::Params(dev).m_Params[1];
    r.VALUE = 640;
    DeviceParts::Requests(dev).m_PendingWrite = r;
    DeviceParts::Requests(dev).m_bSetParamReq.store(1, std::memory_order_release);
    Sent();
    ASSERT_TRUE(RunUntil(dev, [&] { return DeviceParts::Requests(dev).m_bSetParamReq.load() == 0 && Idle(dev); }));
    const auto sent = Sent(0x76);
    ASSERT_FALSE(sent.empty());
    EXPECT_NE(std::find(sent.begin(), sent.end(), kSetParam), sent.end());
    uint32_t simValue = 0;
    script.Change(0x76, 7, [&](sim::SimDevice& s) { simValue = s.params[1].value; });
    EXPECT_EQ(simValue, 640u);

    // The open device screen reads the row back.
    dev.EditRecord(1, [&](ParamRecord& rec) { rec.VALUE = 0; });
    TestProgram().Refresh.RefreshParamList[0] = &DeviceParts::Params(dev).m_Params[1];
    DeviceParts::Requests(dev).m_nRefreshCount = 1;
    DeviceParts::Requests(dev).m_bRefreshReq = 1;
    ASSERT_TRUE(RunUntil(dev, [&] { return DeviceParts::Requests(dev).m_bRefreshReq.load() == 0 && Idle(dev); }));
    EXPECT_EQ(DeviceParts::Params(dev).m_Params[1].VALUE, 640u);
    TestProgram().Refresh.RefreshParamList[0] = nullptr;
}

TEST_F(LinkConnect, DeviceWithMoreThan150ParametersKeepsTheFirst150) {
    sim::SimDevice bar = Bar(7);
    sim::SimParam extra;
    extra.qid = 21;  // read with its properties alone
    while (bar.params.size() < 160)
        bar.params.push_back(extra);
    script.Add(bar);
    simtest::UseDeliveredTexts(*root);
    Start();
    Report(dev, 0x76);
    ASSERT_TRUE(RunUntil(
        dev, [&] { return Idle(dev); }, 20000));
    EXPECT_EQ(DeviceParts::Params(dev).m_nParams, 150);
    EXPECT_EQ(DeviceParts::Params(dev).m_bParamsValid.load(), 1);
    EXPECT_EQ(DeviceParts::Params(dev).m_Params[1].VALUE, 500u);
    EXPECT_EQ(DeviceParts::Params(dev).m_Params[149].QID, 21u);
    EXPECT_TRUE(RingHolds(dev, L"ALM: ERROR: Too many params in device."));
    EXPECT_TRUE(RingHolds(dev, L"ALM: PARAM error."));
    EXPECT_FALSE(RingHolds(dev, L"WARNING: ResetComm on GetParam."));
    EXPECT_EQ(Bus.MsgPendingCount.load(), 0);
    // Adopted once: from now on it is polled, never read again.
    const auto read = Sent(0x76);
    // The four records of Bar() in ten reads, 146 in one each, and index 150.
    EXPECT_EQ(std::count(read.begin(), read.end(), kParam), 10 + 146 + 1);
    EXPECT_EQ(std::count(read.begin(), read.end(), kSetId), 1);
    for (int i = 0; i < 200; ++i)
        Pass(dev);
    const auto polls = Sent(0x76);
    EXPECT_GE(std::count(polls.begin(), polls.end(), kBump), 10);
    EXPECT_EQ(std::count(polls.begin(), polls.end(), kParam), 0);
    EXPECT_EQ(DeviceParts::Params(dev).m_nParams, 150);
}

TEST_F(LinkConnect, PollAnsweredWithAnotherMessageStillServesTheRequests) {
    struct Case {
        const char* what;
        uint8_t answer;
    } cases[] = {{"reply 22", 22}, {"reply 23", 23}, {"an echo of the poll", kBump}};
    script.Add(Bar(7));
    Start();
    ConnectNew(dev);
    uint32_t value = 600;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        script.Change(0x76, 7, [&](sim::SimDevice& s) { s.bumpReplies = {c.answer}; });
        for (int i = 0; i < 30; ++i)
            Pass(dev);
        // A run/standby change, a write and a refresh of the device screen.
        const bool run = (DeviceParts::Requests(dev).m_ControlByte & CONTROL_MODE_MASK) != CONTROL_MODE_RUN;
        dev.SetRunMode(run ? 1 : 0, 0, 0);
        ParamRecord r = DeviceParts::Params(dev).m_Params[1];
        r.VALUE = ++value;
        DeviceParts::Requests(dev).m_PendingWrite = r;
        DeviceParts::Requests(dev).m_bSetParamReq.store(1, std::memory_order_release);
        TestProgram().Refresh.RefreshParamList[0] = &DeviceParts::Params(dev).m_Params[1];
        DeviceParts::Requests(dev).m_nRefreshCount = 1;
        DeviceParts::Requests(dev).m_bRefreshReq = 1;
        Sent();
        EXPECT_TRUE(RunUntil(dev, [&] {
            return DeviceParts::Requests(dev).m_bSetControlReq.load() == 0 &&
                   DeviceParts::Requests(dev).m_bSetParamReq.load() == 0 &&
                   DeviceParts::Requests(dev).m_bRefreshReq.load() == 0;
        }));
        TestProgram().Refresh.RefreshParamList[0] = nullptr;
        const auto sent = Sent(0x76);
        EXPECT_NE(std::find(sent.begin(), sent.end(), kCtrl), sent.end());
        EXPECT_NE(std::find(sent.begin(), sent.end(), kSetParam), sent.end());
        script.Change(0x76, 7, [&](sim::SimDevice& s) {
            EXPECT_EQ(s.controlByte & 0x03, run ? 2 : 1);
            EXPECT_EQ(s.params[1].value, value);
        });
        EXPECT_EQ(DeviceParts::Params(dev).m_Params[1].VALUE, value);  // read back by the refresh
        EXPECT_NE(DeviceParts::Status(dev).m_DevState, DEVSTATE_LOST);
    }
}

TEST_F(LinkConnect, DeviceAnsweringARequestWronglyIsGivenUpAfterBoundedTries) {
    script.Add(Bar(7));
    simtest::UseDeliveredTexts(*root);
    Start();
    ConnectNew(dev);
    // From now on the bar answers everything with the status of its next poll.
    script.Change(0x76, 7, [](sim::SimDevice& s) { s.stale = true; });
    bool stored = false;
    ASSERT_TRUE(RunUntil(dev, [&] {
        script.Change(0x76, 7, [&](sim::SimDevice& s) { stored = s.hasStaleFrame; });
        return stored && DeviceParts::LinkState(dev).m_ThreadState == THREAD_STATE_CHECK_NEW_COMMAND;
    }));
    dev.SetRunMode(1, 0, 0);
    Sent();
    ASSERT_TRUE(RunUntil(dev, [&] { return DeviceParts::Status(dev).m_DevState.load() == DEVSTATE_LOST; }));
    const auto sent = Sent(0x76);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), kCtrl), 10);
    EXPECT_EQ(DeviceParts::LinkState(dev).m_ThreadState, THREAD_STATE_DEVICE_LOST);
    EXPECT_TRUE(RingHolds(dev, L"MSG: DEVICE COMMUNICATION LOST"));
    EXPECT_EQ(DeviceParts::Params(dev).m_nParams, 4);  // kept for its return
}

// A running bar whose remote input the panel does not give it (no QID 9 to
// turn the check off, remote input off) has its control byte sent again and
// again; on a bus shared with many devices its timer runs on for more than
// the 10 ticks of the remote-input check between two of its turns. The re-sends still leave it turns for its polls, an
// engineering message and a parameter write.
TEST_F(LinkConnect, RepeatedControlBytesLeaveTheBarItsOtherTurns) {
    sim::SimDevice bar = Bar(7);
    bar.status = 0x02;  // running
    script.Add(bar);
    Start();
    ConnectNew(dev);
    ASSERT_EQ(dev.GetParamByQid(QID_REMOTE_CHECK), nullptr);
    IoWords.RemoteInput1 = 0;
    DeviceParts::Requests(dev).m_nEngCommand = 1;
    DeviceParts::Requests(dev).m_bEngMsgReq.store(1, std::memory_order_release);
    ParamRecord r = DeviceParts::Params(dev).m_Params[1];
    r.VALUE = 640;
    DeviceParts::Requests(dev).m_PendingWrite = r;
    DeviceParts::Requests(dev).m_bSetParamReq.store(1, std::memory_order_release);
    Sent();
    for (int i = 0; i < 300; ++i) {
        Pass(dev);
        for (int tick = 0; tick < 12; ++tick)  // the other devices' exchanges
            dev.TimerDevHandler();
    }
    const auto sent = Sent(0x76);
    const auto count = [&sent](int cmd) { return std::count(sent.begin(), sent.end(), cmd); };
    EXPECT_GE(count(kCtrl), 10) << "the control byte is sent again";
    EXPECT_EQ(count(kEng), 1);
    EXPECT_GE(count(kSetParam), 1);
    EXPECT_GE(count(kBump), 10) << "the bar is still polled";
    script.Change(0x76, 7, [](sim::SimDevice& s) { EXPECT_EQ(s.params[1].value, 640u); });
}

// The soft clock at a time of the 13th; the bus keeps the host clock.
void SoftClockAt(int h, int mi, int s) {
    SetTestClock(2026, 12, 13, h, mi, s);
    ResetSoftClock();
    SoftClockTick();
    UseRealClock();
}

TEST_F(LinkConnect, DailyRequestsNeverHoldBackTheScreenRefresh) {
    script.Add(Bar(7));
    Start();
    // The device screen asks for its row again whenever the last one was read.
    TestProgram().Refresh.RefreshParamList[0] = &DeviceParts::Params(dev).m_Params[1];
    DeviceParts::Requests(dev).m_nRefreshCount = 1;
    auto refreshReads = [&] {
        Sent();
        for (int i = 0; i < 200; ++i) {
            if (DeviceParts::Requests(dev).m_bRefreshReq.load() == 0)
                DeviceParts::Requests(dev).m_bRefreshReq = 1;
            Pass(dev);
        }
        const auto sent = Sent(0x76);
        return std::count(sent.begin(), sent.end(), kParam);
    };

    // 23:55:00 while the port is still empty; the bar is found in the morning.
    SoftClockAt(23, 55, 0);
    dev.TimerDevHandler();
    SoftClockAt(8, 0, 0);
    ConnectNew(dev);
    EXPECT_GE(refreshReads(), 10);

    // 23:55:00 on the connected bar, but the minute passes before they are read.
    SoftClockAt(23, 55, 0);
    dev.TimerDevHandler();
    EXPECT_EQ(DeviceParts::Requests(dev).m_bRefreshTimeRunningReq.load(), 1);
    SoftClockAt(0, 5, 0);
    EXPECT_GE(refreshReads(), 10);
    EXPECT_EQ(DeviceParts::Requests(dev).m_bRefreshTimeRunningReq.load(), 1);  // read in the next day's minute

    TestProgram().Refresh.RefreshParamList[0] = nullptr;
    ResetSoftClock();
}

TEST_F(LinkConnect, BackplaneIsFoundAndRead) {
    sim::SimDevice bp;
    bp.pid = PID_BACKPLANE;
    bp.unit = 0;
    bp.version = "V1.2.0";
    bp.name = "Manager";
    script.Add(bp);
    Start();
    CZTDevice& unit0 = MainDevices[0];
    DeviceParts::LinkState(unit0).m_ThreadState = THREAD_STATE_INIT;
    ASSERT_TRUE(
        RunUntil(unit0, [&] { return DeviceParts::LinkState(unit0).m_ThreadState == THREAD_STATE_CHECK_NEW_COMMAND; }))
        << DeviceParts::LinkState(unit0).m_ThreadState << " " << ::testing::PrintToString(Sent(0x73));
    EXPECT_EQ(Sent(0x73), (std::vector<int>{kVer, kRtc, kVer, kName, kParam}));
    EXPECT_EQ(MainUnits.Backplane0Online.load(), 1);
    EXPECT_EQ(DeviceParts::Identity(unit0).m_nPID, 0x73);
    EXPECT_EQ(DeviceParts::Params(unit0).m_bParamsValid.load(), 1);
}

}  // namespace
}  // namespace linktest
