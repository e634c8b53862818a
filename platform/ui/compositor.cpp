#include "platform/ui/window.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/ui/internal.h"
#include "platform/ui/windowstate.h"

namespace ui::detail {

std::function<void()> g_wake;

namespace {

std::atomic<unsigned> g_frameSerial{0};

void DrawFrameInto(Window* w, Surface& s) {
    // The non-client border of a top-level window.
    RECT in = Insets(w);
    if (in.left || in.top || in.right || in.bottom) {
        for (int y = 0; y < s.height; ++y) {
            std::uint32_t* row = s.WriteRow(y);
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

// The screen's lock. The display thread holds it while it presents; when
// the X display goes away in the middle of that, the thread stays in the X
// library for good (LeaveScreenLock), and the lock goes to the next thread
// that asks, so that the program can still end in order.
class ScreenLock {
public:
    void lock() {
        std::unique_lock<std::mutex> guard(m_);
        free_.wait(guard, [&] { return owner_ == std::thread::id() || left_; });
        left_ = false;
        owner_ = std::this_thread::get_id();
    }
    void unlock() {
        {
            std::lock_guard<std::mutex> guard(m_);
            owner_ = std::thread::id();
        }
        free_.notify_one();
    }
    // The calling thread, which may hold the lock, never goes on.
    void Leave() {
        {
            std::lock_guard<std::mutex> guard(m_);
            if (owner_ != std::this_thread::get_id())
                return;
            left_ = true;
        }
        free_.notify_all();
    }

private:
    std::mutex m_;
    std::condition_variable free_;
    std::thread::id owner_;
    bool left_ = false;  // its owner stays where it is for good
};

// Screen state shared with the displays: the composed 800 x 480 screen and
// the parts of it changed since the display last presented. The screen's
// pixels are the frame, or those a display lends (its window's own), so
// that they exist once.
struct ScreenState {
    ScreenLock lock;
    Surface frame;
    std::uint32_t* lent = nullptr;
    std::size_t lentStride = 0;  // pixels from one row to the next
    RectList changed;
    std::vector<RECT> lastPresented;

    std::uint32_t* WriteRow(int y) {
        return lent ? lent + static_cast<std::size_t>(y) * lentStride : frame.WriteRow(y);
    }
};
// Made once and never destroyed: the display thread presents from it until
// the process has ended, after the static objects are gone.
ScreenState& TheScreen() {
    static ScreenState* s = new ScreenState;
    return *s;
}

constexpr RECT kScreenRect{0, 0, SCREEN_WIDTH, SCREEN_HEIGHT};

// Notes a changed screen area for the display. Many small changes are kept
// as their bounds, so that a busy screen is presented in few passes.
void NoteChangedLocked(ScreenState& sc, const RECT& r) {
    sc.changed.Add(r);
    if (sc.changed.Rects().size() > 24)
        sc.changed = RectList(sc.changed.Bounds());
}

void EnsureFrameLocked(ScreenState& sc) {
    if (!sc.lent && (sc.frame.width != SCREEN_WIDTH || sc.frame.height != SCREEN_HEIGHT))
        sc.frame = Surface(SCREEN_WIDTH, SCREEN_HEIGHT);
}

// Copies the whole screen between two sets of rows.
void CopyScreen(std::uint32_t* to, std::size_t toStride, const std::uint32_t* from, std::size_t fromStride) {
    for (int y = 0; y < SCREEN_HEIGHT; ++y)
        std::memcpy(to + y * toStride, from + y * fromStride, SCREEN_WIDTH * sizeof(std::uint32_t));
}

}  // namespace

void BumpFrame() {
    g_frameSerial.fetch_add(1, std::memory_order_release);
    if (g_wake)
        g_wake();
}

// The part of a shown top-level window that no window above it covers, on the screen.
RectList UncoveredLocked(Window* top) {
    RectList vis(ScreenRectOf(top));
    vis.Intersect(kScreenRect);
    auto self = std::find(g_tops.begin(), g_tops.end(), top);
    if (self == g_tops.end())
        return RectList();
    for (auto it = self + 1; it != g_tops.end() && !vis.Empty(); ++it)
        if (((*it)->style & WS_VISIBLE) && !(*it)->destroying)
            vis.Subtract(ScreenRectOf(*it));
    return vis;
}

void DrawFrame(Window* w);
void Publish(Window* top, RECT area);

// The surfaces of the shown top-level windows below top that windows above
// them cover wholly: such a window is drawn afresh, children and all, when it
// comes to view again, so its pixels need not be kept meanwhile.
void DropCoveredSurfacesBelow(Window* top) {
    for (Window* t : g_tops) {
        if (t == top)
            return;
        if (t->top && (t->style & WS_VISIBLE) && !t->destroying && UncoveredLocked(t).Empty())
            t->top.reset();
    }
}

// The surface of a top-level window, made when it is first drawn.
TopSurface* EnsureSurface(Window* w) {
    const int ww = std::max<LONG>(1, w->rect.right - w->rect.left);
    const int hh = std::max<LONG>(1, w->rect.bottom - w->rect.top);
    if (w->top && w->top->back.width == ww && w->top->back.height == hh)
        return w->top.get();
    // The windows this one hides give up theirs before it makes its own.
    if (w->style & WS_VISIBLE)
        DropCoveredSurfacesBelow(w);
    w->top = std::make_shared<TopSurface>();
    w->top->back = Surface(ww, hh);
    DrawFrameInto(w, w->top->back);
    return w->top.get();
}

// Draws the frame again into an existing surface (a new one gets it when made).
void DrawFrame(Window* w) {
    if (!w->topLevel || !w->top || !(w->style & WS_VISIBLE))
        return;
    TopSurface* t = EnsureSurface(w);
    DrawFrameInto(w, t->back);
    Publish(w, RECT{0, 0, t->back.width, t->back.height});
}

// Copies the drawn part of a top-level window's surface (area in its own
// coordinates) to the screen where no window above covers it.
void Publish(Window* top, RECT area) {
    Publish(top, std::span<const RECT>(&area, 1));
}

// The same for several drawn parts (they may overlap). Drawing that changed
// nothing still tells the display that the window was drawn.
void Publish(Window* top, std::span<const RECT> areas) {
    if (!top || !top->top || !(top->style & WS_VISIBLE) || top->destroying)
        return;
    DropCoveredSurfacesBelow(top);
    const Surface& back = top->top->back;
    const RECT full{0, 0, back.width, back.height};
    std::span<const RECT> drawn = areas;
    if (!top->top->published) {
        // First drawing since the window was shown: all of it, frame included.
        top->top->published = true;
        drawn = std::span<const RECT>(&full, 1);
    }
    const POINT o{top->rect.left, top->rect.top};
    const RectList uncovered = UncoveredLocked(top);
    if (uncovered.Empty())
        return;
    ScreenState& sc = TheScreen();
    {
        std::lock_guard<ScreenLock> lock(sc.lock);
        EnsureFrameLocked(sc);
        for (RECT area : drawn) {
            if (!IntersectRect(&area, &area, &full))
                continue;
            OffsetRect(&area, o.x, o.y);
            for (const RECT& u : uncovered.Rects()) {
                RECT r;
                if (!IntersectRect(&r, &area, &u))
                    continue;
                // Rows drawn again with the pixels the screen already has are not
                // presented again: a periodic redraw of unchanged faces costs no present.
                const RECT changed =
                    sc.lent ? CopyChangedRows(sc.lent, sc.lentStride, r, back, POINT{r.left - o.x, r.top - o.y})
                            : CopyChangedRows(sc.frame, r, back, POINT{r.left - o.x, r.top - o.y});
                if (!IsRectEmpty(&changed))
                    NoteChangedLocked(sc, changed);
            }
        }
    }
    BumpFrame();
}

// A top-level window's surface goes when it hides (it is drawn afresh when shown).
void DropSurface(Window* w) {
    if (w->topLevel)
        w->top.reset();
}

void RecomposeArea(const RECT& screenArea) {
    RECT area;
    if (!IntersectRect(&area, &screenArea, &kScreenRect))
        return;
    RectList bare(area);
    const DWORD me = GetCurrentThreadId();
    for (Window* t : g_tops) {
        if (!(t->style & WS_VISIBLE) || t->destroying)
            continue;
        RECT sr = ScreenRectOf(t), hit;
        if (!IntersectRect(&hit, &sr, &area))
            continue;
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
                if (Window* w = Find(h))
                    Publish(w, hit);
            });
        }
    }
    if (bare.Empty())
        return;
    ScreenState& sc = TheScreen();
    {
        std::lock_guard<ScreenLock> lock(sc.lock);
        EnsureFrameLocked(sc);
        for (const RECT& r : bare.Rects()) {
            for (int y = r.top; y < r.bottom; ++y)
                std::fill(sc.WriteRow(y) + r.left, sc.WriteRow(y) + r.right, 0u);
            NoteChangedLocked(sc, r);
        }
    }
    BumpFrame();
}

void RecomposeLocked(const RECT& screenArea) {
    RecomposeArea(screenArea);
}

}  // namespace ui::detail

