#include "core/popuprequests.h"

std::atomic<int32_t> NoStorageCardPopupRequest{0};
std::atomic<int32_t> ConfigCopiedPopupRequest{0};
std::atomic<int32_t> ConfigRestoredPopupRequest{0};
std::atomic<int32_t> InvalidShutdownPopupRequest{0};
std::atomic<int32_t> UsbPopupRequest{0};
std::atomic<int32_t> BackplaneLostPopupRequest{0};
std::atomic<int32_t> ExtBoxLostPopupRequest{0};
std::atomic<int32_t> DeviceLostPopupRequest{0};
std::atomic<int32_t> ParamsNotCopiedPopupRequest{0};
std::atomic<int32_t> RestoreFromMemPopupRequest{0};
std::atomic<int32_t> RestoreFromFilePopupRequest{0};

std::atomic<uint8_t> ParamsNotCopiedUnit{0};

namespace {

std::atomic<int32_t>* const kFlags[POPUP_REQUEST_COUNT] = {
    &NoStorageCardPopupRequest,
    &ConfigCopiedPopupRequest,
    &ConfigRestoredPopupRequest,
    &InvalidShutdownPopupRequest,
    &UsbPopupRequest,
    &BackplaneLostPopupRequest,
    &ExtBoxLostPopupRequest,
    &DeviceLostPopupRequest,
    &ParamsNotCopiedPopupRequest,
    &RestoreFromMemPopupRequest,
    &RestoreFromFilePopupRequest,
};

}  // namespace

std::atomic<int32_t>* PopupRequestFlag(PopupRequestId id) {
    return id >= 0 && id < POPUP_REQUEST_COUNT ? kFlags[id] : nullptr;
}

void PostPopupRequest(PopupRequestId id) {
    if (std::atomic<int32_t>* flag = PopupRequestFlag(id))
        flag->store(1, std::memory_order_release);
}

bool PostPopupRequestOnce(PopupRequestId id) {
    std::atomic<int32_t>* flag = PopupRequestFlag(id);
    if (!flag || flag->load() != 0)
        return false;
    flag->store(1, std::memory_order_release);
    return true;
}

bool PopupRequestPending(PopupRequestId id) {
    const std::atomic<int32_t>* flag = PopupRequestFlag(id);
    return flag && flag->load(std::memory_order_acquire) != 0;
}

void WithdrawPopupRequest(PopupRequestId id) {
    if (std::atomic<int32_t>* flag = PopupRequestFlag(id))
        flag->store(0, std::memory_order_release);
}
