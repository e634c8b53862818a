// Surfaces: their pixels, their write counts and the copies they hold.
#include "platform/ui/gdi.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Keeps the pixels of surfaces and remembers which areas of one still equal another's, so that a
// copy already in place can be recognised without comparing pixels. Each surface has its own id
// and a write count. NoteCopy records an area with the source's id, shift and count, and the Holds
// functions accept it only for that same count. Writes go through Wrote or WriteAll, which raise
// the count and cut or drop the notes they make untrue. CopyChangedRows copies only rows that
// differ, which keeps counts and notes intact where nothing changed.
std::atomic<std::uint64_t> g_surfaceIds{0};
std::atomic<bool> g_copyMemo{true};

// At most this many sources (with their shifts) and pieces per source are
// kept per surface; older ones are let go (the copy is then compared again).
constexpr std::size_t kMaxCopies = 128;
constexpr std::size_t kMaxPieces = 256;

bool Inside(const RECT& inner, const RECT& outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

// Edges that only touch do not meet: 0..5 and 5..10 share no pixel.
bool Meet(const RECT& a, const RECT& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

}  // namespace

void SetCopyMemo(bool on) {
    // Switching off hides the notes but does not clear them; Wrote goes on trimming them, so they
    // are still true when the memo is switched on again.
    g_copyMemo.store(on, std::memory_order_relaxed);
}

Surface::Surface() {
    Renew();
}

// Negative sizes become 0. The pixel count is computed from the members width and height, so these
// must stay declared before m_pixels.
Surface::Surface(int w, int h, bool monochrome)
    : width(std::max(0, w)), height(std::max(0, h)), mono(monochrome),
      m_pixels(static_cast<std::size_t>(width) * height, 0) {
    Renew();
}

Surface::Surface(const Surface& o) : width(o.width), height(o.height), mono(o.mono), m_pixels(o.m_pixels) {
    // The copy gets an id of its own and no notes: what others noted about o does not apply to it.
    Renew();
}

Surface::Surface(Surface&& o) noexcept
    : width(o.width), height(o.height), mono(o.mono), m_pixels(std::move(o.m_pixels)) {
    Renew();
    o.width = o.height = 0;
    o.m_pixels.clear();
    // The emptied surface needs a new id too, or notes made about its old pixels would still match
    // it.
    o.Renew();
}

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

void Surface::Renew() {
    // Adding 1 makes the ids start at 1, so that 0 can stand for no source. A new id also lets the
    // write count restart at 0 without matching an old note.
    m_id = g_surfaceIds.fetch_add(1, std::memory_order_relaxed) + 1;
    m_writes = 0;
    m_copies.clear();
    m_copyHint.store(0, std::memory_order_relaxed);
    m_hint.store(0, std::memory_order_relaxed);
}

std::uint32_t* Surface::WriteRow(int y) {
    // The row counts as written before the caller has touched it, so the pointer is meant for
    // immediate use: a later write through it is neither counted nor cut from newer notes. The
    // range of y is not checked.
    Wrote(RECT{0, y, width, y + 1});
    return m_pixels.data() + static_cast<std::size_t>(y) * width;
}

std::uint32_t* Surface::WriteAll() {
    ++m_writes;
    m_copies.clear();
    return m_pixels.data();
}

// A whole block of rows counts as one write, reported when the writer goes out of scope. If no row
// was asked for, the count and the notes stay as they are. The surface must outlive its writer.
Surface::Writer::~Writer() {
    const RECT r = Written();
    if (!IsRectEmpty(&r))
        m_s.Wrote(r);
}

RECT Surface::Writer::Written() const {
    return m_first < m_last ? RECT{m_area.left, m_first, m_area.right, m_last} : RECT{};
}

void Surface::Wrote(const RECT& r) {
    // The raised count is what makes notes about this surface, held by other surfaces, stale; the
    // loop below deals with the notes this surface holds itself.
    ++m_writes;
    for (std::size_t i = 0; i < m_copies.size();) {
        Copy& c = m_copies[i];
        if (!Meet(c.bounds, r)) {
            ++i;
            continue;
        }
        // Each piece keeps its parts outside r: above, below, left and right of it.
        std::vector<RECT>& pieces = c.pieces;
        // The number is fixed up front: parts appended below already lie outside r and need no
        // second look.
        const std::size_t n = pieces.size();
        for (std::size_t k = 0; k < n; ++k) {
            RECT& p = pieces[k];
            if (!Meet(p, r))
                continue;
            const RECT q = p;
            const LONG top = std::max(q.top, r.top), bottom = std::min(q.bottom, r.bottom);
            // Emptied before the push_backs, which may move the storage and leave p dangling; from
            // here on only the value copy q is used.
            p = RECT{};
            // A piece 0,0,10,10 with r 4,4,6,6 leaves 0,0,10,4 above, 0,6,10,10 below, 0,4,4,6 to
            // the left and 6,4,10,6 to the right: 96 of 100 pixels.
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
        // Forgetting a note is harmless, it only costs a new comparison. i stays put because the
        // next copy moves into its place.
        if (pieces.empty() || pieces.size() > kMaxPieces) {
            m_copies.erase(m_copies.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        ++i;
    }
}

const Surface::Copy* Surface::FindCopy(std::uint64_t source, POINT shift) const {
    const auto is = [&](const Copy& c) { return c.source == source && c.shift.x == shift.x && c.shift.y == shift.y; };
    const std::size_t hint = m_copyHint.load(std::memory_order_relaxed);
    // The hint may be out of date after an erase, so both its range and the entry it points to are
    // checked before use.
    if (hint < m_copies.size() && is(m_copies[hint]))
        return &m_copies[hint];
    for (std::size_t i = 0; i < m_copies.size(); ++i)
        if (is(m_copies[i])) {
            m_copyHint.store(i, std::memory_order_relaxed);
            return &m_copies[i];
        }
    return nullptr;
}

bool Surface::Holds(const Copy* c, std::uint64_t writes, const RECT& area) const {
    // The caller passes the write count it relies on; bounds may be wider than the pieces, so
    // passing this test is not yet a yes.
    if (!c || c->writes != writes || !Inside(area, c->bounds))
        return false;
    const std::size_t n = c->pieces.size();
    for (std::size_t k = 0; k < n; ++k) {
        // The search starts just after the piece that matched last, so areas asked for in the
        // order of the pieces are found at the first try. With no pieces the loop does not run and
        // n is never a zero divisor.
        const std::size_t j = (m_hint.load(std::memory_order_relaxed) + k) % n;
        // The area must lie in a single piece; one covered only by two pieces together is answered
        // with false.
        if (Inside(area, c->pieces[j])) {
            m_hint.store(j + 1, std::memory_order_relaxed);
            return true;
        }
    }
    return false;
}

bool Surface::HoldsCopy(const RECT& area, const Surface& from, POINT shift) const {
    return g_copyMemo.load(std::memory_order_relaxed) && Holds(FindCopy(from.m_id, shift), from.m_writes, area);
}

Surface::CopyMark Surface::HeldCopy(const RECT& area) const {
    if (!g_copyMemo.load(std::memory_order_relaxed) || m_copies.empty())
        return {};
    // The copy looked up last first: it is most often the one just made.
    const std::size_t n = m_copies.size();
    const std::size_t first = m_copyHint.load(std::memory_order_relaxed);
    for (std::size_t k = 0; k < n; ++k) {
        const Copy& c = m_copies[(first + k) % n];
        // The note's own count is passed, so the mark says which state of the source the area
        // equals, even if the source has been written since.
        if (Holds(&c, c.writes, area))
            return CopyMark{c.source, c.writes, c.shift};
    }
    return {};
}

bool Surface::HoldsMark(const RECT& area, const CopyMark& mark) const {
    return g_copyMemo.load(std::memory_order_relaxed) && mark.source != 0 &&
           Holds(FindCopy(mark.source, mark.shift), mark.writes, area);
}

// Call this after the pixels are in place: a write to the area afterwards cuts the note away
// again. The claim is taken on trust and not compared.
void Surface::NoteCopy(const RECT& area, const Surface& from, POINT shift) {
    if (!g_copyMemo.load(std::memory_order_relaxed) || IsRectEmpty(&area))
        return;
    const Copy* found = FindCopy(from.m_id, shift);
    auto it = m_copies.begin() + (found ? found - m_copies.data() : 0);
    if (!found) {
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
    if (std::any_of(pieces.begin(), pieces.end(), [&](const RECT& p) { return Inside(area, p); }))
        return;
    // Pieces that lie wholly in the new area add nothing and would only use up room.
    pieces.erase(std::remove_if(pieces.begin(), pieces.end(), [&](const RECT& p) { return Inside(p, area); }),
                 pieces.end());
    if (pieces.size() >= kMaxPieces)
        pieces.clear();
    pieces.push_back(area);
    // A lone piece sets the bounds afresh, which drops what cleared or cut pieces had left in
    // them; otherwise they grow by the area.
    it->bounds = pieces.size() == 1 ? area : it->bounds;
    UnionRect(&it->bounds, &it->bounds, &area);
}

namespace {

// Whether n pixels are equal; narrow runs (the gaps between a screen's
// controls) are compared in place, without a library call per row.
inline bool SamePixels(const std::uint32_t* a, const std::uint32_t* b, std::size_t n) {
    if (n > 16)
        return std::memcmp(a, b, n * sizeof(std::uint32_t)) == 0;
#if defined(__SSE2__)
    if (n >= 4) {
        // Four at a time, the last four overlapping the ones before.
        const auto load = [](const std::uint32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
        // For n = 6 this covers pixels 2 to 5 and the loop adds 0 to 3; for n = 4 the loop does
        // not run.
        __m128i d = _mm_xor_si128(load(a + n - 4), load(b + n - 4));
        for (std::size_t i = 0; i + 4 < n; i += 4)
            d = _mm_or_si128(d, _mm_xor_si128(load(a + i), load(b + i)));
        return _mm_movemask_epi8(_mm_cmpeq_epi8(d, _mm_setzero_si128())) == 0xFFFF;
    }
#endif
    // Reached with fewer than four pixels, or with up to 16 where SSE2 is not available. An empty
    // run counts as equal.
    std::uint32_t diff = 0;
    for (std::size_t i = 0; i < n; ++i)
        diff |= a[i] ^ b[i];
    return diff == 0;
}

}  // namespace

RECT CopyChangedRows(Surface& to, const RECT& area, const Surface& from, POINT fromOrigin) {
    // An inverted area gives width 0, so its rows compare equal and nothing is written.
    const std::size_t n = static_cast<std::size_t>(std::max<LONG>(0, area.right - area.left));
    Surface::Writer out(to, area);
    for (int y = area.top; y < area.bottom; ++y) {
        // fromOrigin is the source pixel for the area's top-left: with area.top = 10 and
        // fromOrigin.y = 3, row 12 is read from row 5. Nothing is clipped here, so both areas must
        // lie inside their surfaces.
        const std::uint32_t* in = from.Row(fromOrigin.y + (y - area.top)) + fromOrigin.x;
        if (!SamePixels(to.Row(y) + area.left, in, n))
            std::memcpy(out.Row(y) + area.left, in, n * sizeof(std::uint32_t));
    }
    // Taken while the writer is still alive; its destructor then reports the same rectangle to the
    // surface.
    return out.Written();
}

// The same for plain memory, with stride counted in pixels, not bytes. There is no target surface,
// so the returned rectangle is the only record of the change.
RECT CopyChangedRows(std::uint32_t* to, std::size_t stride, const RECT& area, const Surface& from, POINT fromOrigin) {
    const std::size_t n = static_cast<std::size_t>(std::max<LONG>(0, area.right - area.left));
    // Starting values that are crossed over make the result empty if no row differs. If rows 2 and
    // 7 differ, it spans 2 to 8, unchanged rows between them included.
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
