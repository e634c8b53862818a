// Drawing on 32-bit surfaces: device contexts, bitmaps, brushes, pens and
// fonts behind opaque handles (HDC, HBITMAP, HFONT, ...).
//
// Pixels are stored as 0x00RRGGBB; colours at the interface are COLORREF
// (0x00BBGGRR). Monochrome bitmaps hold only black (0) and white (1) pixels.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/region.h"
#include "platform/ui/wintypes.h"

struct GdiObject;
struct GdiBitmap;
struct GdiBrush;
struct GdiPen;
struct GdiFont;
struct GdiDC;
struct GdiRegion;

using HGDIOBJ = GdiObject*;
using HBITMAP = GdiBitmap*;
using HBRUSH = GdiBrush*;
using HPEN = GdiPen*;
using HFONT = GdiFont*;
using HDC = GdiDC*;
using HRGN = GdiRegion*;

// ---------------------------------------------------------------- surfaces

// A pixel surface. Bitmaps own one; window DCs draw into their top-level
// window's surface.
//
// Its pixels are written only through WriteRow, WriteAll or a Writer, so
// the surface knows of every change: it keeps a write count and, for the
// copies it took from other surfaces, which of its areas still hold their
// source's pixels (so that copying them again can be left out).
class Surface {
public:
    int width = 0;
    int height = 0;
    bool mono = false;

    Surface();
    Surface(int w, int h, bool monochrome = false);
    // A copy or a move is a surface of its own (a new id, no copies noted);
    // a surface moved from is left empty.
    Surface(const Surface& o);
    Surface(Surface&& o) noexcept;
    Surface& operator=(const Surface& o);
    Surface& operator=(Surface&& o) noexcept;
    ~Surface() = default;

    // Never the same for two surfaces (nor for one surface after a copy or move into it).
    std::uint64_t Id() const { return m_id; }

    const std::uint32_t* Row(int y) const { return m_pixels.data() + static_cast<std::size_t>(y) * width; }
    const std::vector<std::uint32_t>& Pixels() const { return m_pixels; }

    // Row y for writing: all of it counts as written.
    std::uint32_t* WriteRow(int y);
    // All pixels for writing (rows of width pixels): all of them count as written.
    std::uint32_t* WriteAll();

    // Writes inside area: each row taken with Row counts as written (between
    // area's left and right) when the writer ends. Rows only read are read
    // through the surface, so that they do not count.
    class Writer {
    public:
        Writer(Surface& s, const RECT& area) : m_s(s), m_area(area), m_first(area.bottom), m_last(area.top) {}
        ~Writer();
        Writer(const Writer&) = delete;
        Writer& operator=(const Writer&) = delete;
        std::uint32_t* Row(int y) {
            m_first = std::min<LONG>(m_first, y);
            m_last = std::max<LONG>(m_last, y + 1);
            return m_s.m_pixels.data() + static_cast<std::size_t>(y) * m_s.width;
        }
        // The rows taken so far, as a rectangle of the area's width (empty when none).
        RECT Written() const;

    private:
        Surface& m_s;
        RECT m_area;
        LONG m_first;
        LONG m_last;
    };

    // Whether area (inside the surface) holds, unchanged since it was noted
    // by NoteCopy, the pixels of from at area shifted by shift, and from has
    // not been written since.
    bool HoldsCopy(const RECT& area, const Surface& from, POINT shift) const;
    // Notes that area now holds those pixels of from (after copying them).
    void NoteCopy(const RECT& area, const Surface& from, POINT shift);

    // A copy that an area holds: its source, the source's write count when
    // it was copied and the shift. An area that holds one mark at two times
    // held the same pixels both times, whatever the source did in between.
    struct CopyMark {
        std::uint64_t source = 0;  // 0: none known
        std::uint64_t writes = 0;
        POINT shift{};
    };
    // A copy that area (inside the surface) holds whole, unchanged since it
    // was noted; none when no noted copy holds all of it.
    CopyMark HeldCopy(const RECT& area) const;
    // Whether area holds the copy of mark whole, unchanged since it was noted.
    bool HoldsMark(const RECT& area, const CopyMark& mark) const;

private:
    // Area r has been written: the copies noted there no longer hold.
    void Wrote(const RECT& r);
    void Renew();
    struct Copy;
    // The copies noted of the source with that id at shift, or null.
    const Copy* FindCopy(std::uint64_t source, POINT shift) const;
    // Whether c, noted as of the source's write count writes, holds area whole.
    bool Holds(const Copy* c, std::uint64_t writes, const RECT& area) const;

