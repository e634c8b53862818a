// The drawing objects: bitmaps, brushes, pens, fonts and the stock objects.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/bmp.h"
#include "platform/library.h"
#include "platform/ui/gdi.h"
#include "platform/ui/gdi_font.h"
#include "platform/ui/gdi_internal.h"
#include "platform/ui/screentexts.h"

using namespace ui::gdi;

// ---------------------------------------------------------------- objects

namespace ui::gdi {

// Makes bitmaps, brushes, pens and fonts, hands out the shared stock ones and reports what an
// object holds. The bitmap makers fill the surface of a new object before returning it, and both
// font makers end in CreateFontIndirect, which attaches the face. Objects from the Create
// functions are the caller's until DeleteObject. Stock objects are built on first use, shared by
// all callers and marked so that DeleteObject refuses them.
Stock& TheStock() {
    static Stock stock;
    return stock;
}

// Both fonts are made in one call_once, so threads asking at the same time get the same finished
// pair. The index is not checked: 0 is the bold font, 1 the normal one.
GdiFont* StockFont(int index) {
    static std::once_flag once;
    static GdiFont* fonts[2];
    std::call_once(once, [] {
        for (int i = 0; i < 2; ++i) {
            LOGFONT lf;
            lf.lfHeight = -14;
            lf.lfWeight = i == 0 ? FW_BOLD : FW_NORMAL;
            fonts[i] = CreateFontIndirect(&lf);
            fonts[i]->stock = true;
        }
    });
    return fonts[index];
}

}  // namespace ui::gdi

HBITMAP CreateCompatibleBitmap(HDC dc, int w, int h) {
    // At the limit a bitmap has 16384 * 16384 = 268435456 pixels, a count that still fits an int.
    if (w <= 0 || h <= 0 || w > 16384 || h > 16384)
        return nullptr;
    // Only a memory DC holding a mono bitmap leads to a mono one; a null DC or a window DC gives
    // colour.
    bool mono = dc && dc->kind == DcKind::Memory && dc->st.bitmap && dc->st.bitmap->surface.mono;
    return new GdiBitmap(w, h, mono);
}

HBITMAP CreateBitmap(int w, int h, UINT, UINT bitsPerPixel, const void* bits) {
    if (w <= 0 || h <= 0 || w > 16384 || h > 16384)
        return nullptr;
    // Bits are taken over only at depths 1 and 32. At other depths the bitmap is made in colour
    // and the bits are ignored.
    bool mono = bitsPerPixel == 1;
    auto* bmp = new GdiBitmap(w, h, mono);
    if (bits && mono) {
        // Rows of 1-bit pixels, each padded to a multiple of 16 bits.
        const auto* b = static_cast<const std::uint8_t*>(bits);
        // A row 20 pixels wide takes (35 / 16) * 2 = 4 bytes.
        int stride = ((w + 15) / 16) * 2;
        std::uint32_t* out = bmp->surface.WriteAll();
        // The leftmost pixel is the highest bit of its byte: x = 10 reads byte 1 with mask 0x80 >>
        // 2 = 0x20. A set bit becomes white.
        for (int y = 0; y < h; ++y, out += w)
            for (int x = 0; x < w; ++x)
                out[x] = (b[y * stride + x / 8] & (0x80 >> (x % 8))) ? kWhite : 0;
    } else if (bits && bitsPerPixel == 32) {
        const auto* p = static_cast<const std::uint32_t*>(bits);
        std::uint32_t* out = bmp->surface.WriteAll();
        // Source rows follow each other without padding, so one index runs through both; the top
        // byte of each pixel is cleared.
        for (std::size_t i = 0; i < bmp->surface.Pixels().size(); ++i)
            out[i] = p[i] & kWhite;
    }
    return bmp;
}

HBITMAP CreateBitmapFromBmp(const void* data, std::size_t size) {
    BmpImage image;
    if (!ReadBmp(static_cast<const unsigned char*>(data), size, &image))
        return nullptr;
    auto* bmp = new GdiBitmap(image.width, image.height, false);
    // The rows read so far go back to their file as the reading goes on (a
    // library's picture, mapped read-only): a large picture is never resident
    // twice, as its file's pixels and as the bitmap's.
    constexpr int kRowsBetweenReleases = 32;
    for (int y = 0; y < image.height; ++y) {
        ReadBmpRow(image, y, bmp->surface.WriteRow(y));
        // With 100 rows this releases after rows 32, 64 and 96; the very last row never triggers
        // it.
        if ((y + 1) % kRowsBetweenReleases == 0 && y + 1 < image.height) {
            const std::size_t read = image.stride * static_cast<std::size_t>(y + 1);
            const std::size_t stored = image.stride * static_cast<std::size_t>(image.height);
            // A bottom-up picture stores its top row last, so the rows read so far are the tail of
            // the pixels. With stride 40 and 100 rows, 32 rows read are 1280 bytes starting at
            // 4000 - 1280 = 2720.
            ReleaseResourcePages(image.bottomUp ? image.pixels + (stored - read) : image.pixels, read);
        }
    }
    if (ui::detail::KeepingScreenTexts())
        ui::detail::NotePictureSurface(bmp->surface);
    return bmp;
}

HBRUSH CreateSolidBrush(COLORREF c) {
    auto* b = new GdiBrush;
    b->color = c & 0xFFFFFF;
    return b;
}

