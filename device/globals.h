// Module-wide flags, masks, counters and requests of the device layer, and
// those of the main screen that the device layer reads or raises. Every value
// is one atomic word written whole by one side and cleared by its consumer;
// relaxed order unless a flag hands over data (noted there).
#pragma once

#include <atomic>
#include <cstdint>

#include "device/ztdevice.h"

// ---- the application's run flags and the main screen's requests ----------------
extern std::atomic<int32_t> SystemReady;     // all devices ready after the backplane came online
extern std::atomic<int32_t> AppRunning;      // worker loops and the 10-ms timer run while set
extern std::atomic<int32_t> AppExitRequest;  // set when the main screen is being destroyed
extern std::atomic<int32_t> GlobalRunState;  // 0 all standby, 1 individual, 2 all run (initially 2)

constexpr int32_t GLOBAL_RUN_ALL_STANDBY = 0;
constexpr int32_t GLOBAL_RUN_INDIVIDUAL = 1;
constexpr int32_t GLOBAL_RUN_ALL_RUN = 2;

// Lost masks: backplane bit = unit; extension boxes and port devices bit = unit - 1.
extern std::atomic<uint32_t> LostBackplaneMask;
extern std::atomic<uint32_t> LostExtBoxMask;
extern std::atomic<uint32_t> LostDeviceMask;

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
extern std::atomic<int32_t> Backplane0Online;      // the backplane's link is established
extern std::atomic<int32_t> Backplane0PortsKnown;  // the backplane reported its port list
extern std::atomic<int32_t> RescanRequest[MAIN_UNIT_COUNT];

// ---- link timing -------------------------------------------------------------------
extern std::atomic<int32_t> CommScanDevCntr;   // reply countdown of the device link, ticks
extern std::atomic<int32_t> ScanDevice;        // the device link may send its next frame
extern std::atomic<int32_t> QlxTurnActive;     // the bus belongs to the device link
extern std::atomic<int32_t> ReplyWindowOpen;   // a received reply may now be taken
extern std::atomic<int32_t> BcstFramePending;  // the frame in flight is a broadcast
extern std::atomic<int32_t> RxMsgTimeout;      // the reply countdown has run out
extern std::atomic<uint8_t> FrameTOCntr;       // reply countdown of the remote-I/O link
extern std::atomic<int32_t> FrameSend;         // the remote-I/O link may send its frame
extern std::atomic<int32_t> FrameActive;       // a BelIoFrame is out, its reply awaited
extern std::atomic<int32_t> FrameTimeout;      // the remote-I/O countdown has run out
extern std::atomic<int32_t> BelIoTurnActive;   // the bus belongs to the remote-I/O link
extern std::atomic<uint32_t> HourTickCount;    // ticks since the last hourly work
extern std::atomic<int32_t> RtcBroadcastReq;   // the hourly clock broadcast is due

constexpr int32_t REPLY_COUNTDOWN_TICKS = 10;
constexpr int32_t REPLY_WINDOW_BELOW = 6;
constexpr int32_t BACKPLANE_BUMP_EXTRA_TICKS = 3;
constexpr uint8_t BELIO_REPLY_TICKS = 4;
constexpr uint32_t HOUR_TICKS = 360000;

// Message counters (shown as panel parameters).
extern std::atomic<uint32_t> QlxMsgCount;
extern std::atomic<uint32_t> QlxMsgFeCount;
extern std::atomic<uint32_t> QlxMsgToCount;
extern std::atomic<uint32_t> BelIoMsgCount;
extern std::atomic<uint32_t> BelIoMsgRxCount;
extern std::atomic<uint32_t> BelIoMsgFeCount;
extern std::atomic<uint32_t> BelIoMsgToCount;

// The output word of unit 0 and the remote inputs received back.
constexpr uint16_t OUTPUT_ALARM = 0x1000;
constexpr uint16_t OUTPUT_ALL_RUNNING = 0x2000;
constexpr uint16_t OUTPUT_WARNING = 0x4000;
extern std::atomic<uint16_t> OutputWord;
extern std::atomic<uint16_t> OutputWordSent;
extern std::atomic<int32_t> OutputWordChanged;
extern std::atomic<int32_t> RemoteInput1;
extern std::atomic<int32_t> FieldbusInput;

// ---- remote-I/O link ------------------------------------------------------------------
enum BelIoState : int32_t {
    BELIO_THREAD_STATE_INIT = 0,
    BELIO_THREAD_STATE_WAIT_FOR_BP0 = 1,
    BELIO_THREAD_STATE_TX_MSG = 2,
    BELIO_THREAD_STATE_TX_MSG_WAIT4REPLY = 3,
};
constexpr int BELIO_STATE_COUNT = 4;
extern std::atomic<int32_t> BelIoThreadState;
extern std::atomic<uint16_t> BelIoInputWordTraced;  // initially 0xFFFF
const wchar_t* BelIoStateName(int32_t state);

// ---- requests and values of the link state machine and the interpreters -------------
extern std::atomic<int32_t> FieldbusModeReadReq;    // initially 1; served by unit 0
extern std::atomic<int32_t> BcstSetControlRequest;  // one broadcast set-control is wanted
extern std::atomic<uint8_t> MsgPendingCount;        // devices whose m_bMsgPending is set
extern std::atomic<int32_t> FieldbusParamsPresent;  // a main unit reported a fieldbus parameter
extern std::atomic<int32_t> FieldbusActive;         // the fieldbus module has control
extern std::atomic<uint8_t> FbGlobal;
extern std::atomic<uint8_t> FbGlobalPrev;
extern std::atomic<uint32_t> FbDevCtrl;
extern std::atomic<uint32_t> FbDevCtrlPrev;
extern std::atomic<uint32_t> FbResetAlarms;

// What the run-source picker reads when it opens: its Fieldbus choice is
// enabled only when a main unit reported a fieldbus parameter and the edited
// device's software takes part in fieldbus control (option bit 1).
constexpr uint32_t DEVICE_OPTION_FACTORY_RESTORE = 0x1;
constexpr uint32_t DEVICE_OPTION_FIELDBUS = 0x2;
inline int FieldbusRunSourceAllowed(const CZTDevice& device) {
    return FieldbusParamsPresent.load() != 0 && (device.m_nOptions.load() & DEVICE_OPTION_FIELDBUS) != 0;
}

// The open device screen's refresh list: the records shown, by position, with
// an empty entry after the last.
extern std::atomic<ParamRecord*> RefreshParamList[PARAM_RECORDS_PER_DEVICE + 1];

// Every value above back to its start value (tests and the benchmark).
void ResetDeviceGlobalsForTest();
