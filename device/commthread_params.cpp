// Link states 25 to 38: the restore question, writing all parameters after a
// restore, reading the parameter list, the paired-device update and the run
// mode at the end of every connect road.
#include <cstring>
#include <mutex>

#include "core/catalog.h"
#include "core/popuprequests.h"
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

// Opens the restore question for d. The prompt data, the owner and the posted request change under
// one hold of the question lock, which ReleaseStaleRestoreQuestion takes as well, so an opening
// and a release cannot mix their fields.
void AskQuestion(CZTDevice& d, PopupRequestId request) {
    PopupRequests& q = d.Link().Popups;
    std::lock_guard lock(q.QuestionLock());
    // The serial goes up on every opening and again on a release, so two successive questions do
    // not share a number even when they come from the same device.
    q.RestoreQuestionSerial.fetch_add(1, std::memory_order_acq_rel);
    q.RestoreQuestionsOpen.fetch_add(1);
    // WaitForUserReply acts on any nonzero value, so an answer left from an earlier question would
    // decide this one at once.
    q.RestorePopupAnswer = 0;
    q.RestorePromptUnit = DeviceParts::Identity(d).m_nUnit.load();
    char name[DEVICE_NAME_CHARS];
    DeviceParts::Identity(d).CopyName(name);
    // The whole field is zeroed and at most its size less one byte is copied, so a name that is
    // too long is cut and still ends in a zero.
    std::memset(q.RestorePromptName, 0, sizeof q.RestorePromptName);
    std::memcpy(q.RestorePromptName, name, strnlen(name, sizeof q.RestorePromptName - 1));
    q.QuestionOwner = &d;
    // Posted after the unit, name, answer and owner are in place, so the request does not go out
    // ahead of the data that belongs to it.
    q.PostPopupRequest(request);
    d.SetThreadState(THREAD_STATE_POPUP_WND_WAIT4USER_REPLY);
}

// Skips to the next record a restore writes: writable, with a QID and not a
// calibration parameter.
void SkipToWritable(CZTDevice& d) {
    // The search begins at the current index itself, so a record that already qualifies is kept.
    // When no record qualifies, the index ends at PARAM_RECORDS_PER_DEVICE, which SetParams takes
    // as the end of the write.
    uint16_t i = DeviceParts::Params(d).m_nWriteIndex;
    while (i < PARAM_RECORDS_PER_DEVICE) {
        const ParamRecord& r = DeviceParts::Params(d).m_Params[i];
        if (r.IsWritable() && r.QID != QID_UNLISTED) {
            // The catalogue is set to record i before m_Param is asked about its QID; the order of
            // these two steps matters.
            d.InitCatalogue(DeviceParts::Identity(d).m_nDeviceClass, DeviceParts::Identity(d).m_nPID, i);
            int isCalib = 0;
            // Both parts must hold: a record for which IsCalibParam returns false is skipped in
            // the same way as one reported as a calibration parameter.
            if (DeviceParts::Params(d).m_Param.IsCalibParam(static_cast<uint16_t>(r.QID), isCalib) && !isCalib)
                break;
        }
        ++i;
    }
    DeviceParts::Params(d).m_nWriteIndex = i;
}

// The regular end of a restore, shared by SetParams and SetParamsReply. It does not choose the
// next state; both callers go on to read the list back from the device.
void SetParamsDone(CZTDevice& d) {
    DeviceParts::Params(d).m_bParamsRestoring = 0;
    ReadySequence(d);
}

void GetParamsInit(CZTDevice& d) {
    TraceInst("[COMM_THREAD][RD_PARAMS]", DeviceParts::Identity(d).m_nInstance);
    // Each record is begun with sub-command 3, its properties; GetParamsAdvance decides from that
    // answer which sub-commands follow.
    DeviceParts::Params(d).m_nGetParamsSub = 3;
    DeviceParts::Params(d).m_nParamIndex = 0;
    // GetParamsAdvance takes a set flag as the end of the list, so one left from an earlier read
    // could end this read at its first reply.
    DeviceParts::Params(d).m_bParamsValid = 0;
    DeviceParts::Status(d).m_bNameHasChanged = 0;
    {
        // Under the lock: the receiver looks up a record's type (password
        // values are hidden in the traces) while the records are cleared.
        std::lock_guard guard(d.ParamLock());
        d.ClearRecords();
    }
    d.SetMsgPending(1);
    d.SetThreadState(THREAD_STATE_GET_PARAMS);
}

