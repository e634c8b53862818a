#include "platform/ui/window.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

#include "platform/ui/internal.h"
#include "platform/ui/windowstate.h"

namespace ui::detail {

namespace {

bool SameRects(std::span<const RECT> a, std::span<const RECT> b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(RECT)) == 0);
}

void PostPaint(Window* w) {
    auto& st = g_threads[w->thread];
    if (st.paintPosted)
        return;
    st.paintPosted = true;
    PostThreadMessage(w->thread, WM_OSTREL_PAINT, 0, 0);
}

// While a thread paints its windows in one pass, what they draw reaches the
// screen once, at the end of the pass (a parent and its buttons in one copy).
struct PaintPass {
    // Top-level window, the parts of its surface the pass's drawing may have
    // changed (they may overlap).
    std::vector<std::pair<HWND, std::vector<RECT>>> drawn;
    std::vector<HWND> order;  // the windows to paint, in order
    std::size_t next = 0;     // the first of them not yet painted
    // Children that their parents left out of their paint (parent, child,
    // the child's client area in the parent's client coordinates), and the
    // children painted whole so far.
    struct LeftOut {
        HWND parent;
        HWND child;
        RECT area;
    };
    std::vector<LeftOut> leftOut;
    std::vector<HWND> paintedWhole;
};
thread_local PaintPass* t_paintPass = nullptr;

void PaintWindowNow(HWND hwnd) {
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        Window* w = Find(hwnd);
        if (!w || w->dirty.Empty())
            return;
        if (t_paintPass && w->paintsWholeClient && w->dirty.Covers(ClientBox(w)))
            t_paintPass->paintedWhole.push_back(hwnd);
        std::swap(w->paintRgn, w->dirty);  // the update region is taken whole; dirty keeps storage to reuse
        w->paintErase = w->erase;
        w->dirty.Clear();
        w->erase = false;
    }
    CallWindow(hwnd, WM_PAINT, 0, 0);
}

}  // namespace

// Adds part of a window's client area (null = all) to its update region;
// the children it covers too unless the window clips its children (or the
// caller says otherwise).
void InvalidateArea(Window* w, const RectList* area, bool erase, Children children) {
    RectList add(ClientBox(w));
    if (area)
        add.Intersect(*area);
    if (add.Empty())
        return;
    w->dirty.Add(add);
    w->erase = w->erase || erase;
    const bool down = children == Children::All || (children == Children::ByStyle && !(w->style & WS_CLIPCHILDREN));
    if (down) {
        for (Window* c : w->children) {
            if (!(c->style & WS_VISIBLE) || c->destroying)
                continue;
            RectList hit = add;
            hit.Intersect(c->rect);
            if (hit.Empty())
                continue;
            RECT cin = Insets(c);
            hit.Offset(-(c->rect.left + cin.left), -(c->rect.top + cin.top));
            InvalidateArea(c, &hit, erase, children);
        }
    }
    if (VisibleChain(w))
        PostPaint(w);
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
    if (area)
        w->dirty.Subtract(*area);
    else
        w->dirty.Clear();
    if (w->dirty.Empty())
        w->erase = false;
    const bool down = children == Children::All || (children == Children::ByStyle && !(w->style & WS_CLIPCHILDREN));
    if (!down)
        return;
    for (Window* c : w->children) {
        RectList hit = area ? *area : RectList(ClientBox(w));
        hit.Intersect(c->rect);
        if (hit.Empty())
            continue;
        RECT cin = Insets(c);
        hit.Offset(-(c->rect.left + cin.left), -(c->rect.top + cin.top));
        ValidateArea(c, &hit, children);
    }
}

void CollectThreadPaint(Window* w, std::vector<HWND>& out) {
    if (!(w->style & WS_VISIBLE))
        return;
    if (!w->dirty.Empty())
        out.push_back(w->handle);
    for (Window* c : w->children)
        CollectThreadPaint(c, out);
}

