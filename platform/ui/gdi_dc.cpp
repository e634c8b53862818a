// Device contexts: making them, their state, coordinates and clips, and
// where drawing on them lands.
#include <utility>

#include "platform/ui/gdi.h"
#include "platform/ui/gdi_internal.h"

using namespace ui::gdi;

namespace ui::gdi {

// Holds a device context's state and works out which pixels of its surface drawing may reach.
// Clips are stored in device coordinates, while callers give and receive logical ones. ClipArea
// combines the surface bounds, a window DC's visible area and the selected clip, and caches the
// result in the DC until the surface or its size differs or effectiveValid is false. Code that
// changes the clip must therefore clear that flag, as ClipChanged and RestoreDC do. The returned
// reference points into the DC, so a later rebuild changes what it shows.
const RectList& ClipArea(HDC dc, const Surface* s) {
    const RECT full{0, 0, s->width, s->height};
    const bool stale = !dc->effectiveValid || dc->effectiveSurface != s || dc->effectiveSize.cx != s->width ||
                       dc->effectiveSize.cy != s->height;
    if (stale) {
        dc->effectiveSurface = s;
        dc->effectiveSize = SIZE{s->width, s->height};
        if (dc->kind == DcKind::Window) {
            dc->effective = dc->visible;
            dc->effective.Intersect(full);
        } else {
            dc->effective.Clear();  // keeps its storage
            dc->effective.Add(full);
        }
        if (dc->st.hasClip)
            dc->effective.Intersect(dc->st.clip);
        dc->effectiveValid = true;
    }
    return dc->effective;
}

// Tests one device pixel against the same limits as ClipArea, but straight from their sources, so
// the cache is neither used nor rebuilt. Right and bottom edges are outside: on a surface 100
// wide, x = 99 can pass and x = 100 cannot.
bool InClipReading(HDC dc, const Surface* s, int x, int y) {
    if (x < 0 || y < 0 || x >= s->width || y >= s->height)
        return false;
    if (dc->kind == DcKind::Window && !dc->visible.Contains(x, y))
        return false;
    return !dc->st.hasClip || dc->st.clip.Contains(x, y);
}

RECT SourceBounds(HDC dc, const Surface* s) {
    RECT full{0, 0, s->width, s->height};
    if (dc->kind == DcKind::Memory)
        return full;
    RECT r;
    // For a window DC this is a bounding box, so it can take in pixels that lie between the
    // visible rectangles.
    IntersectRect(&r, &full, &dc->deviceClip);
    return r;
}

void NoteWritten(HDC dc, const RECT& r) {
    if (dc->kind != DcKind::Window || !dc->target || IsRectEmpty(&r))
        return;
    for (const RECT& c : ClipArea(dc, dc->target).Rects()) {
        RECT x;
        if (!IntersectRect(&x, &r, &c))
            continue;
        // Keeps the list short: once eight rectangles are held, the next piece merges them all
        // into one enclosing box. The record may then cover more than was drawn, but not less.
        if (dc->written.Rects().size() >= 8) {
            RECT bounds = dc->written.Bounds();
            UnionRect(&bounds, &bounds, &x);
            dc->written = RectList(bounds);
        } else {
            dc->written.Add(x);
        }
    }
}

}  // namespace ui::gdi

Surface* DcSurface(HDC dc) {
    // Whoever gets the surface can write to it without passing through NoteWritten again, so the
    // whole visible box is recorded beforehand.
    if (dc && dc->kind == DcKind::Window)
        NoteWritten(dc, dc->deviceClip);
    return SurfaceOf(dc);
}
POINT DcToDevice(HDC dc, int x, int y) {
    return dc ? ToDevice(dc, x, y) : POINT{x, y};
}

// ---------------------------------------------------------------- DCs

// The levels of SaveDC a DC is made ready for (the buttons' paints nest three).
constexpr std::size_t kSavedLevels = 4;

