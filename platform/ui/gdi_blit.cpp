// Pixels, fills, transfers between surfaces and lines.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/ui/gdi.h"
#include "platform/ui/gdi_internal.h"
#include "platform/ui/screentexts.h"

using namespace ui::gdi;

// ---------------------------------------------------------------- pixels, blits

namespace {

// Applies a ternary raster operation to 24-bit pixel values.
inline std::uint32_t Rop3(DWORD rop, std::uint32_t d, std::uint32_t s, std::uint32_t p) {
    // The listed operations are answered directly and any other code falls through to the
    // bit-by-bit evaluation below. Where an operand is inverted, the mask with kWhite clears the
    // bits that ~ sets above the pixel value.
    switch (rop) {
    case SRCCOPY:
        return s;
    case SRCAND:
        return d & s;
    case SRCPAINT:
        return d | s;
    case SRCINVERT:
        return d ^ s;
    case PATCOPY:
        return p;
    case BLACKNESS:
        return 0;
    case WHITENESS:
        return kWhite;
    case DSTINVERT:
        return ~d & kWhite;
    case NOTSRCCOPY:
        return ~s & kWhite;
    case SRCERASE:
        return s & ~d & kWhite;
    case PATINVERT:
        return d ^ p;
    default:
        break;
    }
    // Bits 16 to 23 of rop are a truth table: bit i is the result for pattern bit i & 4, source
    // bit i & 2 and destination bit i & 1. SRCAND has 0x88 there, so entries 3 (~p & s & d) and 7
    // (p & s & d) are set, and together they give s & d.
    const unsigned code = (rop >> 16) & 0xFF;
    std::uint32_t r = 0;
    for (unsigned i = 0; i < 8; ++i) {
        if (!(code & (1u << i)))
            continue;
        const std::uint32_t pm = (i & 4) ? p : ~p;
        const std::uint32_t sm = (i & 2) ? s : ~s;
        const std::uint32_t dm = (i & 1) ? d : ~d;
        r |= pm & sm & dm;
    }
    return r & kWhite;
}

bool RopUsesSource(DWORD rop) {
    const unsigned code = (rop >> 16) & 0xFF;
    // Table entries that differ in the source bit alone lie two apart, so shifting by 2 lays them
    // over each other and 0x33 keeps one of each pair. PATCOPY (0xF0) gives 0x30 on both sides and
    // needs no source; SRCCOPY (0xCC) gives 0x33 against 0 and does.
    return ((code >> 2) & 0x33) != (code & 0x33);
}

std::uint32_t BrushPixel(HDC dc, const Surface* dst) {
    // Without a selected brush the white stock brush stands in. A hollow brush counts as pattern
    // 0, and the result is brought into the destination's format, so that Rop3 can combine it with
    // destination pixels directly.
    HBRUSH b = dc->st.brush ? dc->st.brush : &TheStock().brushes[WHITE_BRUSH];
    std::uint32_t p = b->hollow ? 0 : ColorToPixel(b->color);
    return dst->mono ? ToMono(p) : p;
}

// Converts a source pixel into the destination's format (colour -> mono: the source DC's background colour becomes
// white, all else black; mono -> colour: black becomes the destination's text colour and white its background colour).
struct PixelConvert {
    bool toMono = false;
    bool fromMono = false;
    std::uint32_t srcBk = 0;
    std::uint32_t dstText = 0;
    std::uint32_t dstBk = 0;
    std::uint32_t operator()(std::uint32_t s) const {
        // The comparison is exact: a source pixel one shade off the background colour turns black.
        if (toMono)
            return s == srcBk ? kWhite : 0;
        if (fromMono)
            return s ? dstBk : dstText;
        return s;
    }
};

PixelConvert MakeConvert(HDC dst, const Surface* ds, HDC src, const Surface* ss) {
    PixelConvert c;
    // At most one flag is set. Surfaces of the same format leave both off, which BitBlt takes as
    // the sign that rows can be copied without looking at single pixels.
    if (ds->mono && !ss->mono) {
        c.toMono = true;
        c.srcBk = ColorToPixel(src->st.bkColor);
    } else if (!ds->mono && ss->mono) {
        c.fromMono = true;
        c.dstText = ColorToPixel(dst->st.textColor);
        c.dstBk = ColorToPixel(dst->st.bkColor);
    }
    return c;
}

// px must already be in the surface's format. r is taken by value because it is narrowed to the
// clip in place.
void FillDevice(Surface* s, const RECT& clip, RECT r, std::uint32_t px) {
    if (!IntersectRect(&r, &r, &clip))
        return;
    Surface::Writer out(*s, r);
    for (int y = r.top; y < r.bottom; ++y)
        std::fill(out.Row(y) + r.left, out.Row(y) + r.right, px);
}

void PlotDevice(Surface::Writer& out, const RECT& clip, int x, int y, std::uint32_t px) {
    // The test has to come before Row, which computes its pointer without checking y and counts
    // the row as written even when nothing is stored there.
    if (x < clip.left || x >= clip.right || y < clip.top || y >= clip.bottom)
        return;
    out.Row(y)[x] = px;
}

}  // namespace

