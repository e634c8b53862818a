// Module-wide flags, masks, counters and requests of the device layer, and
// those of the main screen that the device layer reads or raises. Every value
// is one atomic word written whole by one side and cleared by its consumer;
// relaxed order unless a flag hands over data (noted there).
#pragma once

#include <atomic>
#include <cstdint>

#include "device/ztdevice.h"

// The program's run flags and lost masks are in device/programstate.h.

// What the operator is to be shown is posted as a popup request
// (core/popuprequests.h); the popup service opens it.

// The restore question (one at a time across all devices). RestorePromptUnit
// and RestorePromptName are written before its request is posted (release);
// the popup thread reads them after it saw the request (acquire).
extern std::atomic<uint8_t> RestorePromptUnit;
extern char RestorePromptName[DEVICE_NAME_CHARS];
extern std::atomic<uint8_t> RestorePopupAnswer;    // 0 none yet, 2 restore, other no
extern std::atomic<uint8_t> RestoreQuestionsOpen;  // 0 or 1
// Changes whenever a question is asked or released (its device was
// re-initialised, lost or removed while it was open). The popup thread takes
// it with the request, closes its popup when it changes and hands the answer
// over only through AnswerRestoreQuestion, so an answer never reaches the
// next device that asks.
extern std::atomic<uint32_t> RestoreQuestionSerial;
// Writes the answer of the question that had this serial; false (nothing
// written) when that question was released or another one asked since.
bool AnswerRestoreQuestion(uint32_t serial, uint8_t answer);
// The prompt values and the question's serial, copied together (the popup
// thread takes them when it serves a request).
struct RestorePromptCopy {
    uint8_t unit;
    char name[DEVICE_NAME_CHARS];
    uint32_t serial;
};
RestorePromptCopy CopyRestorePrompt();
constexpr uint8_t RESTORE_ANSWER_YES = 2;
constexpr uint8_t RESTORE_ANSWER_NO = 1;

// The main screen's command for all devices (0 all standby, 1 all run); does
// nothing until the main screen registers its handler.
using SetStateAllDevicesFn = void (*)(int run);
void SetStateAllDevicesHandler(SetStateAllDevicesFn fn);
void SetStateAllDevicesCallback(int run);

// ---- main units -------------------------------------------------------------------
// Where the main units stand: the backplane's link and port list, and the
// operator's or the timer's request to look for a main unit again. Owned by
// the main units (backplane.cpp, backplane_msgs.cpp); the main screen and the
// scheduler read it, the device screen's rescan and the unit timers raise
// the rescan requests.
struct MainUnitsState {
    std::atomic<int32_t> Backplane0Online{0};      // the backplane's link is established
    std::atomic<int32_t> Backplane0PortsKnown{0};  // the backplane reported its port list
    std::atomic<int32_t> RescanRequest[MAIN_UNIT_COUNT] = {};

    // Every value back to its start value.
    void Reset();
};
extern MainUnitsState MainUnits;

// ---- link timing -------------------------------------------------------------------
// The clockwork of the one bus: whose turn it is, the two reply countdowns and
// the hourly work. Owned by the link timing (linktiming.cpp): it arms the
// turns and counts down once per tick; the link steps read the flags and
// clear the ones they consumed.
struct LinkTiming {
    std::atomic<int32_t> CommScanDevCntr{0};   // reply countdown of the device link, ticks
    std::atomic<int32_t> ScanDevice{0};        // the device link may send its next frame
    std::atomic<int32_t> QlxTurnActive{0};     // the bus belongs to the device link
    std::atomic<int32_t> ReplyWindowOpen{0};   // a received reply may now be taken
    std::atomic<int32_t> BcstFramePending{0};  // the frame in flight is a broadcast
    std::atomic<int32_t> RxMsgTimeout{0};      // the reply countdown has run out
    std::atomic<uint8_t> FrameTOCntr{0};       // reply countdown of the remote-I/O link
    std::atomic<int32_t> FrameSend{0};         // the remote-I/O link may send its frame
    std::atomic<int32_t> FrameActive{0};       // a BelIoFrame is out, its reply awaited
    std::atomic<int32_t> FrameTimeout{0};      // the remote-I/O countdown has run out
    std::atomic<int32_t> BelIoTurnActive{0};   // the bus belongs to the remote-I/O link
    std::atomic<uint32_t> HourTickCount{0};    // ticks since the last hourly work
    std::atomic<int32_t> RtcBroadcastReq{0};   // the hourly clock broadcast is due

    // Every value back to its start value.
    void Reset();
};
extern LinkTiming Timing;

constexpr int32_t REPLY_COUNTDOWN_TICKS = 10;
constexpr int32_t REPLY_WINDOW_BELOW = 6;
constexpr int32_t BACKPLANE_BUMP_EXTRA_TICKS = 3;
constexpr uint8_t BELIO_REPLY_TICKS = 4;
constexpr uint32_t HOUR_TICKS = 360000;