HDC CreateCompatibleDC(HDC) {
    auto* dc = new GdiDC;
    dc->saved.reserve(kSavedLevels);
    dc->kind = DcKind::Memory;
    // A memory DC starts with its own 1 by 1 bitmap selected, and DeleteDC frees it whatever is
    // selected by then.
    dc->stockBitmap = new GdiBitmap(1, 1, true);
    dc->stockBitmap->selectedInto = dc;
    dc->st.bitmap = dc->stockBitmap;
    return dc;
}

HDC CreateSurfaceDC(Surface* target, POINT offset, RECT clip, void* window) {
    return CreateSurfaceDC(target, offset, RectList(clip), window);
}

HDC CreateSurfaceDC(Surface* target, POINT offset, const RectList& visible, void* window) {
    auto* dc = new GdiDC;
    dc->saved.reserve(kSavedLevels);
    dc->kind = DcKind::Window;
    dc->target = target;
    dc->deviceOffset = offset;
    // The exact visible shape is kept for clipping; deviceClip holds just its bounding box.
    dc->visible = visible;
    dc->deviceClip = visible.Bounds();
    dc->window = window;
    return dc;
}

BOOL DeleteDC(HDC dc) {
    if (!dc)
        return FALSE;
    // Releases a caller's bitmap, which outlives the DC. Otherwise it would still point at the
    // deleted DC and SelectObject would refuse it for other DCs.
    if (dc->st.bitmap && dc->st.bitmap != dc->stockBitmap)
        dc->st.bitmap->selectedInto = nullptr;
    delete dc->stockBitmap;
    delete dc;
    return TRUE;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ obj) {
    if (!dc || !obj)
        return nullptr;
    switch (obj->kind) {
    case GdiKind::Bitmap: {
        if (dc->kind != DcKind::Memory)
            return nullptr;
        auto* bmp = static_cast<GdiBitmap*>(obj);
        if (bmp->selectedInto && bmp->selectedInto != dc)
            return nullptr;  // one DC at a time
        GdiBitmap* old = dc->st.bitmap;
        if (old && old != bmp)
            old->selectedInto = nullptr;
        dc->st.bitmap = bmp;
        bmp->selectedInto = dc;
        // The lines above cleared the owner of the outgoing bitmap. For the DC's own bitmap it is
        // set again, so that no other DC can select what this one will delete.
        if (old == dc->stockBitmap)
            old->selectedInto = dc;  // stays owned by the DC
        return old;
    }
    case GdiKind::Brush: {
        // A null field means nothing was selected yet; the stock object is reported, so callers
        // can hand the result back later.
        HGDIOBJ old = dc->st.brush ? dc->st.brush : &TheStock().brushes[WHITE_BRUSH];
        dc->st.brush = static_cast<GdiBrush*>(obj);
        return old;
    }
    case GdiKind::Pen: {
        HGDIOBJ old = dc->st.pen ? dc->st.pen : &TheStock().pens[1];
        dc->st.pen = static_cast<GdiPen*>(obj);
        return old;
    }
    case GdiKind::Font: {
        HGDIOBJ old = dc->st.font ? dc->st.font : StockFont(0);
        dc->st.font = static_cast<GdiFont*>(obj);
        return old;
    }
    case GdiKind::Region:
        // Selecting a region sets the DC's clip (a copy); there is no object to give back.
        SelectClipRgn(dc, static_cast<GdiRegion*>(obj));
        return nullptr;
    }
    return nullptr;
}

HGDIOBJ GetCurrentObject(HDC dc, GdiKind kind) {
    if (!dc)
        return nullptr;
    switch (kind) {
    case GdiKind::Bitmap:
        return dc->st.bitmap;
    case GdiKind::Brush:
        return dc->st.brush ? dc->st.brush : &TheStock().brushes[WHITE_BRUSH];
    case GdiKind::Pen:
        return dc->st.pen ? dc->st.pen : &TheStock().pens[1];
    case GdiKind::Font:
        return dc->st.font ? dc->st.font : StockFont(0);
    case GdiKind::Region:
        return nullptr;
    }
    return nullptr;
}

int SaveDC(HDC dc) {
    if (!dc)
        return 0;
    dc->saved.push_back(dc->st);
    // The result is the depth counted from 1, which RestoreDC takes as a positive level.
    return static_cast<int>(dc->saved.size());
}

