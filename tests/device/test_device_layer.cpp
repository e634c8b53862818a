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
#include <thread>
#include <utility>
#include <vector>

#include "core/settings.h"
#include "core/trace.h"
#include "device/backplane.h"
#include "device/devicelayer.h"
#include "device/deviceparts.h"
#include "device/devicetables.h"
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
                if (d == nullptr || !DeviceParts::Params(*d).m_bParamsValid.load() ||
                    DeviceParts::LinkState(*d).m_ThreadState != THREAD_STATE_CHECK_NEW_COMMAND)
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
    ASSERT_TRUE(RunUntil(
        [&] {
            return DeviceParts::Requests(d).m_bSetParamReq.load() == 0 && FramesOf(from, QLX_MSGID_SET_PARAM, 1) > 0;
        },
        2000));
    EXPECT_EQ(FramesOf(from, QLX_MSGID_SET_PARAM, 1), 1u);

    // Run and Standby of all devices: one broadcast set-control each, every
    // device commanded to the mode, and the listener told.
    for (int run : {1, 0}) {
        SCOPED_TRACE(run);
        for (int unit : installed)
            DeviceParts::LinkState(*Port(unit)).m_nModeRetryCntr =
                500;  // no set-control of a device's own in the ticks below
        from = bus.RecordedCount();
        const int told = listener.told;
        layer->SetStateAllDevices(run);
        EXPECT_EQ(listener.told, told + 1);
        for (int i = 0; i < 300; ++i)
            Pass();
        EXPECT_EQ(FramesOf(from, QLX_MSGID_SET_CONTROL, -1, ADDR_BROADCAST), 1u);
        for (int unit : installed)
            EXPECT_EQ(DeviceParts::Requests(*Port(unit)).m_ControlByte.load() & CONTROL_MODE_MASK,
                      run ? CONTROL_MODE_RUN : CONTROL_MODE_STANDBY)
                << unit;
    }
}

// An empty port's object at rest is set aside by the window timer's tick:
// its mode retry, looked at from outside, keeps the phase the whole timer
// work gives it, and its forward retry runs out on the tick it does there;
// an object whose calibration counts gets the whole timer work until that
// ran out.
TEST_F(DeviceLayerOwner, AnEmptyPortAtRestKeepsItsModeRetryInStepWithTheWholeTimerWork) {
    CZTDevice& empty = layer->Link().Tables.PortDevices[PORT_DEVICE_COUNT - 1];
    CZTDevice& calibrating = layer->Link().Tables.PortDevices[PORT_DEVICE_COUNT - 2];
    ASSERT_EQ(DeviceParts::LinkState(empty).m_nModeRetryCntr.load(),
              DeviceParts::LinkState(calibrating).m_nModeRetryCntr.load());
    const int start = DeviceParts::LinkState(empty).m_nModeRetryCntr.load();
    DeviceParts::Identity(calibrating).m_nDeviceClass = DEVCLASS_CHARGER;  // its calibration counts
    DeviceParts::LinkState(calibrating).m_nCalibCntr = 3;
    DeviceParts::LinkState(empty).m_nFwdRetryCntr = DeviceParts::LinkState(calibrating).m_nFwdRetryCntr = 3;
    EXPECT_TRUE(empty.TimerAtRest());
    EXPECT_FALSE(calibrating.TimerAtRest());
    for (int tick = 1; tick <= 1234; ++tick) {
        layer->TimerTick();
        if (tick == 1) {
            EXPECT_EQ(layer->TimerLeft(empty, DeviceParts::LinkState(empty).m_nModeRetryCntr), start - 1);
            EXPECT_TRUE(layer->TimerSetAside(empty));
            EXPECT_FALSE(layer->TimerSetAside(calibrating));
        }
        ASSERT_EQ(DeviceParts::Requests(empty).m_bFwdPending.load(),
                  DeviceParts::Requests(calibrating).m_bFwdPending.load())
            << tick;
        if (tick == 3) {
            EXPECT_EQ(DeviceParts::Requests(empty).m_bFwdPending.load(), 1);
        }
        ASSERT_EQ(layer->TimerLeft(empty, DeviceParts::LinkState(empty).m_nModeRetryCntr),
                  layer->TimerLeft(calibrating, DeviceParts::LinkState(calibrating).m_nModeRetryCntr))
            << tick;
        // The one that ran out was taken up on that tick and counted down by the whole timer work.
        if (tick % MODE_RETRY_TICKS == start % MODE_RETRY_TICKS) {
            EXPECT_EQ(DeviceParts::LinkState(empty).m_nModeRetryCntr.load(), MODE_RETRY_TICKS) << tick;
        }
    }
    EXPECT_TRUE(calibrating.TimerAtRest());  // its calibration ran out
    EXPECT_TRUE(layer->TimerSetAside(calibrating));
}

