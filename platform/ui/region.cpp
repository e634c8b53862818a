#include "platform/ui/region.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

bool Overlap(const RECT& a, const RECT& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// The parts of a that lie outside b (up to four bands), appended to out.
void Cut(const RECT& a, const RECT& b, RectStore& out) {
    if (!Overlap(a, b)) {
        out.push_back(a);
        return;
    }
    if (a.top < b.top)
        out.push_back(RECT{a.left, a.top, a.right, b.top});
    if (b.bottom < a.bottom)
        out.push_back(RECT{a.left, b.bottom, a.right, a.bottom});
    const LONG top = std::max(a.top, b.top), bottom = std::min(a.bottom, b.bottom);
    if (a.left < b.left)
        out.push_back(RECT{a.left, top, b.left, bottom});
    if (b.right < a.right)
        out.push_back(RECT{b.right, top, a.right, bottom});
}

// Joins neighbours that form one rectangle (same band, touching sides, or
// same columns, touching rows), so that repeated edits stay short.
void Merge(RectStore& rs) {
    bool joined = true;
    while (joined) {
        joined = false;
        for (std::size_t i = 0; i < rs.size() && !joined; ++i)
            for (std::size_t j = i + 1; j < rs.size() && !joined; ++j) {
                RECT& a = rs[i];
                const RECT& b = rs[j];
                if (a.top == b.top && a.bottom == b.bottom && (a.right == b.left || b.right == a.left)) {
                    a.left = std::min(a.left, b.left), a.right = std::max(a.right, b.right);
                    joined = true;
                } else if (a.left == b.left && a.right == b.right && (a.bottom == b.top || b.bottom == a.top)) {
                    a.top = std::min(a.top, b.top), a.bottom = std::max(a.bottom, b.bottom);
                    joined = true;
                }
                if (joined)
                    rs.erase(j);
            }
    }
}

// The thread's scratch list for an edit's result, taken by the edited list
// afterwards, so that repeated edits reuse the lists' storage instead of
// allocating a new one each time.
RectStore& Scratch() {
    thread_local RectStore scratch;
    scratch.clear();
    return scratch;
}

}  // namespace

// ---------------------------------------------------------------- RectStore

// Copies n rectangles between two lists' storage. Both hold at least kInline
// rectangles, all initialised, so a short list is copied as a whole block of
// that size, which the compiler does in a few moves instead of a call.
void RectStore::CopyRects(RECT* to, const RECT* from, std::size_t n) {
    if (n <= kInline)
        std::memcpy(to, from, kInline * sizeof(RECT));
    else
        std::memcpy(to, from, n * sizeof(RECT));
}

RectStore& RectStore::operator=(RectStore&& o) noexcept {
    if (this == &o)
        return *this;
    if (o.OnHeap() && o.m_size > m_cap) {
        Release();
        StealFrom(o);
    } else {
        CopyRects(m_data, o.m_data, o.m_size);
        m_size = o.m_size;
        o.m_size = 0;
    }
    return *this;
}

void RectStore::append(const RECT* first, const RECT* last) {
    const auto n = static_cast<std::size_t>(last - first);
    if (m_size + n > m_cap)
        Grow(m_size + n);
    std::memcpy(m_data + m_size, first, n * sizeof(RECT));
    m_size += n;
}

void RectStore::erase(std::size_t i) {
    std::memmove(m_data + i, m_data + i + 1, (m_size - i - 1) * sizeof(RECT));
    --m_size;
}

void RectStore::Assign(const RectStore& o) {
    if (o.m_size > m_cap) {
        m_size = 0;
        Grow(o.m_size);
    }
    CopyRects(m_data, o.m_data, o.m_size);
    m_size = o.m_size;
}

void RectStore::Take(RectStore& o) {
    if (o.m_size <= m_cap) {
        CopyRects(m_data, o.m_data, o.m_size);
        m_size = o.m_size;
    } else {
        swap(o);
    }
}

void RectStore::swap(RectStore& o) noexcept {
    if (OnHeap() && o.OnHeap()) {
        std::swap(m_data, o.m_data);
        std::swap(m_size, o.m_size);
        std::swap(m_cap, o.m_cap);
        return;
    }
    RectStore t(std::move(o));
    o = std::move(*this);
    *this = std::move(t);
}

