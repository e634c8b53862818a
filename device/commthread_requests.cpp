// Link states 39 to 73: the idle state that picks the next request by its
// priority, the broadcasts of the backplane and the unicast requests.
#include <cstring>

#include "core/catalog.h"
#include "core/settings.h"
#include "core/sysservices.h"
#include "core/trace.h"
#include "device/ccom.h"
#include "device/commthread_impl.h"
#include "device/deviceparts.h"
#include "device/globals.h"
#include "device/programstate.h"
#include "device/refreshlist.h"
#include "core/productid.h"
#include "core/textids.h"

namespace linkstep {

namespace {

// A target state "with counter": m_DevTimeoutCntr starts again from 0.
void Go(CZTDevice& d, int32_t state) {
    DeviceParts::LinkState(d).m_DevTimeoutCntr = 0;
    d.SetThreadState(state);
}

// Tests the instance number, not the device class: in CheckNewCommand only instance 0 may start
// the clock and control broadcasts and the fieldbus mode read, while other requests there depend
// on the class DEVCLASS_BACKPLANE instead.
bool IsBackplane(const CZTDevice& d) {
    return DeviceParts::Identity(d).m_nInstance == 0;
}

// The text lives in a thread-local string, so the returned pointer stays valid after the return,
// but only until the next call on the same thread. Callers must use or copy one result before
// asking for the next; two calls within one argument list would both show the later text.
const wchar_t* RemoteText(int on) {
    static thread_local CString text;
    text = TIDStringDefaultUpper(on ? TID_REMOTE_ON : TID_REMOTE_OFF);
    return text.GetString();
}

// One of the daily refresh requests: true when it decided. The requests of
// 23:55 are read from its second 1 on; at second 0 the device is polled and
// they wait. One still pending outside that minute (its device was busy then)
// waits for the next day's and lets the requests after it through.
bool DailyRefresh(CZTDevice& d, AFlag& request, int qid, bool anyTime) {
    // A false result hands the decision to the next test in CheckNewCommand; a true result means
    // the thread state has already been set.
    if (request.load() == 0)
        return false;
    if (!anyTime) {
        // With a request raised, 23:55:00 gives a poll, 23:55:01 to 23:55:59 give the reread, and
        // 23:56:00 gives false. The clock is read once, so hour, minute and second belong to the
        // same moment.
        const SYSTEMTIME now = d.LinkServices().SoftClock.Get();
        if (!(now.wHour == 23 && now.wMinute == 55))
            return false;
        if (now.wSecond == 0) {
            // The request stays raised here, so the next decision after the poll tests it again.
            Go(d, THREAD_STATE_BUMP_MSG);
            return true;
        }
    }
    // The flag stays raised when the parameter is known, because ClearRereadRequest lowers it only
    // after the reply was taken, and a failed read is thereby repeated. The stored index serves
    // twice: RereadParam sends it, and ClearRereadRequest uses it to find the flag again.
    if (const ParamRecord* p = d.GetParamByQid(qid)) {
        DeviceParts::Params(d).m_nParamIndex = p->INDEX;
        Go(d, THREAD_STATE_REREAD_PARAM);
    } else {
        // The device has no such parameter, so no reply could ever lower the flag. Left raised, it
        // would win every later decision and hold back the requests behind it.
        request = 0;
        Go(d, THREAD_STATE_BUMP_MSG);
    }
    return true;
}

// Picks one state per call by a chain of tests in which the first match wins. The flags of the
// requests further down are not touched, so they wait for a later decision. Moving a test
// therefore changes which requests can be held back by others. Most flags are only read here and
// are lowered by the state that serves them; a restart is the exception and is consumed on the
// spot.
void CheckNewCommand(CZTDevice& d, Step& s) {
    DeviceLink& link = d.Link();
    const uint16_t inst = DeviceParts::Identity(d).m_nInstance;
    s.turnOver = true;
    // A product id of 0 means that no device is known here. With valid parameters it counts as a
    // lost device and goes through DeviceLost; without them there is nothing to lose and ReInit is
    // enough. The qualified calls run CZTDevice's own versions, even if a derived class overrides
    // them.
    if (DeviceParts::Identity(d).m_nPID == 0) {
        TraceInst("[COMM_THREAD][DEVICE_DISCONNECTED]", inst);
        if (DeviceParts::Params(d).m_bParamsValid.load() != 0) {
            TraceInst("[COMM_THREAD][LOST](2)", inst);
            d.AddEvent(EVENT_MSG, TIDStringDefaultUpper(TID_DEVICE_COMM_LOST));
            d.CZTDevice::DeviceLost();
        } else {
            TraceInst("[COMM_THREAD][REINIT](2)", inst);
            d.AddEvent(EVENT_MSG, TIDStringDefaultUpper(TID_DEVICE_DISCONNECTED));
            d.CZTDevice::ReInit();
        }
        return;
    }
    const int32_t cls = DeviceParts::Identity(d).m_nDeviceClass;
    if (cls == DEVCLASS_ANALOG_CHARGER) {
        // The exchange reads and lowers the flag in one step, so one request gives one restart and
        // a request raised just afterwards is kept for the next decision.
        if (DeviceParts::Requests(d).m_bRestartReq.exchange(0) != 0) {
            TraceInst("[RESTART_ANALOG_CHARGER][WAIT4DEV...]", inst);
            d.SetThreadState(THREAD_STATE_WAIT_FOR_DEVICE);
        }
        // Without a restart request the state is left as it was, so an analog charger is neither
        // polled nor sent any of the requests below.
        return;
    }
    // An analog device takes only these four requests, in this order, and is not polled when none
    // is raised. BumpMsg keeps the same rule for both analog classes.
    if (cls == DEVCLASS_ANALOG_DEVICE) {
        if (DeviceParts::Requests(d).m_bRestartReq.exchange(0) != 0) {
            TraceInst("[RESTART_ANALOG_DEVICE][RD_VERSION...]", inst);
            d.SetThreadState(THREAD_STATE_READ_VERSION);
        } else if (DeviceParts::Requests(d).m_bSetControlReq.load() != 0) {
            Go(d, THREAD_STATE_SET_CONTROL);
        } else if (DeviceParts::Requests(d).m_bSetParamReq.load() != 0) {
            Go(d, THREAD_STATE_SET_PARAM);
        } else if (DeviceParts::Requests(d).m_bRereadVersionReq.load() != 0) {
            Go(d, THREAD_STATE_REREAD_VERSION);
        }
        return;
    }

    const bool bp = IsBackplane(d);
    const bool mainUnit = cls == DEVCLASS_BACKPLANE;
    // BcstFramePending holds a second broadcast back until BroadcastWaitReady has ended the first.
    // The request stays raised meanwhile, and the chain goes on to the unicast requests.
    if (bp && link.Timing.RtcBroadcastReq.load() != 0 && link.Timing.BcstFramePending.load() == 0) {
        d.SetThreadState(THREAD_STATE_SET_RTC_BROADCAST);
    } else if (DeviceParts::Requests(d).m_bRestartReq.exchange(0) != 0) {
        TraceInst("[RESTART_DEVICE][SET_RTC...]", inst);
        d.SetThreadState(THREAD_STATE_SET_RTC);
    } else if (DeviceParts::Requests(d).m_bGetStatusReq.load() != 0) {
        // Entered without Go, so m_DevTimeoutCntr is not reset by this choice, in contrast to the
        // requests that use Go.
        d.SetThreadState(THREAD_STATE_GET_STATUS);
    } else if (DeviceParts::Requests(d).m_bFwdPending.load() != 0) {
        Go(d, THREAD_STATE_FWD_MSG);
    } else if (bp && link.Bus.FieldbusModeReadReq.load() != 0) {
        Go(d, THREAD_STATE_FIELDBUS_GET_BUSMODE);
    } else if (bp && link.Bus.BcstSetControlRequest.load() != 0 && link.Timing.BcstFramePending.load() == 0) {
        d.SetThreadState(THREAD_STATE_SET_CONTROL_BROADCAST);
    } else if (DeviceParts::Requests(d).m_bResetSystemIdentReq.load() != 0) {
        Go(d, THREAD_STATE_RESET_SYSTEM_IDENT);
    } else if (DeviceParts::Requests(d).m_bRereadVersionReq.load() != 0) {
        Go(d, THREAD_STATE_REREAD_VERSION);
    } else if (DeviceParts::Requests(d).m_bRestoreFactoryReq.load() != 0) {
        Go(d, THREAD_STATE_RESTORE_FACTORY_SETTINGS);
    } else if (DeviceParts::Requests(d).m_bRebootReq.load() != 0) {
        Go(d, THREAD_STATE_REBOOT_DEVICE);
    } else if (mainUnit && DeviceParts::Requests(d).m_bGetAllDevicePidReq.load() != 0) {
        Go(d, THREAD_STATE_GET_ALL_DEVICE_PID);
    } else if (mainUnit && DeviceParts::Requests(d).m_bGetAllDeviceStatusReq.load() != 0) {
        Go(d, THREAD_STATE_GET_ALL_DEVICE_STATUS);
    } else if (DeviceParts::Params(d).m_bParamsValid.load() == 0) {
        TraceInst("[COMM_THREAD][CHK_NW_CMD-->(ERROR)-->DO_BUMP]", inst);
        // The output word goes out only from the main unit with unit number 0, and only while
        // backplane 0 is online, no broadcast is under way and no message is pending. If one
        // condition fails, OutputWordChanged stays raised and the change waits for a later
        // decision.
        Go(d, THREAD_STATE_BUMP_MSG);
    } else if (mainUnit && DeviceParts::Identity(d).m_nUnit == 0 && link.MainUnits.Backplane0Online.load() != 0 &&
               link.IoWords.OutputWordChanged.load() != 0 && link.Timing.BcstFramePending.load() == 0 &&
               link.Bus.MsgPendingCount.load() == 0) {
        // With this setting at 1 no output broadcast is made: the change is marked as done and the
        // turn is used for a poll. Without lowering the flag this branch would be taken again at
        // every decision and block the requests below it.
        if (d.Link().Settings.IBusHiSpeedRemIo.load() == 1) {
            link.IoWords.OutputWordChanged = 0;
            d.SetThreadState(THREAD_STATE_BUMP_MSG);
        } else {
            TraceInst("[COMM_THREAD][START][THREAD_STATE_SET_OUTPUTS_BROADCAST]", inst);
            d.SetThreadState(THREAD_STATE_SET_OUTPUTS_BROADCAST);
        }
    } else if (DeviceParts::Requests(d).m_bSetControlReq.load() != 0) {
        Go(d, THREAD_STATE_SET_CONTROL);
    } else if ((DeviceParts::Identity(d).m_nPID == PID_SENSOR || DeviceParts::Identity(d).m_nPID == PID_BAR) &&
               (DeviceParts::Status(d).m_bRemote1State.load() != 0) != (link.IoWords.RemoteInput1.load() != 0) &&
               (DeviceParts::Status(d).m_bFieldbusState.load() != 0) != (link.IoWords.FieldbusInput.load() != 0) &&
               !d.IsCountryV2()) {
        Go(d, THREAD_STATE_SET_CONTROL);
    } else if (DeviceParts::Requests(d).m_bEngMsgReq.load() != 0) {
        Go(d, THREAD_STATE_SEND_ENG_MSG);
    } else if (d.Link().Program.Run.SystemReady.load() != 0 && DeviceParts::Requests(d).m_bPortSwapReq.load() != 0) {
        Go(d, THREAD_STATE_PORT_SWAP);
    } else if (d.Link().Program.Run.SystemReady.load() != 0 && DeviceParts::LinkState(d).m_bCheckPaired.load() != 0) {
        Go(d, THREAD_STATE_CHECK_PAIRED_DEVICE);
    } else if (DeviceParts::Requests(d).m_bSetParamReq.load(std::memory_order_acquire) != 0) {
        Go(d, THREAD_STATE_SET_PARAM);
    } else if (DailyRefresh(d, DeviceParts::Requests(d).m_bRefreshLastWarningReq, QID_LAST_WARNING, false) ||
               DailyRefresh(d, DeviceParts::Requests(d).m_bRefreshLastAlarmReq, QID_LAST_ALARM, false) ||
               DailyRefresh(d, DeviceParts::Requests(d).m_bRefreshTimeRunningReq, QID_TIME_RUNNING, false)) {
    } else {
        // These requests ignore the time of day. Flag i belongs to the parameter REFRESH_QID_FIRST
        // + i, the mapping that ClearRereadRequest reverses. The return matters: without it the
        // lines after the loop would replace the state just chosen.
        for (int i = 0; i < REFRESH_QID_COUNT; ++i)
            if (DailyRefresh(d, DeviceParts::Requests(d).m_bRefreshQidReq[i], static_cast<int>(REFRESH_QID_FIRST) + i,
                             true))
                return;
        // The screen refresh comes last of the requests, and the poll is what remains when nothing
        // is asked for.
        if (DeviceParts::Requests(d).m_bRefreshReq.load() != 0)
            Go(d, THREAD_STATE_GET_PARAM_REFRESH);
        else
            Go(d, THREAD_STATE_BUMP_MSG);
    }
}

// A broadcast went out: no reply comes, the state waits for the window.
void AwaitBroadcast(CZTDevice& d) {
    // Called after the frame was sent. The pending flag keeps CheckNewCommand from choosing
    // another broadcast, and BroadcastWaitReady is the state that lowers it again.
    d.SetThreadState(THREAD_STATE_BROADCAST_WAIT_READY);
    d.Link().Timing.BcstFramePending = 1;
}

// Both input bits are set or cleared from the live inputs, whatever the byte held before, and the
// other bits pass unchanged. With RemoteInput1 at 1 and FieldbusInput at 0, CONTROL_REMOTE1 is set
// and CONTROL_FIELDBUS is cleared.
uint8_t ControlByteWithInputs(const IoWordState& io, uint8_t c) {
    c = static_cast<uint8_t>(io.RemoteInput1.load() ? (c | CONTROL_REMOTE1) : (c & ~CONTROL_REMOTE1));
    c = static_cast<uint8_t>(io.FieldbusInput.load() ? (c | CONTROL_FIELDBUS) : (c & ~CONTROL_FIELDBUS));
    return c;
}

void SendControl(CZTDevice& d) {
    DeviceLink& link = d.Link();
    const uint16_t inst = DeviceParts::Identity(d).m_nInstance;
    TraceInst("[COMM_THREAD][SET_CTRL][MODE=%02X]", inst,
              static_cast<unsigned>(DeviceParts::Requests(d).m_ControlByte));
    // The count is copied before the control byte is read. An ask that arrives after the copy
    // leaves the two counts different, so it is not taken for one that this frame has already
    // carried.
    DeviceParts::Requests(d).m_nModeAsksSent = DeviceParts::Requests(d).m_nModeAsks.load();
    // A local copy: the acknowledge and input bits added below go into this one frame and do not
    // stay in m_ControlByte.
    uint8_t c = DeviceParts::Requests(d).m_ControlByte;
    // The three cases set the same acknowledge bit, and the order only decides which reason is
    // traced. With alarm bit 0x200 and warning bit 0x01 both present, the frame carries one
    // acknowledge, the alarm is traced, and no event is added.
    if (DeviceParts::Status(d).m_AlarmMask.load() & 0x200u) {
        TraceInst("[SET_CTRL][CLR_ALARM::DEV_DISCONNECTED]", inst);
        c |= CONTROL_ACK;
    } else if (DeviceParts::Status(d).m_WarningMask.load() & 0x01u) {
        TraceInst("[SET_CTRL][CLR_WARNING::NEW_DEV]", inst);
        d.AddEvent(EVENT_DBG, TIDStringDefault(TID_CLEAR_WARNING_NEW_DEVICE));
        c |= CONTROL_ACK;
    } else if (DeviceParts::Status(d).m_WarningMask.load() & 0x02u) {
        TraceInst("[SET_CTRL][CLR_WARNING::PORT_CHNGD]", inst);
        d.AddEvent(EVENT_DBG, TIDStringDefault(TID_CLEAR_WARNING_PORT_CHANGED));
        c |= CONTROL_ACK;
    }
    // Applied last, so the live inputs decide their two bits in the frame that is sent.
    c = ControlByteWithInputs(link.IoWords, c);
    TraceInst("[SET_CTRL][SET_DEV][REMOTE1][%S]", inst, RemoteText(link.IoWords.RemoteInput1.load()));
    TraceInst("[SET_CTRL][SET_DEV][FIELDBUS][%S]", inst, RemoteText(link.IoWords.FieldbusInput.load()));
    d.SendSetControl(c, 0);
}

void SendEngineering(CZTDevice& d) {
    const uint16_t inst = DeviceParts::Identity(d).m_nInstance;
    // The command is read once, so the countdown chosen below and the command sent at the end
    // belong together even if the request changes meanwhile.
    const uint8_t cmd = DeviceParts::Requests(d).m_nEngCommand;
    if (DeviceParts::Identity(d).m_nPID == PID_BAR) {
        if (cmd == 1) {
            TraceInst("[COMM_THREAD][ENG_MSG][BAR][START_CALIBRATION]", inst);
            // The countdown is 1500 for country V2; otherwise it is 13000 when the type version is
            // 1 and 25000 for other values. If the device has no type version parameter, the
            // counter keeps its old value, for V2 as well.
            if (const ParamRecord* v = d.GetParamByQid(QID_TYPE_VERSION))
                DeviceParts::LinkState(d).m_nCalibCntr = d.IsCountryV2() ? 1500 : (v->LoadValue() == 1 ? 13000 : 25000);
        } else {
            TraceInst("[COMM_THREAD][ENG_MSG][BAR][%u]", inst, static_cast<unsigned>(cmd));
        }
    } else if (DeviceParts::Identity(d).m_nPID == PID_EXBAR) {
        if (cmd == 1) {
            TraceInst("[COMM_THREAD][ENG_MSG][EXBAR][START_CALIBRATION]", inst);
            DeviceParts::LinkState(d).m_nCalibCntr = 1500;
        } else {
            TraceInst("[COMM_THREAD][ENG_MSG][EXBAR][%u]", inst, static_cast<unsigned>(cmd));
        }
    }
    d.SendEngineering(cmd);
}

// The refresh of the open device screen: one row per request.
void ParamRefresh(CZTDevice& d, Step& s) {
    // The screen shows pages of 6 rows, and the list position is page * 6 + row. Page 1, row 2
    // gives position 8.
    if (DeviceParts::Requests(d).m_nRefreshRow >= 6)
        DeviceParts::Requests(d).m_nRefreshRow = 0;
    uint8_t pos =
        static_cast<uint8_t>(DeviceParts::Requests(d).m_nRefreshPage * 6 + DeviceParts::Requests(d).m_nRefreshRow);
    // The last page may be only partly filled. With 8 entries, page 1 holds positions 6 and 7; row
    // 2 would be position 8, so reading starts again at position 6 and row 0.
    if (pos >= DeviceParts::Requests(d).m_nRefreshCount) {
        pos = static_cast<uint8_t>(DeviceParts::Requests(d).m_nRefreshPage * 6);
        DeviceParts::Requests(d).m_nRefreshRow = 0;
    }
    DeviceParts::Requests(d).m_nRefreshPos = pos;
    const ParamRecord* r = d.Link().Program.Refresh.At(pos);
    // The null test must come before r->INDEX is used below. On this path nothing is sent, so the
    // state goes back to the decision instead of to the wait for a reply, and the request is
    // lowered so that it is not chosen again at once.
    if (DeviceParts::Requests(d).m_nRefreshRow == DeviceParts::Requests(d).m_nEditRow || r == nullptr) {
        // The row being edited (or a list that is being rebuilt) is not read.
        DeviceParts::Requests(d).m_bRefreshReq = 0;
        d.SetThreadState(THREAD_STATE_CHECK_NEW_COMMAND);
        s.handled = true;
        return;
    }
    d.SendGetParam(0, r->INDEX);
    d.SetThreadState(THREAD_STATE_GET_PARAM_REFRESH_WAIT4REPLY);
}

// Finds the flag through the parameter that was just read, because RereadParam serves the timed
// requests and the refresh list alike. m_nParamIndex must therefore stay unchanged from the
// request to its reply.
void ClearRereadRequest(CZTDevice& d) {
    const uint16_t i = DeviceParts::Params(d).m_nParamIndex;
    // Guards the access to m_Params below; an index outside the array lowers no flag.
    if (i >= PARAM_RECORDS_PER_DEVICE)
        return;
    const uint32_t qid = DeviceParts::Params(d).m_Params[i].QID;
    if (qid == QID_LAST_WARNING)
        DeviceParts::Requests(d).m_bRefreshLastWarningReq = 0;
    else if (qid == QID_LAST_ALARM)
        DeviceParts::Requests(d).m_bRefreshLastAlarmReq = 0;
    else if (qid == QID_TIME_RUNNING)
        DeviceParts::Requests(d).m_bRefreshTimeRunningReq = 0;
    else if (qid >= REFRESH_QID_FIRST && qid < REFRESH_QID_FIRST + REFRESH_QID_COUNT)
        DeviceParts::Requests(d).m_bRefreshQidReq[qid - REFRESH_QID_FIRST] = 0;
}

// What a plain reply state found: nothing yet, the reply taken, a reply that
// did not fit the request (interpreted, it changed nothing), or a failure (no
// reply in time, or a frame error).
enum class Answer { None, Taken, Unfit, Failed };

// A reply state whose reply goes back to CHECK_NEW_COMMAND (or next). A
// failure and a reply that did not fit both send the request again (the
// link's bound on unusable replies gives a device up that never answers
// it); the states that give a request up tell the two apart.
Answer Simple(CZTDevice& d, Step& s, int32_t request, int32_t next = THREAD_STATE_CHECK_NEW_COMMAND) {
    // Only Taken sets s.handled and moves on to next; Unfit and Failed both go back to the sending
    // state with s.retry set. A caller that wants to give up must set its own state after this
    // call, as SendEngMsgReply does.
    switch (TakeReply(d.Link(), s)) {
    case Reply::None:
        return Answer::None;
    case Reply::Got:
        if (d.InterpretRxQlxMsg() != 0) {
            // Set after the interpretation, so next is the state that holds once the reply has
            // been taken.
            d.SetThreadState(next);
            s.handled = true;
            return Answer::Taken;
        }
        d.SetThreadState(request);
        s.retry = true;
        return Answer::Unfit;
    case Reply::Failed:
        d.SetThreadState(request);
        s.retry = true;
        return Answer::Failed;
    }
    return Answer::None;
}

// ---- the states, one handler each ----------------------------------------------------------------

void CheckNewCommandState(CZTDevice& d, Step& s) {
    CheckNewCommand(d, s);
    // Remembers that the decision led to something other than idling or another control request.
    // The state is read after CheckNewCommand because that call reports its choice only through
    // the state.
    if (DeviceParts::LinkState(d).m_ThreadState != THREAD_STATE_CHECK_NEW_COMMAND &&
        DeviceParts::LinkState(d).m_ThreadState != THREAD_STATE_SET_CONTROL)
        DeviceParts::LinkState(d).m_bTurnSinceControl = 1;
}

void SetRtcBroadcast(CZTDevice& d, Step&) {
    DeviceLink& link = d.Link();
    // While sending is not allowed the state stays as it is, so the same handler tries again on a
    // later pass and the request is kept. The sending states below rely on the same test, so
    // nothing may be changed or lowered before it.
    if (!MayTransmit(link.Timing))
        return;
    TraceInst("[COMM_THREAD][SET_RTC_BRDCST]", DeviceParts::Identity(d).m_nInstance);
    d.SendSetRtc(1);
    // A broadcast gets no reply, so sending it is the only point at which its request can be
    // lowered.
    link.Timing.RtcBroadcastReq = 0;
    AwaitBroadcast(d);
}

void SetControlBroadcast(CZTDevice& d, Step&) {
    DeviceLink& link = d.Link();
    if (!MayTransmit(link.Timing))
        return;
    const uint8_t c = ControlByteWithInputs(link.IoWords, DeviceParts::Requests(d).m_ControlByte);
    // Each RemoteText result is appended to this string before the next call overwrites the shared
    // buffer.
    CString text = TIDStringDefault(TID_SET_DEV);
    text += L"[REMOTE1]";
    text += RemoteText(link.IoWords.RemoteInput1.load());
    text += L"[FIELDBUS]";
    text += RemoteText(link.IoWords.FieldbusInput.load());
    TraceInst("[COMM_THREAD][SET_CTRL_BRDCST(%02X)(%S)]", DeviceParts::Identity(d).m_nInstance,
              static_cast<unsigned>(c), text.GetString());
    link.Bus.BcstSetControlRequest = 0;
    d.SendSetControl(c, 1);
    AwaitBroadcast(d);
}

void SetOutputsBroadcast(CZTDevice& d, Step&) {
    DeviceLink& link = d.Link();
    if (!MayTransmit(link.Timing))
        return;
    const uint16_t w = link.IoWords.OutputWord;
    link.IoWords.OutputWordChanged = 0;
    d.SendSetShiftReg(w);
    AwaitBroadcast(d);
}

void BroadcastWaitReady(CZTDevice& d, Step& s) {
    DeviceLink& link = d.Link();
    // The opening of the window is the only sign that the broadcast is over. The pending flag
    // falls before the return to the decision, so the next broadcast may be chosen right there.
    if (link.Timing.ReplyWindowOpen.load() == 0)
        return;
    link.Timing.CommScanDevCntr = 0;
    link.Timing.BcstFramePending = 0;
    d.SetThreadState(THREAD_STATE_CHECK_NEW_COMMAND);
    s.handled = true;
}

void SetParam(CZTDevice& d, Step&) {
    if (!MayTransmit(d.Link().Timing))
        return;
    // A copy of the record, so the index traced and the parameter sent are the same even if the
    // pending write changes meanwhile.
    const ParamRecord r = d.PendingWrite();
    TraceInst("[COMM_THREAD][WR_PARAM(%u)]", DeviceParts::Identity(d).m_nInstance, static_cast<unsigned>(r.INDEX));
    d.SendSetParam(r);
    // The counter is loaded before the wait state is entered, so the wait starts from its full
    // value and not from what an earlier request left.
    DeviceParts::LinkState(d).m_nWaitCntr = 50;
    d.SetThreadState(THREAD_STATE_SET_PARAM_WAIT4TO);
}

void SetParamWaitForTimeout(CZTDevice& d, Step& s) {
    // Only result 2 is traced; it is the case for which SlowRequestWait uses its onCounter text.
    if (WaitForTimeout(d, s, THREAD_STATE_SET_PARAM_WAIT4REPLY) == 2)
        TraceInst("[COMM_THREAD][SET_PARAM][CONTINUE]", DeviceParts::Identity(d).m_nInstance);
}

void SetParamReply(CZTDevice& d, Step& s) {
    const uint16_t inst = DeviceParts::Identity(d).m_nInstance;
    switch (TakeReply(d.Link(), s)) {
    case Reply::Got:
        TraceInst("[COMM_THREAD][SET_PARAM][REPLY...]", inst);
        // The result is not tested: any reply ends the wait. If m_bSetParamReq is still raised
        // afterwards, CheckNewCommand chooses the write again in its turn.
        d.InterpretRxQlxMsg();
        d.SetThreadState(THREAD_STATE_CHECK_NEW_COMMAND);
        s.handled = true;
        break;
    case Reply::Failed:
        TraceInst("[COMM_THREAD][SET_PARAM][TIMEOUT/ERROR]", inst);
        d.AddEvent(EVENT_WRN, TIDStringDefault(TID_UNABLE_TO_WRITE_PARAMETER));
        // A failed write is not repeated from here, unlike the requests that go through Simple.
        // The user gets a warning, the write is closed, and the thread goes back to the decision
        // instead of to SET_PARAM.
        d.FinishParamWrite();
        d.SetThreadState(THREAD_STATE_CHECK_NEW_COMMAND);
        s.retry = true;
        break;
    case Reply::None:
        break;
    }
}

void BumpMsg(CZTDevice& d, Step& s) {
    // Analog devices are not polled; should one reach this state, it goes straight back to the
    // decision without a frame.
    if (DeviceParts::Identity(d).m_nDeviceClass == DEVCLASS_ANALOG_CHARGER ||
        DeviceParts::Identity(d).m_nDeviceClass == DEVCLASS_ANALOG_DEVICE) {
        d.SetThreadState(THREAD_STATE_CHECK_NEW_COMMAND);
        s.handled = true;
    } else if (MayTransmit(d.Link().Timing)) {
        d.SendBump();
        d.SetThreadState(THREAD_STATE_BUMP_MSG_WAIT4REPLY);
    }
}

// A poll may be answered by any of the device's messages; whatever it sends
// (also one that is ignored, or the poll echoed on the line) ends it, so the
// requests raised meanwhile are served at the next decision. A frame from
// another address is no answer: asked again.
void BumpMsgReply(CZTDevice& d, Step& s) {
    DeviceLink& link = d.Link();
    // Worked out before TakeReply, so that it compares the frame as it was received. An echo is a
    // ghost frame identical to the last one this device was sent.
    const bool echo = s.ghost && link.Wire.RxFrameAvailable.load() != 0 &&
                      link.Wire.QlxRxFrame.Get() == DeviceParts::LinkState(d).m_TxFrame;
    switch (TakeReply(link, s)) {
    case Reply::Got:
        DeviceParts::LinkState(d).m_DevTimeoutCntr = 0;
        // The result is ignored because any message of the device is a valid answer to a poll.
        d.InterpretRxQlxMsg();
        d.SetThreadState(THREAD_STATE_CHECK_NEW_COMMAND);
        s.handled = true;
        break;
    case Reply::Failed:
        DeviceParts::LinkState(d).m_DevTimeoutCntr = 0;
        if (echo) {
            d.SetThreadState(THREAD_STATE_CHECK_NEW_COMMAND);
            s.handled = true;
        } else {
            d.SetThreadState(THREAD_STATE_BUMP_MSG);
            s.retry = true;
        }
        break;
    case Reply::None:
        break;
    }
}

void FwdMsg(CZTDevice& d, Step&) {
    if (!MayTransmit(d.Link().Timing))
        return;
    TraceInst("[COMM_THREAD][FWD_MSG]", DeviceParts::Identity(d).m_nInstance);
    // m_bFwdPending stays raised while the frame is under way, and FwdMsgReply lowers it on a
    // reply or on a time-out. After a frame error it stays raised and the frame goes out again.
    d.TxFwdQlxMsg(DeviceParts::Requests(d).m_FwdFrame);
    d.SetThreadState(THREAD_STATE_FWD_MSG_WAIT4REPLY);
}

void FwdMsgReply(CZTDevice& d, Step& s) {
    DeviceLink& link = d.Link();
    // Read once at the start, so the trace and the time-out branch below agree. The order of the
    // branches matters: a usable frame is accepted even when the time-out has already been raised,
    // and is then traced with [TO_ERR]. A frame error also goes before the time-out and leads to
    // another attempt.
    const bool timedOut = link.Timing.RxMsgTimeout.load() != 0;
    if (link.Timing.ReplyWindowOpen.load() != 0 && link.Wire.RxFrameAvailable.load() != 0 && !s.ghost) {
        DeviceParts::LinkState(d).m_DevTimeoutCntr = 0;
        TraceInst("[COMM_THREAD][FWD_MSG_REPLY]%s", DeviceParts::Identity(d).m_nInstance, timedOut ? "[TO_ERR]" : "");
        d.InterpretRxQlxMsg();
        DeviceParts::Requests(d).m_bFwdPending = 0;
        d.SetThreadState(THREAD_STATE_CHECK_NEW_COMMAND);
        s.handled = true;
    } else if (link.Wire.RxFrameError.load() != 0 || (s.ghost && link.Wire.RxFrameAvailable.load() != 0)) {
        link.Wire.RxFrameError = 0;
        link.Timing.RxMsgTimeout = 0;
        DeviceParts::LinkState(d).m_DevTimeoutCntr = 0;
        d.SetThreadState(THREAD_STATE_FWD_MSG);
        s.retry = true;
    } else if (timedOut) {
        // Silence gives the forwarded message up: the pending flag is lowered, so it is not sent
        // again from here, and m_nFwdRetryCntr is loaded with 50.
        link.Timing.RxMsgTimeout = 0;
        DeviceParts::Requests(d).m_bFwdPending = 0;
        DeviceParts::LinkState(d).m_DevTimeoutCntr = 0;
        DeviceParts::LinkState(d).m_nFwdRetryCntr = 50;
        d.SetThreadState(THREAD_STATE_CHECK_NEW_COMMAND);
        s.retry = true;
    }
}

void FieldbusGetBusmode(CZTDevice& d, Step&) {
    if (!MayTransmit(d.Link().Timing))
        return;
    TraceInst("[COMM_THREAD][FB_BUSMODE]", DeviceParts::Identity(d).m_nInstance);
    d.SendGetFieldbusMode();
    d.SetThreadState(THREAD_STATE_FIELDBUS_GET_BUSMODE_WAIT4REPLY);
}

void FieldbusGetBusmodeReply(CZTDevice& d, Step& s) {
    DeviceLink& link = d.Link();
    if (Simple(d, s, THREAD_STATE_FIELDBUS_GET_BUSMODE) != Answer::None)
        DeviceParts::LinkState(d).m_DevTimeoutCntr = 0;
    // Within Simple only a taken reply sets s.handled, so after a failure or an unfit reply the
    // read request stays raised while the frame is sent again.
    if (s.handled)
        link.Bus.FieldbusModeReadReq = 0;
}

void SetControl(CZTDevice& d, Step&) {
    if (!MayTransmit(d.Link().Timing))
        return;
    SendControl(d);
    d.SetThreadState(THREAD_STATE_SET_CONTROL_WAIT4REPLY);
}

void SetControlReply(CZTDevice& d, Step& s) {
    // The outcome only selects the next state: the decision after a taken reply, otherwise
    // SET_CONTROL, where SendControl builds the byte afresh from the current inputs and alarms.
    Simple(d, s, THREAD_STATE_SET_CONTROL);
}

void GetStatus(CZTDevice& d, Step&) {
    if (!MayTransmit(d.Link().Timing))
        return;
    TraceInst("[COMM_THREAD][GET_STATUS]", DeviceParts::Identity(d).m_nInstance);
    d.SendGetStatus();
    d.SetThreadState(THREAD_STATE_GET_STATUS_WAIT4REPLY);
}

void GetStatusReply(CZTDevice& d, Step& s) {
    DeviceLink& link = d.Link();
    // Traced before Simple deals with the frame. The three conditions together mean an open
    // window, a received frame, and no ghost.
    if (link.Timing.ReplyWindowOpen.load() != 0 && link.Wire.RxFrameAvailable.load() != 0 && !s.ghost)
        TraceInst("[COMM_THREAD][GET_STATUS_REPLY]", DeviceParts::Identity(d).m_nInstance);
    Simple(d, s, THREAD_STATE_GET_STATUS);
}

void GetAllDevicePid(CZTDevice& d, Step&) {
    if (!MayTransmit(d.Link().Timing))
        return;
    d.SendGetAllDevicePid();
    d.SetThreadState(THREAD_STATE_GET_ALL_DEVICE_PID_WAIT4REPLY);
}

void GetAllDevicePidReply(CZTDevice& d, Step& s) {
    Simple(d, s, THREAD_STATE_GET_ALL_DEVICE_PID);
}

void GetAllDeviceStatus(CZTDevice& d, Step&) {
    if (!MayTransmit(d.Link().Timing))
        return;
    TraceInst("[COMM_THREAD][GET_ALL_DEV_STS]", DeviceParts::Identity(d).m_nInstance);
    d.SendGetAllDeviceStatus();
    d.SetThreadState(THREAD_STATE_GET_ALL_DEVICE_STATUS_WAIT4REPLY);
}

void GetAllDeviceStatusReply(CZTDevice& d, Step& s) {
    DeviceLink& link = d.Link();
    const uint16_t inst = DeviceParts::Identity(d).m_nInstance;
    if (link.Timing.ReplyWindowOpen.load() != 0 && link.Wire.RxFrameAvailable.load() != 0 && !s.ghost) {
        TraceInst("[COMM_THREAD][GET_ALL_DEV_STS][REPLY][CMD=%02X]", inst,
                  static_cast<unsigned>(link.Wire.QlxRxFrame[QLX_POS_CMD]));
    } else {
        // The two causes are traced separately before Simple, which reports both alike as Failed.
        // If both flags are up, both lines appear.
        if (link.Timing.RxMsgTimeout.load() != 0)
            TraceInst("[COMM_THREAD][GET_ALL_DEV_STS][TO]", inst);
        if (link.Wire.RxFrameError.load() != 0)
            TraceInst("[COMM_THREAD][GET_ALL_DEV_STS][FRM_ERR]", inst);
    }
    Simple(d, s, THREAD_STATE_GET_ALL_DEVICE_STATUS);
}

void GetParamRefresh(CZTDevice& d, Step& s) {
    if (MayTransmit(d.Link().Timing))
        ParamRefresh(d, s);
}

void GetParamRefreshReply(CZTDevice& d, Step& s) {
    // Only a taken reply moves on to the next row, so a failed read asks for the same row again.
    // Row 2 becomes 3 and row 5 becomes 0; the end of a shorter page is handled in ParamRefresh.
    if (Simple(d, s, THREAD_STATE_GET_PARAM_REFRESH) == Answer::Taken) {
        DeviceParts::Requests(d).m_bRefreshReq = 0;
        DeviceParts::Requests(d).m_nRefreshRow = static_cast<uint8_t>(
            DeviceParts::Requests(d).m_nRefreshRow + 1 >= 6 ? 0 : DeviceParts::Requests(d).m_nRefreshRow + 1);
    }
}

void RereadParam(CZTDevice& d, Step&) {
    if (!MayTransmit(d.Link().Timing))
        return;
    d.SendGetParam(0, static_cast<uint8_t>(DeviceParts::Params(d).m_nParamIndex));
    d.SetThreadState(THREAD_STATE_REREAD_PARAM_WAIT4REPLY);
}

void RereadParamReply(CZTDevice& d, Step& s) {
    // A taken reply leads to a poll instead of the decision, so a series of rereads has a poll
    // after each one. The flag is lowered only then; after a failure the same index is read again.
    if (Simple(d, s, THREAD_STATE_REREAD_PARAM, THREAD_STATE_BUMP_MSG) == Answer::Taken)
        ClearRereadRequest(d);
}

void SendEngMsg(CZTDevice& d, Step&) {
    if (!MayTransmit(d.Link().Timing))
        return;
    SendEngineering(d);
    d.SetThreadState(THREAD_STATE_SEND_ENG_MSG_WAIT4REPLY);
}

// The engineering command is given up only on a failure. The device may
// never have had it: a calibration countdown it started stops, and an event
// says that the command was not answered. A reply that does not fit leaves
// the command asked for: it goes out again at the next decision (counted
// among the unusable replies, so a device that never answers it is given up).
void SendEngMsgReply(CZTDevice& d, Step& s) {
    // Simple has already set SEND_ENG_MSG and s.retry for the failed and the unfit case. The state
    // set below replaces the first, while s.retry stays set.
    switch (Simple(d, s, THREAD_STATE_SEND_ENG_MSG)) {
    case Answer::Failed: {
        const unsigned command = DeviceParts::Requests(d).m_nEngCommand;
        TraceInst("[COMM_THREAD][ENG_MSG][TIMEOUT/ERROR][%u]", DeviceParts::Identity(d).m_nInstance, command);
        // Command 1 is the one for which SendEngineering loads the calibration countdown.
        if (command == 1)
            DeviceParts::LinkState(d).m_nCalibCntr = 0;
        CString text;
        text.Format(L"ENGINEERING COMMAND %u NOT ANSWERED", command);
        d.AddEvent(EVENT_WRN, text);
        // Without this the next decision could choose the same command again, and it would not be
        // given up.
        DeviceParts::Requests(d).m_bEngMsgReq = 0;
        d.SetThreadState(THREAD_STATE_CHECK_NEW_COMMAND);
        break;
    }
    case Answer::Unfit:
        // Going through the decision lets requests of higher priority pass first. m_bEngMsgReq is
        // still raised, and sending command 1 again loads the countdown anew for the devices that
        // have one.
        d.SetThreadState(THREAD_STATE_CHECK_NEW_COMMAND);
        break;
    case Answer::None:
    case Answer::Taken:
        break;
    }
}

void RebootDevice(CZTDevice& d, Step& s) {
    if (!MayTransmit(d.Link().Timing))
        return;
    TraceInst("[COMM_THREAD][REBOOT_DEVICE]", DeviceParts::Identity(d).m_nInstance);
    d.SendReboot();
    // There is no reply state after a reboot, so the request is lowered as soon as the frame is
    // sent. ReInitComm follows the send, because the communication starts over with a device that
    // is restarting.
    DeviceParts::Requests(d).m_bRebootReq = 0;
    d.CZTDevice::ReInitComm();
    s.handled = true;
}

void ResetSystemIdent(CZTDevice& d, Step&) {
    if (!MayTransmit(d.Link().Timing))
        return;
    const uint16_t inst = DeviceParts::Identity(d).m_nInstance;
    TraceInst("[COMM_THREAD][RESET_SYSID]", inst);
    d.SendResetSystemIdent();
    // Same pattern as in SetParam: load the wait counter, then enter the WAIT4TO state. The
    // request flag stays raised until ResetSystemIdentReply has taken the answer.
    DeviceParts::LinkState(d).m_nWaitCntr = 50;
    TraceInst("[COMM_THREAD][RESET_SYSID][WAIT]", inst);
    d.SetThreadState(THREAD_STATE_RESET_SYSTEM_IDENT_WAIT4TO);
}

// The wait-for-time-out states of the slow requests: how each went on is
// traced, and the time-out count starts again.
void SlowRequestWait(CZTDevice& d, Step& s, int32_t next, const char* onReply, const char* onCounter) {
    // Result 0 means the wait goes on: nothing is traced and the time-out count is left alone. On
    // any other result the count is reset, so the long wait does not weigh on the reply state that
    // follows.
    const int r = WaitForTimeout(d, s, next);
    if (r == 1)
        TraceInst("%s", DeviceParts::Identity(d).m_nInstance, onReply);
    else if (r == 2)
        TraceInst("%s", DeviceParts::Identity(d).m_nInstance, onCounter);
    if (r != 0)
        DeviceParts::LinkState(d).m_DevTimeoutCntr = 0;
}

void ResetSystemIdentWaitForTimeout(CZTDevice& d, Step& s) {
    SlowRequestWait(d, s, THREAD_STATE_RESET_SYSTEM_IDENT_WAIT4REPLY, "[COMM_THREAD][RESET_SYSID][CONTINUE1]",
                    "[COMM_THREAD][RESET_SYSID][CONTINUE2]");
}

void ResetSystemIdentReply(CZTDevice& d, Step& s) {
    // After a failure or an unfit reply the whole sequence runs again, the wait included, with the
    // request still raised.
    if (Simple(d, s, THREAD_STATE_RESET_SYSTEM_IDENT) == Answer::Taken)
        DeviceParts::Requests(d).m_bResetSystemIdentReq = 0;
}

void RestoreFactorySettings(CZTDevice& d, Step&) {
    if (!MayTransmit(d.Link().Timing))
        return;
    const uint16_t inst = DeviceParts::Identity(d).m_nInstance;
    TraceInst("[COMM_THREAD][REST_FACT_SET]", inst);
    d.SendRestoreFactory();
    DeviceParts::LinkState(d).m_nWaitCntr = 50;
    TraceInst("[COMM_THREAD][REST_FACT_SET][WAIT]", inst);
    d.SetThreadState(THREAD_STATE_RESTORE_FACTORY_SETTINGS_WAIT4TO);
}

void RestoreFactorySettingsWaitForTimeout(CZTDevice& d, Step& s) {
    SlowRequestWait(d, s, THREAD_STATE_RESTORE_FACTORY_SETTINGS_WAIT4REPLY, "[COMM_THREAD][REST_FACT_SET][CONTINUE1]",
                    "[COMM_THREAD][REST_FACT_SET][CONTINUE2]");
}

void RestoreFactorySettingsReply(CZTDevice& d, Step& s) {
    // Lowered only when the reply was taken; until then the restore command is sent again through
    // its own wait state.
    if (Simple(d, s, THREAD_STATE_RESTORE_FACTORY_SETTINGS) == Answer::Taken)
        DeviceParts::Requests(d).m_bRestoreFactoryReq = 0;
}

// Ties each state to its handler. The states that end in WAIT4REPLY are the ones marked
// Awaits::Reply; BROADCAST_WAIT_READY is not, since a broadcast gets no answer. Time-outs are
// uncounted in the idle state and in the three WAIT4TO states, where silence is part of the normal
// course. A new state of this group needs its row here with both marks chosen to match its
// handler.
const LinkStateRow kRequestStates[] = {
    LINK_STATE(THREAD_STATE_CHECK_NEW_COMMAND, CheckNewCommandState, Awaits::Nothing, Timeouts::Uncounted),
    LINK_STATE(THREAD_STATE_SET_RTC_BROADCAST, SetRtcBroadcast, Awaits::Nothing, Timeouts::Counted),
    LINK_STATE(THREAD_STATE_BROADCAST_WAIT_READY, BroadcastWaitReady, Awaits::Nothing, Timeouts::Counted),
    LINK_STATE(THREAD_STATE_SET_PARAM, SetParam, Awaits::Nothing, Timeouts::Counted),
    LINK_STATE(THREAD_STATE_SET_PARAM_WAIT4TO, SetParamWaitForTimeout, Awaits::Nothing, Timeouts::Uncounted),
    LINK_STATE(THREAD_STATE_SET_PARAM_WAIT4REPLY, SetParamReply, Awaits::Reply, Timeouts::Counted),
    LINK_STATE(THREAD_STATE_BUMP_MSG, BumpMsg, Awaits::Nothing, Timeouts::Counted),
    LINK_STATE(THREAD_STATE_BUMP_MSG_WAIT4REPLY, BumpMsgReply, Awaits::Reply, Timeouts::Counted),
    LINK_STATE(THREAD_STATE_FWD_MSG, FwdMsg, Awaits::Nothing, Timeouts::Counted),
    LINK_STATE(THREAD_STATE_FWD_MSG_WAIT4REPLY, FwdMsgReply, Awaits::Reply, Timeouts::Counted),
    LINK_STATE(THREAD_STATE_FIELDBUS_GET_BUSMODE, FieldbusGetBusmode, Awaits::Nothing, Timeouts::Counted),
    LINK_STATE(THREAD_STATE_FIELDBUS_GET_BUSMODE_WAIT4REPLY, FieldbusGetBusmodeReply, Awaits::Reply, Timeouts::Counted),
    LINK_STATE(THREAD_STATE_SET_CONTROL, SetControl, Awaits::Nothing, Timeouts::Counted),
    LINK_STATE(THREAD_STATE_SET_CONTROL_WAIT4REPLY, SetControlReply, Awaits::Reply, Timeouts::Counted),
    LINK_STATE(THREAD_STATE_SET_CONTROL_BROADCAST, SetControlBroadcast, Awaits::Nothing, Timeouts::Counted),
    LINK_STATE(THREAD_STATE_GET_STATUS, GetStatus, Awaits::Nothing, Timeouts::Counted),
    LINK_STATE(THREAD_STATE_GET_STATUS_WAIT4REPLY, GetStatusReply, Awaits::Reply, Timeouts::Counted),
    LINK_STATE(THREAD_STATE_GET_ALL_DEVICE_PID, GetAllDevicePid, Awaits::Nothing, Timeouts::Counted),
    LINK_STATE(THREAD_STATE_GET_ALL_DEVICE_PID_WAIT4REPLY, GetAllDevicePidReply, Awaits::Reply, Timeouts::Counted),
    LINK_STATE(THREAD_STATE_GET_ALL_DEVICE_STATUS, GetAllDeviceStatus, Awaits::Nothing, Timeouts::Counted),
    LINK_STATE(THREAD_STATE_GET_ALL_DEVICE_STATUS_WAIT4REPLY, GetAllDeviceStatusReply, Awaits::Reply,
               Timeouts::Counted),
    LINK_STATE(THREAD_STATE_GET_PARAM_REFRESH, GetParamRefresh, Awaits::Nothing, Timeouts::Counted),
    LINK_STATE(THREAD_STATE_GET_PARAM_REFRESH_WAIT4REPLY, GetParamRefreshReply, Awaits::Reply, Timeouts::Counted),
    LINK_STATE(THREAD_STATE_REREAD_PARAM, RereadParam, Awaits::Nothing, Timeouts::Counted),
    LINK_STATE(THREAD_STATE_REREAD_PARAM_WAIT4REPLY, RereadParamReply, Awaits::Reply, Timeouts::Counted),
    LINK_STATE(THREAD_STATE_SEND_ENG_MSG, SendEngMsg, Awaits::Nothing, Timeouts::Counted),
    LINK_STATE(THREAD_STATE_SEND_ENG_MSG_WAIT4REPLY, SendEngMsgReply, Awaits::Reply, Timeouts::Counted),
    LINK_STATE(THREAD_STATE_REBOOT_DEVICE, RebootDevice, Awaits::Nothing, Timeouts::Counted),
    LINK_STATE(THREAD_STATE_RESET_SYSTEM_IDENT, ResetSystemIdent, Awaits::Nothing, Timeouts::Counted),
    LINK_STATE(THREAD_STATE_RESET_SYSTEM_IDENT_WAIT4TO, ResetSystemIdentWaitForTimeout, Awaits::Nothing,
               Timeouts::Uncounted),
    LINK_STATE(THREAD_STATE_RESET_SYSTEM_IDENT_WAIT4REPLY, ResetSystemIdentReply, Awaits::Reply, Timeouts::Counted),
    LINK_STATE(THREAD_STATE_RESTORE_FACTORY_SETTINGS, RestoreFactorySettings, Awaits::Nothing, Timeouts::Counted),
    LINK_STATE(THREAD_STATE_RESTORE_FACTORY_SETTINGS_WAIT4TO, RestoreFactorySettingsWaitForTimeout, Awaits::Nothing,
               Timeouts::Uncounted),
    LINK_STATE(THREAD_STATE_RESTORE_FACTORY_SETTINGS_WAIT4REPLY, RestoreFactorySettingsReply, Awaits::Reply,
               Timeouts::Counted),
    LINK_STATE(THREAD_STATE_SET_OUTPUTS_BROADCAST, SetOutputsBroadcast, Awaits::Nothing, Timeouts::Counted),
};

}  // namespace

std::span<const LinkStateRow> RequestStates() {
    // The span takes its length from the array, so a new row is included by itself. The array has
    // static storage, so the view stays valid for the whole run.
    return kRequestStates;
}

}  // namespace linkstep
