// Internals shared by the window layer's sources (not for other folders).
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/window.h"

namespace ui::detail {

// The pixels of a shown top-level window, drawn by its thread; made when the
// window is first drawn and let go when it hides. Each DC on it holds it.
struct TopSurface {
    Surface back;
    bool published = false;  // shown on the screen since the window was shown
};

struct Window {
    HWND handle = nullptr;
    std::wstring cls;
    WindowProcFn classProc = nullptr;
    WindowHandler* handler = nullptr;
    Window* parent = nullptr;       // child windows
    Window* owner = nullptr;        // top-level windows made with a parent but without WS_CHILD
    std::vector<Window*> children;  // z-order, last on top
    DWORD thread = 0;
    RECT rect;  // outer rectangle: in the parent's client area, or on the screen
    DWORD style = 0;
    DWORD exStyle = 0;
    int id = 0;
    std::wstring text;
    void* createParams = nullptr;
    bool destroying = false;
    bool destroyed = false;
    RectList dirty;  // update region, client coordinates
    bool erase = false;
    RectList paintRgn;  // the update region taken by the paint under way
    bool paintErase = false;
    bool topLevel = false;
    std::shared_ptr<TopSurface> top;  // top-level windows: null until drawn
    // Built-in control state
    UINT buttonState = 0;
    bool tracking = false;
    HBITMAP image = nullptr;
    HFONT font = nullptr;            // WM_SETFONT; null: the stock font
    bool paintsWholeClient = false;  // its paint sets every pixel of its client area
    // Its last drawable area cut by its shown children (WS_CLIPCHILDREN): the
    // area before the cut, the children's rectangles and the result, taken
    // again while both are the same (a screen repainted with its layout as it was).
    struct ChildCut {
        std::vector<RECT> area;
        std::vector<RECT> children;
        RectList result;
    };
    ChildCut childCut;
    int dialogResult = 0;
    int publishedTitle = 0;  // entry in the cross-process table of shown windows
};

extern std::recursive_mutex g_mutex;
Window* Find(HWND h);
RECT Insets(const Window* w);
POINT OuterOrigin(const Window* w);
POINT ClientOrigin(const Window* w);
Window* TopOf(Window* w);
bool VisibleChain(const Window* w);
void BumpFrame();
// Brings the screen up to date over a screen area: each shown top-level
// window copies its visible part there (now when it belongs to the calling
// thread, else on its own thread); uncovered parts turn black.
void RecomposeLocked(const RECT& screenArea);
WindowProcFn ClassProcFor(const std::wstring& cls);
std::vector<HWND>& ModalStack(DWORD thread);
void RecordText(const TextDrawRecord& r);
void UpdatePublishedTitle(Window* w);
wchar_t CharOfKey(UINT vk, bool shift);
// Lets the buzzer's tones play through SDL audio (platform/sound.h).
void InstallSdlSound();

}  // namespace ui::detail