namespace ui::gdi {

// Fills r (device coordinates) wherever the DC draws. On a window DC only
// the rows that change are written and noted: a face drawn again as it was
// changes nothing on the screen.
void FillClipped(HDC dc, Surface* s, const RECT& r, std::uint32_t px) {
    // The cover is noted rectangle by rectangle of the clip, so that the parts of r where the DC
    // does not draw are not reported as painted over.
    if (ui::detail::KeepingScreenTexts())
        for (const RECT& c : ClipArea(dc, s).Rects()) {
            RECT a;
            if (IntersectRect(&a, &r, &c))
                ui::detail::NoteSurfaceCover(*s, a);
        }
    // Other DCs take the short way: the fill is made without comparing pixels first and without a
    // call to NoteWritten.
    if (dc->kind != DcKind::Window) {
        for (const RECT& c : ClipArea(dc, s).Rects())
            FillDevice(s, c, r, px);
        return;
    }
    // Comparisons read through the surface and not through the writer, because a row taken from
    // the writer counts as written even if it keeps its pixels.
    const Surface& in = *s;
    for (const RECT& c : ClipArea(dc, s).Rects()) {
        RECT a;
        if (!IntersectRect(&a, &r, &c))
            continue;
        Surface::Writer out(*s, a);
        if (a.right - a.left == 1) {
            // A column (the sides of a frame): one pixel a row.
            for (int y = a.top; y < a.bottom; ++y)
                if (in.Row(y)[a.left] != px)
                    out.Row(y)[a.left] = px;
        } else {
            for (int y = a.top; y < a.bottom; ++y) {
                const std::uint32_t* row = in.Row(y);
                // One differing pixel is enough to have the row filled across the whole width of
                // a.
                if (std::all_of(row + a.left, row + a.right, [px](std::uint32_t p) { return p == px; }))
                    continue;
                std::fill(out.Row(y) + a.left, out.Row(y) + a.right, px);
            }
        }
        // Written has to be asked while the writer lives. It spans from the first to the last
        // changed row, with unchanged rows between them included: changes in rows 12 and 17 are
        // noted as top 12, bottom 18.
        const RECT changed = out.Written();
        if (!IsRectEmpty(&changed))
            NoteWritten(dc, changed);
    }
}

}  // namespace ui::gdi

COLORREF GetPixel(HDC dc, int x, int y) {
    Surface* s = SurfaceOf(dc);
    if (!s)
        return CLR_INVALID;
    POINT p = ToDevice(dc, x, y);
    // The check also guards the read below, since Row indexes the pixels without testing its
    // argument.
    if (!InClipReading(dc, s, p.x, p.y))
        return CLR_INVALID;
    return PixelToColor(s->Row(p.y)[p.x]);
}

COLORREF SetPixel(HDC dc, int x, int y, COLORREF c) {
    Surface* s = SurfaceOf(dc);
    if (!s)
        return CLR_INVALID;
    POINT p = ToDevice(dc, x, y);
    if (!InClip(dc, s, p.x, p.y))
        return CLR_INVALID;
    std::uint32_t px = ColorToPixel(c);
    if (s->mono)
        px = ToMono(px);
    // The writer is a temporary that ends with this statement, so the surface has counted the
    // write before NoteWritten is called.
    Surface::Writer(*s, RECT{p.x, p.y, p.x + 1, p.y + 1}).Row(p.y)[p.x] = px;
    NoteWritten(dc, RECT{p.x, p.y, p.x + 1, p.y + 1});
    // The colour returned is the one stored, which on a monochrome surface can differ from c.
    return PixelToColor(px);
}

