/*
 * Passes drawing requests on to a picture object, or to BitBlt for a plain copy between DCs; a
 * null picture draws nothing, so callers need not test for it.
 */
#include "widgets/facepainter.h"

void CFacePainter::AtOwnPlace(HDC dc, CMemBmp* picture, bool keyed) {
    if (!picture)
        return;
    if (keyed)
        picture->DrawTransp(dc);
    else
        picture->Draw(dc);
}

void CFacePainter::Stretched(HDC dc, CMemBmp* picture, int width, int height) {
    if (picture)
        picture->DrawStretched(dc, width, height);
}

void CFacePainter::Part(HDC dc, CMemBmp* picture, const RECT& part) {
    if (picture)
        picture->Draw3(dc, part);
}

void CFacePainter::Copy(HDC dc, int x, int y, int width, int height, HDC from, int fromX, int fromY) {
    ::BitBlt(dc, x, y, width, height, from, fromX, fromY, SRCCOPY);
}
