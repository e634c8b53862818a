/*
 * Draws rectangles, lines, pictures and text in software into surfaces of 24-bit pixel values. A
 * drawing call finds its DC's surface with SurfaceOf, turns logical into device coordinates with
 * ToDevice, cuts the work to the rectangles of ClipArea and writes through a Surface::Writer. On
 * window DCs the changed rectangles are also collected in dc->written by NoteWritten. Surfaces
 * remember which of their areas are copies of which source, so a repeated blit can be skipped;
 * that holds only while pixel writes are reported through the writer or Wrote. Changes to a DC's
 * clip must drop its cached clip area.
 */
#include "platform/ui/gdi.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <optional>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/bmp.h"
#include "platform/ui/gdi_font.h"
#include "platform/ui/screentexts.h"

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
// Left and top belong to the rectangle, right and bottom do not: with edges 10 and 20, 10 is
// inside and 20 is outside.
BOOL PtInRect(const RECT* r, POINT p) {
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
// Negative amounts shrink. Shrinking by more than half the size leaves the edges crossed, which is
// not corrected here.
BOOL InflateRect(RECT* r, int dx, int dy) {
    if (!r)
        return FALSE;
    r->left -= dx;
    r->right += dx;
    r->top -= dy;
    r->bottom += dy;
    return TRUE;
}
// Compares edges, so two empty rectangles at different places are not equal.
BOOL EqualRect(const RECT* a, const RECT* b) {
    return a && b && a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}

// ---------------------------------------------------------------- surfaces

namespace {

// Ids are handed out from 1 on, which leaves 0 free as the mark of no source, see HoldsMark.
std::atomic<std::uint64_t> g_surfaceIds{0};
std::atomic<bool> g_copyMemo{true};

// At most this many sources (with their shifts) and pieces per source are
// kept per surface; older ones are let go (the copy is then compared again).
constexpr std::size_t kMaxCopies = 128;
// Reaching this limit only loses knowledge: a forgotten copy is compared again, with the same
// pixels as the result.
constexpr std::size_t kMaxPieces = 256;

// Common edges count as inside.
bool Inside(const RECT& inner, const RECT& outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

// Rectangles that only touch do not meet: 0 to 5 and 5 to 9 share no pixel.
bool Meet(const RECT& a, const RECT& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

}  // namespace

// While off, the queries answer no and NoteCopy adds nothing. Wrote still trims the existing
// notes, so they are right when the memo is switched on again.
void SetCopyMemo(bool on) {
    g_copyMemo.store(on, std::memory_order_relaxed);
}

Surface::Surface() {
    Renew();
}

// Negative sizes become 0. The pixel count is computed from the members width and height, so these
// must stay declared ahead of m_pixels.
Surface::Surface(int w, int h, bool monochrome)
    : width(std::max(0, w)), height(std::max(0, h)), mono(monochrome),
      m_pixels(static_cast<std::size_t>(width) * height, 0) {
    Renew();
}

// The pixels are copied, but the new surface has its own id and starts without notes.
Surface::Surface(const Surface& o) : width(o.width), height(o.height), mono(o.mono), m_pixels(o.m_pixels) {
    Renew();
}

// Both surfaces get new ids: the pixels that others noted under the old id are no longer in o,
// which is left empty with size 0.
Surface::Surface(Surface&& o) noexcept
    : width(o.width), height(o.height), mono(o.mono), m_pixels(std::move(o.m_pixels)) {
    Renew();
    o.width = o.height = 0;
    o.m_pixels.clear();
    o.Renew();
}

// Renew comes last, because the new pixels make the surface a different source. It also runs on
// self-assignment, which merely forgets the noted copies.
Surface& Surface::operator=(const Surface& o) {
    if (this != &o) {
        width = o.width;
        height = o.height;
        mono = o.mono;
        m_pixels = o.m_pixels;
    }
    Renew();
    return *this;
}

Surface& Surface::operator=(Surface&& o) noexcept {
    if (this != &o) {
        width = o.width;
        height = o.height;
        mono = o.mono;
        m_pixels = std::move(o.m_pixels);
        o.width = o.height = 0;
        o.m_pixels.clear();
        o.Renew();
    }
    Renew();
    return *this;
}

// A new id makes the notes other surfaces hold about this one unfindable, which is why the write
// count may start at 0 again. This surface's own notes go too, as they describe its former pixels.
void Surface::Renew() {
    m_id = g_surfaceIds.fetch_add(1, std::memory_order_relaxed) + 1;
    m_writes = 0;
    m_copies.clear();
    m_copyHint.store(0, std::memory_order_relaxed);
    m_hint.store(0, std::memory_order_relaxed);
}

// Reports the whole row as written before the caller has touched it. y is not checked.
std::uint32_t* Surface::WriteRow(int y) {
    Wrote(RECT{0, y, width, y + 1});
    return m_pixels.data() + static_cast<std::size_t>(y) * width;
}

// Counts as one write at the moment of the call. A pointer kept for later would change pixels that
// the write count and the noted copies know nothing about.
std::uint32_t* Surface::WriteAll() {
    ++m_writes;
    m_copies.clear();
    return m_pixels.data();
}

// Reports the writes only here, at the end of the writer's life. A copy may therefore be noted
// only once the writer is gone, or this report would cut the new note away again.
Surface::Writer::~Writer() {
    const RECT r = Written();
    if (!IsRectEmpty(&r))
        m_s.Wrote(r);
}

// One band over the full width of the area, from m_first up to m_last. Rows in between count as
// written even if they were not.
RECT Surface::Writer::Written() const {
    return m_first < m_last ? RECT{m_area.left, m_first, m_area.right, m_last} : RECT{};
}

// Raises the write count, which outdates notes other surfaces made of this one, and cuts r out of
// the pieces this surface holds as copies. A piece 0,0,10,10 and a write to 2,3,5,6 leave 0,0,10,3
// above, 0,6,10,10 below, 0,3,2,6 on the left and 5,3,10,6 on the right.
void Surface::Wrote(const RECT& r) {
    ++m_writes;
    // No increment in the header: after an erase the next copy already sits at index i.
    for (std::size_t i = 0; i < m_copies.size();) {
        Copy& c = m_copies[i];
        if (!Meet(c.bounds, r)) {
            ++i;
            continue;
        }
        // Each piece keeps its parts outside r: above, below, left and right of it.
        std::vector<RECT>& pieces = c.pieces;
        // The number is taken before the loop, since the parts appended in it lie outside r and
        // need no second look.
        const std::size_t n = pieces.size();
        for (std::size_t k = 0; k < n; ++k) {
            RECT& p = pieces[k];
            if (!Meet(p, r))
                continue;
            // A value, not a reference: push_back may move the storage and leave p dangling. For
            // the same reason p is emptied before the first part is appended.
            const RECT q = p;
            const LONG top = std::max(q.top, r.top), bottom = std::min(q.bottom, r.bottom);
            p = RECT{};
            if (q.top < r.top)
                pieces.push_back(RECT{q.left, q.top, q.right, r.top});
            if (q.bottom > r.bottom)
                pieces.push_back(RECT{q.left, r.bottom, q.right, q.bottom});
            if (q.left < r.left)
                pieces.push_back(RECT{q.left, top, r.left, bottom});
            if (q.right > r.right)
                pieces.push_back(RECT{r.right, top, q.right, bottom});
        }
        pieces.erase(std::remove_if(pieces.begin(), pieces.end(), [](const RECT& p) { return IsRectEmpty(&p); }),
                     pieces.end());
        // A copy cut into too many pieces is dropped whole; that costs a comparison later, not a
        // wrong picture.
        if (pieces.empty() || pieces.size() > kMaxPieces) {
            m_copies.erase(m_copies.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        ++i;
    }
}

// Tries the place that matched last before searching. The hint may be out of date after an erase,
// so both its range and the entry's key are checked.
const Surface::Copy* Surface::FindCopy(std::uint64_t source, POINT shift) const {
    const auto is = [&](const Copy& c) { return c.source == source && c.shift.x == shift.x && c.shift.y == shift.y; };
    const std::size_t hint = m_copyHint.load(std::memory_order_relaxed);
    if (hint < m_copies.size() && is(m_copies[hint]))
        return &m_copies[hint];
    for (std::size_t i = 0; i < m_copies.size(); ++i)
        if (is(m_copies[i])) {
            m_copyHint.store(i, std::memory_order_relaxed);
            return &m_copies[i];
        }
    return nullptr;
}

// Asks for a single piece that contains the whole area. An area spread over two neighbouring
// pieces is answered with no, which only makes the caller compare the pixels.
bool Surface::Holds(const Copy* c, std::uint64_t writes, const RECT& area) const {
    // A different write count means the source has changed since the copy was noted.
    if (!c || c->writes != writes || !Inside(area, c->bounds))
        return false;
    const std::size_t n = c->pieces.size();
    for (std::size_t k = 0; k < n; ++k) {
        // Starts behind the piece that matched last, since repeated drawing tends to ask for the
        // pieces in the same order. The remainder keeps an outdated hint within range.
        const std::size_t j = (m_hint.load(std::memory_order_relaxed) + k) % n;
        if (Inside(area, c->pieces[j])) {
            m_hint.store(j + 1, std::memory_order_relaxed);
            return true;
        }
    }
    return false;
}

// True means the area already shows the pixels of from at this shift and neither side was written
// since, so the copy can be left out.
bool Surface::HoldsCopy(const RECT& area, const Surface& from, POINT shift) const {
    return g_copyMemo.load(std::memory_order_relaxed) && Holds(FindCopy(from.m_id, shift), from.m_writes, area);
}

// Says which copy covers the area, if any. The note's own write count is passed in, so it is not
// tested here; it goes out in the mark, for HoldsMark to compare.
Surface::CopyMark Surface::HeldCopy(const RECT& area) const {
    if (!g_copyMemo.load(std::memory_order_relaxed) || m_copies.empty())
        return {};
    // The copy looked up last first: it is most often the one just made.
    const std::size_t n = m_copies.size();
    const std::size_t first = m_copyHint.load(std::memory_order_relaxed);
    for (std::size_t k = 0; k < n; ++k) {
        const Copy& c = m_copies[(first + k) % n];
        if (Holds(&c, c.writes, area))
            return CopyMark{c.source, c.writes, c.shift};
    }
    return {};
}

// An empty mark has source 0 and matches nothing, so two unknown origins are never taken for the
// same one.
bool Surface::HoldsMark(const RECT& area, const CopyMark& mark) const {
    return g_copyMemo.load(std::memory_order_relaxed) && mark.source != 0 &&
           Holds(FindCopy(mark.source, mark.shift), mark.writes, area);
}

// Records that area now equals from moved by shift, which runs from this surface's coordinates to
// the source's. Call it after the pixels are in place and their writer is gone.
void Surface::NoteCopy(const RECT& area, const Surface& from, POINT shift) {
    if (!g_copyMemo.load(std::memory_order_relaxed) || IsRectEmpty(&area))
        return;
    const Copy* found = FindCopy(from.m_id, shift);
    // Turns the pointer found into an iterator; if nothing was found, the value is replaced in the
    // branch that follows.
    auto it = m_copies.begin() + (found ? found - m_copies.data() : 0);
    if (!found) {
        // New entries go to the back, so the front one is the oldest.
        if (m_copies.size() >= kMaxCopies)
            m_copies.erase(m_copies.begin());
        m_copies.emplace_back();
        it = m_copies.end() - 1;
        it->source = from.m_id;
        it->shift = shift;
        it->writes = from.m_writes;
    }
    if (it->writes != from.m_writes) {
        // The source was written since: what was noted of it no longer holds.
        it->writes = from.m_writes;
        it->pieces.clear();
    }
    std::vector<RECT>& pieces = it->pieces;
    // Already covered by a larger piece, so there is nothing to add.
    if (std::any_of(pieces.begin(), pieces.end(), [&](const RECT& p) { return Inside(area, p); }))
        return;
    // Pieces that the new area swallows are dropped, to keep the list short.
    pieces.erase(std::remove_if(pieces.begin(), pieces.end(), [&](const RECT& p) { return Inside(p, area); }),
                 pieces.end());
    // A full list starts over with the new area alone.
    if (pieces.size() >= kMaxPieces)
        pieces.clear();
    pieces.push_back(area);
    // With one piece the bounds are exactly that piece, which sheds a former, larger extent.
    // Otherwise they only grow; bounds wider than the pieces are harmless, because Holds still
    // looks for a piece.
    it->bounds = pieces.size() == 1 ? area : it->bounds;
    UnionRect(&it->bounds, &it->bounds, &area);
}

namespace {

// Whether n pixels are equal; narrow runs (the gaps between a screen's
// controls) are compared in place, without a library call per row.
inline bool SamePixels(const std::uint32_t* a, const std::uint32_t* b, std::size_t n) {
    // Above this length the library call pays for itself.
    if (n > 16)
        return std::memcmp(a, b, n * sizeof(std::uint32_t)) == 0;
#if defined(__SSE2__)
    if (n >= 4) {
        // Four at a time, the last four overlapping the ones before.
        const auto load = [](const std::uint32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
        // For n = 6 this load covers pixels 2 to 5 and the loop's single turn covers 0 to 3. For n
        // = 4 it covers everything and the loop does not run.
        __m128i d = _mm_xor_si128(load(a + n - 4), load(b + n - 4));
        for (std::size_t i = 0; i + 4 < n; i += 4)
            d = _mm_or_si128(d, _mm_xor_si128(load(a + i), load(b + i)));
        // The differing bits were gathered in d; all sixteen bytes being zero means all pixels are
        // equal.
        return _mm_movemask_epi8(_mm_cmpeq_epi8(d, _mm_setzero_si128())) == 0xFFFF;
    }
#endif
    // Collects the differences without leaving early, as the run is at most 16 pixels long.
    std::uint32_t diff = 0;
    for (std::size_t i = 0; i < n; ++i)
        diff |= a[i] ^ b[i];
    return diff == 0;
}

}  // namespace

// Returns the band of rows that changed, empty if none did. The area must lie within both
// surfaces, which have to be different ones, since memcpy allows no overlap.
RECT CopyChangedRows(Surface& to, const RECT& area, const Surface& from, POINT fromOrigin) {
    const std::size_t n = static_cast<std::size_t>(std::max<LONG>(0, area.right - area.left));
    Surface::Writer out(to, area);
    for (int y = area.top; y < area.bottom; ++y) {
        const std::uint32_t* in = from.Row(fromOrigin.y + (y - area.top)) + fromOrigin.x;
        // Compares by reading the surface and takes a row from the writer only when it differs, so
        // that equal rows stay out of Written.
        if (!SamePixels(to.Row(y) + area.left, in, n))
            std::memcpy(out.Row(y) + area.left, in, n * sizeof(std::uint32_t));
    }
    return out.Written();
}

// The same for plain memory, with stride counted in pixels.
RECT CopyChangedRows(std::uint32_t* to, std::size_t stride, const RECT& area, const Surface& from, POINT fromOrigin) {
    const std::size_t n = static_cast<std::size_t>(std::max<LONG>(0, area.right - area.left));
    // Starts with the ends crossed, so that the result is empty when no row differs.
    LONG first = area.bottom, last = area.top;
    for (int y = area.top; y < area.bottom; ++y) {
        std::uint32_t* out = to + static_cast<std::size_t>(y) * stride + area.left;
        const std::uint32_t* in = from.Row(fromOrigin.y + (y - area.top)) + fromOrigin.x;
        if (SamePixels(out, in, n))
            continue;
        std::memcpy(out, in, n * sizeof(std::uint32_t));
        first = std::min<LONG>(first, y);
        last = y + 1;
    }
    return first < last ? RECT{area.left, first, area.right, last} : RECT{};
}

namespace {

constexpr std::uint32_t kWhite = 0xFFFFFF;

// Keeps a monochrome surface to the two values 0 and white, on which PixelConvert and GetObject
// rely.
std::uint32_t ToMono(std::uint32_t p) {
    // Black stays 0, every other colour of a brush or pen becomes white.
    return p == 0 ? 0 : kWhite;
}

// The brushes stand in the order of their stock numbers, as GetStockObject uses the number as
// index. The stock flag makes DeleteObject refuse them.
struct Stock {
    GdiBrush brushes[6];
    GdiPen pens[3];
    GdiFont* fonts[2] = {nullptr, nullptr};
    Stock() {
        const COLORREF grey[5] = {0xFFFFFF, 0xC0C0C0, 0x808080, 0x404040, 0x000000};
        for (int i = 0; i < 5; ++i) {
            brushes[i].color = grey[i];
            brushes[i].stock = true;
        }
        brushes[5].hollow = true;
        brushes[5].stock = true;
        pens[0].color = 0xFFFFFF;
        pens[1].color = 0;
        pens[2].style = PS_NULL;
        for (auto& p : pens)
            p.stock = true;
    }
};

// Made on first use and shared by the DCs, which fall back on it when nothing is selected.
Stock& TheStock() {
    static Stock stock;
    return stock;
}

// Index 0 is the bold font, which also serves DCs without a selected font, and index 1 the normal
// one. call_once keeps two threads from creating them twice.
GdiFont* StockFont(int index) {
    static std::once_flag once;
    static GdiFont* fonts[2];
    std::call_once(once, [] {
        for (int i = 0; i < 2; ++i) {
            LOGFONT lf;
            lf.lfHeight = -14;
            lf.lfWeight = i == 0 ? FW_BOLD : FW_NORMAL;
            fonts[i] = CreateFontIndirect(&lf);
            fonts[i]->stock = true;
        }
    });
    return fonts[index];
}

std::mutex& HookMutex() {
    static std::mutex m;
    return m;
}
std::function<void(const TextDrawRecord&)>& Hook() {
    static std::function<void(const TextDrawRecord&)> h;
    return h;
}

// The drawable surface of a DC, or null.
Surface* SurfaceOf(HDC dc) {
    if (!dc)
        return nullptr;
    // A window DC draws on the surface it was made for, a memory DC on its selected bitmap.
    if (dc->kind == DcKind::Window)
        return dc->target;
    return dc->st.bitmap ? &dc->st.bitmap->surface : nullptr;
}

// Where drawing on the DC lands, in device coordinates: the surface, the
// window's visible area (window DCs) and the DC's own clip.
const RectList& ClipArea(HDC dc, const Surface* s) {
    const RECT full{0, 0, s->width, s->height};
    // The area is cached in the DC. A change of surface or size is noticed here, but code that
    // alters st.clip has to clear effectiveValid itself, as ClipChanged and RestoreDC do. The
    // returned reference shows new contents after the next rebuild, so copy the list before
    // changing it.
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

// The bounding rectangle of ClipArea (quick rejection).
RECT ClipOf(HDC dc, const Surface* s) {
    return ClipArea(dc, s).Bounds();
}

bool InClip(HDC dc, const Surface* s, int x, int y) {
    return ClipArea(dc, s).Contains(x, y);
}

// InClip without filling the DC's clip cache: a pixel read writes nothing, so
// that threads reading one shared picture (the key colour of a keyed copy)
// do not race on its DC.
bool InClipReading(HDC dc, const Surface* s, int x, int y) {
    if (x < 0 || y < 0 || x >= s->width || y >= s->height)
        return false;
    if (dc->kind == DcKind::Window && !dc->visible.Contains(x, y))
        return false;
    return !dc->st.hasClip || dc->st.clip.Contains(x, y);
}

// Where a DC's pixels may be read as a source: its surface, and on a window
// DC the window's visible part (a DC's own clip limits drawing, not reading).
RECT SourceBounds(HDC dc, const Surface* s) {
    RECT full{0, 0, s->width, s->height};
    if (dc->kind == DcKind::Memory)
        return full;
    RECT r;
    IntersectRect(&r, &full, &dc->deviceClip);
    return r;
}

// Shifts only, never scales, so widths and heights are the same in both systems. With window
// origin 10, viewport origin 3 and a device offset of 100, x = 15 lands at 15 - 10 + 3 + 100 =
// 108.
POINT ToDevice(HDC dc, int x, int y) {
    POINT p{x - dc->st.windowOrg.x + dc->st.viewportOrg.x, y - dc->st.windowOrg.y + dc->st.viewportOrg.y};
    if (dc->kind == DcKind::Window) {
        p.x += dc->deviceOffset.x;
        p.y += dc->deviceOffset.y;
    }
    return p;
}

// Notes a device rectangle of a window DC's surface that drawing may have
// changed where the DC draws; many pieces are kept as their bounds.
void NoteWritten(HDC dc, const RECT& r) {
    // Only window DCs keep a list of what changed; for a memory DC this does nothing.
    if (dc->kind != DcKind::Window || !dc->target || IsRectEmpty(&r))
        return;
    for (const RECT& c : ClipArea(dc, dc->target).Rects()) {
        RECT x;
        if (!IntersectRect(&x, &r, &c))
            continue;
        // From eight rectangles on, the list shrinks to one that encloses them. It may then name
        // unchanged pixels but does not lose a changed one.
        if (dc->written.Rects().size() >= 8) {
            RECT bounds = dc->written.Bounds();
            UnionRect(&bounds, &bounds, &x);
            dc->written = RectList(bounds);
        } else {
            dc->written.Add(x);
        }
    }
}

// Applies a ternary raster operation to 24-bit pixel values.
inline std::uint32_t Rop3(DWORD rop, std::uint32_t d, std::uint32_t s, std::uint32_t p) {
    // The common operations are answered directly; other codes go through the truth table after
    // the switch.
    switch (rop) {
    case SRCCOPY:
        return s;
    case SRCAND:
        return d & s;
    case SRCPAINT:
        return d | s;
    case SRCINVERT:
        return d ^ s;
    case PATCOPY:
        return p;
    case BLACKNESS:
        return 0;
    case WHITENESS:
        return kWhite;
    case DSTINVERT:
        return ~d & kWhite;
    case NOTSRCCOPY:
        return ~s & kWhite;
    case SRCERASE:
        return s & ~d & kWhite;
    case PATINVERT:
        return d ^ p;
    default:
        break;
    }
    // Bits 16 to 23 of the code are a truth table: bit i is the result where pattern, source and
    // destination have the bits 4, 2 and 1 of i. Code 0x88 has bits 3 and 7 set; their terms ~p &
    // s & d and p & s & d join to s & d.
    const unsigned code = (rop >> 16) & 0xFF;
    std::uint32_t r = 0;
    for (unsigned i = 0; i < 8; ++i) {
        if (!(code & (1u << i)))
            continue;
        const std::uint32_t pm = (i & 4) ? p : ~p;
        const std::uint32_t sm = (i & 2) ? s : ~s;
        const std::uint32_t dm = (i & 1) ? d : ~d;
        r |= pm & sm & dm;
    }
    // The inversions also set the unused top byte, which must stay 0 because pixels are compared
    // as whole words.
    return r & kWhite;
}

// Compares the table's entries with the source bit set to those with it clear. For 0x88 that is
// 0x22 against 0x00, so the source matters; for 0xF0 both sides are 0x30, so it does not.
bool RopUsesSource(DWORD rop) {
    const unsigned code = (rop >> 16) & 0xFF;
    return ((code >> 2) & 0x33) != (code & 0x33);
}

// The pattern value for raster operations: white when no brush is selected, 0 for a hollow one.
// FillRect treats a hollow brush differently and draws nothing.
std::uint32_t BrushPixel(HDC dc, const Surface* dst) {
    HBRUSH b = dc->st.brush ? dc->st.brush : &TheStock().brushes[WHITE_BRUSH];
    std::uint32_t p = b->hollow ? 0 : ColorToPixel(b->color);
    return dst->mono ? ToMono(p) : p;
}

// Converts a source pixel into the destination's format (colour -> mono: the source DC's background colour becomes
// white, all else black; mono -> colour: black becomes the destination's text colour and white its background colour).
struct PixelConvert {
    bool toMono = false;
    bool fromMono = false;
    std::uint32_t srcBk = 0;
    std::uint32_t dstText = 0;
    std::uint32_t dstBk = 0;
    std::uint32_t operator()(std::uint32_t s) const {
        if (toMono)
            return s == srcBk ? kWhite : 0;
        if (fromMono)
            return s ? dstBk : dstText;
        return s;
    }
};

// Surfaces of the same format leave both flags off, and pixels then pass unchanged. The background
// that turns white comes from the source DC, the two colours for a monochrome source from the
// destination DC.
PixelConvert MakeConvert(HDC dst, const Surface* ds, HDC src, const Surface* ss) {
    PixelConvert c;
    if (ds->mono && !ss->mono) {
        c.toMono = true;
        c.srcBk = ColorToPixel(src->st.bkColor);
    } else if (!ds->mono && ss->mono) {
        c.fromMono = true;
        c.dstText = ColorToPixel(dst->st.textColor);
        c.dstBk = ColorToPixel(dst->st.bkColor);
    }
    return c;
}

// The cut to clip is what keeps std::fill within the rows, so the clip must lie on the surface.
void FillDevice(Surface* s, const RECT& clip, RECT r, std::uint32_t px) {
    if (!IntersectRect(&r, &r, &clip))
        return;
    Surface::Writer out(*s, r);
    for (int y = r.top; y < r.bottom; ++y)
        std::fill(out.Row(y) + r.left, out.Row(y) + r.right, px);
}

// Tests a single clip rectangle; with a clip of several pieces the caller asks InClip instead.
void PlotDevice(Surface::Writer& out, const RECT& clip, int x, int y, std::uint32_t px) {
    if (x < clip.left || x >= clip.right || y < clip.top || y >= clip.bottom)
        return;
    out.Row(y)[x] = px;
}

// Fills r (device coordinates) wherever the DC draws. On a window DC only
// the rows that change are written and noted: a face drawn again as it was
// changes nothing on the screen.
void FillClipped(HDC dc, Surface* s, const RECT& r, std::uint32_t px) {
    // The marks are kept even where the fill finds the colour already there, since a text noted on
    // that spot is covered all the same.
    if (ui::detail::KeepingScreenTexts())
        for (const RECT& c : ClipArea(dc, s).Rects()) {
            RECT a;
            if (IntersectRect(&a, &r, &c))
                ui::detail::NoteSurfaceCover(*s, a);
        }
    // A memory DC keeps no list of changes, so its fill writes without comparing.
    if (dc->kind != DcKind::Window) {
        for (const RECT& c : ClipArea(dc, s).Rects())
            FillDevice(s, c, r, px);
        return;
    }
    // Read through a const reference and written through the writer, so that rows already in the
    // right colour are not reported.
    const Surface& in = *s;
    for (const RECT& c : ClipArea(dc, s).Rects()) {
        RECT a;
        if (!IntersectRect(&a, &r, &c))
            continue;
        Surface::Writer out(*s, a);
        if (a.right - a.left == 1) {
            // A column (the sides of a frame): one pixel a row.
            for (int y = a.top; y < a.bottom; ++y)
                if (in.Row(y)[a.left] != px)
                    out.Row(y)[a.left] = px;
        } else {
            for (int y = a.top; y < a.bottom; ++y) {
                const std::uint32_t* row = in.Row(y);
                if (std::all_of(row + a.left, row + a.right, [px](std::uint32_t p) { return p == px; }))
                    continue;
                std::fill(out.Row(y) + a.left, out.Row(y) + a.right, px);
            }
        }
        // Taken while the writer still exists; its own report to the surface follows at the end of
        // this turn of the loop.
        const RECT changed = out.Written();
        if (!IsRectEmpty(&changed))
            NoteWritten(dc, changed);
    }
}

}  // namespace

Surface* DcSurface(HDC dc) {
    // The caller may write anywhere on the surface it gets, without further notice, so the
    // window's whole clip bounds are noted as changed in advance.
    if (dc && dc->kind == DcKind::Window)
        NoteWritten(dc, dc->deviceClip);
    return SurfaceOf(dc);
}
POINT DcToDevice(HDC dc, int x, int y) {
    return dc ? ToDevice(dc, x, y) : POINT{x, y};
}

namespace {
// A plain function pointer that can be read without a lock, unlike the hook, whose std::function
// needs HookMutex.
std::atomic<void (*)(const TextDrawRecord&)> g_sink{nullptr};
}
void SetTextLogSink(void (*sink)(const TextDrawRecord&)) {
    g_sink.store(sink);
}

void SetTextDrawHook(std::function<void(const TextDrawRecord&)> hook) {
    std::lock_guard<std::mutex> lock(HookMutex());
    Hook() = std::move(hook);
}

// ---------------------------------------------------------------- DCs

// The levels of SaveDC a DC is made ready for (the buttons' paints nest three).
constexpr std::size_t kSavedLevels = 4;

HDC CreateCompatibleDC(HDC) {
    auto* dc = new GdiDC;
    dc->saved.reserve(kSavedLevels);
    dc->kind = DcKind::Memory;
    // A new memory DC starts with a monochrome bitmap of one pixel. CreateCompatibleBitmap copies
    // the format of the selected bitmap, so asked with a fresh memory DC it makes a monochrome
    // one.
    dc->stockBitmap = new GdiBitmap(1, 1, true);
    dc->stockBitmap->selectedInto = dc;
    dc->st.bitmap = dc->stockBitmap;
    return dc;
}

HDC CreateSurfaceDC(Surface* target, POINT offset, RECT clip, void* window) {
    return CreateSurfaceDC(target, offset, RectList(clip), window);
}

// visible is in device coordinates. The DC does not own target: DeleteDC leaves it alone, and it
// must outlive the DC.
HDC CreateSurfaceDC(Surface* target, POINT offset, const RectList& visible, void* window) {
    auto* dc = new GdiDC;
    dc->saved.reserve(kSavedLevels);
    dc->kind = DcKind::Window;
    dc->target = target;
    dc->deviceOffset = offset;
    dc->visible = visible;
    dc->deviceClip = visible.Bounds();
    dc->window = window;
    return dc;
}

BOOL DeleteDC(HDC dc) {
    if (!dc)
        return FALSE;
    // Frees the selected bitmap, so that it can be deleted or selected into another DC.
    if (dc->st.bitmap && dc->st.bitmap != dc->stockBitmap)
        dc->st.bitmap->selectedInto = nullptr;
    delete dc->stockBitmap;
    delete dc;
    return TRUE;
}

// Returns the object selected before, for the caller to put back. Null means a refusal, or that a
// region was set as clip.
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
        // The DC's own bitmap stays marked as selected even while another takes its place, so that
        // DeleteObject refuses it; DeleteDC frees it.
        if (old == dc->stockBitmap)
            old->selectedInto = dc;  // stays owned by the DC
        return old;
    }
    case GdiKind::Brush: {
        // With nothing selected the default stock object is returned, so that selecting the old
        // object again works in every case.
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

// Gives the same defaults as SelectObject where nothing was selected. The caller does not become
// the owner.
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

// Levels count from 1, so the returned number can be passed to RestoreDC.
int SaveDC(HDC dc) {
    if (!dc)
        return 0;
    dc->saved.push_back(dc->st);
    return static_cast<int>(dc->saved.size());
}

BOOL RestoreDC(HDC dc, int saved) {
    if (!dc || dc->saved.empty())
        return FALSE;
    int n = static_cast<int>(dc->saved.size());
    // Negative numbers count back from the newest level: with three saved, -1 is index 2, while 1
    // is index 0. The restored level and those above it are dropped.
    int index = saved < 0 ? n + saved : saved - 1;
    if (index < 0 || index >= n)
        return FALSE;
    GdiDCState st = std::move(dc->saved[static_cast<std::size_t>(index)]);
    dc->saved.resize(static_cast<std::size_t>(index));
    // The bitmap goes through SelectObject, so that the selectedInto marks stay right.
    if (st.bitmap != dc->st.bitmap && st.bitmap)
        SelectObject(dc, st.bitmap);
    // Read back from the DC, because SelectObject refuses a bitmap that another DC has taken
    // meanwhile. The DC then keeps its current one, and the saved pointer must not overwrite it.
    GdiBitmap* bmp = dc->st.bitmap;
    dc->st = std::move(st);
    dc->st.bitmap = bmp;
    // The restored clip may differ from the one the cached area was built from.
    dc->effectiveValid = false;
    return TRUE;
}

// The same fixed answers for every DC; an index not listed gives 0.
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
    // Only the three colour bytes are kept, so CLR_INVALID cannot be stored as a colour and
    // mistaken for a failure later.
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
    // An unknown mode is refused, which leaves the current one in force.
    if (!dc || (mode != TRANSPARENT && mode != OPAQUE))
        return 0;
    int old = dc->st.bkMode;
    dc->st.bkMode = mode;
    return old;
}
int GetBkMode(HDC dc) {
    return dc ? dc->st.bkMode : 0;
}

// The clip is held in device coordinates, so moving the origin neither shifts it nor outdates the
// cached area.
BOOL SetWindowOrgEx(HDC dc, int x, int y, POINT* old) {
    if (!dc)
        return FALSE;
    if (old)
        *old = dc->st.windowOrg;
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
    // The device position of logical 0,0; subtracting it takes the box back to logical
    // coordinates.
    POINT o = ToDevice(dc, 0, 0);
    OffsetRect(&clip, -o.x, -o.y);
    *r = clip;
    if (area.Empty())
        return NULLREGION;
    return area.Rects().size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

namespace {

// More than one rectangle makes a region complex, whatever its outline.
int RegionKind(const RectList& a) {
    if (a.Empty())
        return NULLREGION;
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
    // Either one but not both: the overlap has to be taken before b is added to a, as it cannot be
    // told apart afterwards.
    case RGN_XOR: {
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

// The DC's own clip, once changed: drawing must look at it again.
int ClipChanged(HDC dc) {
    // Call this after each change of st.clip or hasClip. It rebuilds the area at once, in order to
    // report its kind.
    dc->effectiveValid = false;
    Surface* s = SurfaceOf(dc);
    return s ? RegionKind(ClipArea(dc, s)) : (dc->st.hasClip ? RegionKind(dc->st.clip) : SIMPLEREGION);
}

// A rectangle of logical coordinates in device coordinates.
RECT RectToDevice(HDC dc, int left, int top, int right, int bottom) {
    // Only the corner is converted; the size is carried over, since the mapping does not scale.
    POINT a = ToDevice(dc, left, top);
    return RECT{a.x, a.y, a.x + (right - left), a.y + (bottom - top)};
}

// Where the DC may draw at all (window DCs: the visible area), device coordinates.
RectList Drawable(HDC dc) {
    Surface* s = SurfaceOf(dc);
    // Without a surface a very large rectangle takes the place of its extent, so that a clip can
    // still be cut from it.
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
        // A null region removes the clip, which has a meaning only for RGN_COPY.
        if (mode != RGN_COPY)
            return RGN_ERROR;
        dc->st.hasClip = false;
        dc->st.clip.Clear();
        return ClipChanged(dc);
    }
    RectList area = rgn->area;
    // The region is taken in logical coordinates and moved to device ones on a copy, so later
    // changes of the region do not reach the DC.
    const POINT o = ToDevice(dc, 0, 0);
    area.Offset(o.x, o.y);
    // No clip counts as the whole drawable area, so that RGN_DIFF, for example, leaves everything
    // but the region.
    RectList current = dc->st.hasClip ? dc->st.clip : Drawable(dc);
    // Works on a copy, so an unknown mode leaves the DC's clip as it was.
    if (!Combine(current, area, mode))
        return RGN_ERROR;
    dc->st.hasClip = true;
    dc->st.clip = current;
    return ClipChanged(dc);
}

int ExcludeClipRect(HDC dc, int left, int top, int right, int bottom) {
    if (!dc)
        return RGN_ERROR;
    // The first exclusion needs something to cut from. hasClip is set only after this, as the old
    // st.clip has no meaning while it is off.
    if (!dc->st.hasClip)
        dc->st.clip = Drawable(dc);
    dc->st.hasClip = true;
    dc->st.clip.Subtract(RectToDevice(dc, left, top, right, bottom));
    return ClipChanged(dc);
}

int IntersectClipRect(HDC dc, int left, int top, int right, int bottom) {
    if (!dc)
        return RGN_ERROR;
    // Starts from the drawable area like ExcludeClipRect; further calls can only make the clip
    // smaller.
    if (!dc->st.hasClip)
        dc->st.clip = Drawable(dc);
    dc->st.hasClip = true;
    dc->st.clip.Intersect(RectToDevice(dc, left, top, right, bottom));
    return ClipChanged(dc);
}

// -1 is an error, 0 means no clip is set and leaves rgn alone, 1 means rgn received a copy in
// logical coordinates. The window's visible area is not part of the answer.
int GetClipRgn(HDC dc, HRGN rgn) {
    if (!dc || !rgn)
        return -1;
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
    // A copy, because Intersect would otherwise alter the DC's cached area.
    RectList a = ClipArea(dc, s);
    a.Intersect(RectToDevice(dc, r->left, r->top, r->right, r->bottom));
    return a.Empty() ? FALSE : TRUE;
}

// ---------------------------------------------------------------- regions

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
    auto* r = new GdiRegion;
    // The edges are put in order, so corners given the wrong way round describe the same region.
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
    // The result is built apart from the operands, so dst may be the same region as a or b and
    // stays as it was on an error.
    RectList out = a->area;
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
    // The region is read in logical coordinates, and FillRect converts and clips each rectangle. A
    // hollow brush thus draws nothing.
    for (const RECT& r : rgn->area.Rects())
        FillRect(dc, &r, brush);
    return 1;
}

// ---------------------------------------------------------------- objects

HBITMAP CreateCompatibleBitmap(HDC dc, int w, int h) {
    // Sizes outside 1 to 16384 are refused, which also bounds the memory asked for.
    if (w <= 0 || h <= 0 || w > 16384 || h > 16384)
        return nullptr;
    // Monochrome if a monochrome bitmap is selected into a memory DC; a window DC or a null one
    // gives a colour bitmap.
    bool mono = dc && dc->kind == DcKind::Memory && dc->st.bitmap && dc->st.bitmap->surface.mono;
    return new GdiBitmap(w, h, mono);
}

HBITMAP CreateBitmap(int w, int h, UINT, UINT bitsPerPixel, const void* bits) {
    if (w <= 0 || h <= 0 || w > 16384 || h > 16384)
        return nullptr;
    bool mono = bitsPerPixel == 1;
    auto* bmp = new GdiBitmap(w, h, mono);
    if (bits && mono) {
        // Rows of 1-bit pixels, each padded to a multiple of 16 bits.
        const auto* b = static_cast<const std::uint8_t*>(bits);
        // Bytes per row: a width of 17 needs two units of 16 bits, (17 + 15) / 16 * 2 = 4 bytes.
        int stride = ((w + 15) / 16) * 2;
        std::uint32_t* out = bmp->surface.WriteAll();
        // The highest bit of a byte is its leftmost pixel: x = 10 tests byte 1 with 0x80 >> 2 =
        // 0x20. A set bit becomes white.
        for (int y = 0; y < h; ++y, out += w)
            for (int x = 0; x < w; ++x)
                out[x] = (b[y * stride + x / 8] & (0x80 >> (x % 8))) ? kWhite : 0;
    } else if (bits && bitsPerPixel == 32) {
        const auto* p = static_cast<const std::uint32_t*>(bits);
        std::uint32_t* out = bmp->surface.WriteAll();
        // The top byte is dropped, since comparisons and key tests look at whole words.
        for (std::size_t i = 0; i < bmp->surface.Pixels().size(); ++i)
            out[i] = p[i] & kWhite;
    }
    return bmp;
}

// Null if the data cannot be read as a BMP. The bitmap is always a colour one, and its rows are
// read straight into the surface.
HBITMAP CreateBitmapFromBmp(const void* data, std::size_t size) {
    BmpImage image;
    if (!ReadBmp(static_cast<const unsigned char*>(data), size, &image))
        return nullptr;
    auto* bmp = new GdiBitmap(image.width, image.height, false);
    for (int y = 0; y < image.height; ++y)
        ReadBmpRow(image, y, bmp->surface.WriteRow(y));
    if (ui::detail::KeepingScreenTexts())
        ui::detail::NotePictureSurface(bmp->surface);
    return bmp;
}

HBRUSH CreateSolidBrush(COLORREF c) {
    auto* b = new GdiBrush;
    b->color = c & 0xFFFFFF;
    return b;
}

HPEN CreatePen(int style, int width, COLORREF c) {
    auto* p = new GdiPen;
    p->style = style;
    // At least one pixel wide, so a width of 0 draws a thin line.
    p->width = std::max(1, width);
    p->color = c & 0xFFFFFF;
    return p;
}

HFONT CreateFontIndirect(const LOGFONT* lf) {
    if (!lf)
        return nullptr;
    auto* f = new GdiFont;
    // Keeps its own copy of the description, which GetObject hands back later, and takes the face
    // for it now, so drawing finds it ready.
    f->lf = *lf;
    f->face = AcquireFontFace(*lf);
    return f;
}

HFONT CreateFont(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                 DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                 DWORD pitchAndFamily, const wchar_t* face) {
    LOGFONT lf;
    lf.lfHeight = height;
    lf.lfWidth = width;
    lf.lfEscapement = escapement;
    lf.lfOrientation = orientation;
    lf.lfWeight = weight;
    lf.lfItalic = static_cast<BYTE>(italic);
    lf.lfUnderline = static_cast<BYTE>(underline);
    lf.lfStrikeOut = static_cast<BYTE>(strikeOut);
    lf.lfCharSet = static_cast<BYTE>(charSet);
    lf.lfOutPrecision = static_cast<BYTE>(outPrecision);
    lf.lfClipPrecision = static_cast<BYTE>(clipPrecision);
    lf.lfQuality = static_cast<BYTE>(quality);
    lf.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
    if (face) {
        // Copies at most LF_FACESIZE - 1 characters, which leaves the last place for the
        // terminator.
        for (int i = 0; i < LF_FACESIZE - 1 && face[i]; ++i)
            lf.lfFaceName[i] = face[i];
    }
    return CreateFontIndirect(&lf);
}

// Refuses stock objects, which are shared. Of the other kinds only a bitmap knows that it is
// selected, so take brushes, pens and fonts out of a DC before deleting them.
BOOL DeleteObject(HGDIOBJ obj) {
    if (!obj || obj->stock)
        return FALSE;
    if (obj->kind == GdiKind::Bitmap && static_cast<GdiBitmap*>(obj)->selectedInto)
        return FALSE;  // still selected into a DC: deleting it would leave the DC dangling
    delete obj;
    return TRUE;
}

HGDIOBJ GetStockObject(int which) {
    Stock& s = TheStock();
    // Relies on the brush numbers being consecutive from WHITE_BRUSH, and the pen numbers from
    // WHITE_PEN.
    if (which >= WHITE_BRUSH && which <= NULL_BRUSH)
        return &s.brushes[which];
    if (which >= WHITE_PEN && which <= NULL_PEN)
        return &s.pens[which - WHITE_PEN];
    if (which == SYSTEM_FONT)
        return StockFont(0);
    if (which == DEFAULT_GUI_FONT)
        return StockFont(1);
    return nullptr;
}

int GetObject(HGDIOBJ obj, int size, void* out) {
    if (!obj)
        return 0;
    if (obj->kind == GdiKind::Bitmap) {
        // A buffer that is too small gets nothing, not a part. On success the number of bytes
        // written is returned.
        if (!out || size < static_cast<int>(sizeof(BITMAP)))
            return 0;
        auto* b = static_cast<GdiBitmap*>(obj);
        BITMAP bm;
        bm.bmWidth = b->surface.width;
        bm.bmHeight = b->surface.height;
        bm.bmBitsPixel = b->surface.mono ? 1 : 32;
        // The row size CreateBitmap would expect: for a width of 17 that is 4 bytes in monochrome
        // and 68 in colour.
        bm.bmWidthBytes = b->surface.mono ? ((bm.bmWidth + 15) / 16) * 2 : bm.bmWidth * 4;
        std::memcpy(out, &bm, sizeof bm);
        return sizeof bm;
    }
    if (obj->kind == GdiKind::Font) {
        if (!out || size < static_cast<int>(sizeof(LOGFONT)))
            return 0;
        std::memcpy(out, &static_cast<GdiFont*>(obj)->lf, sizeof(LOGFONT));
        return sizeof(LOGFONT);
    }
    return 0;
}

COLORREF GetSysColor(int index) {
    // All values here are greys, so the byte order does not show; a real colour would have to be
    // written as a COLORREF, with red in the lowest byte.
    switch (index) {
    case COLOR_WINDOW:
        return 0xFFFFFF;
    case COLOR_WINDOWTEXT:
        return 0x000000;
    case COLOR_BTNFACE:
        return 0xC0C0C0;
    // A dark grey, so that a disabled caption drawn in it still reads on a light face.
    case COLOR_BTNSHADOW:
        return 0x404040;
    case COLOR_GRAYTEXT:
        return 0x404040;
    case COLOR_BTNTEXT:
        return 0x000000;
    case COLOR_BTNHIGHLIGHT:
        return 0xFFFFFF;
    case COLOR_3DDKSHADOW:
        return 0x000000;
    case COLOR_3DLIGHT:
        return 0xDFDFDF;
    default:
        return 0x000000;
    }
}

HBRUSH GetSysColorBrush(int index) {
    // Made once and never changed afterwards, so every thread may draw with them.
    static GdiBrush* const brushes = [] {
        // Kept for the life of the process and marked as stock, so that DeleteObject leaves them
        // alone.
        auto* b = new GdiBrush[32];
        for (int i = 0; i < 32; ++i) {
            b[i].color = GetSysColor(i);
            b[i].stock = true;
        }
        return b;
    }();
    if (index < 0 || index >= 32)
        return nullptr;
    return &brushes[index];
}

// ---------------------------------------------------------------- pixels, blits

COLORREF GetPixel(HDC dc, int x, int y) {
    Surface* s = SurfaceOf(dc);
    if (!s)
        return CLR_INVALID;
    POINT p = ToDevice(dc, x, y);
    // The clip applies to reading as well: a point outside it answers CLR_INVALID, whatever the
    // surface holds there.
    if (!InClipReading(dc, s, p.x, p.y))
        return CLR_INVALID;
    return PixelToColor(s->Row(p.y)[p.x]);
}

COLORREF SetPixel(HDC dc, int x, int y, COLORREF c) {
    Surface* s = SurfaceOf(dc);
    if (!s)
        return CLR_INVALID;
    POINT p = ToDevice(dc, x, y);
    if (!InClip(dc, s, p.x, p.y))
        return CLR_INVALID;
    std::uint32_t px = ColorToPixel(c);
    if (s->mono)
        px = ToMono(px);
    // The temporary writer lives to the end of the full statement, so it reports the pixel after
    // it has been stored.
    Surface::Writer(*s, RECT{p.x, p.y, p.x + 1, p.y + 1}).Row(p.y)[p.x] = px;
    NoteWritten(dc, RECT{p.x, p.y, p.x + 1, p.y + 1});
    // The colour that was really set, which on a monochrome surface is black or white.
    return PixelToColor(px);
}

// Reduces the area to what can be drawn and read, updates the marks, then takes one of three ways:
// no source, a plain copy between two surfaces, or the general loop with conversion and raster
// operation. Nothing left to draw counts as success.
BOOL BitBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, DWORD rop) {
    Surface* ds = SurfaceOf(dst);
    if (!ds || w <= 0 || h <= 0)
        return FALSE;
    // Operations without a source may come with a null source DC, as PatBlt does.
    const bool useSrc = RopUsesSource(rop);
    Surface* ss = useSrc ? SurfaceOf(src) : nullptr;
    if (useSrc && !ss)
        return FALSE;
    POINT d0 = ToDevice(dst, x, y);
    RECT area{d0.x, d0.y, d0.x + w, d0.y + h};
    RECT bounds = ClipOf(dst, ds);
    if (!IntersectRect(&area, &area, &bounds))
        return TRUE;
    POINT s0{0, 0};
    if (useSrc) {
        s0 = ToDevice(src, sx, sy);
        // Limit to the source's surface: outside pixels are left alone.
        RECT srcClip = SourceBounds(src, ss);
        RECT srcArea{s0.x, s0.y, s0.x + w, s0.y + h};
        RECT srcValid;
        if (!IntersectRect(&srcValid, &srcArea, &srcClip))
            return TRUE;
        // The readable part is moved to destination coordinates before the cut. With a source 50
        // wide, sx = 40, w = 20 and a target at 100, columns 40 to 50 are readable and only 100 to
        // 110 is drawn.
        OffsetRect(&srcValid, d0.x - s0.x, d0.y - s0.y);
        if (!IntersectRect(&area, &area, &srcValid))
            return TRUE;
    }
    const std::uint32_t pat = BrushPixel(dst, ds);
    const RectList& clip = ClipArea(dst, ds);
    // Texts noted on the source travel with a copy, while a pattern fill covers those in its area.
    // Other operations leave the marks as they are.
    if (ui::detail::KeepingScreenTexts()) {
        if (useSrc && rop == SRCCOPY)
            ui::detail::NoteSurfaceCopy(*ss,
                                        RECT{area.left + s0.x - d0.x, area.top + s0.y - d0.y, area.right + s0.x - d0.x,
                                             area.bottom + s0.y - d0.y},
                                        *ds, POINT{d0.x - s0.x, d0.y - s0.y}, clip.Bounds(), true);
        else if (!useSrc && (rop == PATCOPY || rop == BLACKNESS || rop == WHITENESS))
            for (const RECT& c : clip.Rects()) {
                RECT r;
                if (IntersectRect(&r, &area, &c))
                    ui::detail::NoteSurfaceCover(*ds, r);
            }
    }
    PixelConvert conv = useSrc ? MakeConvert(dst, ds, src, ss) : PixelConvert{};
    // Only this case may compare rows and remember the copy: the result must be the source's
    // pixels unchanged, and on two surfaces.
    const bool plainCopy = useSrc && rop == SRCCOPY && !conv.toMono && !conv.fromMono && ss != ds;
    // The other ways change pixels without comparing, so the whole area is noted; the plain copy
    // notes just the rows that differ.
    if (!plainCopy)
        NoteWritten(dst, area);
    if (!useSrc) {
        for (const RECT& c : clip.Rects()) {
            RECT r;
            if (!IntersectRect(&r, &area, &c))
                continue;
            Surface::Writer out(*ds, r);
            for (int yy = r.top; yy < r.bottom; ++yy) {
                std::uint32_t* row = out.Row(yy);
                // The source is passed as 0, which is allowed because the operation does not
                // depend on it.
                for (int xx = r.left; xx < r.right; ++xx)
                    row[xx] = Rop3(rop, row[xx], 0, pat);
            }
        }
        return TRUE;
    }
    // Added to a destination coordinate, these give the source coordinate.
    const int dxs = s0.x - d0.x;
    const int dys = s0.y - d0.y;
    if (plainCopy) {
        // Rows that already hold the source's pixels are left alone and not
        // noted: drawing a face again as it was changes nothing on the screen.
        // A piece that the surface still holds from the same copy, neither
        // written since, is not even compared.
        const POINT shift{dxs, dys};
        for (const RECT& c : clip.Rects()) {
            RECT r;
            if (!IntersectRect(&r, &area, &c) || ds->HoldsCopy(r, *ss, shift))
                continue;
            // The order matters: CopyChangedRows has ended its writer when it returns, so the note
            // made next is not trimmed by it. The note is right even if no row differed, as the
            // pixels are then equal.
            NoteWritten(dst, CopyChangedRows(*ds, r, *ss, POINT{r.left + dxs, r.top + dys}));
            ds->NoteCopy(r, *ss, shift);
        }
        return TRUE;
    }
    // Copy through a temporary when source and destination are one surface.
    const bool same = ss == ds;
    const int aw = area.right - area.left;
    std::vector<std::uint32_t> tmp;
    // The source rows are saved before the first write, since with overlapping areas a later row
    // could otherwise read pixels already replaced.
    if (same) {
        tmp.resize(static_cast<std::size_t>(aw) * (area.bottom - area.top));
        for (int yy = area.top; yy < area.bottom; ++yy)
            std::copy(ss->Row(yy + dys) + area.left + dxs, ss->Row(yy + dys) + area.right + dxs,
                      tmp.begin() + static_cast<std::ptrdiff_t>(yy - area.top) * aw);
    }
    for (const RECT& c : clip.Rects()) {
        RECT r;
        if (!IntersectRect(&r, &area, &c))
            continue;
        Surface::Writer out(*ds, r);
        for (int yy = r.top; yy < r.bottom; ++yy) {
            std::uint32_t* row = out.Row(yy);
            // Both pointers are shifted so that the destination's x indexes the source pixel; the
            // saved rows begin at area.left, hence the subtraction.
            const std::uint32_t* srow = same ? tmp.data() + static_cast<std::ptrdiff_t>(yy - area.top) * aw - area.left
                                             : ss->Row(yy + dys) + dxs;
            // Reached for copies within one surface, where neither conversion nor raster operation
            // is needed.
            if (rop == SRCCOPY && !conv.toMono && !conv.fromMono) {
                std::copy(srow + r.left, srow + r.right, row + r.left);
                continue;
            }
            for (int xx = r.left; xx < r.right; ++xx)
                row[xx] = Rop3(rop, row[xx], conv(srow[xx]), pat);
        }
    }
    return TRUE;
}

namespace {

// Copies n pixels except those equal to key. Four at a time where the
// processor has SSE2.
void KeyedRow(std::uint32_t* out, const std::uint32_t* in, int n, std::uint32_t key) {
    // i is shared with the loop after the vector part, which does the last n % 4 pixels, or the
    // whole row without SSE2.
    int i = 0;
#if defined(__SSE2__)
    const __m128i k = _mm_set1_epi32(static_cast<int>(key));
    for (; i + 4 <= n; i += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        // All bits set where the pixel equals the key, so that place keeps its old value.
        const __m128i keep = _mm_cmpeq_epi32(s, k);
        const int mask = _mm_movemask_epi8(keep);
        if (mask == 0xFFFF)
            continue;  // all key: nothing to copy
        if (mask == 0) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), s);
            continue;
        }
        // Mixed group: the old pixels where keep is set, the new ones elsewhere.
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm_or_si128(_mm_and_si128(keep, d), _mm_andnot_si128(keep, s)));
    }
#endif
    for (; i < n; ++i)
        if (in[i] != key)
            out[i] = in[i];
}

// A keyed copy of the same size between two surfaces of one format.
void KeyedCopy(HDC dst, Surface* ds, const RECT& area, const Surface* ss, POINT shift, std::uint32_t key) {
    // shift leads from destination to source coordinates. The caller has already cut the area to
    // the source, as rows are read unchecked.
    for (const RECT& c : ClipArea(dst, ds).Rects()) {
        RECT r;
        if (!IntersectRect(&r, &area, &c))
            continue;
        Surface::Writer out(*ds, r);
        for (int yy = r.top; yy < r.bottom; ++yy)
            KeyedRow(out.Row(yy) + r.left, ss->Row(yy + shift.y) + r.left + shift.x, r.right - r.left, key);
    }
}

// A scaled or keyed transfer among the surfaces' marks: a keyed one draws a
// picture (bounded by its pixels that are not the key), any other paints
// its area over.
void NoteScaledMarks(HDC dst, const Surface* ds, const RECT& area, const Surface* ss, POINT d0, POINT s0, POINT size,
                     POINT srcSize, bool keyed, std::uint32_t key) {
    const RECT bounds = ClipOf(dst, ds);
    RECT reach;
    if (!IntersectRect(&reach, &area, &bounds))
        return;
    // An unkeyed transfer counts as painting over, even if source pixels outside the surface were
    // left out.
    if (!keyed) {
        ui::detail::NoteSurfaceCover(*ds, reach);
        return;
    }
    if (size.x == srcSize.x && size.y == srcSize.y) {
        // A keyed copy of a composed text carries the text.
        const POINT shift{d0.x - s0.x, d0.y - s0.y};
        const RECT from{reach.left - shift.x, reach.top - shift.y, reach.right - shift.x, reach.bottom - shift.y};
        // If any text came along, the copy is described by it and is not noted as a picture as
        // well.
        if (ui::detail::NoteSurfaceCopy(*ss, from, *ds, shift, reach, false) > 0)
            return;
    }
    // A picture drawn whole is a control's picture; a piece of one is a
    // background put back.
    if (!ui::detail::IsPictureSurface(*ss) || s0.x != 0 || s0.y != 0 || srcSize.x != ss->width ||
        srcSize.y != ss->height)
        return;
    // The whole picture, also where this draw is clipped: a picture drawn
    // in pieces is still one picture.
    const RECT target{d0.x, d0.y, d0.x + size.x, d0.y + size.y};
    // Starts with the edges crossed, so the first pixel that is not the key sets all four. If
    // every pixel is the key, the rectangle stays empty.
    RECT drawn{target.right, target.bottom, target.left, target.top};
    for (int yy = target.top; yy < target.bottom; ++yy) {
        // The product is formed in 64 bits, as two sizes in the thousands multiplied by each other
        // can come near the range of an int.
        const int sy = s0.y + static_cast<int>((static_cast<std::int64_t>(yy - d0.y) * srcSize.y) / size.y);
        if (sy < 0 || sy >= ss->height)
            continue;
        const std::uint32_t* row = ss->Row(sy);
        for (int xx = target.left; xx < target.right; ++xx) {
            const int sx = s0.x + static_cast<int>((static_cast<std::int64_t>(xx - d0.x) * srcSize.x) / size.x);
            if (sx < 0 || sx >= ss->width || row[sx] == key)
                continue;
            drawn.left = std::min<LONG>(drawn.left, xx);
            drawn.right = std::max<LONG>(drawn.right, xx + 1);
            drawn.top = std::min<LONG>(drawn.top, yy);
            drawn.bottom = std::max<LONG>(drawn.bottom, yy + 1);
        }
    }
    ui::detail::NoteSurfacePicture(*ds, drawn);
}

// Nearest-neighbour scaled transfer; keyed skips source pixels equal to key.
BOOL ScaledBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh, DWORD rop, bool keyed,
               std::uint32_t key) {
    Surface* ds = SurfaceOf(dst);
    Surface* ss = SurfaceOf(src);
    // Zero and negative sizes are refused, so there is no mirroring and the divisions by w and h
    // are valid.
    if (!ds || !ss || w <= 0 || h <= 0 || sw <= 0 || sh <= 0)
        return FALSE;
    POINT d0 = ToDevice(dst, x, y);
    POINT s0 = ToDevice(src, sx, sy);
    RECT target{d0.x, d0.y, d0.x + w, d0.y + h};
    RECT bounds = ClipOf(dst, ds);
    RECT srcClip = SourceBounds(src, ss);
    RECT area;
    if (!IntersectRect(&area, &target, &bounds))
        return TRUE;
    // Noted without comparing, so also where source pixels equal the key and nothing changes.
    NoteWritten(dst, area);
    if (ui::detail::KeepingScreenTexts())
        NoteScaledMarks(dst, ds, area, ss, d0, s0, POINT{w, h}, POINT{sw, sh}, keyed, key);
    // The quick way neither converts nor buffers, so it needs one format and two surfaces. It also
    // ignores rop, which fits because keyed calls come with SRCCOPY.
    if (keyed && w == sw && h == sh && ss != ds && ds->mono == ss->mono) {
        // One to one: rows of the source that lies on the surface, copied but for the key.
        RECT srcArea{s0.x, s0.y, s0.x + w, s0.y + h};
        if (!IntersectRect(&srcArea, &srcArea, &srcClip))
            return TRUE;
        OffsetRect(&srcArea, d0.x - s0.x, d0.y - s0.y);
        if (!IntersectRect(&area, &area, &srcArea))
            return TRUE;
        KeyedCopy(dst, ds, area, ss, POINT{s0.x - d0.x, s0.y - d0.y}, key);
        return TRUE;
    }
    PixelConvert conv = MakeConvert(dst, ds, src, ss);
    const std::uint32_t pat = BrushPixel(dst, ds);
    std::vector<int> mapX(static_cast<std::size_t>(area.right - area.left));
    // Samples at pixel centres. Two source columns stretched to four give (2i + 1) * 2 / 8, that
    // is 0, 0, 1, 1. The columns are the same in each row and so worked out once.
    for (int xx = area.left; xx < area.right; ++xx)
        mapX[static_cast<std::size_t>(xx - area.left)] =
            s0.x + static_cast<int>((static_cast<std::int64_t>(2 * (xx - d0.x) + 1) * sw) / (2 * w));
    const bool same = ss == ds;
    Surface copy;
    const Surface* from = ss;
    // Scaling within one surface reads from a full copy, because source and target may overlap.
    if (same) {
        copy = *ss;
        from = &copy;
    }
    for (const RECT& c : ClipArea(dst, ds).Rects()) {
        RECT r;
        if (!IntersectRect(&r, &area, &c))
            continue;
        Surface::Writer out(*ds, r);
        for (int yy = r.top; yy < r.bottom; ++yy) {
            int syy = s0.y + static_cast<int>((static_cast<std::int64_t>(2 * (yy - d0.y) + 1) * sh) / (2 * h));
            // Rows and columns that fall outside the readable source leave the destination as it
            // is.
            if (syy < srcClip.top || syy >= srcClip.bottom)
                continue;
            const std::uint32_t* srow = from->Row(syy);
            std::uint32_t* row = out.Row(yy);
            for (int xx = r.left; xx < r.right; ++xx) {
                int sxx = mapX[static_cast<std::size_t>(xx - area.left)];
                if (sxx < srcClip.left || sxx >= srcClip.right)
                    continue;
                std::uint32_t sp = srow[sxx];
                // The key is compared with the raw source pixel, before any conversion of format.
                if (keyed && sp == key)
                    continue;
                row[xx] = Rop3(rop, row[xx], conv(sp), pat);
            }
        }
    }
    return TRUE;
}

}  // namespace

BOOL StretchBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh, DWORD rop) {
    // Equal sizes go through BitBlt, which can skip rows and pieces that have not changed.
    if (w == sw && h == sh)
        return BitBlt(dst, x, y, w, h, src, sx, sy, rop);
    return ScaledBlt(dst, x, y, w, h, src, sx, sy, sw, sh, rop, false, 0);
}

BOOL TransparentBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh, COLORREF key) {
    // The key goes from a COLORREF to the pixel layout here, once, as the rows compare raw pixels.
    return ScaledBlt(dst, x, y, w, h, src, sx, sy, sw, sh, SRCCOPY, true, ColorToPixel(key));
}

