// Per-thread message queues. A thread gets its queue at its first
// GetMessage / PeekMessage (or EnsureMessageQueue); posting is safe from any
// thread. Windows belong to the thread that created them: the window layer
// registers each HWND with its owner (RegisterWindowThread), and PostMessage
// then lands in that thread's queue, so there is only one queue per thread.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/types.h"

struct HWND__;
using HWND = HWND__*;

struct POINT {
    LONG x;
    LONG y;
};

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};

constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_USER = 0x0400;
constexpr UINT WM_APP = 0x8000;
constexpr UINT PM_NOREMOVE = 0;
constexpr UINT PM_REMOVE = 1;
constexpr DWORD INFINITE = 0xFFFFFFFFu;
constexpr DWORD ERROR_INVALID_THREAD_ID = 1444;
constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;

// The calling thread's id (the host thread id).
DWORD GetCurrentThreadId();
// Makes sure the calling thread has a queue (so others may post to it).
void EnsureMessageQueue();

// FALSE (ERROR_INVALID_THREAD_ID) when that thread has no queue.
BOOL PostThreadMessage(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam);
// hwnd null posts to the calling thread; otherwise to the window's owner.
BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// The same for a message that may wait up to withinMs for the owner: when
// the owner sleeps to a timer deadline no further away, it is left asleep
// and takes the message at that deadline (one wake-up instead of two);
// otherwise it is woken as by PostMessage. Messages keep their order.
BOOL PostMessageWithin(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, DWORD withinMs);
BOOL PostThreadMessageWithin(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam, DWORD withinMs);

struct ThreadQueue;
// A poster's hold on the queue of a thread it posts to again and again (a
// serial port's news): PostWithin is PostThreadMessageWithin, but the
// thread's queue is looked up in the registry once, and again only when it
// is another thread's or has gone with its thread. Posts may come from
// several threads at once.
class HeldThreadQueue {
public:
    HeldThreadQueue();
    ~HeldThreadQueue();
    HeldThreadQueue(const HeldThreadQueue&) = delete;
    HeldThreadQueue& operator=(const HeldThreadQueue&) = delete;

    BOOL PostWithin(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam, DWORD withinMs);

private:
    ThreadQueue* LookUp(DWORD threadId);

    std::atomic<ThreadQueue*> m_queue{nullptr};  // the queue posted to, kept alive by m_kept
    std::mutex m_lock;                           // guards m_kept
    std::vector<std::shared_ptr<ThreadQueue>> m_kept;
};
// Posts into the calling thread's own queue, for a window the caller knows
// to be its own (no look-up of the owner), stamped with `time`: the tick
// count (GetTickCount) the caller has just read.
BOOL PostMessageToOwnQueue(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, DWORD time);
// Waits for a message that passes the filters (hwnd null: any; min = max = 0:
// any). Returns 0 for WM_QUIT (delivered once the other posted messages are
// gone), -1 for a null msg, else non-zero.
BOOL GetMessage(MSG* msg, HWND hwnd, UINT msgMin, UINT msgMax);
// The same without waiting; PM_REMOVE takes the message out of the queue.
BOOL PeekMessage(MSG* msg, HWND hwnd, UINT msgMin, UINT msgMax, UINT removeMsg);
// Runs the tasks queued for the calling thread (PostThreadTask), as
// GetMessage and PeekMessage do first, without running the hook or looking
// at the messages.
void RunThreadTasks();
// Waits until a message is queued or the time is up (ms, INFINITE);
// TRUE when a message is there.
BOOL WaitMessageTimeout(DWORD ms);
// Sleeps like Sleep(ms) but ends as soon as a message is queued for the
// calling thread (the thread's hook runs first and its timers end the wait
// when they fall due); TRUE when a message is there. An idle thread wakes
// once, at the end; on the real clock the end of a sleep of whole 10 ms is
// the next point of the common 10 ms grid (platform/tickgrid.h) at or after
// ms, where the other periodic work wakes too.
BOOL SleepUntilMessage(DWORD ms);
void PostQuitMessage(int exitCode);

// Process-wide ids from 0xC000 upward, one per name (case-insensitive);
// 0 for an empty name.
UINT RegisterWindowMessage(LPCTSTR name);

// Window owners, for the window layer.
void RegisterWindowThread(HWND hwnd, DWORD threadId);
void UnregisterWindowThread(HWND hwnd);
DWORD GetWindowThreadId(HWND hwnd);  // 0 when the window is unknown

// The calling thread's hook: called by GetMessage and PeekMessage each time
// before they look at the queue. It may post messages that are due (timers)
// and returns the longest GetMessage may sleep before calling it again
// (INFINITE: until something is posted). An empty function removes it. A
// hook that is a plain function is called as it is, without a copy.
using MessageHook = std::function<DWORD()>;
using MessageHookFn = DWORD (*)();
void SetThreadMessageHook(MessageHook hook);

// How a message taken outside the window layer's own loops (core's
// WaitPumping) is translated and dispatched: the window layer installs its
// TranslateMessage and DispatchMessage here when a program links it. Without
// one, DispatchTakenMessage drops the message.
using MessageDispatcher = void (*)(const MSG& msg);
void SetMessageDispatcher(MessageDispatcher dispatcher);
void DispatchTakenMessage(const MSG& msg);

// The calling thread's handler of one message posted to the thread (hwnd
// null), such as a serial port's news: the window layer's DispatchMessage
// hands it such a message, so its owner needs no window. An empty function
// removes it.
using ThreadMessageHandler = std::function<void(WPARAM wParam, LPARAM lParam)>;
void SetThreadMessageHandler(UINT msg, ThreadMessageHandler handler);
// Hands a thread message to the calling thread's handler of it; false when
// it has none (or the message is a window's).
bool HandleThreadMessage(const MSG& msg);

// Runs fn on the thread that owns the queue, inside its next GetMessage,
// PeekMessage or WaitMessageTimeout (cross-thread calls are built on this).
// FALSE when that thread has no queue.
BOOL PostThreadTask(DWORD threadId, std::function<void()> fn);

// Wakes the waiting GetMessage of every thread, so its hook runs again
// (the manual clock does this after each move).
void WakeAllMessageQueues();