BOOL BitBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, DWORD rop) {
    Surface* ds = SurfaceOf(dst);
    if (!ds || w <= 0 || h <= 0)
        return FALSE;
    // The source is looked up just for operations whose result depends on it, which lets PatBlt
    // pass a null src. A missing surface or an empty size gives FALSE, while a transfer that is
    // clipped away entirely still gives TRUE.
    const bool useSrc = RopUsesSource(rop);
    Surface* ss = useSrc ? SurfaceOf(src) : nullptr;
    if (useSrc && !ss)
        return FALSE;
    POINT d0 = ToDevice(dst, x, y);
    RECT area{d0.x, d0.y, d0.x + w, d0.y + h};
    // This narrows area to the bounding box of the clip. The rectangles that make up the clip are
    // applied later, in the copying loops.
    RECT bounds = ClipOf(dst, ds);
    if (!IntersectRect(&area, &area, &bounds))
        return TRUE;
    POINT s0{0, 0};
    if (useSrc) {
        s0 = ToDevice(src, sx, sy);
        // Limit to the source's surface: outside pixels are left alone.
        RECT srcClip = SourceBounds(src, ss);
        RECT srcArea{s0.x, s0.y, s0.x + w, s0.y + h};
        RECT srcValid;
        if (!IntersectRect(&srcValid, &srcArea, &srcClip))
            return TRUE;
        // The readable part of the source is moved into destination coordinates to cut area down.
        // With s0.x = -5, d0.x = 20, w = 30 and a source 100 wide, columns 0 to 25 are readable;
        // shifted by 25 they become 25 to 50, so destination columns 20 to 24 keep their pixels.
        OffsetRect(&srcValid, d0.x - s0.x, d0.y - s0.y);
        if (!IntersectRect(&area, &area, &srcValid))
            return TRUE;
    }
    const std::uint32_t pat = BrushPixel(dst, ds);
    const RectList& clip = ClipArea(dst, ds);
    // Just a straight copy is noted as a copy, and just a plain pattern, black or white fill as a
    // cover; the other operations are noted as neither. The source rectangle passed on is area
    // moved back by d0 - s0.
    if (ui::detail::KeepingScreenTexts()) {
        if (useSrc && rop == SRCCOPY)
            ui::detail::NoteSurfaceCopy(*ss,
                                        RECT{area.left + s0.x - d0.x, area.top + s0.y - d0.y, area.right + s0.x - d0.x,
                                             area.bottom + s0.y - d0.y},
                                        *ds, POINT{d0.x - s0.x, d0.y - s0.y}, clip.Bounds(), true);
        else if (!useSrc && (rop == PATCOPY || rop == BLACKNESS || rop == WHITENESS))
            for (const RECT& c : clip.Rects()) {
                RECT r;
                if (IntersectRect(&r, &area, &c))
                    ui::detail::NoteSurfaceCover(*ds, r);
            }
    }
    PixelConvert conv = useSrc ? MakeConvert(dst, ds, src, ss) : PixelConvert{};
    // A copy within one surface is excluded because its rows may overlap and need the temporary
    // below. One that converts formats is excluded because its pixels cannot be compared with the
    // source as they are.
    const bool plainCopy = useSrc && rop == SRCCOPY && !conv.toMono && !conv.fromMono && ss != ds;
    // All transfers but the plain copy are noted here with their whole area. The plain copy waits
    // until it knows which rows changed.
    if (!plainCopy)
        NoteWritten(dst, area);
    if (!useSrc) {
        for (const RECT& c : clip.Rects()) {
            RECT r;
            if (!IntersectRect(&r, &area, &c))
                continue;
            Surface::Writer out(*ds, r);
            for (int yy = r.top; yy < r.bottom; ++yy) {
                std::uint32_t* row = out.Row(yy);
                // The source operand can be a constant 0, since RopUsesSource has established that
                // the result does not depend on it.
                for (int xx = r.left; xx < r.right; ++xx)
                    row[xx] = Rop3(rop, row[xx], 0, pat);
            }
        }
        return TRUE;
    }
    // Added to a destination coordinate, these give the source coordinate.
    const int dxs = s0.x - d0.x;
    const int dys = s0.y - d0.y;
    if (plainCopy) {
        // Rows that already hold the source's pixels are left alone and not
        // noted: drawing a face again as it was changes nothing on the screen.
        // A piece that the surface still holds from the same copy, neither
        // written since, is not even compared.
        const POINT shift{dxs, dys};
        for (const RECT& c : clip.Rects()) {
            RECT r;
            if (!IntersectRect(&r, &area, &c) || ds->HoldsCopy(r, *ss, shift))
                continue;
            NoteWritten(dst, CopyChangedRows(*ds, r, *ss, POINT{r.left + dxs, r.top + dys}));
            // The note must follow the copy: writing into r voids the copies noted there, so a
            // note made beforehand would be lost and HoldsCopy would not find it at the next
            // repaint.
            ds->NoteCopy(r, *ss, shift);
        }
        return TRUE;
    }
    // Copy through a temporary when source and destination are one surface.
    const bool same = ss == ds;
    const int aw = area.right - area.left;
    std::vector<std::uint32_t> tmp;
    if (same) {
        // tmp holds the source pixels of area packed at aw per row. Without it, scrolling down by
        // one row would copy the first row into the second, then that result into the third, and
        // so on down the area.
        tmp.resize(static_cast<std::size_t>(aw) * (area.bottom - area.top));
        for (int yy = area.top; yy < area.bottom; ++yy)
            std::copy(ss->Row(yy + dys) + area.left + dxs, ss->Row(yy + dys) + area.right + dxs,
                      tmp.begin() + static_cast<std::ptrdiff_t>(yy - area.top) * aw);
    }
    for (const RECT& c : clip.Rects()) {
        RECT r;
        if (!IntersectRect(&r, &area, &c))
            continue;
        Surface::Writer out(*ds, r);
        for (int yy = r.top; yy < r.bottom; ++yy) {
            std::uint32_t* row = out.Row(yy);
            // srow is offset so that it can be indexed with the destination column. From the
            // surface, with dxs = -10, column 30 reads source column 20; from tmp, column
            // area.left reads index 0 of its row.
            const std::uint32_t* srow = same ? tmp.data() + static_cast<std::ptrdiff_t>(yy - area.top) * aw - area.left
                                             : ss->Row(yy + dys) + dxs;
            // A straight copy without conversion gets this far only when both surfaces are the
            // same, since other such copies have returned above.
            if (rop == SRCCOPY && !conv.toMono && !conv.fromMono) {
                std::copy(srow + r.left, srow + r.right, row + r.left);
                continue;
            }
            for (int xx = r.left; xx < r.right; ++xx)
                row[xx] = Rop3(rop, row[xx], conv(srow[xx]), pat);
        }
    }
    return TRUE;
}

