// The main units' interpreter: their own status, the port list and port
// status, the remote-input status, the fieldbus mode and controls, the
// acknowledgement of the output word, and the forwarding of fieldbus
// commands between the gateway (0x9D) and the port devices. Commands every
// device knows go to the device interpreter.
#include <cstring>

#include "core/settings.h"
#include "core/trace.h"
#include "device/backplane.h"
#include "device/backplane_internal.h"
#include "device/ccom.h"
#include "device/deviceparts.h"
#include "device/devicetables.h"
#include "device/globals.h"
#include "device/programstate.h"
#include "core/productid.h"
#include "core/products.h"

using namespace bpdetail;

namespace {

// An index past the data part reads as 0, so the callers can use fixed offsets without a length
// check of their own.
uint8_t Data(const QlxFrame& rx, std::size_t i) {
    return i < QLX_DATA_SIZE ? rx[QLX_POS_DATA + i] : 0;
}

// Least significant byte first: data bytes 34 12 00 00 give 0x1234. Each byte goes through Data,
// so a word that runs over the end of the data part gets zeros for the bytes beyond it.
uint32_t DataLE32(const QlxFrame& rx, std::size_t at) {
    return static_cast<uint32_t>(Data(rx, at)) | static_cast<uint32_t>(Data(rx, at + 1)) << 8 |
           static_cast<uint32_t>(Data(rx, at + 2)) << 16 | static_cast<uint32_t>(Data(rx, at + 3)) << 24;
}

// "BP " and a text.
CString BpText(const CString& text) {
    return TIDStringDefault(TID_BP_PREFIX) + text;
}

CString RemoteText(int remote) {
    return TIDStringDefaultUpper(remote ? TID_REMOTE_ON : TID_REMOTE_OFF);
}

}  // namespace

int CZTDeviceBackplane::InterpretRxQlxMsg() {
    DeviceLink& link = Link();
    return InterpretFrame(link.Wire.QlxRxFrame.Get());
}

int CZTDeviceBackplane::InterpretScreenedFrame(const QlxFrame& frame) {
    return InterpretFrame(frame);
}

