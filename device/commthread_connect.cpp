// Link states 0 to 24: finding the main units, waiting for a port device,
// its clock, version, name and system identity, and the identity rule.
#include <cstring>

#include "core/catalog.h"
#include "core/products.h"
#include "core/settings.h"
#include "core/trace.h"
#include "device/ccom.h"
#include "device/commthread_impl.h"
#include "device/deviceparts.h"
#include "device/globals.h"
#include "device/programstate.h"
#include "core/textids.h"

namespace linkstep {

namespace {

// Instance 0 is the backplane and other instances are boxes. The text is wide, so the trace
// formats that take it use %S, while narrow text goes with %s.
const wchar_t* BoxName(const CZTDevice& d) {
    return DeviceParts::Identity(d).m_nInstance == 0 ? L"BACKPLANE" : L"EXTBOX";
}

// A bit outside 0 to 31 is ignored, since shifting by it would be undefined: callers that pass
// unit - 1 may hand in -1 for unit 0. The atomic AND leaves the other units' bits as they are even
// when another one is set at the same moment.
void ClearBit(std::atomic<uint32_t>& mask, int bit) {
    if (bit >= 0 && bit < 32)
        mask.fetch_and(~(1u << bit));
}

// A request state: sends when the bus is free and moves to its reply state.
void Request(CZTDevice& d, const char* trace, void (*send)(CZTDevice&), int32_t next) {
    // MayTransmit takes the turn's permit (ScanDevice from 1 to 0), so one permit gives one send.
    // Without it the step ends with no flag set, the state stays, and a later step tries again.
    if (!MayTransmit(d.Link().Timing))
        return;
    TraceInst("%s", DeviceParts::Identity(d).m_nInstance, trace);
    send(d);
    // send reports no result, so the state moves on even when the write failed; the time-out in
    // the reply state then leads back to the request.
    d.SetThreadState(next);
}

// These small wrappers give the device's send methods the plain function type that Request takes.
void SendRtc(CZTDevice& d) {
    d.SendSetRtc(0);
}
void SendVersion(CZTDevice& d) {
    d.SendGetVersion();
}
void SendName(CZTDevice& d) {
    d.SendGetDeviceName();
}
void SendGetSysId(CZTDevice& d) {
    d.SendGetSystemIdent();
}

// A plain reply state: a usable reply goes to next, anything else back to
// the request state (a reply that does not fit is a failure too).
bool PlainReply(CZTDevice& d, Step& s, int32_t request, int32_t next) {
    // With no reply and no failure yet, neither the state nor the step's flags change, so the
    // device goes on waiting.
    switch (TakeReply(d.Link(), s)) {
    case Reply::None:
        return false;
    case Reply::Got:
        if (d.InterpretRxQlxMsg() != 0) {
            d.SetThreadState(next);
            s.handled = true;
            return true;
        }
        // The frame came but does not fit. Setting retry instead of handled lets
        // CountUnusableReplies add it up in the states that await a reply, and the tenth in a row
        // gives the device up.
        d.SetThreadState(request);
        s.retry = true;
        return false;
    case Reply::Failed:
        // TakeReply has already cleared the time-out, the frame error and the frame flag, so the
        // repeated request does not trip over the old failure.
        d.SetThreadState(request);
        s.retry = true;
        return false;
    }
    return false;
}

// ReInit drops the PID, and WaitForDevice takes a PID other than 0 as the sign that a device is
// there. Putting it back lets the same port connect anew without a fresh report from the main
// unit. The qualified call runs the base class's ReInit even if a derived class overrides it.
void ReInitKeepingPid(CZTDevice& d) {
    const uint8_t pid = DeviceParts::Identity(d).m_nPID;
    d.CZTDevice::ReInit();
    DeviceParts::Identity(d).m_nPID = pid;
}

// Decides what follows once the device's identity has been read. An identity that does not name
// this panel and this unit is written, and SetSystemIdentReply then leads back to the read, so
// this rule runs again on the new answer. Only a matching identity goes on to parameters or run
// mode. For example, a device on unit 5 that answers 3 takes the move branch; when a later read
// gives 5, it reaches the choices at the end.
void IdentityRule(CZTDevice& d, uint8_t storedUnit) {
    const uint32_t ident = DeviceParts::Identity(d).m_nSystemIdent;
    // A device this panel has not adopted was moved from nowhere, whatever
    // device sat on the port before: the identity it gets names unit 0.
    if (ident == 0 || storedUnit == 0) {
        d.CheckNewDevice(storedUnit);
        DeviceParts::Identity(d).m_nStoredUnit = 0;
        d.SetThreadState(THREAD_STATE_SET_SYSTEM_IDENT);
        return;
    }
    // The device carries the identity of another system. It gets a new one like an unadopted
    // device, but without the CheckNewDevice call, and no unit is remembered as its former place.
    if (ident != PANEL_SYSTEM_IDENT) {
        DeviceParts::Identity(d).m_nStoredUnit = 0;
        d.SetThreadState(THREAD_STATE_SET_SYSTEM_IDENT);
        return;
    }
    if (storedUnit != DeviceParts::Identity(d).m_nUnit) {
        // Moved from unit storedUnit to this port.
        for (int e = MAIN_UNIT_COUNT; e < UNIT_TABLE_SIZE; ++e) {
            // The search starts behind the main units' entries. Empty entries, the device itself
            // and devices of other units are passed over.
            CZTDevice* other = d.UnitTableDevice(e);
            if (other == nullptr || other == &d || DeviceParts::Identity(*other).m_nUnit != storedUnit)
                continue;
            const int32_t ds = DeviceParts::Status(*other).m_DevState;
            char otherName[DEVICE_NAME_CHARS];
            char ownName[DEVICE_NAME_CHARS];
            DeviceParts::Identity(*other).CopyName(otherName);
            DeviceParts::Identity(d).CopyName(ownName);
            // Parameters are taken over only from an object that is lost or restarted and has the
            // same version and name. An object still in normal contact under the old unit number
            // keeps its data, as it stands for a different device.
            if (std::strcmp(DeviceParts::Identity(*other).m_szVersion, DeviceParts::Identity(d).m_szVersion) == 0 &&
                std::strcmp(otherName, ownName) == 0 && (ds == DEVSTATE_LOST || ds == DEVSTATE_RESTARTED)) {
                if (DeviceParts::Params(*other).m_bParamsValid.load() != 0) {
                    // The copy has to come before other->ReInit(), which starts the old object
                    // afresh. ReadySequence then marks the copied parameters valid, and
                    // m_bParamsTakenOver tells a later pass of this rule to skip reading them from
                    // the device.
                    d.CopyDeviceParams(storedUnit, other);
                    DeviceParts::Params(d).m_bParamsTakenOver = 1;
                    ReadySequence(d);
                }
                other->ReInit();
            }
            // Bits count from unit 1, so unit 3 is bit 2. storedUnit is not 0 here, as that case
            // returned above.
            ClearBit(d.Link().Program.Lost.LostDeviceMask, storedUnit - 1);
        }
        // Only a moved device keeps its former unit number and sets m_bCheckPaired; the two
        // branches above store 0. Both are set before the state changes, so they are in place when
        // the identity is sent.
        DeviceParts::Identity(d).m_nStoredUnit = storedUnit;
        DeviceParts::LinkState(d).m_bCheckPaired = 1;
        d.SetThreadState(THREAD_STATE_SET_SYSTEM_IDENT);
        return;
    }
    // The identity matches, and the first condition that holds picks the road. Each exchange
    // clears its flag, so a request acts once. A later flag is not touched when an earlier one
    // wins: with both m_bParamsTakenOver and m_bRestoreFromMem set, this pass goes to the run mode
    // and the restore request stays set.
    if (DeviceParts::Params(d).m_bParamsTakenOver.exchange(0) != 0) {
        d.SetThreadState(THREAD_STATE_SET_RUNMODE);
    } else if (DeviceParts::Params(d).m_bRestoreFromMem.exchange(0) != 0) {
        d.SetThreadState(THREAD_STATE_POPUP_WND_RESTORE_PARAMS_FROM_MEM);
    } else if (DeviceParts::Params(d).m_bRestoreFromFile.exchange(0) != 0) {
        d.SetThreadState(THREAD_STATE_POPUP_WND_RESTORE_PARAMS_FROM_FILE);
    } else if ((DeviceParts::Status(d).m_DevState == DEVSTATE_LOST ||
                DeviceParts::Status(d).m_DevState == DEVSTATE_RESTARTED) &&
               DeviceParts::Params(d).m_bParamsValid.load() != 0) {
        // A device that was lost or restarted and whose parameters the panel still holds goes
        // straight to its run mode, without the long parameter read.
        d.SetThreadState(THREAD_STATE_SET_RUNMODE);
    } else {
        // Nothing usable is held for this device, so its parameters are read from the start.
        d.SetThreadState(THREAD_STATE_GET_PARAMS_INIT);
    }
}

// Brings a main unit from the search onto the connect road. It clears what GiveUp set for the
// loss, so the bit numbers here have to match those used there.
void BoxFound(CZTDevice& d) {
    DeviceLink& link = d.Link();
    const uint16_t inst = DeviceParts::Identity(d).m_nInstance;
    // The main units share one bus address, so each gets the same PID; the unit byte of a frame
    // tells them apart.
    DeviceParts::Identity(d).m_nPID = PID_BACKPLANE;
    CString suffix;
    if (inst != 0)
        suffix.Format(L" [BOX%u]", static_cast<unsigned>(DeviceParts::Identity(d).m_nUnit));
    TraceInst("[COMM_THREAD][%S_FOUND]", inst, BoxName(d));
    CString text = TIDStringDefaultUpper(inst == 0 ? TID_BACKPLANE_FOUND : TID_EXTBOX_FOUND);
    text += suffix;
    d.AddEvent(EVENT_MSG, text);
    d.SetDevState(DEVSTATE_STANDBY);
    DeviceParts::Status(d).m_bStateChanged1 = 1;
    if (inst == 0) {
        // EndStep hands out remote-I/O turns only while this flag is set, so finding instance 0 is
        // what makes them possible.
        link.MainUnits.Backplane0Online = 1;
        ClearBit(d.Link().Program.Lost.LostBackplaneMask, DeviceParts::Identity(d).m_nUnit);
    } else {
        // Boxes count from unit 1: box unit 1 is bit 0. The backplane mask above uses the unit
        // number itself as the bit.
        ClearBit(d.Link().Program.Lost.LostExtBoxMask, DeviceParts::Identity(d).m_nUnit - 1);
    }
    d.SetThreadState(THREAD_STATE_SET_RTC);
}

// ---- the states, one handler each ----------------------------------------------------------------

void InitState(CZTDevice& d, Step& s) {
    // Serves both the unused and the initial state. Until the port object exists and its port is
    // open the state does not change, and retry passes the turn on so that other devices are not
    // held up.
    if (DeviceParts::LinkState(d).m_pCom != nullptr && DeviceParts::LinkState(d).m_pCom->IsPortOpen()) {
        TraceInst("[COMM_THREAD][INIT]", DeviceParts::Identity(d).m_nInstance);
        d.SetThreadState(DeviceParts::Identity(d).m_nDeviceClass == DEVCLASS_BACKPLANE ? THREAD_STATE_FIND_BACKPLANE
                                                                                       : THREAD_STATE_WAIT_FOR_DEVICE);
        s.turnOver = true;
    } else {
        s.retry = true;
    }
}

void BackplaneOfflineWait(CZTDevice& d, Step& s) {
    DeviceLink& link = d.Link();
    const uint16_t inst = DeviceParts::Identity(d).m_nInstance;
    const uint8_t unit = DeviceParts::Identity(d).m_nUnit;
    // The range test comes first because it guards the index into RescanRequest. The exchange
    // takes the request, so one request starts one new search.
    if (unit < MAIN_UNIT_COUNT && link.MainUnits.RescanRequest[unit].exchange(0) != 0) {
        if (d.Link().Settings.RescanExtBoxTimer.load() == 0)
            TraceInst("[COMM_THREAD][FIND_%s_AGAIN]", inst, inst == 0 ? "BACKPLANE" : "EXTBOX");
        d.SetThreadState(THREAD_STATE_FIND_BACKPLANE);
        s.handled = true;
    } else {
        // Nothing was sent or received, so the turn is just passed on; handled or retry would make
        // EndStep reset the link as well.
        s.turnOver = true;
    }
}

void FindBackplane(CZTDevice& d, Step&) {
    DeviceLink& link = d.Link();
    if (link.Timing.RxMsgTimeout.load() != 0)
        TraceInst("[COMM_THREAD][FIND_%S_TIMEOUT][zzz]", DeviceParts::Identity(d).m_nInstance, BoxName(d));
    if (!MayTransmit(link.Timing))
        return;
    d.SendFindBackplane();
    int32_t c = link.Timing.CommScanDevCntr.load();
    // Lowers the counter by 3 while it is above 7: 10 becomes 7, 8 becomes 5, and 7 stays. A
    // failed exchange reloads c, so the limit is tested again on the new value and a change made
    // meanwhile is not lost.
    while (c > 7 && !link.Timing.CommScanDevCntr.compare_exchange_weak(c, c - 3)) {
    }
    d.SetThreadState(THREAD_STATE_FIND_BACKPLANE_WAIT4REPLY);
}

// Does not use TakeReply, because here a time-out is a normal result: it means that no box is
// there, and leads to the offline wait. A bad frame is different, since something did answer, and
// the search is repeated at once. A good frame is taken without asking whether the reply window is
// open.
void FindBackplaneReply(CZTDevice& d, Step& s) {
    DeviceLink& link = d.Link();
    const uint16_t inst = DeviceParts::Identity(d).m_nInstance;
    if (link.Wire.RxFrameAvailable.load() != 0 && !s.ghost) {
        DeviceParts::LinkState(d).m_DevTimeoutCntr = 0;
        if (d.InterpretRxQlxMsg() != 0) {
            BoxFound(d);
            s.handled = true;
        } else {
            d.SetThreadState(THREAD_STATE_FIND_BACKPLANE);
            s.retry = true;
        }
    } else if (s.ghost) {
        // A frame that answers another request says nothing about this box, so it is searched
        // again. The retry makes EndStep reset the link, which removes the ghost frame.
        DeviceParts::LinkState(d).m_DevTimeoutCntr = 0;
        d.SetThreadState(THREAD_STATE_FIND_BACKPLANE);
        s.retry = true;
    } else if (link.Wire.RxFrameError.load() != 0) {
        TraceInst("[COMM_THREAD][FIND_%S][FRAME_ERROR]", inst, BoxName(d));
        link.Wire.RxFrameError = 0;
        DeviceParts::LinkState(d).m_DevTimeoutCntr = 0;
        d.SetThreadState(THREAD_STATE_FIND_BACKPLANE);
        s.retry = true;
    } else if (link.Timing.RxMsgTimeout.load() != 0) {
        uint32_t n = link.Counters.QlxMsgToCount.load();
        // An absent box is no fault of the link, so its time-out is taken off the count again. The
        // test for n > 0 keeps 0 from wrapping round to 4294967295.
        while (n > 0 && !link.Counters.QlxMsgToCount.compare_exchange_weak(n, n - 1)) {
        }
        if (d.Link().Settings.RescanExtBoxTimer.load() == 0)
            TraceInst("[COMM_THREAD][%S_OFFLINE]", inst, BoxName(d));
        // The backplane gets the fixed value 5, whatever the setting says; the boxes' value
        // follows the rescan setting.
        DeviceParts::LinkState(d).m_nRescanCntr =
            inst == 0 ? 5 : ExtBoxRescanTicks(d.Link().Settings.RescanExtBoxTimer.load());
        DeviceParts::LinkState(d).m_DevTimeoutCntr = 0;
        d.SetThreadState(THREAD_STATE_BACKPLANE_OFFLINE_WAIT);
        // RxMsgTimeout is still set at this point; retry makes EndStep clear it, so that the next
        // state does not see the old time-out.
        s.retry = true;
    }
}

// Sends nothing and does not leave the state: it changes only when other code sets it. Setting
// handled gives the turn to the next device.
void DeviceLostState(CZTDevice&, Step& s) {
    s.handled = true;
}

// Leaves a request flag for the command state and transmits nothing itself.
void Restart(CZTDevice& d, Step& s) {
    TraceInst("[COMM_THREAD][DEV_RESTART]", DeviceParts::Identity(d).m_nInstance);
    DeviceParts::Requests(d).m_bRestartReq = 1;
    d.SetThreadState(THREAD_STATE_CHECK_NEW_COMMAND);
    s.turnOver = true;
}

// Picks the connect road by device class. Most classes start with the clock, an analog device
// starts with its version, and an analog charger is ready at once.
void DeviceFound(CZTDevice& d, uint8_t pid) {
    const wchar_t* type = ProductTypeName(pid);
    TraceInst("[COMM_THREAD][DEVICE_FOUND::%S]", DeviceParts::Identity(d).m_nInstance, type);
    CString text = TIDStringDefaultUpper(TID_DEVICE_FOUND);
    text += L" (";
    text += type;
    text += L")";
    d.AddEvent(EVENT_MSG, text);
    if (DeviceParts::Identity(d).m_nUnit >= 1)
        ClearBit(d.Link().Program.Lost.LostDeviceMask, DeviceParts::Identity(d).m_nUnit - 1);
    bool found = false;
    const int32_t cls = LookupDeviceClass(pid, &found);
    // A PID that the look-up does not know leaves the class the object already has.
    if (found)
        DeviceParts::Identity(d).m_nDeviceClass = cls;
    if (DeviceParts::Identity(d).m_nDeviceClass == DEVCLASS_ANALOG_CHARGER) {
        // The charger is asked for no version, name, identity or parameters. A fixed name and
        // state stand in for the answers, and ReadySequence marks it ready before it enters the
        // command state.
        d.SetRunMode(1, 0, 0);
        DeviceParts::Identity(d).StoreName("Analog charger");
        d.SetDevState(DEVSTATE_RUNNING);
        DeviceParts::Status(d).m_StatusByte = 2;
        ReadySequence(d);
        d.SetThreadState(THREAD_STATE_CHECK_NEW_COMMAND);
    } else if (DeviceParts::Identity(d).m_nDeviceClass == DEVCLASS_ANALOG_DEVICE) {
        // WAIT_FOR_DEVICE counts time-outs too. Without this reset the connect road would begin
        // with part of the limit of 40 already used up.
        DeviceParts::LinkState(d).m_DevTimeoutCntr = 0;
        d.SetThreadState(THREAD_STATE_READ_VERSION);
    } else {
        DeviceParts::LinkState(d).m_DevTimeoutCntr = 0;
        d.SetThreadState(THREAD_STATE_SET_RTC);
    }
}

void WaitForDevice(CZTDevice& d, Step& s) {
    // The PID is read once, so the test and the look-up work on the same value even if it changes
    // meanwhile.
    const uint8_t pid = DeviceParts::Identity(d).m_nPID;
    if (pid != 0)
        DeviceFound(d, pid);
    // The turn ends with or without a device; the first request of the connect road waits for a
    // later step.
    s.turnOver = true;
}

void SetRtc(CZTDevice& d, Step&) {
    Request(d, "[COMM_THREAD][SET_RTC]", SendRtc, THREAD_STATE_SET_RTC_WAIT4REPLY);
}

void SetRtcReply(CZTDevice& d, Step& s) {
    const int32_t ds = DeviceParts::Status(d).m_DevState;
    // A lost or restarted device goes on to compare its version and name with what the object
    // holds (CHECK states); others have them read and stored (READ and GET states).
    const int32_t next =
        (ds == DEVSTATE_LOST || ds == DEVSTATE_RESTARTED) ? THREAD_STATE_CHECK_VERSION : THREAD_STATE_READ_VERSION;
    if (PlainReply(d, s, THREAD_STATE_SET_RTC, next))
        DeviceParts::LinkState(d).m_DevTimeoutCntr = 0;
}

void ReadVersion(CZTDevice& d, Step&) {
    Request(d, "[COMM_THREAD][RD_VERSION]", SendVersion, THREAD_STATE_READ_VERSION_WAIT4REPLY);
}

void ReadVersionReply(CZTDevice& d, Step& s) {
    PlainReply(d, s, THREAD_STATE_READ_VERSION, THREAD_STATE_GET_DEVICE_NAME);
}

void RereadVersion(CZTDevice& d, Step&) {
    Request(d, "[COMM_THREAD][RERD_VERSION]", SendVersion, THREAD_STATE_REREAD_VERSION_WAIT4REPLY);
}

void RereadVersionReply(CZTDevice& d, Step& s) {
    // A repeated version read ends in the command state and does not run through name, identity
    // and parameters again.
    PlainReply(d, s, THREAD_STATE_REREAD_VERSION, THREAD_STATE_CHECK_NEW_COMMAND);
}

// A reply state of the reconnect road: the reply is checked against what
// the device object holds (its version, or its name: then shown anew). A
// device that no longer matches is connected anew on the same port; a
// failure asks again.
void ReconnectReply(CZTDevice& d, Step& s, int32_t request, int32_t next, bool name, const char* mismatch) {
    switch (TakeReply(d.Link(), s)) {
    case Reply::Got:
        // Here a result of 0 means that the device no longer matches, not that the frame was bad.
        // Asking again would give the same answer, so the object starts over with its PID kept.
        if (d.InterpretRxQlxMsgOnReconnect() != 0) {
            d.SetThreadState(next);
            if (name)
                DeviceParts::Status(d).m_bNameHasChanged = 1;
        } else {
            TraceInst("%s", DeviceParts::Identity(d).m_nInstance, mismatch);
            ReInitKeepingPid(d);
        }
        // A mismatch counts as handled too: the reply served its purpose, so it clears the count
        // of unusable replies.
        s.handled = true;
        break;
    case Reply::Failed:
        // Time-outs on this road do not add up in this counter. For a restarted device
        // CountTimeouts keeps m_nRestartTimeoutCntr as well, which this line leaves alone, so
        // silence still ends in GiveUp.
        DeviceParts::LinkState(d).m_DevTimeoutCntr = 0;
        d.SetThreadState(request);
        s.retry = true;
        break;
    case Reply::None:
        break;
    }
}

void CheckVersion(CZTDevice& d, Step&) {
    Request(d, "[COMM_THREAD][CHK_VERSION]", SendVersion, THREAD_STATE_CHECK_VERSION_WAIT4REPLY);
}

void CheckVersionReply(CZTDevice& d, Step& s) {
    ReconnectReply(d, s, THREAD_STATE_CHECK_VERSION, THREAD_STATE_CHECK_DEVICE_NAME, false,
                   "[COMM_THREAD][RESTART][VERSION_ERROR][REINIT]");
}

void GetDeviceName(CZTDevice& d, Step&) {
    Request(d, "[COMM_THREAD][RD_DEV_NAME]", SendName, THREAD_STATE_GET_DEVICE_NAME_WAIT4REPLY);
}

void GetDeviceNameReply(CZTDevice& d, Step& s) {
    const int32_t cls = DeviceParts::Identity(d).m_nDeviceClass;
    // Main units and analog devices have no identity step and go straight to their parameters. The
    // others must pass IdentityRule first.
    const int32_t next = (cls == DEVCLASS_BACKPLANE || cls == DEVCLASS_ANALOG_DEVICE) ? THREAD_STATE_GET_PARAMS_INIT
                                                                                      : THREAD_STATE_GET_SYSTEM_IDENT;
    if (PlainReply(d, s, THREAD_STATE_GET_DEVICE_NAME, next))
        DeviceParts::Status(d).m_bNameHasChanged = 1;
}

void CheckDeviceName(CZTDevice& d, Step&) {
    Request(d, "[COMM_THREAD][CHK_DEV_NAME]", SendName, THREAD_STATE_CHECK_DEVICE_NAME_WAIT4REPLY);
}

void CheckDeviceNameReply(CZTDevice& d, Step& s) {
    ReconnectReply(d, s, THREAD_STATE_CHECK_DEVICE_NAME, THREAD_STATE_GET_SYSTEM_IDENT, true,
                   "[COMM_THREAD][RESTART][DEV_NAME_ERROR][REINIT]");
}

void GetSystemIdent(CZTDevice& d, Step&) {
    Request(d, "[COMM_THREAD][GET_SYSID]", SendGetSysId, THREAD_STATE_GET_SYSTEM_IDENT_WAIT4REPLY);
}

void GetSystemIdentReply(CZTDevice& d, Step& s) {
    DeviceLink& link = d.Link();
    switch (TakeReply(link, s)) {
    case Reply::Got: {
        DeviceParts::LinkState(d).m_DevTimeoutCntr = 0;
        // The unit the device believes it is on is the second data byte. It is taken from the
        // frame before the interpretation runs, and handed to IdentityRule for comparison with the
        // port's own unit.
        const uint8_t storedUnit = link.Wire.QlxRxFrame[QLX_POS_DATA + 1];
        if (d.InterpretRxQlxMsg() == 0) {
            TraceInst("[COMM_THREAD][GET_SYSID] ==> ERROR...", DeviceParts::Identity(d).m_nInstance);
            d.AddEvent(EVENT_WRN, LoadTIDString(TID_WARNING_RESET_COMM_ON_GET_SYS_ID, 0, 0));
            // An answer that cannot be interpreted restarts the communication instead of repeating
            // the request. The step counts as handled, so it does not add to the unusable replies.
            d.CZTDevice::ReInitComm();
        } else {
            IdentityRule(d, storedUnit);
        }
        s.handled = true;
        break;
    }
    case Reply::Failed:
        // The time-out count is left alone here, so a device that stays silent on this request
        // comes nearer to the limit with each repeat.
        d.SetThreadState(THREAD_STATE_GET_SYSTEM_IDENT);
        s.retry = true;
        break;
    case Reply::None:
        break;
    }
}

void SetSystemIdent(CZTDevice& d, Step& s) {
    // A device found new waits here for the look at its parameter file,
    // giving its turns to the others meanwhile.
    if (!d.FinishParamFileCheck()) {
        s.handled = true;
        return;
    }
    // The permit is asked for after the file check; the other way round, a device still waiting
    // for its file would use up a permit without sending.
    if (!MayTransmit(d.Link().Timing))
        return;
    TraceInst("[COMM_THREAD][SET_SYSID]", DeviceParts::Identity(d).m_nInstance);
    d.SendSetSystemIdent();
    // WaitForTimeout moves on as soon as this counter is 0, so it has to be set before the waiting
    // state runs for the first time.
    DeviceParts::LinkState(d).m_nWaitCntr = 50;
    d.SetThreadState(THREAD_STATE_SET_SYSTEM_IDENT_WAIT4TO);
}

// The result is 1 for a frame, 2 when the wait count has run out, 3 for a time-out and 0 for
// nothing yet. Cases 2 and 3 are expected during this wait and must not count against the device;
// for a frame, ScreenFrame does the reset. In case 1 the step sets waitAgain, so EndStep does not
// reset the link and the frame is still there for SetSystemIdentReply.
void SetSystemIdentWaitForTimeout(CZTDevice& d, Step& s) {
    const int r = WaitForTimeout(d, s, THREAD_STATE_SET_SYSTEM_IDENT_WAIT4REPLY);
    if (r == 2 || r == 3)
        DeviceParts::LinkState(d).m_DevTimeoutCntr = 0;
}

void SetSystemIdentReply(CZTDevice& d, Step& s) {
    switch (TakeReply(d.Link(), s)) {
    case Reply::Got:
        DeviceParts::LinkState(d).m_DevTimeoutCntr = 0;
        d.InterpretRxQlxMsg();  // the write is checked by reading the identity back
        d.SetThreadState(THREAD_STATE_GET_SYSTEM_IDENT);
        s.handled = true;
        break;
    case Reply::Failed:
        DeviceParts::LinkState(d).m_DevTimeoutCntr = 0;
        // The write is sent again as a whole, passing through the file check and the wait once
        // more.
        d.SetThreadState(THREAD_STATE_SET_SYSTEM_IDENT);
        s.retry = true;
        break;
    case Reply::None:
        break;
    }
}

// The order of the rows does not matter, as BuildStateRows files them by state. Awaits::Reply
// makes CommThread count unusable frames and trace the wire's text on a failure.
// Timeouts::Uncounted is for states where silence is normal, such as the search for a box, and
// keeps them from using up the limit that leads to GiveUp.
const LinkStateRow kConnectStates[] = {
    LINK_STATE(THREAD_STATE_NOT_USED, InitState, Awaits::Nothing, Timeouts::Uncounted),
    LINK_STATE(THREAD_STATE_INIT, InitState, Awaits::Nothing, Timeouts::Uncounted),
    LINK_STATE(THREAD_STATE_BACKPLANE_OFFLINE_WAIT, BackplaneOfflineWait, Awaits::Nothing, Timeouts::Uncounted),
    LINK_STATE(THREAD_STATE_FIND_BACKPLANE, FindBackplane, Awaits::Nothing, Timeouts::Counted),
    LINK_STATE(THREAD_STATE_FIND_BACKPLANE_WAIT4REPLY, FindBackplaneReply, Awaits::Nothing, Timeouts::Uncounted),
    LINK_STATE(THREAD_STATE_DEVICE_LOST, DeviceLostState, Awaits::Nothing, Timeouts::Uncounted),
    LINK_STATE(THREAD_STATE_RESTART, Restart, Awaits::Nothing, Timeouts::Uncounted),
    LINK_STATE(THREAD_STATE_WAIT_FOR_DEVICE, WaitForDevice, Awaits::Nothing, Timeouts::Counted),
    LINK_STATE(THREAD_STATE_SET_RTC, SetRtc, Awaits::Nothing, Timeouts::Counted),
    LINK_STATE(THREAD_STATE_SET_RTC_WAIT4REPLY, SetRtcReply, Awaits::Reply, Timeouts::Counted),
    LINK_STATE(THREAD_STATE_READ_VERSION, ReadVersion, Awaits::Nothing, Timeouts::Counted),
    LINK_STATE(THREAD_STATE_READ_VERSION_WAIT4REPLY, ReadVersionReply, Awaits::Reply, Timeouts::Counted),
    LINK_STATE(THREAD_STATE_REREAD_VERSION, RereadVersion, Awaits::Nothing, Timeouts::Counted),
    LINK_STATE(THREAD_STATE_REREAD_VERSION_WAIT4REPLY, RereadVersionReply, Awaits::Nothing, Timeouts::Counted),
    LINK_STATE(THREAD_STATE_CHECK_VERSION, CheckVersion, Awaits::Nothing, Timeouts::Counted),
    LINK_STATE(THREAD_STATE_CHECK_VERSION_WAIT4REPLY, CheckVersionReply, Awaits::Reply, Timeouts::Counted),
    LINK_STATE(THREAD_STATE_GET_DEVICE_NAME, GetDeviceName, Awaits::Nothing, Timeouts::Counted),
    LINK_STATE(THREAD_STATE_GET_DEVICE_NAME_WAIT4REPLY, GetDeviceNameReply, Awaits::Reply, Timeouts::Counted),
    LINK_STATE(THREAD_STATE_CHECK_DEVICE_NAME, CheckDeviceName, Awaits::Nothing, Timeouts::Counted),
    LINK_STATE(THREAD_STATE_CHECK_DEVICE_NAME_WAIT4REPLY, CheckDeviceNameReply, Awaits::Reply, Timeouts::Counted),
    LINK_STATE(THREAD_STATE_GET_SYSTEM_IDENT, GetSystemIdent, Awaits::Nothing, Timeouts::Counted),
    LINK_STATE(THREAD_STATE_GET_SYSTEM_IDENT_WAIT4REPLY, GetSystemIdentReply, Awaits::Reply, Timeouts::Counted),
    LINK_STATE(THREAD_STATE_SET_SYSTEM_IDENT, SetSystemIdent, Awaits::Nothing, Timeouts::Counted),
    LINK_STATE(THREAD_STATE_SET_SYSTEM_IDENT_WAIT4TO, SetSystemIdentWaitForTimeout, Awaits::Nothing,
               Timeouts::Uncounted),
    LINK_STATE(THREAD_STATE_SET_SYSTEM_IDENT_WAIT4REPLY, SetSystemIdentReply, Awaits::Reply, Timeouts::Counted),
};

}  // namespace

// BuildStateRows keeps pointers to the rows behind this span, so the table has to live as long as
// the program; a temporary or local table would leave them dangling.
std::span<const LinkStateRow> ConnectStates() {
    return kConnectStates;
}

}  // namespace linkstep