namespace {

// Copies n pixels except those equal to key. Four at a time where the
// processor has SSE2.
void KeyedRow(std::uint32_t* out, const std::uint32_t* in, int n, std::uint32_t key) {
    // The index is shared by both loops: the vector loop takes whole groups of four and the last
    // loop finishes the rest. For n = 10 that is eight pixels and then two; without SSE2 the last
    // loop does them all.
    int i = 0;
#if defined(__SSE2__)
    const __m128i k = _mm_set1_epi32(static_cast<int>(key));
    for (; i + 4 <= n; i += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        const __m128i keep = _mm_cmpeq_epi32(s, k);
        // The mask has four bits for each pixel, set where the pixel equals the key. Pixels a,
        // key, b, key give 0xF0F0; the two uniform cases, 0xFFFF and 0, avoid reading the
        // destination.
        const int mask = _mm_movemask_epi8(keep);
        if (mask == 0xFFFF)
            continue;  // all key: nothing to copy
        if (mask == 0) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), s);
            continue;
        }
        // In a mixed group the destination's own pixels are loaded and written back where the key
        // stood, so that those positions keep their value.
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm_or_si128(_mm_and_si128(keep, d), _mm_andnot_si128(keep, s)));
    }
#endif
    for (; i < n; ++i)
        if (in[i] != key)
            out[i] = in[i];
}

