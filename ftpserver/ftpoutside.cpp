#include "ftpserver/ftpoutside.h"

#include <chrono>
#include <thread>

#include "ftpserver/ftpwindow.h"
#include "platform/outsiderequests.h"
#include "platform/ui/window.h"

namespace ftp {
namespace {

void OnOutsideRequest(OutsideRequest request, int /*signal*/) {
    HWND dlg = nullptr;
    while (!(dlg = ::FindWindow(nullptr, L"DalFtpSvr")) || dlg == HWND_FOREIGN)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // not open yet
    if (request == OutsideRequest::User1) {
        ::PostMessage(dlg, WM_COMMAND, MAKELONG(static_cast<WORD>(IDC_BTN_STOP), BN_CLICKED), 0);
    } else if (request == OutsideRequest::User2) {
        ::PostMessage(dlg, WM_COMMAND, MAKELONG(static_cast<WORD>(IDC_BTN_START), BN_CLICKED), 0);
    } else {
        // The tray menu and a message box run loops of their own, nested in
        // the window's: they end first, or the close would wait behind them
        // until someone touched the panel. The window's own loop ends with
        // them; the close is posted for a window that has none running.
        ui::EndAllModalLoops();
        ::PostMessage(dlg, WM_CLOSE, 0, 0);
    }
}

}  // namespace

void ListenForOutsideRequests() {
    HandleOutsideRequests(OnOutsideRequest, true);
}

}  // namespace ftp
