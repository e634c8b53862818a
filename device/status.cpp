// Status, warnings and alarms: a device's own status reply (status byte and
// both masks) and the status byte a main unit reports for each of its ports.
//
// Both run on the poll thread inside a link step. The user-interface thread
// reads the status members without a lock, so the change flags are set last.
// Event texts come from the default catalogue, so the logs read the same in
// every language.
#include <array>
#include <cstring>
#include <utility>

#include "core/catalog.h"
#include "core/trace.h"
#include "device/deviceparts.h"
#include "device/protocol.h"
#include "device/ztdevice.h"
#include "core/productid.h"

namespace {

// Row n stands for bit n - 1 and text base + n: n = 1 gives mask 0x1 and base + 1, n = 32 gives
// mask 0x80000000. Row 0 has mask 0 and is disabled, so it matches no status mask; it keeps a
// row's position equal to its text offset.
constexpr StatusBitEntry Row(uint32_t base, int n) {
    return n == 0 ? StatusBitEntry{0, base, 0} : StatusBitEntry{1u << (n - 1), base + static_cast<uint32_t>(n), 1};
}

// Expands the index sequence into one Row call per index, so the tables are built at compile time
// and the position in the array is n.
template <std::size_t... N>
constexpr std::array<StatusBitEntry, sizeof...(N)> Rows(uint32_t base, std::index_sequence<N...>) {
    return {Row(base, static_cast<int>(N))...};
}

constexpr auto kWarningRows = Rows(TID_WARNING_BASE, std::make_index_sequence<STATUS_BIT_ROWS>{});
constexpr auto kAlarmRows = Rows(TID_ALARM_BASE, std::make_index_sequence<STATUS_BIT_ROWS>{});

// For a product that is not a charger, a change of the cycle bit adds no item to the summary.
bool CycleOkApplies(uint8_t pid) {
    return IsCharger(pid);
}

// The separator goes in only between items: adding A and then B gives "A, B". A summary nothing
// was added to stays empty, which the callers use to leave out the event.
void AddItem(CString& summary, const CString& item) {
    if (!summary.IsEmpty())
        summary += L", ";
    summary += item;
}

// The mode-3 event: the mode and the whole status byte in hex.
void InvalidModeEvent(CZTDevice& d, uint8_t status) {
    // The format comes from the catalogue, so that entry has to take two unsigned values, the mode
    // first. Status 0x17 passes 3 and 0x17.
    CString text;
    text.FormatRuntime(TIDStringDefault(TID_INVALID_DEV_STATE).GetString(), static_cast<unsigned>(status & 0x03),
                       static_cast<unsigned>(status));
    d.AddEvent(EVENT_ALM, text);
}

// Bits 4, 5 and 6 of a changed status byte: the summary items and the remote
// states; the same for both kinds of status report.
void Indications(CZTDevice& d, uint8_t status, uint8_t old, CString& summary, bool portReport) {
    // The exclusive or leaves just the bits that differ: old 0x02 and status 0x12 give 0x10, so
    // only bit 4 is handled and an unchanged state is not reported again.
    const uint8_t changed = status ^ old;
    if (changed & STATUS_REMOTE_ON) {
        const bool on = (status & STATUS_REMOTE_ON) != 0;
        AddItem(summary, TIDStringDefaultUpper(on ? TID_REMOTE_ON : TID_REMOTE_OFF));
        // One status bit feeds both the remote and the fieldbus state. The change flag follows
        // them, so a screen that takes it reads the new states.
        DeviceParts::Status(d).m_bRemote1State = on ? 1 : 0;
        DeviceParts::Status(d).m_bFieldbusState = on ? 1 : 0;
        DeviceParts::Status(d).m_bRemIoStatusHasChanged = 1;
    }
    if (changed & STATUS_HV_OK) {
        AddItem(summary, TIDStringDefaultUpper((status & STATUS_HV_OK) ? TID_HV_OK : TID_HV_NOT_OK));
        DeviceParts::Status(d).m_bRemIoStatusHasChanged = 1;
        // Only a main unit's port report names an analog charger, and it does so on a change of
        // the HV bit in either direction. The name is stored before its flag is raised, and the
        // assertion counts the terminator as part of the length.
        if (portReport && DeviceParts::Identity(d).m_nDeviceClass.load() == DEVCLASS_ANALOG_CHARGER) {
            static constexpr char kAnalogName[] = "Analog device";
            static_assert(sizeof kAnalogName <= DEVICE_NAME_CHARS);
            DeviceParts::Identity(d).StoreName(kAnalogName);
            DeviceParts::Status(d).m_bNameHasChanged = 1;
        }
    }
    if ((changed & STATUS_CYCLE_OK) && CycleOkApplies(DeviceParts::Identity(d).m_nPID.load()))
        AddItem(summary, TIDStringDefaultUpper((status & STATUS_CYCLE_OK) ? TID_CYCLE_OK_ON : TID_CYCLE_OK_OFF));
}

// Every warning (or alarm) set in the mask is recorded, not only the new ones.
void RecordBits(CZTDevice& d, const std::array<StatusBitEntry, STATUS_BIT_ROWS>& rows, uint32_t mask, int level,
                const char* kind) {
    // The status byte shows a warning or alarm but its mask is empty. This is only traced: no row
    // matches below, so there is no event and no control request.
    if (mask == 0) {
        if (level == EVENT_WRN)
            TraceInst("[DEV][STATUS][WARNING][NO_WARNINGS???]", DeviceParts::Identity(d).m_nInstance);
        else
            TraceInst("[DEV][STATUS][ALARM][NO_ALARMS???]", DeviceParts::Identity(d).m_nInstance);
    }
    // Mask 0x5 matches rows 1 and 3 and so records the texts base + 1 and base + 3. Row 0 drops
    // out because its mask is 0.
    for (const StatusBitEntry& row : rows) {
        if ((row.mask & mask) == 0)
            continue;
        if (row.enabled) {
            const CString text = TIDStringDefaultUpper(static_cast<WORD>(row.tid));
            d.AddEvent(level, text);
            TraceInst("[DEV][STATUS][%s][%S]", DeviceParts::Identity(d).m_nInstance, kind, text);
        }
        // Set for a matching row even when the row is disabled and its text is not recorded.
        DeviceParts::Requests(d).m_bSetControlReq = 1;
    }
}

}  // namespace