    // The areas that hold pixels of one source at one shift, as of the
    // source's write count then.
    struct Copy {
        std::uint64_t source = 0;
        std::uint64_t writes = 0;
        POINT shift{};
        RECT bounds{};
        std::vector<RECT> pieces;
    };

    std::vector<std::uint32_t> m_pixels;  // row-major, 0x00RRGGBB
    std::uint64_t m_id = 0;               // never given to another surface
    std::uint64_t m_writes = 0;
    std::vector<Copy> m_copies;
    // Where the last look-up found its copy and its piece: a repaint copies
    // the pieces again in the order it noted them.
    mutable std::atomic<std::size_t> m_copyHint{0};
    mutable std::atomic<std::size_t> m_hint{0};
};

// Whether BitBlt leaves out copies that a surface still holds (on unless a
// test compares with it off).
void SetCopyMemo(bool on);

constexpr std::uint32_t ColorToPixel(COLORREF c) {
    return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}
constexpr COLORREF PixelToColor(std::uint32_t p) {
    return ((p & 0xFF) << 16) | (p & 0xFF00) | ((p >> 16) & 0xFF);
}

// Copies the pixels of area (a rectangle of to) from the same-sized
// rectangle of from that starts at fromOrigin, row by row, leaving alone the
// rows that already hold them. Returns the rows it changed as a rectangle of
// to (the area's width; empty when none changed).
RECT CopyChangedRows(Surface& to, const RECT& area, const Surface& from, POINT fromOrigin);
// The same into pixels kept elsewhere: rows of stride pixels from to.
RECT CopyChangedRows(std::uint32_t* to, std::size_t stride, const RECT& area, const Surface& from, POINT fromOrigin);

// Writes a surface as an 8-bit RGB PNG file. Returns false on failure.
bool WriteSurfacePng(const Surface& s, const std::string& path);

// ---------------------------------------------------------------- objects

enum class GdiKind { Bitmap, Brush, Pen, Font, Region };

struct GdiObject {
    GdiKind kind;
    bool stock = false;
    explicit GdiObject(GdiKind k) : kind(k) {}
    virtual ~GdiObject() = default;
};

struct GdiBitmap : GdiObject {
    Surface surface;
    GdiDC* selectedInto = nullptr;
    GdiBitmap(int w, int h, bool mono) : GdiObject(GdiKind::Bitmap), surface(w, h, mono) {}
};

struct GdiBrush : GdiObject {
    COLORREF color = 0;
    bool hollow = false;
    GdiBrush() : GdiObject(GdiKind::Brush) {}
};

constexpr int PS_SOLID = 0;
constexpr int PS_DASH = 1;
constexpr int PS_DOT = 2;
constexpr int PS_NULL = 5;

struct GdiPen : GdiObject {
    int style = PS_SOLID;
    int width = 1;
    COLORREF color = 0;
    GdiPen() : GdiObject(GdiKind::Pen) {}
};

constexpr int LF_FACESIZE = 32;
constexpr int FW_NORMAL = 400;
constexpr int FW_BOLD = 700;
constexpr BYTE DEFAULT_CHARSET = 1;
constexpr BYTE ANSI_CHARSET = 0;
constexpr BYTE GREEK_CHARSET = 161;
constexpr BYTE OUT_DEFAULT_PRECIS = 0;
constexpr BYTE CLIP_DEFAULT_PRECIS = 0;
constexpr BYTE DEFAULT_QUALITY = 0;
constexpr BYTE DEFAULT_PITCH = 0;
constexpr BYTE FF_DONTCARE = 0;

struct LOGFONT {
    LONG lfHeight = 0;
    LONG lfWidth = 0;
    LONG lfEscapement = 0;
    LONG lfOrientation = 0;
    LONG lfWeight = FW_NORMAL;
    BYTE lfItalic = 0;
    BYTE lfUnderline = 0;
    BYTE lfStrikeOut = 0;
    BYTE lfCharSet = DEFAULT_CHARSET;
    BYTE lfOutPrecision = 0;
    BYTE lfClipPrecision = 0;
    BYTE lfQuality = 0;
    BYTE lfPitchAndFamily = 0;
    wchar_t lfFaceName[LF_FACESIZE] = {};
};

