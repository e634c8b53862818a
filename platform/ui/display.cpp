// The displays: headless (tests, no screen) and SDL2 (a real window showing
// the composed framebuffer; a left click is a touch).
#include "platform/ui/sdlapi.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "platform/memory.h"
#include "platform/outsiderequests.h"
#include "platform/process.h"
#include "platform/ui/internal.h"
#include "platform/ui/xdisplay.h"

namespace ui {
namespace {

std::once_flag g_once;
std::atomic<Backend> g_backend{Backend::Headless};
// The SDL display's thread, joined by StopDisplay (never destroyed: a
// thread object left joinable at exit would end the program).
std::thread* g_displayThread = nullptr;
std::atomic<std::thread::id> g_displayThreadId{};
std::mutex g_stopMutex;  // one StopDisplay at a time
// Set by StopDisplay: the display hands on no more input and its loop ends.
std::atomic<bool> g_stopping{false};
std::atomic<bool> g_wakePending{false};
Uint32 g_wakeEvent = 0;
// On an X display the loop waits on the display's connection and on this
// counter, which wakes it; elsewhere (-1) it waits in SDL for the wake event.
int g_wakeFd = -1;
// The display's loop: running, ended (its thread may be joined), or held in
// the call that found the X display gone (its thread never returns).
enum class LoopState { Running, Ended, Lost };
std::atomic<LoopState> g_loopState{LoopState::Running};
std::atomic<Uint32> g_windowId{0};

// A read-back of the window: into a PNG file, or into a surface when one is given.
struct ShotRequest {
    std::string path;
    Surface* frame = nullptr;
    std::promise<bool> done;
};
std::mutex g_shotMutex;
ShotRequest* g_shot = nullptr;

UINT VirtualKey(SDL_Keycode k) {
    switch (k) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        return VK_RETURN;
    case SDLK_ESCAPE:
        return VK_ESCAPE;
    case SDLK_TAB:
        return VK_TAB;
    case SDLK_BACKSPACE:
        return VK_BACK;
    case SDLK_SPACE:
        return VK_SPACE;
    case SDLK_PAGEUP:
        return VK_PRIOR;
    case SDLK_PAGEDOWN:
        return VK_NEXT;
    case SDLK_END:
        return VK_END;
    case SDLK_HOME:
        return VK_HOME;
    case SDLK_LEFT:
        return VK_LEFT;
    case SDLK_UP:
        return VK_UP;
    case SDLK_RIGHT:
        return VK_RIGHT;
    case SDLK_DOWN:
        return VK_DOWN;
    case SDLK_DELETE:
        return VK_DELETE;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
        return VK_SHIFT;
    default:
        break;
    }
    if (k >= SDLK_a && k <= SDLK_z)
        return static_cast<UINT>('A' + (k - SDLK_a));
    if (k >= SDLK_0 && k <= SDLK_9)
        return static_cast<UINT>('0' + (k - SDLK_0));
    return 0;
}

// Why the SDL display could not start (SDL's error text is per thread).
std::string g_sdlFailure;

// The window and its surface (SDL's window surface: no renderer, no GL).
// A surface of the screen's own pixel layout holds the screen itself: it is
// lent to the compositor, which composes straight into it, so the screen's
// pixels exist once; presenting then only sends the changed rectangles to
// the window system. Any other layout gets the changed rectangles copied
// from the compositor's frame.
struct WindowPixels {
    SDL_Window* win = nullptr;
    SDL_Surface* surface = nullptr;
    bool lent = false;
    // The surface is to be fetched again: SDL makes a new one after the
    // window's size changed and frees the old one when asked for it.
    bool stale = false;
};

bool CanLend(const SDL_Surface* s) {
    return s && s->format->format == SDL_PIXELFORMAT_RGB888 && !SDL_MUSTLOCK(s) && s->w >= SCREEN_WIDTH &&
           s->h >= SCREEN_HEIGHT && s->pitch % 4 == 0;
}

// Fetches the window's surface; the compositor first takes back what it was
// lent, while those pixels still exist.
bool FetchSurface(WindowPixels& wp) {
    if (wp.lent)
        LendScreenPixels(nullptr, 0);
    wp.lent = false;
    wp.stale = false;
    wp.surface = SDL_GetWindowSurface(wp.win);
    if (CanLend(wp.surface)) {
        LendScreenPixels(static_cast<std::uint32_t*>(wp.surface->pixels),
                         static_cast<std::size_t>(wp.surface->pitch) / 4);
        wp.lent = true;
    }
    return wp.surface != nullptr;
}

// The changed rectangles, within the screen, as SDL's.
std::vector<SDL_Rect> ScreenRects(const std::vector<RECT>& changed) {
    std::vector<SDL_Rect> rects;
    for (const RECT& r : changed) {
        const int x = std::max<int>(0, r.left), y = std::max<int>(0, r.top);
        const int w = std::min<int>(r.right, SCREEN_WIDTH) - x, h = std::min<int>(r.bottom, SCREEN_HEIGHT) - y;
        if (w > 0 && h > 0)
            rects.push_back(SDL_Rect{x, y, w, h});
    }
    return rects;
}

// Copies the changed rectangles of the frame into a surface that was not
// lent, and presents only those.
bool PresentCopy(SDL_Window* win, SDL_Surface* surface, const Surface& frame, const std::vector<RECT>& changed) {
    std::vector<SDL_Rect> rects;
    if (SDL_MUSTLOCK(surface))
        SDL_LockSurface(surface);
    for (const RECT& r : changed) {
        const int x = std::max<int>(0, r.left), y = std::max<int>(0, r.top);
        const int w = std::min<int>({static_cast<int>(r.right), frame.width, surface->w}) - x;
        const int h = std::min<int>({static_cast<int>(r.bottom), frame.height, surface->h}) - y;
        if (w <= 0 || h <= 0)
            continue;
        auto* dst = static_cast<std::uint8_t*>(surface->pixels) + static_cast<std::ptrdiff_t>(y) * surface->pitch +
                    static_cast<std::ptrdiff_t>(x) * surface->format->BytesPerPixel;
        SDL_ConvertPixels(w, h, SDL_PIXELFORMAT_RGB888, frame.Row(y) + x, frame.width * 4, surface->format->format, dst,
                          surface->pitch);
        rects.push_back(SDL_Rect{x, y, w, h});
    }
    if (SDL_MUSTLOCK(surface))
        SDL_UnlockSurface(surface);
    return rects.empty() || SDL_UpdateWindowSurfaceRects(win, rects.data(), static_cast<int>(rects.size())) == 0;
}

// Presents what changed; the caller holds the screen's lock.
bool Present(WindowPixels& wp, const Surface& frame, const std::vector<RECT>& changed) {
    if (!wp.surface)
        return false;
    if (!wp.lent)
        return PresentCopy(wp.win, wp.surface, frame, changed);
    const std::vector<SDL_Rect> rects = ScreenRects(changed);
    return rects.empty() || SDL_UpdateWindowSurfaceRects(wp.win, rects.data(), static_cast<int>(rects.size())) == 0;
}

// What the window shows, read back from its surface (under the screen's
// lock when the surface is lent).
bool ReadBack(SDL_Surface* surface, Surface& out) {
    if (!surface)
        return false;
    out = Surface(SCREEN_WIDTH, SCREEN_HEIGHT);
    const int w = std::min(surface->w, SCREEN_WIDTH), h = std::min(surface->h, SCREEN_HEIGHT);
    if (SDL_MUSTLOCK(surface))
        SDL_LockSurface(surface);
    const int rc = SDL_ConvertPixels(w, h, surface->format->format, surface->pixels, surface->pitch,
                                     SDL_PIXELFORMAT_RGB888, out.WriteAll(), SCREEN_WIDTH * 4);
    if (SDL_MUSTLOCK(surface))
        SDL_UnlockSurface(surface);
    return rc == 0;
}

// Wakes the display's loop (the display runs).
void WakeSdlLoop() {
    if (g_wakeFd >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(g_wakeFd, &one, sizeof one);
        return;
    }
    SDL_Event e{};
    e.type = g_wakeEvent;
    SDL_PushEvent(&e);
}

// The next event for the loop, once the window system or the panel has
// something (false: woken with no event). On an X display the loop waits
// on the connection itself: SDL's own wait would have the threads that
// wake it write to the display too.
bool WaitForEvent(int xfd, SDL_Event& e) {
    if (xfd < 0)
        return SDL_WaitEvent(&e) != 0;
    if (SDL_PollEvent(&e))
        return true;
    pollfd fds[2] = {{xfd, POLLIN, 0}, {g_wakeFd, POLLIN, 0}};
    while (::poll(fds, 2, -1) < 0 && errno == EINTR) {
    }
    if (fds[1].revents & POLLIN) {
        // Cleared after the counter is read. A wake that comes before the
        // clear finds the flag set and writes nothing, but what it wakes for
        // was stored before it and is looked at below (the exchange takes
        // those stores along). Cleared before the read, a wake between the
        // two would have its count read with this one's and leave the flag
        // set on an empty counter: every wake after it would write nothing,
        // and the loop would sleep with frames and read-backs waiting.
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t n = ::read(g_wakeFd, &count, sizeof count);
        g_wakePending.exchange(false, std::memory_order_acq_rel);
    }
    return SDL_PollEvent(&e);
}

// The X display went away, found by Xlib on the display's thread, which
// stays in Xlib's handler: Xlib would end the process under its running
// threads. The program ends as an end signal ends it: a program that takes
// the end signals ends in order, writing what it keeps; any other ends by
// the signal's own action (whatever mask it inherited).
void DisplayLost() {
    g_stopping.store(true);
    LeaveScreenLock();  // lost while it presented: the others still draw and end
    g_loopState.store(LoopState::Lost);
    g_loopState.notify_all();
    std::fprintf(stderr, "%s: the X display is gone: the program ends\n", program_invocation_short_name);
    if (TakesOutsideRequests()) {
        ::kill(::getpid(), SIGTERM);
        return;
    }
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    ::signal(SIGTERM, SIG_DFL);
    pthread_sigmask(SIG_UNBLOCK, &term, nullptr);
    ::raise(SIGTERM);
}

void SdlLoop(std::promise<bool>* started) {
    const std::set<std::string> mappedBefore = MappedFiles();
    if (!detail::LoadSdl()) {
        g_sdlFailure = detail::SdlLoadFailure();
        started->set_value(false);
        return;
    }
    // The window surface is enough: no accelerated or GL renderer is started.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        g_sdlFailure = SDL_GetError();
        started->set_value(false);
        return;
    }
    // Without a display SDL falls back on drivers that show nothing.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || !std::strcmp(driver, "offscreen") || !std::strcmp(driver, "dummy")) {
        g_sdlFailure = std::string("no display reachable, SDL offers only its ") + (driver ? driver : "no") + " driver";
        SDL_Quit();
        started->set_value(false);
        return;
    }
    SDL_Window* win =
        SDL_CreateWindow("Ostrel", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, SCREEN_WIDTH, SCREEN_HEIGHT, 0);
    WindowPixels wp;
    wp.win = win;
    if (!win || !FetchSurface(wp)) {
        g_sdlFailure = SDL_GetError();
        if (win)
            SDL_DestroyWindow(win);
        SDL_Quit();
        started->set_value(false);
        return;
    }
    g_wakeEvent = SDL_RegisterEvents(1);
    g_windowId.store(SDL_GetWindowID(win));
    int xfd = detail::WatchXDisplay(win, DisplayLost);
    if (xfd >= 0)
        g_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (g_wakeFd < 0)
        xfd = -1;
    SetWakeDisplay([] {
        if (!g_wakePending.exchange(true))
            WakeSdlLoop();
    });
    MarkScreenChanged();
    // SDL brings the window system's libraries and, on most systems, a whole
    // sound stack that the window never uses; what they read while loading
    // and starting goes back to the system (used again, it is read again).
    PageOutFilesMappedSince(mappedBefore);
    started->set_value(true);
    unsigned shown = ~0u;
    SDL_Cursor* wait = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_WAIT);
    SDL_Cursor* arrow = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
    int shownCursor = -1;
    SDL_Cursor* setCursor = nullptr;
    while (!g_stopping.load()) {
        // Asleep until the window system or the panel has something: a new
        // frame, a pointer change and a read-back request all wake the loop.
        SDL_Event e;
        if (WaitForEvent(xfd, e)) {
            do {
                // Once the program ends, input goes nowhere: what it would
                // reach may already be gone.
                if (g_stopping.load())
                    break;
                if (e.type == g_wakeEvent)
                    g_wakePending.exchange(false, std::memory_order_acq_rel);
                switch (e.type) {
                case SDL_QUIT:
                    if (HWND h = GetForegroundWindow())
                        PostMessage(h, WM_CLOSE, 0, 0);
                    break;
                case SDL_WINDOWEVENT:
                    // The window system lost or resized the picture: all of it again.
                    if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                        e.window.event == SDL_WINDOWEVENT_SHOWN) {
                        MarkScreenChanged();
                        shown = ~0u;
                    }
                    if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                        wp.stale = true;
                    break;
                case SDL_MOUSEBUTTONDOWN:
                    if (e.button.button == SDL_BUTTON_LEFT)
                        InjectPointer(Pointer::Down, e.button.x, e.button.y);
                    break;
                case SDL_MOUSEBUTTONUP:
                    if (e.button.button == SDL_BUTTON_LEFT)
                        InjectPointer(Pointer::Up, e.button.x, e.button.y);
                    break;
                case SDL_MOUSEMOTION:
                    InjectPointer(Pointer::Move, e.motion.x, e.motion.y);
                    break;
                case SDL_KEYDOWN:
                case SDL_KEYUP:
                    if (UINT vk = VirtualKey(e.key.keysym.sym))
                        InjectKey(vk, e.type == SDL_KEYDOWN);
                    break;
                default:
                    break;
                }
            } while (SDL_PollEvent(&e));
        }
        // The pointer's look goes to the window system only when it changes.
        const int showCursor = CursorCount() >= 0 ? SDL_ENABLE : SDL_DISABLE;
        SDL_Cursor* cursor = IsWaitCursor() ? wait : arrow;
        if (showCursor != shownCursor)
            SDL_ShowCursor(shownCursor = showCursor);
        if (cursor != setCursor)
            SDL_SetCursor(setCursor = cursor);
        ShotRequest* shot = nullptr;
        {
            std::lock_guard<std::mutex> lock(g_shotMutex);
            shot = g_shot;
            g_shot = nullptr;
        }
        unsigned serial = FrameSerial();
        if (serial != shown || shot || wp.stale) {
            shown = serial;
            if (wp.stale)
                FetchSurface(wp);
            Surface back;
            bool read = false;
            WithScreen([&](const Surface& frame, const std::vector<RECT>& changed) {
                // A surface SDL no longer presents is fetched again with the
                // next frame, which is presented whole.
                if (!Present(wp, frame, changed))
                    wp.stale = true;
                if (shot)
                    read = ReadBack(wp.surface, back);
            });
            if (wp.stale)
                MarkScreenChanged();
            if (shot) {
                bool ok = read;
                if (ok && shot->frame)
                    *shot->frame = std::move(back);
                else if (ok)
                    ok = WriteSurfacePng(back, shot->path);
                shot->done.set_value(ok);
            }
        }
    }
    // The window stays up until the process has gone (whatever is still
    // composed goes into its pixels); nothing reads its events any more.
    {
        std::lock_guard<std::mutex> lock(g_shotMutex);
        if (g_shot) {
            g_shot->done.set_value(false);
            g_shot = nullptr;
        }
    }
    g_loopState.store(LoopState::Ended);
    g_loopState.notify_all();
}

}  // namespace

