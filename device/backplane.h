// CZTDeviceBackplane: a main unit (the backplane, unit 0, or an extension box,
// units 1 to 4) with its six device ports. The port device objects live in
// the link's PortDevices (DeviceTables); a main unit only refers to them.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/popuprequests.h"
#include "device/devicemainunit.h"
#include "device/devicesnapshot.h"
#include "device/programstate.h"
#include "device/ztdevice.h"

class DeviceTables;

class CZTDeviceBackplane : public CZTDevice, protected DeviceMainUnit {
    // The link's steps reach the main unit's part through DeviceParts
    // (device/deviceparts.h).
    friend class DeviceParts;

public:
    CZTDeviceBackplane();
    // A main unit of a link's device tables, built by DeviceTables.
    explicit CZTDeviceBackplane(TablePlace place);
    ~CZTDeviceBackplane() override;

    int InterpretRxQlxMsg() override;
    int InterpretScreenedFrame(const QlxFrame& frame) override;

    void Init() override;
    void ReInit() override;
    void ReInitComm() override;
    void DeviceLost() override;
    void DumpState(int force);
    void TimerCommHandler();
    using CZTDevice::TimerDevHandler;
    void TimerDevHandler(const SYSTEMTIME& now) override;
    // The summary flags for the unit tabs have nothing to do: none is shown,
    // and neither the unit nor a port is lost, restarted or reports an alarm
    // or a warning.
    bool SummaryQuiet() const;
    // A main unit at rest: at rest as a port device is (TimerAtRest), its
    // disconnect countdown at 0 or counting (it stands still while another
    // device holds the bus for its parameter list), and its summary quiet.
    // Its own part of the timer work then waits for the lost port's rescan
    // or the disconnect countdown to run out, as long as the summary stays
    // quiet and the bus free (CDeviceLayer::TimerTick sets it aside).
    bool MainUnitAtRest() const;
    int CommThread() override;

    // The interpreter on a given frame: InterpretRxQlxMsg runs it on
    // QlxRxFrame, InterpretScreenedFrame on the link's copy.
    int InterpretFrame(const QlxFrame& rx);

    // The unit's own and its ports' alarm and warning flags, copied in one call.
    MainUnitAlerts Alerts() const;

    // The port device of port 1 to 6 (null for none or another number).
    CZTDevice* Child(int port) const {
        return port >= 1 && port <= PORTS_PER_UNIT ? m_pChildren[port].load(std::memory_order_acquire) : nullptr;
    }

private:
    // Class 6, the port list asked for, the name "BACKPLANE".
    void SetMainUnitDefaults();
    bool IsBackplane() const { return m_nInstance == 0; }
    void OnOwnStatus(const QlxFrame& rx, bool& lostByStatus);
    void OnPortList(const QlxFrame& rx);
    void OnPortStatus(const QlxFrame& rx);
    void OnRemoteIoStatus(const QlxFrame& rx);
    void OnFieldbusMode(const QlxFrame& rx);
    void OnFieldbusControls(const QlxFrame& rx);
    int OnFieldbusForward(const QlxFrame& rx);
    void RemoteTakeOver(int remote, bool fromStatus);
    // One event on a port device and one on this main unit with " [PORT%u]".
    void EventOnBoth(CZTDevice& child, const CString& text);
};

// How many ticks after a port was seen lost its main unit asks for the port
// list again, and again while the port stays lost: RESCAN_LOST_TICKS (15 s)
// unless a test of the whole program sets fewer (1 to RESCAN_LOST_TICKS;
// another value restores the default).
void SetLostPortRescanTicks(uint32_t ticks);
uint16_t LostPortRescanTicks();

// The device-layer half of the main screen's command for all devices (0 all
// standby, 1 all run): every main unit reporting standby or run gets its mode
// with one broadcast request, every port device with a class that reports
// standby or run gets its control bits and event without a message of its
// own. It does not write GlobalRunState.
void SetRunModeAllDevices(DeviceTables& tables, int run);

// The main screen's look at the lost masks, once per tick unless a popup is
// open: the first mask that differs from the value seen last is taken (one a
// tick) and, when it is non-zero and its request is clear, raises its popup
// request in requests. Returns the mask taken (0 backplane, 1 extension box, 2 device) or
// -1 when none differed.
int CheckLostMasks(LostMaskState& lost, PopupRequests& requests, int popupActive);