// The return value tells whether the frame counts as a sign of life: non-zero re-arms the
// disconnect countdown at the end, 0 leaves it running. Commands handled here are accepted by
// default; those passed on take the answer of the interpreter they went to.
int CZTDeviceBackplane::InterpretFrame(const QlxFrame& rx) {
    DeviceLink& link = Link();
    const uint8_t src = rx[QLX_POS_SRC];
    const uint8_t dst = rx[QLX_POS_DST];
    const uint8_t unitByte = rx[QLX_POS_UNIT];
    const uint8_t cmd = rx[QLX_POS_CMD];

    // The gateway takes part in the forwarding only: a frame from or to it
    // with any other command is no message of this main unit.
    if ((src == ADDR_FIELDBUS || dst == ADDR_FIELDBUS) && cmd != QLX_MSGID_FIELDBUS_SET_RT_CMD) {
        TraceInst("BP[%01X].FieldbusFrameIgnored(0x%02X)%S", m_nInstance, static_cast<unsigned>(unitByte),
                  static_cast<unsigned>(cmd), L"");
        return 0;
    }

    // Any frame of a lost main unit brings it back.
    if (m_DevState == DEVSTATE_LOST) {
        // Done before the command is looked at, so even a frame that the switch then refuses has
        // already revived the unit. Only the gateway frames turned away above do not.
        SetDevState(DEVSTATE_RUNNING);
        DeviceRestart();
        SetRunMode(1, 0, 0);
    }

    int result = 1;
    bool lostByStatus = false;
    switch (cmd) {
    case QLX_MSGID_GET_VERSION:
    case QLX_MSGID_SET_PARAM:
    case QLX_MSGID_GET_PARAM:
    case QLX_MSGID_SET_RTC:
    case QLX_MSGID_GET_DEVICE_NAME:
    case QLX_MSGID_BUMP:
        // The class name in the call is needed: InterpretRxQlxMsg is virtual, and the plain call
        // would come back into InterpretFrame without end.
        result = CZTDevice::InterpretRxQlxMsg();
        break;
    case QLX_MSGID_SET_SYSTEM_IDENT:
        break;
    case QLX_MSGID_GET_SYSTEM_IDENT:
        // The ident sits in data bytes 2 to 5 and is taken only from a frame with unit byte 0. Any
        // other unit byte leaves the stored ident alone, but the frame still counts as accepted.
        if (unitByte == 0)
            m_nSystemIdent = DataLE32(rx, 2);
        break;
    case QLX_MSGID_SET_CONTROL:
        result = CZTDevice::InterpretRxQlxMsg();
        // Only an accepted answer clears the request; a refused one leaves it raised. The unit's
        // remembered remote and fieldbus states are brought level with the link's input words
        // here, and the port status is asked for again.
        if (result) {
            m_bSetControlReq = 0;
            m_bRemote1State = link.IoWords.RemoteInput1.load();
            m_bFieldbusState = link.IoWords.FieldbusInput.load();
            m_bGetAllDeviceStatusReq = 1;
        }
        break;
    case QLX_MSGID_GET_STATUS:
        // The status request is served, as for any device; left raised, the
        // main unit would ask for its status again and again.
        m_bGetStatusReq = 0;
        OnOwnStatus(rx, lostByStatus);
        break;
    case QLX_MSGID_FIELDBUS_SET_RT_CMD:
        // This is 1 except when the frame is handed to a port device, whose own interpreter then
        // decides.
        result = OnFieldbusForward(rx);
        break;
    case QLX_BP_MSGID_GET_DEVICE_PID:
        OnPortList(rx);
        break;
    case QLX_BP_MSGID_GET_DEVICE_STATUS:
        OnPortStatus(rx);
        break;
    case QLX_BP_MSGID_SET_SHIFTREG:
        // The output word was taken: its send request is done.
        link.IoWords.OutputWordChanged = 0;
        break;
    case QLX_BP_MSGID_REMOTE_IO_STATUS:
        OnRemoteIoStatus(rx);
        break;
    case QLX_BP_MSGID_FIELDBUS_MODE:
        OnFieldbusMode(rx);
        break;
    case QLX_BP_MSGID_FIELDBUS_PORTS:
        TraceInst(">>>>> BP[%01X].FieldbusPorts<<<<<%S", m_nInstance, static_cast<unsigned>(unitByte), L"");
        for (int i = 0; i < 20; ++i)
            TraceInst("   FBPorts[%d][%u]%S", m_nInstance, i,
                      static_cast<unsigned>(Data(rx, static_cast<std::size_t>(i))), L"");
        break;
    case QLX_BP_MSGID_FIELDBUS_PORTS_EXT:
        TraceInst(">>>>> BP[%01X].FieldbusPortsExt<<<<<%S", m_nInstance, static_cast<unsigned>(unitByte), L"");
        // Continues the numbering of the message above: ports 20 to 29 come in a frame of their
        // own, whose data starts at 0 again, so port 20 is data byte 0 and port 29 data byte 9.
        // Both messages are traced only; nothing is stored.
        for (int i = 20; i < 30; ++i)
            TraceInst("   FBPorts[%d][%u]%S", m_nInstance, i,
                      static_cast<unsigned>(Data(rx, static_cast<std::size_t>(i - 20))), L"");
        break;
    case QLX_BP_MSGID_FIELDBUS_CONTROLS:
        OnFieldbusControls(rx);
        break;
    default:
        TraceInst("BP[%01X].UnknownCmd(0x%02X)%S", m_nInstance, static_cast<unsigned>(unitByte),
                  static_cast<unsigned>(cmd), L"");
        // An unknown command is not refused outright: the device interpreter has the last word,
        // and with it whether the countdown is re-armed.
        result = CZTDevice::InterpretRxQlxMsg();
        break;
    }

    // An accepted message re-arms the disconnect countdown, except when the
    // main unit itself reported it is disconnected: that loss is reported
    // once, not again when the countdown runs out.
    if (result != 0 && !lostByStatus)
        m_nDisconnectCntr = DISCONNECT_TICKS;
    return result;
}

// ---- the main unit's own status ------------------------------------------------------------