struct FontFace;  // FreeType face at one pixel size (gdi_font.cpp)

struct GdiFont : GdiObject {
    LOGFONT lf;
    FontFace* face = nullptr;  // shared, cached; null when no face could be opened
    GdiFont() : GdiObject(GdiKind::Font) {}
};

// An area of pixels: a set of rectangles (clip and update regions).
struct GdiRegion : GdiObject {
    RectList area;
    GdiRegion() : GdiObject(GdiKind::Region) {}
};

// ---------------------------------------------------------------- DCs

enum class DcKind { Memory, Window };

struct GdiDCState {
    GdiBitmap* bitmap = nullptr;  // memory DC: the selected bitmap
    HBRUSH brush = nullptr;
    HPEN pen = nullptr;
    HFONT font = nullptr;
    COLORREF textColor = 0x000000;
    COLORREF bkColor = 0xFFFFFF;
    int bkMode = 2;  // OPAQUE
    POINT windowOrg{};
    POINT viewportOrg{};
    POINT penPos{};
    // SelectClipRgn / ExcludeClipRect / IntersectClipRect, in device
    // coordinates; without one the DC draws wherever its window may.
    bool hasClip = false;
    RectList clip;
};

struct GdiDC {
    DcKind kind = DcKind::Memory;
    GdiDCState st;
    Surface* target = nullptr;         // window DC: the top-level window's surface
    POINT deviceOffset{};              // window DC: client origin inside target
    RECT deviceClip;                   // window DC: bounds of the visible area inside target
    RectList visible;                  // window DC: the visible area (children, siblings and
                                       // the paint request cut out as the window's styles ask)
    GdiBitmap* stockBitmap = nullptr;  // the 1x1 mono bitmap of a fresh memory DC
    std::vector<GdiDCState> saved;
    void* window = nullptr;      // window DC: the window it belongs to
    std::shared_ptr<void> keep;  // window DC: holds the window's surface while the DC lives
    // Window DC: the parts of its surface that its drawing may have changed
    // (device coordinates), which the window layer shows when the DC is
    // released. A copy notes only the rows whose pixels it changed.
    RectList written;
    // Where drawing lands: the visible area and the DC's own clip together,
    // inside the surface (kept up to date by the drawing calls).
    RectList effective;
    bool effectiveValid = false;
    const Surface* effectiveSurface = nullptr;
    SIZE effectiveSize;
};

// A DC drawing on a surface the caller owns (window DCs, the compositor).
// offset is where logical (0,0) lies, clip the part that may be drawn.
HDC CreateSurfaceDC(Surface* target, POINT offset, RECT clip, void* window);
// The same with a visible area of several rectangles (device coordinates).
HDC CreateSurfaceDC(Surface* target, POINT offset, const RectList& visible, void* window);

// ---------------------------------------------------------------- API

constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;

constexpr DWORD SRCCOPY = 0x00CC0020;
constexpr DWORD SRCPAINT = 0x00EE0086;
constexpr DWORD SRCAND = 0x008800C6;
constexpr DWORD SRCINVERT = 0x00660046;
constexpr DWORD SRCERASE = 0x00440328;
constexpr DWORD NOTSRCCOPY = 0x00330008;
constexpr DWORD NOTSRCERASE = 0x001100A6;
constexpr DWORD MERGEPAINT = 0x00BB0226;
constexpr DWORD PATCOPY = 0x00F00021;
constexpr DWORD PATINVERT = 0x005A0049;
constexpr DWORD DSTINVERT = 0x00550009;
constexpr DWORD BLACKNESS = 0x00000042;
constexpr DWORD WHITENESS = 0x00FF0062;

constexpr int WHITE_BRUSH = 0;
constexpr int LTGRAY_BRUSH = 1;
constexpr int GRAY_BRUSH = 2;
constexpr int DKGRAY_BRUSH = 3;
constexpr int BLACK_BRUSH = 4;
constexpr int NULL_BRUSH = 5;
constexpr int HOLLOW_BRUSH = NULL_BRUSH;
constexpr int WHITE_PEN = 6;
constexpr int BLACK_PEN = 7;
constexpr int NULL_PEN = 8;
constexpr int SYSTEM_FONT = 13;
constexpr int DEFAULT_GUI_FONT = 17;

