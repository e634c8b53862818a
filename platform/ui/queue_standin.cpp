/*
 * Gives each thread its own message queue, kept in a map under a number the thread gets on first
 * request. Posting appends to the target's queue and wakes it; GetMessage and PeekMessage scan the
 * caller's queue from the front, the former sleeping until a message matches. The map's lock is
 * released before a queue's is taken.
 */
#include "platform/ui/queue.h"

#if !OSTREL_PLATFORM_MSGQUEUE

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace {

struct Queue {
  std::mutex m;
  std::condition_variable cv;
  std::deque<MSG> msgs;
};

std::mutex g_mutex;
std::map<DWORD, std::shared_ptr<Queue>>& Queues() {
  static std::map<DWORD, std::shared_ptr<Queue>> q;
  return q;
}
std::atomic<DWORD> g_nextThread{1};

// The shared pointer keeps the queue usable after g_mutex is released. Without create, a thread
// that has no queue yields null, and a post to it fails.
std::shared_ptr<Queue> QueueOf(DWORD id, bool create) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto& q = Queues()[id];
  if (!q && create) q = std::make_shared<Queue>();
  return q;
}

// A null hwnd accepts every window's messages, and lo and hi both 0 turn the range off. WM_QUIT is
// filtered like the rest.
bool Matches(const MSG& m, HWND hwnd, UINT lo, UINT hi) {
  if (hwnd && m.hwnd != hwnd) return false;
  if (lo == 0 && hi == 0) return true;
  return m.message >= lo && m.message <= hi;
}

}  // namespace

DWORD GetCurrentThreadId() {
  thread_local DWORD id = g_nextThread.fetch_add(1);
  return id;
}

namespace uiqueue {
void EnsureQueue() { QueueOf(GetCurrentThreadId(), true); }
bool PostToThread(DWORD threadId, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto q = QueueOf(threadId, false);
  if (!q) return false;
  {
    std::lock_guard<std::mutex> lock(q->m);
    MSG m;
    m.hwnd = hwnd;
    m.message = msg;
    m.wParam = wParam;
    m.lParam = lParam;
    q->msgs.push_back(m);
  }
  q->cv.notify_all();
  return true;
}
}  // namespace uiqueue

BOOL PostThreadMessage(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam) {
  return uiqueue::PostToThread(threadId, nullptr, msg, wParam, lParam);
}

BOOL GetMessage(MSG* out, HWND hwnd, UINT lo, UINT hi) {
  auto q = QueueOf(GetCurrentThreadId(), true);
  std::unique_lock<std::mutex> lock(q->m);
  while (true) {
    for (auto it = q->msgs.begin(); it != q->msgs.end(); ++it) {
      if (!Matches(*it, hwnd, lo, hi)) continue;
      MSG m = *it;
      q->msgs.erase(it);
      if (out) *out = m;
      return m.message != WM_QUIT;
    }
    // Waiting gives up the queue's lock so that posters can get in; the scan then restarts, as the
    // new message may not match.
    q->cv.wait(lock);
  }
}

BOOL PeekMessage(MSG* out, HWND hwnd, UINT lo, UINT hi, UINT remove) {
  auto q = QueueOf(GetCurrentThreadId(), true);
  std::lock_guard<std::mutex> lock(q->m);
  for (auto it = q->msgs.begin(); it != q->msgs.end(); ++it) {
    if (!Matches(*it, hwnd, lo, hi)) continue;
    if (out) *out = *it;
    if (remove & PM_REMOVE) q->msgs.erase(it);
    return TRUE;
  }
  return FALSE;
}

void PostQuitMessage(int exitCode) {
  PostThreadMessage(GetCurrentThreadId(), WM_QUIT, static_cast<WPARAM>(exitCode), 0);
}

UINT RegisterWindowMessage(LPCTSTR name) {
  static std::mutex m;
  static std::map<std::wstring, UINT> names;
  if (!name || !*name) return 0;
  std::lock_guard<std::mutex> lock(m);
  auto [it, added] = names.emplace(name, 0);
  // The size already counts the new entry: the first name gets 0xC000, the second 0xC001.
  if (added) it->second = 0xC000 + static_cast<UINT>(names.size() - 1);
  return it->second;
}

#endif
