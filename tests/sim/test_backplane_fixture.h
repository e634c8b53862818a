// The device layer against the simulated main units: the device objects of
// the test's link wired to the port, and one loop that does what the panel's threads
// do, in order, on the test's thread: the serial messages (user-interface
// thread), one remote-I/O step and one scheduled link step (poll thread),
// then one 10-ms tick of the window timer. A tick waits for a reply that the
// bus sends on time, so the counted ticks do not depend on the machine's speed.
#pragma once

#include <array>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "ccom_fixture.h"
#include "reply_wait.h"
#include "device/backplane.h"
#include "device/deviceparts.h"
#include "device/globals.h"
#include "device/programstate.h"
#include "sim/simmainunits.h"
#include "tests/support/test_link_owner.h"
#include "tests/support/test_program.h"

namespace simtest {

class BackplaneSimFixture : public CComFixture {
protected:
    void SetUp() override {
        CComFixture::SetUp();
        ResetDeviceGlobalsForTest(TestProgram(), TestPopupRequests());
        TestProgram().Lost.SeenLostBackplaneMask = 0;
        TestProgram().Lost.SeenLostExtBoxMask = 0;
        TestProgram().Lost.SeenLostDeviceMask = 0;
        TheSettings().RescanExtBoxTimer = 2;
        TheSettings().PopupOnDisconnectedBackplane = 1;
        TheSettings().PopupOnDisconnectedExtBox = 1;
        TheSettings().PopupOnDisconnectedDevice = 1;
        for (CZTDeviceBackplane& m : MainDevices) {
            m.Init();
            DeviceParts::LinkState(m).m_nRescanCntr = 0;
        }
        for (CZTDevice& d : PortDevices)
            d.Init();
        WireUnits(link, &com);

        sim::AddScenarioInstallation(units);
        script.Install(bus);
        units.Install(bus);
        ArmReplyTimeout(Timing);
        TraceLines();
    }
    void TearDown() override {
        com.ClosePort();
        for (CZTDeviceBackplane& m : MainDevices)
            m.Init();
        for (CZTDevice& d : PortDevices)
            d.Init();
        ResetDeviceGlobalsForTest(TestProgram(), TestPopupRequests());
        CComFixture::TearDown();
    }

    // One pass of the poll thread's scheduler: the remote-I/O step, then one
    // link step of the backplane's extra turn or of the round robin.
    void SchedulePass() {
        MainDevices[0].CommThreadBelIo();
        CZTDeviceBackplane& bp = MainDevices[0];
        if (MainUnits.Backplane0Online.load() && DeviceParts::Params(bp).m_bParamsValid.load() && turnDue_) {
            if (bp.CommThread())
                turnDue_ = false;
            return;
        }
        CZTDeviceBackplane& main = MainDevices[main_];
        int r = 1;
        if (slot_ == 0) {
            r = main.CommThread();
        } else if (CZTDevice* child = main.Child(slot_);
                   child != nullptr && DeviceParts::Status(main).m_DevState != DEVSTATE_NOT_CONNECTED) {
            r = child->CommThread();
            if (r != 0 && DeviceParts::Identity(*child).m_nUnit <= PORT_DEVICE_COUNT)
                ++portTurns[DeviceParts::Identity(*child).m_nUnit];
        }
        if (r == 0)
            return;
        const bool skipPorts = DeviceParts::Status(main).m_DevState == DEVSTATE_NOT_CONNECTED ||
                               DeviceParts::LinkState(main).m_ThreadState == THREAD_STATE_BACKPLANE_OFFLINE_WAIT ||
                               !DeviceParts::Params(main).m_bParamsValid.load();
        int next = slot_ + 1;
        while (!skipPorts && next <= PORTS_PER_UNIT &&
               (main.Child(next) == nullptr || DeviceParts::Identity(*main.Child(next)).m_nPID == 0))
            ++next;
        if (skipPorts || next > PORTS_PER_UNIT) {
            if (DeviceParts::Status(main).m_DevState != DEVSTATE_NOT_CONNECTED &&
                DeviceParts::LinkState(main).m_ThreadState != THREAD_STATE_BACKPLANE_OFFLINE_WAIT)
                turnDue_ = true;
            main_ = (main_ + 1) % MAIN_UNIT_COUNT;
            slot_ = 0;
        } else {
            slot_ = next;
        }
    }

    // One tick of the window timer: the timing tick, the timer work of every
    // main unit and port, the lost masks, and the system-ready check.
    void Tick() {
        ++ticks;
        for (int m = 0; m < MAIN_UNIT_COUNT; ++m) {
            if (m == 0)
                MainDevices[0].TimerCommHandler();
            MainDevices[m].TimerDevHandler();
            for (int p = 1; p <= PORTS_PER_UNIT; ++p)
                if (CZTDevice* c = MainDevices[m].Child(p))
                    c->TimerDevHandler();
        }
        CheckLostMasks(TestProgram().Lost, TestPopupRequests(), 0);
        if (!TestProgram().Run.SystemReady.load() && MainUnits.Backplane0Online.load() &&
            MainUnits.Backplane0PortsKnown.load()) {
            bool ready = true;
            for (CZTDevice& d : PortDevices)
                if (DeviceParts::Identity(d).m_nPID != 0 && !DeviceParts::Params(d).m_bParamsValid.load())
                    ready = false;
            if (ready)
                TestProgram().Run.SystemReady = 1;
        }
    }