// Leaves out of a parent's paint region (client coordinates) the children
// that paint all of their client area later in the same pass: the parent's
// pixels there would be replaced at once.
void LeaveOutWholeChildren(Window* w, RectList& rgn) {
    PaintPass* pass = t_paintPass;
    if (!pass || (w->style & WS_CLIPCHILDREN))
        return;
    const auto later = pass->order.begin() + static_cast<std::ptrdiff_t>(std::min(pass->next, pass->order.size()));
    std::vector<RECT> covered;
    for (Window* c : w->children) {
        if (!c->paintsWholeClient || !(c->style & WS_VISIBLE) || c->destroying || c->thread != w->thread)
            continue;
        const RECT client = ClientBox(c);
        if (!c->dirty.Covers(client) || std::find(later, pass->order.end(), c->handle) == pass->order.end())
            continue;
        const RECT in = Insets(c);
        RECT area = client;
        OffsetRect(&area, c->rect.left + in.left, c->rect.top + in.top);
        covered.push_back(area);
        pass->leftOut.push_back({w->handle, c->handle, area});
    }
    rgn.Subtract(covered);
}

// A child left out of its parent's paint that was not painted whole after
// all (validated or hidden meanwhile): the parent paints that area in the
// next pass.
void RepaintLeftOutLocked(const PaintPass& pass) {
    for (const PaintPass::LeftOut& l : pass.leftOut) {
        if (std::find(pass.paintedWhole.begin(), pass.paintedWhole.end(), l.child) != pass.paintedWhole.end())
            continue;
        if (Window* parent = Find(l.parent)) {
            RectList area(l.area);
            InvalidateArea(parent, &area, false, Children::None);
        }
    }
}

void PaintInOnePass(const std::vector<HWND>& order) {
    PaintPass pass;
    PaintPass* outer = t_paintPass;
    if (!outer) {
        t_paintPass = &pass;
        pass.order = order;
        for (HWND h : order) {
            ++pass.next;
            PaintWindowNow(h);
        }
    } else {
        for (HWND h : order)
            PaintWindowNow(h);
        return;
    }
    t_paintPass = nullptr;
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    RepaintLeftOutLocked(pass);
    for (auto& [h, areas] : pass.drawn)
        if (Window* top = Find(h))
            Publish(top, areas);
}

void PaintThread(DWORD thread) {
    std::vector<HWND> order;
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        g_threads[thread].paintPosted = false;
        for (Window* t : g_tops)
            if (t->thread == thread)
                CollectThreadPaint(t, order);
    }
    PaintInOnePass(order);
}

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
    if (!whole && paint)
        vis.Intersect(*paint);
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
    if (w->style & WS_CLIPCHILDREN) {
        thread_local std::vector<RECT> shown;  // cut out together: the pieces are joined once
        shown.clear();
        for (Window* c : w->children)
            if ((c->style & WS_VISIBLE) && !c->destroying)
                shown.push_back(surfaceRect(c));
        Window::ChildCut& last = w->childCut;
        if (SameRects(last.area, vis.Rects()) && SameRects(last.children, shown)) {
            vis = last.result;  // the same cut of the same area: the same pieces
        } else {
            last.area.assign(vis.Rects().begin(), vis.Rects().end());
            last.children = shown;
            vis.Subtract(shown);
            last.result = vis;
        }
    }
    for (Window* x = w; x && x->parent && !vis.Empty(); x = x->parent) {
        if (!(x->style & WS_CLIPSIBLINGS))
            continue;
        const auto& sib = x->parent->children;
        auto self = std::find(sib.begin(), sib.end(), x);
        for (auto it = self == sib.end() ? sib.end() : self + 1; it != sib.end(); ++it)
            if (((*it)->style & WS_VISIBLE) && !(*it)->destroying)
                vis.Subtract(surfaceRect(*it));
    }
    return vis;
}

HDC MakeWindowDC(Window* w, bool whole, const RectList* paint) {
    Window* top = TopOf(w);
    if (!top || !top->topLevel)
        return nullptr;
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

using namespace ui::detail;

// ---------------------------------------------------------------- painting

void ui::SetPaintsWholeClient(HWND hwnd, bool on) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    if (Window* w = Find(hwnd))
        w->paintsWholeClient = on;
}

BOOL InvalidateRect(HWND hwnd, const RECT* r, BOOL erase) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    Window* w = Find(hwnd);
    if (!w)
        return FALSE;
    InvalidateLocked(w, r, erase != FALSE);
    return TRUE;
}

BOOL InvalidateRgn(HWND hwnd, HRGN rgn, BOOL erase) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    Window* w = Find(hwnd);
    if (!w)
        return FALSE;
    InvalidateArea(w, rgn ? &rgn->area : nullptr, erase != FALSE, Children::ByStyle);
    return TRUE;
}