BOOL PatBlt(HDC dc, int x, int y, int w, int h, DWORD rop) {
    // An operation that needs a source fails here with FALSE, since there is no source DC.
    return BitBlt(dc, x, y, w, h, nullptr, 0, 0, rop);
}

int FillRect(HDC dc, const RECT* r, HBRUSH brush) {
    Surface* s = SurfaceOf(dc);
    if (!s || !r || !brush)
        return 0;
    // A hollow brush is a success that draws nothing.
    if (brush->hollow)
        return 1;
    POINT a = ToDevice(dc, r->left, r->top);
    RECT dev{a.x, a.y, a.x + (r->right - r->left), a.y + (r->bottom - r->top)};
    std::uint32_t px = ColorToPixel(brush->color);
    FillClipped(dc, s, dev, s->mono ? ToMono(px) : px);
    return 1;
}

int FrameRect(HDC dc, const RECT* r, HBRUSH brush) {
    if (!r || IsRectEmpty(r))
        return 0;
    // Four strips one pixel thick inside the rectangle. The corners are filled twice, which is
    // harmless with one plain colour; it would not be with an inverting fill.
    RECT edges[4] = {{r->left, r->top, r->right, r->top + 1},
                     {r->left, r->bottom - 1, r->right, r->bottom},
                     {r->left, r->top, r->left + 1, r->bottom},
                     {r->right - 1, r->top, r->right, r->bottom}};
    for (auto& e : edges)
        FillRect(dc, &e, brush);
    return 1;
}

