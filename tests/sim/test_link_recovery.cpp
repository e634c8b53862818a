// The installation comes back by itself: the backplane lost in the middle of
// the remote-I/O exchanges, and a device given up on its connect road, both
// against the simulated installation with the remote-I/O link on.
#include <gtest/gtest.h>

#include <functional>

#include "test_recovery_fixture.h"

namespace {

using namespace simtest;

bool IsPortListRequestOf(const sim::RecordedFrame& f, uint8_t unit) {
    return !f.belIo && f.Dst() == ADDR_BACKPLANE && f.Unit() == unit && f.Cmd() == QLX_BP_MSGID_GET_DEVICE_PID;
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

// A bar on port 2 of the backplane (unit 2) that stays on its port but stops
// answering: its polls go unanswered, the backplane still lists it, and the
// panel gives it up as lost after ten unanswered requests in a row.
TEST_F(LinkRecoveryTest, ConnectedBarThatFallsSilentIsLost) {
    ASSERT_TRUE(ConnectAll()) << Report();
    CZTDevice* bar = FindPortDeviceByUnit(2);
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(script.Change(0x76, 2, [](sim::SimDevice& d) { d.silent = true; }));
    EXPECT_TRUE(RunUntil([bar] { return bar->m_DevState.load() == DEVSTATE_LOST; }, 10 * kTicksPerSecond))
        << "timeouts " << static_cast<int>(bar->m_DevTimeoutCntr.load()) << "\n"
        << Report();
    // The output word shows the loss.
    EXPECT_TRUE(RunUntil([this] { return (Word() & OUTPUT_ALARM) != 0; }, 50)) << std::hex << Word();
    // The others go on being polled normally.
    for (int unit : {1, 7, 15})
        EXPECT_TRUE(Connected(*FindPortDeviceByUnit(unit))) << unit;
}

// The bar on port 2 (unit 2), silent from the start of `begin` while it
// boots: it is asked on its connect road again and again, never given up
// as lost however long it takes, and connected as soon as it answers.
class SilentWhileBootingTest : public RecoveryFixture {
protected:
    static bool IsRequestToBar(const sim::RecordedFrame& f) { return !f.belIo && f.Dst() == 0x76 && f.Unit() == 2; }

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
        // Three times the unanswered requests that give a connected device up.
        const bool asked = RunUntil(
            [&] {
                lost = lost || bar->m_DevState.load() == DEVSTATE_LOST;
                return TicksOf(from, IsRequestToBar).size() >= 30;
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
    EXPECT_TRUE(AskedUntilItAnswers([](CZTDevice& bar) { bar.m_bRebootReq = 1; }));
}

// Given up while silent, found on its port again by the rescan of the lost
// ports: on its way back it is asked until it answers.
TEST_F(SilentWhileBootingTest, LostBarFoundOnItsPortAgainIsAskedUntilItAnswers) {
    ASSERT_TRUE(ConnectAll()) << Report();
    EXPECT_TRUE(AskedUntilItAnswers([this](CZTDevice& bar) {
        ASSERT_TRUE(RunUntil([&] { return bar.m_DevState.load() == DEVSTATE_LOST; }, 10 * kTicksPerSecond));
        ASSERT_TRUE(RunUntil([&] { return bar.m_DevState.load() == DEVSTATE_RESTARTED; }, 20 * kTicksPerSecond))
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
    EXPECT_EQ(dev->m_nPID, 0x75);
    EXPECT_STREQ(dev->m_szDeviceName, "Sensor 3");
    EXPECT_TRUE(RunUntil([this] { return Word() == OUTPUT_ALL_RUNNING; }, 5 * kTicksPerSecond)) << std::hex << Word();
}

TEST_F(ConnectRoadTest, DeviceGivenUpAndTakenOffItsPortIsNoLongerLost) {
    units.EmptyPort(0, 3);
    ASSERT_TRUE(RunUntilThePortListIsAsked());
    ASSERT_TRUE(RunUntil([this] { return Word() == OUTPUT_ALL_RUNNING; }, 5 * kTicksPerSecond)) << std::hex << Word();
    RunTicks(20 * kTicksPerSecond);  // past the next rescan
    EXPECT_EQ(Word(), OUTPUT_ALL_RUNNING);
    EXPECT_EQ(dev->m_DevState, DEVSTATE_NOT_CONNECTED);
    EXPECT_EQ(dev->m_nPID, 0);
}

}  // namespace
