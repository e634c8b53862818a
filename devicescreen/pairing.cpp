/*
 * Moves a pairing from one port device to another by rewriting the pairing records of the devices
 * involved. A device keeps its partners either in a single parameter or in a list of four units
 * packed into one 32-bit value, and the single one is preferred. The old partner is released
 * first, then the new one is claimed, and last the device the new one belonged to before gives it
 * up. The record changes go through WriteRecordBack.
 */
#include "devicescreen/pairing.h"

#include <algorithm>

#include "core/trace.h"
#include "device/devicesnapshot.h"
#include "devicescreen/recordedit.h"

namespace {

// Entry 0 is the lowest byte, so 0x00000703 unpacks to 3, 7, 0, 0. PackList is the exact inverse.
void UnpackList(uint32_t value, uint8_t list[4]) {
    for (int i = 0; i < 4; ++i)
        list[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t PackList(const uint8_t list[4]) {
    return static_cast<uint32_t>(list[0]) | static_cast<uint32_t>(list[1]) << 8 | static_cast<uint32_t>(list[2]) << 16 |
           static_cast<uint32_t>(list[3]) << 24;
}

// The first entry equal to unit becomes 0, then the list is normalised.
void RemoveFromList(ParamRecord& r, uint8_t unit) {
    uint8_t list[4];
    UnpackList(r.VALUE, list);
    if (uint8_t* hit = std::find(list, list + 4, unit); hit != list + 4)
        *hit = 0;
    // Clearing an entry can leave a gap in the list, so it is sorted again before it is packed.
    SortPairedList(list);
    r.VALUE = PackList(list);
}

// unit goes into the first free entry unless an entry before it holds it
// already; a full list stays as it is.
void AddToList(ParamRecord& r, uint8_t unit) {
    uint8_t list[4];
    UnpackList(r.VALUE, list);
    for (uint8_t& entry : list) {
        if (entry == unit)
            break;
        if (entry == 0) {
            // Only one free entry may be taken, hence the break: adding 9 to 3, 7, 0, 0 gives 3,
            // 7, 9, 0 before sorting.
            entry = unit;
            break;
        }
    }
    SortPairedList(list);
    r.VALUE = PackList(list);
}

// The port device of a unit on the shown device's link.
CZTDevice* PortDeviceOf(const CZTDevice& shown, unsigned unit) {
    // Units outside the port range, including 0 for no partner, give nullptr, and the callers then
    // skip that step.
    return unit >= 1 && unit <= PORT_DEVICE_COUNT ? shown.FindPortDeviceByUnit(static_cast<int>(unit)) : nullptr;
}

}  // namespace

void ChangePairedDevicePorts(CZTDevice& shown, uint8_t oldUnit, uint8_t newUnit, int keepPreviousList) {
    Trace("[CInfoSettingsDlg::ChangePairedDevicePorts][Old=%u][New=%u]", static_cast<unsigned>(oldUnit),
          static_cast<unsigned>(newUnit));
    const DeviceSnapshot facts = shown.Snapshot();
    const uint8_t self = facts.unit;
    const uint16_t inst = facts.instance;

    if (CZTDevice* old = PortDeviceOf(shown, oldUnit)) {
        if (const ParamRecord* single = old->GetPairedDeviceParam()) {
            WriteRecordBack(*old, *single, [](ParamRecord& r) { r.VALUE = 0; });
        } else if (const ParamRecord* list = old->GetPairedDevicesParam()) {
            WriteRecordBack(*old, *list, [self](ParamRecord& r) { RemoveFromList(r, self); });
        } else {
            TraceInst("[FIND_PAIRED_DEVICES][1][poParamDeviceParam1 is still NULL as above!!!]", inst);
        }
    }

    // Stays 0 when the new partner keeps a list, as a list can hold several partners and none has
    // to give way. The last step is then skipped.
    uint32_t previous = 0;
    if (CZTDevice* gained = PortDeviceOf(shown, newUnit)) {
        if (const ParamRecord* single = gained->GetPairedDeviceParam()) {
            WriteRecordBack(*gained, *single, [self, &previous](ParamRecord& r) {
                // The former partner must be saved before it is overwritten, since the last step
                // needs it.
                previous = r.VALUE;
                r.VALUE = self;
            });
        } else if (const ParamRecord* list = gained->GetPairedDevicesParam()) {
            WriteRecordBack(*gained, *list, [self](ParamRecord& r) { AddToList(r, self); });
        } else {
            TraceInst("[FIND_PAIRED_DEVICES][2][poParamDeviceParam1 is still NULL as above!!!]", inst);
        }
    }

    // The device that newUnit was paired with before gives it up.
    if (previous >= 1 && previous <= PORT_DEVICE_COUNT && previous != self) {
        if (CZTDevice* before = PortDeviceOf(shown, previous)) {
            if (const ParamRecord* single = before->GetPairedDeviceParam()) {
                // A single parameter is cleared whatever keepPreviousList says; the flag only
                // protects a list.
                WriteRecordBack(*before, *single, [](ParamRecord& r) { r.VALUE = 0; });
            } else if (keepPreviousList == 0) {
                if (const ParamRecord* list = before->GetPairedDevicesParam())
                    WriteRecordBack(*before, *list, [newUnit](ParamRecord& r) { RemoveFromList(r, newUnit); });
                else
                    TraceInst("[FIND_PAIRED_DEVICES][3][poParamDeviceParam1 is still NULL as above!!!]", inst);
            }
        }
    }
}