BOOL DrawFocusRect(HDC dc, const RECT* r) {
    Surface* s = SurfaceOf(dc);
    if (!s || !r || IsRectEmpty(r))
        return FALSE;
    POINT a = ToDevice(dc, r->left, r->top);
    const int w = r->right - r->left;
    const int h = r->bottom - r->top;
    NoteWritten(dc, RECT{a.x, a.y, a.x + w, a.y + h});
    Surface::Writer out(*s, RECT{a.x, a.y, a.x + w, a.y + h});
    // A dotted frame drawn by inversion: drawing it twice restores the pixels.
    auto invert = [&](int x, int y) {
        if (InClip(dc, s, x, y))
            out.Row(y)[x] ^= kWhite;
    };
    for (int i = 0; i < w; ++i) {
        // A pixel is inverted where its x and y distances from the corner add up to an even
        // number, so the dots run evenly around the frame.
        if (i % 2 == 0)
            invert(a.x + i, a.y);
        // A frame one pixel high has its top and bottom in the same row; inverting that twice
        // would erase it, hence the test of h.
        if (h > 1 && (i + h - 1) % 2 == 0)
            invert(a.x + i, a.y + h - 1);
    }
    // Runs from 1 to h - 2, because the corners were already done with the horizontal edges.
    for (int j = 1; j < h - 1; ++j) {
        if (j % 2 == 0)
            invert(a.x, a.y + j);
        if (w > 1 && (w - 1 + j) % 2 == 0)
            invert(a.x + w - 1, a.y + j);
    }
    return TRUE;
}

