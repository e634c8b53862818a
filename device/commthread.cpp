// One step of a device's link state machine: screening of the received frame,
// counting of time-outs, the work of the current state (commthread_*.cpp) and
// the hand-over of the bus at the end of the step.
#include <array>

#include "core/catalog.h"
#include "core/productid.h"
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

bool IsReplyState(int32_t s) {
    const LinkStateRow* row = StateRow(s);
    return row != nullptr && row->awaits == Awaits::Reply;
}

// A value that is no state counts its time-outs, so that a device stuck in
// one is still given up.
bool CountsTimeouts(int32_t s) {
    const LinkStateRow* row = StateRow(s);
    return row == nullptr || row->timeouts == Timeouts::Counted;
}

// The trace switches of the link's settings.
bool LogWire(const PanelSettings& settings) {
    return settings.LogRxData.load(std::memory_order_relaxed) == 1 ||
           settings.LogTxRxData.load(std::memory_order_relaxed) == 1;
}

void TraceDebugText(const DeviceLink& link, uint16_t inst) {
    if (!LogWire(link.Settings))
        return;
    const CString text = CCom::GetDebugData();
    if (!text.IsEmpty())
        TraceInst(" %S", inst, text.GetString());
}

// Screens the received frame. False when the step must end at once (a
// remote-I/O frame is in flight and this is no main unit).
bool ScreenFrame(CZTDevice& d, Step& s, int32_t state) {
    DeviceLink& link = d.Link();
    const uint16_t inst = DeviceParts::Identity(d).m_nInstance;
    if (link.Wire.BelIoFramePending.load() != 0) {
        TraceInst("[BELIO_PENDING]", inst);
        if (DeviceParts::Identity(d).m_nDeviceClass != DEVCLASS_BACKPLANE)
            return false;
    }
    const QlxFrame rx = link.Wire.QlxRxFrame.Get();
    const QlxFrame& tx = DeviceParts::LinkState(d).m_TxFrame;
    const uint8_t rxSrc = rx[QLX_POS_SRC], rxDst = rx[QLX_POS_DST];
    const uint8_t txSrc = tx[QLX_POS_SRC], txDst = tx[QLX_POS_DST];

    bool fieldbus = false;
    // A frame from the fieldbus gateway to a product with a fieldbus name
    // (RX1), or from such a product to the gateway (RX2).
    if (txSrc == PID_PANEL && txDst == PID_BACKPLANE && (rxSrc == ADDR_FIELDBUS || rxDst == ADDR_FIELDBUS)) {
        const bool toDevice = rxSrc == ADDR_FIELDBUS;
        const Product* product = FindProduct(toDevice ? rxDst : rxSrc);
        if (product != nullptr && product->fieldbusName != nullptr) {
            const unsigned u = rx[QLX_POS_UNIT], c = rx[QLX_POS_CMD];
            const unsigned b0 = rx[QLX_POS_DATA], b1 = rx[QLX_POS_DATA + 1], b2 = rx[QLX_POS_DATA + 2],
                           b3 = rx[QLX_POS_DATA + 3];
            if (toDevice) {
                if (rxDst == PID_SENSOR)
                    TraceInst("[RX1][MSG_FROM_FIELDBUS_2_SENSOR][unit=%02X][cmd=$%02X][%02X.%02X][%02X.%02X]", inst, u,
                              c, b0, b1, b2, b3);
                else
                    TraceInst("[RX1][MSG_FROM_FIELDBUS_2_%S][unit=%02X][cmd=%02X][%02X.%02X][%02X.%02X]", inst,
                              product->fieldbusName, u, c, b0, b1, b2, b3);
                link.Timing.CommScanDevCntr.fetch_add(2);
            } else {
                TraceInst("[RX2][MSG_FROM_%S_2_FIELDBUS][unit=%02X][cmd=%02X][%02X.%02X][%02X.%02X]", inst,
                          product->fieldbusName, u, c, b0, b1, b2, b3);
            }
            d.TraceRxTxText(1);
            if (DeviceParts::LinkState(d).m_pCom)
                DeviceParts::LinkState(d).m_pCom->ResetQlxLink();
            // The reset erased the received frame: the main unit's
            // interpreter gets the copy, so the forwarding happens.
            d.InterpretScreenedFrame(rx);
            s.forward = fieldbus = true;
        }
    }
    if (!fieldbus) {
        const bool noCheck = (rxSrc == 0 && txDst == PID_BACKPLANE) || (rxDst == 0 && txSrc == PID_PANEL);
        if (!noCheck) {
            if (txDst == ADDR_BROADCAST || rxDst == ADDR_BROADCAST) {
                s.forward = true;
            } else {
                if (rxSrc != txDst) {
                    TraceInst("[GHOSTING0]{RxSrc=%02X}{RxDst=%02X}{TxSrc=%02X}{TxDst=%02X} %S", inst, rxSrc, rxDst,
                              txSrc, txDst, ThreadStateName(state));
                    TraceInst("[GHOSTDATA] %S", inst, CCom::GetDebugData().GetString());
                    s.ghost = true;
                }
                if (rxDst != txSrc) {
                    TraceInst("[GHOSTING1]{RxSrc=%02X}{RxDst=%02X}{TxSrc=%02X}{TxDst=%02X} %S", inst, rxSrc, rxDst,
                              txSrc, txDst, ThreadStateName(state));
                    TraceInst("[GHOSTDATA] %S", inst, CCom::GetDebugData().GetString());
                    CCom::SetDebugData(L"");
                    s.ghost = true;
                }
                // The main units share one address: the unit byte tells
                // whose answer it is. Another main unit's answer (one that
                // came too late for its own request) is no answer to this
                // one's request, nor a sign of it when it is searched.
                const uint8_t rxUnit = rx[QLX_POS_UNIT], txUnit = tx[QLX_POS_UNIT];
                const bool waiting = IsReplyState(state) || state == THREAD_STATE_FIND_BACKPLANE_WAIT4REPLY;
                if (!s.ghost && waiting && txDst == PID_BACKPLANE && rxUnit != txUnit) {
                    TraceInst("[GHOSTUNIT]{RxUnit=%02X}{TxUnit=%02X} %S", inst, rxUnit, txUnit, ThreadStateName(state));
                    s.ghost = true;
                }
            }
        }
    }
    if (!s.ghost && !s.forward && CCom::DebugDataHasEmptyMarker()) {
        TraceInst("[GHOSTING2] %S", inst, ThreadStateName(state));
        TraceInst("[GHOSTDATA] %S", inst, CCom::GetDebugData().GetString());
        CCom::SetDebugData(L"");
        s.ghost = true;
    }
    if (state == THREAD_STATE_BROADCAST_WAIT_READY) {
        TraceInst("%S::RXGHOSTDATA", inst, ThreadStateName(state));
        const CString text = CCom::GetDebugData();
        if (!text.IsEmpty())
            TraceInst("[GHOSTDATA] %S", inst, text.GetString());
        if (DeviceParts::LinkState(d).m_pCom) {
            DeviceParts::LinkState(d).m_pCom->ResetQlxLink();
            DeviceParts::LinkState(d).m_pCom->ResetBelIoLink();
        }
    }
    if (link.Timing.ReplyWindowOpen.load() != 0)
        TraceDebugText(link, inst);
    DeviceParts::LinkState(d).m_DevTimeoutCntr = 0;
    DeviceParts::LinkState(d).m_nRestartTimeoutCntr = 0;
    return true;
}