// The same for an extension box that is not there: its rescan, its lost
// port's rescan and its mode retry keep the phase that the whole timer
// work gives them.
TEST_F(DeviceLayerOwner, AnAbsentBoxAtRestRescansInStepWithTheWholeTimerWork) {
    CZTDeviceBackplane& absent = *layer->Unit(4);
    CZTDeviceBackplane& counting = *layer->Unit(3);
    DeviceLink& link = layer->Link();
    DeviceParts::LinkState(absent).m_nRescanCntr = DeviceParts::LinkState(counting).m_nRescanCntr = 250;
    DeviceParts::MainUnit(absent).m_nRescanLostCntr = DeviceParts::MainUnit(counting).m_nRescanLostCntr = 700;
    ASSERT_EQ(DeviceParts::LinkState(absent).m_nModeRetryCntr.load(),
              DeviceParts::LinkState(counting).m_nModeRetryCntr.load());
    DeviceParts::LinkState(counting).m_nCalibCntr =
        2000;  // a countdown that counts for some classes only: the whole timer work
    EXPECT_TRUE(absent.MainUnitAtRest());
    EXPECT_FALSE(counting.MainUnitAtRest());
    for (int tick = 1; tick <= 1234; ++tick) {
        link.MainUnits.RescanRequest[3] = link.MainUnits.RescanRequest[4] = 0;
        DeviceParts::Requests(absent).m_bGetAllDevicePidReq = DeviceParts::Requests(counting).m_bGetAllDevicePidReq = 0;
        layer->TimerTick();
        ASSERT_EQ(layer->TimerLeft(absent, DeviceParts::LinkState(absent).m_nModeRetryCntr),
                  layer->TimerLeft(counting, DeviceParts::LinkState(counting).m_nModeRetryCntr))
            << tick;
        ASSERT_EQ(layer->TimerLeft(absent, DeviceParts::LinkState(absent).m_nRescanCntr),
                  layer->TimerLeft(counting, DeviceParts::LinkState(counting).m_nRescanCntr))
            << tick;
        ASSERT_EQ(layer->TimerLeft(absent, DeviceParts::MainUnit(absent).m_nRescanLostCntr),
                  layer->TimerLeft(counting, DeviceParts::MainUnit(counting).m_nRescanLostCntr))
            << tick;
        ASSERT_EQ(link.MainUnits.RescanRequest[4].load(), link.MainUnits.RescanRequest[3].load()) << tick;
        ASSERT_EQ(DeviceParts::Requests(absent).m_bGetAllDevicePidReq.load(),
                  DeviceParts::Requests(counting).m_bGetAllDevicePidReq.load())
            << tick;
        if (tick == 250) {
            EXPECT_EQ(link.MainUnits.RescanRequest[4].load(), 1);
        }
        if (tick == 700) {
            EXPECT_EQ(DeviceParts::Requests(absent).m_bGetAllDevicePidReq.load(), 1);
        }
        if (tick == 2) {
            EXPECT_TRUE(layer->TimerSetAside(absent));
        }
    }
    // A port's alarm is the box's to show: the whole timer work takes it.
    DeviceParts::Status(*absent.Child(1)).m_StatusByte = STATUS_ALARM;
    EXPECT_FALSE(absent.MainUnitAtRest());
    layer->TimerTick();
    EXPECT_EQ(DeviceParts::MainUnit(absent).m_bDevAlrm.load(), 1);
    EXPECT_FALSE(layer->TimerSetAside(absent));
}

