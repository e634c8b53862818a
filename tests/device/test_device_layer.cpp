// The device layer's owner against the simulated installation on an
// in-process line, with no screen at all: the test's thread does what the
// panel's threads do, in order: the serial news the owner's handler takes
// from the thread's queue (user-interface thread), one decision of the
// owner's scheduler (poll thread), then the owner's device timers of one
// 10 ms tick (window timer). A pass waits for the reply the bus sends on
// time, so the counted passes do not depend on the machine's speed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "core/settings.h"
#include "core/trace.h"
#include "device/backplane.h"
#include "device/devicelayer.h"
#include "device/globals.h"
#include "platform/msgqueue.h"
#include "platform/testroot.h"
#include "sim/simbus.h"
#include "sim/simmainunits.h"
#include "sim/simpeers.h"
#include "tests/sim/reply_wait.h"
#include "tests/support/test_program.h"

namespace {

using namespace std::chrono_literals;

// Whoever the owner tells of its all-devices command.
struct ListenerSpy : AllDevicesListener {
    void AllDevicesCommanded() override { ++told; }
    int told = 0;
};

class DeviceLayerOwner : public ::testing::Test {
protected:
    void SetUp() override {
        root = std::make_unique<TempPanelRoot>();
        std::filesystem::create_directories(std::filesystem::path(root->Host()) / "StorageCard" / "LogFiles");
        EnsureMessageQueue();
        Drain();
        ResetTraceForTest();
        ResetSettingsForTest();
        ResetDeviceGlobalsForTest(TestProgram(), TestPopupRequests());
        ASSERT_EQ(ProbeStorageCard(), 1);
        TheSettings().RS485Comport = 7;
        sim::AddScenarioInstallation(units);
        script.Install(bus);
        units.Install(bus);
        ASSERT_TRUE(bus.OpenInProcess(root->HostPath("com7")));
        ::setenv("OSTREL_COM7", bus.SlavePath().c_str(), 1);
        TestProgram().Run.AppRunning = 1;
        layer = std::make_unique<CDeviceLayer>(TestProgram(), TestPopupRequests(), TheSettings(), TheUserSession(),
                                               TheServiceValues());
        layer->SetAllDevicesListener(&listener);
        layer->WireUnits();
        ASSERT_TRUE(layer->OpenSerialPort());
    }
    void TearDown() override {
        layer.reset();
        bus.Close();
        Drain();
        TestProgram().Run.AppRunning = 0;
        ResetDeviceGlobalsForTest(TestProgram(), TestPopupRequests());
        ResetTraceForTest();
        ResetSettingsForTest();
        ::unsetenv("OSTREL_COM7");
        root.reset();
    }

