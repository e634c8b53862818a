// The popup thread of the main screen: every pass serves the first popup
// request that is set, in the order of priority below, as a modal message or
// question popup of its own (the thread stays in the popup's modal loop until
// it closes), then waits 250 ms pumping its messages.
//
//  #  request                      popup
//  1  NoStorageCardPopupRequest    message 300 wide, text 1318
//  2  ConfigCopiedPopupRequest     message 300 wide, "Config files copied."
//  3  ConfigRestoredPopupRequest   message 300 wide, "Config files restored."
//  4  InvalidShutdownPopupRequest  message 226 wide, centred, text 1300, closing
//                                  by itself after InvalidShutdownPopupScreenTime minutes
//  5  UsbPopupRequest              message 300 wide, the export's result upper-cased
//  6  BackplaneLostPopupRequest    message 300 wide watching LostBackplaneMask, text 1901
//  7  ExtBoxLostPopupRequest       message 300 wide watching LostExtBoxMask, text 1929
//  8  DeviceLostPopupRequest       message 270 wide watching LostDeviceMask, text 1903
//  9  ParamsNotCopiedPopupRequest  message 350 wide, "Parameters not copied!!!", the port
// 10  RestoreFromMemPopupRequest   question, text 1328, the port and the device's name
// 11  RestoreFromFilePopupRequest  question, as 10
//
// Requests 6 to 11 are served only while none of them is open (PopupActive).
// The answer of a question goes to the device layer only while the question
// it belongs to is still the one asked (AnswerRestoreQuestion); a question
// released meanwhile closes its popup and its answer is dropped.
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <memory>

#include "app/appglobals.h"
#include "app/ostreldlg.h"
#include "core/catalog.h"
#include "core/catalog.h"
#include "core/settings.h"
#include "core/sysservices.h"
#include "core/trace.h"
#include "core/usbexport.h"
#include "device/backplane.h"
#include "device/globals.h"
#include "platform/utf8.h"
#include "popups/messagepopup.h"