// What the whole timer work leaves in a device object that a tick can
// change: every countdown (those an object aside keeps as the layer tells
// them), the requests and flags it raises, and its control byte.
std::vector<long> TimerFields(const CDeviceLayer& layer, const CZTDevice& d) {
    auto left = [&](const CountdownWord& c) { return static_cast<long>(layer.TimerLeft(d, c)); };
    std::vector<long> f{left(DeviceParts::LinkState(d).m_nModeRetryCntr),
                        left(DeviceParts::LinkState(d).m_nRescanCntr),
                        left(DeviceParts::LinkState(d).m_nFwdRetryCntr),
                        left(DeviceParts::LinkState(d).m_nWaitCntr),
                        left(DeviceParts::LinkState(d).m_nSnapshotCntr),
                        left(DeviceParts::LinkState(d).m_nDataLogCntr),
                        left(DeviceParts::LinkState(d).m_nRemIoCheckCntr),
                        DeviceParts::Requests(d).m_bFwdPending.load(),
                        DeviceParts::Requests(d).m_bSetControlReq.load(),
                        DeviceParts::Requests(d).m_ControlByte.load(),
                        DeviceParts::Requests(d).m_bRefreshLastWarningReq.load(),
                        DeviceParts::Requests(d).m_bRefreshLastAlarmReq.load(),
                        DeviceParts::Requests(d).m_bRefreshTimeRunningReq.load(),
                        DeviceParts::Measured(d).m_bGraphDataChanged.load(),
                        DeviceParts::Status(d).m_bStateChanged1.load(),
                        DeviceParts::Status(d).m_bStatusHasChanged.load()};
    if (const auto* unit = dynamic_cast<const CZTDeviceBackplane*>(&d)) {
        for (long v :
             {left(DeviceParts::MainUnit(*unit).m_nDisconnectCntr),
              left(DeviceParts::MainUnit(*unit).m_nRescanLostCntr), long{DeviceParts::MainUnit(*unit).m_bAlrm.load()},
              long{DeviceParts::MainUnit(*unit).m_bWarn.load()}, long{DeviceParts::MainUnit(*unit).m_bDevAlrm.load()},
              long{DeviceParts::MainUnit(*unit).m_bDevWarn.load()},
              long{DeviceParts::Requests(*unit).m_bGetAllDevicePidReq.load()}})
            f.push_back(v);
    }
    return f;
}

// What "the other thread" does to both objects between two ticks: a start
// of a countdown, a device that comes and goes, a reported mode.
struct TimerWrite {
    int tick;  // after this tick
    const char* what;
    std::function<void(CZTDevice&)> write;
};

void SetSoftClock(WORD hour, WORD minute, WORD second) {
    SYSTEMTIME t{};
    t.wYear = 2026;
    t.wMonth = 3;
    t.wDay = 4;
    t.wHour = hour;
    t.wMinute = minute;
    t.wSecond = second;
    TheServiceValues().SoftClock.Set(t);
}

