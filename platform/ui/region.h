// Areas as lists of disjoint rectangles: clip regions of device contexts,
// update regions of windows and the changed parts of the screen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/ui/wintypes.h"

// The rectangles of a list: up to kInline of them are kept in the object
// itself, so that the usual lists of one to a few pieces (a window's area, a
// clip with a box cut out) never touch the heap; longer ones spill to it.
class RectStore {
public:
    static constexpr std::size_t kInline = 4;

    RectStore() = default;
    RectStore(const RectStore& o) { Assign(o); }
    RectStore(RectStore&& o) noexcept { StealFrom(o); }
    RectStore& operator=(const RectStore& o) {
        if (this != &o)
            Assign(o);
        return *this;
    }
    RectStore& operator=(RectStore&& o) noexcept;
    ~RectStore() {
        if (OnHeap())
            delete[] m_data;
    }

    RECT* data() { return m_data; }
    const RECT* data() const { return m_data; }
    std::size_t size() const { return m_size; }
    std::size_t capacity() const { return m_cap; }
    bool empty() const { return m_size == 0; }
    RECT* begin() { return m_data; }
    RECT* end() { return m_data + m_size; }
    const RECT* begin() const { return m_data; }
    const RECT* end() const { return m_data + m_size; }
    RECT& operator[](std::size_t i) { return m_data[i]; }
    const RECT& operator[](std::size_t i) const { return m_data[i]; }
    const RECT& front() const { return m_data[0]; }

    void clear() { m_size = 0; }
    void push_back(const RECT& r) {
        if (m_size == m_cap)
            Grow(m_size + 1);
        m_data[m_size++] = r;
    }
    void append(const RECT* first, const RECT* last);
    // Keeps the first n rectangles (n <= size()).
    void truncate(std::size_t n) { m_size = n; }
    void erase(std::size_t i);
    // Takes o's rectangles; o is left with some list of its own to be cleared
    // and reused. A list that fits is copied, so that both keep their storage.
    void Take(RectStore& o);
    void swap(RectStore& o) noexcept;

private:
    bool OnHeap() const { return m_data != m_inline; }
    static void CopyRects(RECT* to, const RECT* from, std::size_t n);
    void Assign(const RectStore& o);
    void Grow(std::size_t need);
    void Release();
    void StealFrom(RectStore& o) noexcept;

    RECT* m_data = m_inline;
    std::size_t m_size = 0;
    std::size_t m_cap = kInline;
    RECT m_inline[kInline]{};  // all initialised: short lists are copied as one block
};

class RectList {
public:
    RectList() = default;
    explicit RectList(const RECT& r) { Add(r); }

    std::span<const RECT> Rects() const { return {m_rects.data(), m_rects.size()}; }
    bool Empty() const { return m_rects.empty(); }
    void Clear() { m_rects.clear(); }
    RECT Bounds() const;
    bool Contains(int x, int y) const;

    void Add(const RECT& r);  // union
    void Add(const RectList& other);
    void Subtract(const RECT& r);
    void Subtract(const RectList& other);
    void Subtract(std::span<const RECT> rects);  // rectangles that may overlap
    void Intersect(const RECT& r);
    void Intersect(const RectList& other);
    void Offset(int dx, int dy);
    // Whether every point of r lies in the area.
    bool Covers(const RECT& r) const;
    long long Area() const;

    bool operator==(const RectList& o) const;

private:
    RectStore m_rects;  // disjoint, none empty
};
