// What the screens show of a device object, copied in one call: plain values
// that a screen draws from instead of loading the device's atomics one by
// one while it draws. Each value is read once; the poll thread may change
// the device meanwhile, and the next snapshot shows that.
#pragma once

#include <cstdint>

#include "device/ztdevice.h"

// A device object's state as the tiles, the device screen's header and the
// device lists show it (CZTDevice::Snapshot).
struct DeviceSnapshot {
    int32_t deviceClass = DEVCLASS_NONE;
    uint8_t pid = 0;
    uint8_t unit = 0;
    int32_t devState = DEVSTATE_NOT_CONNECTED;
    uint8_t status = 0;  // the status byte of the last status reply
    uint32_t warningMask = 0;
    uint32_t alarmMask = 0;
    bool paramsValid = false;
    bool paramsRestoring = false;
    uint16_t paramIndex = 0;      // the record being read
    uint8_t timeoutCount = 0;     // link steps that found a reply time-out
    uint16_t instance = 0;        // the object's number in its link's tables (fixed)
    uint32_t options = 0;         // DEVICE_OPTION_* bits the device reported
    uint16_t segmentMask = 0;     // a sensor's segments in use
    uint8_t control = 0;          // the control byte last asked of the device
    uint16_t calibCountdown = 0;  // ticks left of a calibration, 0 when none runs
    uint16_t paramCount = 0;      // records read from the device

    // The reported mode: 1 standby, 2 run.
    int Mode() const { return status & STATUS_MODE_MASK; }
    // Every record read and none being restored: the device can be worked with.
    bool Ready() const { return paramsValid && !paramsRestoring; }
};

// The alarm and warning flags of a main unit, its own and its ports'
// (CZTDeviceBackplane::Alerts).
struct MainUnitAlerts {
    bool alarm = false;
    bool warning = false;
    bool portAlarm = false;
    bool portWarning = false;
};