BOOL RestoreDC(HDC dc, int saved) {
    if (!dc || dc->saved.empty())
        return FALSE;
    int n = static_cast<int>(dc->saved.size());
    // Positive levels count from the oldest, negative ones back from the newest. With three saved,
    // 1 gives index 0 and -1 gives index 2, while 0 gives -1 and is refused.
    int index = saved < 0 ? n + saved : saved - 1;
    if (index < 0 || index >= n)
        return FALSE;
    GdiDCState st = std::move(dc->saved[static_cast<std::size_t>(index)]);
    // Drops the restored level and those above it, so this must follow the move out of the list.
    dc->saved.resize(static_cast<std::size_t>(index));
    if (st.bitmap != dc->st.bitmap && st.bitmap)
        SelectObject(dc, st.bitmap);
    // SelectObject may refuse the saved bitmap if another DC holds it now. Keeping the bitmap
    // really selected stops the state copy from overriding that ownership.
    GdiBitmap* bmp = dc->st.bitmap;
    dc->st = std::move(st);
    dc->st.bitmap = bmp;
    dc->effectiveValid = false;
    return TRUE;
}

int GetDeviceCaps(HDC, int index) {
    switch (index) {
    case BITSPIXEL:
        return 32;
    case PLANES:
        return 1;
    case HORZRES:
        return 800;
    case VERTRES:
        return 480;
    default:
        return 0;
    }
}

COLORREF SetTextColor(HDC dc, COLORREF c) {
    if (!dc)
        return CLR_INVALID;
    COLORREF old = dc->st.textColor;
    // Keeps the low 24 bits: 0x02112233 is stored as 0x112233.
    dc->st.textColor = c & 0xFFFFFF;
    return old;
}
COLORREF GetTextColor(HDC dc) {
    return dc ? dc->st.textColor : CLR_INVALID;
}
COLORREF SetBkColor(HDC dc, COLORREF c) {
    if (!dc)
        return CLR_INVALID;
    COLORREF old = dc->st.bkColor;
    dc->st.bkColor = c & 0xFFFFFF;
    return old;
}
COLORREF GetBkColor(HDC dc) {
    return dc ? dc->st.bkColor : CLR_INVALID;
}
int SetBkMode(HDC dc, int mode) {
    if (!dc || (mode != TRANSPARENT && mode != OPAQUE))
        return 0;
    int old = dc->st.bkMode;
    dc->st.bkMode = mode;
    return old;
}
int GetBkMode(HDC dc) {
    return dc ? dc->st.bkMode : 0;
}

BOOL SetWindowOrgEx(HDC dc, int x, int y, POINT* old) {
    if (!dc)
        return FALSE;
    if (old)
        *old = dc->st.windowOrg;
    // An existing clip stays on the same device pixels, so the cached area remains valid.
    dc->st.windowOrg = POINT{x, y};
    return TRUE;
}
BOOL GetWindowOrgEx(HDC dc, POINT* p) {
    if (!dc || !p)
        return FALSE;
    *p = dc->st.windowOrg;
    return TRUE;
}
BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* old) {
    if (!dc)
        return FALSE;
    if (old)
        *old = dc->st.viewportOrg;
    dc->st.viewportOrg = POINT{x, y};
    return TRUE;
}