// A device object the tick may set aside and a twin kept in the whole timer
// work (its calibration countdown runs), through the same writes between
// ticks: after every tick they are alike in everything the timer work
// sets, and the one is set aside most of the time. The pairs: an empty
// port, an absent extension box, and a charger that is heard, whose
// remote check, snapshots and data-log records run and whose intervals
// are shortened and read anew.
TEST_F(DeviceLayerOwner, ObjectsSetAsideStayInStepWithTheWholeTimerWorkThroughTheOtherThreadsWrites) {
    DeviceLink& link = layer->Link();
    SetSoftClock(12, 0, 0);
    auto settled = [](CZTDevice& d) {
        d.SetDevState(DEVSTATE_STANDBY);
        DeviceParts::Params(d).m_bParamsValid = 1;
        DeviceParts::Requests(d).m_ControlByte = CONTROL_MODE_STANDBY;
        DeviceParts::Status(d).m_StatusByte = CONTROL_MODE_RUN;  // reported Run: the mode retry asks for Standby again
    };
    const std::vector<TimerWrite> writes{
        {40, "a mode retry start", [](CZTDevice& d) { DeviceParts::LinkState(d).m_nModeRetryCntr = 17; }},
        {100, "a wait", [](CZTDevice& d) { DeviceParts::LinkState(d).m_nWaitCntr = 50; }},
        {150, "the snapshot interval shortened",
         [](CZTDevice& d) { d.EditRecord(1, [](ParamRecord& r) { r.StoreValue(40); }); }},
        {250, "the data-log interval shortened", [](CZTDevice&) { TheSettings().LogFileTimeInterval = 1; }},
        {300, "a forward retry", [](CZTDevice& d) { DeviceParts::LinkState(d).m_nFwdRetryCntr = 3; }},
        {400, "a rescan", [](CZTDevice& d) { DeviceParts::LinkState(d).m_nRescanCntr = 120; }},
        {520, "the snapshot interval's record gone from the list", [](CZTDevice& d) { d.SetRecordCount(1); }},
        // Set aside just after a reload, then started with the value it was
        // set aside with: the start stands.
        {562, "the mode retry started anew at its reload value",
         [](CZTDevice& d) { DeviceParts::LinkState(d).m_nModeRetryCntr = MODE_RETRY_TICKS; }},
        {600, "a box's disconnect countdown",
         [](CZTDevice& d) {
             if (auto* unit = dynamic_cast<CZTDeviceBackplane*>(&d))
                 DeviceParts::MainUnit(*unit).m_nDisconnectCntr = 300;
         }},
        {650, "another device holds the bus", [&link](CZTDevice&) { link.Bus.MsgPendingCount = 1; }},
        {680, "and lets it go", [&link](CZTDevice&) { link.Bus.MsgPendingCount = 0; }},
        {700, "a device settles with a mode to retry", settled},
        {1900, "the daily work's second", [](CZTDevice&) { SetSoftClock(23, 55, 0); }},
        {1903, "and past it", [](CZTDevice&) { SetSoftClock(23, 55, 1); }},
        {2000, "the device goes", [](CZTDevice& d) { d.ReInit(); }},
        {2001, "a mode retry start of 1", [](CZTDevice& d) { DeviceParts::LinkState(d).m_nModeRetryCntr = 1; }},
        {2300, "a first measurement",
         [](CZTDevice& d) {
             DeviceParts::LinkState(d).m_nSnapshotCntr = DeviceParts::LinkState(d).m_nDataLogCntr = 100;
         }},
    };
    link.Program.Run.SystemReady = 1;
    struct Pair {
        CZTDevice& aside;
        CZTDevice& whole;
    };
    const Pair pairs[] = {
        {link.Tables.PortDevices[PORT_DEVICE_COUNT - 1], link.Tables.PortDevices[PORT_DEVICE_COUNT - 2]},
        {*layer->Unit(4), *layer->Unit(3)},
        {link.Tables.PortDevices[PORT_DEVICE_COUNT - 3], link.Tables.PortDevices[PORT_DEVICE_COUNT - 4]}};
    TheSettings().LogFileTimeInterval = 3;
    link.IoWords.RemoteInput1 = 1;  // the chargers' remote check asks for their control byte
    for (CZTDevice* charger : {&pairs[2].aside, &pairs[2].whole}) {
        DeviceParts::Identity(*charger).m_nPID = PID_CHARGER_81;
        DeviceParts::Identity(*charger).m_nDeviceClass = DEVCLASS_CHARGER;
        charger->SetDevState(DEVSTATE_RUNNING);
        DeviceParts::Params(*charger).m_bParamsValid = 1;
        DeviceParts::Status(*charger).m_StatusByte = CONTROL_MODE_RUN | STATUS_HV_OK;
        DeviceParts::Requests(*charger).m_ControlByte = CONTROL_MODE_RUN;
        charger->EditRecord(0, [&](ParamRecord& rec) { rec.QID = QID_REMOTE_CHECK; });
        charger->EditRecord(0, [&](ParamRecord& rec) { rec.StoreValue(1); });
        charger->EditRecord(1, [&](ParamRecord& rec) { rec.QID = QID_GRAPHIC_REFRESH; });
        charger->EditRecord(1, [&](ParamRecord& rec) { rec.StoreValue(50); });  // 450 ticks
        charger->SetRecordCount(2);
        DeviceParts::LinkState(*charger).m_nRemIoCheckCntr = 10;
        DeviceParts::LinkState(*charger).m_nSnapshotCntr = DeviceParts::LinkState(*charger).m_nDataLogCntr = 100;
    }
    for (const Pair& p : pairs)
        DeviceParts::LinkState(p.whole).m_nCalibCntr = 60000;
    int asideTicks = 0;
    std::size_t next = 0;
    for (int tick = 1; tick <= 2600; ++tick) {
        layer->TimerTick();
        for (const Pair& p : pairs) {
            ASSERT_FALSE(layer->TimerSetAside(p.whole));
            ASSERT_EQ(TimerFields(*layer, p.aside), TimerFields(*layer, p.whole))
                << "tick " << tick << " unit " << int(DeviceParts::Identity(p.aside).m_nUnit.load());
            asideTicks += layer->TimerSetAside(p.aside) ? 1 : 0;
            // Each retry of the mode on its own tick.
            DeviceParts::Requests(p.aside).m_bSetControlReq = DeviceParts::Requests(p.whole).m_bSetControlReq = 0;
        }
        link.MainUnits.RescanRequest[3] = link.MainUnits.RescanRequest[4] = 0;
        for (; next < writes.size() && writes[next].tick == tick; ++next) {
            SCOPED_TRACE(writes[next].what);
            for (const Pair& p : pairs) {
                writes[next].write(p.aside);
                writes[next].write(p.whole);
            }
        }
    }
    EXPECT_EQ(next, writes.size());
    EXPECT_GT(asideTicks, 3 * 2600 / 2);  // the fast path was taken
}