// The normal end of a read, reached on the end marker or when more records came than m_nParams.
// The run mode state follows, and from there the device enters the command loop.
void GetParamsFinish(CZTDevice& d) {
    d.InitCatalogue(DeviceParts::Identity(d).m_nDeviceClass, DeviceParts::Identity(d).m_nPID,
                    DeviceParts::Params(d).m_nParams);
    ReadySequence(d);
    d.SetMsgPending(0);  // every exit of the read gives the bus back
    d.SetThreadState(THREAD_STATE_SET_RUNMODE);
}

// After 150 records the end marker is asked at index 150. A properties reply
// there with a record of its own is one more than the device object holds:
// the protocol stores it nowhere, and the read ends on its own index check.
bool IsRecordBeyondTheLast(const CZTDevice& d) {
    DeviceLink& link = d.Link();
    if (DeviceParts::Params(d).m_nParamIndex < PARAM_RECORDS_PER_DEVICE)
        return false;
    const QlxFrame f = link.Wire.QlxRxFrame.Get();
    const uint8_t sub = f[QLX_POS_DATA], index = f[QLX_POS_DATA + 1];
    // Index 255 is the end marker and therefore no surplus record. With 150 records, a properties
    // reply for index 150 gives true, while one for 255 gives false and is left to the ordinary
    // end of the list.
    return f[QLX_POS_CMD] == QLX_MSGID_GET_PARAM && sub == 3 && index >= PARAM_RECORDS_PER_DEVICE && index != 255;
}

// The reply of GET_PARAMS was taken: advance the sub-command and the index.
void GetParamsAdvance(CZTDevice& d) {
    // One call handles one reply. An ordinary record goes through sub-commands 3, 0 and then the
    // next index; an unlisted QID through 3, 1, 2, 0; a blank QID ends its record right after 3.
    const uint16_t inst = DeviceParts::Identity(d).m_nInstance;
    if (DeviceParts::Params(d).m_bParamsValid.load() != 0) {
        // The device ended its list (index 255).
        GetParamsFinish(d);
        return;
    }
    const uint16_t index = DeviceParts::Params(d).m_nParamIndex;
    // Index 150 has no record, so record 0 stands in to keep the reference valid. It is not read
    // then, because complete sends the switch to its default branch.
    const ParamRecord& r = DeviceParts::Params(d).m_Params[index < PARAM_RECORDS_PER_DEVICE ? index : 0];
    bool complete = index >= PARAM_RECORDS_PER_DEVICE;  // no record there: only its properties were asked
    switch (complete ? 0 : DeviceParts::Params(d).m_nGetParamsSub.load()) {
    case 3:
        if (r.QID == QID_UNLISTED)
            DeviceParts::Params(d).m_nGetParamsSub = 1;
        else if (r.QID == QID_BLANK)
            complete = true;
        else
            DeviceParts::Params(d).m_nGetParamsSub = 0;
        break;
    case 1:
        DeviceParts::Params(d).m_nGetParamsSub = 2;
        break;
    case 2:
        DeviceParts::Params(d).m_nGetParamsSub = 0;
        break;
    default:
        complete = true;
        break;
    }
    if (complete) {
        DeviceParts::Params(d).m_nGetParamsSub = 3;
        DeviceParts::Params(d).m_nParamIndex = static_cast<uint16_t>(index + 1);
        if (d.Link().Session.CurrentUserLevel.load() >= 5) {
            DeviceParts::Status(d).m_bStateChanged1 = 1;
            DeviceParts::Status(d).m_bStatusHasChanged = 1;
        }
    }
    // A list of exactly 150 records is asked once more, at index 150, for
    // its end marker; an answer with another record there means too many.
    const uint16_t next = DeviceParts::Params(d).m_nParamIndex;
    // Finishing index 149 gives next = 150, which is still asked. Finishing index 150 without an
    // end marker gives 151 and lands here, so this branch means that the device has more records
    // than can be held.
    if (next > PARAM_RECORDS_PER_DEVICE) {
        const CString text = TIDStringDefault(TID_TOO_MANY_PARAMS);
        TraceInst(" %S", inst, text.GetString());
        d.AddEvent(EVENT_ALM, text);
        TraceInst(" PARAMSREAD_ERROR", inst);
        d.InitCatalogue(DeviceParts::Identity(d).m_nDeviceClass, DeviceParts::Identity(d).m_nPID,
                        PARAM_RECORDS_PER_DEVICE);
        ReadySequence(d);
        d.AddEvent(EVENT_ALM, TIDStringDefault(TID_PARAM_ERROR));
        d.SetMsgPending(0);
        // Unlike GetParamsFinish, this exit goes straight to the command loop, so SetRunModeState
        // does not run after it.
        d.SetThreadState(THREAD_STATE_CHECK_NEW_COMMAND);
        return;
    }
    // Ends a read that went past the known count without an end marker. With m_nParams at 40,
    // finishing index 39 gives 40 and the read goes on; finishing index 40 gives 41 and stops it
    // here.
    if (next > DeviceParts::Params(d).m_nParams.load()) {
        TraceInst(" PARAMSREAD_TOO_MANY", inst);
        DeviceParts::Status(d).m_bNameHasChanged = 1;
        d.OpenActionLog();
        d.OpenDataLog();
        GetParamsFinish(d);
        return;
    }
    d.SetThreadState(THREAD_STATE_GET_PARAMS);
}