// A keyed copy of the same size between two surfaces of one format.
void KeyedCopy(HDC dst, Surface* ds, const RECT& area, const Surface* ss, POINT shift, std::uint32_t key) {
    // shift leads from destination to source. The caller must have cut area to what the source
    // holds, because rows and columns are not checked again here, and the two surfaces must
    // differ.
    for (const RECT& c : ClipArea(dst, ds).Rects()) {
        RECT r;
        if (!IntersectRect(&r, &area, &c))
            continue;
        Surface::Writer out(*ds, r);
        for (int yy = r.top; yy < r.bottom; ++yy)
            KeyedRow(out.Row(yy) + r.left, ss->Row(yy + shift.y) + r.left + shift.x, r.right - r.left, key);
    }
}

// A scaled or keyed transfer among the surfaces' marks: a keyed one draws a
// picture (bounded by its pixels that are not the key), any other paints
// its area over.
void NoteScaledMarks(HDC dst, const Surface* ds, const RECT& area, const Surface* ss, POINT d0, POINT s0, POINT size,
                     POINT srcSize, bool keyed, std::uint32_t key) {
    const RECT bounds = ClipOf(dst, ds);
    RECT reach;
    if (!IntersectRect(&reach, &area, &bounds))
        return;
    // A transfer without a key is taken to paint over all of reach, whatever the pixels are.
    if (!keyed) {
        ui::detail::NoteSurfaceCover(*ds, reach);
        return;
    }
    if (size.x == srcSize.x && size.y == srcSize.y) {
        // A keyed copy of a composed text carries the text.
        const POINT shift{d0.x - s0.x, d0.y - s0.y};
        // Here shift leads from source to destination, the opposite of the one KeyedCopy takes, so
        // it is subtracted to find the source rectangle. A result above 0 from the call below ends
        // the matter, and no picture is noted as well.
        const RECT from{reach.left - shift.x, reach.top - shift.y, reach.right - shift.x, reach.bottom - shift.y};
        if (ui::detail::NoteSurfaceCopy(*ss, from, *ds, shift, reach, false) > 0)
            return;
    }
    // A picture drawn whole is a control's picture; a piece of one is a
    // background put back.
    if (!ui::detail::IsPictureSurface(*ss) || s0.x != 0 || s0.y != 0 || srcSize.x != ss->width ||
        srcSize.y != ss->height)
        return;
    // The whole picture, also where this draw is clipped: a picture drawn
    // in pieces is still one picture.
    const RECT target{d0.x, d0.y, d0.x + size.x, d0.y + size.y};
    // The rectangle starts inside out, so that the first pixel found sets all four sides through
    // min and max. If the picture holds nothing but the key, it stays inside out.
    RECT drawn{target.right, target.bottom, target.left, target.top};
    for (int yy = target.top; yy < target.bottom; ++yy) {
        // A target row maps to the source by its proportion, rounded down: four source rows drawn
        // eight high are read as 0, 0, 1, 1, 2, 2, 3, 3. The product is formed in 64 bits so that
        // large sizes do not overflow it.
        const int sy = s0.y + static_cast<int>((static_cast<std::int64_t>(yy - d0.y) * srcSize.y) / size.y);
        if (sy < 0 || sy >= ss->height)
            continue;
        const std::uint32_t* row = ss->Row(sy);
        for (int xx = target.left; xx < target.right; ++xx) {
            const int sx = s0.x + static_cast<int>((static_cast<std::int64_t>(xx - d0.x) * srcSize.x) / size.x);
            if (sx < 0 || sx >= ss->width || row[sx] == key)
                continue;
            drawn.left = std::min<LONG>(drawn.left, xx);
            drawn.right = std::max<LONG>(drawn.right, xx + 1);
            drawn.top = std::min<LONG>(drawn.top, yy);
            drawn.bottom = std::max<LONG>(drawn.bottom, yy + 1);
        }
    }
    ui::detail::NoteSurfacePicture(*ds, drawn);
}