constexpr int COLOR_WINDOW = 5;
constexpr int COLOR_WINDOWTEXT = 8;
constexpr int COLOR_BTNFACE = 15;
constexpr int COLOR_BTNSHADOW = 16;
constexpr int COLOR_GRAYTEXT = 17;
constexpr int COLOR_BTNTEXT = 18;
constexpr int COLOR_BTNHIGHLIGHT = 20;
constexpr int COLOR_3DDKSHADOW = 21;
constexpr int COLOR_3DLIGHT = 22;

constexpr int BITSPIXEL = 12;
constexpr int PLANES = 14;
constexpr int HORZRES = 8;
constexpr int VERTRES = 10;

constexpr UINT ETO_OPAQUE = 0x0002;
constexpr UINT ETO_CLIPPED = 0x0004;

constexpr UINT DT_TOP = 0x0000;
constexpr UINT DT_LEFT = 0x0000;
constexpr UINT DT_CENTER = 0x0001;
constexpr UINT DT_RIGHT = 0x0002;
constexpr UINT DT_VCENTER = 0x0004;
constexpr UINT DT_BOTTOM = 0x0008;
constexpr UINT DT_WORDBREAK = 0x0010;
constexpr UINT DT_SINGLELINE = 0x0020;
constexpr UINT DT_EXPANDTABS = 0x0040;
constexpr UINT DT_NOCLIP = 0x0100;
constexpr UINT DT_CALCRECT = 0x0400;
constexpr UINT DT_NOPREFIX = 0x0800;

struct BITMAP {
    LONG bmType = 0;
    LONG bmWidth = 0;
    LONG bmHeight = 0;
    LONG bmWidthBytes = 0;
    WORD bmPlanes = 1;
    WORD bmBitsPixel = 32;
    void* bmBits = nullptr;
};

struct TEXTMETRIC {
    LONG tmHeight = 0;
    LONG tmAscent = 0;
    LONG tmDescent = 0;
    LONG tmInternalLeading = 0;
    LONG tmExternalLeading = 0;
    LONG tmAveCharWidth = 0;
    LONG tmMaxCharWidth = 0;
    LONG tmWeight = 0;
};

// Device contexts
HDC CreateCompatibleDC(HDC dc);  // dc may be null (screen)
BOOL DeleteDC(HDC dc);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ obj);
HGDIOBJ GetCurrentObject(HDC dc, GdiKind kind);
int SaveDC(HDC dc);
BOOL RestoreDC(HDC dc, int saved);
int GetDeviceCaps(HDC dc, int index);

COLORREF SetTextColor(HDC dc, COLORREF c);
COLORREF GetTextColor(HDC dc);
COLORREF SetBkColor(HDC dc, COLORREF c);
COLORREF GetBkColor(HDC dc);
int SetBkMode(HDC dc, int mode);
int GetBkMode(HDC dc);
BOOL SetWindowOrgEx(HDC dc, int x, int y, POINT* old);
BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* old);
BOOL GetWindowOrgEx(HDC dc, POINT* p);
// Region results
constexpr int RGN_ERROR = 0;
constexpr int NULLREGION = 1;
constexpr int SIMPLEREGION = 2;
constexpr int COMPLEXREGION = 3;
constexpr int RGN_AND = 1;
constexpr int RGN_OR = 2;
constexpr int RGN_XOR = 3;
constexpr int RGN_DIFF = 4;
constexpr int RGN_COPY = 5;

// The bounds of where the DC draws, in logical coordinates; returns
// NULLREGION, SIMPLEREGION or COMPLEXREGION.
int GetClipBox(HDC dc, RECT* r);
// The DC's own clip: a copy of rgn (logical coordinates at the time of the
// call), or none for a null rgn. Drawing stays inside the window's visible area.
int SelectClipRgn(HDC dc, HRGN rgn);
int ExtSelectClipRgn(HDC dc, HRGN rgn, int mode);
int ExcludeClipRect(HDC dc, int left, int top, int right, int bottom);
int IntersectClipRect(HDC dc, int left, int top, int right, int bottom);
// Copies the DC's own clip into rgn (logical coordinates): 1, or 0 when it has none.
int GetClipRgn(HDC dc, HRGN rgn);
BOOL PtVisible(HDC dc, int x, int y);
BOOL RectVisible(HDC dc, const RECT* r);