using namespace ui::detail;

// ---------------------------------------------------------------- display

namespace ui {

void ComposeFrame(Surface& frame) {
    ScreenState& sc = TheScreen();
    std::lock_guard<ScreenLock> lock(sc.lock);
    EnsureFrameLocked(sc);
    if (!sc.lent) {
        frame = sc.frame;
        return;
    }
    frame = Surface(SCREEN_WIDTH, SCREEN_HEIGHT);
    CopyScreen(frame.WriteAll(), SCREEN_WIDTH, sc.lent, sc.lentStride);
}

void LendScreenPixels(std::uint32_t* pixels, std::size_t stride) {
    ScreenState& sc = TheScreen();
    std::lock_guard<ScreenLock> lock(sc.lock);
    if (pixels == sc.lent)
        return;
    if (!pixels) {
        // Back to a frame of its own, showing what the lent pixels show.
        sc.frame = Surface(SCREEN_WIDTH, SCREEN_HEIGHT);
        CopyScreen(sc.frame.WriteAll(), SCREEN_WIDTH, sc.lent, sc.lentStride);
        sc.lent = nullptr;
        sc.lentStride = 0;
        return;
    }
    if (sc.lent)
        CopyScreen(pixels, stride, sc.lent, sc.lentStride);
    else if (sc.frame.width == SCREEN_WIDTH && sc.frame.height == SCREEN_HEIGHT)
        CopyScreen(pixels, stride, sc.frame.Pixels().data(), SCREEN_WIDTH);
    else
        for (int y = 0; y < SCREEN_HEIGHT; ++y)
            std::fill(pixels + y * stride, pixels + y * stride + SCREEN_WIDTH, 0u);
    sc.frame = Surface();
    sc.lent = pixels;
    sc.lentStride = stride;
    sc.changed = RectList(kScreenRect);
}

void WithScreen(const std::function<void(const Surface& frame, const std::vector<RECT>& changed)>& present) {
    ScreenState& sc = TheScreen();
    std::lock_guard<ScreenLock> lock(sc.lock);
    EnsureFrameLocked(sc);
    std::vector<RECT> rects(sc.changed.Rects().begin(), sc.changed.Rects().end());
    if (sc.changed.Area() * 2 > static_cast<long long>(SCREEN_WIDTH) * SCREEN_HEIGHT)
        rects = {kScreenRect};
    sc.changed.Clear();
    if (!rects.empty())
        sc.lastPresented = rects;
    present(sc.frame, rects);
}

void LeaveScreenLock() {
    TheScreen().lock.Leave();
}

void MarkScreenChanged() {
    ScreenState& sc = TheScreen();
    std::lock_guard<ScreenLock> lock(sc.lock);
    sc.changed = RectList(kScreenRect);
}

std::vector<RECT> LastPresented() {
    ScreenState& sc = TheScreen();
    std::lock_guard<ScreenLock> lock(sc.lock);
    return sc.lastPresented;
}

std::size_t WindowSurfaceBytes() {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    std::size_t bytes = 0;
    for (Window* t : g_tops)
        if (t->top)
            bytes += t->top->back.Pixels().size() * sizeof(std::uint32_t);
    return bytes;
}

std::vector<RECT> PresentHeadless() {
    std::vector<RECT> shown;
    if (ActiveBackend() == Backend::Sdl)
        return shown;
    WithScreen([&](const Surface&, const std::vector<RECT>& changed) { shown = changed; });
    return shown;
}

unsigned FrameSerial() {
    return g_frameSerial.load(std::memory_order_acquire);
}

void SetWakeDisplay(std::function<void()> wake) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    g_wake = std::move(wake);
}

void BumpFrameForDisplay() {
    BumpFrame();
}

}  // namespace ui
