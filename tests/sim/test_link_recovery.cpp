// The installation comes back by itself: the backplane lost in the middle of
// the remote-I/O exchanges, a device that falls silent on its port, and a
// device given up on its connect road, all against the simulated
// installation with the remote-I/O link on.
#include <gtest/gtest.h>

#include <functional>

#include "device/deviceparts.h"
#include "test_recovery_fixture.h"

namespace {

using namespace simtest;

bool IsPortListRequestOf(const sim::RecordedFrame& f, uint8_t unit) {
    return !f.belIo && f.Dst() == PID_BACKPLANE && f.Unit() == unit && f.Cmd() == QLX_BP_MSGID_GET_DEVICE_PID;
}

using LinkRecoveryTest = RecoveryFixture;

TEST_F(LinkRecoveryTest, BackplaneSilentDuringRemoteIoExchangesIsSearchedAndReconnectedEveryTime) {
    ASSERT_TRUE(ConnectAll()) << Report();
    ASSERT_TRUE(RunUntil([this] { return Word() == OUTPUT_ALL_RUNNING; }, 500)) << Report();
    for (int loss = 0; loss < 20; ++loss) {
        SCOPED_TRACE(loss);
        // The backplane falls silent in the middle of the remote-I/O
        // exchanges, for 12 s; the start moves on by three ticks each time,
        // so the losses meet the exchanges at every point of their round.
        ASSERT_TRUE(RunUntil([&] { return Wire.BelIoFramePending.load() != 0; }, 100)) << Report();
        RunTicks(loss * 3);
        ASSERT_TRUE(LoseBackplaneFor(12 * kTicksPerSecond));
        const uint32_t belIoReplies = Counters.BelIoMsgRxCount.load();
        ASSERT_TRUE(RunUntil([&] { return AllBack(belIoReplies); }, 20 * kTicksPerSecond)) << Report();
    }
}

bool IsRequestToBar2(const sim::RecordedFrame& f) {
    return !f.belIo && f.Dst() == 0x76 && f.Unit() == 2;
}

// The commands of the connect and restart roads up to the identity read.
bool IsConnectRequest(const sim::RecordedFrame& f) {
    const uint8_t c = f.Cmd();
    return c == QLX_MSGID_SET_RTC || c == QLX_MSGID_GET_VERSION || c == QLX_MSGID_GET_DEVICE_NAME ||
           c == QLX_MSGID_GET_SYSTEM_IDENT;
}

// A bar on port 2 of the backplane (unit 2) that stays on the backplane's
// port list but answers nothing for 12 s (a reboot, a calibration, a burst of
// noise): it is asked again at each of its turns, is not lost, raises no
// alarm to the machine's controller, and is polled on at once when it
// answers again. Only its port reported empty makes it lost.
TEST_F(LinkRecoveryTest, ConnectedBarSilentOnItsPortIsAskedAgainAndLostOnlyWithItsPort) {
    ASSERT_TRUE(ConnectAll()) << Report();
    ASSERT_TRUE(RunUntil([this] { return Word() == OUTPUT_ALL_RUNNING; }, 500)) << Report();
    CZTDevice* bar = FindPortDeviceByUnit(2);
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(script.Change(0x76, 2, [](sim::SimDevice& d) { d.silent = true; }));
    const std::size_t from = sentAt.size();
    const int turnsBefore = portTurns[2];
    bool lost = false;
    bool alarm = false;
    for (int i = 0; i < 12 * kTicksPerSecond; ++i) {
        Pass();
        lost = lost || DeviceParts::Status(*bar).m_DevState.load() == DEVSTATE_LOST || !Connected(*bar) ||
               (TestProgram().Lost.LostDeviceMask.load() & 0x2u) != 0;
        alarm = alarm || (Word() & OUTPUT_ALARM) != 0 || (IoWords.OutputWord.load() & OUTPUT_ALARM) != 0;
    }
    EXPECT_FALSE(lost) << Report();
    EXPECT_FALSE(alarm) << std::hex << Word();
    // One request at every turn it had (the turn that was under way when it
    // fell silent may have been a decision without one).
    const std::size_t asked = TicksOf(from, IsRequestToBar2).size();
    const std::size_t turns = static_cast<std::size_t>(portTurns[2] - turnsBefore);
    EXPECT_GE(turns, 12u) << Report();
    EXPECT_GE(asked + 1, turns);
    EXPECT_LE(asked, turns + 1);
    // The others go on being polled normally.
    for (int unit : {1, 7, 15})
        EXPECT_TRUE(Connected(*FindPortDeviceByUnit(unit))) << unit;

    // Answering again, it is polled on at its next turn: its pending request
    // is answered and it is back at rest, without a restart.
    ASSERT_TRUE(script.Change(0x76, 2, [](sim::SimDevice& d) { d.silent = false; }));
    const std::size_t back = sentAt.size();
    const uint32_t timeouts = Counters.QlxMsgToCount.load();
    ASSERT_TRUE(RunUntil([&] { return !TicksOf(back, IsRequestToBar2).empty(); }, kTicksPerSecond)) << Report();
    ASSERT_TRUE(RunUntil(
        [&] { return DeviceParts::LinkState(*bar).m_ThreadState.load() == THREAD_STATE_CHECK_NEW_COMMAND; }, 15))
        << Report();
    EXPECT_EQ(Counters.QlxMsgToCount.load(), timeouts);
    RunTicks(2 * kTicksPerSecond);
    EXPECT_TRUE(Connected(*bar)) << Report();
    EXPECT_GE(TicksOf(back, IsRequestToBar2).size(), 2u);
    for (std::size_t i = back; i < sentAt.size(); ++i)
        EXPECT_FALSE(IsRequestToBar2(sentAt[i].frame) && IsConnectRequest(sentAt[i].frame))
            << "command " << static_cast<int>(sentAt[i].frame.Cmd()) << " at tick " << sentAt[i].tick;
    EXPECT_EQ(Word(), OUTPUT_ALL_RUNNING);

    // Its port reported empty, it is lost as before, and the output word
    // shows it.
    units.EmptyPort(0, 2);
    ASSERT_TRUE(
        RunUntil([bar] { return DeviceParts::Status(*bar).m_DevState.load() == DEVSTATE_LOST; }, 40 * kTicksPerSecond))
        << Report();
    EXPECT_TRUE(RunUntil([this] { return (Word() & OUTPUT_ALARM) != 0; }, 50)) << std::hex << Word();
    EXPECT_TRUE(RunUntil([] { return (TestProgram().Lost.LostDeviceMask.load() & 0x2u) != 0; }, 40 * kTicksPerSecond))
        << Report();
}

// The bar on port 2 (unit 2), silent from the start of `begin` while it
// boots: it is asked on its connect road again and again, not given up as
// lost over thirty requests, and connected as soon as it answers. (A
// restarted bar is given up after 40 time-outs and restarted again by the
// port list's rescan; a rebooted one is asked without end.)
class SilentWhileBootingTest : public RecoveryFixture {
protected:
    ::testing::AssertionResult AskedUntilItAnswers(const std::function<void(CZTDevice&)>& begin) {
        CZTDevice* bar = FindPortDeviceByUnit(2);
        if (bar == nullptr)
            return ::testing::AssertionFailure() << "no bar on unit 2";
        script.Change(0x76, 2, [](sim::SimDevice& d) { d.silent = true; });
        begin(*bar);
        if (HasFatalFailure())
            return ::testing::AssertionFailure() << "the start failed";
        const std::size_t from = sentAt.size();
        bool lost = false;
        // Thirty requests: as long as a reboot may take.
        const bool asked = RunUntil(
            [&] {
                lost = lost || DeviceParts::Status(*bar).m_DevState.load() == DEVSTATE_LOST;
                return TicksOf(from, IsRequestToBar2).size() >= 30;
            },
            60 * kTicksPerSecond);
        if (!asked)
            return ::testing::AssertionFailure() << "the bar was not asked again\n" << Report();
        if (lost)
            return ::testing::AssertionFailure() << "the booting bar was given up as lost\n" << Report();
        script.Change(0x76, 2, [](sim::SimDevice& d) { d.silent = false; });
        if (!RunUntil([&] { return Connected(*bar); }, 10 * kTicksPerSecond))
            return ::testing::AssertionFailure() << "the bar did not connect again\n" << Report();
        return ::testing::AssertionSuccess();
    }
};

TEST_F(SilentWhileBootingTest, RebootedBarIsAskedUntilItAnswers) {
    ASSERT_TRUE(ConnectAll()) << Report();
    EXPECT_TRUE(AskedUntilItAnswers([](CZTDevice& bar) { DeviceParts::Requests(bar).m_bRebootReq = 1; }));
}

// Lost with its port emptied, then back on it but silent while it boots:
// on its way back it is asked again at every time-out, forty of them, more
// than a reboot's thirty requests.
TEST_F(SilentWhileBootingTest, LostBarFoundOnItsPortAgainIsAskedUntilItAnswers) {
    ASSERT_TRUE(ConnectAll()) << Report();
    EXPECT_TRUE(AskedUntilItAnswers([this](CZTDevice& bar) {
        sim::SimDevice same;
        script.Change(0x76, 2, [&](sim::SimDevice& d) { same = d; });
        units.EmptyPort(0, 2);
        ASSERT_TRUE(
            RunUntil([&] { return DeviceParts::Status(bar).m_DevState.load() == DEVSTATE_LOST; }, 40 * kTicksPerSecond))
            << Report();
        units.FillPort(0, 2, same);
        ASSERT_TRUE(RunUntil([&] { return DeviceParts::Status(bar).m_DevState.load() == DEVSTATE_RESTARTED; },
                             20 * kTicksPerSecond))
            << Report();
    }));
}

// A sensor on port 3 of the backplane (unit 3) that answers its first ten
// connect requests with its status, and is given up.
class ConnectRoadTest : public RecoveryFixture {
protected:
    void SetUp() override {
        RecoveryFixture::SetUp();
        sim::SimDevice sensor;
        sensor.pid = 0x75;
        sensor.version = "V1.0.3";
        sensor.name = "Sensor 3";
        sensor.wrongReplies = 10;
        units.AddPortDevice(0, 3, sensor);
        dev = FindPortDeviceByUnit(3);
        ASSERT_NE(dev, nullptr);
        auto wrongRepliesLeft = [this] {
            int left = -1;
            script.Change(0x75, 3, [&](sim::SimDevice& d) { left = d.wrongReplies; });
            return left;
        };
        ASSERT_TRUE(RunUntil([&] { return wrongRepliesLeft() == 0; }, 3000)) << Report();
        // Given up, the device counts as lost: the output word shows it.
        ASSERT_TRUE(RunUntil([this] { return (Word() & OUTPUT_ALARM) != 0; }, 50)) << std::hex << Word();
    }