namespace {

// Steps from a to b by Bresenham's method. dy is kept negative, so one error value decides both
// directions. From 0,0 to 4,2 it draws 0,0, 1,1, 2,1 and 3,2.
void DrawLineDevice(HDC dc, Surface* s, POINT a, POINT b) {
    HPEN pen = dc->st.pen ? dc->st.pen : &TheStock().pens[1];
    if (pen->style == PS_NULL)
        return;
    std::uint32_t px = ColorToPixel(pen->color);
    if (s->mono)
        px = ToMono(px);
    const RECT clip = ClipOf(dc, s);
    // With a single clip rectangle comparing against it is enough; otherwise InClip searches the
    // list for each pixel.
    const bool simple = ClipArea(dc, s).Rects().size() <= 1;
    // How far a thick pen can reach beyond the end points: for width 3 the square at x covers x -
    // 1 to x + 1, and the margin is 2.
    const int reach = pen->width / 2 + 1;
    const RECT reached{std::min(a.x, b.x) - reach, std::min(a.y, b.y) - reach, std::max(a.x, b.x) + reach,
                       std::max(a.y, b.y) + reach};
    NoteWritten(dc, reached);
    Surface::Writer out(*s, reached);
    int dx = std::abs(b.x - a.x), dy = -std::abs(b.y - a.y);
    int stepX = a.x < b.x ? 1 : -1, stepY = a.y < b.y ? 1 : -1;
    int err = dx + dy;
    int x = a.x, y = a.y;
    int n = 0;
    const int half = pen->width / 2;
    // The last point is not drawn, so that joined lines do not draw their
    // shared point twice.
    while (x != b.x || y != b.y) {
        // n counts steps along the line. A dotted pen draws every second pixel, and styles other
        // than solid and dotted draw five and skip three.
        bool on = pen->style == PS_SOLID || (pen->style == PS_DOT ? (n % 2 == 0) : (n % 8 < 5));
        if (on) {
            if (pen->width <= 1) {
                if (simple)
                    PlotDevice(out, clip, x, y, px);
                else if (InClip(dc, s, x, y))
                    out.Row(y)[x] = px;
            } else {
                // A thick line is a row of overlapping squares; for width 3 at x = 10 the square
                // runs from 9 up to 12, the right edge not included.
                FillClipped(dc, s, RECT{x - half, y - half, x - half + pen->width, y - half + pen->width}, px);
            }
        }
        ++n;
        int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += stepX;
        }
        if (e2 <= dx) {
            err += dx;
            y += stepY;
        }
    }
}

}  // namespace