// Regions
HRGN CreateRectRgn(int left, int top, int right, int bottom);
HRGN CreateRectRgnIndirect(const RECT* r);
BOOL SetRectRgn(HRGN rgn, int left, int top, int right, int bottom);
int CombineRgn(HRGN dst, HRGN a, HRGN b, int mode);
int OffsetRgn(HRGN rgn, int dx, int dy);
int GetRgnBox(HRGN rgn, RECT* r);
BOOL PtInRegion(HRGN rgn, int x, int y);
BOOL RectInRegion(HRGN rgn, const RECT* r);
BOOL EqualRgn(HRGN a, HRGN b);
int FillRgn(HDC dc, HRGN rgn, HBRUSH brush);

// Objects
HBITMAP CreateCompatibleBitmap(HDC dc, int w, int h);
HBITMAP CreateBitmap(int w, int h, UINT planes, UINT bitsPerPixel, const void* bits);
// Reads an uncompressed BMP file image (1, 4, 8, 24 or 32 bits per pixel).
HBITMAP CreateBitmapFromBmp(const void* data, std::size_t size);
HBRUSH CreateSolidBrush(COLORREF c);
HPEN CreatePen(int style, int width, COLORREF c);
HFONT CreateFontIndirect(const LOGFONT* lf);
HFONT CreateFont(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                 DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                 DWORD pitchAndFamily, const wchar_t* face);
BOOL DeleteObject(HGDIOBJ obj);
HGDIOBJ GetStockObject(int which);
int GetObject(HGDIOBJ obj, int size, void* out);  // BITMAP or LOGFONT
COLORREF GetSysColor(int index);
HBRUSH GetSysColorBrush(int index);

// Pixels and block transfers
COLORREF GetPixel(HDC dc, int x, int y);
COLORREF SetPixel(HDC dc, int x, int y, COLORREF c);
BOOL BitBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, DWORD rop);
BOOL StretchBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh, DWORD rop);
// Copies every source pixel except those of the key colour (scaled when sizes differ).
BOOL TransparentBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh, COLORREF key);
BOOL PatBlt(HDC dc, int x, int y, int w, int h, DWORD rop);
int FillRect(HDC dc, const RECT* r, HBRUSH brush);
int FrameRect(HDC dc, const RECT* r, HBRUSH brush);
BOOL DrawFocusRect(HDC dc, const RECT* r);
BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);
BOOL MoveToEx(HDC dc, int x, int y, POINT* old);
BOOL LineTo(HDC dc, int x, int y);
BOOL Polyline(HDC dc, const POINT* pts, int count);

// Text
BOOL ExtTextOut(HDC dc, int x, int y, UINT options, const RECT* r, const wchar_t* text, UINT len, const int* dx);
BOOL TextOut(HDC dc, int x, int y, const wchar_t* text, int len);
// Logs TextOut(dc, x, y, text, len) as drawn, without drawing it: for a
// caller that put the same draw's pixels in place itself.
BOOL NoteTextDrawn(HDC dc, int x, int y, const wchar_t* text, int len);
int DrawText(HDC dc, const wchar_t* text, int len, RECT* r, UINT format);
BOOL GetTextExtentPoint32(HDC dc, const wchar_t* text, int len, SIZE* size);
BOOL GetTextMetrics(HDC dc, TEXTMETRIC* tm);
// The bounds (logical coordinates) of the pixels that TextOut(dc, x, y, text,
// len) would change with the DC's font and background mode; an empty
// rectangle when it would change none.
BOOL GetTextInkBox(HDC dc, int x, int y, const wchar_t* text, int len, RECT* box);

// The surface a DC draws on and the device coordinates of a logical point
// (tests, the compositor and the back-ends use these). Pixels may be written
// through the surface: all of a window DC's visible area counts as changed.
Surface* DcSurface(HDC dc);
POINT DcToDevice(HDC dc, int x, int y);

// Log of text draws: every ExtTextOut that draws at least one glyph is
// handed to the hook (tests and the headless back-end record them).
struct TextDrawRecord {
    std::wstring text;
    int x = 0;  // device coordinates of the text's top-left on its surface
    int y = 0;
    int height = 0;  // requested font height in pixels
    int weight = 0;
    COLORREF color = 0;
    const Surface* surface = nullptr;
    void* window = nullptr;  // window of a window DC, else null
};
void SetTextDrawHook(std::function<void(const TextDrawRecord&)> hook);
// A second receiver that the window layer keeps for its log of text draws.
void SetTextLogSink(void (*sink)(const TextDrawRecord&));
