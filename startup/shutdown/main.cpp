// OstrelShutdown.exe: the shutdown screen that the main program starts.
//   OSTREL_ROOT     the panel folder (default panel/ here)
//   OSTREL_DISPLAY  sdl or headless
#include "startup/frame/companionapp.h"
#include "startup/shutdown/shutdowndlg.h"

CCompanionApp<COstrelShutdownDlg> theApp;

int main() {
    return AfxRunApplication();
}