const std::array<StatusBitEntry, STATUS_BIT_ROWS> WarningBitTable = kWarningRows;
const std::array<StatusBitEntry, STATUS_BIT_ROWS> AlarmBitTable = kAlarmRows;

// Compares the reply with the Old members, makes events for what differs and then moves the Old
// members on. InterpretRxStatusMsg writes m_StatusByteOld as well, so the status byte alone cannot
// show here what a port report has already taken over; m_PortStatusRaised carries that across.
void ProcessOwnStatusReply(CZTDevice& d, const QlxFrame& reply) {
    const uint8_t status = QlxData(reply, 0);
    // The masks are adjacent little-endian words: warnings in data bytes 9 to 12, alarms in 13 to
    // 16.
    const uint32_t warnings = QlxDataLE32(reply, 9);
    const uint32_t alarms = QlxDataLE32(reply, 13);
    DeviceParts::Status(d).m_StatusByte = status;
    DeviceParts::Status(d).m_WarningMask = warnings;
    DeviceParts::Status(d).m_AlarmMask = alarms;

    const uint8_t old = DeviceParts::Status(d).m_StatusByteOld.load();
    // Bits 2 and 3 that a port-status report has shown since the last own
    // reply count as changed, so a returning warning or alarm is recorded.
    const uint8_t raised = static_cast<uint8_t>(DeviceParts::Status(d).m_PortStatusRaised.exchange(0) & status);
    const uint32_t oldWarnings = DeviceParts::Status(d).m_WarningMaskOld.load();
    const uint32_t oldAlarms = DeviceParts::Status(d).m_AlarmMaskOld.load();
    // Example: a port report turned 0x02 into a byte with the warning bit and stored it as old. If
    // this reply has the same byte and the same masks as the last one, only raised differs from
    // zero and still gets the warning recorded.
    if (status == old && warnings == oldWarnings && alarms == oldAlarms && raised == 0)
        return;

    if ((status ^ old) & STATUS_MODE_MASK) {
        CString state;
        switch (status & STATUS_MODE_MASK) {
        case 0:
            d.AddEvent(EVENT_MSG, TIDStringDefault(TID_DISCONNECTED) + L"(LOST?)");
            state = L"DISCONNECTED(LOST?)";
            // A device already lost or restarted is not declared lost a second time. Without valid
            // parameters the change is logged, but the device state stays as it is.
            if (DeviceParts::Status(d).m_DevState.load() != DEVSTATE_LOST &&
                DeviceParts::Status(d).m_DevState.load() != DEVSTATE_RESTARTED &&
                DeviceParts::Params(d).m_bParamsValid.load())
                d.DeviceLost();
            break;
        case 1:
            d.AddEvent(EVENT_DBG, TIDStringDefault(TID_ENTERED_STANDBY));
            state = L"STANDBY_MODE";
            d.SetDevState(DEVSTATE_STANDBY);
            break;
        case 2:
            d.AddEvent(EVENT_DBG, TIDStringDefault(TID_ENTERED_RUN));
            state = L"RUN_MODE";
            d.SetDevState(DEVSTATE_RUNNING);
            break;
        // Mode 3 leaves the device state alone. It still goes into the Old byte, so the same mode
        // in the next reply makes no new event.
        default:
            InvalidModeEvent(d, status);
            state = L"UNKNOWN_MODE";
            break;
        }
        TraceInst("[DEV][STATUS][%S]", DeviceParts::Identity(d).m_nInstance, state);
    }

    // Any of three things leads here: the bit changed, the mask changed or a port report raised
    // the bit. The status bit alone then chooses between recording and clearing. If the mask goes
    // from 0x1 to 0x3 with the bit still set, both warnings are recorded.
    if (((status ^ old) & STATUS_WARNING) || warnings != oldWarnings || (raised & STATUS_WARNING)) {
        if (status & STATUS_WARNING) {
            RecordBits(d, WarningBitTable, warnings, EVENT_WRN, "WARNING");
        } else {
            d.AddEvent(EVENT_MSG, TIDStringDefault(TID_WARNINGS_CLEARED));
            TraceInst("[DEV][STATUS][WARNINGS_CLEARED]", DeviceParts::Identity(d).m_nInstance);
        }
    }
    if (((status ^ old) & STATUS_ALARM) || alarms != oldAlarms || (raised & STATUS_ALARM)) {
        if (status & STATUS_ALARM) {
            RecordBits(d, AlarmBitTable, alarms, EVENT_ALM, "ALARM");
        } else {
            d.AddEvent(EVENT_MSG, TIDStringDefault(TID_ALARMS_CLEARED));
            TraceInst("[DEV][STATUS][ALARMS_CLEARED]", DeviceParts::Identity(d).m_nInstance);
        }
    }

    CString summary;
    Indications(d, status, old, summary, false);
    if (!summary.IsEmpty()) {
        d.AddEvent(EVENT_MSG, summary);
        TraceInst("[DEV][STATUS][%S]", DeviceParts::Identity(d).m_nInstance, summary);
    }

    // The Old members move only now, since the comparisons above need the previous values; the
    // change flags follow them.
    DeviceParts::Status(d).m_StatusByteOld = status;
    DeviceParts::Status(d).m_WarningMaskOld = warnings;
    DeviceParts::Status(d).m_AlarmMaskOld = alarms;
    DeviceParts::Status(d).m_bStateChanged1 = 1;
    DeviceParts::Status(d).m_bStatusHasChanged = 1;
}

