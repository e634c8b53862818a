// A long run of the simulated installation on the test clock: its devices
// with the parameter lists and measured values of their kinds, the
// remote-I/O link on, faults on the replies one after another, and the
// backplane lost again and again. After every loss the whole installation is
// back and every device is polled.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "sim/demo_installation.h"
#include "test_recovery_fixture.h"

namespace {

using namespace simtest;

class InstallationSoakTest : public RecoveryFixture {
protected:
    void SetUp() override {
        RecoveryFixture::SetUp();
        script.ForEach([](sim::SimDevice& d) { sim::AddKindData(d); });
        script.SetRemoteInputWord(sim::kDemoRemoteInputWord);
    }

    void SetDeviceSilent(uint8_t pid, uint8_t unit, bool silent) {
        script.Change(pid, unit, [silent](sim::SimDevice& d) { d.silent = silent; });
    }

    // Runs `window` ticks: true when each device of the installation had a
    // poll in them.
    bool AllPolledWithin(int window) {
        RunTicks(window);
        struct Device {
            uint8_t pid;
            uint8_t unit;
        };
        for (const Device d : {Device{0x75, 1}, Device{0x76, 2}, Device{0x76, 7}, Device{0x78, 15}}) {
            const auto polls = TicksOf(0, [d](const sim::RecordedFrame& f) {
                return !f.belIo && f.Dst() == d.pid && f.Unit() == d.unit && f.Cmd() == QLX_MSGID_BUMP;
            });
            if (polls.empty() || polls.back() < ticks - window)
                return false;
        }
        return true;
    }
};

// A fault of the bus or of a peer, set for a while and then taken away.
struct SoakFault {
    const char* what;
    std::function<void(bool on)> set;
};

TEST_F(InstallationSoakTest, FaultsAndRepeatedBackplaneLossesAlwaysEndWithTheWholeInstallationBack) {
    using FaultKind = sim::FaultKind;
    const SoakFault faults[] = {
        {"spoiled check values",
         [this](bool on) {
             if (on)
                 bus.AddFault({FaultKind::BadCrc, -1, -1, 6});
         }},
        {"noise before the replies",
         [this](bool on) {
             if (on)
                 bus.AddFault({FaultKind::Noise, -1, -1, 10, 7});
         }},
        {"replies in pieces",
         [this](bool on) {
             if (on)
                 bus.AddFault({FaultKind::Split, -1, -1, 10, 3});
         }},
        {"late replies",
         [this](bool on) {
             if (on)
                 bus.AddFault({FaultKind::Late, -1, -1, 4, 30});
         }},
        {"lost replies",
         [this](bool on) {
             if (on)
                 bus.AddFault({FaultKind::Drop, -1, -1, 6});
         }},
        {"lost remote-I/O replies",
         [this](bool on) {
             if (on)
                 bus.AddFault({FaultKind::Drop, 0, 0, 6});
         }},
        {"box 1 silent", [this](bool on) { units.SetSilent(1, on); }},
        {"bar 7 silent", [this](bool on) { SetDeviceSilent(0x76, 7, on); }},
        {"sensor 1 silent", [this](bool on) { SetDeviceSilent(0x75, 1, on); }},
    };
    std::mt19937 pick(37);  // the same run every time

    ASSERT_TRUE(ConnectAll(60 * kTicksPerSecond)) << Report();
    ASSERT_TRUE(RunUntil([this] { return AllBack(0); }, 10 * kTicksPerSecond)) << Report();
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        for (int i = 0; i < 4; ++i) {
            const SoakFault& fault = faults[pick() % std::size(faults)];
            SCOPED_TRACE(fault.what);
            fault.set(true);
            RunTicks(5 * kTicksPerSecond);
            fault.set(false);
            bus.ClearFaults();
        }
        RunTicks(static_cast<int>(pick() % 50));
        ASSERT_TRUE(LoseBackplaneFor(12 * kTicksPerSecond));
        const uint32_t belIoReplies = Counters.BelIoMsgRxCount.load();
        ASSERT_TRUE(RunUntil([&] { return AllBack(belIoReplies); }, 40 * kTicksPerSecond)) << Report();
        EXPECT_TRUE(AllPolledWithin(5 * kTicksPerSecond)) << Report();
    }
}

}  // namespace