// Message counters of the two links (shown as panel parameters). Owned by the
// link timing (linktiming.cpp); the senders, the link step and the remote-I/O
// step count into them.
struct LinkCounters {
    std::atomic<uint32_t> QlxMsgCount{0};      // frames sent by the device link
    std::atomic<uint32_t> QlxMsgFeCount{0};    // device-link frame errors
    std::atomic<uint32_t> QlxMsgToCount{0};    // device-link reply time-outs
    std::atomic<uint32_t> BelIoMsgCount{0};    // remote-I/O frames sent
    std::atomic<uint32_t> BelIoMsgRxCount{0};  // remote-I/O replies received
    std::atomic<uint32_t> BelIoMsgFeCount{0};  // remote-I/O frame errors
    std::atomic<uint32_t> BelIoMsgToCount{0};  // remote-I/O time-outs

    // Every count back to 0.
    void Reset();
};
extern LinkCounters Counters;

// The output word of unit 0 and the remote inputs received back. Owned by the
// link timing (linktiming.cpp), whose per-tick work of unit 0 builds the
// word; the links send it and set the inputs from what comes back.
constexpr uint16_t OUTPUT_ALARM = 0x1000;
constexpr uint16_t OUTPUT_ALL_RUNNING = 0x2000;
constexpr uint16_t OUTPUT_WARNING = 0x4000;
struct IoWordState {
    std::atomic<uint16_t> OutputWord{0};
    std::atomic<uint16_t> OutputWordSent{0};    // its value at the last change
    std::atomic<int32_t> OutputWordChanged{0};  // to be sent anew
    std::atomic<int32_t> RemoteInput1{0};       // REMOTE1 as last received
    std::atomic<int32_t> FieldbusInput{0};      // FIELDBUS as last received

    // Every value back to its start value.
    void Reset();
};
extern IoWordState IoWords;

// ---- remote-I/O link ------------------------------------------------------------------
enum BelIoState : int32_t {
    BELIO_THREAD_STATE_INIT = 0,
    BELIO_THREAD_STATE_WAIT_FOR_BP0 = 1,
    BELIO_THREAD_STATE_TX_MSG = 2,
    BELIO_THREAD_STATE_TX_MSG_WAIT4REPLY = 3,
};
constexpr int BELIO_STATE_COUNT = 4;
// The remote-I/O link's own state, owned by its step (remoteio.cpp).
struct RemoteIoLink {
    std::atomic<int32_t> BelIoThreadState{BELIO_THREAD_STATE_INIT};
    std::atomic<uint16_t> BelIoInputWordTraced{0xFFFF};  // the input word last traced

    // Every value back to its start value.
    void Reset();
};
extern RemoteIoLink RemoteIo;
const wchar_t* BelIoStateName(int32_t state);

// ---- the bus-wide requests and the fieldbus ---------------------------------------------
// The requests of the whole bus that the backplane's link serves, and the
// devices that hold the bus for their parameter list. Owned by the link step
// (commthread.cpp).
struct BusRequests {
    std::atomic<int32_t> FieldbusModeReadReq{1};    // served by unit 0
    std::atomic<int32_t> BcstSetControlRequest{0};  // one broadcast set-control is wanted
    std::atomic<uint8_t> MsgPendingCount{0};        // devices whose m_bMsgPending is set

    // Every value back to its start value.
    void Reset();
};
extern BusRequests Bus;

// The fieldbus module as the main units report it: whether it takes part and
// has control, and its controls as last received and as last applied. Owned
// by the main units' interpreter (backplane_msgs.cpp); the device screen and
// the run-source picker read whether it has control.
struct FieldbusState {
    std::atomic<int32_t> FieldbusParamsPresent{0};  // a main unit reported a fieldbus parameter
    std::atomic<int32_t> FieldbusActive{0};         // the fieldbus module has control
    std::atomic<uint8_t> FbGlobal{0};
    std::atomic<uint8_t> FbGlobalPrev{0};
    std::atomic<uint32_t> FbDevCtrl{0};
    std::atomic<uint32_t> FbDevCtrlPrev{0};
    std::atomic<uint32_t> FbResetAlarms{0};

    // Every value back to its start value.
    void Reset();
};
extern FieldbusState Fieldbus;

// What the run-source picker reads when it opens: its Fieldbus choice is
// enabled only when a main unit reported a fieldbus parameter and the edited
// device's software takes part in fieldbus control (option bit 1).
constexpr uint32_t DEVICE_OPTION_FACTORY_RESTORE = 0x1;
constexpr uint32_t DEVICE_OPTION_FIELDBUS = 0x2;
inline int FieldbusRunSourceAllowed(const CZTDevice& device) {
    return Fieldbus.FieldbusParamsPresent.load() != 0 && (device.m_nOptions.load() & DEVICE_OPTION_FIELDBUS) != 0;
}

// Every value above back to its start value (tests and the benchmark).
void ResetDeviceGlobalsForTest();