// A device that answers a waiting state this many times in a row with a frame
// it cannot use (another message, an echo, a ghost) is given up like one that
// stopped answering, instead of being asked again for ever.
constexpr uint8_t kUnusableReplyLimit = 10;
// Time-outs after which a device that stopped answering is given up.
constexpr uint8_t kTimeoutLimit = 40;

// The road of a device that is no longer heard: a port device is lost (or
// re-initialised when it has no parameters yet), a main unit marked lost.
void GiveUp(CZTDevice& d, Step& s, int32_t state) {
    const uint16_t inst = DeviceParts::Identity(d).m_nInstance;
    TraceInst("[TOO_MANY_TIMEOUTS(REINIT)]", inst);
    DeviceParts::LinkState(d).m_nUnusableReplyCntr = 0;
    if (DeviceParts::Identity(d).m_nDeviceClass != DEVCLASS_BACKPLANE) {
        if (DeviceParts::Params(d).m_bParamsValid.load() != 0) {
            TraceInst("[COMM_THREAD][LOST](1)", inst);
            d.AddEvent(EVENT_MSG, TIDStringDefaultUpper(TID_DEVICE_COMM_LOST));
            d.DeviceLost();
        } else {
            TraceInst("[COMM_THREAD][REINIT](1)", inst);
            d.AddEvent(EVENT_MSG, TIDStringDefaultUpper(TID_DEVICE_DISCONNECTED));
            const bool onPort = DeviceParts::Identity(d).m_nPID.load() != 0;
            d.ReInit();
            // Given up on its connect road, a device its main unit reported
            // counts as lost: the main unit asks for the port list again on
            // the rescan timer, the output word shows the loss, and found on
            // its port again the device is connected anew (its object has
            // started afresh, without a PID).
            if (onPort) {
                d.SetDevState(DEVSTATE_LOST);
                DeviceParts::Status(d).m_bStateChanged1 = 1;
            }
        }
        return;
    }
    if (state == THREAD_STATE_FIND_BACKPLANE_WAIT4REPLY || state == THREAD_STATE_BACKPLANE_OFFLINE_WAIT ||
        DeviceParts::Status(d).m_DevState == DEVSTATE_NOT_CONNECTED)
        return;
    WORD tid;
    if (DeviceParts::Identity(d).m_nInstance == 0) {
        if (d.Link().Settings.PopupOnDisconnectedBackplane.load() != 0)
            d.Link().Program.Lost.LostBackplaneMask.fetch_or(1u << (DeviceParts::Identity(d).m_nUnit & 31));
        tid = TID_BACKPLANE_COMM_LOST;
    } else {
        if (d.Link().Settings.PopupOnDisconnectedExtBox.load() != 0 && DeviceParts::Identity(d).m_nUnit >= 1)
            d.Link().Program.Lost.LostExtBoxMask.fetch_or(1u << ((DeviceParts::Identity(d).m_nUnit - 1) & 31));
        tid = TID_EXTBOX_COMM_LOST;
    }
    TraceInst("[%S][%S]", inst, ThreadStateName(state), TIDStringDefaultUpper(tid).GetString());
    DeviceParts::LinkState(d).m_bBackplaneLost = 1;
    s.retry = true;
}

