// SDL's window system header comes before the layer's SDL table, whose
// macros name SDL's calls; it brings the X11 declarations with it.
#include <SDL_syswm.h>

#include "platform/ui/xdisplay.h"
#include "platform/ui/sdlapi.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>

namespace ui::detail {
namespace {

std::atomic<DisplayLostHandler> g_lost{nullptr};

// Xlib's fatal error of a connection: the display is gone. Xlib ends the
// process once this returns, so it never does.
int OnIoError(Display*) {
    if (DisplayLostHandler lost = g_lost.load())
        lost();
    for (;;)
        ::pause();
}

}  // namespace

int WatchXDisplay(SDL_Window* window, DisplayLostHandler lost) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return -1;
    // The X library SDL has loaded (it stays loaded with SDL).
    void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (!x11)
        return -1;
    using SetHandler = XIOErrorHandler (*)(XIOErrorHandler);
    using ConnectionOf = int (*)(Display*);
    auto setHandler = reinterpret_cast<SetHandler>(dlsym(x11, "XSetIOErrorHandler"));
    auto connectionOf = reinterpret_cast<ConnectionOf>(dlsym(x11, "XConnectionNumber"));
    int fd = -1;
    if (setHandler && connectionOf) {
        g_lost.store(lost);
        setHandler(OnIoError);
        fd = connectionOf(info.info.x11.display);
    }
    // The reference taken above goes; SDL's keeps the library mapped.
    dlclose(x11);
    return fd;
}

}  // namespace ui::detail