// The backplane at rest is set aside too, and still sums the output word
// on every tick.
TEST_F(DeviceLayerOwner, TheBackplaneAsideSumsTheOutputWordOnEveryTick) {
    DeviceLink& link = layer->Link();
    CZTDeviceBackplane& backplane = *layer->Unit(0);
    layer->TimerTick();
    ASSERT_TRUE(layer->TimerSetAside(backplane));
    EXPECT_EQ(link.IoWords.OutputWord.load() & OUTPUT_ALL_RUNNING, 0);
    link.MainUnits.Backplane0Online = 1;
    link.MainUnits.Backplane0PortsKnown = 1;
    link.Program.Run.SystemReady = 1;
    layer->TimerTick();
    EXPECT_NE(link.IoWords.OutputWord.load() & OUTPUT_ALL_RUNNING, 0);
    EXPECT_EQ(link.IoWords.OutputWordChanged.load(), 1);
    EXPECT_TRUE(layer->TimerSetAside(backplane));
    link.Program.Run.SystemReady = 0;
    layer->TimerTick();
    EXPECT_EQ(link.IoWords.OutputWord.load() & OUTPUT_ALL_RUNNING, 0);
    EXPECT_TRUE(layer->TimerSetAside(backplane));
}

// A countdown another thread starts while the tick sets the object aside
// and takes it up again is never lost: it is counted down to its end.
TEST_F(DeviceLayerOwner, ACountdownStartedByAnotherThreadIsNeverLostToAnObjectAside) {
    CZTDevice& port = layer->Link().Tables.PortDevices[PORT_DEVICE_COUNT - 1];
    layer->TimerTick();
    ASSERT_TRUE(layer->TimerSetAside(port));
    for (int round = 0; round < 300; ++round) {
        std::atomic<bool> started{false};
        std::thread other([&] {
            DeviceParts::LinkState(port).m_nWaitCntr = 3;
            started = true;
        });
        while (!started.load())
            layer->TimerTick();
        other.join();
        for (int i = 0; i < 3; ++i)
            layer->TimerTick();
        ASSERT_EQ(DeviceParts::LinkState(port).m_nWaitCntr.load(), 0) << round;
        ASSERT_TRUE(layer->TimerSetAside(port)) << round;
    }
}

}  // namespace