void CountTimeouts(CZTDevice& d, Step& s, int32_t state) {
    DeviceLink& link = d.Link();
    if (link.Timing.RxMsgTimeout.load() == 0)
        return;
    if (CountsTimeouts(state))
        DeviceParts::LinkState(d).m_DevTimeoutCntr.fetch_add(1);
    // A restarted device is asked again after every time-out on its way back,
    // and each request starts the count above anew: one that never answers is
    // given up by the time-outs since the last frame it sent, as lost again.
    if (DeviceParts::Status(d).m_DevState == DEVSTATE_RESTARTED && CountsTimeouts(state) &&
        DeviceParts::LinkState(d).m_nRestartTimeoutCntr.fetch_add(1) + 1 >= kTimeoutLimit) {
        DeviceParts::LinkState(d).m_nRestartTimeoutCntr = 0;
        GiveUp(d, s, state);
        return;
    }
    const uint8_t n = DeviceParts::LinkState(d).m_DevTimeoutCntr;
    if (n == 10) {
        d.SetMsgPending(0);
        return;
    }
    if (n >= kTimeoutLimit)
        GiveUp(d, s, state);
}

// After the work of a reply state that had a frame: a usable reply ends the
// count, a frame that only made the state ask again adds to it.
void CountUnusableReplies(CZTDevice& d, Step& s, int32_t state) {
    if (s.handled) {
        DeviceParts::LinkState(d).m_nUnusableReplyCntr = 0;
    } else if (s.retry) {
        TraceInst("[COMM_THREAD][UNUSABLE_REPLY(%u)] %S", DeviceParts::Identity(d).m_nInstance,
                  static_cast<unsigned>(DeviceParts::LinkState(d).m_nUnusableReplyCntr.load() + 1),
                  ThreadStateName(state));
        if (DeviceParts::LinkState(d).m_nUnusableReplyCntr.fetch_add(1) + 1 >= kUnusableReplyLimit)
            GiveUp(d, s, state);
    }
}

