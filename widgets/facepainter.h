// CFacePainter: paints every face the panel shows - a button's background
// from its owner's picture, the key faces of the device screen's button
// layer, the main screen's tile faces and their cached copies, and the
// popups' faces on their back buffers. A face is made of pictures of the
// bitmap catalogue (drawn opaque, keyed on the colour of their own top-left
// pixel, or stretched) and of copies of faces composed before; these are the
// only ways a face is painted, so that a face looks the same wherever it is
// drawn.
//
// Picture is a CMemBmp or any picture with the same drawing members (the
// main screen's CRunPicture). A null picture paints nothing.
#pragma once

#include "platform/ui/gdiobjects.h"
#include "widgets/membmp.h"

class CFacePainter {
public:
    // The picture with its top-left at (x, y), opaque.
    template <class Picture> static void Opaque(HDC dc, Picture* picture, int x, int y) {
        if (picture)
            picture->Draw2(dc, x, y);
    }
    // The picture with its top-left at (x, y), its key colour left out.
    template <class Picture> static void Keyed(HDC dc, Picture* picture, int x, int y) {
        if (picture)
            picture->DrawTransp2(dc, x, y);
    }
    // The part src of the picture keyed onto dst (a tab bar's changed part).
    template <class Picture> static void KeyedPart(HDC dc, Picture* picture, const RECT& dst, const RECT& src) {
        if (picture)
            picture->DrawTransp3(dc, dst, src);
    }
    // The top-left width x height of the picture keyed at (x, y).
    template <class Picture> static void KeyedSized(HDC dc, Picture* picture, int x, int y, int width, int height) {
        if (picture)
            picture->DrawTransp2a(dc, x, y, width, height);
    }
    // Opaque or keyed.
    template <class Picture> static void Draw(HDC dc, Picture* picture, int x, int y, bool keyed) {
        if (keyed)
            Keyed(dc, picture, x, y);
        else
            Opaque(dc, picture, x, y);
    }
    // The picture at the place it was loaded for, opaque or keyed.
    static void AtOwnPlace(HDC dc, CMemBmp* picture, bool keyed);
    // The picture stretched over width x height from (0, 0).
    static void Stretched(HDC dc, CMemBmp* picture, int width, int height);
    // The part part of the picture, with its top-left at (0, 0) (a button's
    // background from its owner's picture).
    static void Part(HDC dc, CMemBmp* picture, const RECT& part);
    // A face composed before: width x height of from at (fromX, fromY),
    // copied to (x, y).
    static void Copy(HDC dc, int x, int y, int width, int height, HDC from, int fromX, int fromY);
};
