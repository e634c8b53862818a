// Ostrel.exe: the main program of the panel.
//   OSTREL_ROOT     the panel folder (default panel/ here)
//   OSTREL_COM<n>   the serial device of "COM<n>:" (RS485Comport, default COM2)
//   OSTREL_DISPLAY  sdl or headless (headless when no display is reachable)
//   OSTREL_LOST_PORT_RESCAN_TICKS  for tests of the whole program: the ticks
//                   (10 ms) from a port's loss to the next read of its port
//                   list, 1 to 1500 (default 1500)
//   SIGTERM, SIGINT, SIGHUP  close the main screen as a shutdown does
#include "app/ostrelapp.h"
#include "app/ostreldlg.h"
#include "device/backplane.h"
#include "platform/memory.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/ui/resource.h"

#include <cstdio>
#include <cstdlib>

// The program's own pictures (the slider's channel and thumb), linked in.
extern "C" int ostrel_program_pictures_lookup(unsigned id, const wchar_t* name, const unsigned char** data,
                                              unsigned* size);

int main() {
    // Every thread of the panel on one processor, as on the panel's own
    // single-core hardware: an idle panel then wakes it once per 10 ms.
    KeepOnOneProcessor();
    // Before any thread exists, so that only the platform's receiver sees the
    // end signals and every thread allocates from the one heap.
    ShareOneHeap();
    // The panel takes keys by their codes and composes no text from them,
    // so an X display's library need not read the locale's compose table
    // (half a megabyte for a UTF-8 locale). Set while no other thread can
    // read the environment; a table the user names is still read.
    ::setenv("XCOMPOSEFILE", "/dev/null", 0);
    if (const char* ticks = std::getenv("OSTREL_LOST_PORT_RESCAN_TICKS"))
        SetLostPortRescanTicks(static_cast<uint32_t>(std::strtoul(ticks, nullptr, 10)));
    COstrelDlg::ListenForEndRequests();
    RegisterProgramResources(ostrel_program_pictures_lookup);
    AfxRunApplication();
    if (SecondInstanceRefused()) {
        // The panel's own screen stays silent; whoever started this one learns why it ended.
        std::fprintf(stderr, "Ostrel.exe: the panel is already running in %s; this instance ends.\n",
                     GetPanelRoot().c_str());
        return 1;
    }
    return 0;
}
