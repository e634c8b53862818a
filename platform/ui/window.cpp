#include "platform/ui/window.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>

#include "platform/ui/internal.h"
#include "platform/ui/resource.h"

namespace ui::detail {

std::recursive_mutex g_mutex;

namespace {

std::unordered_map<std::uintptr_t, std::unique_ptr<Window>> g_windows;
std::vector<Window*> g_tops;  // z-order, last is on top
std::uintptr_t g_nextHandle = 0x100;
HWND g_capture = nullptr;
HWND g_focus = nullptr;
std::atomic<unsigned> g_frameSerial{0};
std::function<void()> g_wake;
bool g_keyDown[256] = {};
POINT g_cursorPos{0, 0};

struct ThreadState {
  bool paintPosted = false;
  std::vector<HWND> modal;
};
std::map<DWORD, ThreadState> g_threads;

struct Timer {
  HWND hwnd = nullptr;
  UINT_PTR id = 0;
  UINT period = 10;
  DWORD due = 0;
  DWORD thread = 0;
  bool pending = false;
  TIMERPROC proc = nullptr;
};
std::map<std::pair<std::uintptr_t, UINT_PTR>, Timer> g_timers;
UINT_PTR g_nextThreadTimer = 0x7000;

int g_cursorCount = 0;
bool g_waitCursor = false;
int g_waitCount = 0;  // wait cursors shown by CWaitCursor and BeginWaitCursor

constexpr UINT WM_OSTREL_PAINT = 0x03F0;
constexpr UINT WM_OSTREL_SYNC = 0x03F1;

struct SyncToken {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
};
std::map<std::uintptr_t, std::shared_ptr<SyncToken>> g_syncs;
std::uintptr_t g_nextSync = 1;

struct SentMessage {
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
  LRESULT result = 0;
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
};

std::mutex g_logMutex;
std::vector<TextDrawRecord> g_textLog;

std::uintptr_t Key(HWND h) { return reinterpret_cast<std::uintptr_t>(h); }

thread_local WindowHandler* t_nextHandler = nullptr;
WindowHandler* TakeNextHandler() {
  WindowHandler* h = t_nextHandler;
  t_nextHandler = nullptr;
  return h;
}

}  // namespace

Window* Find(HWND h) {
  auto it = g_windows.find(Key(h));
  return it == g_windows.end() || it->second->destroyed ? nullptr : it->second.get();
}

RECT Insets(const Window* w) {
  RECT in{};
  auto add = [&](int l, int t, int r, int b) {
    in.left += l, in.top += t, in.right += r, in.bottom += b;
  };
  if ((w->style & WS_CAPTION) == WS_CAPTION) add(3, 26, 3, 3);
  else if (w->style & (WS_BORDER | WS_DLGFRAME)) add(1, 1, 1, 1);
  if (w->exStyle & WS_EX_CLIENTEDGE) add(2, 2, 2, 2);
  else if (w->exStyle & WS_EX_STATICEDGE) add(1, 1, 1, 1);
  return in;
}

// Screen position of a window's outer top-left corner.
POINT OuterOrigin(const Window* w) {
  POINT p{w->rect.left, w->rect.top};
  for (const Window* a = w->parent; a; a = a->parent) {
    RECT in = Insets(a);
    p.x += a->rect.left + in.left;
    p.y += a->rect.top + in.top;
  }
  return p;
}

POINT ClientOrigin(const Window* w) {
  POINT p = OuterOrigin(w);
  RECT in = Insets(w);
  return POINT{p.x + in.left, p.y + in.top};
}

Window* TopOf(Window* w) {
  while (w && w->parent) w = w->parent;
  return w;
}

bool VisibleChain(const Window* w) {
  for (; w; w = w->parent)
    if (!(w->style & WS_VISIBLE)) return false;
  return true;
}

void BumpFrame() {
  g_frameSerial.fetch_add(1, std::memory_order_release);
  if (g_wake) g_wake();
}

namespace {

void EnsureThreadState(DWORD t) { g_threads[t]; }

void PostPaint(Window* w) {
  auto& st = g_threads[w->thread];
  if (st.paintPosted) return;
  st.paintPosted = true;
  PostThreadMessage(w->thread, WM_OSTREL_PAINT, 0, 0);
}

RECT ClientBox(const Window* w) {
  RECT in = Insets(w);
  return RECT{0, 0, std::max<LONG>(0, w->rect.right - w->rect.left - in.left - in.right),
              std::max<LONG>(0, w->rect.bottom - w->rect.top - in.top - in.bottom)};
}

enum class Children { ByStyle, All, None };

// Adds part of a window's client area (null = all) to its update region;
// the children it covers too unless the window clips its children (or the
// caller says otherwise).
void InvalidateArea(Window* w, const RectList* area, bool erase, Children children) {
  RectList add(ClientBox(w));
  if (area) add.Intersect(*area);
  if (add.Empty()) return;
  w->dirty.Add(add);
  w->erase = w->erase || erase;
  const bool down = children == Children::All || (children == Children::ByStyle && !(w->style & WS_CLIPCHILDREN));
  if (down) {
    for (Window* c : w->children) {
      if (!(c->style & WS_VISIBLE) || c->destroying) continue;
      RectList hit = add;
      hit.Intersect(c->rect);
      if (hit.Empty()) continue;
      RECT cin = Insets(c);
      hit.Offset(-(c->rect.left + cin.left), -(c->rect.top + cin.top));
      InvalidateArea(c, &hit, erase, children);
    }
  }
  if (VisibleChain(w)) PostPaint(w);
}

void InvalidateLocked(Window* w, const RECT* r, bool erase) {
  if (!r) {
    InvalidateArea(w, nullptr, erase, Children::ByStyle);
    return;
  }
  RectList area(*r);
  InvalidateArea(w, &area, erase, Children::ByStyle);
}

// Takes part of a window's client area (null = all) out of its update region.
void ValidateArea(Window* w, const RectList* area, Children children) {
  if (area) w->dirty.Subtract(*area);
  else w->dirty.Clear();
  if (w->dirty.Empty()) w->erase = false;
  const bool down = children == Children::All || (children == Children::ByStyle && !(w->style & WS_CLIPCHILDREN));
  if (!down) return;
  for (Window* c : w->children) {
    RectList hit = area ? *area : RectList(ClientBox(w));
    hit.Intersect(c->rect);
    if (hit.Empty()) continue;
    RECT cin = Insets(c);
    hit.Offset(-(c->rect.left + cin.left), -(c->rect.top + cin.top));
    ValidateArea(c, &hit, children);
  }
}

RECT ScreenRectOf(const Window* w) {
  POINT o = OuterOrigin(w);
  return RECT{o.x, o.y, o.x + (w->rect.right - w->rect.left), o.y + (w->rect.bottom - w->rect.top)};
}

void DrawFrameInto(Window* w, Surface& s) {
  // The non-client border of a top-level window.
  RECT in = Insets(w);
  if (in.left || in.top || in.right || in.bottom) {
    for (int y = 0; y < s.height; ++y) {
      std::uint32_t* row = s.Row(y);
      const bool band = y < in.top || y >= s.height - in.bottom;
      const std::uint32_t c = y < in.top && in.top > 3 ? 0x1F4E79 : 0x404040;
      if (band) {
        std::fill(row, row + s.width, c);
        continue;
      }
      std::fill(row, row + std::min<int>(s.width, in.left), c);
      std::fill(row + std::max<int>(0, s.width - in.right), row + s.width, c);
    }
  }
  if (in.top > 3 && !w->text.empty()) {
    HDC dc = CreateSurfaceDC(&s, POINT{0, 0}, RECT{0, 0, s.width, in.top}, nullptr);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, 0xFFFFFF);
    HFONT f = CreateFont(-14, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, L"");
    HGDIOBJ old = SelectObject(dc, f);
    TextOut(dc, 6, 5, w->text.c_str(), static_cast<int>(w->text.size()));
    SelectObject(dc, old);
    DeleteObject(f);
    DeleteDC(dc);
  }
}

// Screen state shared with the displays: the composed 800 x 480 frame and
// the parts of it changed since the display last presented.
struct ScreenState {
  std::mutex lock;
  Surface frame;
  RectList changed;
  std::vector<RECT> lastPresented;
};
ScreenState& TheScreen() {
  static ScreenState s;
  return s;
}

constexpr RECT kScreenRect{0, 0, SCREEN_WIDTH, SCREEN_HEIGHT};

// Notes a changed screen area for the display. Many small changes are kept
// as their bounds, so that a busy screen is presented in few passes.
void NoteChangedLocked(ScreenState& sc, const RECT& r) {
  sc.changed.Add(r);
  if (sc.changed.Rects().size() > 24) sc.changed = RectList(sc.changed.Bounds());
}

void EnsureFrameLocked(ScreenState& sc) {
  if (sc.frame.width != SCREEN_WIDTH || sc.frame.height != SCREEN_HEIGHT) sc.frame = Surface(SCREEN_WIDTH, SCREEN_HEIGHT);
}

// The part of a shown top-level window that no window above it covers, on the screen.
RectList UncoveredLocked(Window* top) {
  RectList vis(ScreenRectOf(top));
  vis.Intersect(kScreenRect);
  auto self = std::find(g_tops.begin(), g_tops.end(), top);
  if (self == g_tops.end()) return RectList();
  for (auto it = self + 1; it != g_tops.end() && !vis.Empty(); ++it)
    if (((*it)->style & WS_VISIBLE) && !(*it)->destroying) vis.Subtract(ScreenRectOf(*it));
  return vis;
}

void DrawFrame(Window* w);
void Publish(Window* top, RECT area);

// The surface of a top-level window, made when it is first drawn.
TopSurface* EnsureSurface(Window* w) {
  const int ww = std::max<LONG>(1, w->rect.right - w->rect.left);
  const int hh = std::max<LONG>(1, w->rect.bottom - w->rect.top);
  if (w->top && w->top->back.width == ww && w->top->back.height == hh) return w->top.get();
  w->top = std::make_shared<TopSurface>();
  w->top->back = Surface(ww, hh);
  DrawFrameInto(w, w->top->back);
  return w->top.get();
}

// Draws the frame again into an existing surface (a new one gets it when made).
void DrawFrame(Window* w) {
  if (!w->topLevel || !w->top || !(w->style & WS_VISIBLE)) return;
  TopSurface* t = EnsureSurface(w);
  DrawFrameInto(w, t->back);
  Publish(w, RECT{0, 0, t->back.width, t->back.height});
}

// Copies the drawn part of a top-level window's surface (area in its own
// coordinates) to the screen where no window above covers it.
void Publish(Window* top, RECT area) {
  if (!top || !top->top || !(top->style & WS_VISIBLE) || top->destroying) return;
  const Surface& back = top->top->back;
  RECT full{0, 0, back.width, back.height};
  if (!top->top->published) {
    // First drawing since the window was shown: all of it, frame included.
    top->top->published = true;
    area = full;
  }
  if (!IntersectRect(&area, &area, &full)) return;
  const POINT o{top->rect.left, top->rect.top};
  RectList vis = UncoveredLocked(top);
  RECT onScreen = area;
  OffsetRect(&onScreen, o.x, o.y);
  vis.Intersect(onScreen);
  if (vis.Empty()) return;
  ScreenState& sc = TheScreen();
  {
    std::lock_guard<std::mutex> lock(sc.lock);
    EnsureFrameLocked(sc);
    for (const RECT& r : vis.Rects()) {
      for (int y = r.top; y < r.bottom; ++y)
        std::copy(back.Row(y - o.y) + (r.left - o.x), back.Row(y - o.y) + (r.right - o.x), sc.frame.Row(y) + r.left);
      NoteChangedLocked(sc, r);
    }
  }
  BumpFrame();
}

// A top-level window's surface goes when it hides (it is drawn afresh when shown).
void DropSurface(Window* w) {
  if (w->topLevel) w->top.reset();
}

void RecomposeArea(const RECT& screenArea) {
  RECT area;
  if (!IntersectRect(&area, &screenArea, &kScreenRect)) return;
  RectList bare(area);
  const DWORD me = GetCurrentThreadId();
  for (Window* t : g_tops) {
    if (!(t->style & WS_VISIBLE) || t->destroying) continue;
    RECT sr = ScreenRectOf(t), hit;
    if (!IntersectRect(&hit, &sr, &area)) continue;
    bare.Subtract(sr);
    OffsetRect(&hit, -t->rect.left, -t->rect.top);
    if (!t->top) {
      // Never drawn (it was covered): it paints what comes to view.
      RectList client(hit);
      RECT in = Insets(t);
      client.Offset(-in.left, -in.top);
      InvalidateArea(t, &client, true, Children::All);
      continue;
    }
    if (t->thread == me) {
      Publish(t, hit);
    } else {
      // Another thread draws that surface: it copies its own pixels.
      HWND h = t->handle;
      PostThreadTask(t->thread, [h, hit] {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        if (Window* w = Find(h)) Publish(w, hit);
      });
    }
  }
  if (bare.Empty()) return;
  ScreenState& sc = TheScreen();
  {
    std::lock_guard<std::mutex> lock(sc.lock);
    EnsureFrameLocked(sc);
    for (const RECT& r : bare.Rects()) {
      for (int y = r.top; y < r.bottom; ++y) std::fill(sc.frame.Row(y) + r.left, sc.frame.Row(y) + r.right, 0u);
      NoteChangedLocked(sc, r);
    }
  }
  BumpFrame();
}

void CollectThreadPaint(Window* w, std::vector<HWND>& out) {
  if (!(w->style & WS_VISIBLE)) return;
  if (!w->dirty.Empty()) out.push_back(w->handle);
  for (Window* c : w->children) CollectThreadPaint(c, out);
}

LRESULT CallWindow(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  WindowHandler* handler = nullptr;
  WindowProcFn proc = nullptr;
  {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    Window* w = Find(hwnd);
    if (!w) return 0;
    handler = w->handler;
    proc = w->classProc;
  }
  if (handler) return handler->HandleMessage(hwnd, msg, wParam, lParam);
  return proc ? proc(hwnd, msg, wParam, lParam) : DefWindowProc(hwnd, msg, wParam, lParam);
}

void PaintWindowNow(HWND hwnd) {
  {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    Window* w = Find(hwnd);
    if (!w || w->dirty.Empty()) return;
    w->paintRgn = w->dirty;
    w->paintErase = w->erase;
    w->dirty.Clear();
    w->erase = false;
  }
  CallWindow(hwnd, WM_PAINT, 0, 0);
}

// While a thread paints its windows in one pass, what they draw reaches the
// screen once, at the end of the pass (a parent and its buttons in one copy).
struct PaintPass {
  std::vector<std::pair<HWND, RectList>> drawn;  // top-level window, its drawn area
};
thread_local PaintPass* t_paintPass = nullptr;

void PaintInOnePass(const std::vector<HWND>& order) {
  PaintPass pass;
  PaintPass* outer = t_paintPass;
  if (!outer) t_paintPass = &pass;
  for (HWND h : order) PaintWindowNow(h);
  if (outer) return;
  t_paintPass = nullptr;
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  for (auto& [h, area] : pass.drawn)
    if (Window* top = Find(h))
      for (const RECT& r : area.Rects()) Publish(top, r);
}

void PaintThread(DWORD thread) {
  std::vector<HWND> order;
  {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    g_threads[thread].paintPosted = false;
    for (Window* t : g_tops)
      if (t->thread == thread) CollectThreadPaint(t, order);
  }
  PaintInOnePass(order);
}

void DestroyLocked(Window* w, std::vector<HWND>& order) {
  order.push_back(w->handle);
  for (Window* c : w->children) DestroyLocked(c, order);
}

DWORD NowMs() { return GetTickCount(); }

bool Due(DWORD due, DWORD now) { return static_cast<std::int32_t>(now - due) >= 0; }

// Posts WM_TIMER for every window timer due at now (of one thread, or of all
// when thread is 0).
void FireWindowTimersOf(DWORD thread, DWORD now) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  for (auto& [key, t] : g_timers) {
    if (thread && t.thread != thread) continue;
    if (!Due(t.due, now)) continue;
    if (!t.pending) {
      t.pending = true;
      if (t.hwnd) ::PostMessage(t.hwnd, WM_TIMER, t.id, reinterpret_cast<LPARAM>(t.proc));
      else PostThreadMessage(t.thread, WM_TIMER, t.id, reinterpret_cast<LPARAM>(t.proc));
    }
    t.due += t.period;
    if (Due(t.due, now)) t.due = now + t.period;  // no burst after a stall
  }
}

