// CDeviceLayer: the one owner of the device layer of a program. It holds the
// link (DeviceLink), its serial port (CCom), the five main units, the device
// scheduler and the poll thread that runs it. The application makes it and
// gives it to the main screen; the screens ask it through DeviceLayerAccess,
// and the devices wired to its link reach the same interface through
// DeviceLink::Owner (the fieldbus's run and standby of all devices).
//
// Threads: the owner is made and ends on the user-interface thread. The
// serial port's news is posted to the queue of the thread that opens the
// port (that thread) and taken there by the owner's handler of that
// message, which reads the port; the device timers run on
// that thread too (TimerTick, from the window timer). The poll thread runs
// the pass it is given, or the scheduler alone. The all-devices command may
// run on either of them; what it tells its listener draws nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "core/popuprequests.h"
#include "core/settings.h"
#include "device/ccom.h"
#include "device/devicelink.h"
#include "device/programstate.h"
#include "device/protocol.h"
#include "device/scheduler.h"
#include "device/timeraside.h"

class CZTDeviceBackplane;

// What the screens ask of the device layer.
class DeviceLayerAccess {
public:
    // The link whose devices the screens show.
    virtual DeviceLink& Link() = 0;
    // Main unit 0 (the backplane) to 4 (null for any other number).
    virtual CZTDeviceBackplane* Unit(int unit) const = 0;
    // Every device in standby (0) or run (1): the command of the System
    // screen's Standby and Run keys and of the fieldbus's global mode.
    virtual void SetStateAllDevices(int run) = 0;

protected:
    ~DeviceLayerAccess() = default;
};

// Who is told that the all-devices command has been given (the main screen,
// which repaints its tiles). Called on the thread that gave the command.
class AllDevicesListener {
public:
    virtual void AllDevicesCommanded() = 0;

protected:
    ~AllDevicesListener() = default;
};

// The pass of the poll thread: the scheduler's decision with the work that
// goes with it (the main screen's ticks and idle work). Non-zero while the
// thread is to go on.
class PollPass {
public:
    virtual int PollThreadStep() = 0;

protected:
    ~PollPass() = default;
};

class CDeviceLayer final : public DeviceLayerAccess {
public:
    // The layer serves the program whose state it is given (its link holds
    // them): its run, lost masks and refresh list, its popup requests, its
    // settings, the operator's session and the system services' values.
    CDeviceLayer(ProgramState& program, PopupRequests& popups, PanelSettings& settings, UserSession& session,
                 ServiceValues& services);
    ~CDeviceLayer();
    CDeviceLayer(const CDeviceLayer&) = delete;
    CDeviceLayer& operator=(const CDeviceLayer&) = delete;

    DeviceLink& Link() override { return m_Link; }
    CZTDeviceBackplane* Unit(int unit) const override;
    void SetStateAllDevices(int run) override;

    CCom& Com() { return m_Com; }
    // The five main units, 0 (backplane) to 4, as the scheduler steps them.
    CZTDeviceBackplane* const* Units() const { return m_pUnits; }

    // The layer's start, on the user-interface thread once the program's run
    // has begun: the serial port opened (OpenSerialPort), then the poll
    // thread started with pass (StartPollThread). False when the poll thread
    // cannot start.
    bool Start(PollPass* pass);
    // The layer's end, on the user-interface thread once the program's run
    // has ended: the poll thread waited for, then every device's logs on the
    // card (FlushDeviceLogs).
    void Stop();
    // The action and data logs of every device of the link flushed, waiting
    // until they, the system log and the trace are on the card, within the
    // end's bound (WaitForLogsOnCardAtEnd): the end's, on a thread that may
    // wait that long. False when the card did not take everything in time.
    bool FlushDeviceLogs();

    // Opens COM<RS485Comport> (COM2 when unset), its news to the calling
    // thread, and arms the first reply time-out; false when it cannot open
    // (traced either way).
    bool OpenSerialPort();
    // The device timers of one 10 ms tick of the window timer: unit 0's link
    // timing, then every main unit's and port device's timer work. An object
    // at rest (CZTDevice::TimerAtRest, for a main unit MainUnitAtRest) is
    // set aside while its timer work would only count its waiting
    // countdowns down, and taken up again when something is to be done
    // (TimerAside), or for a main unit when its summary has something to do.
    void TimerTick();
    // A waiting countdown of a device object as the whole timer work would
    // have left it (a look from outside the timer: an object set aside keeps
    // the words its countdowns had when it was set aside).
    uint32_t TimerLeft(const CZTDevice& device, const CountdownWord& countdown) const;
    // Whether the window timer has set the object aside.
    bool TimerSetAside(const CZTDevice& device) const;
    // Whether every present device has valid parameters that are not being
    // restored, and no port device has just restarted.
    bool AllDevicesOk() const;

    // One decision of the scheduler and at most one link step (plus the
    // remote-I/O step).
    void ScheduleDevicePoll() { m_Scheduler.ScheduleDevicePoll(); }
    CDeviceScheduler& Scheduler() { return m_Scheduler; }

    // Waits for the poll thread to end (the program's run ends it): the
    // pass's owner waits here before it goes, whether or not Stop follows.
    void JoinPollThread();

    // Who is told of the all-devices command (null: nobody).
    void SetAllDevicesListener(AllDevicesListener* listener) {
        m_pAllDevicesListener.store(listener, std::memory_order_release);
    }

private:
    // Wires every device object of the link to the link and the port, and
    // the main units to the scheduler (at the layer's construction).
    void WireUnits();
    // Starts the poll thread, which runs pass (null: the scheduler alone,
    // on the 10 ms grid) while the program's run goes on; false when the
    // thread cannot start (traced).
    bool StartPollThread(PollPass* pass);
    void PollThreadLoop(PollPass* pass);

    // The window timer's objects, in the order of their timer work.
    static constexpr int kTimedObjects = TimerAside::kObjects;
    CZTDevice* TimedObject(int index) const;
    int TimedIndex(const CZTDevice& device) const;

    DeviceLink m_Link;
    CCom m_Com{m_Link.Wire, m_Link.Timing, PasswordFrameTest(m_Link.Tables)};
    CZTDeviceBackplane* m_pUnits[MAIN_UNIT_COUNT] = {};
    CPollSteps m_PollSteps;
    CDeviceScheduler m_Scheduler{m_PollSteps, DevicePriority(), m_Link.Program.Run, m_Link.MainUnits};
    std::thread m_PollThread;
    std::atomic<AllDevicesListener*> m_pAllDevicesListener{nullptr};
    // The window timer's book of the objects it set aside (after the link,
    // whose objects' countdowns tell it their starts).
    TimerAside m_Aside{m_Link};
    // AllDevicesOk's answer at the count of device changes it was made at.
    mutable KeptAnswer m_AllDevicesOkKept;
};
