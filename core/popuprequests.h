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

// The flags, one per request (the names the panel's traces and tests use).
extern std::atomic<int32_t> NoStorageCardPopupRequest;
extern std::atomic<int32_t> ConfigCopiedPopupRequest;
extern std::atomic<int32_t> ConfigRestoredPopupRequest;
extern std::atomic<int32_t> InvalidShutdownPopupRequest;
extern std::atomic<int32_t> UsbPopupRequest;
extern std::atomic<int32_t> BackplaneLostPopupRequest;
extern std::atomic<int32_t> ExtBoxLostPopupRequest;
extern std::atomic<int32_t> DeviceLostPopupRequest;
extern std::atomic<int32_t> ParamsNotCopiedPopupRequest;
extern std::atomic<int32_t> RestoreFromMemPopupRequest;
extern std::atomic<int32_t> RestoreFromFilePopupRequest;

// The flag of a request; null outside the table.
std::atomic<int32_t>* PopupRequestFlag(PopupRequestId id);

// Sets the request (release: what it shows was written before).
void PostPopupRequest(PopupRequestId id);
// Sets the request only while it is clear; true when this call set it.
bool PostPopupRequestOnce(PopupRequestId id);
// Whether the request is set and not yet served.
bool PopupRequestPending(PopupRequestId id);
// Clears a request that was posted and no longer holds.
void WithdrawPopupRequest(PopupRequestId id);

// The unit shown by the "Parameters not copied!!!" popup, written before its
// request (its own word: a restore question waiting behind it keeps its unit).
extern std::atomic<uint8_t> ParamsNotCopiedUnit;
inline void RaiseParamsNotCopied(uint8_t unit) {
    ParamsNotCopiedUnit.store(unit, std::memory_order_relaxed);
    PostPopupRequest(POPUP_REQUEST_PARAMS_NOT_COPIED);
}