// Tells the partners of d that its port has changed. It does not touch their parameters itself: it
// leaves a swap request on each partner found, and the partner carries it out in its own
// PortSwapState.
void CheckPairedDevice(CZTDevice& d, Step&) {
    const uint16_t inst = DeviceParts::Identity(d).m_nInstance;
    Trace("SearchPaired[1]");
    TraceInst("[FIND_PAIRED_DEVICE_PARAM][1]", inst);
    int partners = 1;
    const ParamRecord* p = d.GetPairedDeviceParam();
    if (p == nullptr) {
        TraceInst("[FIND_PAIRED_DEVICES_PARAM][1]!!!!!", inst);
        p = d.GetPairedDevicesParam();
        // The single parameter holds one port in its low byte, the list parameter up to four
        // ports, one per byte.
        partners = 4;
    }
    if (p != nullptr) {
        const uint32_t value = p->LoadValue();
        for (int b = 0; b < partners; ++b) {
            // The lowest byte comes first: a list value of 0x00000305 gives partner 5, then
            // partner 3, then two zero bytes, which are empty places and are skipped.
            const uint8_t partner = static_cast<uint8_t>(value >> (8 * b));
            if (partner == 0)
                continue;
            CZTDevice* found = nullptr;
            // Entries below MAIN_UNIT_COUNT are not searched, and the first match ends the search.
            for (int e = MAIN_UNIT_COUNT; e < UNIT_TABLE_SIZE && found == nullptr; ++e) {
                CZTDevice* o = d.UnitTableDevice(e);
                if (o == nullptr || DeviceParts::Identity(*o).m_nPID == 0)
                    continue;
                // A device counts as available in mode 1 or 2; one in another mode is passed over
                // and its port may then be reported as not available.
                const uint8_t mode = DeviceParts::Status(*o).m_StatusByte & STATUS_MODE_MASK;
                if (mode != 1 && mode != 2)
                    continue;
                // A nonzero stored port decides over the present one. A device stored on port 3
                // and now on port 5 answers to partner 3 and not to partner 5; the present port is
                // compared only when nothing is stored.
                if (DeviceParts::Identity(*o).m_nStoredUnit == partner) {
                    TraceInst(" Found swapped device on OLD port %u new port %u (nIdx=%d).", inst,
                              static_cast<unsigned>(DeviceParts::Identity(*o).m_nStoredUnit),
                              static_cast<unsigned>(DeviceParts::Identity(*o).m_nUnit), e);
                    found = o;
                } else if (DeviceParts::Identity(*o).m_nStoredUnit == 0 &&
                           DeviceParts::Identity(*o).m_nUnit == partner) {
                    TraceInst(" Found device on ORIGINAL port %u (nIdx=%d).", inst,
                              static_cast<unsigned>(DeviceParts::Identity(*o).m_nUnit), e);
                    found = o;
                }
            }
            if (found != nullptr) {
                TraceInst(" PairedDevIsAvailable, PairedPort=%u set %u (old=%u).", inst, static_cast<unsigned>(partner),
                          static_cast<unsigned>(DeviceParts::Identity(d).m_nUnit),
                          static_cast<unsigned>(DeviceParts::Identity(d).m_nStoredUnit));
                // The ports are those of d, seen from the partner: if d was stored on 3 and is now
                // on 5, the partner has to replace 3 by 5. The request flag goes up last, once
                // both numbers are in place.
                DeviceParts::Requests(*found).m_nSwapFromUnit = DeviceParts::Identity(d).m_nStoredUnit.load();
                DeviceParts::Requests(*found).m_nSwapToUnit = DeviceParts::Identity(d).m_nUnit.load();
                DeviceParts::Requests(*found).m_bPortSwapReq = 1;
            } else {
                CString text;
                text.FormatRuntime(TIDStringDefault(TID_PAIRED_PORT_NOT_AVAILABLE).GetString(),
                                   static_cast<unsigned>(partner));
                // A missing partner leads to an event and no more; the remaining bytes of the list
                // are still worked through.
                d.AddEvent(EVENT_MSG, text);
                TraceInst("[2] Paired device port(%u) not available!", inst, static_cast<unsigned>(partner));
            }
        }
    }
    // Cleared whatever the search found, so a partner that was not available is not looked for
    // again on account of this request.
    DeviceParts::LinkState(d).m_bCheckPaired = 0;
    Trace("SearchPaired[1][EXIT]");
    d.SetThreadState(THREAD_STATE_CHECK_NEW_COMMAND);
}