void FireWindowTimers(DWORD now) { FireWindowTimersOf(0, now); }

// The window timers of one thread, run from its message queue: due timers
// are posted before the queue is looked at, and the wait ends at the next
// deadline.
DWORD ThreadTimerHook() {
  const DWORD me = GetCurrentThreadId();
  const DWORD now = NowMs();
  FireWindowTimersOf(me, now);
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  DWORD wait = INFINITE;
  for (auto& [key, t] : g_timers) {
    if (t.thread != me) continue;
    const DWORD left = Due(t.due, now) ? 0 : t.due - now;
    if (wait == INFINITE || left < wait) wait = left;
  }
  return wait;
}

void EnsureThreadHook() {
  thread_local bool installed = false;
  if (installed) return;
  installed = true;
  EnsureMessageQueue();
  SetThreadMessageHook(ThreadTimerHook);
}

}  // namespace

// A shown top-level window with a title is listed for the other programs
// of the panel (FindWindow across processes).
void UpdatePublishedTitle(Window* w) {
  if (w->parent) return;
  const bool listed = (w->style & WS_VISIBLE) && !w->destroying && !w->text.empty();
  if (!listed) {
    if (w->publishedTitle) WithdrawWindowTitle(w->publishedTitle);
    w->publishedTitle = 0;
  } else if (w->publishedTitle) {
    RetitleWindow(w->publishedTitle, w->text.c_str());
  } else {
    w->publishedTitle = PublishWindowTitle(w->text.c_str());
  }
}