    // While a frame is out, waits (pumping) until its transmitter's empty
    // report has come and, for each link, until the reply that the bus sends
    // on time has come (ReplyWait). The bound is for a hang only: the wait
    // never depends on how fast the machine is.
    void WaitForWire() {
        const auto end = std::chrono::steady_clock::now() + 5s;
        auto waiting = [this] {
            if (Wire.TxBusy.load())
                return true;
            const bool belIo =
                belIoReply_.Waiting(Counters.BelIoMsgCount.load(), Wire.BelIoFramePending.load() != 0,
                                    Wire.BelIoRxFrameAvail.load() != 0 || Wire.BelIoRxFrameError.load() != 0);
            const bool qlx = qlxReply_.Waiting(Counters.QlxMsgCount.load(),
                                               Wire.FramePending.load() != 0 && !Timing.BcstFramePending.load(),
                                               Wire.RxFrameAvailable.load() != 0 || Wire.RxFrameError.load() != 0);
            return belIo || qlx;
        };
        while (waiting() && std::chrono::steady_clock::now() < end)
            PumpOnce(1);
    }

    void Pass() {
        PumpOnce(0);
        const std::size_t before = bus.RecordedCount();
        SchedulePass();
        if (bus.RecordedCount() != before || Wire.FramePending.load() || Wire.BelIoFramePending.load())
            WaitForWire();
        // The bus records on its own thread: every frame not seen yet is
        // taken, with the tick it went out in (or the one after).
        if (bus.RecordedCount() < recordedSeen_)
            recordedSeen_ = 0;  // the record was cleared
        for (sim::RecordedFrame& f : bus.RecordedSince(recordedSeen_)) {
            sentAt.push_back({ticks, std::move(f)});
            ++recordedSeen_;
        }
        PumpOnce(0);
        Tick();
    }

    // Runs passes until done() holds; false after maxTicks ticks.
    bool RunUntil(const std::function<bool()>& done, int maxTicks) {
        for (int i = 0; i < maxTicks; ++i) {
            if (done())
                return true;
            Pass();
        }
        return done();
    }
    void RunTicks(int n) {
        for (int i = 0; i < n; ++i)
            Pass();
    }

    // Waits for the whole scenario installation to be connected.
    bool ConnectAll(int maxTicks = 20000) {
        return RunUntil(
            [this] {
                for (int unit : {1, 2, 7, 15}) {
                    CZTDevice* d = FindPortDeviceByUnit(unit);
                    if (d == nullptr || !DeviceParts::Params(*d).m_bParamsValid.load() ||
                        DeviceParts::LinkState(*d).m_ThreadState != THREAD_STATE_CHECK_NEW_COMMAND)
                        return false;
                }
                return TestProgram().Run.SystemReady.load() != 0;
            },
            maxTicks);
    }

    // The frames recorded from index `from` on that match.
    std::vector<sim::RecordedFrame> FramesSince(std::size_t from,
                                                const std::function<bool(const sim::RecordedFrame&)>& f) {
        std::vector<sim::RecordedFrame> out;
        const auto rec = bus.Recorded();
        for (std::size_t i = from; i < rec.size(); ++i)
            if (f(rec[i]))
                out.push_back(rec[i]);
        return out;
    }

    // What the installation looks like, for a failure message.
    std::string Describe() {
        std::string out = "ticks " + std::to_string(ticks) + "\n";
        for (int m = 0; m < MAIN_UNIT_COUNT; ++m) {
            const CZTDeviceBackplane& u = MainDevices[m];
            out += "main " + std::to_string(m) + " state " + std::to_string(DeviceParts::Status(u).m_DevState.load()) +
                   " " + CString(ThreadStateName(DeviceParts::LinkState(u).m_ThreadState)).ToNarrow() + " valid " +
                   std::to_string(DeviceParts::Params(u).m_bParamsValid.load()) + "\n";
        }
        for (CZTDevice& d : PortDevices)
            if (DeviceParts::Identity(d).m_nPID != 0)
                out += "unit " + std::to_string(DeviceParts::Identity(d).m_nUnit.load()) + " pid " +
                       std::to_string(DeviceParts::Identity(d).m_nPID.load()) + " state " +
                       std::to_string(DeviceParts::Status(d).m_DevState.load()) + " " +
                       CString(ThreadStateName(DeviceParts::LinkState(d).m_ThreadState)).ToNarrow() + "\n";
        const auto rec = bus.Recorded();
        for (std::size_t i = rec.size() > 20 ? rec.size() - 20 : 0; i < rec.size(); ++i) {
            char line[64];
            std::snprintf(line, sizeof line, "frame dst %02X unit %u cmd %02X\n", rec[i].Dst(), rec[i].Unit(),
                          rec[i].Cmd());
            out += line;
        }
        return out;
    }

    // The tick at which each frame went out.
    struct Sent {
        int tick;
        sim::RecordedFrame frame;
    };
    std::vector<Sent> sentAt;
    // Ticks of the frames sent since index from that match.
    std::vector<int> TicksOf(std::size_t from, const std::function<bool(const sim::RecordedFrame&)>& f) const {
        std::vector<int> out;
        for (std::size_t i = from; i < sentAt.size(); ++i)
            if (f(sentAt[i].frame))
                out.push_back(sentAt[i].tick);
        return out;
    }

    sim::CSimMainUnits units{script};
    // The command for all devices reaches the link's devices.
    TestLinkOwner owner{link, nullptr, true};
    int ticks = 0;
    // The turns each port device ended, by its unit.
    std::array<int, PORT_DEVICE_COUNT + 1> portTurns{};

private:
    int main_ = 0;
    int slot_ = 0;
    bool turnDue_ = false;
    std::size_t recordedSeen_ = 0;
    ReplyWait qlxReply_{bus, false};
    ReplyWait belIoReply_{bus, true};
};

}  // namespace simtest
