// The device scheduler of the poll thread: one decision per pass about which
// device may take one step of its link state machine, so that only one
// request is on the RS-485 bus at any time.
//
// A step returns non-zero when the device's turn on the bus is over and 0
// while its request still waits for the answer; then the same device is
// stepped again on the next pass and no other device is stepped meanwhile
// (except the remote-I/O scanner, which runs on every pass).
//
// Order of one cycle: unit 0 and its ports that have a device, then unit 1
// and its ports, and so on up to unit 4. After the cycle of a unit that is
// connected and not waiting for the backplane, unit 0 gets one extra step
// (while it is online with valid parameters). A unit not connected, waiting
// for the backplane or without valid parameters gets only its own step. The
// device of an open device screen (PrioDev) gets one step after every
// completed regular step.
//
// Threads: everything here runs on the poll thread; the priority words are
// the hand-over's it is given, shared with the device screen
// (device/priority.h): the scheduler alone writes them, taking the
// screen's request word first.
#pragma once

#include <cstdint>

#include "device/programstate.h"
#include "device/priority.h"

class CZTDevice;
class CZTDeviceBackplane;
struct MainUnitsState;

// The link steps the scheduler calls. The program uses the device objects'
// own steps; tests put in their own.
class CPollSteps {
public:
    virtual ~CPollSteps() = default;
    // The device's CommThread: a main unit's own, a port device's.
    virtual int Step(CZTDevice& device);
    // CZTDevice::CommThreadBelIo of unit 0 (result not used).
    virtual void BelIoStep(CZTDevice& unit0);
};

constexpr uint8_t POLL_SLOT_UNIT = 0;  // the main unit itself
constexpr uint8_t POLL_SLOT_CYCLE_DONE = 7;

class CDeviceScheduler {
public:
    // A wait for the bus ends when run ends; mainUnits: the state of the main
    // units of the link the steps run on (unit 0's extra turn needs the
    // backplane online).
    CDeviceScheduler(CPollSteps& steps, CPriorityHandOver& priority, const ProgramRunState& run,
                     const MainUnitsState& mainUnits)
        : m_steps(steps), m_priority(priority), m_run(run), m_mainUnits(mainUnits) {}

    // The five main units, 0 (backplane) to 4; set before the poll thread starts.
    void SetUnits(CZTDeviceBackplane* const units[5]);
    // One decision and at most one link step (plus the remote-I/O step).
    void ScheduleDevicePoll();

    // The scheduler's state (private to the poll thread).
    int PollUnit() const { return m_nPollUnit; }
    uint8_t PollSlot() const { return m_nPollSlot; }
    bool Backplane0TurnDue() const { return m_bBackplane0TurnDue; }
    bool PrioDevTurn() const { return m_bPrioDevTurn; }

private:
    void Advance();

    CPollSteps& m_steps;
    CPriorityHandOver& m_priority;
    const ProgramRunState& m_run;
    const MainUnitsState& m_mainUnits;
    CZTDeviceBackplane* m_pUnits[5] = {};
    int m_nPollUnit = 0;
    uint8_t m_nPollSlot = POLL_SLOT_UNIT;
    bool m_bBackplane0TurnDue = false;
    bool m_bPrioDevTurn = false;
};
