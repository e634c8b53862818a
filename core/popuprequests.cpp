/*
 * Sets and clears the request flags, and ties the restore question's prompt and answer to its
 * serial under m_questionLock.
 */
#include "core/popuprequests.h"

#include <cstring>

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

void PopupRequests::WithdrawPopupRequest(PopupRequestId id) {
    if (std::atomic<int32_t>* flag = PopupRequestFlag(id))
        flag->store(0, std::memory_order_release);
}

bool PopupRequests::AnswerRestoreQuestion(uint32_t serial, uint8_t answer) {
    std::lock_guard lock(m_questionLock);
    // The serial cannot change between this test and the store as long as whoever changes it holds
    // QuestionLock(). A popup opened with serial 7 gets false once it is 8.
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
    // The name is copied as raw bytes, so 19 characters without a terminator are cut to 18.
    copy.name[RESTORE_PROMPT_NAME_CHARS - 1] = 0;
    copy.serial = RestoreQuestionSerial.load(std::memory_order_acquire);
    return copy;
}