void StopDisplay() {
    std::lock_guard<std::mutex> lock(g_stopMutex);
    g_stopping.store(true);
    if (!g_displayThread)
        return;
    if (g_displayThreadId.load() == std::this_thread::get_id())
        return;  // the display's own thread: its loop ends when this returns
    WakeSdlLoop();
    for (LoopState s = g_loopState.load(); s == LoopState::Running; s = g_loopState.load())
        g_loopState.wait(s);
    if (g_loopState.load() == LoopState::Lost)
        return;  // its thread stays where the lost display left it
    g_displayThread->join();
    delete g_displayThread;
    g_displayThread = nullptr;
}

void StartDisplay() {
    std::call_once(g_once, [] {
        const char* choice = std::getenv("OSTREL_DISPLAY");
        bool wantSdl = false;
        if (choice && std::strcmp(choice, "sdl") == 0)
            wantSdl = true;
        else if (choice && std::strcmp(choice, "headless") == 0)
            wantSdl = false;
        else
            wantSdl = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
        if (!ManualClock())
            InitClock(false);
        // A program started hidden shows nothing of its own: it opens no
        // window on the screen (its windows, a tray icon included, are kept
        // as on the headless display).
        if (!wantSdl || GetStartupShowCommand() == SW_HIDE)
            return;
        auto* started = new std::promise<bool>();
        auto result = started->get_future();
        auto* thread = new std::thread([started] {
            SetThreadName("display");
            SdlLoop(started);
            delete started;
        });
        g_displayThreadId.store(thread->get_id());
        if (result.get()) {
            g_backend.store(Backend::Sdl);
            std::lock_guard<std::mutex> lock(g_stopMutex);
            g_displayThread = thread;
            // The process's end (a return from main, exit) stops the display
            // before the window layer's tables that its input reaches are
            // destroyed: they were built before this point, so they go after.
            std::atexit(StopDisplay);
        } else {
            thread->join();
            delete thread;
            std::fprintf(stderr, "%s: the SDL display cannot be opened (%s): running headless\n",
                         program_invocation_short_name, g_sdlFailure.c_str());
        }
    });
}