int EndStep(CZTDevice& d, Step& s) {
    DeviceLink& link = d.Link();
    if (s.waitAgain) {
        ArmReplyTimeout(link.Timing);
    } else if (s.handled || s.retry || DeviceParts::LinkState(d).m_bBackplaneLost.load() != 0) {
        const bool lost = DeviceParts::LinkState(d).m_bBackplaneLost.load() != 0;
        if (lost)
            s.turnOver = true;
        if (DeviceParts::LinkState(d).m_pCom)
            DeviceParts::LinkState(d).m_pCom->ResetQlxLink();
        link.Timing.CommScanDevCntr = 0;
        link.Timing.RxMsgTimeout = 0;
        if (lost)
            ArmReplyTimeout(link.Timing);
        else if (link.Bus.MsgPendingCount.load() == 0 && link.Settings.IBusHiSpeedRemIo.load() != 0 &&
                 link.MainUnits.Backplane0Online.load() != 0)
            ArmBelIoTurn(link.Timing);
        else
            ArmReplyTimeout(link.Timing);
    }
    if (link.Timing.QlxTurnActive.load() == 0 && link.Timing.BelIoTurnActive.load() == 0)
        ArmReplyTimeout(link.Timing);
    if (s.handled && DeviceParts::LinkState(d).m_bMsgPending.load() != 0)
        return 0;
    return (s.turnOver || s.handled || s.retry) ? 1 : 0;
}

using StateRows = std::array<const LinkStateRow*, THREAD_STATE_COUNT>;

// The rows by state, from the three groups' tables.
StateRows BuildStateRows() {
    StateRows rows{};
    for (const auto group : {ConnectStates(), ParamsStates(), RequestStates()})
        for (const LinkStateRow& row : group)
            if (row.state >= 0 && row.state < THREAD_STATE_COUNT)
                rows[static_cast<std::size_t>(row.state)] = &row;
    return rows;
}

// Built when the program starts (the groups' tables are constants, there
// before any code runs), so that the look-up every step makes has no
// first-use check. No object's construction runs a link step.
const StateRows kStateRows = BuildStateRows();

}  // namespace

const LinkStateRow* StateRow(int32_t state) {
    return state >= 0 && state < THREAD_STATE_COUNT ? kStateRows[static_cast<std::size_t>(state)] : nullptr;
}

Reply TakeReply(DeviceLink& link, const Step& s) {
    if (link.Timing.ReplyWindowOpen.load() != 0 && link.Wire.RxFrameAvailable.load(std::memory_order_acquire) != 0 &&
        !s.ghost)
        return Reply::Got;
    if (link.Timing.RxMsgTimeout.load() != 0 || link.Wire.RxFrameError.load() != 0 ||
        (s.ghost && link.Wire.RxFrameAvailable.load() != 0)) {
        link.Timing.RxMsgTimeout = 0;
        link.Wire.RxFrameError = 0;
        link.Wire.RxFrameAvailable = 0;
        return Reply::Failed;
    }
    return Reply::None;
}

int WaitForTimeout(CZTDevice& d, Step& s, int32_t next) {
    DeviceLink& link = d.Link();
    if (link.Timing.ReplyWindowOpen.load() != 0 && link.Wire.RxFrameAvailable.load() != 0) {
        d.SetThreadState(next);
        s.waitAgain = true;
        return 1;
    }
    if (DeviceParts::LinkState(d).m_nWaitCntr.load() == 0) {
        d.SetThreadState(next);
        s.waitAgain = true;
        return 2;
    }
    if (link.Timing.RxMsgTimeout.load() != 0) {
        link.Timing.RxMsgTimeout = 0;
        uint32_t n = link.Counters.QlxMsgToCount.load();
        while (n > 0 && !link.Counters.QlxMsgToCount.compare_exchange_weak(n, n - 1)) {
        }
        s.waitAgain = true;
        return 3;
    }
    return 0;
}

bool MayTransmit(LinkTiming& timing) {
    int32_t expected = 1;
    return timing.ScanDevice.compare_exchange_strong(expected, 0);
}

