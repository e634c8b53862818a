#include "device/programstate.h"
#include "device/refreshlist.h"

namespace {

constinit ProgramRunState g_run;
constinit LostMaskState g_lost;
constinit RefreshListState g_refresh;

}  // namespace

ProgramRunState& ProgramRun() {
    return g_run;
}

LostMaskState& LostMasks() {
    return g_lost;
}

RefreshListState& RefreshList() {
    return g_refresh;
}

void ProgramRunState::Reset() {
    SystemReady = 0;
    AppRunning = 0;
    AppExitRequest = 0;
    GlobalRunState = GLOBAL_RUN_ALL_RUN;
}

void LostMaskState::Reset() {
    for (auto* mask : {&LostBackplaneMask, &LostExtBoxMask, &LostDeviceMask, &SeenLostBackplaneMask,
                       &SeenLostExtBoxMask, &SeenLostDeviceMask})
        mask->store(0);
}
