// The popup thread of the main screen: every pass serves the first popup
// request that is set (the order and the popups: popups/popupservice.h) as a
// modal message or question popup of its own (the thread stays in the
// popup's modal loop until it closes), then waits 250 ms pumping its
// messages.
//
// Requests 6 to 11 (the lost, parameters-not-copied and restore popups) are
// served only while none of them is open: PopupActive is set while one is,
// and the tiles are repainted as it opens and closes.
#include "app/appglobals.h"
#include "app/ostreldlg.h"
#include "core/sysservices.h"
#include "device/globals.h"
#include "popups/popupservice.h"

int COstrelDlg::PopupThreadStep() {
    const bool active = m_Screen.PopupActive.load(std::memory_order_acquire) != 0;
    const int request = NextPopupRequest(m_Link.ProgramPopups(), active);
    if (request >= 0)
        ServePopup(request);
    WaitPumping(250);
    return m_Run.AppRunning.load();
}

void COstrelDlg::ServePopup(int index) {
    // What the popup names is taken with the request, before it is cleared.
    const PopupRequestContext context =
        TakePopupRequestContext(m_Link.ProgramPopups(), m_UsbExport.m_nResult.load(), &m_hPopupWindow);
    m_nModalOpen.fetch_add(1);
    m_Link.ProgramPopups().WithdrawPopupRequest(static_cast<PopupRequestId>(index));
    const bool lateRequest = PopupRequestWaitsWhileActive(index);
    if (lateRequest) {
        m_Screen.PopupActive.store(1, std::memory_order_release);
        m_Screen.RepaintAllTiles();
    }
    if (PopupRequestWatchesLostMask(index))
        m_nLostPopupRefreshCountdown.store(100);

    ShowPopupRequest(m_Link.ProgramPopups(), index, context, m_Run, m_Lost, m_PanelSettings);

    if (lateRequest)
        m_Screen.PopupActive.store(0, std::memory_order_release);
    m_Screen.RepaintAllTiles();
    m_nModalOpen.fetch_sub(1);
    m_nModalDone.fetch_add(1);
}

void COstrelDlg::ClosePopupOfPopupThread() {
    if (HWND popup = m_hPopupWindow.load(std::memory_order_acquire))
        ::PostMessage(popup, WM_COMMAND, IDCANCEL, 0);
}
