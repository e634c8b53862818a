// The X display under the SDL window, where SDL shows the window through
// X11. The display thread waits on the display's connection itself (no
// other thread then ever reaches Xlib), and a display that goes away is
// handed to the program instead of to Xlib, which would end the process
// with exit() under its running threads.
#pragma once

struct SDL_Window;

namespace ui::detail {

// Called on the display thread when Xlib finds the display gone; once it
// returns, the thread stays in Xlib's handler for good (a return into Xlib
// would end the process).
using DisplayLostHandler = void (*)();

// The descriptor of the window's connection to its X display, watched for
// the display's loss from now on; -1 when the window is not on X11 (or the
// X library lacks a call), and then nothing is watched.
int WatchXDisplay(SDL_Window* window, DisplayLostHandler lost);

}  // namespace ui::detail
