// The remote-I/O link: between two exchanges of the device link, while
// IBusHiSpeedRemIo is on, one 8-byte frame carries the output word to the
// backplane and its reply brings the input word (REMOTE1 0x04, FIELDBUS 0x20)
// back. Stepped by the poll thread once per pass with unit 0's object.
#include "core/settings.h"
#include "core/trace.h"
#include "device/ccom.h"
#include "device/globals.h"
#include "device/ztdevice.h"

namespace {

constexpr uint16_t INPUT_REMOTE1 = 0x04;
constexpr uint16_t INPUT_FIELDBUS = 0x20;

// Gives the bus back to the device link.
void EndBelIoTurn(CZTDevice* device) {
    if (device->m_pCom != nullptr)
        device->m_pCom->ResetBelIoLink();
    Timing.FrameTOCntr = 0;
    Timing.FrameSend = 0;
    Timing.FrameActive = 0;
    Timing.FrameTimeout = 0;
    Timing.BelIoTurnActive = 0;
    ArmReplyTimeout(device);
}

}  // namespace

RemoteIoLink RemoteIo;

void RemoteIoLink::Reset() {
    BelIoThreadState = BELIO_THREAD_STATE_INIT;
    BelIoInputWordTraced = 0xFFFF;
}

int CZTDevice::CommThreadBelIo() {
    const bool turn = Timing.FrameActive.load() != 0 || Timing.FrameSend.load() != 0;
    if (MainUnits.Backplane0Online.load() == 0) {
        // The backplane was lost (a cable fault, a power dip) while a turn
        // was lent to this link, perhaps with a frame waiting for its reply:
        // the turn ends here, or the waiting frame would hold off the device
        // link, and so the search for the backplane, for good. The next
        // turn, once the backplane is back, sends afresh.
        if (!turn && Timing.BelIoTurnActive.load() == 0 && Wire.BelIoFramePending.load() == 0)
            return 0;
        TraceInst("[BELIO_BACKPLANE_LOST][END_TURN] %S", m_nInstance, BelIoStateName(RemoteIo.BelIoThreadState.load()));
        if (RemoteIo.BelIoThreadState.load() == BELIO_THREAD_STATE_TX_MSG_WAIT4REPLY)
            RemoteIo.BelIoThreadState = BELIO_THREAD_STATE_TX_MSG;
        EndBelIoTurn(this);
        return 1;
    }
    if (!turn)
        return 0;

    const int32_t state = RemoteIo.BelIoThreadState.load();
    const bool good = Wire.BelIoRxFrameAvail.load() != 0;
    const bool error = !good && Wire.BelIoRxFrameError.load() != 0;
    if (error) {
        TraceInst("%S::BELIO_FRAME_ERROR", m_nInstance, BelIoStateName(state));
        TraceRxTxText(0);
    } else if (good && (TheSettings().LogRxData.load() == 1 || TheSettings().LogTxRxData.load() == 1)) {
        const CString text = CCom::GetDebugData();
        if (!text.IsEmpty())
            TraceInst(" %S", m_nInstance, text);
    }

    bool endTurn = false;
    switch (state) {
    case BELIO_THREAD_STATE_INIT:
        RemoteIo.BelIoThreadState = BELIO_THREAD_STATE_WAIT_FOR_BP0;
        break;
    case BELIO_THREAD_STATE_WAIT_FOR_BP0:
        if (TheSettings().IBusHiSpeedRemIo.load() != 0)
            RemoteIo.BelIoThreadState = BELIO_THREAD_STATE_TX_MSG;
        else
            endTurn = true;
        break;
    case BELIO_THREAD_STATE_TX_MSG:
        if (TheSettings().IBusHiSpeedRemIo.load() == 0) {
            RemoteIo.BelIoThreadState = BELIO_THREAD_STATE_WAIT_FOR_BP0;
            endTurn = true;
        } else if (Timing.FrameSend.load() != 0) {
            Timing.FrameSend = 0;
            TxBelIoMsg(this, IoWords.OutputWord.load());
            RemoteIo.BelIoThreadState = BELIO_THREAD_STATE_TX_MSG_WAIT4REPLY;
            // Without a port nothing went out and no reply countdown runs:
            // the bus goes back at once, and the next turn sends again.
            if (Timing.FrameActive.load() == 0) {
                RemoteIo.BelIoThreadState = BELIO_THREAD_STATE_TX_MSG;
                endTurn = true;
            }
        }
        break;
    case BELIO_THREAD_STATE_TX_MSG_WAIT4REPLY:
        if (good) {
            Counters.BelIoMsgRxCount.fetch_add(1);
            const uint16_t word = Wire.BelIoInputWord.load();
            if (word != RemoteIo.BelIoInputWordTraced.load()) {
                TraceInst("[BELIO_RX_DATA][%02X]", m_nInstance, static_cast<unsigned>(word));
                RemoteIo.BelIoInputWordTraced = word;
            }
            IoWords.RemoteInput1 = (word & INPUT_REMOTE1) ? 1 : 0;
            IoWords.FieldbusInput = (word & INPUT_FIELDBUS) ? 1 : 0;
            ApplyRemoteInputs(IoWords.RemoteInput1.load(), IoWords.FieldbusInput.load());
            RemoteIo.BelIoThreadState = BELIO_THREAD_STATE_TX_MSG;
            endTurn = true;
        } else if (error) {
            Counters.BelIoMsgFeCount.fetch_add(1);
            RemoteIo.BelIoThreadState = BELIO_THREAD_STATE_TX_MSG;
            endTurn = true;
        } else if (Timing.FrameTimeout.load() != 0) {
            RemoteIo.BelIoThreadState = BELIO_THREAD_STATE_TX_MSG;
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
