/*
 * Owns the process's one main-screen state, hands out a reference to it, raises its repaint flags
 * and puts it back to its start values for tests.
 */
#include "app/appglobals.h"

namespace {

// constinit sets the start values before any dynamic initialisation, so a constructor that runs
// before main can already use MainScreen().
constinit MainScreenState g_mainScreen;

}  // namespace

MainScreenState& MainScreen() {
    return g_mainScreen;
}

void MainScreenState::RepaintAllTiles() {
    for (int i = 0; i < 6; ++i)
        ButtonRepaintFlags[REPAINT_TILE1 + i].store(1, std::memory_order_relaxed);
    DialogRepaintFlag.store(1, std::memory_order_relaxed);
}

void MainScreenState::Reset() {
    DialogRepaintFlag = 1;
    for (auto& f : ButtonRepaintFlags)
        f = 1;
    MainDlg = nullptr;
    UnitCount = 0;
    IdleCleanupRequests = 0;
    OnTimerBusy = 0;
    DeviceScreenOpen = 0;
    PopupActive = 0;
    for (auto*& f : Favorites)
        f = nullptr;
}

void ResetAppGlobalsForTest(PopupRequests& requests) {
    requests.WithdrawPopupRequest(POPUP_REQUEST_NO_STORAGE_CARD);
    requests.WithdrawPopupRequest(POPUP_REQUEST_INVALID_SHUTDOWN);
    MainScreen().Reset();
    DevicePriority().Reset();
}
