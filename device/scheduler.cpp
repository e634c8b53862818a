#include "device/scheduler.h"

#include "device/backplane.h"
#include "device/deviceparts.h"
#include "device/globals.h"

namespace {

bool Connected(const CZTDevice& d) {
    return DeviceParts::Status(d).m_DevState.load(std::memory_order_relaxed) != DEVSTATE_NOT_CONNECTED;
}

bool WaitingForBackplane(const CZTDevice& d) {
    return DeviceParts::LinkState(d).m_ThreadState.load(std::memory_order_relaxed) ==
           THREAD_STATE_BACKPLANE_OFFLINE_WAIT;
}

}  // namespace

void CDeviceScheduler::SetUnits(CZTDeviceBackplane* const units[5]) {
    for (int i = 0; i < 5; ++i)
        m_pUnits[i] = units[i];
}

void CDeviceScheduler::ScheduleDevicePoll() {
    CZTDeviceBackplane* unit0 = m_pUnits[0];
    if (!unit0)
        return;
    // The remote-I/O link steps on every pass, whatever follows.
    m_steps.BelIoStep(*unit0);

    // Unit 0 gets an extra turn after another unit's cycle.
    if (m_bBackplane0TurnDue && m_mainUnits.Backplane0Online.load(std::memory_order_relaxed) &&
        DeviceParts::Params(*unit0).m_bParamsValid.load(std::memory_order_relaxed)) {
        if (m_steps.Step(*unit0))
            m_bBackplane0TurnDue = false;
        return;
    }

    // The device screen's requests, then the hand-over of a waiting
    // priority device.
    m_priority.ApplyPriorityRequests();
    if (!m_priority.PrioDev.load(std::memory_order_acquire)) {
        if (CZTDevice* pending = m_priority.PrioDevPending.load(std::memory_order_acquire)) {
            m_priority.PrioDev.store(pending, std::memory_order_release);
            m_priority.PrioDevPending.store(nullptr, std::memory_order_release);
        }
    }

    // The device screen's device takes its turn when one is due.
    CZTDevice* prio = m_priority.PrioDev.load(std::memory_order_acquire);
    if (prio && m_bPrioDevTurn) {
        if (m_steps.Step(*prio)) {
            m_bPrioDevTurn = false;
            if (m_priority.PrioDevRelease.load(std::memory_order_acquire)) {
                m_priority.PrioDevRelease.store(0, std::memory_order_release);
                m_priority.PrioDev.store(nullptr, std::memory_order_release);
            }
        }
        return;
    }

    // The regular step: the unit in turn, or its port device in turn.
    CZTDeviceBackplane* unit = m_pUnits[m_nPollUnit];
    int done = 1;
    if (m_nPollSlot == POLL_SLOT_UNIT) {
        if (unit)
            done = m_steps.Step(*unit);
    } else if (m_nPollSlot < POLL_SLOT_CYCLE_DONE) {
        if (unit && Connected(*unit)) {
            if (CZTDevice* child = unit->Child(m_nPollSlot))
                done = m_steps.Step(*child);
        } else {
            m_nPollSlot = PORTS_PER_UNIT;
        }
    }
    // The device screen's device gets one turn after every completed step.
    if (done && m_priority.PrioDev.load(std::memory_order_acquire))
        m_bPrioDevTurn = true;
    // A request still waits: the same slot next pass.
    if (!done)
        return;
    // On to the next slot with a device.
    Advance();
}

void CDeviceScheduler::Advance() {
    while (!m_run.Ending()) {
        CZTDeviceBackplane* unit = m_pUnits[m_nPollUnit];
        const bool serving = unit && Connected(*unit) && !WaitingForBackplane(*unit) &&
                             DeviceParts::Params(*unit).m_bParamsValid.load(std::memory_order_relaxed);
        if (serving)
            ++m_nPollSlot;
        else
            m_nPollSlot = POLL_SLOT_CYCLE_DONE;
        if (m_nPollSlot >= POLL_SLOT_CYCLE_DONE) {
            m_nPollSlot = POLL_SLOT_UNIT;
            if (unit && Connected(*unit) && !WaitingForBackplane(*unit))
                m_bBackplane0TurnDue = true;
            m_nPollUnit = (m_nPollUnit + 1) % MAIN_UNIT_COUNT;
            return;
        }
        const CZTDevice* child = unit->Child(m_nPollSlot);
        if (child && DeviceParts::Identity(*child).m_nPID.load(std::memory_order_relaxed) != 0)
            return;
    }
}