void CZTDeviceBackplane::OnOwnStatus(const QlxFrame& rx, bool& lostByStatus) {
    // Status byte at data byte 0, warning mask at bytes 9 to 12, alarm mask at 13 to 16. The
    // current fields are overwritten at once, so every comparison below needs the separate old
    // values.
    const uint8_t status = Data(rx, 0);
    const uint32_t warnings = DataLE32(rx, 9);
    const uint32_t alarms = DataLE32(rx, 13);
    m_StatusByte = status;
    m_WarningMask = warnings;
    m_AlarmMask = alarms;

    const uint8_t oldStatus = m_StatusByteOld;
    const uint32_t oldWarnings = m_WarningMaskOld;
    const uint32_t oldAlarms = m_AlarmMaskOld;
    // A repeated report ends here: no events, no state change and no status-changed flag. Events
    // are therefore written once per change and not once per poll.
    if (status == oldStatus && warnings == oldWarnings && alarms == oldAlarms)
        return;

    // Only a change of mode gets in. A mode other than 0, 1 or 2 changes no state and is traced
    // with an empty name.
    if ((status & STATUS_MODE_MASK) != (oldStatus & STATUS_MODE_MASK)) {
        const wchar_t* name = L"";
        switch (status & STATUS_MODE_MASK) {
        case 0:
            AddEvent(EVENT_MSG, TIDStringDefault(TID_DISCONNECTED));
            // Unless the unit was not connected anyway, DeviceLost sets the disconnect countdown
            // to 0 and takes the ports in standby or running down too. The flag set next stops
            // InterpretFrame from arming the countdown again; otherwise the same loss would be
            // reported a second time after 1000 ticks. The rest of the report is still evaluated.
            DeviceLost();
            lostByStatus = true;
            name = L"DISCONNECTED";
            break;
        case 1:
            AddEvent(EVENT_DBG, L"BP " + TIDStringDefault(TID_ENTERED_STANDBY));
            SetDevState(DEVSTATE_STANDBY);
            name = L"STANDBY_MODE";
            break;
        case 2:
            AddEvent(EVENT_DBG, L"BP " + TIDStringDefault(TID_ENTERED_RUN));
            SetDevState(DEVSTATE_RUNNING);
            name = L"RUN_MODE";
            break;
        default:
            break;
        }
        TraceInst("[BP][STATUS][%S]", m_nInstance, name);
    }

    // The bit or the mask may have changed. With the warning bit held, a mask going from 0x1 to
    // 0x3 writes a new event, although the bit itself did not move.
    if (((status ^ oldStatus) & STATUS_WARNING) || warnings != oldWarnings) {
        if (status & STATUS_WARNING) {
            CString text;
            // The lowest bit wins: 0x3 is reported as war1 and 0x2 as war2, while 0x4 falls
            // through to the text that shows the whole mask. The format comes from the text
            // catalog at run time, so its placeholder must fit the argument: a wide string for the
            // named text, a 32-bit number for the mask text.
            if (warnings & 0x1u) {
                text.FormatRuntime(TIDStringDefault(TID_BP_WARNING_NAMED).GetString(), L"war1");
                // Both named warnings also ask for the control message to be sent again; other
                // warning bits are only reported. The request is dropped when InterpretFrame
                // accepts the answer to it.
                m_bSetControlReq = 1;
            } else if (warnings & 0x2u) {
                text.FormatRuntime(TIDStringDefault(TID_BP_WARNING_NAMED).GetString(), L"war2");
                m_bSetControlReq = 1;
            } else {
                text.FormatRuntime(TIDStringDefault(TID_BP_WARNING_MASK).GetString(), warnings);
            }
            AddEvent(EVENT_WRN, text);
            TraceInst("[BP][STATUS][WARNINGS][%S]", m_nInstance, text);
        } else {
            AddEvent(EVENT_MSG, BpText(TIDStringDefault(TID_WARNINGS_CLEARED)));
            TraceInst("[BP][STATUS][WARNINGS_CLEARED]", m_nInstance);
        }
    }

    // Same scheme as the warnings, but the mask is always shown as a number and no request is
    // raised.
    if (((status ^ oldStatus) & STATUS_ALARM) || alarms != oldAlarms) {
        if (status & STATUS_ALARM) {
            CString text;
            text.FormatRuntime(TIDStringDefault(TID_BP_ALARM).GetString(), alarms);
            AddEvent(EVENT_ALM, text);
            TraceInst("[BP][STATUS][ALARMS][%S]", m_nInstance, text);
        } else {
            AddEvent(EVENT_MSG, BpText(TIDStringDefault(TID_ALARMS_CLEARED)));
            TraceInst("[BP][STATUS][ALARMS_CLEARED]", m_nInstance);
        }
    }

    if ((status ^ oldStatus) & STATUS_REMOTE_ON) {
        const int remote = (status & STATUS_REMOTE_ON) ? 1 : 0;
        const CString text = BpText(RemoteText(remote));
        AddEvent(EVENT_DBG, text);
        TraceInst("[BP][STATUS][%S]", m_nInstance, text);
        // Only unit 0 speaks for the whole link. An extension box writes its event and raises the
        // flag below, but leaves the shared input words as they are.
        if (IsBackplane())
            RemoteTakeOver(remote, true);
        m_bRemIoStatusHasChanged = 1;
    }

    // This report is now the reference, and an identical next one stops at the early return above.
    m_StatusByteOld = status;
    m_WarningMaskOld = warnings;
    m_AlarmMaskOld = alarms;
    m_bStatusHasChanged = 1;
}