    static void Drain() {
        MSG msg{};
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
    // The thread's queue as the user-interface thread takes it: the serial
    // news goes to the owner's handler of it.
    static void PumpNews(DWORD ms) {
        WaitMessageTimeout(ms);
        MSG msg{};
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
            HandleThreadMessage(msg);
    }

    void Pass() {
        DeviceLink& link = layer->Link();
        PumpNews(0);
        layer->ScheduleDevicePoll();
        const auto end = std::chrono::steady_clock::now() + 5s;  // a hang only
        auto waiting = [&] {
            if (link.Wire.TxBusy.load())
                return true;
            const bool belIo =
                belIoReply.Waiting(link.Counters.BelIoMsgCount.load(), link.Wire.BelIoFramePending.load() != 0,
                                   link.Wire.BelIoRxFrameAvail.load() != 0 || link.Wire.BelIoRxFrameError.load() != 0);
            const bool qlx =
                qlxReply.Waiting(link.Counters.QlxMsgCount.load(),
                                 link.Wire.FramePending.load() != 0 && !link.Timing.BcstFramePending.load(),
                                 link.Wire.RxFrameAvailable.load() != 0 || link.Wire.RxFrameError.load() != 0);
            return belIo || qlx;
        };
        while (waiting() && std::chrono::steady_clock::now() < end)
            PumpNews(1);
        PumpNews(0);
        layer->TimerTick();
    }
    bool RunUntil(const std::function<bool()>& done, int maxPasses) {
        for (int i = 0; i < maxPasses; ++i) {
            if (done())
                return true;
            Pass();
        }
        return done();
    }
    // The frames recorded from index from on with command cmd (to unit, or to any when -1).
    std::size_t FramesOf(std::size_t from, uint8_t cmd, int unit = -1, int dst = -1) const {
        std::size_t n = 0;
        for (const sim::RecordedFrame& f : bus.RecordedSince(from))
            if (!f.belIo && f.Cmd() == cmd && (unit < 0 || f.Unit() == unit) && (dst < 0 || f.Dst() == dst))
                ++n;
        return n;
    }
    CZTDevice* Port(int unit) const { return layer->Link().Tables.FindPortDeviceByUnit(unit); }

    std::unique_ptr<TempPanelRoot> root;
    sim::CSimScript script;
    sim::CSimMainUnits units{script};
    sim::CSimBus bus;  // after the peers it calls: it stops first
    ListenerSpy listener;
    std::unique_ptr<CDeviceLayer> layer;
    simtest::ReplyWait qlxReply{bus, false};
    simtest::ReplyWait belIoReply{bus, true};
};

TEST_F(DeviceLayerOwner, ConnectsPollsWritesAParameterAndSetsTheModeOfAllDevices) {
    // Connect: every device of the installation has its parameters and the
    // system is ready.
    const std::vector<int> installed{1, 2, 7, 15};
    ASSERT_TRUE(RunUntil(
        [&] {
            for (int unit : installed) {
                const CZTDevice* d = Port(unit);
                if (d == nullptr || !d->m_bParamsValid.load() || d->m_ThreadState != THREAD_STATE_CHECK_NEW_COMMAND)
                    return false;
            }
            return layer->AllDevicesOk() && layer->Link().MainUnits.Backplane0Online.load() != 0;
        },
        20000));
    ASSERT_NE(layer->Unit(0), nullptr);
    EXPECT_EQ(layer->Unit(0), &layer->Link().Tables.MainDevices[0]);

    // Poll: each connected device has its turn again and again.
    std::size_t from = bus.RecordedCount();
    for (int i = 0; i < 600; ++i)
        Pass();
    for (int unit : installed)
        EXPECT_GE(FramesOf(from, QLX_MSGID_BUMP, unit), 2u) << unit;

    // A parameter write: the record goes out as one set-parameter frame to
    // its device, whose write then ends.
    CZTDevice& d = *Port(1);
    ParamRecord record{};
    record.INDEX = 3;
    record.QID = 103;
    record.TYPE = PARAM_TYPE_UINT16;
    record.RD_WR = 3;
    record.VALUE = 1111;
    from = bus.RecordedCount();
    ASSERT_TRUE(d.QueueParamWrite(record));
    ASSERT_TRUE(
        RunUntil([&] { return d.m_bSetParamReq.load() == 0 && FramesOf(from, QLX_MSGID_SET_PARAM, 1) > 0; }, 2000));
    EXPECT_EQ(FramesOf(from, QLX_MSGID_SET_PARAM, 1), 1u);

    // Run and Standby of all devices: one broadcast set-control each, every
    // device commanded to the mode, and the listener told.
    for (int run : {1, 0}) {
        SCOPED_TRACE(run);
        for (int unit : installed)
            Port(unit)->m_nModeRetryCntr = 500;  // no set-control of a device's own in the ticks below
        from = bus.RecordedCount();
        const int told = listener.told;
        layer->SetStateAllDevices(run);
        EXPECT_EQ(listener.told, told + 1);
        for (int i = 0; i < 300; ++i)
            Pass();
        EXPECT_EQ(FramesOf(from, QLX_MSGID_SET_CONTROL, -1, ADDR_BROADCAST), 1u);
        for (int unit : installed)
            EXPECT_EQ(Port(unit)->m_ControlByte.load() & CONTROL_MODE_MASK,
                      run ? CONTROL_MODE_RUN : CONTROL_MODE_STANDBY)
                << unit;
    }
}

// An empty port's object at rest costs the window timer's tick only its
// mode retry, which keeps the phase the whole timer work gives it; an
// object with a countdown running gets the whole timer work.
TEST_F(DeviceLayerOwner, AnEmptyPortAtRestKeepsItsModeRetryInStepWithTheWholeTimerWork) {
    CZTDevice& empty = layer->Link().Tables.PortDevices[PORT_DEVICE_COUNT - 1];
    CZTDevice& forwarding = layer->Link().Tables.PortDevices[PORT_DEVICE_COUNT - 2];
    ASSERT_EQ(empty.m_nModeRetryCntr.load(), forwarding.m_nModeRetryCntr.load());
    const int start = empty.m_nModeRetryCntr.load();
    forwarding.m_nFwdRetryCntr = 3;
    EXPECT_TRUE(empty.TimerAtRest());
    EXPECT_FALSE(forwarding.TimerAtRest());
    for (int tick = 1; tick <= 1234; ++tick) {
        layer->TimerTick();
        if (tick == 1) {
            EXPECT_EQ(empty.m_nModeRetryCntr.load(), start - 1);
        }
        if (tick == 3) {
            EXPECT_EQ(forwarding.m_bFwdPending.load(), 1);
        }
        ASSERT_EQ(empty.m_nModeRetryCntr.load(), forwarding.m_nModeRetryCntr.load()) << tick;
    }
    EXPECT_TRUE(forwarding.TimerAtRest());  // its countdown ran out
}

// The same for an extension box that is not there: its rescan and its mode
// retry keep the phase that the whole timer work gives them.
TEST_F(DeviceLayerOwner, AnAbsentBoxAtRestRescansInStepWithTheWholeTimerWork) {
    CZTDeviceBackplane& absent = *layer->Unit(4);
    CZTDeviceBackplane& counting = *layer->Unit(3);
    DeviceLink& link = layer->Link();
    absent.m_nRescanCntr = counting.m_nRescanCntr = 250;
    ASSERT_EQ(absent.m_nModeRetryCntr.load(), counting.m_nModeRetryCntr.load());
    counting.m_nRescanLostCntr = 2000;  // a countdown running: the whole timer work
    EXPECT_TRUE(absent.AbsentUnitAtRest());
    EXPECT_FALSE(counting.AbsentUnitAtRest());
    for (int tick = 1; tick <= 1234; ++tick) {
        link.MainUnits.RescanRequest[3] = link.MainUnits.RescanRequest[4] = 0;
        layer->TimerTick();
        ASSERT_EQ(absent.m_nModeRetryCntr.load(), counting.m_nModeRetryCntr.load()) << tick;
        ASSERT_EQ(absent.m_nRescanCntr.load(), counting.m_nRescanCntr.load()) << tick;
        ASSERT_EQ(link.MainUnits.RescanRequest[4].load(), link.MainUnits.RescanRequest[3].load()) << tick;
        if (tick == 250) {
            EXPECT_EQ(link.MainUnits.RescanRequest[4].load(), 1);
        }
    }
    // A port's alarm is the box's to show: the whole timer work takes it.
    absent.Child(1)->m_StatusByte = STATUS_ALARM;
    EXPECT_FALSE(absent.AbsentUnitAtRest());
    layer->TimerTick();
    EXPECT_EQ(absent.m_bDevAlrm.load(), 1);
}

}  // namespace
