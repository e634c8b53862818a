// The per-thread message queue the windows are built on. The queue belongs
// to platform/msgqueue.h; until that header is in this tree, a stand-in with
// the same calls is compiled from queue_standin.cpp.
#pragma once

#include "platform/types.h"
#include "platform/ui/wintypes.h"

struct HWND__;
using HWND = HWND__*;

#if __has_include("platform/msgqueue.h")
#include "platform/msgqueue.h"
#define OSTREL_PLATFORM_MSGQUEUE 1
#else
#define OSTREL_PLATFORM_MSGQUEUE 0

struct MSG {
  HWND hwnd = nullptr;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  DWORD time = 0;
  POINT pt;
};
using LPMSG = MSG*;

constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;
constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_QUIT = 0x0012;

DWORD GetCurrentThreadId();
BOOL PostThreadMessage(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL GetMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax);
BOOL PeekMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT remove);
void PostQuitMessage(int exitCode);
UINT RegisterWindowMessage(LPCTSTR name);
#endif

namespace uiqueue {
// Posts a message for a window to the queue of the thread that owns it.
bool PostToThread(DWORD threadId, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Creates the calling thread's queue (a thread gets one when it makes a window).
void EnsureQueue();
}  // namespace uiqueue
