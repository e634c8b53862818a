// The faces the main screen's tiles show: each tile's face is made of a
// background and up to three keyed pictures, and an installation shows few
// different faces, so each is drawn from its pictures once and shown from
// that picture after that: a tile holds the face it shows, and its button
// paints from it. Every face a tile shows is kept (tiles that show the same
// face share its picture), and of the faces no tile shows any more only the
// few used most recently (a face takes 160 kB).
#pragma once

#include <memory>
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
    TileFaceCopy() = default;
    ~TileFaceCopy() { Release(); }
    TileFaceCopy(const TileFaceCopy&) = delete;
    TileFaceCopy& operator=(const TileFaceCopy&) = delete;
};

class CTileFaces {
public:
    // Faces kept that no tile shows.
    static constexpr std::size_t kKept = 3;

    CTileFaces() = default;
    CTileFaces(const CTileFaces&) = delete;
    CTileFaces& operator=(const CTileFaces&) = delete;

    // The picture of a face, or null; a face found counts as used now.
    const TileFaceCopy* Find(const TileFace& face) { return Hold(face).get(); }
    std::shared_ptr<const TileFaceCopy> Hold(const TileFace& face);
    // A new picture for the face (width x height, compatible with like, its
    // pixels not set) for the caller to draw; null when it cannot be made.
    // Of the faces no one else holds, the one used longest ago goes when
    // kKept of them are kept.
    std::shared_ptr<TileFaceCopy> Add(const TileFace& face, HDC like, int width, int height);
    // Keeps a copy of the face as drawn in src (width x height from 0, 0); a
    // face already kept keeps its picture.
    void Store(const TileFace& face, HDC src, int width, int height);
    void Clear() { m_Faces.clear(); }

private:
    std::vector<std::shared_ptr<TileFaceCopy>> m_Faces;  // used longest ago first
};
