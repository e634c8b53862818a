#include "device/programstate.h"

namespace {

constinit ProgramRunState g_run;
constinit LostMaskState g_lost;

}  // namespace

ProgramRunState& ProgramRun() {
    return g_run;
}

LostMaskState& LostMasks() {
    return g_lost;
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