// Nearest-neighbour scaled transfer; keyed skips source pixels equal to key.
BOOL ScaledBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh, DWORD rop, bool keyed,
               std::uint32_t key) {
    Surface* ds = SurfaceOf(dst);
    Surface* ss = SurfaceOf(src);
    // Sizes must be positive on both sides, so there is no mirroring and the divisions by w and h
    // below cannot be by zero.
    if (!ds || !ss || w <= 0 || h <= 0 || sw <= 0 || sh <= 0)
        return FALSE;
    POINT d0 = ToDevice(dst, x, y);
    POINT s0 = ToDevice(src, sx, sy);
    RECT target{d0.x, d0.y, d0.x + w, d0.y + h};
    RECT bounds = ClipOf(dst, ds);
    RECT srcClip = SourceBounds(src, ss);
    RECT area;
    if (!IntersectRect(&area, &target, &bounds))
        return TRUE;
    // The whole clipped area is noted, including pixels that the key or the edge of the source
    // leaves unchanged.
    NoteWritten(dst, area);
    if (ui::detail::KeepingScreenTexts())
        NoteScaledMarks(dst, ds, area, ss, d0, s0, POINT{w, h}, POINT{sw, sh}, keyed, key);
    // This short way needs equal sizes, two different surfaces and one format, because KeyedRow
    // copies pixels without scaling, conversion or protection against overlap.
    if (keyed && w == sw && h == sh && ss != ds && ds->mono == ss->mono) {
        // One to one: rows of the source that lies on the surface, copied but for the key.
        RECT srcArea{s0.x, s0.y, s0.x + w, s0.y + h};
        if (!IntersectRect(&srcArea, &srcArea, &srcClip))
            return TRUE;
        OffsetRect(&srcArea, d0.x - s0.x, d0.y - s0.y);
        if (!IntersectRect(&area, &area, &srcArea))
            return TRUE;
        KeyedCopy(dst, ds, area, ss, POINT{s0.x - d0.x, s0.y - d0.y}, key);
        return TRUE;
    }
    PixelConvert conv = MakeConvert(dst, ds, src, ss);
    const std::uint32_t pat = BrushPixel(dst, ds);
    // The source column is the same for all rows, so it is worked out once per destination column.
    // Entry 0 belongs to area.left, not to the left edge of the unclipped target.
    std::vector<int> mapX(static_cast<std::size_t>(area.right - area.left));
    // The centre of the destination pixel is mapped, which keeps the result within sw columns of
    // s0.x. Ten source columns drawn four wide are read at 1, 3, 6 and 8.
    for (int xx = area.left; xx < area.right; ++xx)
        mapX[static_cast<std::size_t>(xx - area.left)] =
            s0.x + static_cast<int>((static_cast<std::int64_t>(2 * (xx - d0.x) + 1) * sw) / (2 * w));
    const bool same = ss == ds;
    Surface copy;
    const Surface* from = ss;
    // Within one surface the loop would read pixels it has already replaced, so it reads from a
    // full copy instead.
    if (same) {
        copy = *ss;
        from = &copy;
    }
    for (const RECT& c : ClipArea(dst, ds).Rects()) {
        RECT r;
        if (!IntersectRect(&r, &area, &c))
            continue;
        Surface::Writer out(*ds, r);
        for (int yy = r.top; yy < r.bottom; ++yy) {
            int syy = s0.y + static_cast<int>((static_cast<std::int64_t>(2 * (yy - d0.y) + 1) * sh) / (2 * h));
            // Rows outside the source are skipped before out.Row is called, so the destination
            // keeps its pixels there.
            if (syy < srcClip.top || syy >= srcClip.bottom)
                continue;
            const std::uint32_t* srow = from->Row(syy);
            std::uint32_t* row = out.Row(yy);
            for (int xx = r.left; xx < r.right; ++xx) {
                int sxx = mapX[static_cast<std::size_t>(xx - area.left)];
                if (sxx < srcClip.left || sxx >= srcClip.right)
                    continue;
                std::uint32_t sp = srow[sxx];
                // The key is compared with the source pixel as stored, before conv changes its
                // format.
                if (keyed && sp == key)
                    continue;
                row[xx] = Rop3(rop, row[xx], conv(sp), pat);
            }
        }
    }
    return TRUE;
}

}  // namespace

BOOL StretchBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh, DWORD rop) {
    // Equal sizes go to BitBlt, which can leave out rows that already hold the right pixels and
    // does not need to map coordinates.
    if (w == sw && h == sh)
        return BitBlt(dst, x, y, w, h, src, sx, sy, rop);
    return ScaledBlt(dst, x, y, w, h, src, sx, sy, sw, sh, rop, false, 0);
}

BOOL TransparentBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh, COLORREF key) {
    // The key arrives with red in the low byte and must be turned into the stored order to match
    // surface pixels: 0x000000FF (red) becomes 0x00FF0000.
    return ScaledBlt(dst, x, y, w, h, src, sx, sy, sw, sh, SRCCOPY, true, ColorToPixel(key));
}