void RecordText(const TextDrawRecord& r) {
  std::lock_guard<std::mutex> lock(g_logMutex);
  if (g_textLog.size() >= 20000) g_textLog.erase(g_textLog.begin(), g_textLog.begin() + 10000);
  g_textLog.push_back(r);
}

}  // namespace ui::detail

using namespace ui::detail;

// ---------------------------------------------------------------- creation

HWND CreateWindowEx(DWORD exStyle, LPCTSTR className, LPCTSTR text, DWORD style, int x, int y,
                    int w, int h, HWND parent, int id, void* createParams) {
  if (!IsKnownWindowClass(className)) {
    std::string name;
    for (const wchar_t* c = className; *c; ++c) name += *c < 0x80 ? static_cast<char>(*c) : '?';
    std::fprintf(stderr, "Ostrel: no window of the unknown class \"%s\" is created\n", name.c_str());
    return nullptr;
  }
  ui::StartDisplay();
  EnsureThreadHook();
  HWND hwnd = nullptr;
  {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    Window* p = parent ? Find(parent) : nullptr;
    if (parent && !p) return nullptr;
    auto win = std::make_unique<Window>();
    hwnd = reinterpret_cast<HWND>(g_nextHandle++);
    win->handle = hwnd;
    win->cls = className ? className : L"";
    win->classProc = ClassProcFor(win->cls);
    win->text = text ? text : L"";
    win->style = style;
    win->exStyle = exStyle;
    win->id = id;
    win->rect = RECT{x, y, x + std::max(0, w), y + std::max(0, h)};
    win->thread = GetCurrentThreadId();
    win->createParams = createParams;
    win->handler = TakeNextHandler();
    // Child windows need WS_CHILD; a window without a parent is top-level.
    if (p && (style & WS_CHILD)) {
      win->parent = p;
      p->children.push_back(win.get());
    } else {
      win->owner = p;
      win->topLevel = true;
      g_tops.push_back(win.get());
      std::stable_sort(g_tops.begin(), g_tops.end(), [](Window* a, Window* b) {
        return !(a->exStyle & WS_EX_TOPMOST) && (b->exStyle & WS_EX_TOPMOST);
      });
      DrawFrame(win.get());
    }
    EnsureThreadState(win->thread);
    g_windows[reinterpret_cast<std::uintptr_t>(hwnd)] = std::move(win);
    RegisterWindowThread(hwnd, GetCurrentThreadId());
  }
  CREATESTRUCT cs;
  cs.lpCreateParams = createParams;
  cs.hwndParent = parent;
  cs.id = id;
  cs.x = x, cs.y = y, cs.cx = w, cs.cy = h;
  cs.style = style;
  cs.exStyle = exStyle;
  cs.name = text;
  cs.className = className;
  if (CallWindow(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == static_cast<LRESULT>(-1)) {
    DestroyWindow(hwnd);
    return nullptr;
  }
  if (style & WS_VISIBLE) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    if (Window* win = Find(hwnd)) InvalidateLocked(win, nullptr, true);
  }
  return hwnd;
}

BOOL DestroyWindow(HWND hwnd) {
  std::vector<HWND> order;
  {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    Window* w = Find(hwnd);
    if (!w || w->destroying) return FALSE;
    DestroyLocked(w, order);
    for (HWND h : order) Find(h)->destroying = true;
    if (w->parent && (w->style & WS_VISIBLE)) {
      RECT r = w->rect;
      InvalidateLocked(w->parent, &r, true);
    }
  }
  // Parents hear WM_DESTROY before their children, as on Windows.
  for (HWND h : order) CallWindow(h, WM_DESTROY, 0, 0);
  for (auto it = order.rbegin(); it != order.rend(); ++it) CallWindow(*it, WM_NCDESTROY, 0, 0);
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  bool wasShownTop = false;
  for (HWND h : order) {
    Window* x = Find(h);
    if (!x) continue;
    x->destroyed = true;
    UpdatePublishedTitle(x);
    if (g_capture == h) g_capture = nullptr;
    if (g_focus == h) g_focus = nullptr;
    for (auto t = g_timers.begin(); t != g_timers.end();)
      t = t->second.hwnd == h ? g_timers.erase(t) : std::next(t);
    for (auto& [thread, st] : g_threads)
      st.modal.erase(std::remove(st.modal.begin(), st.modal.end(), h), st.modal.end());
  }
  Window* w = g_windows[Key(hwnd)].get();
  RECT uncovered{};
  if (w->parent) {
    auto& sib = w->parent->children;
    sib.erase(std::remove(sib.begin(), sib.end(), w), sib.end());
  } else {
    wasShownTop = (w->style & WS_VISIBLE) != 0;
    if (wasShownTop) uncovered = ScreenRectOf(w);
    g_tops.erase(std::remove(g_tops.begin(), g_tops.end(), w), g_tops.end());
    for (Window* t : g_tops)
      if (t->owner == w) t->owner = nullptr;
  }
  for (HWND h : order) {
    UnregisterWindowThread(h);
    g_windows.erase(Key(h));
  }
  if (wasShownTop) RecomposeArea(uncovered);
  return TRUE;
}

void SetNextWindowHandler(WindowHandler* handler) { t_nextHandler = handler; }

BOOL IsWindow(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  return Find(hwnd) != nullptr;
}

WindowProcFn GetClassProc(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  Window* w = Find(hwnd);
  return w ? w->classProc : nullptr;
}

void SetWindowHandler(HWND hwnd, WindowHandler* handler) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  if (Window* w = Find(hwnd)) w->handler = handler;
  else if (auto it = g_windows.find(Key(hwnd)); it != g_windows.end()) it->second->handler = handler;
}

WindowHandler* GetWindowHandler(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  auto it = g_windows.find(Key(hwnd));
  return it == g_windows.end() ? nullptr : it->second->handler;
}

LRESULT CallClassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  WindowProcFn proc = nullptr;
  {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    auto it = g_windows.find(Key(hwnd));
    if (it == g_windows.end()) return 0;
    proc = it->second->classProc;
  }
  return proc ? proc(hwnd, msg, wParam, lParam) : DefWindowProc(hwnd, msg, wParam, lParam);
}

DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  Window* w = Find(hwnd);
  if (processId) *processId = static_cast<DWORD>(::getpid());
  return w ? w->thread : 0;
}

std::wstring GetClassNameOf(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  Window* w = Find(hwnd);
  return w ? w->cls : std::wstring();
}

// ---------------------------------------------------------------- messages

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  DWORD thread = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    Window* w = Find(hwnd);
    if (!w) return 0;
    thread = w->thread;
  }
  if (thread == GetCurrentThreadId()) return CallWindow(hwnd, msg, wParam, lParam);
  // Another thread's window: its thread handles the message (ahead of its
  // posted messages, as a sent message is); we wait, and meanwhile handle
  // messages sent to this thread, so that two threads sending to each other
  // do not block.
  auto sent = std::make_shared<SentMessage>();
  sent->msg = msg;
  sent->wParam = wParam;
  sent->lParam = lParam;
  if (!PostThreadTask(thread, [sent, hwnd] {
        sent->result = CallWindow(hwnd, sent->msg, sent->wParam, sent->lParam);
        std::lock_guard<std::mutex> lock(sent->m);
        sent->done = true;
        sent->cv.notify_all();
      }))
    return 0;
  EnsureMessageQueue();
  while (true) {
    {
      std::unique_lock<std::mutex> lock(sent->m);
      if (sent->cv.wait_for(lock, std::chrono::milliseconds(1), [&] { return sent->done; })) break;
    }
    if (!IsWindow(hwnd)) {
      std::unique_lock<std::mutex> lock(sent->m);
      if (!sent->done) return 0;  // the window went away unanswered
    }
    MSG peek;
    PeekMessage(&peek, nullptr, WM_NULL, WM_NULL, PM_NOREMOVE);  // runs this thread's pending tasks
  }
  return sent->result;
}

namespace ui::detail {

// The character a key-down types, from the key and the shift state
// (0 for keys that type nothing).
wchar_t CharOfKey(UINT vk, bool shift) {
  if (vk >= 'A' && vk <= 'Z') return static_cast<wchar_t>(shift ? vk : vk - 'A' + 'a');
  if (vk >= '0' && vk <= '9') return static_cast<wchar_t>(vk);
  switch (vk) {
    case VK_SPACE: return L' ';
    case VK_RETURN: return L'\r';
    case VK_BACK: return L'\b';
    case VK_TAB: return L'\t';
    case VK_ESCAPE: return 0x1B;
    default: return 0;
  }
}

}  // namespace ui::detail

