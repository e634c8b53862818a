// The main screen's commands: the all-devices Run and Standby.
#include "app/ostreldlg.h"

#include "app/appglobals.h"
#include "device/backplane.h"

// ---- the all-devices command ----------------------------------------------------------------------

void COstrelDlg::SetStateAllDevices(int run)
{
    SetRunModeAllDevices(run);
    // May run on the poll thread: the view is redrawn by the window timer.
    RepaintAllTiles();
}