int GetClipBox(HDC dc, RECT* r) {
    Surface* s = SurfaceOf(dc);
    if (!s || !r)
        return RGN_ERROR;
    const RectList& area = ClipArea(dc, s);
    RECT clip = area.Bounds();
    POINT o = ToDevice(dc, 0, 0);
    // Undoes the mapping by subtracting where logical (0, 0) lands. If that is (30, 10), a box
    // from x = 40 to 90 is reported as 10 to 60.
    OffsetRect(&clip, -o.x, -o.y);
    *r = clip;
    if (area.Empty())
        return NULLREGION;
    return area.Rects().size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

namespace {

// The DC's own clip, once changed: drawing must look at it again.
int ClipChanged(HDC dc) {
    // Must come before ClipArea, or the returned kind would describe the old clip.
    dc->effectiveValid = false;
    Surface* s = SurfaceOf(dc);
    return s ? RegionKind(ClipArea(dc, s)) : (dc->st.hasClip ? RegionKind(dc->st.clip) : SIMPLEREGION);
}

// A rectangle of logical coordinates in device coordinates.
RECT RectToDevice(HDC dc, int left, int top, int right, int bottom) {
    // Maps one corner and keeps the size, as coordinates are shifted and not scaled.
    POINT a = ToDevice(dc, left, top);
    return RECT{a.x, a.y, a.x + (right - left), a.y + (bottom - top)};
}

// Where the DC may draw at all (window DCs: the visible area), device coordinates.
RectList Drawable(HDC dc) {
    Surface* s = SurfaceOf(dc);
    // Without a surface, a square reaching 1048576 each way serves as the starting area.
    RECT full = s ? RECT{0, 0, s->width, s->height} : RECT{-(1 << 20), -(1 << 20), 1 << 20, 1 << 20};
    RectList a(full);
    if (dc->kind == DcKind::Window)
        a.Intersect(dc->visible);
    return a;
}

}  // namespace

int SelectClipRgn(HDC dc, HRGN rgn) {
    return ExtSelectClipRgn(dc, rgn, RGN_COPY);
}

int ExtSelectClipRgn(HDC dc, HRGN rgn, int mode) {
    if (!dc)
        return RGN_ERROR;
    if (!rgn) {
        // A null region removes the clip, but only as a copy; other modes fail and change nothing.
        if (mode != RGN_COPY)
            return RGN_ERROR;
        dc->st.hasClip = false;
        dc->st.clip.Clear();
        return ClipChanged(dc);
    }
    RectList area = rgn->area;
    const POINT o = ToDevice(dc, 0, 0);
    area.Offset(o.x, o.y);
    // With no clip set, the modes combine with the whole drawable area. Working on copies leaves
    // the DC as it was if Combine fails.
    RectList current = dc->st.hasClip ? dc->st.clip : Drawable(dc);
    if (!Combine(current, area, mode))
        return RGN_ERROR;
    dc->st.hasClip = true;
    dc->st.clip = current;
    return ClipChanged(dc);
}

int ExcludeClipRect(HDC dc, int left, int top, int right, int bottom) {
    if (!dc)
        return RGN_ERROR;
    // Subtracting needs something to subtract from, so an unset clip first becomes the drawable
    // area.
    if (!dc->st.hasClip)
        dc->st.clip = Drawable(dc);
    dc->st.hasClip = true;
    dc->st.clip.Subtract(RectToDevice(dc, left, top, right, bottom));
    return ClipChanged(dc);
}

int IntersectClipRect(HDC dc, int left, int top, int right, int bottom) {
    if (!dc)
        return RGN_ERROR;
    if (!dc->st.hasClip)
        dc->st.clip = Drawable(dc);
    dc->st.hasClip = true;
    dc->st.clip.Intersect(RectToDevice(dc, left, top, right, bottom));
    return ClipChanged(dc);
}

int GetClipRgn(HDC dc, HRGN rgn) {
    if (!dc || !rgn)
        return -1;
    // Returns 0 and leaves the region untouched when no clip is set; 1 means it received a copy in
    // logical coordinates.
    if (!dc->st.hasClip)
        return 0;
    rgn->area = dc->st.clip;
    const POINT o = ToDevice(dc, 0, 0);
    rgn->area.Offset(-o.x, -o.y);
    return 1;
}

BOOL PtVisible(HDC dc, int x, int y) {
    Surface* s = SurfaceOf(dc);
    if (!s)
        return FALSE;
    const POINT p = ToDevice(dc, x, y);
    return InClip(dc, s, p.x, p.y) ? TRUE : FALSE;
}

BOOL RectVisible(HDC dc, const RECT* r) {
    Surface* s = SurfaceOf(dc);
    if (!s || !r)
        return FALSE;
    // Copied on purpose: intersecting through the reference would shrink the DC's cached area for
    // later drawing.
    RectList a = ClipArea(dc, s);
    a.Intersect(RectToDevice(dc, r->left, r->top, r->right, r->bottom));
    return a.Empty() ? FALSE : TRUE;
}
