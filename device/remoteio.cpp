// The remote-I/O link: between two exchanges of the device link, while
// IBusHiSpeedRemIo is on, one 8-byte frame carries the output word to the
// backplane and its reply brings the input word (REMOTE1 0x04, FIELDBUS 0x20)
// back. Stepped by the poll thread once per pass with unit 0's object.
#include "core/settings.h"
#include "core/trace.h"
#include "device/ccom.h"
#include "device/deviceparts.h"
#include "device/devicetables.h"
#include "device/globals.h"
#include "device/ztdevice.h"

namespace {

constexpr uint16_t INPUT_REMOTE1 = 0x04;
constexpr uint16_t INPUT_FIELDBUS = 0x20;

// Gives the bus back to the device link.
void EndBelIoTurn(CZTDevice* device) {
    DeviceLink& link = device->Link();
    if (DeviceParts::LinkState(*device).m_pCom != nullptr)
        DeviceParts::LinkState(*device).m_pCom->ResetBelIoLink();
    link.Timing.FrameTOCntr = 0;
    link.Timing.FrameSend = 0;
    link.Timing.FrameActive = 0;
    link.Timing.FrameTimeout = 0;
    link.Timing.BelIoTurnActive = 0;
    ArmReplyTimeout(link.Timing);
}

}  // namespace

void RemoteIoLink::Reset() {
    BelIoThreadState = BELIO_THREAD_STATE_INIT;
    BelIoInputWordTraced = 0xFFFF;
}

int CZTDevice::CommThreadBelIo() {
    DeviceLink& link = Link();
    const bool turn = link.Timing.FrameActive.load() != 0 || link.Timing.FrameSend.load() != 0;
    if (link.MainUnits.Backplane0Online.load() == 0) {
        // The backplane was lost (a cable fault, a power dip) while a turn
        // was lent to this link, perhaps with a frame waiting for its reply:
        // the turn ends here, or the waiting frame would hold off the device
        // link, and so the search for the backplane, for good. The next
        // turn, once the backplane is back, sends afresh.
        if (!turn && link.Timing.BelIoTurnActive.load() == 0 && link.Wire.BelIoFramePending.load() == 0)
            return 0;
        TraceInst("[BELIO_BACKPLANE_LOST][END_TURN] %S", m_nInstance,
                  BelIoStateName(link.RemoteIo.BelIoThreadState.load()));
        if (link.RemoteIo.BelIoThreadState.load() == BELIO_THREAD_STATE_TX_MSG_WAIT4REPLY)
            link.RemoteIo.BelIoThreadState = BELIO_THREAD_STATE_TX_MSG;
        EndBelIoTurn(this);
        return 1;
    }
    if (!turn)
        return 0;

    const int32_t state = link.RemoteIo.BelIoThreadState.load();
    const bool good = link.Wire.BelIoRxFrameAvail.load() != 0;
    const bool error = !good && link.Wire.BelIoRxFrameError.load() != 0;
    if (error) {
        TraceInst("%S::BELIO_FRAME_ERROR", m_nInstance, BelIoStateName(state));
        TraceRxTxText(0);
    } else if (good && (link.Settings.LogRxData.load() == 1 || link.Settings.LogTxRxData.load() == 1)) {
        const CString text = CCom::GetDebugData();
        if (!text.IsEmpty())
            TraceInst(" %S", m_nInstance, text);
    }

    bool endTurn = false;
    switch (state) {
    case BELIO_THREAD_STATE_INIT:
        link.RemoteIo.BelIoThreadState = BELIO_THREAD_STATE_WAIT_FOR_BP0;
        break;
    case BELIO_THREAD_STATE_WAIT_FOR_BP0:
        if (link.Settings.IBusHiSpeedRemIo.load() != 0)
            link.RemoteIo.BelIoThreadState = BELIO_THREAD_STATE_TX_MSG;
        else
            endTurn = true;
        break;
    case BELIO_THREAD_STATE_TX_MSG:
        if (link.Settings.IBusHiSpeedRemIo.load() == 0) {
            link.RemoteIo.BelIoThreadState = BELIO_THREAD_STATE_WAIT_FOR_BP0;
            endTurn = true;
        } else if (link.Timing.FrameSend.load() != 0) {
            link.Timing.FrameSend = 0;
            TxBelIoMsg(this, link.IoWords.OutputWord.load());
            link.RemoteIo.BelIoThreadState = BELIO_THREAD_STATE_TX_MSG_WAIT4REPLY;
            // Without a port nothing went out and no reply countdown runs:
            // the bus goes back at once, and the next turn sends again.
            if (link.Timing.FrameActive.load() == 0) {
                link.RemoteIo.BelIoThreadState = BELIO_THREAD_STATE_TX_MSG;
                endTurn = true;
            }
        }
        break;
    case BELIO_THREAD_STATE_TX_MSG_WAIT4REPLY:
        if (good) {
            link.Counters.BelIoMsgRxCount.fetch_add(1);
            const uint16_t word = link.Wire.BelIoInputWord.load();
            if (word != link.RemoteIo.BelIoInputWordTraced.load()) {
                TraceInst("[BELIO_RX_DATA][%02X]", m_nInstance, static_cast<unsigned>(word));
                link.RemoteIo.BelIoInputWordTraced = word;
            }
            link.IoWords.RemoteInput1 = (word & INPUT_REMOTE1) ? 1 : 0;
            link.IoWords.FieldbusInput = (word & INPUT_FIELDBUS) ? 1 : 0;
            link.Tables.ApplyRemoteInputs(link.IoWords.RemoteInput1.load(), link.IoWords.FieldbusInput.load());
            link.RemoteIo.BelIoThreadState = BELIO_THREAD_STATE_TX_MSG;
            endTurn = true;
        } else if (error) {
            link.Counters.BelIoMsgFeCount.fetch_add(1);
            link.RemoteIo.BelIoThreadState = BELIO_THREAD_STATE_TX_MSG;
            endTurn = true;
        } else if (link.Timing.FrameTimeout.load() != 0) {
            link.RemoteIo.BelIoThreadState = BELIO_THREAD_STATE_TX_MSG;
            endTurn = true;
        }
        break;
    default:
        endTurn = true;
        break;
    }

    if (endTurn)
        EndBelIoTurn(this);
    return endTurn ? 1 : 0;
}