BOOL PatBlt(HDC dc, int x, int y, int w, int h, DWORD rop) {
    return BitBlt(dc, x, y, w, h, nullptr, 0, 0, rop);
}

int FillRect(HDC dc, const RECT* r, HBRUSH brush) {
    Surface* s = SurfaceOf(dc);
    if (!s || !r || !brush)
        return 0;
    // A hollow brush is a success that draws nothing, so Rectangle keeps its interior untouched
    // with one.
    if (brush->hollow)
        return 1;
    POINT a = ToDevice(dc, r->left, r->top);
    // Just the corner is converted; width and height carry over, one logical unit being one pixel.
    RECT dev{a.x, a.y, a.x + (r->right - r->left), a.y + (r->bottom - r->top)};
    std::uint32_t px = ColorToPixel(brush->color);
    FillClipped(dc, s, dev, s->mono ? ToMono(px) : px);
    return 1;
}

int FrameRect(HDC dc, const RECT* r, HBRUSH brush) {
    if (!r || IsRectEmpty(r))
        return 0;
    // The strips lie inside r, whose right and bottom are exclusive: for {0, 0, 10, 5} the lower
    // edge is row 4 and the right edge column 9. The corners are filled twice, which does no harm
    // with a solid colour.
    RECT edges[4] = {{r->left, r->top, r->right, r->top + 1},
                     {r->left, r->bottom - 1, r->right, r->bottom},
                     {r->left, r->top, r->left + 1, r->bottom},
                     {r->right - 1, r->top, r->right, r->bottom}};
    for (auto& e : edges)
        FillRect(dc, &e, brush);
    return 1;
}

BOOL DrawFocusRect(HDC dc, const RECT* r) {
    Surface* s = SurfaceOf(dc);
    if (!s || !r || IsRectEmpty(r))
        return FALSE;
    POINT a = ToDevice(dc, r->left, r->top);
    const int w = r->right - r->left;
    const int h = r->bottom - r->top;
    NoteWritten(dc, RECT{a.x, a.y, a.x + w, a.y + h});
    Surface::Writer out(*s, RECT{a.x, a.y, a.x + w, a.y + h});
    // A dotted frame drawn by inversion: drawing it twice restores the pixels.
    auto invert = [&](int x, int y) {
        // Inversion has to respect the clip pixel by pixel, and the test also keeps the row index
        // within the surface.
        if (InClip(dc, s, x, y))
            out.Row(y)[x] ^= kWhite;
    };
    // A frame pixel at offset (i, j) is inverted when i + j is even, so the pattern runs on around
    // the corners. The h > 1 test keeps a rectangle one row high from being inverted twice, which
    // would make the frame vanish.
    for (int i = 0; i < w; ++i) {
        if (i % 2 == 0)
            invert(a.x + i, a.y);
        if (h > 1 && (i + h - 1) % 2 == 0)
            invert(a.x + i, a.y + h - 1);
    }
    // The sides leave out the first and last row, whose corners were handled above; inverting them
    // again would undo them. w > 1 guards a single column in the same way.
    for (int j = 1; j < h - 1; ++j) {
        if (j % 2 == 0)
            invert(a.x, a.y + j);
        if (w > 1 && (w - 1 + j) % 2 == 0)
            invert(a.x + w - 1, a.y + j);
    }
    return TRUE;
}

