#include "platform/ui/sdlapi.h"

#include <dlfcn.h>

#include <mutex>

#include "platform/memory.h"

namespace ui::detail {
namespace {

constexpr const char* kLibrary = "libSDL2-2.0.so.0";

SdlApi g_api{};
bool g_loaded = false;
std::string g_failure;
std::once_flag g_once;
std::set<std::string> g_mappedBefore;

template <class Fn> bool Bind(void* lib, Fn& slot, const char* name) {
    slot = reinterpret_cast<Fn>(dlsym(lib, name));
    if (!slot && g_failure.empty())
        g_failure = std::string(kLibrary) + " has no " + name;
    return slot != nullptr;
}

void Open() {
    g_mappedBefore = MappedFiles();
    // Kept open for the life of the process: SDL's threads run from it.
    void* lib = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        const char* why = dlerror();
        g_failure = why ? why : (std::string(kLibrary) + " cannot be opened");
        return;
    }
    SdlApi& a = g_api;
    bool ok = true;
#define OSTREL_SDL_BIND(member) ok = Bind(lib, a.member, "SDL_" #member) && ok
    OSTREL_SDL_BIND(Init);
    OSTREL_SDL_BIND(InitSubSystem);
    OSTREL_SDL_BIND(QuitSubSystem);
    OSTREL_SDL_BIND(Quit);
    OSTREL_SDL_BIND(GetError);
    OSTREL_SDL_BIND(SetHint);
    OSTREL_SDL_BIND(GetCurrentVideoDriver);
    OSTREL_SDL_BIND(CreateWindow);
    OSTREL_SDL_BIND(DestroyWindow);
    OSTREL_SDL_BIND(GetWindowID);
    OSTREL_SDL_BIND(GetWindowSurface);
    OSTREL_SDL_BIND(GetWindowWMInfo);
    OSTREL_SDL_BIND(UpdateWindowSurfaceRects);
    OSTREL_SDL_BIND(LockSurface);
    OSTREL_SDL_BIND(UnlockSurface);
    OSTREL_SDL_BIND(ConvertPixels);
    OSTREL_SDL_BIND(RegisterEvents);
    OSTREL_SDL_BIND(PushEvent);
    OSTREL_SDL_BIND(PollEvent);
    OSTREL_SDL_BIND(WaitEvent);
    OSTREL_SDL_BIND(WaitEventTimeout);
    OSTREL_SDL_BIND(FlushEvents);
    OSTREL_SDL_BIND(CreateSystemCursor);
    OSTREL_SDL_BIND(FreeCursor);
    OSTREL_SDL_BIND(SetCursor);
    OSTREL_SDL_BIND(ShowCursor);
    OSTREL_SDL_BIND(OpenAudioDevice);
    OSTREL_SDL_BIND(PauseAudioDevice);
    OSTREL_SDL_BIND(CloseAudioDevice);
    OSTREL_SDL_BIND(GetTicks);
    OSTREL_SDL_BIND(Delay);
#undef OSTREL_SDL_BIND
    g_loaded = ok;
    // The end signals stay the program's own (or end it, as without a
    // window): SDL would turn them into a quit event that only closes the
    // window in front. Set before any part of SDL starts.
    if (ok)
        a.SetHint("SDL_NO_SIGNAL_HANDLERS", "1");
}

}  // namespace

bool LoadSdl() {
    std::call_once(g_once, Open);
    return g_loaded;
}

std::string SdlLoadFailure() {
    LoadSdl();
    return g_failure;
}

const std::set<std::string>& FilesMappedBeforeSdl() {
    LoadSdl();
    return g_mappedBefore;
}

const SdlApi& Sdl() {
    return g_api;
}

}  // namespace ui::detail
