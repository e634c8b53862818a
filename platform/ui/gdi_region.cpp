// Rectangles and regions.
#include <algorithm>

#include "platform/ui/gdi.h"
#include "platform/ui/gdi_internal.h"

using namespace ui::gdi;

// ---------------------------------------------------------------- rectangles

BOOL SetRect(RECT* r, int left, int top, int right, int bottom) {
    if (!r)
        return FALSE;
    *r = RECT{left, top, right, bottom};
    return TRUE;
}
BOOL SetRectEmpty(RECT* r) {
    return SetRect(r, 0, 0, 0, 0);
}
BOOL PtInRect(const RECT* r, POINT p) {
    // The right and bottom edges lie outside: a rectangle from 0 to 10 contains 9 but not 10.
    return r && p.x >= r->left && p.x < r->right && p.y >= r->top && p.y < r->bottom;
}
BOOL OffsetRect(RECT* r, int dx, int dy) {
    if (!r)
        return FALSE;
    r->left += dx;
    r->right += dx;
    r->top += dy;
    r->bottom += dy;
    return TRUE;
}
BOOL InflateRect(RECT* r, int dx, int dy) {
    if (!r)
        return FALSE;
    // Negative amounts shrink, and nothing stops the edges from crossing: 0..10 with dx = -6
    // becomes 6..4.
    r->left -= dx;
    r->right += dx;
    r->top -= dy;
    r->bottom += dy;
    return TRUE;
}
BOOL EqualRect(const RECT* a, const RECT* b) {
    // Compares coordinates only, so two empty rectangles at different places are not equal.
    return a && b && a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}

// ---------------------------------------------------------------- regions

namespace ui::gdi {

int RegionKind(const RectList& a) {
    if (a.Empty())
        return NULLREGION;
    // Counts the rectangles in the list: an L shape needs at least two and is therefore complex.
    return a.Rects().size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

// a combined with b by an RGN_ mode; false for an unknown mode.
bool Combine(RectList& a, const RectList& b, int mode) {
    switch (mode) {
    case RGN_COPY:
        a = b;
        return true;
    case RGN_AND:
        a.Intersect(b);
        return true;
    case RGN_OR:
        a.Add(b);
        return true;
    case RGN_DIFF:
        a.Subtract(b);
        return true;
    case RGN_XOR: {
        // The overlap has to be taken before a grows. For 0..10 and 5..15 it is 5..10; the union
        // 0..15 less that leaves 0..5 and 10..15.
        RectList both = a;
        both.Intersect(b);
        a.Add(b);
        a.Subtract(both);
        return true;
    }
    default:
        return false;
    }
}

}  // namespace ui::gdi

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
    auto* r = new GdiRegion;
    // The corners are put in order, so they may be given either way round.
    r->area =
        RectList(RECT{std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)});
    return r;
}

HRGN CreateRectRgnIndirect(const RECT* r) {
    return r ? CreateRectRgn(r->left, r->top, r->right, r->bottom) : nullptr;
}

BOOL SetRectRgn(HRGN rgn, int left, int top, int right, int bottom) {
    if (!rgn)
        return FALSE;
    rgn->area =
        RectList(RECT{std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)});
    return TRUE;
}

int CombineRgn(HRGN dst, HRGN a, HRGN b, int mode) {
    if (!dst || !a || (mode != RGN_COPY && !b))
        return RGN_ERROR;
    // The work is done on a copy, so dst may be the same region as a or b, and an unknown mode
    // leaves dst as it was.
    RectList out = a->area;
    // RGN_COPY is complete with the copy of a above. Combine would copy its second operand
    // instead, and b may be null in this mode.
    if (mode != RGN_COPY && !Combine(out, b->area, mode))
        return RGN_ERROR;
    dst->area = out;
    return RegionKind(out);
}

int OffsetRgn(HRGN rgn, int dx, int dy) {
    if (!rgn)
        return RGN_ERROR;
    rgn->area.Offset(dx, dy);
    return RegionKind(rgn->area);
}

int GetRgnBox(HRGN rgn, RECT* r) {
    if (!rgn || !r)
        return RGN_ERROR;
    *r = rgn->area.Bounds();
    return RegionKind(rgn->area);
}

BOOL PtInRegion(HRGN rgn, int x, int y) {
    return rgn && rgn->area.Contains(x, y) ? TRUE : FALSE;
}

BOOL RectInRegion(HRGN rgn, const RECT* r) {
    if (!rgn || !r)
        return FALSE;
    // Intersect changes its list, so the test runs on a copy and leaves the region alone.
    RectList a = rgn->area;
    a.Intersect(*r);
    return a.Empty() ? FALSE : TRUE;
}

BOOL EqualRgn(HRGN a, HRGN b) {
    return a && b && a->area == b->area ? TRUE : FALSE;
}

int FillRgn(HDC dc, HRGN rgn, HBRUSH brush) {
    if (!dc || !rgn || !brush)
        return 0;
    // Each rectangle goes through FillRect, so the region is taken in the same coordinates as that
    // call's rectangle. An empty region draws nothing and still returns 1.
    for (const RECT& r : rgn->area.Rects())
        FillRect(dc, &r, brush);
    return 1;
}
