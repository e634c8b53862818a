// Kormast.exe: the system starter, the first program of the panel at boot.
// Its on-screen log is also written to the standard output.
//   OSTREL_ROOT     the panel folder (default panel/ here)
//   OSTREL_DISPLAY  sdl or headless
#include "startup/frame/companionapp.h"
#include "startup/kormast/kormastdlg.h"

CCompanionApp<CKormastDlg> theApp;

int main() {
    CCompanionDlg::EchoLogTo("Kormast");
    return AfxRunApplication();
}