BOOL Rectangle(HDC dc, int left, int top, int right, int bottom) {
    Surface* s = SurfaceOf(dc);
    if (!s)
        return FALSE;
    HBRUSH brush = dc->st.brush ? dc->st.brush : &TheStock().brushes[WHITE_BRUSH];
    // The inside without the frame's one-pixel edge. Right and bottom are exclusive, which is why
    // the frame's last column is right - 1.
    RECT inner{left + 1, top + 1, right - 1, bottom - 1};
    FillRect(dc, &inner, brush);
    POINT a = ToDevice(dc, left, top);
    POINT b = ToDevice(dc, right - 1, bottom - 1);
    // Each side leaves out its last point, which is the next side's first, so the four together
    // draw every corner once.
    DrawLineDevice(dc, s, a, POINT{b.x, a.y});
    DrawLineDevice(dc, s, POINT{b.x, a.y}, b);
    DrawLineDevice(dc, s, b, POINT{a.x, b.y});
    DrawLineDevice(dc, s, POINT{a.x, b.y}, a);
    return TRUE;
}

BOOL MoveToEx(HDC dc, int x, int y, POINT* old) {
    if (!dc)
        return FALSE;
    if (old)
        *old = dc->st.penPos;
    // Kept in logical coordinates; a change of origin before LineTo moves the starting point too.
    dc->st.penPos = POINT{x, y};
    return TRUE;
}

