// The main screen's commands: the tabs switch the view, a tile opens its
// device's screen, and the all-devices Run and Standby.
#include "app/ostreldlg.h"

#include "app/appglobals.h"
#include "app/screens.h"
#include "core/sysservices.h"
#include "device/backplane.h"
#include "device/ztdevice.h"
#include "platform/mmtimer.h"

namespace {

bool HasScreen(int cls) {
    switch (cls) {
    case DEVCLASS_CHARGER:
    case DEVCLASS_NEUTRALISER:
    case DEVCLASS_SENSOR:
    case DEVCLASS_DETECTOR:
    case DEVCLASS_NOZZLE:
    case DEVCLASS_ANALOG_DEVICE:
        return true;
    default:
        return false;
    }
}

// The error click's second beep.
void SecondBeep(UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
    BuzzerBeep();
}

}  // namespace

// ---- the tabs ----------------------------------------------------------------------------------

void COstrelDlg::OnTab(int view) {
    BuzzerBeep();
    SelectView(view);
    if (view >= 1)
        m_nTabInfoCountdown = 100;
}

// ---- the tiles -----------------------------------------------------------------------------------

// A refused touch sounds twice: the touch's own click, then this one
// ERROR_CLICK_GAP_MS later, from a one-shot timer so that the screen goes on
// at once.
void COstrelDlg::ErrorClick() {
    timeSetEvent(ERROR_CLICK_GAP_MS, 1, &SecondBeep, 0, TIME_ONESHOT);
}

void COstrelDlg::OnDevice(int tile) {
    OpenTileDevice(tile);
    m_Screen.ButtonRepaintFlags[REPAINT_TILE1 + tile].store(1, std::memory_order_relaxed);
    if (m_nSelectedTab == 0)
        m_Screen.RepaintAllTiles();
    m_Screen.DialogRepaintFlag.store(1, std::memory_order_relaxed);
}

void COstrelDlg::OpenTileDevice(int tile) {
    BuzzerBeep();
    CZTDevice* d = TileDevice(tile);
    if (m_Screen.DeviceScreenOpen.load() || !d || !d->Snapshot().paramsValid) {
        ErrorClick();
        return;
    }
    m_Screen.DeviceScreenOpen.store(1);
    // The wait cursor while the screen builds; every path below restores
    // the show count and the cursor.
    ::ShowCursor(TRUE);
    const HCURSOR before = ::SetCursor(::LoadCursor(nullptr, IDC_WAIT));
    auto restore = [before] {
        ::SetCursor(before);
        ::ShowCursor(FALSE);
    };
    if (!HasScreen(d->Snapshot().deviceClass)) {
        restore();
        m_Screen.DeviceScreenOpen.store(0);
        return;
    }
    m_nModalOpen.fetch_add(1);
    {
        CoveredScope covered(*this);
        m_pfnRunDeviceScreen ? m_pfnRunDeviceScreen(d) : OpenDeviceScreen(d, m_DeviceScreenPictures);
    }
    m_nModalOpen.fetch_sub(1);
    m_nModalDone.fetch_add(1);
    restore();

    UpdateTileCaption(tile);
    d->RaiseNotices(NOTICE_STATUS | NOTICE_REMOTE_IO);
    BuildFavorites();  // the position may have been edited
    UpdateTileCaptions();
    DrawTiles();
    m_Screen.RepaintAllTiles();
    m_Screen.DeviceScreenOpen.store(0);
}

// ---- the all-devices command ----------------------------------------------------------------------

void COstrelDlg::SetStateAllDevices(int run) {
    m_Devices.SetStateAllDevices(run);
}

void COstrelDlg::AllDevicesCommanded() {
    // May run on the poll thread, so it draws nothing and reads no view
    // state: the view shown stays as it is and the window timer repaints
    // its tiles.
    m_Screen.RepaintAllTiles();
}