namespace {

// The window timer's looks over every object, made afresh: whether every
// present device is ready, and whether a main unit's summary is quiet.
bool AllDevicesOkWalked(const DeviceTables& tables) {
    auto ok = [](const CZTDevice& d, bool port) {
        return DeviceParts::Identity(d).m_nPID.load() == 0 ||
               (DeviceParts::Params(d).m_bParamsValid.load() != 0 &&
                DeviceParts::Params(d).m_bParamsRestoring.load() == 0 &&
                !(port && DeviceParts::Status(d).m_DevState.load() == DEVSTATE_RESTARTED));
    };
    for (const CZTDeviceBackplane& unit : tables.MainDevices)
        if (!ok(unit, false))
            return false;
    for (const CZTDevice& port : tables.PortDevices)
        if (!ok(port, true))
            return false;
    return true;
}

bool SummaryQuietWalked(const CZTDeviceBackplane& unit) {
    auto loud = [](const CZTDevice& d) {
        return DeviceParts::Status(d).m_DevState.load() > DEVSTATE_RUNNING ||
               (DeviceParts::Status(d).m_StatusByte.load() & (STATUS_ALARM | STATUS_WARNING)) != 0;
    };
    bool any = DeviceParts::MainUnit(unit).m_bAlrm.load() || DeviceParts::MainUnit(unit).m_bWarn.load() ||
               DeviceParts::MainUnit(unit).m_bDevAlrm.load() || DeviceParts::MainUnit(unit).m_bDevWarn.load() ||
               loud(unit);
    for (int port = 1; port <= PORTS_PER_UNIT; ++port)
        if (const CZTDevice* child = unit.Child(port))
            any = any || loud(*child);
    return !any;
}

// The port devices' alarm and warning of the output word, made afresh: the
// first port in the unit table's order that is lost or alarming, or that
// restarted, ends the look; a warning bit before it counts too.
std::pair<bool, bool> PortAlertsWalked(const DeviceTables& tables) {
    bool warning = false;
    for (int e = MAIN_UNIT_COUNT; e < UNIT_TABLE_SIZE; ++e) {
        const CZTDevice* d = tables.UnitTable[e].Device();
        if (d == nullptr)
            continue;
        if (DeviceParts::Status(*d).m_DevState.load() == DEVSTATE_LOST ||
            (DeviceParts::Status(*d).m_StatusByte.load() & STATUS_ALARM))
            return {true, warning};
        if (DeviceParts::Status(*d).m_DevState.load() == DEVSTATE_RESTARTED)
            return {false, true};
        warning = warning || (DeviceParts::Status(*d).m_StatusByte.load() & STATUS_WARNING) != 0;
    }
    return {false, warning};
}

}  // namespace

