// The popup service: the one way the panel opens a popup.
//
// - On the caller's thread: OpenPopup runs a popup (any CPopupBase) modally
//   in a loop nested in the caller's and returns how it ended (IDOK or
//   IDCANCEL); the popup's own outputs are read afterwards. TellOperator
//   shows a short text in the window layer's message box.
// - From any thread: PostPopupRequest on the program's PopupRequests
//   (core/popuprequests.h). The popup thread asks NextPopupRequest for the
//   first request set and shows it with ShowPopupRequest, which builds the
//   popup the request stands for (a message popup, one watching a lost mask,
//   or the restore question) and runs it on that thread.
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
// Requests 6 to 11 are served only while none of them is open (the caller
// passes that state). The answer of a question goes to the device layer only
// while the question it belongs to is still the one asked
// (AnswerRestoreQuestion); a question released meanwhile closes its popup
// and its answer is dropped.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/popuprequests.h"
#include "core/settings.h"
#include "device/programstate.h"
#include "platform/ui/wndobjects.h"

class CPopupBase;

// Runs popup modally on the calling thread; its ending (IDOK, IDCANCEL).
INT_PTR OpenPopup(CPopupBase& popup);

// Shows text in a message box with one OK button, over owner (may be null).
void TellOperator(HWND owner, LPCTSTR text);

// The first request set, in the table's order; -1 when none is. While
// popupActive, only requests 1 to 5 count (the later ones wait).
int NextPopupRequest(const PopupRequests& requests, bool popupActive);

// Whether a request is one of those that wait while one of them is open
// (6 to 11): its popup makes the caller's state "active".
bool PopupRequestWaitsWhileActive(int request);
// Whether a request's popup watches a lost mask.
bool PopupRequestWatchesLostMask(int request);

// What a request's popup shows, taken with the request before it is cleared.
struct PopupRequestContext {
    RestorePromptCopy prompt{};           // the restore question's port, device name and serial
    unsigned paramsUnit = 0;              // the "Parameters not copied!!!" port
    int32_t usbResult = 0;                // the USB export's result
    std::atomic<HWND>* window = nullptr;  // holds the popup's window while it is open
};
PopupRequestContext TakePopupRequestContext(PopupRequests& requests, int32_t usbResult, std::atomic<HWND>* window);

// Shows a request's popup modally on the calling thread (the caller has
// cleared the request); nothing while the program is ending. The popup
// closes once run ends; a lost popup watches its mask of lost; the restore
// question's answer goes to requests. The settings give the invalid-shutdown
// popup's time and whether a lost popup closes when its units are back.
void ShowPopupRequest(PopupRequests& requests, int request, const PopupRequestContext& context,
                      const ProgramRunState& run, const LostMaskState& lost, const PanelSettings& settings);