void RectStore::Grow(std::size_t need) {
    const std::size_t cap = std::max(need, m_cap * 2);
    RECT* p = new RECT[cap]();  // all initialised, as the inline ones are
    std::memcpy(p, m_data, m_size * sizeof(RECT));
    Release();
    m_data = p;
    m_cap = cap;
}

void RectStore::Release() {
    if (OnHeap())
        delete[] m_data;
    m_data = m_inline;
    m_cap = kInline;
}

void RectStore::StealFrom(RectStore& o) noexcept {
    if (o.OnHeap()) {
        m_data = o.m_data;
        m_cap = o.m_cap;
        m_size = o.m_size;
        o.m_data = o.m_inline;
        o.m_cap = kInline;
    } else {
        CopyRects(m_inline, o.m_inline, o.m_size);
        m_size = o.m_size;
    }
    o.m_size = 0;
}

// ---------------------------------------------------------------- RectList

RECT RectList::Bounds() const {
    RECT b{};
    for (const RECT& r : m_rects)
        UnionRect(&b, &b, &r);
    return b;
}

bool RectList::Contains(int x, int y) const {
    for (const RECT& r : m_rects)
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom)
            return true;
    return false;
}

void RectList::Add(const RECT& r) {
    if (IsRectEmpty(&r))
        return;
    if (std::none_of(m_rects.begin(), m_rects.end(), [&](const RECT& e) { return Overlap(e, r); })) {
        // Apart from everything there: no pieces to cut.
        m_rects.push_back(r);
        Merge(m_rects);
        return;
    }
    RectStore pieces, next;
    pieces.push_back(r);
    for (const RECT& e : m_rects) {
        next.clear();
        for (const RECT& p : pieces)
            Cut(p, e, next);
        pieces.swap(next);
        if (pieces.empty())
            return;
    }
    m_rects.append(pieces.begin(), pieces.end());
    Merge(m_rects);
}

void RectList::Add(const RectList& other) {
    for (const RECT& r : other.m_rects)
        Add(r);
}

void RectList::Subtract(const RECT& r) {
    if (IsRectEmpty(&r))
        return;
    RectStore& out = Scratch();
    for (const RECT& e : m_rects)
        Cut(e, r, out);
    m_rects.Take(out);
    Merge(m_rects);
}

void RectList::Subtract(const RectList& other) {
    Subtract(other.Rects());
}

void RectList::Subtract(std::span<const RECT> rects) {
    // Cut by every rectangle first and join the pieces once.
    RectStore& out = Scratch();
    for (const RECT& r : rects) {
        if (IsRectEmpty(&r))
            continue;
        out.clear();
        for (const RECT& e : m_rects)
            Cut(e, r, out);
        m_rects.Take(out);
    }
    Merge(m_rects);
}

void RectList::Intersect(const RECT& r) {
    std::size_t kept = 0;
    for (const RECT& e : m_rects) {
        RECT x;
        if (IntersectRect(&x, &e, &r))
            m_rects[kept++] = x;
    }
    m_rects.truncate(kept);
}

void RectList::Intersect(const RectList& other) {
    if (other.m_rects.size() == 1) {
        Intersect(other.m_rects.front());  // the same pieces, in place
        Merge(m_rects);
        return;
    }
    RectStore& out = Scratch();
    for (const RECT& a : m_rects)
        for (const RECT& b : other.m_rects) {
            RECT x;
            if (IntersectRect(&x, &a, &b))
                out.push_back(x);
        }
    m_rects.Take(out);
    Merge(m_rects);
}

void RectList::Offset(int dx, int dy) {
    for (RECT& r : m_rects)
        OffsetRect(&r, dx, dy);
}

bool RectList::Covers(const RECT& r) const {
    if (IsRectEmpty(&r))
        return true;
    for (const RECT& e : m_rects)
        if (e.left <= r.left && e.top <= r.top && e.right >= r.right && e.bottom >= r.bottom)
            return true;  // one piece holds all of it
    RectList rest(r);
    rest.Subtract(*this);
    return rest.Empty();
}

long long RectList::Area() const {
    long long a = 0;
    for (const RECT& r : m_rects)
        a += static_cast<long long>(r.right - r.left) * (r.bottom - r.top);
    return a;
}

bool RectList::operator==(const RectList& o) const {
    if (Area() != o.Area())
        return false;
    RectList x = *this;
    x.Subtract(o);
    return x.Empty();
}
