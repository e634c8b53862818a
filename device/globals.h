// Module-wide flags, masks, counters and requests of the device layer, and
// those of the main screen that the device layer reads or raises. Every value
// is one atomic word written whole by one side and cleared by its consumer;
// relaxed order unless a flag hands over data (noted there).
#pragma once

#include <atomic>
#include <cstdint>

#include "device/devicelink.h"
#include "device/ztdevice.h"

// The program's run flags, lost masks and refresh list are its ProgramState
// (device/programstate.h), reached through the link.

// What the operator is to be shown is posted as a popup request to the
// link's PopupRequests (core/popuprequests.h), which also holds the restore
// question; the popup service opens it.
static_assert(RESTORE_PROMPT_NAME_CHARS == DEVICE_NAME_CHARS, "the restore question shows a whole device name");

// The command for all devices (0 all standby, 1 all run) of the owner that
// runs the link (DeviceLink::Owner); nothing for a link without one.
void SetStateAllDevices(DeviceLink& link, int run);

// What the run-source picker reads when it opens: its Fieldbus choice is
// enabled only when a main unit reported a fieldbus parameter and the edited
// device's software takes part in fieldbus control (option bit 1).
constexpr uint32_t DEVICE_OPTION_FACTORY_RESTORE = 0x1;
constexpr uint32_t DEVICE_OPTION_FIELDBUS = 0x2;
int FieldbusRunSourceAllowed(const CZTDevice& device);

// Whether the fieldbus module has control of the link the device is wired to
// (the device screen's run keys then do nothing); false without a device.
inline bool FieldbusHasControl(const CZTDevice* device) {
    return device && device->HasLink() && device->Link().Fieldbus.FieldbusActive.load() != 0;
}

// The program's state and the device layer's popup requests with the restore
// question back to their start values (tests and the benchmark); a link's
// state is its owner's (DeviceLink::Reset).
void ResetDeviceGlobalsForTest(ProgramState& program, PopupRequests& requests);
