// The main units: the backplane (unit 0) and the extension boxes (units 1 to
// 4), each with its six ports. Construction, loss and re-search of a main
// unit and its ports, the per-tick work (disconnect countdown, summary flags,
// rescan of lost ports) and the link step; the lost masks as the main screen
// turns them into popups; the command for all devices.
#include "device/backplane.h"

#include <cstring>

#include "core/popuprequests.h"
#include "core/settings.h"
#include "core/trace.h"
#include "device/backplane_internal.h"
#include "device/devicelink.h"
#include "device/deviceparts.h"
#include "device/devicetables.h"
#include "device/globals.h"
#include "device/programstate.h"

using namespace bpdetail;

namespace {

const char* KindName(bool backplane) {
    return backplane ? "BACKPLANE" : "EXT_BOX";
}

std::atomic<uint16_t> g_lostPortRescanTicks{RESCAN_LOST_TICKS};

}  // namespace

void SetLostPortRescanTicks(uint32_t ticks) {
    g_lostPortRescanTicks = ticks >= 1 && ticks <= RESCAN_LOST_TICKS ? static_cast<uint16_t>(ticks) : RESCAN_LOST_TICKS;
}

uint16_t LostPortRescanTicks() {
    return g_lostPortRescanTicks.load();
}

void MainUnitsState::Reset() {
    Backplane0Online = 0;
    Backplane0PortsKnown = 0;
    for (auto& r : RescanRequest)
        r = 0;
}

// ---- construction -----------------------------------------------------------------

CZTDeviceBackplane::CZTDeviceBackplane() : DeviceMainUnit(m_pTimerStarts) {
    SetMainUnitDefaults();
}

CZTDeviceBackplane::CZTDeviceBackplane(TablePlace place) : CZTDevice(place), DeviceMainUnit(m_pTimerStarts) {
    SetMainUnitDefaults();
}

CZTDeviceBackplane::~CZTDeviceBackplane() = default;

void CZTDeviceBackplane::SetMainUnitDefaults() {
    m_nDeviceClass = DEVCLASS_BACKPLANE;
    m_bGetAllDevicePidReq = 1;
    static const char name[] = "BACKPLANE";
    static_assert(sizeof name <= sizeof m_szDeviceName);
    StoreName(name);
    m_bAlrm = 0;
    m_bWarn = 0;
    m_bDevAlrm = 0;
    m_bDevWarn = 0;
    m_nRescanLostCntr = 0;
    m_bRestDev = 0;
}

void CZTDeviceBackplane::Init() {
    CZTDevice::Init();
    // A main unit stays one: the base clears the class, which would turn the
    // object into a port device waiting for a PID from a main unit.
    SetMainUnitDefaults();
    m_nDisconnectCntr = 0;
}

void CZTDeviceBackplane::ReInitComm() {
    CZTDevice::ReInitComm();
    m_nDisconnectCntr = 0;
}

// ---- loss and re-initialisation ----------------------------------------------------

void CZTDeviceBackplane::DeviceLost() {
    DeviceLink& link = Link();
    TraceInst("[CZTDeviceBackplane::DeviceLost]", m_nInstance);
    if (m_DevState == DEVSTATE_NOT_CONNECTED) {
        TraceInst("[CZTDeviceBackplane::DeviceLost][ALREADY_DONE...]", m_nInstance);
        return;
    }
    const bool backplane = IsBackplane();
    TraceInst("[DeviceLost...][%s]", m_nInstance, KindName(backplane));
    m_nDisconnectCntr = 0;
    if (backplane) {
        link.MainUnits.Backplane0Online = 0;
        link.MainUnits.Backplane0PortsKnown = 0;
        m_nRescanCntr = 5;
    } else {
        m_nRescanCntr = ExtBoxRescanTicks(link.Settings.RescanExtBoxTimer.load());
    }

    CString text = TIDStringDefaultUpper(backplane ? TID_BACKPLANE_COMM_LOST : TID_EXTBOX_COMM_LOST);
    text.AppendFormat(L" [BOX%u]", static_cast<unsigned>(m_nUnit.load()));
    AddEvent(EVENT_MSG, text);

    CZTDevice::DeviceLost();

    for (int port = 1; port <= PORTS_PER_UNIT; ++port) {
        CZTDevice* child = Child(port);
        if (child == nullptr)
            continue;
        const int32_t state = DeviceParts::Status(*child).m_DevState;
        if (state != DEVSTATE_STANDBY && state != DEVSTATE_RUNNING)
            continue;
        EventOnBoth(*child, TIDStringDefaultUpper(TID_DEVICE_COMM_LOST));
        child->DeviceLost();
    }

    m_bRestDev = 1;
    m_bGetAllDevicePidReq = 1;
    m_bGetAllDeviceStatusReq = 1;
}