void CZTDeviceBackplane::RemoteTakeOver(int remote, bool fromStatus) {
    DeviceLink& link = Link();
    // Both input words get the same value, so after a take-over the remote input and the fieldbus
    // input cannot differ, whichever of them caused it.
    link.IoWords.RemoteInput1 = remote;
    link.IoWords.FieldbusInput = remote;
    // From the unit's own status the remembered states follow at once. From the remote-I/O message
    // they stay behind, and the next accepted answer to a set-control command copies them from the
    // input words.
    if (fromStatus) {
        m_bRemote1State = remote;
        m_bFieldbusState = remote;
    }
    link.Tables.ApplyRemoteInputs(remote, remote);
    m_bGetAllDeviceStatusReq = 1;
    // Switching remote off needs no further request per device; the loop below serves switching on
    // only.
    if (!remote)
        return;
    // Runs over the port devices of all units and not just this one's ports, since the inputs
    // apply to the whole link. A new control message is requested only for a PID_BAR device that
    // is not country V2 and whose remote check parameter is non-zero.
    for (int unit = 1; unit <= PORT_DEVICE_COUNT; ++unit) {
        CZTDevice* dev = FindPortDeviceByUnit(unit);
        if (dev == nullptr || DeviceParts::Identity(*dev).m_nPID != PID_BAR || dev->IsCountryV2())
            continue;
        const ParamRecord* source = dev->GetParamByQid(QID_REMOTE_CHECK);
        // A device without this parameter is treated as if it were 0 and gets no request.
        if (source != nullptr && source->LoadValue() != 0)
            DeviceParts::Requests(*dev).m_bSetControlReq = 1;
    }
}

void CZTDeviceBackplane::OnRemoteIoStatus(const QlxFrame& rx) {
    const uint8_t inputs = Data(rx, 0);
    TraceInst(">>>>> BP[%01X].RemoteIoStatus(0x%02X)<<<<<%S", m_nInstance, static_cast<unsigned>(rx[QLX_POS_UNIT]),
              static_cast<unsigned>(inputs), L"");
    // Either input bit is enough for remote on; it goes off only when both are clear.
    const int remote = (inputs & (CONTROL_REMOTE1 | CONTROL_FIELDBUS)) ? 1 : 0;
    CString text = BpText(RemoteText(remote));
    // The suffix tells this event apart from the same text written by OnOwnStatus.
    text += L"(2)";
    AddEvent(EVENT_DBG, text);
    TraceInst("[BP][REMIO_STS][%S]", m_nInstance, text);
    // There is no comparison with an earlier value here: each message of this kind writes its
    // event and, on unit 0, applies the inputs again.
    if (IsBackplane())
        RemoteTakeOver(remote, false);
}

// ---- ports ------------------------------------------------------------------------------------

