// The faces the main screen's tiles have shown: each tile's face is made of
// a background and up to three keyed pictures, and an installation shows few
// different faces, so each is drawn from its pictures once and copied after
// that. The faces used most recently are kept, a few more than one view's
// six tiles show (a face takes 160 kB).
#pragma once

#include <vector>

#include "app/memorydc.h"

// What makes a tile's face: its pictures (roles of the main screen's picture
// set; -1 for none).
struct TileFace {
    int back = -1;
    int icon = -1;
    int remote = -1;
    int mode = -1;
    bool operator==(const TileFace&) const = default;
};

struct TileFaceCopy : MemoryDC {
    TileFace face;
};

class CTileFaces {
public:
    static constexpr std::size_t kKept = 8;

    CTileFaces() = default;
    ~CTileFaces() { Clear(); }
    CTileFaces(const CTileFaces&) = delete;
    CTileFaces& operator=(const CTileFaces&) = delete;

    // The copy of a face, or null; a face found counts as used now.
    const TileFaceCopy* Find(const TileFace& face);
    // Keeps a copy of the face as drawn in src (width x height from 0, 0); the
    // face used longest ago goes when kKept are kept.
    void Store(const TileFace& face, HDC src, int width, int height);
    void Clear();

private:
    std::vector<TileFaceCopy> m_Faces;  // used longest ago first
};