void ReadySequence(CZTDevice& d) {
    DeviceParts::Params(d).m_bParamsValid = 1;
    DeviceParts::Status(d).m_bNameHasChanged = 1;
    DeviceParts::Status(d).m_bStateChanged1 = 1;
    DeviceParts::Status(d).m_bStatusHasChanged = 1;
    d.ApplyTypeVersionLimits();
    d.OpenActionLog();
    d.OpenDataLog();
}

}  // namespace linkstep

const wchar_t* ThreadStateName(int32_t state) {
    const linkstep::LinkStateRow* row = linkstep::StateRow(state);
    return row != nullptr ? row->name : L"THREAD_STATE_???";
}

void CZTDevice::SetThreadState(int32_t next) {
    if (HasLink() && Link().TraceStates.load(std::memory_order_relaxed) != 0)
        TraceInst("[THREAD_STATE][%S->%S]", m_nInstance, ThreadStateName(m_ThreadState.load()), ThreadStateName(next));
    m_ThreadState = next;
}

void BusRequests::Reset() {
    FieldbusModeReadReq = 1;
    BcstSetControlRequest = 0;
    MsgPendingCount = 0;
}

int CZTDevice::CommThread() {
    DeviceLink& link = Link();
    using namespace linkstep;
    Step s;
    const uint16_t inst = m_nInstance;

    // A remote-I/O frame is on the wire: the step waits for its turn to end.
    if (link.Timing.ScanDevice.load() != 0 && link.Wire.BelIoFramePending.load() != 0) {
        if (link.Settings.LogTxRxData.load() == 1)
            TraceInst("[QLX_BELIO_PENDING]", inst);
        return 0;
    }

    const int32_t state = m_ThreadState;

    // Only the parameter read holds the bus from reply to reply; a device that
    // left it in any way (lost, re-initialised from outside) gives it back.
    if (m_bMsgPending.load() != 0 && state != THREAD_STATE_GET_PARAMS_INIT && state != THREAD_STATE_GET_PARAMS &&
        state != THREAD_STATE_GET_PARAMS_WAIT4REPLY)
        SetMsgPending(0);

    // A frame error is counted once, however many steps see it.
    if (link.Wire.RxFrameError.load() != 0) {
        TraceInst("[QLX_RX_FRAME_ERROR]", inst);
        if (link.Counters.QlxFrameErrorCounted.exchange(1) == 0)
            link.Counters.QlxMsgFeCount.fetch_add(1);
    } else {
        link.Counters.QlxFrameErrorCounted = 0;
    }

    // The received frame is screened before the state sees it: a fieldbus
    // frame is forwarded, one that answers another request is a ghost. A
    // frame error or a time-out in a reply state traces the wire's text.
    const bool frameInReplyState =
        link.Wire.RxFrameAvailable.load(std::memory_order_acquire) != 0 && IsReplyState(state);
    if (link.Wire.RxFrameAvailable.load(std::memory_order_acquire) != 0) {
        if (!ScreenFrame(*this, s, state))
            return 0;
    } else if (link.Wire.RxFrameError.load() != 0 && IsReplyState(state)) {
        TraceInst("%S::FRAME_ERROR", inst, ThreadStateName(state));
        TraceDebugText(link, inst);
        m_DevTimeoutCntr = 0;
    } else if (link.Timing.RxMsgTimeout.load() != 0 &&
               (IsReplyState(state) || state == THREAD_STATE_SET_PARAMS_WAIT4TO ||
                state == THREAD_STATE_SET_PARAMS_WAIT4REPLY || state == THREAD_STATE_SET_PARAM_WAIT4TO)) {
        TraceDebugText(link, inst);
    }

    // Time-outs count towards giving the device up.
    CountTimeouts(*this, s, state);

    // The work of the state the device is in now (the time-outs may have
    // given it up), from its row; a reply state that had a frame and could
    // not use it counts it.
    const int32_t now = m_ThreadState;
    if (const LinkStateRow* row = StateRow(now)) {
        row->run(*this, s);
    } else {
        TraceInst(" UNKNOWN THREAD_STATE(%u).", inst, static_cast<uint32_t>(now));
        s.retry = true;
    }
    if (frameInReplyState && now == state)
        CountUnusableReplies(*this, s, now);

    // The next turn on the bus, and whether this device's turn is over.
    return EndStep(*this, s);
}