// Queues the record for writing and reports the change. The caller has released the parameter lock
// by then and moves to THREAD_STATE_SET_PARAM afterwards.
void HandOverWrite(CZTDevice& d, const ParamRecord& r, unsigned from, unsigned to) {
    d.QueueParamWrite(r);
    CString text;
    text.FormatRuntime(TIDStringDefault(TID_PAIRED_PORT_AUTO_CHANGED).GetString(), from, to);
    d.AddEvent(EVENT_MSG, text);
    TraceInst(" %S", DeviceParts::Identity(d).m_nInstance, text.GetString());
}

// The partner's side of CheckPairedDevice: replaces the old port number in its own pairing
// parameter, in the local record and in a copy queued for the device.
void PortSwapState(CZTDevice& d, Step&) {
    Trace("SearchPaired[2]");
    const uint8_t to = DeviceParts::Requests(d).m_nSwapToUnit, from = DeviceParts::Requests(d).m_nSwapFromUnit;
    if (const ParamRecord* p = d.GetPairedDeviceParam()) {
        ParamRecord copy;
        {
            std::lock_guard guard(d.ParamLock());
            // Copied before the edit because the event names the old port; the new one is put into
            // the copy further down. Both steps share one hold of the lock, so no other holder can
            // change the record between them.
            copy = p->Reading();
            d.EditRecord(*p, [to](ParamRecord& r) { r.StoreValue(to); });
        }
        const unsigned old = copy.VALUE & 0xFF;
        copy.VALUE = to;
        HandOverWrite(d, copy, old, to);
    } else if (const ParamRecord* q = d.GetPairedDevicesParam()) {
        ParamRecord copy;
        {
            std::lock_guard guard(d.ParamLock());
            uint8_t list[4];
            const uint32_t partners = q->LoadValue();
            for (int b = 0; b < 4; ++b)
                list[b] = static_cast<uint8_t>(partners >> (8 * b));
            // Only the first place holding the old port is changed: 3, 7, 0, 0 with a swap from 3
            // to 9 becomes 9, 7, 0, 0 before sorting. Without a match the list is still sorted,
            // stored and queued.
            for (uint8_t& u : list)
                if (u == from) {
                    u = to;
                    break;
                }
            SortPairedList(list);
            // Packs in the same byte order as the unpacking above, first place in the lowest byte,
            // which CheckPairedDevice relies on too.
            const uint32_t value = static_cast<uint32_t>(list[0]) | static_cast<uint32_t>(list[1]) << 8 |
                                   static_cast<uint32_t>(list[2]) << 16 | static_cast<uint32_t>(list[3]) << 24;
            d.EditRecord(*q, [value](ParamRecord& r) { r.StoreValue(value); });
            // Here the copy is taken after the edit, so it already carries the new list and needs
            // no change of its own.
            copy = q->Reading();
        }
        HandOverWrite(d, copy, from, to);
    }
    Trace("SearchPaired[2][EXIT]");
    DeviceParts::Requests(d).m_bPortSwapReq = 0;
    d.SetThreadState(THREAD_STATE_SET_PARAM);
}

