// The device objects of one link: the five main units, the thirty port
// devices and the unit table over them. Owned by the link (DeviceLink::
// Tables), so a link and its devices are made and go together; the device
// layer wires them to the link and its port (WireUnits). Screens and pickers
// reach them through the device they show or are given the tables.
#pragma once

#include <span>

#include "device/backplane.h"
#include "device/ztdevice.h"

class DeviceTables {
public:
    // Builds the main units first (instances 0 to 4), then the port devices
    // (5 to 34), in one block of storage that starts zeroed: the pages of a
    // device's records and log buffers stay untouched until it uses them.
    DeviceTables();
    // The port devices go first (the last one first), then the main units.
    ~DeviceTables();
    DeviceTables(const DeviceTables&) = delete;
    DeviceTables& operator=(const DeviceTables&) = delete;

    // The device of a unit table entry 0 to 34 (null when none).
    CZTDevice* UnitTableDevice(int entry) const;
    // The port device of unit 1 to 30 through UnitTable (null when none or out of range).
    CZTDevice* FindPortDeviceByUnit(int unit) const;
    // Copies the remote inputs into bits 2 and 5 of every port device's control byte.
    void ApplyRemoteInputs(int remote1, int fieldbus) const;

private:
    struct Storage;
    static Storage* ZeroedStorage();
    Storage* const m_pStorage;

public:
    const std::span<CZTDeviceBackplane, MAIN_UNIT_COUNT> MainDevices;
    const std::span<CZTDevice, PORT_DEVICE_COUNT> PortDevices;
    // Empty until WireUnits fills it.
    UnitTableEntry UnitTable[UNIT_TABLE_SIZE] = {};
};
