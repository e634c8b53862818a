#include "device/globals.h"

#include <cstring>

#include "core/popuprequests.h"

std::atomic<int32_t> SystemReady{0};
std::atomic<int32_t> AppRunning{0};
std::atomic<int32_t> AppExitRequest{0};
std::atomic<int32_t> GlobalRunState{GLOBAL_RUN_ALL_RUN};

std::atomic<uint32_t> LostBackplaneMask{0};
std::atomic<uint32_t> LostExtBoxMask{0};
std::atomic<uint32_t> LostDeviceMask{0};

std::atomic<uint8_t> RestorePromptUnit{0};
char RestorePromptName[DEVICE_NAME_CHARS] = {};
std::atomic<uint8_t> RestorePopupAnswer{0};
std::atomic<uint8_t> RestoreQuestionsOpen{0};
std::atomic<uint32_t> RestoreQuestionSerial{0};

namespace {
std::atomic<SetStateAllDevicesFn> g_setStateAllDevices{nullptr};
}

void SetStateAllDevicesHandler(SetStateAllDevicesFn fn) {
    g_setStateAllDevices.store(fn, std::memory_order_release);
}

void SetStateAllDevicesCallback(int run) {
    if (SetStateAllDevicesFn fn = g_setStateAllDevices.load(std::memory_order_acquire))
        fn(run);
}

std::atomic<int32_t> Backplane0Online{0};
std::atomic<int32_t> Backplane0PortsKnown{0};
std::atomic<int32_t> RescanRequest[MAIN_UNIT_COUNT] = {};

std::atomic<int32_t> CommScanDevCntr{0};
std::atomic<int32_t> ScanDevice{0};
std::atomic<int32_t> QlxTurnActive{0};
std::atomic<int32_t> ReplyWindowOpen{0};
std::atomic<int32_t> BcstFramePending{0};
std::atomic<int32_t> RxMsgTimeout{0};
std::atomic<uint8_t> FrameTOCntr{0};
std::atomic<int32_t> FrameSend{0};
std::atomic<int32_t> FrameActive{0};
std::atomic<int32_t> FrameTimeout{0};
std::atomic<int32_t> BelIoTurnActive{0};
std::atomic<uint32_t> HourTickCount{0};
std::atomic<int32_t> RtcBroadcastReq{0};

std::atomic<uint32_t> QlxMsgCount{0};
std::atomic<uint32_t> QlxMsgFeCount{0};
std::atomic<uint32_t> QlxMsgToCount{0};
std::atomic<uint32_t> BelIoMsgCount{0};
std::atomic<uint32_t> BelIoMsgRxCount{0};
std::atomic<uint32_t> BelIoMsgFeCount{0};
std::atomic<uint32_t> BelIoMsgToCount{0};

std::atomic<uint16_t> OutputWord{0};
std::atomic<uint16_t> OutputWordSent{0};
std::atomic<int32_t> OutputWordChanged{0};
std::atomic<int32_t> RemoteInput1{0};
std::atomic<int32_t> FieldbusInput{0};

std::atomic<int32_t> BelIoThreadState{BELIO_THREAD_STATE_INIT};
std::atomic<uint16_t> BelIoInputWordTraced{0xFFFF};

const wchar_t* BelIoStateName(int32_t state) {
    static const wchar_t* const names[BELIO_STATE_COUNT] = {
        L"BELIO_THREAD_STATE_INIT",
        L"BELIO_THREAD_STATE_WAIT_FOR_BP0",
        L"BELIO_THREAD_STATE_TX_MSG",
        L"BELIO_THREAD_STATE_TX_MSG_WAIT4REPLY",
    };
    if (state < 0 || state >= BELIO_STATE_COUNT)
        return L"BELIO_THREAD_STATE_???";
    return names[state];
}

std::atomic<int32_t> FieldbusModeReadReq{1};
std::atomic<int32_t> BcstSetControlRequest{0};
std::atomic<uint8_t> MsgPendingCount{0};
std::atomic<int32_t> FieldbusParamsPresent{0};
std::atomic<int32_t> FieldbusActive{0};
std::atomic<uint8_t> FbGlobal{0};
std::atomic<uint8_t> FbGlobalPrev{0};
std::atomic<uint32_t> FbDevCtrl{0};
std::atomic<uint32_t> FbDevCtrlPrev{0};
std::atomic<uint32_t> FbResetAlarms{0};

std::atomic<ParamRecord*> RefreshParamList[PARAM_RECORDS_PER_DEVICE + 1] = {};

void ResetDeviceGlobalsForTest() {
    for (auto* f :
         {&SystemReady,           &AppRunning,        &AppExitRequest, &Backplane0Online, &Backplane0PortsKnown,
          &CommScanDevCntr,       &ScanDevice,        &QlxTurnActive,  &ReplyWindowOpen,  &BcstFramePending,
          &RxMsgTimeout,          &FrameSend,         &FrameActive,    &FrameTimeout,     &BelIoTurnActive,
          &RtcBroadcastReq,       &OutputWordChanged, &RemoteInput1,   &FieldbusInput,    &BcstSetControlRequest,
          &FieldbusParamsPresent, &FieldbusActive})
        f->store(0);
    for (PopupRequestId id :
         {POPUP_REQUEST_BACKPLANE_LOST, POPUP_REQUEST_EXT_BOX_LOST, POPUP_REQUEST_DEVICE_LOST,
          POPUP_REQUEST_PARAMS_NOT_COPIED, POPUP_REQUEST_CONFIG_COPIED, POPUP_REQUEST_CONFIG_RESTORED,
          POPUP_REQUEST_RESTORE_FROM_MEM, POPUP_REQUEST_RESTORE_FROM_FILE})
        WithdrawPopupRequest(id);
    GlobalRunState = GLOBAL_RUN_ALL_RUN;
    LostBackplaneMask = 0;
    LostExtBoxMask = 0;
    LostDeviceMask = 0;
    RestorePromptUnit = 0;
    std::memset(RestorePromptName, 0, sizeof RestorePromptName);
    RestorePopupAnswer = 0;
    RestoreQuestionsOpen = 0;
    for (auto& r : RescanRequest)
        r = 0;
    FrameTOCntr = 0;
    HourTickCount = 0;
    for (auto* c : {&QlxMsgCount, &QlxMsgFeCount, &QlxMsgToCount, &BelIoMsgCount, &BelIoMsgRxCount, &BelIoMsgFeCount,
                    &BelIoMsgToCount, &FbDevCtrl, &FbDevCtrlPrev, &FbResetAlarms})
        c->store(0);
    OutputWord = 0;
    OutputWordSent = 0;
    BelIoThreadState = BELIO_THREAD_STATE_INIT;
    BelIoInputWordTraced = 0xFFFF;
    FieldbusModeReadReq = 1;
    MsgPendingCount = 0;
    FbGlobal = 0;
    FbGlobalPrev = 0;
    for (auto& e : RefreshParamList)
        e = nullptr;
}
