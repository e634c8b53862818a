// A picture of the catalogue kept as runs of one colour along its rows. The
// panel's artwork is flat and graded, so a tile background of 40,000 pixels
// takes a few hundred runs; a small picture, or one with too many runs to
// gain, keeps its pixels. Runs are drawn through a scratch bitmap that the
// drawing thread keeps (one, as large as the largest picture drawn), so
// drawing them is one fill of the scratch and the copy a picture kept in
// pixels takes; into a plain memory bitmap they are laid straight.
#pragma once

#include <cstdint>
#include <vector>

#include "widgets/membmp.h"

class CRunPicture {
public:
    CRunPicture() = default;
    CRunPicture(const CRunPicture&) = delete;
    CRunPicture& operator=(const CRunPicture&) = delete;

    // Loads the picture as CMemBmp::CreateMemBitmap does (width x height);
    // false when no bitmap could be made.
    bool Load(CDC* dc, int id, int width, int height);
    // Opaque at x, y.
    void Draw2(HDC dst, int x, int y);
    // Keyed on the colour of its own top-left pixel, at x, y.
    void DrawTransp2(HDC dst, int x, int y);
    // Whether it is kept as runs (else as pixels).
    bool AsRuns() const { return !m_Runs.empty(); }

private:
    struct Run {
        std::uint32_t pixel;
        std::uint16_t length;
    };
    // The scratch bitmap's DC with the picture laid into it; null when none.
    HDC Expand() const;
    void Lay(Surface& s, int x, int y, bool keyed) const;

    int m_nWidth = 0;
    int m_nHeight = 0;
    std::vector<Run> m_Runs;  // row by row, no run crossing a row's end
    CMemBmp m_Pixels;         // when runs do not gain
};