// The looks keep their answers until a watched field changes: every way the
// other threads change one (a store, an or, an exchange, a slot filled anew)
// is seen by the next look, and a store of the same value keeps the answer.
TEST_F(DeviceLayerOwner, KeptAnswersFollowEveryChangeOfTheFieldsTheyRead) {
    DeviceTables& tables = layer->Link().Tables;
    CZTDeviceBackplane& unit = tables.MainDevices[1];
    CZTDevice& port = tables.PortDevices[PORTS_PER_UNIT + 2];      // unit 1's port 3
    CZTDevice& other = tables.PortDevices[PORT_DEVICE_COUNT - 1];  // another unit's port
    struct Change {
        const char* what;
        std::function<void()> make;
    };
    const Change changes[] = {
        {"a product found", [&] { DeviceParts::Identity(port).m_nPID = 0x81; }},
        {"its parameters valid", [&] { DeviceParts::Params(port).m_bParamsValid.store(1); }},
        {"the same value again", [&] { DeviceParts::Params(port).m_bParamsValid = 1; }},
        {"a restore begins", [&] { DeviceParts::Params(port).m_bParamsRestoring.exchange(1); }},
        {"the restore ends", [&] { DeviceParts::Params(port).m_bParamsRestoring = 0; }},
        {"restarted", [&] { port.SetDevState(DEVSTATE_RESTARTED); }},
        {"running", [&] { port.SetDevState(DEVSTATE_RUNNING); }},
        {"an alarm bit", [&] { DeviceParts::Status(port).m_StatusByte |= STATUS_ALARM; }},
        {"the alarm bit off", [&] { DeviceParts::Status(port).m_StatusByte &= static_cast<uint8_t>(~STATUS_ALARM); }},
        {"a warning", [&] { DeviceParts::Status(port).m_StatusByte.fetch_or(STATUS_WARNING); }},
        {"the warning off", [&] { DeviceParts::Status(port).m_StatusByte = 0; }},
        {"a warning and a later alarm",
         [&] {
             DeviceParts::Status(port).m_StatusByte = STATUS_WARNING;
             DeviceParts::Status(other).m_StatusByte = STATUS_ALARM;
         }},
        {"both off", [&] { DeviceParts::Status(port).m_StatusByte = DeviceParts::Status(other).m_StatusByte = 0; }},
        {"the unit's own summary flag", [&] { DeviceParts::MainUnit(unit).m_bDevWarn = 1; }},
        {"the flag off", [&] { DeviceParts::MainUnit(unit).m_bDevWarn = 0; }},
        {"another device in the slot",
         [&] {
             other.SetDevState(DEVSTATE_LOST);
             DeviceParts::MainUnit(unit).m_pChildren[3].store(&other);
         }},
        {"the slot's own device back", [&] { DeviceParts::MainUnit(unit).m_pChildren[3].store(&port); }},
        {"the unit's parameters invalid",
         [&] {
             DeviceParts::Identity(unit).m_nPID = 0x70;
             DeviceParts::Params(unit).m_bParamsValid = 0;
         }},
        {"the product gone", [&] { DeviceParts::Identity(unit).m_nPID = 0; }},
        {"the port's product gone", [&] { DeviceParts::Identity(port).m_nPID = 0; }},
    };
    for (const Change& c : changes) {
        c.make();
        for (int look = 0; look < 2; ++look) {  // the look that keeps the answer, then the kept one
            ASSERT_EQ(layer->AllDevicesOk(), AllDevicesOkWalked(tables)) << c.what;
            ASSERT_EQ(unit.SummaryQuiet(), SummaryQuietWalked(unit)) << c.what;
            tables.MainDevices[0].SumOutputWord();
            const uint16_t word = layer->Link().IoWords.OutputWord.load();
            ASSERT_EQ(std::make_pair((word & OUTPUT_ALARM) != 0, (word & OUTPUT_WARNING) != 0),
                      PortAlertsWalked(tables))
                << c.what;
        }
    }
    // A store of the value a field holds is no change.
    const uint32_t before = DeviceStateChanges().load();
    port.SetDevState(DeviceParts::Status(port).m_DevState.load());
    DeviceParts::MainUnit(unit).m_pChildren[3].store(&port);
    EXPECT_EQ(DeviceStateChanges().load(), before);
}
