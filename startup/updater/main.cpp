// OstrelUpdater.exe: installs the USB stick's update folder into "\Flash"
// and starts the launcher. Its on-screen log is also written to the
// standard output.
//   OSTREL_ROOT     the panel folder (default panel/ here)
//   OSTREL_DISPLAY  sdl or headless
#include "startup/frame/companionapp.h"
#include "startup/updater/updaterdlg.h"

CCompanionApp<COstrelUpdaterDlg> theApp;

int main() {
    CCompanionDlg::EchoLogTo("OstrelUpdater");
    return AfxRunApplication();
}
