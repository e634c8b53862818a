// DeviceStatus: the connection state of a device object and what the
// device reported in its last status replies, with the change flags that
// tell the main screen to redraw the device's tile.
//
// Writers: the poll thread's link steps and status interpreters (a main
// unit's interpreter for its ports too); the System screen for the panel's
// own device object. The connection state changes only through the device
// object's one transition (CZTDevice::SetDevState). The main screen takes
// the change flags m_bStateChanged1, m_bStatusHasChanged, m_bNameHasChanged
// and m_bRemIoStatusHasChanged as the tile's notices when it redraws the
// tile (CZTDevice::TakeNotices), and raises the status flags itself to have
// a tile drawn again (RaiseNotices).
#pragma once

#include <atomic>
#include <cstdint>

#include "device/deviceflag.h"
#include "device/statewatch.h"

// ---- DevState ---------------------------------------------------------------
enum DevState : int32_t {
    DEVSTATE_NOT_CONNECTED = 0,
    DEVSTATE_STANDBY = 1,
    DEVSTATE_RUNNING = 2,
    DEVSTATE_LOST = 3,
    DEVSTATE_RESTARTED = 4,
};
// The trace name of a connection state, its enumerator's name; a value that
// is no state gives "DEVSTATE_???".
const wchar_t* DevStateName(int32_t state);

class CZTDevice;

// The connection state of a device object: anyone reads it, only the device
// object's transition (CZTDevice::SetDevState) stores it. Each change is
// counted as a watched field's (WatchedAtomic).
class DevStateField {
public:
    int32_t load(std::memory_order order = std::memory_order_seq_cst) const noexcept { return m_value.load(order); }
    operator int32_t() const noexcept { return m_value.load(); }

private:
    friend class CZTDevice;
    WatchedAtomic<int32_t> m_value{DEVSTATE_NOT_CONNECTED};
};

struct DeviceStatus {
    DevStateField m_DevState;
    AFlag m_bStateChanged1{0};
    WatchedAtomic<uint8_t> m_StatusByte{0};
    std::atomic<uint8_t> m_StatusByteOld{0};
    std::atomic<uint32_t> m_WarningMask{0};
    std::atomic<uint32_t> m_WarningMaskOld{0};
    std::atomic<uint32_t> m_AlarmMask{0};
    std::atomic<uint32_t> m_AlarmMaskOld{0};
    AFlag m_bRemote1State{0};
    AFlag m_bFieldbusState{0};
    AFlag m_bStatusHasChanged{0};
    AFlag m_bNameHasChanged{0};
    AFlag m_bRemIoStatusHasChanged{0};
    // Status bits 2 and 3 that a main unit's port-status report raised since
    // the device's last own status reply: that reply then records the single
    // warnings or alarms even when its byte and masks equal the last ones.
    std::atomic<uint8_t> m_PortStatusRaised{0};
};