// A key-down that types a character is followed by WM_CHAR to the same window.
BOOL TranslateMessage(const MSG* m) {
  if (!m || m->message != WM_KEYDOWN || !m->hwnd) return FALSE;
  const wchar_t c = CharOfKey(static_cast<UINT>(m->wParam), (GetKeyState(VK_SHIFT) & 0x8000) != 0);
  if (!c) return FALSE;
  // The character is the next message the thread handles, ahead of what is
  // already queued (a later key-down must not overtake it).
  MSG ch = *m;
  ch.message = WM_CHAR;
  ch.wParam = static_cast<WPARAM>(c);
  return PostThreadTask(GetCurrentThreadId(), [ch] { DispatchMessage(&ch); });
}

namespace {
// What the window layer lends the operating-system part once it is linked:
// messages that core's pump takes are dispatched here, and the buzzer's
// tones may play through SDL audio.
[[maybe_unused]] const bool g_platformHooksInstalled = [] {
  SetMessageDispatcher([](const MSG& m) {
    TranslateMessage(&m);
    DispatchMessage(&m);
  });
  ui::detail::InstallSdlSound();
  return true;
}();
}  // namespace

LRESULT DispatchMessage(const MSG* m) {
  if (!m) return 0;
  if (m->message == WM_OSTREL_PAINT && !m->hwnd) {
    PaintThread(GetCurrentThreadId());
    return 0;
  }
  if (m->message == WM_OSTREL_SYNC && !m->hwnd) {
    std::shared_ptr<SyncToken> token;
    {
      std::lock_guard<std::recursive_mutex> lock(g_mutex);
      auto it = g_syncs.find(static_cast<std::uintptr_t>(m->lParam));
      if (it == g_syncs.end()) return 0;
      token = it->second;
    }
    MSG next;
    if (PeekMessage(&next, nullptr, 0, 0, PM_NOREMOVE)) {
      // Not idle yet: queue the token behind what is waiting.
      PostThreadMessage(GetCurrentThreadId(), WM_OSTREL_SYNC, 0, m->lParam);
      return 0;
    }
    {
      std::lock_guard<std::recursive_mutex> lock(g_mutex);
      g_syncs.erase(static_cast<std::uintptr_t>(m->lParam));
    }
    std::lock_guard<std::mutex> lock(token->m);
    token->done = true;
    token->cv.notify_all();
    return 0;
  }
  if (m->message == WM_TIMER) {
    TIMERPROC proc = nullptr;
    {
      std::lock_guard<std::recursive_mutex> lock(g_mutex);
      auto it = g_timers.find({Key(m->hwnd), static_cast<UINT_PTR>(m->wParam)});
      if (it == g_timers.end()) return 0;  // killed after it was posted
      it->second.pending = false;
      proc = it->second.proc;
    }
    if (proc) {
      proc(m->hwnd, WM_TIMER, static_cast<UINT_PTR>(m->wParam), NowMs());
      return 0;
    }
  }
  if (!m->hwnd) return 0;
  return CallWindow(m->hwnd, m->message, m->wParam, m->lParam);
}

// ---------------------------------------------------------------- tree

HWND GetParent(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  Window* w = Find(hwnd);
  if (!w) return nullptr;
  if (w->parent) return w->parent->handle;
  return w->owner ? w->owner->handle : nullptr;
}

HWND GetAncestorTop(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  Window* w = TopOf(Find(hwnd));
  return w ? w->handle : nullptr;
}

HWND GetDlgItem(HWND dialog, int id) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  Window* w = Find(dialog);
  if (!w) return nullptr;
  for (Window* c : w->children)
    if (c->id == id && !c->destroying) return c->handle;
  return nullptr;
}

int GetDlgCtrlID(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  Window* w = Find(hwnd);
  return w ? w->id : 0;
}

HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  Window* d = Find(dialog);
  if (!d) return nullptr;
  std::vector<Window*> items;
  for (Window* c : d->children)
    if ((c->style & WS_VISIBLE) && !(c->style & WS_DISABLED) && (c->style & WS_TABSTOP))
      items.push_back(c);
  if (items.empty()) return nullptr;
  auto it = std::find_if(items.begin(), items.end(), [&](Window* c) { return c->handle == control; });
  if (it == items.end()) return items.front()->handle;
  std::ptrdiff_t i = it - items.begin();
  std::ptrdiff_t n = static_cast<std::ptrdiff_t>(items.size());
  i = previous ? (i + n - 1) % n : (i + 1) % n;
  return items[static_cast<std::size_t>(i)]->handle;
}

HWND GetDesktopWindow() { return nullptr; }

std::vector<HWND> GetChildren(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  std::vector<HWND> out;
  if (Window* w = Find(hwnd))
    for (Window* c : w->children)
      if (!c->destroying) out.push_back(c->handle);
  return out;
}

LONG GetWindowLong(HWND hwnd, int index) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  Window* w = Find(hwnd);
  if (!w) return 0;
  switch (index) {
    case GWL_STYLE: return static_cast<LONG>(w->style);
    case GWL_EXSTYLE: return static_cast<LONG>(w->exStyle);
    case GWL_ID: return w->id;
    default: return 0;
  }
}

LONG SetWindowLong(HWND hwnd, int index, LONG value) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  Window* w = Find(hwnd);
  if (!w) return 0;
  LONG old = 0;
  switch (index) {
    case GWL_STYLE: {
      old = static_cast<LONG>(w->style);
      const DWORD keep = WS_VISIBLE;  // visibility changes only through ShowWindow
      w->style = (static_cast<DWORD>(value) & ~keep) | (w->style & keep);
      if (w->style & WS_DISABLED) w->style |= WS_DISABLED;
      break;
    }
    case GWL_EXSTYLE:
      old = static_cast<LONG>(w->exStyle);
      w->exStyle = static_cast<DWORD>(value);
      break;
    case GWL_ID:
      old = w->id;
      w->id = value;
      break;
    default: break;
  }
  return old;
}

