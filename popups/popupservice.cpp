#include "popups/popupservice.h"

#include <cstdio>
#include <iterator>
#include <memory>
#include <string>

#include "core/catalog.h"
#include "core/settings.h"
#include "core/trace.h"
#include "core/usbexport.h"
#include "device/backplane.h"
#include "device/programstate.h"
#include "platform/ui/msgbox.h"
#include "platform/utf8.h"
#include "popups/messagepopup.h"
#include "popups/popupbase.h"
#include "core/textids.h"

namespace {

enum PopupKind { POPUP_MESSAGE, POPUP_LOST, POPUP_QUESTION };

struct PopupRequestRow {
    PopupRequestId request;
    PopupKind kind;
    bool servedWhilePopupActive;                    // requests 1-5 ignore the active state
    int width;                                      // message popups; 0: the centred 226-pixel popup
    std::atomic<uint32_t> LostMaskState::*watched;  // the lost popups' mask
    std::atomic<uint32_t> LostMaskState::*seen;     // its copy seen when the request was raised
};

const PopupRequestRow kPopupRequests[] = {
    {POPUP_REQUEST_NO_STORAGE_CARD, POPUP_MESSAGE, true, 300, nullptr, nullptr},
    {POPUP_REQUEST_CONFIG_COPIED, POPUP_MESSAGE, true, 300, nullptr, nullptr},
    {POPUP_REQUEST_CONFIG_RESTORED, POPUP_MESSAGE, true, 300, nullptr, nullptr},
    {POPUP_REQUEST_INVALID_SHUTDOWN, POPUP_MESSAGE, true, 0, nullptr, nullptr},
    {POPUP_REQUEST_USB, POPUP_MESSAGE, true, 300, nullptr, nullptr},
    {POPUP_REQUEST_BACKPLANE_LOST, POPUP_LOST, false, 300, &LostMaskState::LostBackplaneMask,
     &LostMaskState::SeenLostBackplaneMask},
    {POPUP_REQUEST_EXT_BOX_LOST, POPUP_LOST, false, 300, &LostMaskState::LostExtBoxMask,
     &LostMaskState::SeenLostExtBoxMask},
    {POPUP_REQUEST_DEVICE_LOST, POPUP_LOST, false, 270, &LostMaskState::LostDeviceMask,
     &LostMaskState::SeenLostDeviceMask},
    {POPUP_REQUEST_PARAMS_NOT_COPIED, POPUP_MESSAGE, false, 350, nullptr, nullptr},
    {POPUP_REQUEST_RESTORE_FROM_MEM, POPUP_QUESTION, false, 0, nullptr, nullptr},
    {POPUP_REQUEST_RESTORE_FROM_FILE, POPUP_QUESTION, false, 0, nullptr, nullptr},
};
constexpr int kPopupRequestCount = static_cast<int>(std::size(kPopupRequests));
static_assert(kPopupRequestCount == POPUP_REQUEST_COUNT, "one row per request, in the requests' order");

bool ValidRequest(int index) {
    return index >= 0 && index < kPopupRequestCount;
}

// The text id of a message request's title (0: a fixed text).
WORD MessageTitleTid(int index) {
    static constexpr WORD kTids[] = {
        TID_SD_CARD_NOT_FOUND,  0, 0, TID_INVALID_SHUTDOWN, 0, TID_BACKPLANE_DISCONNECTED, TID_EXTBOX_DISCONNECTED,
        TID_DEVICE_DISCONNECTED};
    return index >= 0 && index < static_cast<int>(std::size(kTids)) ? kTids[index] : 0;
}

// The title of a message request (the lost popups and the fixed texts).
CString MessageTitle(int index, int32_t usbResult) {
    switch (index) {
    case POPUP_REQUEST_NO_STORAGE_CARD:
        return LoadTIDString(TID_SD_CARD_NOT_FOUND, 0, 0);
    case POPUP_REQUEST_CONFIG_COPIED:
        return L"Config files copied.";
    case POPUP_REQUEST_CONFIG_RESTORED:
        return L"Config files restored.";
    case POPUP_REQUEST_INVALID_SHUTDOWN:
        return LoadTIDString(TID_INVALID_SHUTDOWN, 0, 0);
    case POPUP_REQUEST_USB:
        return UsbExportResultText(usbResult);
    case POPUP_REQUEST_BACKPLANE_LOST:
        return LoadTIDString(TID_BACKPLANE_DISCONNECTED, 0, 0);
    case POPUP_REQUEST_EXT_BOX_LOST:
        return LoadTIDString(TID_EXTBOX_DISCONNECTED, 0, 0);
    case POPUP_REQUEST_DEVICE_LOST:
        return LoadTIDString(TID_DEVICE_DISCONNECTED, 0, 0);
    default:
        return L"Parameters not copied!!!";
    }
}

// Every popup shown is a trace line and a line on standard error, so that
// what the operator was shown can be read back without the screen. A title
// that came back empty (titleTid: the text id it came from) is named on
// stderr with the reason, so the line is never blank.
void Announce(const CString& title, const CString& second, WORD titleTid) {
    std::wstring line = title.GetString();
    if (!second.IsEmpty())
        line += L" | " + std::wstring(second.GetString());
    Trace("[COstrelDlg::PopupThreadStep][POPUP][%S]", line.c_str());
    std::wstring shown = line;
    if (title.IsEmpty() && titleTid != 0) {
        const bool loaded = CCatalogLibs::Handle(CATALOG_TID) != nullptr;
        shown = L"[text " + std::to_wstring(titleTid) +
                (loaded ? L" is not in the text catalogue]" : L" missing: the text catalogue is not loaded]") + shown;
    }
    std::fprintf(stderr, "Ostrel: popup: %s\n", WideToUtf8(shown).c_str());
    std::fflush(stderr);
}

void ShowQuestion(PopupRequests& requests, const PopupRequestContext& context, const CString& port,
                  const ProgramRunState& run) {
    CQuestionPopupDlg dlg;
    dlg.FollowRun(run);
    dlg.m_strTitle = LoadTIDString(TID_LOAD_PARAMS_FROM_PREVIOUS_DEVICE, 0, 0);
    dlg.m_strSecondText.Format(L"%s %u (%S).", port.GetString(), static_cast<unsigned>(context.prompt.unit),
                               context.prompt.name);
    dlg.CloseWhenChanged(&requests.RestoreQuestionSerial, context.prompt.serial);
    dlg.PublishWindow(context.window);
    Announce(dlg.m_strTitle, dlg.m_strSecondText, TID_LOAD_PARAMS_FROM_PREVIOUS_DEVICE);
    OpenPopup(dlg);
    // Any other way of closing than Yes counts as No, so the device never waits for ever.
    const uint8_t answer = dlg.m_nValue == POPUP_RESULT_YES ? RESTORE_ANSWER_YES : RESTORE_ANSWER_NO;
    if (!requests.AnswerRestoreQuestion(context.prompt.serial, answer))
        Trace("[COstrelDlg::PopupThreadStep][RESTORE_QUESTION_RELEASED][%u]",
              static_cast<unsigned>(context.prompt.unit));
}

void ShowMessage(int index, const PopupRequestContext& context, const CString& port, const ProgramRunState& run,
                 const LostMaskState& lost, const PanelSettings& settings) {
    const PopupRequestRow& row = kPopupRequests[index];
    auto popup =
        row.width == 0 ? std::make_unique<CMessagePopupDlg>() : std::make_unique<CMessagePopupDlg>(row.width, nullptr);
    CMessagePopupDlg& dlg = *popup;
    dlg.FollowRun(run);
    dlg.m_strTitle = MessageTitle(index, context.usbResult);
    if (index == POPUP_REQUEST_PARAMS_NOT_COPIED)
        dlg.m_strSecondText.Format(L"%s %u.", port.GetString(), context.paramsUnit);
    if (index == POPUP_REQUEST_INVALID_SHUTDOWN)
        dlg.m_nCountdown = settings.InvalidShutdownPopupScreenTime.load() * 120;
    // The mask as it was when the request was raised: a change since
    // (while the popup is being created) is seen on its first tick.
    if (row.watched)
        dlg.Watch(&(lost.*row.watched), (lost.*row.seen).load(std::memory_order_relaxed), settings);
    dlg.PublishWindow(context.window);
    Announce(dlg.m_strTitle, dlg.m_strSecondText, MessageTitleTid(index));
    OpenPopup(dlg);
}

}  // namespace

