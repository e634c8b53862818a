// The main screen's composed background, kept only where the tiles leave it
// to be seen: the screen less the six tile areas, as a few rectangles of
// their own (about 0.6 MB instead of the 1.5 MB of a whole 800 x 480
// picture). The tiles are opaque and drawn over it, so nothing else of it
// is ever shown.
#pragma once

#include <vector>

#include "app/memorydc.h"

class CBackgroundParts {
public:
    CBackgroundParts() = default;
    ~CBackgroundParts() { Clear(); }
    CBackgroundParts(const CBackgroundParts&) = delete;
    CBackgroundParts& operator=(const CBackgroundParts&) = delete;

    // Copies from src (width x height from 0, 0) what lies outside every one
    // of the covered rectangles; false (and nothing kept) when a bitmap
    // cannot be made.
    bool Keep(HDC src, int width, int height, const std::vector<RECT>& covered);
    // Draws the kept parts at their places, moved by x, y.
    void Draw2(HDC dst, int x, int y) const;
    void Clear();
    // The kept rectangles, in the source's coordinates.
    std::vector<RECT> Parts() const;

private:
    struct Part : MemoryDC {
        RECT at{};
    };
    std::vector<Part> m_Parts;
};

// The rectangles of area less the covered ones: disjoint, in bands from top
// to bottom, each band left to right.
std::vector<RECT> UncoveredRects(const RECT& area, const std::vector<RECT>& covered);
