// The popup requests: what any thread of the panel asks the operator to be
// shown, without opening a window itself. The device layer, the log export,
// the start-up and the screens post a request; the popup service
// (popups/popupservice.h), run by the main screen's popup thread, serves the
// first one set in the order of PopupRequestId and clears it as it opens the
// popup.
//
// Each request is one atomic flag: set (release) by its producers after the
// values the popup shows are written, cleared only by the popup thread (or
// withdrawn by the producer that owns it, as a released restore question).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

// In the order the popup thread serves them.
enum PopupRequestId : int {
    POPUP_REQUEST_NO_STORAGE_CARD = 0,  // start-up: no storage card
    POPUP_REQUEST_CONFIG_COPIED,        // backup of the settings to the stick done
    POPUP_REQUEST_CONFIG_RESTORED,      // restore of the settings from the stick done
    POPUP_REQUEST_INVALID_SHUTDOWN,     // main screen: the shutdown marker was found
    POPUP_REQUEST_USB,                  // the USB export's result
    POPUP_REQUEST_BACKPLANE_LOST,       // a lost mask changed to non-zero
    POPUP_REQUEST_EXT_BOX_LOST,
    POPUP_REQUEST_DEVICE_LOST,
    POPUP_REQUEST_PARAMS_NOT_COPIED,  // stored parameters not used (ParamsNotCopiedUnit)
    POPUP_REQUEST_RESTORE_FROM_MEM,   // the restore question, parameters held in memory
    POPUP_REQUEST_RESTORE_FROM_FILE,  // the restore question, parameters in a file
    POPUP_REQUEST_COUNT,
};

// The device name the restore question shows: 18 characters and the
// terminator, as a device holds it.
constexpr int RESTORE_PROMPT_NAME_CHARS = 19;

// The prompt values and the question's serial, copied together (the popup
// thread takes them when it serves a request).
struct RestorePromptCopy {
    uint8_t unit;
    char name[RESTORE_PROMPT_NAME_CHARS];
    uint32_t serial;
};
constexpr uint8_t RESTORE_ANSWER_YES = 2;
constexpr uint8_t RESTORE_ANSWER_NO = 1;

// The requests of one program and what their popups show. The program's
// owner makes it (the application object; a test or a tool its own) and
// gives it to its producers and to the popup service; every thread that
// posts or serves must end before it goes.
struct PopupRequests {
    PopupRequests() = default;
    PopupRequests(const PopupRequests&) = delete;
    PopupRequests& operator=(const PopupRequests&) = delete;

    // The flags, one per request (the names the panel's traces and tests use).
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

    // The flag of a request; null outside the table.
    std::atomic<int32_t>* PopupRequestFlag(PopupRequestId id);
    const std::atomic<int32_t>* PopupRequestFlag(PopupRequestId id) const;

    // Sets the request (release: what it shows was written before).
    void PostPopupRequest(PopupRequestId id);
    // Sets the request only while it is clear; true when this call set it.
    bool PostPopupRequestOnce(PopupRequestId id);
    // Whether the request is set and not yet served.
    bool PopupRequestPending(PopupRequestId id) const;
    // Clears a request that was posted and no longer holds.
    void WithdrawPopupRequest(PopupRequestId id);

    // The unit shown by the "Parameters not copied!!!" popup, written before
    // its request (its own word: a restore question waiting behind it keeps
    // its unit).
    std::atomic<uint8_t> ParamsNotCopiedUnit{0};
    void RaiseParamsNotCopied(uint8_t unit) {
        ParamsNotCopiedUnit.store(unit, std::memory_order_relaxed);
        PostPopupRequest(POPUP_REQUEST_PARAMS_NOT_COPIED);
    }

    // The restore question (one at a time across all devices), asked by the
    // device layer. RestorePromptUnit and RestorePromptName are written
    // before its request is posted (release); the popup thread reads them
    // after it saw the request (acquire).
    std::atomic<uint8_t> RestorePromptUnit{0};
    char RestorePromptName[RESTORE_PROMPT_NAME_CHARS] = {};
    std::atomic<uint8_t> RestorePopupAnswer{0};    // 0 none yet, 2 restore, other no
    std::atomic<uint8_t> RestoreQuestionsOpen{0};  // 0 or 1
    // Changes whenever a question is asked or released (its device was
    // re-initialised, lost or removed while it was open). The popup thread
    // takes it with the request, closes its popup when it changes and hands
    // the answer over only through AnswerRestoreQuestion, so an answer never
    // reaches the next device that asks.
    std::atomic<uint32_t> RestoreQuestionSerial{0};
    // The device object that asked the open question (null: none). The
    // device layer sets and reads it; held untyped here, below that layer.
    std::atomic<void*> QuestionOwner{nullptr};
    // Orders a new or released question against the answer to the one before.
    std::mutex& QuestionLock() { return m_questionLock; }

    // Writes the answer of the question that had this serial; false (nothing
    // written) when that question was released or another one asked since.
    bool AnswerRestoreQuestion(uint32_t serial, uint8_t answer);
    RestorePromptCopy CopyRestorePrompt();

private:
    std::mutex m_questionLock;
};

// The flag of each request, in the order of PopupRequestId. Here with the
// look-ups below, inline: the popup thread asks every request on each pass.
inline constexpr std::atomic<int32_t> PopupRequests::*kPopupRequestFlags[POPUP_REQUEST_COUNT] = {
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

inline std::atomic<int32_t>* PopupRequests::PopupRequestFlag(PopupRequestId id) {
    return id >= 0 && id < POPUP_REQUEST_COUNT ? &(this->*kPopupRequestFlags[id]) : nullptr;
}

inline const std::atomic<int32_t>* PopupRequests::PopupRequestFlag(PopupRequestId id) const {
    return id >= 0 && id < POPUP_REQUEST_COUNT ? &(this->*kPopupRequestFlags[id]) : nullptr;
}

inline bool PopupRequests::PopupRequestPending(PopupRequestId id) const {
    const std::atomic<int32_t>* flag = PopupRequestFlag(id);
    return flag && flag->load(std::memory_order_acquire) != 0;
}