BOOL ValidateRect(HWND hwnd, const RECT* r) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    Window* w = Find(hwnd);
    if (!w)
        return FALSE;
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
    if (!w)
        return FALSE;
    ValidateArea(w, rgn ? &rgn->area : nullptr, Children::ByStyle);
    return TRUE;
}

BOOL GetUpdateRect(HWND hwnd, RECT* r, BOOL) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    Window* w = Find(hwnd);
    if (!w)
        return FALSE;
    if (r)
        *r = w->dirty.Bounds();
    return !w->dirty.Empty();
}

int GetUpdateRgn(HWND hwnd, HRGN rgn, BOOL) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    Window* w = Find(hwnd);
    if (!w || !rgn)
        return RGN_ERROR;
    rgn->area = w->dirty;
    if (w->dirty.Empty())
        return NULLREGION;
    return w->dirty.Rects().size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

BOOL UpdateWindow(HWND hwnd) {
    std::vector<HWND> order;
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        Window* w = Find(hwnd);
        if (!w)
            return FALSE;
        if (w->thread != GetCurrentThreadId())
            return TRUE;  // its own thread paints it
        CollectThreadPaint(w, order);
    }
    PaintInOnePass(order);
    return TRUE;
}

BOOL RedrawWindow(HWND hwnd, const RECT* r, HRGN region, UINT flags) {
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        Window* w = Find(hwnd);
        if (!w)
            return FALSE;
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
        if (flags & RDW_INVALIDATE)
            InvalidateArea(w, which, (flags & RDW_ERASE) != 0, children);
        if (flags & RDW_VALIDATE)
            ValidateArea(w, which, children);
        if ((flags & RDW_NOERASE) && !(flags & RDW_ERASE))
            w->erase = false;
    }
    if (flags & (RDW_UPDATENOW | RDW_ERASENOW))
        UpdateWindow(hwnd);
    return TRUE;
}

HDC GetDC(HWND hwnd) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    Window* w = Find(hwnd);
    if (!w) {
        if (hwnd)
            return nullptr;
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
    if (!dc)
        return 0;
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    Window* w = Find(hwnd);
    if (w && dc->kind == DcKind::Window) {
        Window* top = TopOf(w);
        // Drawing on a surface the window has since let go of is not shown.
        if (top && top->top && dc->target == &top->top->back) {
            // What the drawing may have changed; all of a surface not shown yet.
            const Surface& back = top->top->back;
            const RectList shown = top->top->published ? dc->written : RectList(RECT{0, 0, back.width, back.height});
            if (t_paintPass && top->thread == GetCurrentThreadId()) {
                auto it = std::find_if(t_paintPass->drawn.begin(), t_paintPass->drawn.end(),
                                       [&](const auto& d) { return d.first == top->handle; });
                if (it == t_paintPass->drawn.end())
                    it = t_paintPass->drawn.insert(it, {top->handle, {}});
                std::vector<RECT>& areas = it->second;
                areas.insert(areas.end(), shown.Rects().begin(), shown.Rects().end());
                // Very many pieces: their bounds, so that the copy stays one pass.
                if (areas.size() > 256) {
                    RECT bounds{};
                    for (const RECT& r : areas)
                        UnionRect(&bounds, &bounds, &r);
                    areas.assign(1, bounds);
                }
            } else {
                Publish(top, shown.Rects());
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
        if (!w || !ps)
            return nullptr;
        // Painting outside a paint request: the whole client area.
        RectList rgn = w->paintRgn.Empty() ? RectList(ClientBox(w)) : std::move(w->paintRgn);
        area = rgn.Bounds();
        LeaveOutWholeChildren(w, rgn);
        erase = w->paintErase;
        w->paintRgn.Clear();
        w->paintErase = false;
        dc = MakeWindowDC(w, false, &rgn);
    }
    ps->hdc = dc;
    ps->rcPaint = area;
    ps->fErase = FALSE;
    if (erase && dc)
        ps->fErase = SendMessage(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) ? FALSE : TRUE;
    return dc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps) {
    if (!ps)
        return FALSE;
    ReleaseDC(hwnd, ps->hdc);
    return TRUE;
}