void CZTDeviceBackplane::ReInit() {
    if (m_DevState == DEVSTATE_NOT_CONNECTED) {
        TraceInst("[CZTDeviceBackplane::ReInit][ALREADY_DONE...]", m_nInstance);
    } else {
        TraceInst("[ReInit...][%s][REINIT]", m_nInstance, KindName(IsBackplane()));
        TraceInst("[CZTDeviceBackplane::ReInit][REINIT]", m_nInstance);
        CZTDevice::ReInit();
        for (int port = 1; port <= PORTS_PER_UNIT; ++port) {
            CZTDevice* child = Child(port);
            if (child == nullptr)
                continue;
            TraceInst("[CZTDeviceBackplane::ReInit(devices)][REINIT[INST=%u]]", m_nInstance,
                      static_cast<unsigned>(DeviceParts::Identity(*child).m_nInstance));
            child->ReInit();
        }
        m_bGetAllDevicePidReq = 1;
        m_bGetAllDeviceStatusReq = 1;
    }
    m_nDisconnectCntr = 0;
}

void CZTDeviceBackplane::EventOnBoth(CZTDevice& child, const CString& text) {
    child.AddEvent(EVENT_MSG, text);
    CString own = text;
    own.AppendFormat(L" [PORT%u]", static_cast<unsigned>(DeviceParts::Identity(child).m_nUnit.load()));
    AddEvent(EVENT_MSG, own);
}

// ---- diagnostics and timer work -------------------------------------------------------

void CZTDeviceBackplane::DumpState(int force) {
    const uint16_t left = m_nDisconnectCntr;
    if (force || (left >= 1 && left <= 4))
        DumpCommState(this, 1, left);
}

void CZTDeviceBackplane::TimerCommHandler() {
    CommTimingTick(this);
}

bool CZTDeviceBackplane::SummaryQuiet() const {
    // Every field the look reads is watched (and the wiring of the slots
    // counts as a change): the answer is kept with the count of device
    // changes it was made at and looked at again only after a change.
    const uint32_t changes = DeviceStateChanges().load(std::memory_order_acquire);
    if (const int kept = m_SummaryQuietKept.At(changes); kept >= 0)
        return kept != 0;
    // A state of lost or restarted (or any other above running) or an alert
    // bit makes the summary loud, and a loud one gets the whole timer work.
    constexpr auto r = std::memory_order_relaxed;
    auto loud = [](const CZTDevice& d) {
        return static_cast<uint32_t>(static_cast<uint32_t>(DeviceParts::Status(d).m_DevState.load(r)) >
                                     uint32_t{DEVSTATE_RUNNING}) |
               (DeviceParts::Status(d).m_StatusByte.load(r) & (STATUS_ALARM | STATUS_WARNING));
    };
    uint32_t any = static_cast<uint32_t>(m_bAlrm.load(r) | m_bWarn.load(r) | m_bDevAlrm.load(r) | m_bDevWarn.load(r)) |
                   loud(*this);
    for (int port = 1; port <= PORTS_PER_UNIT; ++port)
        if (const CZTDevice* child = Child(port))
            any |= loud(*child);
    m_SummaryQuietKept.Keep(changes, any == 0);
    return any == 0;
}

bool CZTDeviceBackplane::MainUnitAtRest() const {
    return TimerAtRest() && (m_nDisconnectCntr.load() == 0 || Link().Bus.MsgPendingCount.load() == 0) && SummaryQuiet();
}

void CZTDeviceBackplane::TimerDevHandler(const SYSTEMTIME& now) {
    DeviceLink& link = Link();
    CZTDevice::TimerDevHandler(now);

    // Disconnect countdown: stands still while another device holds the bus
    // for its parameter list.
    if (link.Bus.MsgPendingCount.load() == 0 || m_bMsgPending.load() != 0) {
        if (m_nDisconnectCntr.CountDown()) {
            TraceInst("[Timeout - Disconnected]", m_nInstance);
            if (m_DevState != DEVSTATE_NOT_CONNECTED) {
                const unsigned unit = m_nUnit;
                if (IsBackplane()) {
                    if (link.Settings.PopupOnDisconnectedBackplane.load())
                        SetMaskBit(link.Program.Lost.LostBackplaneMask, unit);
                } else if (unit >= 1 && link.Settings.PopupOnDisconnectedExtBox.load()) {
                    SetMaskBit(link.Program.Lost.LostExtBoxMask, unit - 1);
                }
                m_bBackplaneLost = 1;
            }
            DumpState(1);
        }
    }

    // Summary flags for the unit tabs. A quiet summary (most ticks) would
    // leave every flag at 0 as it is and start no rescan: it is skipped.
    if (!SummaryQuiet()) {
        const int32_t state = m_DevState;
        const uint8_t status = m_StatusByte;
        const int32_t alarm = state == DEVSTATE_LOST || (status & STATUS_ALARM) ? 1 : 0;
        const int32_t warning = state == DEVSTATE_RESTARTED || (status & STATUS_WARNING) ? 1 : 0;
        int32_t portAlarm = 0;
        int32_t portWarning = 0;
        for (int port = 1; port <= PORTS_PER_UNIT; ++port) {
            CZTDevice* child = Child(port);
            if (child == nullptr)
                continue;
            const int32_t cs = DeviceParts::Status(*child).m_DevState;
            if (cs == DEVSTATE_LOST) {
                portAlarm = 1;
                if (m_nRescanLostCntr.load() == 0) {
                    TraceInst("[START_RESCAN_FOR_LOST_PIDs]", m_nInstance);
                    m_nRescanLostCntr = LostPortRescanTicks();
                }
            } else if (cs == DEVSTATE_RESTARTED) {
                portWarning = 1;
            } else {
                const uint8_t cst = DeviceParts::Status(*child).m_StatusByte;
                if (cst & STATUS_ALARM)
                    portAlarm = 1;
                if (cst & STATUS_WARNING)
                    portWarning = 1;
            }
        }
        if (alarm != m_bAlrm.load() || warning != m_bWarn.load() || portAlarm != m_bDevAlrm.load() ||
            portWarning != m_bDevWarn.load()) {
            m_bAlrm = alarm;
            m_bWarn = warning;
            m_bDevAlrm = portAlarm;
            m_bDevWarn = portWarning;
            m_bStateChanged1 = 1;
            m_bStatusHasChanged = 1;
        }
    }

    // Port list again some time after a port was lost.
    if (m_nRescanLostCntr.CountDown()) {
        TraceInst("[RESCAN_FOR_LOST_PIDs]", m_nInstance);
        m_bGetAllDevicePidReq = 1;
        m_bGetAllDeviceStatusReq = 1;
    }
}