void CZTDeviceBackplane::OnPortList(const QlxFrame& rx) {
    DeviceLink& link = Link();
    TraceInst("BP[%01X].DevicePID(%02X.%02X.%02X.%02X.%02X.%02X)(%02X)%S", m_nInstance,
              static_cast<unsigned>(rx[QLX_POS_UNIT]), static_cast<unsigned>(Data(rx, 0)),
              static_cast<unsigned>(Data(rx, 1)), static_cast<unsigned>(Data(rx, 2)),
              static_cast<unsigned>(Data(rx, 3)), static_cast<unsigned>(Data(rx, 4)),
              static_cast<unsigned>(Data(rx, 5)), static_cast<unsigned>(Data(rx, 6)), L"");
    bool restarted = false;
    // Read once before the loop, so the whole list is judged by the same value. DeviceLost sets
    // it: after a loss of the main unit, ports whose PID is unchanged are restarted even if they
    // are not marked lost themselves.
    const bool restDev = m_bRestDev.load() != 0;
    for (int port = 1; port <= PORTS_PER_UNIT; ++port) {
        CZTDevice* child = Child(port);
        if (child == nullptr)
            continue;
        // Data bytes 0 to 5 hold the PIDs of ports 1 to 6, with 0 for an empty port. The loop
        // compares each with the PID remembered for that port: equal means the same device, 0
        // means it left, anything else means a new one.
        const uint8_t now = Data(rx, static_cast<std::size_t>(port - 1));
        const uint8_t had = DeviceParts::Identity(*child).m_nPID;
        int32_t state = DeviceParts::Status(*child).m_DevState;
        const unsigned inst = DeviceParts::Identity(*child).m_nInstance;
        if (had == 0 && state == DEVSTATE_LOST) {
            // Given up on its connect road: on its port again the device is
            // connected as a new one; with the port empty nothing is left to
            // wait for.
            TraceInst("[CZTDeviceBackplane::InterpretRxQlxMsg][LOST_ON_CONNECT][INST=%u][PID=%02X]", m_nInstance, inst,
                      static_cast<unsigned>(now));
            child->SetDevState(DEVSTATE_NOT_CONNECTED);
            DeviceParts::Status(*child).m_bStateChanged1 = 1;
            // The local copy must follow, because the tests below use it. Still at lost, an empty
            // port (0 before, 0 now) would be restarted as a device that came back. With a PID in
            // the list the port goes on to the arrival branch instead.
            state = DEVSTATE_NOT_CONNECTED;
        }
        const bool lostOrRestarted = state == DEVSTATE_LOST || state == DEVSTATE_RESTARTED;

        if (now == had) {
            if (state == DEVSTATE_LOST || restDev) {
                // An empty port can get here after a loss of the main unit; it is restarted
                // without an event, since no device came back.
                if (now != 0)
                    EventOnBoth(*child, TIDStringDefaultUpper(TID_DEVICE_COMM_REESTABLISHED));
                restarted = true;
                TraceInst(
                    "[CZTDeviceBackplane::InterpretRxQlxMsg][FOUND_DEV2::RESTART][INST=%u][DevState=%u/RestDev=%u]",
                    m_nInstance, inst, static_cast<unsigned>(state), static_cast<unsigned>(restDev));
                child->DeviceRestart();
            }
            continue;
        }

        if (now == 0) {
            // The device left its port.
            const unsigned unit = DeviceParts::Identity(*child).m_nUnit;
            // Bit 0 stands for unit 1, so unit 7 sets bit 6 (0x40). Unit 0 has no bit, and the
            // test keeps the subtraction from wrapping. CheckLostMasks later turns a changed mask
            // into the popup request.
            if (Link().Settings.PopupOnDisconnectedDevice.load() && unit >= 1)
                SetMaskBit(Link().Program.Lost.LostDeviceMask, unit - 1);
            // An analog device is never kept as lost: it is reset whatever its state or
            // parameters, and its PID is cleared so that the next device on the port counts as
            // new.
            if (had == PID_ANALOG_DEVICE) {
                TraceInst("[CZTDeviceBackplane::InterpretRxQlxMsg][BP[INST=%u]==>DEVICE_DISCONNECTED]", m_nInstance,
                          inst);
                TraceInst("[BP::(AnaDev)ReInit()](B4a)", m_nInstance);
                EventOnBoth(*child, TIDStringDefaultUpper(TID_DEVICE_DISCONNECTED));
                child->ReInit();
                DeviceParts::Identity(*child).m_nPID = 0;
            } else if (DeviceParts::Params(*child).m_bParamsValid.load() != 0 && !lostOrRestarted) {
                TraceInst("[CZTDeviceBackplane::InterpretRxQlxMsg][BP[INST=%u]==>DEVICE_DISCONNECTED]", m_nInstance,
                          inst);
                TraceInst("[CZTDeviceBackplane::InterpretRxQlxMsg][LOST][INST=%u]](B4b)", m_nInstance, inst);
                EventOnBoth(*child, TIDStringDefaultUpper(TID_DEVICE_COMM_LOST));
                // The PID is not cleared here, unlike in the two branches that call ReInit. If the
                // same type returns, the list matches the remembered PID and the device is
                // restarted as a known one; another type is taken as new.
                child->DeviceLost();
            } else if (DeviceParts::Params(*child).m_bParamsValid.load() != 0) {
                // Already lost or restarted: nothing more.
            } else {
                // The device left before its parameters were valid, so there is nothing worth
                // keeping: it is reset and the port forgotten. Both events carry the same text,
                // without the port number that EventOnBoth would add on the main unit.
                TraceInst("[CZTDeviceBackplane::InterpretRxQlxMsg][BP[INST=%u]==>DEVICE_DISCONNECTED]", m_nInstance,
                          inst);
                TraceInst("[BP::(Dev)ReInit()](B4c)", m_nInstance);
                const CString text = TIDStringDefaultUpper(TID_DEVICE_DISCONNECTED);
                child->AddEvent(EVENT_MSG, text);
                AddEvent(EVENT_MSG, text);
                child->ReInit();
                DeviceParts::Identity(*child).m_nPID = 0;
            }
            continue;
        }

        // A device arrived, or another device took the port. One that
        // replaces a device (connected, lost or half connected) is taken as
        // a new device: it must not inherit the old one's parameters, name
        // and logs.
        DeviceParts::Identity(*child).m_nPID = now;
        // A changed PID means one device left and another came between two lists, so both events
        // are written, in that order. A port that was empty gets the second one only.
        if (had != 0) {
            TraceInst("[CZTDeviceBackplane::InterpretRxQlxMsg][FOUND_DEV::REINIT][INST=%u]]", m_nInstance, inst);
            EventOnBoth(*child, TIDStringDefaultUpper(TID_DEVICE_DISCONNECTED));
            EventOnBoth(*child, TIDStringDefaultUpper(TID_DEVICE_FOUND));
            child->ReInit();
            // Set again after ReInit, so that the port ends up with the new PID whatever the reset
            // did to the field.
            DeviceParts::Identity(*child).m_nPID = now;
        } else {
            EventOnBoth(*child, TIDStringDefaultUpper(TID_DEVICE_FOUND));
        }
    }
    // If no port was restarted, the flag stays up and the next list is judged the same way.
    if (restarted)
        m_bRestDev = 0;
    // The list request is served; the port status is asked for next, because the devices found may
    // have changed.
    m_bGetAllDevicePidReq = 0;
    m_bGetAllDeviceStatusReq = 1;
    // Taken back by DeviceLost when the backplane is lost.
    if (IsBackplane())
        link.MainUnits.Backplane0PortsKnown = 1;
}

