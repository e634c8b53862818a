// DeviceMainUnit: what a main unit (CZTDeviceBackplane) holds beside the
// parts of every device object: its port devices, the alarm and warning
// summary of itself and its ports, and its own countdowns.
//
// Writers: the main screen's wiring fills the port slots once, before the
// poll thread starts; the poll thread's reply interpreters and link steps
// write the flags; the window timer steps the countdowns, which the link
// steps start, and keeps the summary's answer.
#pragma once

#include <atomic>
#include <cstdint>

#include "device/deviceflag.h"
#include "device/devicelinkstate.h"
#include "device/statewatch.h"
#include "device/ztdevice.h"

struct DeviceMainUnit {
    // The countdowns tell their starts where the device object's
    // (DeviceLinkState::m_pTimerStarts) says.
    explicit DeviceMainUnit(const TimerStartsRef& starts)
        : m_nDisconnectCntr{0, starts}, m_nRescanLostCntr{0, starts} {}
    DeviceMainUnit(const DeviceMainUnit&) = delete;
    DeviceMainUnit& operator=(const DeviceMainUnit&) = delete;

    TimerCountdown<uint16_t> m_nDisconnectCntr;
    WatchedAtomic<int32_t> m_bAlrm{0};
    WatchedAtomic<int32_t> m_bWarn{0};
    WatchedAtomic<int32_t> m_bDevAlrm{0};
    WatchedAtomic<int32_t> m_bDevWarn{0};
    // SummaryQuiet's answer at the count of device changes it was made at.
    mutable KeptAnswer m_SummaryQuietKept;
    TimerCountdown<uint16_t> m_nRescanLostCntr;
    AFlag m_bRestDev{0};
    // Indexed by port number 1 to 6; slot 0 is never used and stays null.
    WatchedAtomic<CZTDevice*> m_pChildren[PORTS_PER_UNIT + 1] = {};
};