BOOL LineTo(HDC dc, int x, int y) {
    Surface* s = SurfaceOf(dc);
    if (!s)
        return FALSE;
    DrawLineDevice(dc, s, ToDevice(dc, dc->st.penPos.x, dc->st.penPos.y), ToDevice(dc, x, y));
    // The end point becomes the next start, although it was not drawn itself.
    dc->st.penPos = POINT{x, y};
    return TRUE;
}

BOOL Polyline(HDC dc, const POINT* pts, int count) {
    if (!dc || !pts || count < 2)
        return FALSE;
    // The pen position is put back afterwards, so that a later LineTo continues from where it was.
    // The last of the points is not drawn.
    POINT save = dc->st.penPos;
    MoveToEx(dc, pts[0].x, pts[0].y, nullptr);
    for (int i = 1; i < count; ++i)
        LineTo(dc, pts[i].x, pts[i].y);
    dc->st.penPos = save;
    return TRUE;
}

// ---------------------------------------------------------------- text

namespace {

GdiFont* FontOf(HDC dc) {
    return dc->st.font ? dc->st.font : StockFont(0);
}

// A negative length means the text ends at its terminator. A null text has length 0 whatever
// length was passed.
int TextLen(const wchar_t* text, int len) {
    if (!text)
        return 0;
    if (len >= 0)
        return len;
    return static_cast<int>(std::wcslen(text));
}

// Notes a text drawn at device point o among the surface's texts (window.h:
// ScreenMarks). Its area is the window's part of the surface (a memory DC:
// all of its bitmap), within the rectangle the draw was clipped to, if any
// (device coordinates). A clip that the drawing code sets for its own ends
// (to draw no more than the text's pixels) is not the text's area.
void NoteScreenText(HDC dc, const Surface* s, POINT o, const wchar_t* text, UINT len, const RECT* clippedTo) {
    RECT reach{0, 0, s->width, s->height};
    if (dc->kind == DcKind::Window)
        IntersectRect(&reach, &reach, &dc->deviceClip);
    if (clippedTo)
        IntersectRect(&reach, &reach, clippedTo);
    GdiFont* font = FontOf(dc);
    // Blanks around the text take room but show nothing: the box is the text's.
    int first = 0;
    int n = static_cast<int>(len);
    // Blanks are skipped at both ends, and the start is moved by the width of the leading ones. A
    // text of nothing but blanks is not noted.
    while (first < n && text[first] == L' ')
        ++first;
    while (n > first && text[n - 1] == L' ')
        --n;
    if (n == first)
        return;
    const int left = o.x + MeasureText(font->face, text, first);
    const int advance = MeasureText(font->face, text + first, n - first);
    const RECT box{left, o.y, left + advance, o.y + FontCellHeight(font->face)};
    RECT ink = TextInkBounds(font->face, left, o.y, text + first, n - first);
    // Without visible ink the text's cell serves as its box.
    if (ink.right <= ink.left || ink.bottom <= ink.top)
        ink = box;
    // The font height is given as either a negative or a positive number; the notes carry its size
    // alone.
    const int height = font->lf.lfHeight < 0 ? -font->lf.lfHeight : font->lf.lfHeight;
    ui::detail::NoteSurfaceText(*s, std::wstring(text, len), box, ink, reach, dc->st.textColor, height);
}

// Hands a text draw at device point o to the hook and the log, if any.
void LogTextDraw(HDC dc, const Surface* s, POINT o, const wchar_t* text, UINT len, const RECT* clippedTo) {
    if (ui::detail::KeepingScreenTexts())
        NoteScreenText(dc, s, o, text, len, clippedTo);
    std::function<void(const TextDrawRecord&)> hook;
    {
        std::lock_guard<std::mutex> lock(HookMutex());
        // The hook is copied under the lock and called after it is released, so that it may draw
        // text or set another hook without locking itself out.
        hook = Hook();
    }
    auto sink = g_sink.load();
    if (!hook && !sink)
        return;
    const GdiFont* font = FontOf(dc);
    TextDrawRecord rec;
    rec.text.assign(text, len);
    rec.x = o.x;
    rec.y = o.y;
    rec.height = font->lf.lfHeight < 0 ? -font->lf.lfHeight : font->lf.lfHeight;
    rec.weight = font->lf.lfWeight;
    rec.color = dc->st.textColor;
    rec.surface = s;
    rec.window = dc->window;
    if (hook)
        hook(rec);
    if (sink)
        sink(rec);
}

}  // namespace

