/*
 * Puts the program's run flags, lost masks and refresh list back to their start values, value by
 * value and not as one atomic step.
 */
#include "device/programstate.h"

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

void ProgramState::Reset() {
    Run.Reset();
    Lost.Reset();
    Refresh.Clear();
}