    // Runs until the backplane is asked for its port list again, at most
    // 20 s; false when the output word stopped showing the loss before.
    ::testing::AssertionResult RunUntilThePortListIsAsked() {
        const int from = ticks;
        const std::size_t sent = sentAt.size();
        bool alarmHeld = true;
        const bool asked = RunUntil(
            [&] {
                if (!TicksOf(sent, [](const sim::RecordedFrame& f) { return IsPortListRequestOf(f, 0); }).empty())
                    return true;
                alarmHeld = alarmHeld && (Word() & OUTPUT_ALARM) != 0 && (Word() & OUTPUT_ALL_RUNNING) == 0;
                return false;
            },
            20 * kTicksPerSecond);
        if (!asked)
            return ::testing::AssertionFailure() << "the port list was never asked again\n" << Report();
        if (!alarmHeld)
            return ::testing::AssertionFailure() << "the output word stopped showing the loss\n" << Report();
        if (ticks - from > 16 * kTicksPerSecond)  // the 15-s rescan
            return ::testing::AssertionFailure() << "asked after " << ticks - from << " ticks\n" << Report();
        return ::testing::AssertionSuccess();
    }

    const CZTDevice* dev = nullptr;
};

TEST_F(ConnectRoadTest, DeviceGivenUpIsLostAndConnectedAgainOnTheRescan) {
    ASSERT_TRUE(RunUntilThePortListIsAsked());
    // Answering properly now, it is connected as the device it is.
    ASSERT_TRUE(RunUntil([this] { return Connected(*dev); }, 5 * kTicksPerSecond)) << Report();
    EXPECT_EQ(DeviceParts::Identity(*dev).m_nPID, 0x75);
    EXPECT_STREQ(DeviceParts::Identity(*dev).m_szDeviceName, "Sensor 3");
    EXPECT_TRUE(RunUntil([this] { return Word() == OUTPUT_ALL_RUNNING; }, 5 * kTicksPerSecond)) << std::hex << Word();
}

TEST_F(ConnectRoadTest, DeviceGivenUpAndTakenOffItsPortIsNoLongerLost) {
    units.EmptyPort(0, 3);
    ASSERT_TRUE(RunUntilThePortListIsAsked());
    ASSERT_TRUE(RunUntil([this] { return Word() == OUTPUT_ALL_RUNNING; }, 5 * kTicksPerSecond)) << std::hex << Word();
    RunTicks(20 * kTicksPerSecond);  // past the next rescan
    EXPECT_EQ(Word(), OUTPUT_ALL_RUNNING);
    EXPECT_EQ(DeviceParts::Status(*dev).m_DevState, DEVSTATE_NOT_CONNECTED);
    EXPECT_EQ(DeviceParts::Identity(*dev).m_nPID, 0);
}

}  // namespace