BOOL SetWindowText(HWND hwnd, LPCTSTR text) {
  return SendMessage(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

int GetWindowText(HWND hwnd, LPTSTR buffer, int max) {
  if (!buffer || max <= 0) return 0;
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  Window* w = Find(hwnd);
  if (!w) {
    buffer[0] = 0;
    return 0;
  }
  int n = std::min<int>(max - 1, static_cast<int>(w->text.size()));
  std::wmemcpy(buffer, w->text.c_str(), static_cast<std::size_t>(n));
  buffer[n] = 0;
  return n;
}

CString GetWindowTextString(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  Window* w = Find(hwnd);
  return w ? CString(w->text) : CString();
}

int GetWindowTextLength(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  Window* w = Find(hwnd);
  return w ? static_cast<int>(w->text.size()) : 0;
}

BOOL ShowWindow(HWND hwnd, int cmd) {
  bool show = cmd != SW_HIDE;
  bool was = false;
  bool topLevel = false;
  {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    Window* w = Find(hwnd);
    if (!w) return FALSE;
    was = (w->style & WS_VISIBLE) != 0;
    topLevel = !w->parent;
    if (show == was) {
      if (show && topLevel && cmd != SW_SHOWNA && cmd != SW_SHOWNOACTIVATE) {
        // Showing again brings a top-level window to the front.
        auto it = std::find(g_tops.begin(), g_tops.end(), w);
        if (it != g_tops.end() && it + 1 != g_tops.end()) {
          g_tops.erase(it);
          g_tops.push_back(w);
          std::stable_sort(g_tops.begin(), g_tops.end(), [](Window* a, Window* b) {
            return !(a->exStyle & WS_EX_TOPMOST) && (b->exStyle & WS_EX_TOPMOST);
          });
          RecomposeArea(ScreenRectOf(w));
        }
      }
      return was ? TRUE : FALSE;
    }
    if (show) {
      w->style |= WS_VISIBLE;
      if (topLevel && cmd != SW_SHOWNA && cmd != SW_SHOWNOACTIVATE) {
        g_tops.erase(std::remove(g_tops.begin(), g_tops.end(), w), g_tops.end());
        g_tops.push_back(w);
        std::stable_sort(g_tops.begin(), g_tops.end(), [](Window* a, Window* b) {
          return !(a->exStyle & WS_EX_TOPMOST) && (b->exStyle & WS_EX_TOPMOST);
        });
      }
      InvalidateLocked(w, nullptr, true);
    } else {
      w->style &= ~WS_VISIBLE;
      if (w->parent) {
        RECT r = w->rect;
        InvalidateLocked(w->parent, &r, true);
      } else {
        RecomposeArea(ScreenRectOf(w));
        DropSurface(w);
      }
      if (g_capture == hwnd) g_capture = nullptr;
    }
    if (topLevel) UpdatePublishedTitle(w);
  }
  SendMessage(hwnd, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
  return was ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  Window* w = Find(hwnd);
  return w && VisibleChain(w) ? TRUE : FALSE;
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
  bool wasDisabled = false;
  {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    Window* w = Find(hwnd);
    if (!w) return FALSE;
    wasDisabled = (w->style & WS_DISABLED) != 0;
    if (wasDisabled == !enable) return wasDisabled ? TRUE : FALSE;
    if (enable) w->style &= ~WS_DISABLED;
    else w->style |= WS_DISABLED;
    if (!enable && g_capture == hwnd) g_capture = nullptr;
  }
  if (!enable && GetFocus() == hwnd) SetFocus(nullptr);
  // The owner's thread handles the message (a popup thread disables the
  // main screen's window this way).
  SendMessage(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
  return wasDisabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  Window* w = Find(hwnd);
  return w && !(w->style & WS_DISABLED) ? TRUE : FALSE;
}

BOOL SetWindowPos(HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags) {
  bool sizeChanged = false;
  {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    Window* w = Find(hwnd);
    if (!w) return FALSE;
    RECT old = w->rect;
    const RECT oldScreen = ScreenRectOf(w);
    const bool wasShown = (w->style & WS_VISIBLE) != 0;
    RECT r = w->rect;
    if (!(flags & SWP_NOMOVE)) OffsetRect(&r, x - r.left, y - r.top);
    if (!(flags & SWP_NOSIZE)) {
      r.right = r.left + std::max(0, cx);
      r.bottom = r.top + std::max(0, cy);
    }
    sizeChanged = (r.right - r.left) != (old.right - old.left) || (r.bottom - r.top) != (old.bottom - old.top);
    w->rect = r;
    if (!(flags & SWP_NOZORDER) && w->parent) {
      // Among its siblings (last on top): to the top, the bottom, or just below `after`.
      auto& sib = w->parent->children;
      Window* below = after != HWND_TOP && after != HWND_BOTTOM && after != HWND_TOPMOST && after != HWND_NOTOPMOST
                          ? Find(after)
                          : nullptr;
      if (below == w || (below && below->parent != w->parent)) below = nullptr;
      sib.erase(std::remove(sib.begin(), sib.end(), w), sib.end());
      if (after == HWND_BOTTOM) sib.insert(sib.begin(), w);
      else if (below) sib.insert(std::find(sib.begin(), sib.end(), below), w);
      else sib.push_back(w);
    }
    if (!w->parent) {
      if (!(flags & SWP_NOZORDER)) {
        if (after == HWND_TOPMOST) w->exStyle |= WS_EX_TOPMOST;
        if (after == HWND_NOTOPMOST) w->exStyle &= ~WS_EX_TOPMOST;
        Window* below = after != HWND_TOP && after != HWND_BOTTOM && after != HWND_TOPMOST &&
                                after != HWND_NOTOPMOST
                            ? Find(after)
                            : nullptr;
        if (below == w || (below && below->parent)) below = nullptr;
        g_tops.erase(std::remove(g_tops.begin(), g_tops.end(), w), g_tops.end());
        if (after == HWND_BOTTOM) g_tops.insert(g_tops.begin(), w);
        else if (below) g_tops.insert(std::find(g_tops.begin(), g_tops.end(), below), w);
        else g_tops.push_back(w);
        std::stable_sort(g_tops.begin(), g_tops.end(), [](Window* a, Window* b) {
          return !(a->exStyle & WS_EX_TOPMOST) && (b->exStyle & WS_EX_TOPMOST);
        });
      }
      if (sizeChanged) w->top.reset();  // made again at the new size by the next drawing
    } else if (!EqualRect(&old, &r) && (w->style & WS_VISIBLE)) {
      InvalidateLocked(w->parent, &old, true);
    }
    if (flags & SWP_SHOWWINDOW) w->style |= WS_VISIBLE;
    if (flags & SWP_HIDEWINDOW) w->style &= ~WS_VISIBLE;
    if ((flags & SWP_FRAMECHANGED) && w->top) DrawFrame(w);
    if (!(flags & SWP_NOREDRAW) || (!wasShown && (w->style & WS_VISIBLE))) InvalidateLocked(w, nullptr, true);
    if (!w->parent) {
      const bool shown = (w->style & WS_VISIBLE) != 0;
      const bool moved = !EqualRect(&old, &r) || !(flags & SWP_NOZORDER) || shown != wasShown;
      if (moved && (wasShown || shown)) {
        RecomposeArea(oldScreen);
        RecomposeArea(ScreenRectOf(w));
      }
      if (!shown) DropSurface(w);
      if (shown != wasShown) UpdatePublishedTitle(w);
    }
  }
  if (sizeChanged) {
    RECT c;
    GetClientRect(hwnd, &c);
    CallWindow(hwnd, WM_SIZE, 0, static_cast<LPARAM>(MAKELONG(static_cast<WORD>(c.right), static_cast<WORD>(c.bottom))));
  }
  return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int w, int h, BOOL repaint) {
  return SetWindowPos(hwnd, nullptr, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

BOOL GetWindowRect(HWND hwnd, RECT* r) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  Window* w = Find(hwnd);
  if (!w || !r) return FALSE;
  POINT o = OuterOrigin(w);
  *r = RECT{o.x, o.y, o.x + (w->rect.right - w->rect.left), o.y + (w->rect.bottom - w->rect.top)};
  return TRUE;
}

BOOL GetClientRect(HWND hwnd, RECT* r) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  Window* w = Find(hwnd);
  if (!w || !r) return FALSE;
  RECT in = Insets(w);
  *r = RECT{0, 0, std::max<LONG>(0, w->rect.right - w->rect.left - in.left - in.right),
            std::max<LONG>(0, w->rect.bottom - w->rect.top - in.top - in.bottom)};
  return TRUE;
}

BOOL ClientToScreen(HWND hwnd, POINT* p) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  Window* w = Find(hwnd);
  if (!w || !p) return FALSE;
  POINT o = ClientOrigin(w);
  p->x += o.x;
  p->y += o.y;
  return TRUE;
}

BOOL ScreenToClient(HWND hwnd, POINT* p) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  Window* w = Find(hwnd);
  if (!w || !p) return FALSE;
  POINT o = ClientOrigin(w);
  p->x -= o.x;
  p->y -= o.y;
  return TRUE;
}

namespace ui::detail {

// The deepest visible window under a screen point; disabled children give
// way to their parent.
Window* HitTest(POINT p, bool* blocked) {
  *blocked = false;
  for (auto it = g_tops.rbegin(); it != g_tops.rend(); ++it) {
    Window* t = *it;
    if (!(t->style & WS_VISIBLE)) continue;
    RECT r = t->rect;
    if (!PtInRect(&r, p)) continue;
    if (t->style & WS_DISABLED) {
      *blocked = true;
      return nullptr;
    }
    Window* w = t;
    bool descended = true;
    while (descended) {
      descended = false;
      POINT o = ClientOrigin(w);
      for (auto c = w->children.rbegin(); c != w->children.rend(); ++c) {
        Window* ch = *c;
        if (!(ch->style & WS_VISIBLE) || ch->destroying) continue;
        RECT cr = ch->rect;
        OffsetRect(&cr, o.x, o.y);
        if (!PtInRect(&cr, p)) continue;
        if (ch->style & WS_DISABLED) break;
        w = ch;
        descended = true;
        break;
      }
    }
    return w;
  }
  return nullptr;
}

}  // namespace ui::detail

namespace ui::detail {

// Input goes only to the highest top-level window that runs a modal loop,
// on whatever thread, and to the windows above it: everything below it in
// the z-order is blocked (a popup of the popup thread over the main
// screen's windows).
bool BlockedByModal(Window* w) {
  Window* top = TopOf(w);
  if (!top) return false;
  std::ptrdiff_t floor = -1;
  for (auto& [thread, st] : g_threads)
    for (HWND h : st.modal) {
      Window* m = TopOf(Find(h));
      auto it = std::find(g_tops.begin(), g_tops.end(), m);
      if (it != g_tops.end()) floor = std::max(floor, it - g_tops.begin());
    }
  if (floor < 0) return false;
  auto self = std::find(g_tops.begin(), g_tops.end(), top);
  return self != g_tops.end() && self - g_tops.begin() < floor;
}

// The highest modal window, or null.
Window* ModalTopLocked() {
  Window* best = nullptr;
  std::ptrdiff_t floor = -1;
  for (auto& [thread, st] : g_threads)
    for (HWND h : st.modal) {
      Window* m = Find(h);
      auto it = std::find(g_tops.begin(), g_tops.end(), TopOf(m));
      if (it != g_tops.end() && it - g_tops.begin() > floor) {
        floor = it - g_tops.begin();
        best = m;
      }
    }
  return best;
}

}  // namespace ui::detail

namespace ui {

void EnterModal(HWND dialog) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  if (Window* w = Find(dialog)) g_threads[w->thread].modal.push_back(dialog);
}

void LeaveModal(HWND dialog) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  for (auto& [thread, st] : g_threads) st.modal.erase(std::remove(st.modal.begin(), st.modal.end(), dialog), st.modal.end());
}

HWND ModalTop() {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  Window* w = ModalTopLocked();
  return w ? w->handle : nullptr;
}

}  // namespace ui

