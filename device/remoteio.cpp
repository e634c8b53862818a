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
    FrameTOCntr = 0;
    FrameSend = 0;
    FrameActive = 0;
    FrameTimeout = 0;
    BelIoTurnActive = 0;
    ArmReplyTimeout(device);
}

}  // namespace

int CZTDevice::CommThreadBelIo() {
    const bool turn = FrameActive.load() != 0 || FrameSend.load() != 0;
    if (Backplane0Online.load() == 0) {
        // The backplane was lost (a cable fault, a power dip) while a turn
        // was lent to this link, perhaps with a frame waiting for its reply:
        // the turn ends here, or the waiting frame would hold off the device
        // link, and so the search for the backplane, for good. The next
        // turn, once the backplane is back, sends afresh.
        if (!turn && BelIoTurnActive.load() == 0 && BelIoFramePending.load() == 0)
            return 0;
        TraceInst("[BELIO_BACKPLANE_LOST][END_TURN] %S", m_nInstance, BelIoStateName(BelIoThreadState.load()));
        if (BelIoThreadState.load() == BELIO_THREAD_STATE_TX_MSG_WAIT4REPLY)
            BelIoThreadState = BELIO_THREAD_STATE_TX_MSG;
        EndBelIoTurn(this);
        return 1;
    }
    if (!turn)
        return 0;

    const int32_t state = BelIoThreadState.load();
    const bool good = BelIoRxFrameAvail.load() != 0;
    const bool error = !good && BelIoRxFrameError.load() != 0;
    if (error) {
        TraceInst("%S::BELIO_FRAME_ERROR", m_nInstance, BelIoStateName(state));
        TraceRxTxText(0);
    } else if (good && (LogRxData.load() == 1 || LogTxRxData.load() == 1)) {
        const CString text = CCom::GetDebugData();
        if (!text.IsEmpty())
            TraceInst(" %S", m_nInstance, text);
    }

    bool endTurn = false;
    switch (state) {
    case BELIO_THREAD_STATE_INIT:
        BelIoThreadState = BELIO_THREAD_STATE_WAIT_FOR_BP0;
        break;
    case BELIO_THREAD_STATE_WAIT_FOR_BP0:
        if (IBusHiSpeedRemIo.load() != 0)
            BelIoThreadState = BELIO_THREAD_STATE_TX_MSG;
        else
            endTurn = true;
        break;
    case BELIO_THREAD_STATE_TX_MSG:
        if (IBusHiSpeedRemIo.load() == 0) {
            BelIoThreadState = BELIO_THREAD_STATE_WAIT_FOR_BP0;
            endTurn = true;
        } else if (FrameSend.load() != 0) {
            FrameSend = 0;
            TxBelIoMsg(this, OutputWord.load());
            BelIoThreadState = BELIO_THREAD_STATE_TX_MSG_WAIT4REPLY;
            // Without a port nothing went out and no reply countdown runs:
            // the bus goes back at once, and the next turn sends again.
            if (FrameActive.load() == 0) {
                BelIoThreadState = BELIO_THREAD_STATE_TX_MSG;
                endTurn = true;
            }
        }
        break;
    case BELIO_THREAD_STATE_TX_MSG_WAIT4REPLY:
        if (good) {
            BelIoMsgRxCount.fetch_add(1);
            const uint16_t word = BelIoInputWord.load();
            if (word != BelIoInputWordTraced.load()) {
                TraceInst("[BELIO_RX_DATA][%02X]", m_nInstance, static_cast<unsigned>(word));
                BelIoInputWordTraced = word;
            }
            RemoteInput1 = (word & INPUT_REMOTE1) ? 1 : 0;
            FieldbusInput = (word & INPUT_FIELDBUS) ? 1 : 0;
            ApplyRemoteInputs(RemoteInput1.load(), FieldbusInput.load());
            BelIoThreadState = BELIO_THREAD_STATE_TX_MSG;
            endTurn = true;
        } else if (error) {
            BelIoMsgFeCount.fetch_add(1);
            BelIoThreadState = BELIO_THREAD_STATE_TX_MSG;
            endTurn = true;
        } else if (FrameTimeout.load() != 0) {
            BelIoThreadState = BELIO_THREAD_STATE_TX_MSG;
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
