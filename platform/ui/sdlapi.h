// SDL2, opened when the SDL display or the SDL buzzer first asks for it: a
// panel without a window (headless) never maps the library and the forty
// libraries of sound and window systems it brings. The SDL calls of this
// layer go through the table below; include this header instead of <SDL.h>.
#pragma once

#include <SDL.h>

#include <set>
#include <string>

// Declared by <SDL_syswm.h>, which only the X display's file reads.
struct SDL_SysWMinfo;

namespace ui::detail {

struct SdlApi {
    decltype(&::SDL_Init) Init;
    decltype(&::SDL_InitSubSystem) InitSubSystem;
    decltype(&::SDL_QuitSubSystem) QuitSubSystem;
    decltype(&::SDL_Quit) Quit;
    decltype(&::SDL_GetError) GetError;
    decltype(&::SDL_SetHint) SetHint;
    decltype(&::SDL_GetCurrentVideoDriver) GetCurrentVideoDriver;
    decltype(&::SDL_CreateWindow) CreateWindow;
    decltype(&::SDL_DestroyWindow) DestroyWindow;
    decltype(&::SDL_GetWindowID) GetWindowID;
    decltype(&::SDL_GetWindowSurface) GetWindowSurface;
    SDL_bool (*GetWindowWMInfo)(SDL_Window*, SDL_SysWMinfo*);
    decltype(&::SDL_UpdateWindowSurfaceRects) UpdateWindowSurfaceRects;
    decltype(&::SDL_LockSurface) LockSurface;
    decltype(&::SDL_UnlockSurface) UnlockSurface;
    decltype(&::SDL_ConvertPixels) ConvertPixels;
    decltype(&::SDL_RegisterEvents) RegisterEvents;
    decltype(&::SDL_PushEvent) PushEvent;
    decltype(&::SDL_PollEvent) PollEvent;
    decltype(&::SDL_WaitEvent) WaitEvent;
    decltype(&::SDL_WaitEventTimeout) WaitEventTimeout;
    decltype(&::SDL_FlushEvents) FlushEvents;
    decltype(&::SDL_CreateSystemCursor) CreateSystemCursor;
    decltype(&::SDL_FreeCursor) FreeCursor;
    decltype(&::SDL_SetCursor) SetCursor;
    decltype(&::SDL_ShowCursor) ShowCursor;
    decltype(&::SDL_OpenAudioDevice) OpenAudioDevice;
    decltype(&::SDL_PauseAudioDevice) PauseAudioDevice;
    decltype(&::SDL_CloseAudioDevice) CloseAudioDevice;
    decltype(&::SDL_GetTicks) GetTicks;
    decltype(&::SDL_Delay) Delay;
};

// Opens the library once (any thread); false when it or one of the calls
// above is missing, with the reason in SdlLoadFailure().
bool LoadSdl();
std::string SdlLoadFailure();
// The files mapped into the process before SDL was loaded: what is mapped
// beside them came with SDL and the libraries it needs.
const std::set<std::string>& FilesMappedBeforeSdl();
// The calls; only after LoadSdl has answered true.
const SdlApi& Sdl();

}  // namespace ui::detail

// The calls of SDL by their own names, through the table.
#define SDL_Init(...) (::ui::detail::Sdl().Init(__VA_ARGS__))
#define SDL_InitSubSystem(...) (::ui::detail::Sdl().InitSubSystem(__VA_ARGS__))
#define SDL_QuitSubSystem(...) (::ui::detail::Sdl().QuitSubSystem(__VA_ARGS__))
#define SDL_Quit(...) (::ui::detail::Sdl().Quit(__VA_ARGS__))
#define SDL_GetError(...) (::ui::detail::Sdl().GetError(__VA_ARGS__))
#define SDL_SetHint(...) (::ui::detail::Sdl().SetHint(__VA_ARGS__))
#define SDL_GetCurrentVideoDriver(...) (::ui::detail::Sdl().GetCurrentVideoDriver(__VA_ARGS__))
#define SDL_CreateWindow(...) (::ui::detail::Sdl().CreateWindow(__VA_ARGS__))
#define SDL_DestroyWindow(...) (::ui::detail::Sdl().DestroyWindow(__VA_ARGS__))
#define SDL_GetWindowID(...) (::ui::detail::Sdl().GetWindowID(__VA_ARGS__))
#define SDL_GetWindowSurface(...) (::ui::detail::Sdl().GetWindowSurface(__VA_ARGS__))
#define SDL_GetWindowWMInfo(...) (::ui::detail::Sdl().GetWindowWMInfo(__VA_ARGS__))
#define SDL_UpdateWindowSurfaceRects(...) (::ui::detail::Sdl().UpdateWindowSurfaceRects(__VA_ARGS__))
#define SDL_LockSurface(...) (::ui::detail::Sdl().LockSurface(__VA_ARGS__))
#define SDL_UnlockSurface(...) (::ui::detail::Sdl().UnlockSurface(__VA_ARGS__))
#define SDL_ConvertPixels(...) (::ui::detail::Sdl().ConvertPixels(__VA_ARGS__))
#define SDL_RegisterEvents(...) (::ui::detail::Sdl().RegisterEvents(__VA_ARGS__))
#define SDL_PushEvent(...) (::ui::detail::Sdl().PushEvent(__VA_ARGS__))
#define SDL_PollEvent(...) (::ui::detail::Sdl().PollEvent(__VA_ARGS__))
#define SDL_WaitEvent(...) (::ui::detail::Sdl().WaitEvent(__VA_ARGS__))
#define SDL_WaitEventTimeout(...) (::ui::detail::Sdl().WaitEventTimeout(__VA_ARGS__))
#define SDL_FlushEvents(...) (::ui::detail::Sdl().FlushEvents(__VA_ARGS__))
#define SDL_CreateSystemCursor(...) (::ui::detail::Sdl().CreateSystemCursor(__VA_ARGS__))
#define SDL_FreeCursor(...) (::ui::detail::Sdl().FreeCursor(__VA_ARGS__))
#define SDL_SetCursor(...) (::ui::detail::Sdl().SetCursor(__VA_ARGS__))
#define SDL_ShowCursor(...) (::ui::detail::Sdl().ShowCursor(__VA_ARGS__))
#define SDL_OpenAudioDevice(...) (::ui::detail::Sdl().OpenAudioDevice(__VA_ARGS__))
#define SDL_PauseAudioDevice(...) (::ui::detail::Sdl().PauseAudioDevice(__VA_ARGS__))
#define SDL_CloseAudioDevice(...) (::ui::detail::Sdl().CloseAudioDevice(__VA_ARGS__))
#define SDL_GetTicks(...) (::ui::detail::Sdl().GetTicks(__VA_ARGS__))
#define SDL_Delay(...) (::ui::detail::Sdl().Delay(__VA_ARGS__))
