// Internals shared by the drawing sources (gdi_*.cpp, not for other files):
// the stock objects and where drawing on a DC lands.
#pragma once

#include <cstdint>

#include "platform/ui/gdi.h"

namespace ui::gdi {

constexpr std::uint32_t kWhite = 0xFFFFFF;

inline std::uint32_t ToMono(std::uint32_t p) {
    // Black stays 0, every other colour of a brush or pen becomes white.
    return p == 0 ? 0 : kWhite;
}

struct Stock {
    GdiBrush brushes[6];
    GdiPen pens[3];
    GdiFont* fonts[2] = {nullptr, nullptr};
    Stock() {
        const COLORREF grey[5] = {0xFFFFFF, 0xC0C0C0, 0x808080, 0x404040, 0x000000};
        for (int i = 0; i < 5; ++i) {
            brushes[i].color = grey[i];
            brushes[i].stock = true;
        }
        brushes[5].hollow = true;
        brushes[5].stock = true;
        pens[0].color = 0xFFFFFF;
        pens[1].color = 0;
        pens[2].style = PS_NULL;
        for (auto& p : pens)
            p.stock = true;
    }
};

Stock& TheStock();
GdiFont* StockFont(int index);

// The drawable surface of a DC, or null.
inline Surface* SurfaceOf(HDC dc) {
    if (!dc)
        return nullptr;
    if (dc->kind == DcKind::Window)
        return dc->target;
    return dc->st.bitmap ? &dc->st.bitmap->surface : nullptr;
}

// Where drawing on the DC lands, in device coordinates: the surface, the
// window's visible area (window DCs) and the DC's own clip.
const RectList& ClipArea(HDC dc, const Surface* s);

// The bounding rectangle of ClipArea (quick rejection).
inline RECT ClipOf(HDC dc, const Surface* s) {
    return ClipArea(dc, s).Bounds();
}

inline bool InClip(HDC dc, const Surface* s, int x, int y) {
    return ClipArea(dc, s).Contains(x, y);
}

// InClip without filling the DC's clip cache: a pixel read writes nothing, so
// that threads reading one shared picture (the key colour of a keyed copy)
// do not race on its DC.
bool InClipReading(HDC dc, const Surface* s, int x, int y);

// Where a DC's pixels may be read as a source: its surface, and on a window
// DC the window's visible part (a DC's own clip limits drawing, not reading).
RECT SourceBounds(HDC dc, const Surface* s);

inline POINT ToDevice(HDC dc, int x, int y) {
    POINT p{x - dc->st.windowOrg.x + dc->st.viewportOrg.x, y - dc->st.windowOrg.y + dc->st.viewportOrg.y};
    if (dc->kind == DcKind::Window) {
        p.x += dc->deviceOffset.x;
        p.y += dc->deviceOffset.y;
    }
    return p;
}

// Notes a device rectangle of a window DC's surface that drawing may have
// changed where the DC draws; many pieces are kept as their bounds.
void NoteWritten(HDC dc, const RECT& r);

// Fills r (device coordinates) wherever the DC draws. On a window DC only
// the rows that change are written and noted: a face drawn again as it was
// changes nothing on the screen.
void FillClipped(HDC dc, Surface* s, const RECT& r, std::uint32_t px);

// The kind of region an area makes (NULLREGION, SIMPLEREGION, COMPLEXREGION).
int RegionKind(const RectList& a);
// a combined with b by an RGN_ mode; false for an unknown mode.
bool Combine(RectList& a, const RectList& b, int mode);

}  // namespace ui::gdi