namespace {

enum PopupKind { POPUP_MESSAGE, POPUP_LOST, POPUP_QUESTION };

struct PopupRequestRow {
    std::atomic<int32_t>* request;
    PopupKind kind;
    bool servedWhilePopupActive;           // requests 1-5 ignore PopupActive
    int width;                             // message popups; 0: the centred 226-pixel popup
    const std::atomic<uint32_t>* watched;  // the lost popups' mask
    const std::atomic<uint32_t>* seen;     // its copy seen when the request was raised
};

const PopupRequestRow kPopupRequests[] = {
    {&NoStorageCardPopupRequest, POPUP_MESSAGE, true, 300, nullptr, nullptr},
    {&ConfigCopiedPopupRequest, POPUP_MESSAGE, true, 300, nullptr, nullptr},
    {&ConfigRestoredPopupRequest, POPUP_MESSAGE, true, 300, nullptr, nullptr},
    {&InvalidShutdownPopupRequest, POPUP_MESSAGE, true, 0, nullptr, nullptr},
    {&UsbPopupRequest, POPUP_MESSAGE, true, 300, nullptr, nullptr},
    {&BackplaneLostPopupRequest, POPUP_LOST, false, 300, &LostBackplaneMask, &SeenLostBackplaneMask},
    {&ExtBoxLostPopupRequest, POPUP_LOST, false, 300, &LostExtBoxMask, &SeenLostExtBoxMask},
    {&DeviceLostPopupRequest, POPUP_LOST, false, 270, &LostDeviceMask, &SeenLostDeviceMask},
    {&ParamsNotCopiedPopupRequest, POPUP_MESSAGE, false, 350, nullptr, nullptr},
    {&RestoreFromMemPopupRequest, POPUP_QUESTION, false, 0, nullptr, nullptr},
    {&RestoreFromFilePopupRequest, POPUP_QUESTION, false, 0, nullptr, nullptr},
};
constexpr int kPopupRequestCount = static_cast<int>(sizeof kPopupRequests / sizeof kPopupRequests[0]);

constexpr int kInvalidShutdownRequest = 3;
constexpr int kParamsNotCopiedRequest = 8;

bool ProgramEnding() {
    return AppExitRequest.load(std::memory_order_relaxed) != 0 || AppRunning.load(std::memory_order_relaxed) == 0;
}

// The text id of a message request's title (0: a fixed text).
WORD MessageTitleTid(int index) {
    static constexpr WORD kTids[] = {1318, 0, 0, 1300, 0, 1901, 1929, 1903};
    return index >= 0 && index < static_cast<int>(std::size(kTids)) ? kTids[index] : 0;
}

// The title of a message request (the lost popups and the fixed texts).
CString MessageTitle(int index, int32_t usbResult) {
    switch (index) {
    case 0:
        return LoadTIDString(1318, 0, 0);
    case 1:
        return L"Config files copied.";
    case 2:
        return L"Config files restored.";
    case 3:
        return LoadTIDString(1300, 0, 0);
    case 4:
        return UsbExportResultText(usbResult);
    case 5:
        return LoadTIDString(1901, 0, 0);
    case 6:
        return LoadTIDString(1929, 0, 0);
    case 7:
        return LoadTIDString(1903, 0, 0);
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

}  // namespace

int COstrelDlg::PopupThreadStep() {
    const bool active = PopupActive.load(std::memory_order_acquire) != 0;
    for (int i = 0; i < kPopupRequestCount; ++i) {
        const PopupRequestRow& row = kPopupRequests[i];
        if (active && !row.servedWhilePopupActive)
            break;
        if (row.request->load(std::memory_order_acquire)) {
            ServePopup(i);
            break;
        }
    }
    WaitPumping(250);
    return AppRunning.load();
}

void COstrelDlg::ServePopup(int index) {
    const PopupRequestRow& row = kPopupRequests[index];
    // What the popup names is taken with the request, before it is cleared.
    const RestorePromptCopy prompt = CopyRestorePrompt();
    const unsigned paramsUnit = ParamsNotCopiedUnit.load(std::memory_order_acquire);
    const int32_t usbResult = m_UsbExport.m_nResult.load();
    m_nModalOpen.fetch_add(1);
    row.request->store(0, std::memory_order_release);
    const bool lateRequest = !row.servedWhilePopupActive;
    if (lateRequest) {
        PopupActive.store(1, std::memory_order_release);
        m_Screen.RepaintAllTiles();
    }
    if (row.kind == POPUP_LOST)
        m_nLostPopupRefreshCountdown.store(100);

    const CString port = LoadTIDString(1334, 0, 0);
    if (ProgramEnding()) {
        // Nobody is left to answer; the request goes with the program.
    } else if (row.kind == POPUP_QUESTION) {
        CQuestionPopupDlg dlg;
        dlg.m_strTitle = LoadTIDString(1328, 0, 0);
        dlg.m_strSecondText.Format(L"%s %u (%S).", port.GetString(), static_cast<unsigned>(prompt.unit), prompt.name);
        dlg.CloseWhenChanged(&RestoreQuestionSerial, prompt.serial);
        dlg.PublishWindow(&m_hPopupWindow);
        Announce(dlg.m_strTitle, dlg.m_strSecondText, 1328);
        dlg.DoModal();
        // Any other way of closing than Yes counts as No, so the device never waits for ever.
        const uint8_t answer = dlg.m_nValue == POPUP_RESULT_YES ? RESTORE_ANSWER_YES : RESTORE_ANSWER_NO;
        if (!AnswerRestoreQuestion(prompt.serial, answer))
            Trace("[COstrelDlg::PopupThreadStep][RESTORE_QUESTION_RELEASED][%u]", static_cast<unsigned>(prompt.unit));
    } else {
        auto popup = row.width == 0 ? std::make_unique<CMessagePopupDlg>()
                                    : std::make_unique<CMessagePopupDlg>(row.width, nullptr);
        CMessagePopupDlg& dlg = *popup;
        dlg.m_strTitle = MessageTitle(index, usbResult);
        if (index == kParamsNotCopiedRequest)
            dlg.m_strSecondText.Format(L"%s %u.", port.GetString(), paramsUnit);
        if (index == kInvalidShutdownRequest)
            dlg.m_nCountdown = InvalidShutdownPopupScreenTime.load() * 120;
        // The mask as it was when the request was raised: a change since
        // (while the popup is being created) is seen on its first tick.
        if (row.watched)
            dlg.Watch(row.watched, row.seen->load(std::memory_order_relaxed));
        dlg.PublishWindow(&m_hPopupWindow);
        Announce(dlg.m_strTitle, dlg.m_strSecondText, MessageTitleTid(index));
        dlg.DoModal();
    }

    if (lateRequest)
        PopupActive.store(0, std::memory_order_release);
    m_Screen.RepaintAllTiles();
    m_nModalOpen.fetch_sub(1);
    m_nModalDone.fetch_add(1);
}

void COstrelDlg::ClosePopupOfPopupThread() {
    if (HWND popup = m_hPopupWindow.load(std::memory_order_acquire))
        ::PostMessage(popup, WM_COMMAND, IDCANCEL, 0);
}