INT_PTR OpenPopup(CPopupBase& popup) {
    return popup.DoModal();
}

void TellOperator(HWND owner, LPCTSTR text) {
    ::MessageBox(owner, text, L"", MB_OK);
}

int NextPopupRequest(const PopupRequests& requests, bool popupActive) {
    for (int i = 0; i < kPopupRequestCount; ++i) {
        const PopupRequestRow& row = kPopupRequests[i];
        if (popupActive && !row.servedWhilePopupActive)
            break;
        if (requests.PopupRequestPending(row.request))
            return i;
    }
    return -1;
}

bool PopupRequestWaitsWhileActive(int request) {
    return ValidRequest(request) && !kPopupRequests[request].servedWhilePopupActive;
}

bool PopupRequestWatchesLostMask(int request) {
    return ValidRequest(request) && kPopupRequests[request].kind == POPUP_LOST;
}

PopupRequestContext TakePopupRequestContext(PopupRequests& requests, int32_t usbResult, std::atomic<HWND>* window) {
    PopupRequestContext context;
    context.prompt = requests.CopyRestorePrompt();
    context.paramsUnit = requests.ParamsNotCopiedUnit.load(std::memory_order_acquire);
    context.usbResult = usbResult;
    context.window = window;
    return context;
}

void ShowPopupRequest(PopupRequests& requests, int request, const PopupRequestContext& context,
                      const ProgramRunState& run, const LostMaskState& lost, const PanelSettings& settings) {
    if (!ValidRequest(request))
        return;
    const CString port = LoadTIDString(TID_PORT, 0, 0);
    if (run.Ending()) {
        // Nobody is left to answer; the request goes with the program.
    } else if (kPopupRequests[request].kind == POPUP_QUESTION) {
        ShowQuestion(requests, context, port, run);
    } else {
        ShowMessage(request, context, port, run, lost, settings);
    }
}