void CZTDeviceBackplane::OnPortStatus(const QlxFrame& rx) {
    TraceInst("BP[%01X].DeviceSTS(%02X.%02X.%02X.%02X.%02X.%02X)(%02X)%S", m_nInstance,
              static_cast<unsigned>(rx[QLX_POS_UNIT]), static_cast<unsigned>(Data(rx, 0)),
              static_cast<unsigned>(Data(rx, 1)), static_cast<unsigned>(Data(rx, 2)),
              static_cast<unsigned>(Data(rx, 3)), static_cast<unsigned>(Data(rx, 4)),
              static_cast<unsigned>(Data(rx, 5)), static_cast<unsigned>(Data(rx, 6)), L"");
    for (int port = 1; port <= PORTS_PER_UNIT; ++port) {
        CZTDevice* child = Child(port);
        if (child == nullptr)
            continue;
        const int32_t state = DeviceParts::Status(*child).m_DevState;
        // A status byte must not touch a lost or restarted port: a lost one comes back through
        // OnPortList, which also writes the event for it.
        if (state == DEVSTATE_LOST || state == DEVSTATE_RESTARTED)
            continue;
        child->InterpretRxStatusMsg(Data(rx, static_cast<std::size_t>(port - 1)));
    }
    m_bGetAllDeviceStatusReq = 0;
    // Data bytes 0 to 5 belong to ports 1 to 6, and byte 6 is the main unit's own status, read by
    // the same routine as a port's.
    InterpretRxStatusMsg(Data(rx, 6));
}

// ---- fieldbus ------------------------------------------------------------------------------------

