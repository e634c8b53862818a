#include "core/popuprequests.h"

#include <cstring>

namespace {

std::atomic<int32_t> PopupRequests::*const kFlags[POPUP_REQUEST_COUNT] = {
    &PopupRequests::NoStorageCardPopupRequest,
    &PopupRequests::ConfigCopiedPopupRequest,
    &PopupRequests::ConfigRestoredPopupRequest,
    &PopupRequests::InvalidShutdownPopupRequest,
    &PopupRequests::UsbPopupRequest,
    &PopupRequests::BackplaneLostPopupRequest,
    &PopupRequests::ExtBoxLostPopupRequest,
    &PopupRequests::DeviceLostPopupRequest,
    &PopupRequests::ParamsNotCopiedPopupRequest,
    &PopupRequests::RestoreFromMemPopupRequest,
    &PopupRequests::RestoreFromFilePopupRequest,
};

bool InTable(PopupRequestId id) {
    return id >= 0 && id < POPUP_REQUEST_COUNT;
}

}  // namespace

std::atomic<int32_t>* PopupRequests::PopupRequestFlag(PopupRequestId id) {
    return InTable(id) ? &(this->*kFlags[id]) : nullptr;
}

const std::atomic<int32_t>* PopupRequests::PopupRequestFlag(PopupRequestId id) const {
    return InTable(id) ? &(this->*kFlags[id]) : nullptr;
}

void PopupRequests::PostPopupRequest(PopupRequestId id) {
    if (std::atomic<int32_t>* flag = PopupRequestFlag(id))
        flag->store(1, std::memory_order_release);
}

bool PopupRequests::PostPopupRequestOnce(PopupRequestId id) {
    std::atomic<int32_t>* flag = PopupRequestFlag(id);
    if (!flag || flag->load() != 0)
        return false;
    flag->store(1, std::memory_order_release);
    return true;
}

bool PopupRequests::PopupRequestPending(PopupRequestId id) const {
    const std::atomic<int32_t>* flag = PopupRequestFlag(id);
    return flag && flag->load(std::memory_order_acquire) != 0;
}

void PopupRequests::WithdrawPopupRequest(PopupRequestId id) {
    if (std::atomic<int32_t>* flag = PopupRequestFlag(id))
        flag->store(0, std::memory_order_release);
}

bool PopupRequests::AnswerRestoreQuestion(uint32_t serial, uint8_t answer) {
    std::lock_guard lock(m_questionLock);
    if (RestoreQuestionSerial.load(std::memory_order_acquire) != serial)
        return false;
    RestorePopupAnswer.store(answer, std::memory_order_release);
    return true;
}

RestorePromptCopy PopupRequests::CopyRestorePrompt() {
    std::lock_guard lock(m_questionLock);
    RestorePromptCopy copy{};
    copy.unit = RestorePromptUnit.load(std::memory_order_acquire);
    std::memcpy(copy.name, RestorePromptName, sizeof copy.name);
    copy.name[RESTORE_PROMPT_NAME_CHARS - 1] = 0;
    copy.serial = RestoreQuestionSerial.load(std::memory_order_acquire);
    return copy;
}
