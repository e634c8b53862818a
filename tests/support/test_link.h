// A bus link of a test's own: the state a device object wired to it reads and
// writes, with each part under its own name, so that a fixture deriving from
// it reads and sets `Wire`, `Timing`, `MainUnits`, `Popups` ... of the link it
// wired its devices to, and reaches the link's devices as `MainDevices`,
// `PortDevices`, `UnitTable` and `FindPortDeviceByUnit`.
#pragma once

#include <span>

#include "device/devicelink.h"
#include "device/devicetables.h"
#include "tests/support/test_program.h"

struct TestLink {
    DeviceLink link{TestProgram(), TestPopupRequests(), TheSettings(), TheUserSession(), TheServiceValues()};
    WireState& Wire = link.Wire;
    LinkTiming& Timing = link.Timing;
    LinkCounters& Counters = link.Counters;
    IoWordState& IoWords = link.IoWords;
    RemoteIoLink& RemoteIo = link.RemoteIo;
    BusRequests& Bus = link.Bus;
    FieldbusState& Fieldbus = link.Fieldbus;
    MainUnitsState& MainUnits = link.MainUnits;
    PopupRequests& Popups = link.Popups;
    DeviceTables& Tables = link.Tables;
    const std::span<CZTDeviceBackplane, MAIN_UNIT_COUNT> MainDevices = link.Tables.MainDevices;
    const std::span<CZTDevice, PORT_DEVICE_COUNT> PortDevices = link.Tables.PortDevices;
    UnitTableEntry (&UnitTable)[UNIT_TABLE_SIZE] = link.Tables.UnitTable;

    CZTDevice* FindPortDeviceByUnit(int unit) const { return link.Tables.FindPortDeviceByUnit(unit); }
    CZTDevice* UnitTableDevice(int entry) const { return link.Tables.UnitTableDevice(entry); }

    // Every device's action and data log closed: what they still hold goes
    // to the card now. A fixture whose panel root goes before its devices
    // calls it while the root is still there; else the devices' destructors
    // hand those lines to the file layer after the folder went, and the
    // file, made again at its path, lands in the next test's folder.
    void CloseDeviceLogs() {
        const auto close = [](CZTDevice& d) {
            d.ActionLog().Close();
            d.DataLog().Close();
        };
        for (CZTDevice& d : link.Tables.MainDevices)
            close(d);
        for (CZTDevice& d : link.Tables.PortDevices)
            close(d);
    }
};