HWND WindowFromPoint(POINT screen) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  bool blocked = false;
  Window* w = HitTest(screen, &blocked);
  return w ? w->handle : nullptr;
}

BOOL GetCursorPos(POINT* p) {
  if (!p) return FALSE;
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  *p = g_cursorPos;
  return TRUE;
}

HWND FindWindow(LPCTSTR, LPCTSTR title) {
  if (!title) return nullptr;
  {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    for (Window* t : g_tops)
      if (!t->destroying && t->text == title) return t->handle;
  }
  // A window of another program of the panel: a handle that stands for it
  // (it names no window of this process).
  return FindWindowTitle(title) ? HWND_FOREIGN : nullptr;
}

HWND GetForegroundWindow() {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  for (auto it = g_tops.rbegin(); it != g_tops.rend(); ++it)
    if (((*it)->style & WS_VISIBLE) && !(*it)->destroying) return (*it)->handle;
  return nullptr;
}

BOOL SetForegroundWindow(HWND hwnd) {
  {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    Window* w = TopOf(Find(hwnd));
    if (!w) return FALSE;
    const bool alreadyTop = !g_tops.empty() && g_tops.back() == w;
    g_tops.erase(std::remove(g_tops.begin(), g_tops.end(), w), g_tops.end());
    g_tops.push_back(w);
    std::stable_sort(g_tops.begin(), g_tops.end(), [](Window* a, Window* b) {
      return !(a->exStyle & WS_EX_TOPMOST) && (b->exStyle & WS_EX_TOPMOST);
    });
    if (!alreadyTop && (w->style & WS_VISIBLE)) RecomposeArea(ScreenRectOf(w));
  }
  return TRUE;
}

HWND GetActiveWindow() {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  DWORD me = GetCurrentThreadId();
  for (auto it = g_tops.rbegin(); it != g_tops.rend(); ++it)
    if ((*it)->thread == me && ((*it)->style & WS_VISIBLE) && !(*it)->destroying) return (*it)->handle;
  return nullptr;
}

HWND SetFocus(HWND hwnd) {
  HWND old = nullptr;
  {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    if (hwnd && !Find(hwnd)) return nullptr;
    old = g_focus;
    if (old == hwnd) return old;
    g_focus = hwnd;
  }
  if (old) SendMessage(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
  if (hwnd) SendMessage(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  return old;
}

HWND GetFocus() {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  return g_focus && Find(g_focus) ? g_focus : nullptr;
}

HWND SetCapture(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  HWND old = g_capture;
  g_capture = Find(hwnd) ? hwnd : nullptr;
  return old;
}

BOOL ReleaseCapture() {
  HWND old;
  {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    old = g_capture;
    g_capture = nullptr;
  }
  if (old) SendMessage(old, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

HWND GetCapture() {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  return g_capture;
}

short GetKeyState(int vk) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  return vk >= 0 && vk < 256 && g_keyDown[vk] ? static_cast<short>(0x8000) : 0;
}
short GetAsyncKeyState(int vk) { return GetKeyState(vk); }

// ---------------------------------------------------------------- painting

BOOL InvalidateRect(HWND hwnd, const RECT* r, BOOL erase) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  Window* w = Find(hwnd);
  if (!w) return FALSE;
  InvalidateLocked(w, r, erase != FALSE);
  return TRUE;
}

BOOL InvalidateRgn(HWND hwnd, HRGN rgn, BOOL erase) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  Window* w = Find(hwnd);
  if (!w) return FALSE;
  InvalidateArea(w, rgn ? &rgn->area : nullptr, erase != FALSE, Children::ByStyle);
  return TRUE;
}

BOOL ValidateRect(HWND hwnd, const RECT* r) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  Window* w = Find(hwnd);
  if (!w) return FALSE;
  if (!r) {
    ValidateArea(w, nullptr, Children::ByStyle);
    return TRUE;
  }
  RectList area(*r);
  ValidateArea(w, &area, Children::ByStyle);
  return TRUE;
}

BOOL ValidateRgn(HWND hwnd, HRGN rgn) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  Window* w = Find(hwnd);
  if (!w) return FALSE;
  ValidateArea(w, rgn ? &rgn->area : nullptr, Children::ByStyle);
  return TRUE;
}

BOOL GetUpdateRect(HWND hwnd, RECT* r, BOOL) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  Window* w = Find(hwnd);
  if (!w) return FALSE;
  if (r) *r = w->dirty.Bounds();
  return !w->dirty.Empty();
}

int GetUpdateRgn(HWND hwnd, HRGN rgn, BOOL) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  Window* w = Find(hwnd);
  if (!w || !rgn) return RGN_ERROR;
  rgn->area = w->dirty;
  if (w->dirty.Empty()) return NULLREGION;
  return w->dirty.Rects().size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

BOOL UpdateWindow(HWND hwnd) {
  std::vector<HWND> order;
  {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    Window* w = Find(hwnd);
    if (!w) return FALSE;
    if (w->thread != GetCurrentThreadId()) return TRUE;  // its own thread paints it
    CollectThreadPaint(w, order);
  }
  PaintInOnePass(order);
  return TRUE;
}

BOOL RedrawWindow(HWND hwnd, const RECT* r, HRGN region, UINT flags) {
  {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    Window* w = Find(hwnd);
    if (!w) return FALSE;
    // The area: the region, else the rectangle, else the whole client area.
    RectList area;
    const RectList* which = nullptr;
    if (region) {
      which = &region->area;
    } else if (r) {
      area = RectList(*r);
      which = &area;
    }
    const Children children = (flags & RDW_ALLCHILDREN)  ? Children::All
                              : (flags & RDW_NOCHILDREN) ? Children::None
                                                         : Children::ByStyle;
    if (flags & RDW_INVALIDATE) InvalidateArea(w, which, (flags & RDW_ERASE) != 0, children);
    if (flags & RDW_VALIDATE) ValidateArea(w, which, children);
    if ((flags & RDW_NOERASE) && !(flags & RDW_ERASE)) w->erase = false;
  }
  if (flags & (RDW_UPDATENOW | RDW_ERASENOW)) UpdateWindow(hwnd);
  return TRUE;
}

namespace ui::detail {

// The screen area of window w (client or whole) that its DC may draw on, in
// the coordinates of its top-level window's surface: inside every parent's
// client area, without the children when w clips its children, without the
// siblings above w (or above a parent) that clip siblings ask for, and
// within the paint request's region when given (client coordinates).
RectList VisibleAreaLocked(Window* w, bool whole, const RectList* paint, POINT* originOut) {
  Window* top = TopOf(w);
  POINT topOrigin = OuterOrigin(top);
  POINT origin = whole ? OuterOrigin(w) : ClientOrigin(w);
  origin.x -= topOrigin.x;
  origin.y -= topOrigin.y;
  *originOut = origin;
  RECT own = whole ? RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top} : ClientBox(w);
  RectList vis(own);
  if (!whole && paint) vis.Intersect(*paint);
  vis.Offset(origin.x, origin.y);
  auto surfaceRect = [&](const Window* c) {
    POINT o = OuterOrigin(c);
    return RECT{o.x - topOrigin.x, o.y - topOrigin.y, o.x - topOrigin.x + (c->rect.right - c->rect.left),
                o.y - topOrigin.y + (c->rect.bottom - c->rect.top)};
  };
  for (Window* a = w->parent; a; a = a->parent) {
    POINT ao = ClientOrigin(a);
    RECT ac = ClientBox(a);
    OffsetRect(&ac, ao.x - topOrigin.x, ao.y - topOrigin.y);
    vis.Intersect(ac);
  }
  if (w->style & WS_CLIPCHILDREN)
    for (Window* c : w->children)
      if ((c->style & WS_VISIBLE) && !c->destroying) vis.Subtract(surfaceRect(c));
  for (Window* x = w; x && x->parent && !vis.Empty(); x = x->parent) {
    if (!(x->style & WS_CLIPSIBLINGS)) continue;
    const auto& sib = x->parent->children;
    auto self = std::find(sib.begin(), sib.end(), x);
    for (auto it = self == sib.end() ? sib.end() : self + 1; it != sib.end(); ++it)
      if (((*it)->style & WS_VISIBLE) && !(*it)->destroying) vis.Subtract(surfaceRect(*it));
  }
  return vis;
}

