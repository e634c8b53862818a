// Areas as lists of disjoint rectangles: clip regions of device contexts,
// update regions of windows and the changed parts of the screen.
#pragma once

#include <vector>

#include "platform/ui/wintypes.h"

class RectList {
public:
    RectList() = default;
    explicit RectList(const RECT& r) { Add(r); }

    const std::vector<RECT>& Rects() const { return m_rects; }
    bool Empty() const { return m_rects.empty(); }
    void Clear() { m_rects.clear(); }
    RECT Bounds() const;
    bool Contains(int x, int y) const;

    void Add(const RECT& r);  // union
    void Add(const RectList& other);
    void Subtract(const RECT& r);
    void Subtract(const RectList& other);
    void Subtract(const std::vector<RECT>& rects);  // rectangles that may overlap
    void Intersect(const RECT& r);
    void Intersect(const RectList& other);
    void Offset(int dx, int dy);
    // Whether every point of r lies in the area.
    bool Covers(const RECT& r) const;
    long long Area() const;

    bool operator==(const RectList& o) const;

private:
    std::vector<RECT> m_rects;  // disjoint, none empty
};
