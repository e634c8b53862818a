#include "app/appglobals.h"

std::atomic<int32_t> NoStorageCardPopupRequest{0};
std::atomic<int32_t> InvalidShutdownPopupRequest{0};
std::atomic<int32_t> PopupActive{0};

std::atomic<int32_t> DialogRepaintFlag{1};
std::atomic<int32_t> ButtonRepaintFlags[REPAINT_BUTTON_COUNT] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

void RepaintAllTiles() {
    for (int i = 0; i < 6; ++i)
        ButtonRepaintFlags[REPAINT_TILE1 + i].store(1, std::memory_order_relaxed);
    DialogRepaintFlag.store(1, std::memory_order_relaxed);
}

std::atomic<COstrelDlg*> MainDlg{nullptr};
std::atomic<int32_t> UnitCount{0};
std::atomic<int32_t> IdleCleanupRequests{0};
std::atomic<int32_t> OnTimerBusy{0};

void ResetAppGlobalsForTest() {
    NoStorageCardPopupRequest = 0;
    InvalidShutdownPopupRequest = 0;
    PopupActive = 0;
    DialogRepaintFlag = 1;
    for (auto& f : ButtonRepaintFlags)
        f = 1;
    MainDlg = nullptr;
    UnitCount = 0;
    IdleCleanupRequests = 0;
    OnTimerBusy = 0;
    DevicePriority().Reset();
}
