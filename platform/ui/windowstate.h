// The window tree's state and the steps that the window layer's sources
// (tree, messages, painting, compositor, timers, input, harness) share.
// Everything here is guarded by g_mutex unless said otherwise.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/ui/internal.h"

namespace ui::detail {

struct ThreadState {
    bool paintPosted = false;
    std::vector<HWND> modal;
};

struct Timer {
    HWND hwnd = nullptr;
    UINT_PTR id = 0;
    UINT period = 10;
    DWORD due = 0;
    DWORD thread = 0;
    bool pending = false;
    TIMERPROC proc = nullptr;
};

// A token that WaitIdle posts to a thread; the thread sets it once its
// queue is empty.
struct SyncToken {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
};

constexpr UINT WM_OSTREL_PAINT = 0x03F0;
constexpr UINT WM_OSTREL_SYNC = 0x03F1;
// A touch or pointer event on its way: wParam the WM_ message and its key
// flags (high word), lParam the screen point. It is routed to its window when
// its thread takes it, so a capture that the thread set or released while the
// event waited is honoured.
constexpr UINT WM_OSTREL_POINTER = 0x03F2;

// Hands a WM_OSTREL_POINTER event to the window that takes it now.
void DeliverPointer(const MSG& m);

extern std::unordered_map<std::uintptr_t, std::unique_ptr<Window>> g_windows;
extern std::vector<Window*> g_tops;  // z-order, last is on top
extern HWND g_capture;
extern HWND g_focus;
extern std::map<DWORD, ThreadState> g_threads;
extern std::map<std::pair<std::uintptr_t, UINT_PTR>, Timer> g_timers;
extern std::map<std::uintptr_t, std::shared_ptr<SyncToken>> g_syncs;
extern std::uintptr_t g_nextSync;
extern std::function<void()> g_wake;  // tells the display that something changed

inline std::uintptr_t Key(HWND h) {
    return reinterpret_cast<std::uintptr_t>(h);
}

// tree (window.cpp)
void EnsureThreadState(DWORD t);
RECT ClientBox(const Window* w);
RECT ScreenRectOf(const Window* w);

// messages
LRESULT CallWindow(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// painting
enum class Children { ByStyle, All, None };
void InvalidateArea(Window* w, const RectList* area, bool erase, Children children);
void InvalidateLocked(Window* w, const RECT* r, bool erase);
void ValidateArea(Window* w, const RectList* area, Children children);
void CollectThreadPaint(Window* w, std::vector<HWND>& out);
void PaintInOnePass(const std::vector<HWND>& order);
void PaintThread(DWORD thread);
RectList VisibleAreaLocked(Window* w, bool whole, const RectList* paint, POINT* originOut);
HDC MakeWindowDC(Window* w, bool whole, const RectList* paint);

// compositor
RectList UncoveredLocked(Window* top);
TopSurface* EnsureSurface(Window* w);
void DrawFrame(Window* w);
void Publish(Window* top, RECT area);
void Publish(Window* top, std::span<const RECT> areas);
void DropSurface(Window* w);
void RecomposeArea(const RECT& screenArea);

// timers
DWORD NowMs();
void EnsureThreadHook();

// input
Window* HitTest(POINT p, bool* blocked);
// The window that takes a pointer event at a screen point now.
Window* PointerTarget(POINT p);
bool BlockedByModal(Window* w);
Window* ModalTopLocked();

}  // namespace ui::detail