namespace {

void DrawLineDevice(HDC dc, Surface* s, POINT a, POINT b) {
    HPEN pen = dc->st.pen ? dc->st.pen : &TheStock().pens[1];
    if (pen->style == PS_NULL)
        return;
    std::uint32_t px = ColorToPixel(pen->color);
    if (s->mono)
        px = ToMono(px);
    const RECT clip = ClipOf(dc, s);
    // With no more than one rectangle the bounding box is the clip itself, so a comparison with it
    // is enough. Otherwise the box may take in gaps, and InClip is asked for each point.
    const bool simple = ClipArea(dc, s).Rects().size() <= 1;
    // The margin holds the pen's square around any point of the line. With width 5 the square
    // reaches 2 pixels each way, and a reach of 3 covers that, since right and bottom are
    // exclusive.
    const int reach = pen->width / 2 + 1;
    const RECT reached{std::min(a.x, b.x) - reach, std::min(a.y, b.y) - reach, std::max(a.x, b.x) + reach,
                       std::max(a.y, b.y) + reach};
    NoteWritten(dc, reached);
    Surface::Writer out(*s, reached);
    int dx = std::abs(b.x - a.x), dy = -std::abs(b.y - a.y);
    int stepX = a.x < b.x ? 1 : -1, stepY = a.y < b.y ? 1 : -1;
    // Integer line stepping: err weighs the two axes, dy being negative, and one round may step in
    // both. From (0, 0) to (4, 2) err starts at 2 and the points are (0, 0), (1, 1), (2, 1) and
    // (3, 2).
    int err = dx + dy;
    int x = a.x, y = a.y;
    int n = 0;
    const int half = pen->width / 2;
    // The last point is not drawn, so that joined lines do not draw their
    // shared point twice.
    while (x != b.x || y != b.y) {
        // n counts positions along the line, gaps included. Dots are drawn at every second
        // position; styles other than solid and dotted draw five and leave out three. The count
        // starts anew with each line, so a Polyline restarts its pattern at each vertex.
        bool on = pen->style == PS_SOLID || (pen->style == PS_DOT ? (n % 2 == 0) : (n % 8 < 5));
        if (on) {
            if (pen->width <= 1) {
                if (simple)
                    PlotDevice(out, clip, x, y, px);
                else if (InClip(dc, s, x, y))
                    out.Row(y)[x] = px;
            } else {
                // A wide pen stamps a square at each position: width 4 covers x - 2 to x + 1.
                // FillClipped makes its own writer, so out takes no rows in this case.
                FillClipped(dc, s, RECT{x - half, y - half, x - half + pen->width, y - half + pen->width}, px);
            }
        }
        ++n;
        int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += stepX;
        }
        if (e2 <= dx) {
            err += dx;
            y += stepY;
        }
    }
}

}  // namespace

BOOL Rectangle(HDC dc, int left, int top, int right, int bottom) {
    Surface* s = SurfaceOf(dc);
    if (!s)
        return FALSE;
    HBRUSH brush = dc->st.brush ? dc->st.brush : &TheStock().brushes[WHITE_BRUSH];
    RECT inner{left + 1, top + 1, right - 1, bottom - 1};
    FillRect(dc, &inner, brush);
    POINT a = ToDevice(dc, left, top);
    // right and bottom are exclusive, so the opposite corner lies one pixel inside: (0, 0, 10, 5)
    // has its border from (0, 0) to (9, 4).
    POINT b = ToDevice(dc, right - 1, bottom - 1);
    // The sides run in a circle because DrawLineDevice leaves out its end point: the corner that
    // one side omits is where the next begins. A rectangle of a single pixel has no side with any
    // length and draws no border.
    DrawLineDevice(dc, s, a, POINT{b.x, a.y});
    DrawLineDevice(dc, s, POINT{b.x, a.y}, b);
    DrawLineDevice(dc, s, b, POINT{a.x, b.y});
    DrawLineDevice(dc, s, POINT{a.x, b.y}, a);
    return TRUE;
}

BOOL MoveToEx(HDC dc, int x, int y, POINT* old) {
    if (!dc)
        return FALSE;
    if (old)
        *old = dc->st.penPos;
    // The position is kept in logical coordinates and converted when LineTo draws, so a change of
    // origin in between moves the start of the line too.
    dc->st.penPos = POINT{x, y};
    return TRUE;
}

BOOL LineTo(HDC dc, int x, int y) {
    Surface* s = SurfaceOf(dc);
    if (!s)
        return FALSE;
    DrawLineDevice(dc, s, ToDevice(dc, dc->st.penPos.x, dc->st.penPos.y), ToDevice(dc, x, y));
    dc->st.penPos = POINT{x, y};
    return TRUE;
}

BOOL Polyline(HDC dc, const POINT* pts, int count) {
    if (!dc || !pts || count < 2)
        return FALSE;
    // The segments are drawn through MoveToEx and LineTo, which move the pen position, so the
    // caller's position is kept here and put back at the end.
    POINT save = dc->st.penPos;
    MoveToEx(dc, pts[0].x, pts[0].y, nullptr);
    for (int i = 1; i < count; ++i)
        LineTo(dc, pts[i].x, pts[i].y);
    dc->st.penPos = save;
    return TRUE;
}