Backend ActiveBackend() {
    return g_backend.load();
}

bool DumpFramePng(const std::string& path) {
    Surface frame(SCREEN_WIDTH, SCREEN_HEIGHT);
    ComposeFrame(frame);
    return WriteSurfacePng(frame, path);
}

namespace {

// Has the display thread read the window back once it has presented what
// is drawn so far.
bool ReadBackFromWindow(ShotRequest& req) {
    auto result = req.done.get_future();
    {
        std::lock_guard<std::mutex> lock(g_shotMutex);
        g_shot = &req;
    }
    BumpFrameForDisplay();
    if (result.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        std::lock_guard<std::mutex> lock(g_shotMutex);
        if (g_shot == &req) {
            g_shot = nullptr;
            return false;
        }
    }
    return result.get();
}

}  // namespace

bool ScreenshotPng(const std::string& path) {
    if (ActiveBackend() != Backend::Sdl)
        return DumpFramePng(path);
    ShotRequest req;
    req.path = path;
    return ReadBackFromWindow(req);
}

bool ReadPresentedFrame(Surface& out) {
    if (ActiveBackend() != Backend::Sdl)
        return false;
    ShotRequest req;
    req.frame = &out;
    return ReadBackFromWindow(req);
}

bool PushSdlKey(UINT vk, bool down) {
    if (ActiveBackend() != Backend::Sdl || g_stopping.load())
        return false;
    SDL_Keycode key = 0;
    if (vk >= 'A' && vk <= 'Z')
        key = static_cast<SDL_Keycode>(SDLK_a + static_cast<int>(vk - 'A'));
    else if (vk >= '0' && vk <= '9')
        key = static_cast<SDL_Keycode>(SDLK_0 + static_cast<int>(vk - '0'));
    else
        return false;
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = g_windowId.load();
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = key;
    if (SDL_PushEvent(&e) != 1)
        return false;
    WakeSdlLoop();
    return true;
}

bool PushSdlMouseButton(bool down, int x, int y) {
    if (ActiveBackend() != Backend::Sdl || g_stopping.load())
        return false;
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.windowID = g_windowId.load();
    e.button.which = 0;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = x;
    e.button.y = y;
    if (SDL_PushEvent(&e) != 1)
        return false;
    WakeSdlLoop();
    return true;
}

}  // namespace ui