HPEN CreatePen(int style, int width, COLORREF c) {
    auto* p = new GdiPen;
    p->style = style;
    // A width of zero or less becomes 1, so a pen is at least one pixel wide.
    p->width = std::max(1, width);
    p->color = c & 0xFFFFFF;
    return p;
}

HFONT CreateFontIndirect(const LOGFONT* lf) {
    if (!lf)
        return nullptr;
    auto* f = new GdiFont;
    f->lf = *lf;
    // The face is null when no font file can be opened; the font object is returned all the same,
    // so code that draws with it has to expect that.
    f->face = AcquireFontFace(*lf);
    return f;
}

HFONT CreateFont(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                 DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                 DWORD pitchAndFamily, const wchar_t* face) {
    LOGFONT lf;
    lf.lfHeight = height;
    lf.lfWidth = width;
    lf.lfEscapement = escapement;
    lf.lfOrientation = orientation;
    lf.lfWeight = weight;
    // These fields keep only the low byte of their argument: 0x100 would be stored as 0.
    lf.lfItalic = static_cast<BYTE>(italic);
    lf.lfUnderline = static_cast<BYTE>(underline);
    lf.lfStrikeOut = static_cast<BYTE>(strikeOut);
    lf.lfCharSet = static_cast<BYTE>(charSet);
    lf.lfOutPrecision = static_cast<BYTE>(outPrecision);
    lf.lfClipPrecision = static_cast<BYTE>(clipPrecision);
    lf.lfQuality = static_cast<BYTE>(quality);
    lf.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
    if (face) {
        // A longer name is cut to LF_FACESIZE - 1 characters, which leaves the last place for the
        // terminator.
        for (int i = 0; i < LF_FACESIZE - 1 && face[i]; ++i)
            lf.lfFaceName[i] = face[i];
    }
    return CreateFontIndirect(&lf);
}

BOOL DeleteObject(HGDIOBJ obj) {
    // Stock brushes and pens are parts of a static object or of an array, so delete must not reach
    // them.
    if (!obj || obj->stock)
        return FALSE;
    if (obj->kind == GdiKind::Bitmap && static_cast<GdiBitmap*>(obj)->selectedInto)
        return FALSE;  // still selected into a DC: deleting it would leave the DC dangling
    delete obj;
    return TRUE;
}

HGDIOBJ GetStockObject(int which) {
    Stock& s = TheStock();
    if (which >= WHITE_BRUSH && which <= NULL_BRUSH)
        return &s.brushes[which];
    if (which >= WHITE_PEN && which <= NULL_PEN)
        return &s.pens[which - WHITE_PEN];
    if (which == SYSTEM_FONT)
        return StockFont(0);
    if (which == DEFAULT_GUI_FONT)
        return StockFont(1);
    return nullptr;
}

int GetObject(HGDIOBJ obj, int size, void* out) {
    if (!obj)
        return 0;
    if (obj->kind == GdiKind::Bitmap) {
        // The buffer may be larger than the structure but not smaller. The result is the number of
        // bytes written, 0 on failure and for kinds other than bitmap and font.
        if (!out || size < static_cast<int>(sizeof(BITMAP)))
            return 0;
        auto* b = static_cast<GdiBitmap*>(obj);
        BITMAP bm;
        bm.bmWidth = b->surface.width;
        bm.bmHeight = b->surface.height;
        bm.bmBitsPixel = b->surface.mono ? 1 : 32;
        // The row size follows the layout CreateBitmap reads: 20 pixels give 4 bytes in mono and
        // 80 in colour.
        bm.bmWidthBytes = b->surface.mono ? ((bm.bmWidth + 15) / 16) * 2 : bm.bmWidth * 4;
        std::memcpy(out, &bm, sizeof bm);
        return sizeof bm;
    }
    if (obj->kind == GdiKind::Font) {
        if (!out || size < static_cast<int>(sizeof(LOGFONT)))
            return 0;
        std::memcpy(out, &static_cast<GdiFont*>(obj)->lf, sizeof(LOGFONT));
        return sizeof(LOGFONT);
    }
    return 0;
}

// Each colour here is a grey with three equal bytes, so the order of red and blue does not matter.
// An index without a case is black.
COLORREF GetSysColor(int index) {
    switch (index) {
    case COLOR_WINDOW:
        return 0xFFFFFF;
    case COLOR_WINDOWTEXT:
        return 0x000000;
    case COLOR_BTNFACE:
        return 0xC0C0C0;
    // A dark grey, so that a disabled caption drawn in it still reads on a light face.
    case COLOR_BTNSHADOW:
        return 0x404040;
    case COLOR_GRAYTEXT:
        return 0x404040;
    case COLOR_BTNTEXT:
        return 0x000000;
    case COLOR_BTNHIGHLIGHT:
        return 0xFFFFFF;
    case COLOR_3DDKSHADOW:
        return 0x000000;
    case COLOR_3DLIGHT:
        return 0xDFDFDF;
    default:
        return 0x000000;
    }
}

HBRUSH GetSysColorBrush(int index) {
    // Made once and never changed afterwards, so every thread may draw with them.
    static GdiBrush* const brushes = [] {
        auto* b = new GdiBrush[32];
        for (int i = 0; i < 32; ++i) {
            b[i].color = GetSysColor(i);
            // The brushes share one array, so none can be deleted alone; the flag makes
            // DeleteObject refuse them.
            b[i].stock = true;
        }
        return b;
    }();
    if (index < 0 || index >= 32)
        return nullptr;
    return &brushes[index];
}