HDC MakeWindowDC(Window* w, bool whole, const RectList* paint) {
  Window* top = TopOf(w);
  if (!top || !top->topLevel) return nullptr;
  POINT origin{};
  RectList vis = VisibleAreaLocked(w, whole, paint, &origin);
  if (!(top->style & WS_VISIBLE) && !top->top) {
    // A hidden window's drawing is not kept: it is drawn afresh when shown.
    static Surface nowhere(1, 1);
    return CreateSurfaceDC(&nowhere, origin, RectList(), w->handle);
  }
  if (!top->top && UncoveredLocked(top).Empty()) {
    // Wholly covered (a window in front of it, like the splash over the main
    // screen): no surface yet; it is painted when it comes to view.
    static Surface nowhere(1, 1);
    return CreateSurfaceDC(&nowhere, origin, RectList(), w->handle);
  }
  TopSurface* t = EnsureSurface(top);
  HDC dc = CreateSurfaceDC(&t->back, origin, vis, w->handle);
  dc->keep = top->top;
  return dc;
}

}  // namespace ui::detail

HDC GetDC(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  Window* w = Find(hwnd);
  if (!w) {
    if (hwnd) return nullptr;
    // The screen: a colour surface that nothing shows (drawing on the
    // desktop is not done on the panel), so that compatible bitmaps are colour.
    static Surface desktop(1, 1);
    return CreateSurfaceDC(&desktop, POINT{0, 0}, RECT{0, 0, 0, 0}, nullptr);
  }
  return MakeWindowDC(w, false, nullptr);
}

HDC GetWindowDC(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  Window* w = Find(hwnd);
  return w ? MakeWindowDC(w, true, nullptr) : nullptr;
}

int ReleaseDC(HWND hwnd, HDC dc) {
  if (!dc) return 0;
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  Window* w = Find(hwnd);
  if (w && dc->kind == DcKind::Window) {
    Window* top = TopOf(w);
    // Drawing on a surface the window has since let go of is not shown.
    if (top && top->top && dc->target == &top->top->back) {
      if (t_paintPass && top->thread == GetCurrentThreadId()) {
        auto it = std::find_if(t_paintPass->drawn.begin(), t_paintPass->drawn.end(),
                               [&](const auto& d) { return d.first == top->handle; });
        if (it == t_paintPass->drawn.end()) it = t_paintPass->drawn.insert(it, {top->handle, RectList()});
        it->second.Add(dc->visible);
        // Many small pieces: their bounds, so that the copy stays one pass.
        if (it->second.Rects().size() > 16) it->second = RectList(it->second.Bounds());
      } else {
        for (const RECT& r : dc->visible.Rects()) Publish(top, r);
      }
    }
  }
  DeleteDC(dc);
  return 1;
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps) {
  HDC dc = nullptr;
  bool erase = false;
  RECT area{};
  {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    Window* w = Find(hwnd);
    if (!w || !ps) return nullptr;
    // Painting outside a paint request: the whole client area.
    RectList rgn = w->paintRgn.Empty() ? RectList(ClientBox(w)) : w->paintRgn;
    area = rgn.Bounds();
    erase = w->paintErase;
    w->paintRgn.Clear();
    w->paintErase = false;
    dc = MakeWindowDC(w, false, &rgn);
  }
  ps->hdc = dc;
  ps->rcPaint = area;
  ps->fErase = FALSE;
  if (erase && dc) ps->fErase = SendMessage(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) ? FALSE : TRUE;
  return dc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps) {
  if (!ps) return FALSE;
  ReleaseDC(hwnd, ps->hdc);
  return TRUE;
}

// ---------------------------------------------------------------- timers

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc) {
  {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    if (hwnd && !Find(hwnd)) return 0;
    if (!hwnd) id = g_nextThreadTimer++;
    Timer& t = g_timers[{Key(hwnd), id}];
    t.hwnd = hwnd;
    t.id = id;
    t.period = std::max(10u, elapseMs);  // 10 ms resolution
    t.due = NowMs() + t.period;
    // WM_TIMER goes to the queue of the window's thread.
    Window* w = hwnd ? Find(hwnd) : nullptr;
    t.thread = w ? w->thread : GetCurrentThreadId();
    t.pending = false;
    t.proc = proc;
  }
  EnsureThreadHook();
  WakeAllMessageQueues();  // the owner recomputes its wait
  return id == 0 && hwnd ? 1 : id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  return g_timers.erase({Key(hwnd), id}) ? TRUE : FALSE;
}


// ---------------------------------------------------------------- cursor

int ShowCursor(BOOL show) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  g_cursorCount += show ? 1 : -1;
  if (g_wake) g_wake();
  return g_cursorCount;
}

HCURSOR LoadCursor(void*, LPCTSTR name) {
  return reinterpret_cast<HCURSOR>(reinterpret_cast<std::uintptr_t>(name));
}

HCURSOR SetCursor(HCURSOR cursor) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  HCURSOR old = reinterpret_cast<HCURSOR>(g_waitCursor ? reinterpret_cast<std::uintptr_t>(IDC_WAIT)
                                                       : reinterpret_cast<std::uintptr_t>(IDC_ARROW));
  g_waitCursor = reinterpret_cast<std::uintptr_t>(cursor) == reinterpret_cast<std::uintptr_t>(IDC_WAIT);
  if (g_wake) g_wake();
  return old;
}

bool IsWaitCursor() {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  return g_waitCursor || g_waitCount > 0;
}

int BeginWaitCursorCount() {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  ++g_waitCount;
  if (g_wake) g_wake();
  return g_waitCount;
}

int EndWaitCursorCount() {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  if (g_waitCount > 0) --g_waitCount;
  if (g_wake) g_wake();
  return g_waitCount;
}

BOOL BringWindowToTop(HWND hwnd) {
  return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

HWND GetTopWindow(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  if (!hwnd) {
    for (auto it = g_tops.rbegin(); it != g_tops.rend(); ++it)
      if (!(*it)->destroying) return (*it)->handle;
    return nullptr;
  }
  Window* w = Find(hwnd);
  if (!w) return nullptr;
  for (auto it = w->children.rbegin(); it != w->children.rend(); ++it)
    if (!(*it)->destroying) return (*it)->handle;
  return nullptr;
}

HWND GetWindow(HWND hwnd, UINT cmd) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  Window* w = Find(hwnd);
  if (!w) return nullptr;
  if (cmd == GW_CHILD) {
    for (auto it = w->children.rbegin(); it != w->children.rend(); ++it)
      if (!(*it)->destroying) return (*it)->handle;
    return nullptr;
  }
  if (cmd == GW_OWNER) return w->owner ? w->owner->handle : nullptr;
  // Siblings in z-order, top first: HWNDFIRST is the top one, HWNDNEXT the one below.
  std::vector<Window*> z = w->parent ? w->parent->children : g_tops;
  z.erase(std::remove_if(z.begin(), z.end(), [](Window* x) { return x->destroying; }), z.end());
  std::reverse(z.begin(), z.end());
  if (z.empty()) return nullptr;
  auto self = std::find(z.begin(), z.end(), w);
  switch (cmd) {
    case GW_HWNDFIRST: return z.front()->handle;
    case GW_HWNDLAST: return z.back()->handle;
    case GW_HWNDNEXT: return self != z.end() && self + 1 != z.end() ? (*(self + 1))->handle : nullptr;
    case GW_HWNDPREV: return self != z.end() && self != z.begin() ? (*(self - 1))->handle : nullptr;
    default: return nullptr;
  }
}

int CursorCount() {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  return g_cursorCount;
}

HBITMAP LoadBitmapFromPath(LPCTSTR libraryPath, LPCTSTR resourceName) {
  PictureLibrary lib(libraryPath);
  return lib.Loaded() ? lib.LoadBitmap(resourceName) : nullptr;
}

// ---------------------------------------------------------------- display