void CZTDeviceBackplane::OnFieldbusMode(const QlxFrame& rx) {
    DeviceLink& link = Link();
    TraceInst(">>>>> BP[%01X].FieldbusMode[%02X][%02X][%02X][%02X]([%02X][%02X])<<<<<%S", m_nInstance,
              static_cast<unsigned>(rx[QLX_POS_UNIT]), static_cast<unsigned>(Data(rx, 0)),
              static_cast<unsigned>(Data(rx, 1)), static_cast<unsigned>(Data(rx, 2)),
              static_cast<unsigned>(Data(rx, 3)), static_cast<unsigned>(Data(rx, 4)),
              static_cast<unsigned>(Data(rx, 5)), L"");
    // Only the low two bits count, and they must be exactly 2: 0x06 means active, 0x03 does not.
    // The flag decides whether OnFieldbusControls acts at all.
    if ((Data(rx, 0) & 3) == 2) {
        TraceInst("  [ANYBUS_COMM][ACTIVE]", m_nInstance);
        link.Fieldbus.FieldbusActive = 1;
    } else {
        TraceInst("  [ANYBUS_COMM][NOT_ACTIVE]", m_nInstance);
        link.Fieldbus.FieldbusActive = 0;
    }
}

// With the previous values at 0, the first controls frame with mode 1, 2 or 3 counts as a change
// and is carried out.
void FieldbusState::Reset() {
    FieldbusParamsPresent = 0;
    FieldbusActive = 0;
    FbGlobal = 0;
    FbGlobalPrev = 0;
    FbDevCtrl = 0;
    FbDevCtrlPrev = 0;
    FbResetAlarms = 0;
}

void CZTDeviceBackplane::OnFieldbusControls(const QlxFrame& rx) {
    DeviceLink& link = Link();
    // The mask bytes are printed from the highest down, so that each group reads as the number
    // DataLE32 makes of it.
    TraceInst(">>>>> BP[%01X].FieldbusControls[%02X] [%02X.%02X.%02X.%02X] [%02X.%02X.%02X.%02X]<<<<<%S", m_nInstance,
              static_cast<unsigned>(rx[QLX_POS_UNIT]), static_cast<unsigned>(Data(rx, 0)),
              static_cast<unsigned>(Data(rx, 4)), static_cast<unsigned>(Data(rx, 3)),
              static_cast<unsigned>(Data(rx, 2)), static_cast<unsigned>(Data(rx, 1)),
              static_cast<unsigned>(Data(rx, 8)), static_cast<unsigned>(Data(rx, 7)),
              static_cast<unsigned>(Data(rx, 6)), static_cast<unsigned>(Data(rx, 5)), L"");
    // Nothing is stored while the bus is inactive. The previous values stay too, so once it is
    // active again the controls are compared with those last carried out.
    if (link.Fieldbus.FieldbusActive.load() == 0) {
        TraceInst("   [BUS_NOT_ACTIVE]!!!%S", m_nInstance, L"");
        return;
    }
    // Global byte at 0, run mask at bytes 1 to 4, alarm reset mask at 5 to 8. The reset mask is
    // only stored for others to read; this method does not act on it.
    const uint8_t global = Data(rx, 0);
    const uint32_t runMask = DataLE32(rx, 1);
    const uint32_t resetAlarms = DataLE32(rx, 5);
    link.Fieldbus.FbGlobal = global;
    link.Fieldbus.FbDevCtrl = runMask;
    link.Fieldbus.FbResetAlarms = resetAlarms;
    TraceInst("   >>FBControls[inst=%u][Global=%02X][DevCtrl=%08lX][ResetAlarms=%08lX]%S", m_nInstance,
              static_cast<unsigned>(m_nInstance), static_cast<unsigned>(global), runMask, resetAlarms, L"");

    const uint8_t mode = global & 3;
    bool enteredIndividual = false;
    // Acts on a change of mode only, so a repeated frame does not command the devices again. Mode
    // 0 commands nothing but is remembered: the sequence 1, 0, 1 sends all devices to standby
    // twice.
    if (mode != (link.Fieldbus.FbGlobalPrev.load() & 3)) {
        if (mode == 1) {
            TraceInst("   >>FBControls[0][%u][GLOBAL_SET_STBY]%S", m_nInstance, static_cast<unsigned>(mode), L"");
            SetStateAllDevices(Link(), 0);
            Link().Program.Run.GlobalRunState = GLOBAL_RUN_ALL_STANDBY;
        } else if (mode == 2) {
            TraceInst("   >>FBControls[0][%u][GLOBAL_SET_RUN]%S", m_nInstance, static_cast<unsigned>(mode), L"");
            SetStateAllDevices(Link(), 1);
            Link().Program.Run.GlobalRunState = GLOBAL_RUN_ALL_RUN;
        } else if (mode == 3) {
            enteredIndividual = true;
        }
        link.Fieldbus.FbGlobalPrev = global;
    }

    // Individual control: on entering it every bit of the mask is applied,
    // later only the bits that changed.
    const uint32_t prevMask = link.Fieldbus.FbDevCtrlPrev;
    // The previous mask is updated only in this mode. Bits that changed during global standby or
    // run are not lost, because entering individual control applies the whole mask.
    if (mode == 3 && (runMask != prevMask || enteredIndividual)) {
        TraceInst("   >>FBControls[SET_INDIVIDUAL]%S", m_nInstance, L"");
        Link().Program.Run.GlobalRunState = GLOBAL_RUN_INDIVIDUAL;
        for (int i = 0; i < PORT_DEVICE_COUNT; ++i) {
            CZTDevice* dev = FindPortDeviceByUnit(i + 1);
            // Bit i belongs to unit i + 1. With a previous mask of 0x5 and a new one of 0x4, only
            // bit 0 differs, so unit 1 goes to standby and unit 3 is left alone. The shift limits
            // the mask to 32 devices.
            const uint32_t bit = 1u << i;
            if (dev == nullptr || (!enteredIndividual && ((runMask ^ prevMask) & bit) == 0))
                continue;
            const int run = (runMask & bit) ? 1 : 0;
            dev->SetRunMode(run, 0, 0);
            TraceInst("   >>FBControls[portIdx=%d][DevCtrl=%08lX][Mask=%08lX][PORT%u/INST=%u] ==> [%S]%S", m_nInstance,
                      i, runMask, bit, static_cast<unsigned>(DeviceParts::Identity(*dev).m_nUnit.load()),
                      static_cast<unsigned>(DeviceParts::Identity(*dev).m_nInstance), run ? L"SET_RUN" : L"SET_STBY",
                      L"");
        }
        link.Fieldbus.FbDevCtrlPrev = runMask;
    }
}