// Decides whether the device starts running. A backplane keeps the starting value 1; for other
// classes the global run state decides first and the device's own autorun parameter can then veto.
void SetRunModeState(CZTDevice& d, Step& s) {
    TraceInst("[COMM_THREAD][SET_RUNMODE]", DeviceParts::Identity(d).m_nInstance);
    int autorun = 1;
    if (DeviceParts::Identity(d).m_nDeviceClass != DEVCLASS_BACKPLANE) {
        const ParamRecord* p = d.GetParamByQid(QID_AUTORUN);
        const int32_t global = d.Link().Program.Run.GlobalRunState.load();
        if (global == GLOBAL_RUN_ALL_STANDBY)
            autorun = 0;
        else if (global == GLOBAL_RUN_INDIVIDUAL)
            autorun = (DeviceParts::Requests(d).m_ControlByte & CONTROL_MODE_MASK) == CONTROL_MODE_RUN ? 1 : 0;
        // The parameter can turn running off but not on: a run control byte with an autorun value
        // of 0 gives 0, and a standby decision stays 0 when the value is 1. A device without the
        // parameter keeps the decision made above.
        if (p != nullptr && p->LoadValue() == 0)
            autorun = 0;
        TraceInst("[COMM_THREAD][SET_RUN_MODE][Control=%02X][AutoRun=%d][GlobalRunState=%d]",
                  DeviceParts::Identity(d).m_nInstance, static_cast<unsigned>(DeviceParts::Requests(d).m_ControlByte),
                  autorun, global);
    }
    d.SetRunMode(autorun, 0, 0);
    d.SetThreadState(THREAD_STATE_CHECK_NEW_COMMAND);
    s.handled = true;
}

}  // namespace

CZTDevice* RestoreQuestionOwner(PopupRequests& requests) {
    return static_cast<CZTDevice*>(requests.QuestionOwner.load());
}

void ReleaseStaleRestoreQuestion(PopupRequests& requests) {
    CZTDevice* owner = RestoreQuestionOwner(requests);
    // An owner still in the waiting state has a live question and is left alone; in any other
    // state nobody would collect the answer.
    if (owner == nullptr || DeviceParts::LinkState(*owner).m_ThreadState == THREAD_STATE_POPUP_WND_WAIT4USER_REPLY)
        return;
    // Its device was re-initialised, lost or removed while the question was
    // open: the popup showing it closes and its answer is discarded.
    TraceInst("[RESTORE_QUESTION][RELEASED]", DeviceParts::Identity(*owner).m_nInstance);
    std::lock_guard lock(requests.QuestionLock());
    requests.RestoreQuestionSerial.fetch_add(1, std::memory_order_acq_rel);
    requests.QuestionOwner = nullptr;
    // Which of the two requests the owner had posted is not kept, so both are withdrawn.
    requests.WithdrawPopupRequest(POPUP_REQUEST_RESTORE_FROM_MEM);
    requests.WithdrawPopupRequest(POPUP_REQUEST_RESTORE_FROM_FILE);
    requests.RestorePopupAnswer = 0;
    // RestoreQuestion asks only while this count is zero, so clearing it lets the next device put
    // its question.
    requests.RestoreQuestionsOpen = 0;
}

