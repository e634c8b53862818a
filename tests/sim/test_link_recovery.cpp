// The installation comes back by itself: the backplane lost in the middle of
// the remote-I/O exchanges, and a device given up on its connect road, both
// against the simulated installation with the remote-I/O link on.
#include <gtest/gtest.h>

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
        ASSERT_TRUE(RunUntil([] { return BelIoFramePending.load() != 0; }, 100)) << Report();
        RunTicks(loss * 3);
        ASSERT_TRUE(LoseBackplaneFor(12 * kTicksPerSecond));
        const uint32_t belIoReplies = BelIoMsgRxCount.load();
        ASSERT_TRUE(RunUntil([&] { return AllBack(belIoReplies); }, 20 * kTicksPerSecond)) << Report();
    }
}

TEST_F(LinkRecoveryTest, DeviceGivenUpOnItsConnectRoadIsLostAndConnectedAgainOnTheRescan) {
    // A sensor on port 3 of the backplane (unit 3) answers its first ten
    // connect requests with its status.
    sim::SimDevice sensor;
    sensor.pid = 0x75;
    sensor.version = "V1.0.3";
    sensor.name = "Sensor 3";
    sensor.wrongReplies = 10;
    units.AddPortDevice(0, 3, sensor);
    const CZTDevice* dev = FindPortDeviceByUnit(3);
    ASSERT_NE(dev, nullptr);
    auto wrongRepliesLeft = [this] {
        int left = -1;
        script.Change(0x75, 3, [&](sim::SimDevice& d) { left = d.wrongReplies; });
        return left;
    };
    ASSERT_TRUE(RunUntil([&] { return wrongRepliesLeft() == 0; }, 3000)) << Report();

    // Given up, the device counts as lost: the output word shows it, until
    // the port list is asked again, on the rescan timer.
    ASSERT_TRUE(RunUntil([this] { return (Word() & OUTPUT_ALARM) != 0; }, 50)) << std::hex << Word();
    const int givenUp = ticks;
    const std::size_t from = sentAt.size();
    bool alarmHeld = true;
    ASSERT_TRUE(RunUntil(
        [&] {
            if (!TicksOf(from, [](const sim::RecordedFrame& f) { return IsPortListRequestOf(f, 0); }).empty())
                return true;
            alarmHeld = alarmHeld && (Word() & OUTPUT_ALARM) != 0 && (Word() & OUTPUT_ALL_RUNNING) == 0;
            return false;
        },
        20 * kTicksPerSecond))
        << "the port list was never asked again\n"
        << Report();
    EXPECT_TRUE(alarmHeld);
    EXPECT_LE(ticks - givenUp, 16 * kTicksPerSecond);  // the 15-s rescan

    // Answering properly now, it is connected as the device it is.
    ASSERT_TRUE(RunUntil([dev] { return Connected(*dev); }, 5 * kTicksPerSecond)) << Report();
    EXPECT_EQ(dev->m_nPID, 0x75);
    EXPECT_STREQ(dev->m_szDeviceName, "Sensor 3");
    EXPECT_TRUE(RunUntil([this] { return Word() == OUTPUT_ALL_RUNNING; }, 5 * kTicksPerSecond)) << std::hex << Word();
}

}  // namespace
