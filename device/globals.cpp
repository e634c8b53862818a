#include "device/globals.h"

#include <cstring>

std::atomic<int32_t> SystemReady{0};
std::atomic<int32_t> AppRunning{0};
std::atomic<int32_t> AppExitRequest{0};
std::atomic<int32_t> GlobalRunState{GLOBAL_RUN_ALL_RUN};

std::atomic<uint32_t> LostBackplaneMask{0};
std::atomic<uint32_t> LostExtBoxMask{0};
std::atomic<uint32_t> LostDeviceMask{0};

std::atomic<int32_t> BackplaneLostPopupRequest{0};
std::atomic<int32_t> ExtBoxLostPopupRequest{0};
std::atomic<int32_t> DeviceLostPopupRequest{0};
std::atomic<int32_t> ParamsNotCopiedPopupRequest{0};
std::atomic<uint8_t> ParamsNotCopiedUnit{0};
std::atomic<int32_t> ConfigCopiedPopupRequest{0};
std::atomic<int32_t> ConfigRestoredPopupRequest{0};

std::atomic<int32_t> RestoreFromMemPopupRequest{0};
std::atomic<int32_t> RestoreFromFilePopupRequest{0};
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

std::atomic<ParamRecord*> RefreshParamList[PARAM_RECORDS_PER_DEVICE + 1] = {};

void ResetDeviceGlobalsForTest() {
    for (auto* f : {&SystemReady, &AppRunning, &AppExitRequest, &BackplaneLostPopupRequest, &ExtBoxLostPopupRequest,
                    &DeviceLostPopupRequest, &ParamsNotCopiedPopupRequest, &ConfigCopiedPopupRequest,
                    &ConfigRestoredPopupRequest, &RestoreFromMemPopupRequest, &RestoreFromFilePopupRequest})
        f->store(0);
    GlobalRunState = GLOBAL_RUN_ALL_RUN;
    LostBackplaneMask = 0;
    LostExtBoxMask = 0;
    LostDeviceMask = 0;
    RestorePromptUnit = 0;
    std::memset(RestorePromptName, 0, sizeof RestorePromptName);
    RestorePopupAnswer = 0;
    RestoreQuestionsOpen = 0;
    MainUnits.Reset();
    Timing.Reset();
    Counters.Reset();
    IoWords.Reset();
    RemoteIo.Reset();
    Bus.Reset();
    Fieldbus.Reset();
    for (auto& e : RefreshParamList)
        e = nullptr;
}