int CZTDeviceBackplane::OnFieldbusForward(const QlxFrame& rx) {
    DeviceLink& link = Link();
    const uint8_t unit = rx[QLX_POS_UNIT];
    const uint8_t src = rx[QLX_POS_SRC];
    const uint8_t dst = rx[QLX_POS_DST];
    TraceInst(">>>>>BP[unit=%02X=%u].FieldbusSetRTCmd<<<<<%S", m_nInstance, static_cast<unsigned>(unit),
              static_cast<unsigned>(unit), L"");
    // The unit byte names the port device. With no such device the frame goes nowhere, but it
    // still proves the main unit is alive, hence the return of 1.
    CZTDevice* target = FindPortDeviceByUnit(unit);
    if (target == nullptr || DeviceParts::Identity(*target).m_nUnit != unit)
        return 1;

    if (src == ADDR_FIELDBUS) {
        // Forwarded only to a device of one of the four types that sits on
        // that port: a frame naming another PID would reach nobody.
        const wchar_t* name = ForwardedProductName(dst);
        if (name != nullptr && DeviceParts::Identity(*target).m_nPID == dst) {
            TraceInst("  [FWD_2_%S]%S", m_nInstance, name, L"");
            // The frame is complete before the request is raised (the link
            // that sends it runs on this thread too).
            DeviceParts::Requests(*target).m_FwdFrame = rx;
            // There is one slot per device: a further command that arrives before this one was
            // sent replaces it. The release store makes the finished frame visible to a reader
            // that loads the flag with acquire.
            DeviceParts::Requests(*target).m_bFwdPending.store(1, std::memory_order_release);
        }
        return 1;
    }
    if (dst == ADDR_FIELDBUS) {
        // The way back: here the source address must be the PID on that port, as the destination
        // was above. An answer from any other type is dropped but counts as accepted.
        const wchar_t* name = ForwardedProductName(src);
        if (name == nullptr || DeviceParts::Identity(*target).m_nPID != src)
            return 1;
        TraceInst("  [RCVD_FROM_DEV(%S)]%S", m_nInstance, name, L"");
        // The device's own interpreter reads the received frame, which the
        // link may have reset meanwhile: it gets this frame back.
        link.Wire.QlxRxFrame.Store(rx);
        // The device's answer is passed up unchanged, so a frame it refuses does not re-arm the
        // main unit's countdown either.
        return target->InterpretRxQlxMsg();
    }
    return 1;
}
