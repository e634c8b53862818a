// The main screen's Info, Settings and logo commands: Info opens the System
// screen, or a main unit's own screen when pressed within the tab-Info window;
// Settings logs a user in and, when "Save data & shutdown" was chosen, saves
// every log, starts the shutdown screen and ends the main screen; the logo
// with Settings forms the hidden sequence logo, logo, Settings, logo within
// the logo window, which ends the program at once.
#include "app/ostreldlg.h"

#include <system_error>

#include "app/appglobals.h"
#include "app/screens.h"
#include "core/catalog.h"
#include "core/logs.h"
#include "core/sysservices.h"
#include "core/trace.h"
#include "device/backplane.h"
#include "device/logexport.h"
#include "device/ztdevice.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/ui/window.h"
#include "popups/messagepopup.h"
#include "popups/popupservice.h"
#include "popups/userlogin.h"
#include "core/textids.h"

namespace {

constexpr int kLogoWindowTicks = 200;

// A modal screen, counted for the poll thread's idle work while it runs.
class ModalScope {
public:
    ModalScope(std::atomic<int32_t>& open, std::atomic<int32_t>& done) : open_(open), done_(done) {
        open_.fetch_add(1);
    }
    ~ModalScope() {
        open_.fetch_sub(1);
        done_.fetch_add(1);
    }
    ModalScope(const ModalScope&) = delete;
    ModalScope& operator=(const ModalScope&) = delete;

private:
    std::atomic<int32_t>& open_;
    std::atomic<int32_t>& done_;
};

}  // namespace

// ---- Info ------------------------------------------------------------------------------

void COstrelDlg::RefreshTilesAfterSystemScreen() {
    SetViewTitles();  // the language may have changed
    UpdateTileCaptions();
    for (int i = 0; i < TILE_COUNT; ++i) {
        if (CZTDevice* d = TileDevice(i)) {
            d->RaiseNotices(NOTICE_STATUS | NOTICE_REMOTE_IO);
        }
    }
    DrawTiles();
    m_Screen.RepaintAllTiles();
}

void COstrelDlg::OnInfo() {
    BuzzerBeep();
    if (m_nTabInfoCountdown.load() <= 0) {
        {
            ModalScope modal(m_nModalOpen, m_nModalDone);
            CoveredScope covered(*this);
            if (m_pfnRunSystemScreen)
                m_pfnRunSystemScreen();
            else
                OpenSystemScreen(m_pHMISettingsDlg);
        }
        RefreshTilesAfterSystemScreen();
        return;
    }
    // Within the tab-Info window: the shown unit's own screen.
    CZTDevice* unit = m_nSelectedTab >= 1 && m_nSelectedTab < VIEW_COUNT ? m_Devices.Unit(m_nSelectedTab - 1) : nullptr;
    if (!unit || !unit->Snapshot().paramsValid) {
        ErrorClick();
        return;
    }
    {
        ModalScope modal(m_nModalOpen, m_nModalDone);
        CoveredScope covered(*this);
        m_pfnRunDeviceScreen ? m_pfnRunDeviceScreen(unit) : OpenDeviceScreen(unit, m_DeviceScreenPictures);
    }
    UpdateTileCaptions();
}

// ---- Settings ------------------------------------------------------------------------------

void COstrelDlg::OnSettings() {
    // The third step of the hidden sequence: no click, no login.
    if (m_nLogoState.load() == 2 && m_nLogoCountdown.load() > 0) {
        m_nLogoState.store(3);
        return;
    }
    BuzzerBeep();
    m_nLogoCountdown.store(0);
    m_nLogoState.store(0);

    {
        ModalScope modal(m_nModalOpen, m_nModalDone);
        while (!Login(m_UserSession, m_PanelSettings, 1)) {
            CMessagePopupDlg message;
            message.m_strTitle = LoadTIDString(TID_INVALID_PASSWORD, 0, 0);
            OpenPopup(message);
        }
    }

    if (m_UserSession.CurrentUserLevel.load() != USER_LEVEL_SHUTDOWN) {
        // The Settings button's picture shows the new level.
        m_Screen.ButtonRepaintFlags[REPAINT_SETTINGS].store(1, std::memory_order_relaxed);
        m_Screen.RepaintAllTiles();
        return;
    }
    SaveDataAndShutdown();
}

// Every log reaches the card (or the end's bound is over) before the shutdown
// screen says that the panel may be switched off; then the main screen ends
// as a clean shutdown does (its teardown deletes the invalid-shutdown
// marker). The screen goes on drawing meanwhile.
void COstrelDlg::SaveDataAndShutdown() {
    Trace("[COstrelDlg::OnSettings][SAVE_DATA_AND_SHUTDOWN]");
    BeginEnd(true);
}

void COstrelDlg::BeginEnd(bool shutdownScreen) {
    m_bShutdownScreen = m_bShutdownScreen || shutdownScreen;
    EndState running = EndState::Running;
    if (!m_EndState.compare_exchange_strong(running, EndState::Waiting))
        return;
    try {
        m_EndThread = std::thread([this] {
            SetThreadName("end");
            if (!m_Devices.FlushDeviceLogs())
                Trace("[COstrelDlg::BeginEnd][CARD_BEHIND_AT_THE_END]");
            m_EndState.store(EndState::Done);
            ::PostMessage(m_hWnd, WM_COMMAND, END_WAIT_DONE_ID, 0);
        });
    } catch (const std::system_error& e) {
        Trace("[COstrelDlg::BeginEnd][CREATE_THREAD_FAILED(%d)]", e.code().value());
        m_EndState.store(EndState::Done);  // the teardown's own flush puts the logs on the card
        FinishEnd();
    }
}

void COstrelDlg::FinishEnd() {
    if (m_bEndAllLoops)
        ui::EndAllModalLoops();
    if (m_bShutdownScreen && !::FindWindow(nullptr, SHUTDOWN_WINDOW_TITLE) &&
        !SpawnProgram(SHUTDOWN_PROGRAM, SW_SHOWNORMAL))
        Trace("[COstrelDlg::OnSettings][SHUTDOWN_SCREEN_NOT_STARTED(%lu)]", static_cast<unsigned long>(GetLastError()));
    EndDialog(IDCANCEL);
}

// ---- the logo ---------------------------------------------------------------------------

void COstrelDlg::OnLogo() {
    const int state = m_nLogoState.load();
    const int countdown = m_nLogoCountdown.load();
    if (state == 0 && countdown == 0) {
        m_nLogoCountdown.store(kLogoWindowTicks);
        m_nLogoState.store(1);
    } else if (state == 1 && countdown > 0) {
        m_nLogoState.store(2);
    } else if (state == 3 && countdown > 0) {
        // The error click's two beeps, then the end (OnTimer).
        BuzzerBeep();
        m_nLogoState.store(4);
        Trace("[COstrelDlg::OnLogo][HIDDEN_EXIT]");
        SetTimer(HIDDEN_EXIT_TIMER_ID, ERROR_CLICK_GAP_MS);
    }
}
