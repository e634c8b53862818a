// Internals shared by the window layer's sources (not for other folders).
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/window.h"

namespace ui::detail {

struct TopSurface {
  Surface back;   // drawn by the owning thread
  Surface front;  // what the display shows; copied from back when drawing ends
  std::mutex frontLock;
};

struct Window {
  HWND handle = nullptr;
  std::wstring cls;
  WindowProcFn classProc = nullptr;
  WindowHandler* handler = nullptr;
  Window* parent = nullptr;  // child windows
  Window* owner = nullptr;   // top-level windows made with a parent but without WS_CHILD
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
  RECT dirty;
  bool erase = false;
  RECT paintRect;
  bool paintErase = false;
  std::unique_ptr<TopSurface> top;
  // Built-in control state
  UINT buttonState = 0;
  bool tracking = false;
  HBITMAP image = nullptr;
  HFONT font = nullptr;  // WM_SETFONT; null: the stock font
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
WindowProcFn ClassProcFor(const std::wstring& cls);
std::vector<HWND>& ModalStack(DWORD thread);
void RecordText(const TextDrawRecord& r);
void UpdatePublishedTitle(Window* w);
wchar_t CharOfKey(UINT vk, bool shift);
// Lets the buzzer's tones play through SDL audio (platform/sound.h).
void InstallSdlSound();

}  // namespace ui::detail
