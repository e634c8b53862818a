// OstrelLaunch.exe: the program launcher. The starts it makes are also
// written to the standard output.
//   OSTREL_ROOT     the panel folder (default panel/ here)
//   OSTREL_DISPLAY  sdl or headless
#include "startup/frame/companionapp.h"
#include "startup/launch/launchdlg.h"

CCompanionApp<COstrelLaunchDlg> theApp;

int main() {
    return AfxRunApplication();
}
