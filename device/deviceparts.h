// DeviceParts: the link's way to a device object's parts. The link steps,
// reply interpreters and timer work of the device layer that are not the
// object's own functions reach its data through these, naming the part they
// touch (DeviceParts::Status(device).m_StatusByte). The screens never
// include this header (scripts/check-layers): they use the object's own
// interface (device/ztdevice.h, "what the screens use").
#pragma once

#include <type_traits>

#include "device/ztdevice.h"

class CZTDeviceBackplane;
struct DeviceMainUnit;

class DeviceParts {
public:
    static DeviceIdentity& Identity(CZTDevice& device) { return device; }
    static const DeviceIdentity& Identity(const CZTDevice& device) { return device; }
    static DeviceLinkState& LinkState(CZTDevice& device) { return device; }
    static const DeviceLinkState& LinkState(const CZTDevice& device) { return device; }
    static DeviceStatus& Status(CZTDevice& device) { return device; }
    static const DeviceStatus& Status(const CZTDevice& device) { return device; }
    static DeviceRequests& Requests(CZTDevice& device) { return device; }
    static const DeviceRequests& Requests(const CZTDevice& device) { return device; }
    static DeviceParams& Params(CZTDevice& device) { return device; }
    static const DeviceParams& Params(const CZTDevice& device) { return device; }
    static DeviceMeasured& Measured(CZTDevice& device) { return device; }
    static const DeviceMeasured& Measured(const CZTDevice& device) { return device; }
    static DeviceLogs& Logs(CZTDevice& device) { return device; }
    static const DeviceLogs& Logs(const CZTDevice& device) { return device; }

    // A main unit's own part (device/devicemainunit.h). A template, so that
    // this header needs no main unit's class: it is complete where a caller
    // holds a main unit.
    template <class Unit>
    requires std::is_same_v<std::remove_const_t<Unit>, CZTDeviceBackplane>
    static auto& MainUnit(Unit& unit) {
        using Part = std::conditional_t<std::is_const_v<Unit>, const DeviceMainUnit, DeviceMainUnit>;
        return static_cast<Part&>(unit);
    }
};