namespace ui {

void ComposeFrame(Surface& frame) {
  ScreenState& sc = TheScreen();
  std::lock_guard<std::mutex> lock(sc.lock);
  EnsureFrameLocked(sc);
  frame = sc.frame;
}

void WithScreen(const std::function<void(const Surface& frame, const std::vector<RECT>& changed)>& present) {
  ScreenState& sc = TheScreen();
  std::lock_guard<std::mutex> lock(sc.lock);
  EnsureFrameLocked(sc);
  std::vector<RECT> rects = sc.changed.Rects();
  if (sc.changed.Area() * 2 > static_cast<long long>(SCREEN_WIDTH) * SCREEN_HEIGHT) rects = {kScreenRect};
  sc.changed.Clear();
  if (!rects.empty()) sc.lastPresented = rects;
  present(sc.frame, rects);
}

void MarkScreenChanged() {
  ScreenState& sc = TheScreen();
  std::lock_guard<std::mutex> lock(sc.lock);
  sc.changed = RectList(kScreenRect);
}

std::vector<RECT> LastPresented() {
  ScreenState& sc = TheScreen();
  std::lock_guard<std::mutex> lock(sc.lock);
  return sc.lastPresented;
}

std::size_t WindowSurfaceBytes() {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  std::size_t bytes = 0;
  for (Window* t : g_tops)
    if (t->top) bytes += t->top->back.pixels.size() * sizeof(std::uint32_t);
  return bytes;
}

std::vector<RECT> PresentHeadless() {
  std::vector<RECT> shown;
  if (ActiveBackend() == Backend::Sdl) return shown;
  WithScreen([&](const Surface&, const std::vector<RECT>& changed) { shown = changed; });
  return shown;
}

unsigned FrameSerial() { return g_frameSerial.load(std::memory_order_acquire); }

void InjectPointer(Pointer kind, int x, int y) {
  static bool buttonDown = false;
  HWND target = nullptr;
  DWORD thread = 0;
  POINT client{x, y};
  {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    g_cursorPos = POINT{x, y};
    if (kind == Pointer::Down) buttonDown = true;
    Window* w = g_capture ? Find(g_capture) : nullptr;
    if (!w) {
      bool blocked = false;
      w = HitTest(POINT{x, y}, &blocked);
      if (w && BlockedByModal(w)) w = nullptr;
    }
    if (kind == Pointer::Up) buttonDown = false;
    if (!w) return;
    target = w->handle;
    thread = w->thread;
    POINT o = ClientOrigin(w);
    client.x -= o.x;
    client.y -= o.y;
  }
  UINT msg = kind == Pointer::Down ? WM_LBUTTONDOWN : kind == Pointer::Up ? WM_LBUTTONUP : WM_MOUSEMOVE;
  WPARAM keys = (kind == Pointer::Down || (kind == Pointer::Move && buttonDown)) ? MK_LBUTTON : 0;
  LPARAM pos = static_cast<LPARAM>(MAKELONG(static_cast<WORD>(client.x), static_cast<WORD>(client.y)));
  (void)thread;
  ::PostMessage(target, msg, keys, pos);
}

void InjectKey(UINT vk, bool down) {
  HWND target = nullptr;
  DWORD thread = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    if (vk < 256) g_keyDown[vk] = down;
    Window* w = g_focus ? Find(g_focus) : nullptr;
    if (w && BlockedByModal(w)) w = ModalTopLocked();
    if (!w) w = ModalTopLocked();
    if (!w) {
      for (auto it = g_tops.rbegin(); it != g_tops.rend() && !w; ++it)
        if (((*it)->style & WS_VISIBLE) && !((*it)->style & WS_DISABLED)) w = *it;
    }
    if (!w || (TopOf(w)->style & WS_DISABLED)) return;
    target = w->handle;
    thread = w->thread;
  }
  (void)thread;
  ::PostMessage(target, down ? WM_KEYDOWN : WM_KEYUP, vk, 1);
}

void Tap(int x, int y) {
  InjectPointer(Pointer::Down, x, y);
  InjectPointer(Pointer::Up, x, y);
  WaitIdle();
}

std::string DumpWindowTree() {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  std::string out;
  std::function<void(Window*, int)> dump = [&](Window* w, int depth) {
    POINT o = OuterOrigin(w);
    std::string text;
    for (wchar_t c : w->text) text += c < 0x80 ? static_cast<char>(c) : '?';
    std::string cls;
    for (wchar_t c : w->cls) cls += static_cast<char>(c);
    char line[512];
    std::snprintf(line, sizeof line, "%*s%#lx %s id=%d rect=(%ld,%ld %ldx%ld) text=\"%s\" %s %s\n",
                  depth * 2, "", static_cast<unsigned long>(Key(w->handle)), cls.empty() ? "window" : cls.c_str(),
                  w->id, static_cast<long>(o.x), static_cast<long>(o.y),
                  static_cast<long>(w->rect.right - w->rect.left), static_cast<long>(w->rect.bottom - w->rect.top),
                  text.c_str(), (w->style & WS_VISIBLE) ? "visible" : "hidden",
                  (w->style & WS_DISABLED) ? "disabled" : "enabled");
    out += line;
    for (Window* c : w->children) dump(c, depth + 1);
  };
  for (Window* t : g_tops)
    if (!t->destroying) dump(t, 0);
  return out;
}

void PumpPending() {
  MSG m;
  while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
    if (m.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(m.wParam));
      return;
    }
    TranslateMessage(&m);
    DispatchMessage(&m);
  }
}

bool WaitIdle(int timeoutMs) {
  std::vector<DWORD> threads;
  {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    std::set<DWORD> owners;
    for (auto& [k, w] : g_windows)
      if (!w->destroyed) owners.insert(w->thread);
    for (auto& [k, t] : g_timers) owners.insert(t.thread);
    threads.assign(owners.begin(), owners.end());
  }
  const DWORD me = GetCurrentThreadId();
  bool ok = true;
  for (DWORD t : threads) {
    if (t == me) {
      PumpPending();
      continue;
    }
    auto token = std::make_shared<SyncToken>();
    std::uintptr_t id;
    {
      std::lock_guard<std::recursive_mutex> lock(g_mutex);
      id = g_nextSync++;
      g_syncs[id] = token;
    }
    if (!PostThreadMessage(t, WM_OSTREL_SYNC, 0, static_cast<LPARAM>(id))) continue;
    // Done when the thread has handled the token, or when it no longer owns
    // any window or timer (its loop ended before reaching the token).
    auto owns = [t] {
      std::lock_guard<std::recursive_mutex> g(g_mutex);
      for (auto& [k, w] : g_windows)
        if (!w->destroyed && w->thread == t) return true;
      for (auto& [k, tm] : g_timers)
        if (tm.thread == t) return true;
      return false;
    };
    bool done = false;
    for (int waited = 0; !done && waited < timeoutMs; waited += 5) {
      std::unique_lock<std::mutex> lock(token->m);
      done = token->cv.wait_for(lock, std::chrono::milliseconds(5), [&] { return token->done; });
      lock.unlock();
      if (!done && !owns()) done = true;
      // Messages sent to this thread meanwhile (another thread's modal
      // popup disabling our window) are answered while we wait.
      MSG peek;
      if (!done) PeekMessage(&peek, nullptr, WM_NULL, WM_NULL, PM_NOREMOVE);
    }
    if (!done) ok = false;
    if (!token->done) {
      std::lock_guard<std::recursive_mutex> g(g_mutex);
      g_syncs.erase(id);
    }
  }
  // Work may have moved between threads (a post from one to another): once more.
  if (ok && threads.size() > 1) {
    for (DWORD t : threads)
      if (t == me) PumpPending();
  }
  return ok;
}

bool IsSyncMessage(const MSG* m) { return m && !m->hwnd && m->message == WM_OSTREL_SYNC; }

DWORD Now() { return NowMs(); }
bool ManualClock() { return IsManualClock(); }

void InitClock(bool manual) {
  if (!manual) {
    UseRealClock();
    return;
  }
  if (IsManualClock()) return;
  SYSTEMTIME start{};
  start.wYear = 2026;
  start.wMonth = 1;
  start.wDay = 5;
  start.wHour = 8;
  UseManualClock(start);
}

DWORD NextTimerDeadline() {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  DWORD now = NowMs();
  DWORD best = now + 0x7FFFFFFF;
  for (auto& [k, t] : g_timers)
    if (static_cast<std::int32_t>(t.due - best) < 0) best = t.due;
  return best;
}

void AdvanceClock(DWORD ms) {
  if (!ManualClock()) return;
  const DWORD target = NowMs() + ms;
  WaitIdle();
  // Steps of at most 10 ms (the timers' resolution), stopping at every
  // window timer's deadline, so that what a timer starts is in place before
  // the next one is due.
  while (static_cast<std::int32_t>(target - NowMs()) > 0) {
    const DWORD now = NowMs();
    DWORD next = std::min<DWORD>(target - now, 10) + now;
    const DWORD timer = NextTimerDeadline();
    if (static_cast<std::int32_t>(timer - now) > 0 && static_cast<std::int32_t>(timer - next) < 0) next = timer;
    AdvanceManualClock(next - now);  // runs the multimedia timers due by then
    FireWindowTimers(next);
    WaitIdle();
  }
  FireWindowTimers(NowMs());
  WaitIdle();
}

void SetWakeDisplay(std::function<void()> wake) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  g_wake = std::move(wake);
}

void BumpFrameForDisplay() { BumpFrame(); }

void KeepTextLog(bool keep) {
  SetTextLogSink(keep ? RecordText : nullptr);
  if (!keep) ClearTextLog();
}

std::vector<TextDrawRecord> TextLog() {
  std::lock_guard<std::mutex> lock(g_logMutex);
  return g_textLog;
}

void ClearTextLog() {
  std::lock_guard<std::mutex> lock(g_logMutex);
  g_textLog.clear();
}

}  // namespace ui

namespace ui::detail {
std::vector<HWND>& ModalStack(DWORD thread) { return g_threads[thread].modal; }
void RecomposeLocked(const RECT& screenArea) { RecomposeArea(screenArea); }
}  // namespace ui::detail