// Paints the background rectangle first, then the text over it. Without r the two options have no
// effect, and the last argument, the spacing, is ignored.
BOOL ExtTextOut(HDC dc, int x, int y, UINT options, const RECT* r, const wchar_t* text, UINT len, const int*) {
    Surface* s = SurfaceOf(dc);
    if (!s)
        return FALSE;
    const RectList* clip = &ClipArea(dc, s);
    RectList clipped;
    RECT dev{};
    if (r && (options & (ETO_OPAQUE | ETO_CLIPPED))) {
        POINT a = ToDevice(dc, r->left, r->top);
        dev = RECT{a.x, a.y, a.x + (r->right - r->left), a.y + (r->bottom - r->top)};
        if (options & ETO_OPAQUE) {
            std::uint32_t px = ColorToPixel(dc->st.bkColor);
            FillClipped(dc, s, dev, s->mono ? ToMono(px) : px);
        }
        if (options & ETO_CLIPPED) {
            // Cut on a copy, so that this draw's limit does not stay in the DC's cached area.
            clipped = *clip;
            clipped.Intersect(dev);
            clip = &clipped;
        }
    }
    if (!text || len == 0)
        return TRUE;
    GdiFont* font = FontOf(dc);
    POINT o = ToDevice(dc, x, y);
    std::uint32_t fg = ColorToPixel(dc->st.textColor);
    // Without a value the renderer leaves the pixels between the strokes alone; it is given a
    // background only in OPAQUE mode.
    std::optional<std::uint32_t> bg;
    if (dc->st.bkMode == OPAQUE)
        bg = ColorToPixel(dc->st.bkColor);
    // Rendered once for each clip rectangle, and each call's own result is noted as changed.
    for (const RECT& c : clip->Rects())
        NoteWritten(dc, RenderText(font->face, s, c, o.x, o.y, text, static_cast<int>(len), fg, bg));
    LogTextDraw(dc, s, o, text, len, r && (options & ETO_CLIPPED) ? &dev : nullptr);
    return TRUE;
}

