/*
 * Works out which parts of an area a set of rectangles leaves uncovered, and keeps bitmap copies
 * of those parts of a picture. Keep cuts the picture up and stores each copy with its place. Draw2
 * puts the copies back there until Clear releases them.
 */
#include "app/backgroundparts.h"

#include <algorithm>

std::vector<RECT> UncoveredRects(const RECT& area, const std::vector<RECT>& covered) {
    // Bands between the rows where a covered rectangle starts or ends.
    std::vector<LONG> rows{area.top, area.bottom};
    for (const RECT& c : covered)
        for (LONG y : {c.top, c.bottom})
            if (y > area.top && y < area.bottom)
                rows.push_back(y);
    std::sort(rows.begin(), rows.end());
    // Tiles side by side repeat their rows, which would give bands of no height. The main screen's
    // six tiles leave 0, 123, 282, 300, 459 and 480: five bands.
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    std::vector<RECT> out;
    for (std::size_t b = 0; b + 1 < rows.size(); ++b) {
        const LONG top = rows[b], bottom = rows[b + 1];
        // The covered spans of the band, left to right; the gaps between them are kept.
        std::vector<std::pair<LONG, LONG>> spans;
        // Each covered edge inside the area is a row, so a rectangle spans a band fully or not at
        // all.
        for (const RECT& c : covered)
            if (c.top <= top && c.bottom >= bottom && c.left < c.right)
                spans.emplace_back(std::max(c.left, area.left), std::min(c.right, area.right));
        std::sort(spans.begin(), spans.end());
        LONG x = area.left;
        for (const auto& [l, r] : spans) {
            if (l > x)
                out.push_back(RECT{x, top, l, bottom});
            // Spans may overlap: one that ends inside an earlier one must not move x back.
            x = std::max(x, r);
        }
        if (x < area.right)
            out.push_back(RECT{x, top, area.right, bottom});
    }
    return out;
}

bool CBackgroundParts::Keep(HDC src, int width, int height, const std::vector<RECT>& covered) {
    Clear();
    if (!src)
        return false;
    for (const RECT& r : UncoveredRects(RECT{0, 0, width, height}, covered)) {
        Part p;
        p.at = r;
        if (!p.Make(src, r.right - r.left, r.bottom - r.top)) {
            Clear();
            return false;
        }
        m_Parts.push_back(p);
        ::BitBlt(p.dc, 0, 0, r.right - r.left, r.bottom - r.top, src, r.left, r.top, SRCCOPY);
    }
    return true;
}

// x and y may be negative: 0, -9 puts screen row 9 on row 0 of the tab bar's buffer.
void CBackgroundParts::Draw2(HDC dst, int x, int y) const {
    for (const Part& p : m_Parts)
        ::BitBlt(dst, x + p.at.left, y + p.at.top, p.at.right - p.at.left, p.at.bottom - p.at.top, p.dc, 0, 0, SRCCOPY);
}

void CBackgroundParts::Clear() {
    for (Part& p : m_Parts)
        p.Release();
    m_Parts.clear();
}

std::vector<RECT> CBackgroundParts::Parts() const {
    std::vector<RECT> out;
    for (const Part& p : m_Parts)
        out.push_back(p.at);
    return out;
}