// Handles the byte a main unit reports for this port. It carries no masks, so a new warning or
// alarm only requests the device's own status, and ProcessOwnStatusReply records the texts.
int CZTDevice::InterpretRxStatusMsg(uint8_t status) {
    const uint8_t old = m_StatusByteOld.load();
    // Both members must match. If m_StatusByte was set elsewhere and differs, the byte goes
    // through once more and brings the two in line.
    if (status == old && status == m_StatusByte.load())
        return 1;
    const int32_t devState = m_DevState.load();
    // In these states the mode counts even when its bits did not change. A lost device with old
    // 0x02 that now reports 0x12 is set to running, although only bit 4 differs.
    const bool forced =
        devState == DEVSTATE_NOT_CONNECTED || devState == DEVSTATE_LOST || devState == DEVSTATE_RESTARTED;

    CString summary;
    if (((status ^ old) & STATUS_MODE_MASK) || forced) {
        CString state;
        switch (status & STATUS_MODE_MASK) {
        case 0:
            state = L"DISCONNECTED";
            // The state from before this report decides. A device in standby or running becomes
            // lost if its parameters are valid, otherwise it is reinitialised; one already lost or
            // restarted is reinitialised. In other states only the summary item is added. The
            // qualified calls run CZTDevice's own versions even where a derived class overrides
            // them.
            if (devState == DEVSTATE_STANDBY || devState == DEVSTATE_RUNNING) {
                if (m_bParamsValid.load()) {
                    AddEvent(EVENT_MSG, TIDStringDefaultUpper(TID_COMMUNICATION_LOST));
                    state += L"(DEVLOST)(3)";
                    CZTDevice::DeviceLost();
                } else {
                    AddEvent(EVENT_MSG, TIDStringDefaultUpper(TID_DISCONNECTED));
                    state += L"(DEVREINIT)(3)";
                    CZTDevice::ReInit();
                }
            } else if (devState == DEVSTATE_LOST || devState == DEVSTATE_RESTARTED) {
                AddEvent(EVENT_MSG, TIDStringDefaultUpper(TID_DISCONNECTED));
                state += L"(DEVREINIT)(3a)";
                CZTDevice::ReInit();
            }
            break;
        case 1:
            AddEvent(EVENT_DBG, TIDStringDefault(TID_ENTERED_STANDBY));
            state = L"STANDBY_MODE";
            SetDevState(DEVSTATE_STANDBY);
            break;
        case 2:
            AddEvent(EVENT_DBG, TIDStringDefault(TID_ENTERED_RUN));
            state = L"RUN_MODE";
            SetDevState(DEVSTATE_RUNNING);
            break;
        default:
            InvalidModeEvent(*this, status);
            state = L"UNKNOWN_MODE";
            break;
        }
        AddItem(summary, state);
    }
    if ((status ^ old) & STATUS_WARNING) {
        if (status & STATUS_WARNING) {
            AddItem(summary, L"HAS_WARNINGS");
            // Kept for the own reply: this function also overwrites the Old byte, so without the
            // raised bit that reply could look unchanged.
            m_PortStatusRaised.fetch_or(STATUS_WARNING);
            m_bGetStatusReq = 1;
        } else {
            AddItem(summary, L"WARNINGS_CLEARED");
        }
    }
    if ((status ^ old) & STATUS_ALARM) {
        if (status & STATUS_ALARM) {
            AddItem(summary, L"HAS_ALARMS");
            m_PortStatusRaised.fetch_or(STATUS_ALARM);
            m_bGetStatusReq = 1;
        } else {
            AddItem(summary, L"ALARMS_CLEARED");
        }
    }
    Indications(*this, status, old, summary, true);
    if (!summary.IsEmpty()) {
        AddEvent(EVENT_MSG, summary);
        TraceInst("[BP(DEV)][STATUS][%S]", m_nInstance, summary);
    }
    // Both bytes take the reported value, while the masks stay those of the last own reply.
    m_StatusByte = status;
    m_StatusByteOld = status;
    m_bStateChanged1 = 1;
    m_bStatusHasChanged = 1;
    return 1;
}