// ---- the link step ----------------------------------------------------------------------

int CZTDeviceBackplane::CommThread() {
    const int r = CZTDevice::CommThread();
    if (m_bBackplaneLost.load() != 0) {
        if (m_bParamsValid.load() != 0) {
            TraceInst("[BP_COMMTHREAD][LOST](B3)", m_nInstance);
            DeviceLost();
        } else {
            TraceInst("[BP_COMMTHREAD][REINIT](B3)", m_nInstance);
            AddEvent(EVENT_MSG,
                     TIDStringDefaultUpper(IsBackplane() ? TID_BACKPLANE_DISCONNECTED : TID_EXTBOX_DISCONNECTED));
            ReInit();
        }
        m_bBackplaneLost = 0;
    }
    return r;
}

// ---- the main screen's look at the lost masks --------------------------------------------

int CheckLostMasks(LostMaskState& lost, PopupRequests& requests, int popupActive) {
    if (popupActive)
        return -1;
    struct Pair {
        std::atomic<uint32_t>& mask;
        std::atomic<uint32_t>& seen;
        PopupRequestId request;
    };
    const Pair pairs[] = {
        {lost.LostBackplaneMask, lost.SeenLostBackplaneMask, POPUP_REQUEST_BACKPLANE_LOST},
        {lost.LostExtBoxMask, lost.SeenLostExtBoxMask, POPUP_REQUEST_EXT_BOX_LOST},
        {lost.LostDeviceMask, lost.SeenLostDeviceMask, POPUP_REQUEST_DEVICE_LOST},
    };
    for (int i = 0; i < 3; ++i) {
        const uint32_t now = pairs[i].mask.load();
        if (now == pairs[i].seen.load())
            continue;
        pairs[i].seen = now;
        if (now != 0)
            requests.PostPopupRequestOnce(pairs[i].request);
        return i;
    }
    return -1;
}

// ---- the command for all devices -----------------------------------------------------------

// The broadcast is asked for once, after every device holds the new mode:
// the poll thread takes the ask as soon as it sees it, so an ask raised per
// main unit would send the command a second time once the first broadcast
// went out between two units, and a device whose mode is set after the
// broadcast went out would still want its old mode meanwhile.
void SetRunModeAllDevices(DeviceTables& tables, int run) {
    DeviceLink* link = nullptr;
    for (CZTDeviceBackplane& main : tables.MainDevices) {
        const uint8_t mode = DeviceParts::Status(main).m_StatusByte & STATUS_MODE_MASK;
        if (mode != CONTROL_MODE_STANDBY && mode != CONTROL_MODE_RUN)
            continue;
        Trace("[COstrelDlg::SetStateAllDevices][GLOBAL_RUN=%d][BRDCST]", run);
        main.SetRunMode(run, 1, 0);
        link = &main.Link();
        for (int port = 1; port <= PORTS_PER_UNIT; ++port) {
            CZTDevice* child = main.Child(port);
            if (child == nullptr || DeviceParts::Identity(*child).m_nDeviceClass == DEVCLASS_NONE)
                continue;
            const uint8_t cm = DeviceParts::Status(*child).m_StatusByte & STATUS_MODE_MASK;
            if (cm == CONTROL_MODE_STANDBY || cm == CONTROL_MODE_RUN)
                child->SetRunMode(run, 1, 1);
        }
    }
    if (link != nullptr)
        link->Bus.BcstSetControlRequest = 1;
}