// Draws nothing: it reports a text to the marks, the hook and the sink as if it had been drawn,
// for pixels that reached the surface in another way.
BOOL NoteTextDrawn(HDC dc, int x, int y, const wchar_t* text, int len) {
    Surface* s = SurfaceOf(dc);
    const int n = TextLen(text, len);
    if (!s)
        return FALSE;
    if (n > 0)
        LogTextDraw(dc, s, ToDevice(dc, x, y), text, static_cast<UINT>(n), nullptr);
    return TRUE;
}

BOOL TextOut(HDC dc, int x, int y, const wchar_t* text, int len) {
    return ExtTextOut(dc, x, y, 0, nullptr, text, static_cast<UINT>(TextLen(text, len)), nullptr);
}

BOOL GetTextExtentPoint32(HDC dc, const wchar_t* text, int len, SIZE* size) {
    if (!dc || !size)
        return FALSE;
    GdiFont* font = FontOf(dc);
    // The width is the sum of the advances, so it includes blanks and is not the extent of the
    // ink; GetTextInkBox gives that.
    size->cx = MeasureText(font->face, text, TextLen(text, len));
    size->cy = FontCellHeight(font->face);
    return TRUE;
}

BOOL GetTextInkBox(HDC dc, int x, int y, const wchar_t* text, int len, RECT* box) {
    if (!dc || !box)
        return FALSE;
    GdiFont* font = FontOf(dc);
    const int n = TextLen(text, len);
    const POINT o = ToDevice(dc, x, y);
    RECT ink = TextInkBounds(font->face, o.x, o.y, text, n);
    if (dc->st.bkMode == OPAQUE && n > 0) {
        // An opaque background fills the text's cell as well.
        const RECT cell{o.x, o.y, o.x + MeasureText(font->face, text, n), o.y + FontCellHeight(font->face)};
        UnionRect(&ink, &ink, &cell);
    }
    // Measured at the device position and moved back to logical coordinates. An empty box is left
    // as it is.
    if (!IsRectEmpty(&ink))
        OffsetRect(&ink, x - o.x, y - o.y);
    *box = ink;
    return TRUE;
}

BOOL GetTextMetrics(HDC dc, TEXTMETRIC* tm) {
    if (!dc || !tm)
        return FALSE;
    GdiFont* font = FontOf(dc);
    *tm = TEXTMETRIC{};
    tm->tmAscent = FontAscent(font->face);
    tm->tmHeight = FontCellHeight(font->face);
    // Taken as the rest, so that ascent and descent always add up to the height.
    tm->tmDescent = tm->tmHeight - tm->tmAscent;
    // Stands on the widths of x and W, not on all characters of the font.
    tm->tmAveCharWidth = MeasureText(font->face, L"x", 1);
    tm->tmMaxCharWidth = MeasureText(font->face, L"W", 1);
    tm->tmWeight = font->lf.lfWeight;
    return TRUE;
}

namespace {

// Splits text into lines for DrawText: at line breaks, and with
// DT_WORDBREAK at blanks where a word would pass the width.
std::vector<std::wstring> LayoutLines(FontFace* face, const std::wstring& text, int width, UINT format) {
    std::vector<std::wstring> lines;
    // Line breaks are removed, not replaced by blanks: "a\r\nb" becomes "ab".
    if (format & DT_SINGLELINE) {
        std::wstring one;
        for (wchar_t c : text)
            if (c != L'\r' && c != L'\n')
                one += c;
        lines.push_back(one);
        return lines;
    }
    std::size_t start = 0;
    // Runs at least once, so an empty text gives one empty line, and a text ending in a line feed
    // gives an empty last line.
    while (true) {
        std::size_t nl = text.find(L'\n', start);
        std::wstring para = text.substr(start, nl == std::wstring::npos ? std::wstring::npos : nl - start);
        // Takes off the carriage return, so that CR LF and a lone LF break alike.
        if (!para.empty() && para.back() == L'\r')
            para.pop_back();
        if (!(format & DT_WORDBREAK)) {
            lines.push_back(para);
        } else {
            std::wstring line;
            std::size_t i = 0;
            while (i < para.size()) {
                std::size_t j = i;
                while (j < para.size() && para[j] != L' ')
                    ++j;
                std::wstring word = para.substr(i, j - i);
                std::wstring candidate = line.empty() ? word : line + L' ' + word;
                // A line gets another word while both fit together. A word wider than the width on
                // its own is neither split nor dropped; it gets a line to itself and runs over.
                if (!line.empty() && MeasureText(face, candidate.c_str(), static_cast<int>(candidate.size())) > width) {
                    lines.push_back(line);
                    line = word;
                } else {
                    line = candidate;
                }
                i = j;
                // Skips the whole run of blanks; words are joined again with one, so several
                // blanks shrink to one when wrapping.
                while (i < para.size() && para[i] == L' ')
                    ++i;
            }
            lines.push_back(line);
        }
        if (nl == std::wstring::npos)
            break;
        start = nl + 1;
    }
    return lines;
}

}  // namespace

int DrawText(HDC dc, const wchar_t* text, int len, RECT* r, UINT format) {
    if (!dc || !r)
        return 0;
    // TextLen gives 0 for a null text, so the empty literal is not read beyond its end.
    std::wstring str(text ? text : L"", static_cast<std::size_t>(TextLen(text, len)));
    GdiFont* font = FontOf(dc);
    const int lineH = FontCellHeight(font->face);
    const int width = r->right - r->left;
    std::vector<std::wstring> lines = LayoutLines(font->face, str, width, format);
    int maxW = 0;
    std::vector<int> widths;
    for (auto& l : lines) {
        widths.push_back(MeasureText(font->face, l.c_str(), static_cast<int>(l.size())));
        maxW = std::max(maxW, widths.back());
    }
    const int totalH = lineH * static_cast<int>(lines.size());
    // Only measures: left and top stay, right and bottom are set to the text's size, and nothing
    // is drawn.
    if (format & DT_CALCRECT) {
        r->right = r->left + maxW;
        r->bottom = r->top + totalH;
        return totalH;
    }
    int y = r->top;
    // Vertical placement works for a single line only; otherwise the text starts at the top. In a
    // rectangle 40 high a line of 16 starts 12 below the top.
    if (format & DT_SINGLELINE) {
        if (format & DT_VCENTER)
            y = r->top + (r->bottom - r->top - lineH) / 2;
        else if (format & DT_BOTTOM)
            y = r->bottom - lineH;
    }
    // Limits the drawing to r unless the caller asked for no clipping.
    const UINT options = (format & DT_NOCLIP) ? 0 : ETO_CLIPPED;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        int x = r->left;
        if (format & DT_CENTER)
            x = r->left + (width - widths[i]) / 2;
        else if (format & DT_RIGHT)
            x = r->right - widths[i];
        if (!lines[i].empty())
            ExtTextOut(dc, x, y, options, r, lines[i].c_str(), static_cast<UINT>(lines[i].size()), nullptr);
        y += lineH;
    }
    // The height of all lines, including those that fell outside the rectangle and were clipped.
    return totalH;
}