namespace {

// ---- the states, one handler each ----------------------------------------------------------------

// The restore question, from the device's memory or from its file.
void RestoreQuestion(CZTDevice& d, Step& s, bool fromFile) {
    PopupRequests& q = d.Link().Popups;
    // Done before the count is tested: a question left behind by another device would otherwise
    // keep this one waiting. While a live question is open, d stays in its state and tries again
    // on a later step.
    ReleaseStaleRestoreQuestion(q);
    const PopupRequestId request = fromFile ? POPUP_REQUEST_RESTORE_FROM_FILE : POPUP_REQUEST_RESTORE_FROM_MEM;
    if (q.RestoreQuestionsOpen.load() == 0 && !q.PopupRequestPending(request)) {
        // The file is read on the file layer's thread: the device waits in
        // this state, giving its turns to the others, until the card answers.
        int loaded = 1;
        // A negative result means the file is still being read, zero that it is damaged, and any
        // other value that the question can be asked. For a restore from memory nothing is loaded
        // and loaded stays 1.
        if (fromFile && (loaded = d.LoadDeviceParamsLater()) < 0) {
            s.handled = true;
            return;
        }
        if (loaded == 0) {
            // A damaged file is never written to a device: its own list is read instead.
            TraceInst("[COMM_THREAD][RESTORE][PAR_FILE_DAMAGED]", DeviceParts::Identity(d).m_nInstance);
            d.SetThreadState(THREAD_STATE_GET_PARAMS_INIT);
        } else {
            AskQuestion(d, request);
        }
    }
    s.handled = true;
}

void RestoreFromMemory(CZTDevice& d, Step& s) {
    RestoreQuestion(d, s, false);
}

void RestoreFromFile(CZTDevice& d, Step& s) {
    RestoreQuestion(d, s, true);
}

// Without an answer the state does not change, so the device looks again on its next step.
void WaitForUserReply(CZTDevice& d, Step& s) {
    PopupRequests& q = d.Link().Popups;
    const uint8_t answer = q.RestorePopupAnswer.load(std::memory_order_acquire);
    if (answer != 0) {
        uint8_t n = q.RestoreQuestionsOpen.load();
        // Counts down without going below zero. If the count is set to 0 between the load and the
        // exchange, the exchange fails and reloads n as 0, which ends the loop instead of storing
        // a stale value.
        while (n > 0 && !q.RestoreQuestionsOpen.compare_exchange_weak(n, static_cast<uint8_t>(n - 1))) {
        }
        q.RestorePopupAnswer = 0;
        q.QuestionOwner = nullptr;
        if (answer == RESTORE_ANSWER_YES) {
            // Stays set through the whole write and is cleared by SetParamsDone, by an expired
            // wait or by a failed reply.
            DeviceParts::Params(d).m_bParamsRestoring = 1;
            d.SetThreadState(THREAD_STATE_SET_ALL_PARAMS_INIT);
        } else {
            // Any nonzero answer other than yes counts as no: nothing is written and the device's
            // own list is read.
            d.SetThreadState(THREAD_STATE_GET_PARAMS_INIT);
        }
    }
    s.handled = true;
}

// Sends one record per pass. When sending is not allowed yet, neither the state nor the index
// changes and a later step tries again.
void SetParams(CZTDevice& d, Step&) {
    if (!MayTransmit(d.Link().Timing))
        return;
    SkipToWritable(d);
    // Reached when the remaining records are all skipped, or when there was nothing to write at
    // all; the restore then ends without another request.
    if (DeviceParts::Params(d).m_nWriteIndex >= PARAM_RECORDS_PER_DEVICE) {
        SetParamsDone(d);
        d.SetThreadState(THREAD_STATE_GET_PARAMS_INIT);
        return;
    }
    TraceInst("[COMM_THREAD][WR_PARAMS(%u)]", DeviceParts::Identity(d).m_nInstance,
              static_cast<unsigned>(DeviceParts::Params(d).m_nWriteIndex));
    d.SendSetParam(DeviceParts::Params(d).m_Params[DeviceParts::Params(d).m_nWriteIndex]);
    // The countdown that WaitForTimeout uses in the next state, set anew for every record written.
    DeviceParts::LinkState(d).m_nWaitCntr = 50;
    d.SetThreadState(THREAD_STATE_SET_PARAMS_WAIT4TO);
}

// The write starts at the first record, and its first request goes out in
// the same step.
void SetParamsInit(CZTDevice& d, Step& s) {
    TraceInst("[COMM_THREAD][SET_PARAMS_INIT]", DeviceParts::Identity(d).m_nInstance);
    DeviceParts::Params(d).m_nWriteIndex = 0;
    // Set before the first attempt to send: if SetParams may not transmit yet, the next step
    // continues there and does not reset the index again.
    d.SetThreadState(THREAD_STATE_SET_PARAMS);
    SetParams(d, s);
}

void SetAllParamsInit(CZTDevice& d, Step& s) {
    TraceInst("[COMM_THREAD][SET_ALL_PARAMS_INIT]", DeviceParts::Identity(d).m_nInstance);
    SetParamsInit(d, s);
}

void SetParamsWaitForTimeout(CZTDevice& d, Step& s) {
    // Results 1 and 2 have already moved the device on to the reply state; 3 is an expired
    // countdown, after which the restore no longer counts as running.
    if (WaitForTimeout(d, s, THREAD_STATE_SET_PARAMS_WAIT4REPLY) == 3)
        DeviceParts::Params(d).m_bParamsRestoring = 0;
}

void SetParamsReply(CZTDevice& d, Step& s) {
    const uint16_t inst = DeviceParts::Identity(d).m_nInstance;
    switch (TakeReply(d.Link(), s)) {
    case Reply::Got:
        d.InterpretRxQlxMsg();
        // Steps past the record just written; SkipToWritable continues from there, so the index
        // may rest on a record that is not written.
        DeviceParts::Params(d).m_nWriteIndex = static_cast<uint16_t>(DeviceParts::Params(d).m_nWriteIndex + 1);
        if (DeviceParts::Params(d).m_nWriteIndex < PARAM_RECORDS_PER_DEVICE) {
            d.SetThreadState(THREAD_STATE_SET_PARAMS);
        } else {
            SetParamsDone(d);
            TraceInst("[COMM_THREAD][SET_PARAMS][READY...]", inst);
            d.SetThreadState(THREAD_STATE_GET_PARAMS_INIT);
        }
        s.handled = true;
        break;
    case Reply::Failed:
        TraceInst("[COMM_THREAD][SET_PARAMS][TIMEOUT/ERROR]", inst);
        d.AddEvent(EVENT_WRN, TIDStringDefault(TID_UNABLE_TO_WRITE_PARAMETER));
        // One failed record ends the whole restore; it is not sent again and the records after it
        // are not written.
        DeviceParts::Params(d).m_bParamsRestoring = 0;
        // The device is never left half set up: its own list is read next.
        d.SetThreadState(THREAD_STATE_GET_PARAMS_INIT);
        s.retry = true;
        break;
    case Reply::None:
        break;
    }
}

void GetParams(CZTDevice& d, Step&) {
    if (!MayTransmit(d.Link().Timing))
        return;
    // The index fits in a byte: GetParamsAdvance leaves the read before anything beyond index 150
    // is requested.
    const uint8_t sub = static_cast<uint8_t>(DeviceParts::Params(d).m_nGetParamsSub),
                  index = static_cast<uint8_t>(DeviceParts::Params(d).m_nParamIndex);
    TraceInst("[COMM_THREAD][RD_PARAM[%u][cmd=%u]]", DeviceParts::Identity(d).m_nInstance, static_cast<unsigned>(index),
              static_cast<unsigned>(sub));
    d.SetMsgPending(1);
    d.SendGetParam(sub, index);
    d.SetThreadState(THREAD_STATE_GET_PARAMS_WAIT4REPLY);
}

// The read starts at the first record, and its first request goes out in
// the same step.
void GetParamsInitState(CZTDevice& d, Step& s) {
    // Moves the device to THREAD_STATE_GET_PARAMS before the first attempt to send, so a refused
    // transmission is made up there without clearing the records a second time.
    GetParamsInit(d);
    GetParams(d, s);
}

void GetParamsReply(CZTDevice& d, Step& s) {
    switch (TakeReply(d.Link(), s)) {
    case Reply::Got:
        DeviceParts::LinkState(d).m_DevTimeoutCntr = 0;
        // A surplus record is let through although it was not accepted, so that GetParamsAdvance
        // can report too many parameters; other rejected replies restart the communication.
        if (d.InterpretRxQlxMsg() != 0 || IsRecordBeyondTheLast(d)) {
            GetParamsAdvance(d);
        } else {
            d.AddEvent(EVENT_WRN, TIDStringDefault(TID_WARNING_RESET_COMM_ON_GET_PARAM));
            d.CZTDevice::ReInitComm();
        }
        s.handled = true;
        break;
    case Reply::Failed:
        // Neither the sub-command nor the index has moved, so the same request is repeated: a
        // time-out on index 12 with sub-command 1 asks for exactly that again.
        d.SetThreadState(THREAD_STATE_GET_PARAMS);
        s.retry = true;
        break;
    case Reply::None:
        break;
    }
}

// The step screens frames as replies in just one of these states,
// THREAD_STATE_GET_PARAMS_WAIT4REPLY, and time-outs go uncounted in one,
// THREAD_STATE_SET_PARAMS_WAIT4TO. LINK_STATE also makes the trace name from the constant, so
// renaming a state changes its traces.
const LinkStateRow kParamsStates[] = {
    LINK_STATE(THREAD_STATE_POPUP_WND_RESTORE_PARAMS_FROM_MEM, RestoreFromMemory, Awaits::Nothing, Timeouts::Counted),
    LINK_STATE(THREAD_STATE_POPUP_WND_RESTORE_PARAMS_FROM_FILE, RestoreFromFile, Awaits::Nothing, Timeouts::Counted),
    LINK_STATE(THREAD_STATE_POPUP_WND_WAIT4USER_REPLY, WaitForUserReply, Awaits::Nothing, Timeouts::Counted),
    LINK_STATE(THREAD_STATE_SET_ALL_PARAMS_INIT, SetAllParamsInit, Awaits::Nothing, Timeouts::Counted),
    LINK_STATE(THREAD_STATE_SET_PARAMS_INIT, SetParamsInit, Awaits::Nothing, Timeouts::Counted),
    LINK_STATE(THREAD_STATE_SET_PARAMS, SetParams, Awaits::Nothing, Timeouts::Counted),
    LINK_STATE(THREAD_STATE_SET_PARAMS_WAIT4TO, SetParamsWaitForTimeout, Awaits::Nothing, Timeouts::Uncounted),
    LINK_STATE(THREAD_STATE_SET_PARAMS_WAIT4REPLY, SetParamsReply, Awaits::Nothing, Timeouts::Counted),
    LINK_STATE(THREAD_STATE_GET_PARAMS_INIT, GetParamsInitState, Awaits::Nothing, Timeouts::Counted),
    LINK_STATE(THREAD_STATE_GET_PARAMS, GetParams, Awaits::Nothing, Timeouts::Counted),
    LINK_STATE(THREAD_STATE_GET_PARAMS_WAIT4REPLY, GetParamsReply, Awaits::Reply, Timeouts::Counted),
    LINK_STATE(THREAD_STATE_CHECK_PAIRED_DEVICE, CheckPairedDevice, Awaits::Nothing, Timeouts::Counted),
    LINK_STATE(THREAD_STATE_PORT_SWAP, PortSwapState, Awaits::Nothing, Timeouts::Counted),
    LINK_STATE(THREAD_STATE_SET_RUNMODE, SetRunModeState, Awaits::Nothing, Timeouts::Counted),
};

}  // namespace

std::span<const LinkStateRow> ParamsStates() {
    // The span refers to a table with static storage, so it stays valid for the whole run of the
    // program.
    return kParamsStates;
}

}  // namespace linkstep
