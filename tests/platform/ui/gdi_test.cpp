/*
 * Draws on small bitmaps in memory and reads the pixels back to check copies, clipping, lines,
 * text and image files. Many tests build their pictures with MemDC, which owns a DC and the bitmap
 * selected into it, give them known colours, draw and compare with GetPixel. Larger checks work
 * out the expected pixels a second way, by a rule per pixel or by drawing a line's characters one
 * by one, so no stored pictures are needed. Fonts and bitmaps must leave their DC before they are
 * deleted. The text hook and the font folder variable are shared by the process, so the tests that
 * set them put them back.
 */
#include "platform/ui/gdi.h"
#include "platform/ui/gdi_font.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// A memory DC with its own colour bitmap, released at the end of the test.
struct MemDC {
    HDC dc;
    HBITMAP bmp;
    HGDIOBJ old;
    MemDC(int w, int h, bool mono = false) {
        dc = CreateCompatibleDC(nullptr);
        // A mono bitmap has one plane of one bit per pixel, so copies between it and a colour
        // bitmap go through the text and background colours.
        bmp = mono ? CreateBitmap(w, h, 1, 1, nullptr) : CreateCompatibleBitmap(nullptr, w, h);
        old = SelectObject(dc, bmp);
    }
    ~MemDC() {
        // Selecting the old bitmap again frees bmp; DeleteObject would refuse it while it is
        // selected.
        SelectObject(dc, old);
        DeleteObject(bmp);
        DeleteDC(dc);
    }
    void Fill(COLORREF c) {
        // Covers the bitmap just while the window origin is (0, 0), since FillRect takes logical
        // coordinates. A test that moves the origin has to fill first.
        RECT r{0, 0, bmp->surface.width, bmp->surface.height};
        HBRUSH b = CreateSolidBrush(c);
        FillRect(dc, &r, b);
        DeleteObject(b);
    }
};

TEST(Gdi, RasterOperationsCombinePixels) {
    struct Case {
        DWORD rop;
        COLORREF dst, src, want;
    };
    // The values can be checked by hand: SRCERASE is the source and the inverted target, so
    // 0x00FFFF with 0x0000FF inverted leaves 0x00FF00. For operations that ignore the source, its
    // colour makes no difference.
    const Case cases[] = {
        {SRCCOPY, 0x123456, 0xABCDEF, 0xABCDEF},  {SRCAND, 0x00FF0F, 0x0F0FFF, 0x000F0F},
        {SRCPAINT, 0x00FF00, 0x0000FF, 0x00FFFF}, {SRCINVERT, 0xFFFFFF, 0x0F0F0F, 0xF0F0F0},
        {NOTSRCCOPY, 0, 0x00FF00, 0xFF00FF},      {BLACKNESS, 0x123456, 0x654321, 0},
        {WHITENESS, 0x123456, 0, 0xFFFFFF},       {DSTINVERT, 0x00FF00, 0, 0xFF00FF},
        {SRCERASE, 0x0000FF, 0x00FFFF, 0x00FF00}, {MERGEPAINT, 0x000000, 0xFFFFFF, 0x000000},
    };
    for (const auto& c : cases) {
        MemDC d(4, 4), s(4, 4);
        d.Fill(c.dst);
        s.Fill(c.src);
        // The target is columns and rows 1 and 2 of a 4 by 4 bitmap, which leaves a border of one
        // pixel to show a copy that reaches too far.
        ASSERT_TRUE(BitBlt(d.dc, 1, 1, 2, 2, s.dc, 0, 0, c.rop));
        EXPECT_EQ(GetPixel(d.dc, 1, 1), c.want) << std::hex << c.rop;
        EXPECT_EQ(GetPixel(d.dc, 0, 0), c.dst) << "outside the target stays";
        EXPECT_EQ(GetPixel(d.dc, 3, 3), c.dst);
    }
}

TEST(Gdi, ColourToMonoMaskAndMaskedDraw) {
    // Picture: magenta key on the left column, red elsewhere.
    MemDC pic(3, 1);
    SetPixel(pic.dc, 0, 0, 0xFF00FF);
    SetPixel(pic.dc, 1, 0, 0x0000FF);
    SetPixel(pic.dc, 2, 0, 0x0000FF);
    MemDC mask(3, 1, true);
    // From colour to mono, the background colour of the source DC decides: pixels of that colour
    // become 1 and the others 0. So it is set on the picture, not on the mask.
    SetBkColor(pic.dc, 0xFF00FF);
    BitBlt(mask.dc, 0, 0, 3, 1, pic.dc, 0, 0, SRCCOPY);
    EXPECT_EQ(GetPixel(mask.dc, 0, 0), 0xFFFFFFu) << "key colour becomes 1";
    EXPECT_EQ(GetPixel(mask.dc, 1, 0), 0u);
    // Black out the key pixels of the picture: mono -> colour maps 1 to the
    // destination's background colour and 0 to its text colour.
    SetBkColor(pic.dc, 0x000000);
    // With AND, black clears and white keeps: the key pixel 0xFF00FF and 0 gives 0, while the red
    // pixel 0x0000FF and 0xFFFFFF stays red.
    SetTextColor(pic.dc, 0xFFFFFF);
    BitBlt(pic.dc, 0, 0, 3, 1, mask.dc, 0, 0, SRCAND);
    EXPECT_EQ(GetPixel(pic.dc, 0, 0), 0u);
    EXPECT_EQ(GetPixel(pic.dc, 1, 0), 0x0000FFu);
    // Transparent draw: destination AND mask, then OR picture.
    MemDC dst(3, 1);
    dst.Fill(0x00FF00);
    // The other way round from the step before: a mask bit of 1 now becomes white and keeps the
    // target, and 0 becomes black and clears a hole for the picture.
    SetBkColor(dst.dc, 0xFFFFFF);
    SetTextColor(dst.dc, 0x000000);
    BitBlt(dst.dc, 0, 0, 3, 1, mask.dc, 0, 0, SRCAND);
    // The picture is black where the key was, so OR leaves the green there (0x00FF00 or 0). In the
    // cleared holes it puts the red (0 or 0x0000FF).
    BitBlt(dst.dc, 0, 0, 3, 1, pic.dc, 0, 0, SRCPAINT);
    EXPECT_EQ(GetPixel(dst.dc, 0, 0), 0x00FF00u) << "key pixel shows the background";
    EXPECT_EQ(GetPixel(dst.dc, 2, 0), 0x0000FFu);
}

TEST(Gdi, KeyedCopyLeavesKeyPixelsUntouched) {
    MemDC src(4, 4), dst(4, 4);
    src.Fill(0xFF00FF);
    // The one pixel that is not the key, off the diagonal, so a copy with rows and columns
    // exchanged would show.
    SetPixel(src.dc, 1, 2, 0x112233);
    dst.Fill(0x445566);
    ASSERT_TRUE(TransparentBlt(dst.dc, 0, 0, 4, 4, src.dc, 0, 0, 4, 4, 0xFF00FF));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(GetPixel(dst.dc, x, y), (x == 1 && y == 2) ? 0x112233u : 0x445566u);
}

// A same-size keyed copy, row by row, over widths and offsets that do not
// fall on groups of four pixels, against the pixel rule: every source pixel
// but the key, inside both surfaces.
TEST(Gdi, KeyedCopyOfOneSizeMatchesThePixelRule) {
    const COLORREF key = 0xFF00FF;
    struct Case {
        int x, y, w, h, sx, sy;
    };
    // The third case starts left of the target and the fourth runs past the right edge of both
    // bitmaps, so the copy must trim its rows and still keep source and target in step.
    const Case cases[] = {{0, 0, 13, 7, 0, 0}, {3, 1, 9, 5, 2, 1}, {-2, 2, 11, 9, 0, 0}, {5, 0, 17, 3, 4, 2}};
    for (const Case& c : cases) {
        MemDC src(16, 8), dst(16, 10);
        // A pixel is the key where x + y is a multiple of 4, so any four neighbours in a row hold
        // exactly one key pixel, at another place in each row. The other colours have 99 as blue
        // and cannot equal the key.
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 16; ++x)
                SetPixel(src.dc, x, y, (x * 7 + y * 3) % 4 == 0 ? key : RGB(x * 10, y * 20, 99));
        dst.Fill(0x445566);
        ASSERT_TRUE(TransparentBlt(dst.dc, c.x, c.y, c.w, c.h, src.dc, c.sx, c.sy, c.w, c.h, key));
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 16; ++x) {
                // The source position for a target pixel. In the case that starts at (-2, 2),
                // target (0, 2) comes from source column 0 + 2 + 0 = 2 and row 0.
                const int sx = x - c.x + c.sx, sy = y - c.y + c.sy;
                const bool inside = x >= c.x && x < c.x + c.w && y >= c.y && y < c.y + c.h && sx < 16 && sy < 8;
                // A pixel the copy does not reach is treated as a key pixel, so both are expected
                // to keep the background.
                const COLORREF s = inside ? GetPixel(src.dc, sx, sy) : key;
                ASSERT_EQ(GetPixel(dst.dc, x, y), s == key ? 0x445566u : s)
                    << c.x << "," << c.y << " at " << x << "," << y;
            }
    }
}

TEST(Gdi, StretchFillsTheWholeTarget) {
    MemDC src(2, 2), dst(10, 6);
    SetPixel(src.dc, 0, 0, 0x0000FF);
    SetPixel(src.dc, 1, 0, 0x00FF00);
    SetPixel(src.dc, 0, 1, 0xFF0000);
    SetPixel(src.dc, 1, 1, 0xFFFFFF);
    dst.Fill(0x808080);
    ASSERT_TRUE(StretchBlt(dst.dc, 0, 0, 10, 6, src.dc, 0, 0, 2, 2, SRCCOPY));
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 10; ++x) {
            // Each source pixel becomes a block 10 / 2 = 5 wide and 6 / 2 = 3 high, so the colour
            // changes at x = 5 and y = 3.
            COLORREF want = y < 3 ? (x < 5 ? 0x0000FF : 0x00FF00) : (x < 5 ? 0xFF0000 : 0xFFFFFF);
            ASSERT_EQ(GetPixel(dst.dc, x, y), want) << x << "," << y;
        }
}

TEST(Gdi, BlitIsClippedToBothSurfaces) {
    MemDC src(4, 4), dst(4, 4);
    src.Fill(0x0000FF);
    dst.Fill(0);
    // Of the 10 by 10 pixels asked for, just the 2 by 2 corner that starts at (2, 2) lies in the
    // target.
    BitBlt(dst.dc, 2, 2, 10, 10, src.dc, 0, 0, SRCCOPY);
    EXPECT_EQ(GetPixel(dst.dc, 3, 3), 0x0000FFu);
    EXPECT_EQ(GetPixel(dst.dc, 1, 1), 0u);
    BitBlt(dst.dc, 0, 0, 4, 4, src.dc, 3, 3, SRCCOPY);  // only one source pixel exists
    EXPECT_EQ(GetPixel(dst.dc, 0, 0), 0x0000FFu);
    // This pixel would come from source column 4, which does not exist, so the target keeps its
    // colour.
    EXPECT_EQ(GetPixel(dst.dc, 1, 0), 0u);
    // Reading outside the bitmap gives CLR_INVALID and not a colour.
    EXPECT_EQ(GetPixel(dst.dc, 10, 10), CLR_INVALID);
}

TEST(Gdi, WindowOriginShiftsDrawing) {
    MemDC d(10, 10);
    d.Fill(0);
    // The origin is subtracted from logical positions: (6, 7) is drawn at (1, 2). It is set back
    // to (0, 0) before the pixel is read, because GetPixel is shifted too.
    SetWindowOrgEx(d.dc, 5, 5, nullptr);
    SetPixel(d.dc, 6, 7, 0xFFFFFF);
    SetWindowOrgEx(d.dc, 0, 0, nullptr);
    EXPECT_EQ(GetPixel(d.dc, 1, 2), 0xFFFFFFu);
    SetWindowOrgEx(d.dc, 3, 4, nullptr);
    RECT clip;
    // The clip box is given in logical coordinates, so the origin is added to it: the right edge
    // is 10 + 3 = 13.
    GetClipBox(d.dc, &clip);
    EXPECT_EQ(clip.left, 3);
    EXPECT_EQ(clip.top, 4);
    EXPECT_EQ(clip.right, 13);
}

TEST(Gdi, FocusRectDrawnTwiceRestores) {
    MemDC d(8, 6);
    d.Fill(0x336699);
    RECT r{1, 1, 7, 5};
    DrawFocusRect(d.dc, &r);
    EXPECT_NE(GetPixel(d.dc, 1, 1), 0x336699u);
    EXPECT_EQ(GetPixel(d.dc, 3, 3), 0x336699u) << "inside untouched";
    // The frame inverts the pixels under it, so a second one at the same place undoes the first.
    // That holds just while nothing else has drawn there in between.
    DrawFocusRect(d.dc, &r);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(GetPixel(d.dc, x, y), 0x336699u);
}

TEST(Gdi, OpaqueEmptyTextFillsItsRectangle) {
    MemDC d(6, 6);
    d.Fill(0);
    SetBkColor(d.dc, 0x00FF00);
    // Right and bottom are excluded: the fill covers columns 1 to 3 of row 2, which is why (4, 2)
    // and (1, 3) must stay black.
    RECT r{1, 2, 4, 3};
    ExtTextOut(d.dc, 0, 0, ETO_OPAQUE, &r, L"", 0, nullptr);
    EXPECT_EQ(GetPixel(d.dc, 1, 2), 0x00FF00u);
    EXPECT_EQ(GetPixel(d.dc, 3, 2), 0x00FF00u);
    EXPECT_EQ(GetPixel(d.dc, 4, 2), 0u);
    EXPECT_EQ(GetPixel(d.dc, 1, 3), 0u);
}

TEST(Gdi, LinesAndRectangles) {
    MemDC d(10, 10);
    d.Fill(0);
    HPEN pen = CreatePen(PS_SOLID, 1, 0x0000FF);
    HGDIOBJ old = SelectObject(d.dc, pen);
    MoveToEx(d.dc, 0, 5, nullptr);
    LineTo(d.dc, 9, 5);
    EXPECT_EQ(GetPixel(d.dc, 0, 5), 0x0000FFu);
    EXPECT_EQ(GetPixel(d.dc, 8, 5), 0x0000FFu);
    EXPECT_EQ(GetPixel(d.dc, 9, 5), 0u) << "end point excluded";
    // The pen must be out of the DC before it is deleted.
    SelectObject(d.dc, old);
    DeleteObject(pen);
}

TEST(Gdi, TextUsesLiberationSansAndWeight) {
    LOGFONT lf;
    lf.lfHeight = -20;
    ASSERT_NE(FontFileFor(lf).find("LiberationSans-Regular"), std::string::npos);
    // The same structure is changed step by step, so the weight set here still holds when the face
    // name is given.
    lf.lfWeight = FW_BOLD;
    ASSERT_NE(FontFileFor(lf).find("LiberationSans-Bold"), std::string::npos);
    wcscpy(lf.lfFaceName, L"Arial");
    ASSERT_NE(FontFileFor(lf).find("LiberationSans-Bold"), std::string::npos);

    MemDC d(200, 40);
    // A negative height asks for the size of the characters themselves; the measured cell may be
    // taller, hence the range of 20 to 24 below.
    HFONT normal = CreateFont(-20, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, L"Arial");
    HFONT bold = CreateFont(-20, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, L"Arial");
    HGDIOBJ old = SelectObject(d.dc, normal);
    SIZE sn, sb;
    GetTextExtentPoint32(d.dc, L"Standby", -1, &sn);
    SelectObject(d.dc, bold);
    GetTextExtentPoint32(d.dc, L"Standby", -1, &sb);
    EXPECT_GT(sn.cx, 40);
    EXPECT_GT(sb.cx, sn.cx);
    EXPECT_GE(sn.cy, 20);
    EXPECT_LE(sn.cy, 24);

    d.Fill(0);
    SetBkMode(d.dc, TRANSPARENT);
    SetTextColor(d.dc, 0xFFFFFF);
    std::vector<TextDrawRecord> log;
    // The hook keeps a reference to log, so it is removed straight after the draw and before a
    // failing ASSERT could leave the test with it still set.
    SetTextDrawHook([&](const TextDrawRecord& r) { log.push_back(r); });
    TextOut(d.dc, 10, 5, L"Run", -1);
    SetTextDrawHook(nullptr);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].text, L"Run");
    EXPECT_EQ(log[0].x, 10);
    // The record gives the size as a positive number: the font was asked for with -20.
    EXPECT_EQ(log[0].height, 20);
    int lit = 0, outside = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 200; ++x) {
            bool on = GetPixel(d.dc, x, y) != 0;
            lit += on;
            // The bold font is still selected. The box has the measured size of the longer text
            // "Standby", so "Run" has to fit inside it.
            if (on && (x < 10 || y < 5 || y >= 5 + sb.cy || x >= 10 + sb.cx))
                ++outside;
        }
    // Without this, a text that was not drawn at all would pass the check for pixels outside.
    EXPECT_GT(lit, 30);
    EXPECT_EQ(outside, 0) << "glyphs stay inside their measured cell";
    SelectObject(d.dc, old);
    DeleteObject(normal);
    DeleteObject(bold);
}

// Glyph coverage a (0..255) blends colour over the background per channel as
// (fg * a + bg * (255 - a) + 127) / 255, exactly, at every position of a line
// (the coverage is read from black text on white, where a channel is 255 - a).
// The ink box holds every pixel a line changes.
TEST(Gdi, TextBlendsByCoverageExactlyInsideItsInkBox) {
    HFONT font = CreateFont(-19, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, L"Arial");
    const wchar_t* text = L"Waves of 8 jolts";
    const int w = 240, h = 30;
    MemDC cover(w, h);
    SelectObject(cover.dc, font);
    SetBkMode(cover.dc, TRANSPARENT);
    // Black on white makes the blend formula come out as 255 - a in each channel, so the coverage
    // can be read back without loss.
    cover.Fill(0xFFFFFF);
    SetTextColor(cover.dc, 0);
    TextOut(cover.dc, 3, 4, text, -1);
    struct Case {
        COLORREF fg, bg;
        int x;  // the line starts there: every column offset of a group of four
    };
    const Case cases[] = {
        {0xFFFFFF, 0x000000, 3}, {0x00FFFF, 0x203040, 4}, {0x123456, 0xFEDCBA, 5}, {0x0000FF, 0xC0C0C0, 6}};
    for (const Case& c : cases) {
        // Wider than the cover bitmap, because the line starts up to 3 pixels further right:
        // column 239 is then compared with column 242.
        MemDC d(w + 8, h);
        SelectObject(d.dc, font);
        SetBkMode(d.dc, TRANSPARENT);
        d.Fill(c.bg);
        SetTextColor(d.dc, c.fg);
        TextOut(d.dc, c.x, 4, text, -1);
        RECT ink;
        ASSERT_TRUE(GetTextInkBox(d.dc, c.x, 4, text, -1, &ink));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const COLORREF k = GetPixel(cover.dc, x, y);
                // The text is grey on the cover bitmap, so one channel is enough to get the
                // coverage.
                const unsigned a = 255 - (k & 0xFF);
                COLORREF want = 0;
                for (int shift = 0; shift < 24; shift += 8) {
                    const unsigned f = (c.fg >> shift) & 0xFF, b = (c.bg >> shift) & 0xFF;
                    // Adding 127 rounds to the nearest value. With f = 86, b = 186 and a = 128:
                    // (86 * 128 + 186 * 127 + 127) / 255 = 34757 / 255, which gives 136.
                    want |= ((f * a + b * (255 - a) + 127) / 255) << shift;
                }
                // Both lines start at their own x, 3 on the cover and c.x here, so the same place
                // in the text lies c.x - 3 columns further on.
                const int dx = x + c.x - 3;
                ASSERT_EQ(GetPixel(d.dc, dx, y), want) << c.fg << " at " << dx << "," << y;
                const POINT p{dx, y};
                // Checked one way: a changed pixel must lie in the box, but the box may also hold
                // pixels that are not changed.
                if (a != 0) {
                    ASSERT_TRUE(PtInRect(&ink, p)) << dx << "," << y << " lies outside the ink box";
                }
            }
    }
    // The DCs of the loop are gone by now, so this was the last one with the font selected, and
    // the font can be deleted.
    SelectObject(cover.dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(font);
}

// A line drawn in one call leaves the same pixels as its characters drawn one
// by one at their advances, in colour and on mono bitmaps, whole and clipped,
// drawn for the first time and again, whether its glyphs touch or overlap
// (italic, tight pairs) or stand apart.
TEST(Gdi, LineDrawsAsItsCharactersOneByOne) {
    struct Case {
        int height, weight;
        BYTE italic;
        const wchar_t* text;
        bool mono;
        RECT clip;  // empty: none
    };
    const Case cases[] = {
        {-18, FW_BOLD, 0, L"Device 17", false, {}},
        {-18, FW_BOLD, 0, L"Device 17", false, {21, 9, 47, 17}},
        {-14, FW_NORMAL, 0, L"AVAWATyr fj ff ij", false, {}},
        {-23, FW_NORMAL, 1, L"fffff ///// jjj Wy", false, {}},
        {-23, FW_BOLD, 1, L"fffff ///// jjj Wy", false, {5, 0, 90, 40}},
        {-16, FW_NORMAL, 0, L"Alarm 3 \u00C6\u00D8", true, {}},
        {-12, FW_BOLD, 0, L"ii", false, {}},
    };
    const int w = 260, h = 40;
    for (const Case& c : cases) {
        HFONT font = CreateFont(c.height, 0, 0, 0, c.weight, c.italic, 0, 0, 0, 0, 0, 0, 0, L"Arial");
        MemDC line(w, h, c.mono), chars(w, h, c.mono);
        // Both DCs get the same font, colours and clip, so a difference can come just from how the
        // text is drawn.
        for (MemDC* d : {&line, &chars}) {
            SelectObject(d->dc, font);
            SetBkMode(d->dc, TRANSPARENT);
            d->Fill(c.mono ? 0x000000 : 0x4080C0);
            SetTextColor(d->dc, 0xF0E0D0);
            if (!IsRectEmpty(&c.clip))
                IntersectClipRect(d->dc, c.clip.left, c.clip.top, c.clip.right, c.clip.bottom);
        }
        const int n = static_cast<int>(std::wcslen(c.text));
        // The second line starts 120 pixels to the right, at 127, with the same text and font:
        // what was kept from the first draw must give the same pixels.
        for (int again = 0; again < 2; ++again)
            TextOut(line.dc, 7 + again * 120, 6, c.text, n);
        for (int again = 0; again < 2; ++again) {
            int x = 7 + again * 120;
            for (int i = 0; i < n; ++i) {
                // The length of 1 is needed: the pointer is into the middle of the text, and the
                // terminator comes after its last character.
                TextOut(chars.dc, x, 6, c.text + i, 1);
                SIZE step{};
                GetTextExtentPoint32(chars.dc, c.text + i, 1, &step);
                // Each character starts where the measured widths of those before it end, so the
                // test also requires that a line puts its characters at these plain sums, with no
                // adjustment between pairs.
                x += step.cx;
            }
        }
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(GetPixel(line.dc, x, y), GetPixel(chars.dc, x, y))
                    << "case " << (&c - cases) << " at " << x << "," << y;
        for (MemDC* d : {&line, &chars})
            SelectObject(d->dc, GetStockObject(SYSTEM_FONT));
        DeleteObject(font);
    }
}

// Lines that change all the time (a counting value) are drawn right however
// many there have been: what is kept of them is bounded and dropped when full.
TEST(Gdi, EndlesslyChangingLinesDrawAsTheirCharacters) {
    HFONT font = CreateFont(-18, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, L"Arial");
    MemDC line(200, 30), chars(200, 30);
    for (MemDC* d : {&line, &chars}) {
        SelectObject(d->dc, font);
        SetBkMode(d->dc, TRANSPARENT);
        SetTextColor(d->dc, 0xFFFFFF);
    }
    for (int n = 0; n < 3000; ++n) {
        // The factor spreads the numbers, so each text is new and its length changes. The largest,
        // 2999 * 7919 = 23749081, still fits an int.
        const std::wstring text = L"Flow " + std::to_wstring(n * 7919) + L" l/h";
        TextOut(line.dc, 4, 4, text.c_str(), static_cast<int>(text.size()));
        // Pixels are compared at n = 0, 997, 1994 and 2991 alone; the draws in between are there
        // to fill what is kept of the lines.
        if (n % 997 != 0)
            continue;
        // The draws since the last comparison lie on top of each other in line, so both bitmaps
        // are cleared before the text is drawn again.
        line.Fill(0x102030);
        chars.Fill(0x102030);
        TextOut(line.dc, 4, 4, text.c_str(), static_cast<int>(text.size()));
        int x = 4;
        for (wchar_t c : text) {
            // The address of a single character, with no terminator after it, so the count of 1
            // must be given.
            TextOut(chars.dc, x, 4, &c, 1);
            SIZE step{};
            GetTextExtentPoint32(chars.dc, &c, 1, &step);
            x += step.cx;
        }
        for (int y = 0; y < 30; ++y)
            for (int px = 0; px < 200; ++px)
                ASSERT_EQ(GetPixel(line.dc, px, y), GetPixel(chars.dc, px, y)) << n << " at " << px << "," << y;
    }
    for (MemDC* d : {&line, &chars})
        SelectObject(d->dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(font);
}

// The sizes of one font file share its face: each glyph is made at the size
// of the font it is asked for, whichever size was set last.
TEST(Gdi, SizesOfOneFontFileMeasureApart) {
    const int heights[] = {-37, -11, -23};  // sizes no other drawing asks for
    FontFace* faces[3] = {};
    for (int i = 0; i < 3; ++i) {
        LOGFONT lf;
        lf.lfHeight = heights[i];
        // All three faces are got before any is measured, so at that point the size asked for last
        // is -23. A face that measured at the last size would give equal widths.
        faces[i] = AcquireFontFace(lf);
        ASSERT_NE(faces[i], nullptr);
    }
    int width[3] = {};
    for (int i = 0; i < 3; ++i)
        width[i] = MeasureText(faces[i], L"\u00C6W", 2);
    EXPECT_GT(width[0], width[2]);
    EXPECT_GT(width[2], width[1]);
    // The sizes 37 and 11 are more than three times apart, so a factor of 2 leaves room for
    // rounding.
    EXPECT_GT(width[0], 2 * width[1]);
    EXPECT_LT(FontCellHeight(faces[1]), FontCellHeight(faces[2]));
}

// Fonts are found once per family and style, but a font folder named later
// is still looked in: a "Sans" file there (a monospaced face under that name)
// gives wider narrow letters, and dropping the folder again gives the usual face.
TEST(Gdi, FontFolderNamedLaterIsLookedIn) {
    // The lambda is called at once and fills in a LOGFONT with another face name; the result is
    // the path of that font's file.
    const std::string mono = FontFileFor([] {
        LOGFONT lf;
        wcscpy(lf.lfFaceName, L"Courier New");
        return lf;
    }());
    ASSERT_FALSE(mono.empty());
    // Makes a new font on each call, so a change of the folder between two calls can take effect.
    // Eight narrow letters add up the difference in width.
    auto widthOfNarrowLetters = [] {
        MemDC d(300, 40);
        HFONT f = CreateFont(-20, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, L"Arial");
        HGDIOBJ old = SelectObject(d.dc, f);
        SIZE s{};
        GetTextExtentPoint32(d.dc, L"iiiiiiii", -1, &s);
        SelectObject(d.dc, old);
        DeleteObject(f);
        return s.cx;
    };
    const char* before = std::getenv("OSTREL_FONT_DIR");
    // Copied now, because changing the environment may make the pointer from getenv invalid. Later
    // before is just tested for null.
    const std::string saved = before ? before : "";
    ::unsetenv("OSTREL_FONT_DIR");
    const LONG usual = widthOfNarrowLetters();

    const std::string dir = ::testing::TempDir() + "gdi_font_folder";
    std::filesystem::create_directories(dir);
    // An existing file is overwritten, so a folder left by a run that broke off does not matter.
    std::filesystem::copy_file(mono, dir + "/LiberationSans-Regular.ttf",
                               std::filesystem::copy_options::overwrite_existing);
    ::setenv("OSTREL_FONT_DIR", dir.c_str(), 1);
    const LONG fromFolder = widthOfNarrowLetters();
    ::unsetenv("OSTREL_FONT_DIR");
    const LONG again = widthOfNarrowLetters();
    // If the variable was not set at the start, it stays unset, as it is at this point.
    if (before)
        ::setenv("OSTREL_FONT_DIR", saved.c_str(), 1);
    std::filesystem::remove_all(dir);

    // A margin of 20 pixels over eight letters is 2.5 pixels per letter, more than rounding would
    // explain.
    EXPECT_GT(fromFolder, usual + 20);
    EXPECT_EQ(again, usual);
}

TEST(Gdi, DrawTextCalcRectAndCentre) {
    MemDC d(200, 100);
    HFONT f = CreateFont(-16, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, L"");
    HGDIOBJ old = SelectObject(d.dc, f);
    RECT r{0, 0, 60, 100};
    // With DT_CALCRECT nothing is drawn: the text is wrapped at the width of 60 and the bottom of
    // r is set to the height needed.
    DrawText(d.dc, L"Save data and shutdown", -1, &r, DT_WORDBREAK | DT_CENTER | DT_CALCRECT);
    TEXTMETRIC tm;
    GetTextMetrics(d.dc, &tm);
    EXPECT_GE(r.bottom, 3 * tm.tmHeight) << "wrapped into several lines";
    RECT one{0, 0, 200, 100};
    DrawText(d.dc, L"OK", -1, &one, DT_SINGLELINE | DT_CALCRECT);
    // The bottom was 100 before the call, so this also shows that the height is set to the text
    // and not just enlarged.
    EXPECT_EQ(one.bottom, tm.tmHeight);
    SelectObject(d.dc, old);
    DeleteObject(f);
}

TEST(Gdi, BmpFileImageIsRead) {
    // 2x2 24-bit bottom-up BMP: bottom row blue, white; top row red, green.
    std::vector<std::uint8_t> bmp(54 + 16, 0);
    // Writes the lowest byte first, as BMP headers need: 70 becomes 70, 0, 0, 0.
    auto put32 = [&](int at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bmp[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    bmp[0] = 'B';
    bmp[1] = 'M';
    // The file size: 54 bytes of headers and two rows of 8. A row is 2 * 3 = 6 bytes of colour,
    // filled up to a multiple of 4.
    put32(2, 70);
    put32(10, 54);
    put32(14, 40);
    put32(18, 2);
    // A positive height means that the bottom row comes first in the file.
    put32(22, 2);
    bmp[26] = 1;
    bmp[28] = 24;
    // Each pixel is blue, green, red, so 255, 0, 0 is blue. The two zeros after every second pixel
    // fill up the row.
    const std::uint8_t px[16] = {255, 0, 0, 255, 255, 255, 0, 0, 0, 0, 255, 0, 255, 0, 0, 0};
    std::copy(px, px + 16, bmp.begin() + 54);
    HBITMAP b = CreateBitmapFromBmp(bmp.data(), bmp.size());
    ASSERT_NE(b, nullptr);
    // Row 0 of the surface is the top of the picture and so the second row in the file: reading
    // has to turn the rows round.
    EXPECT_EQ(PixelToColor(b->surface.Row(0)[0]), RGB(255, 0, 0));
    EXPECT_EQ(PixelToColor(b->surface.Row(0)[1]), RGB(0, 255, 0));
    EXPECT_EQ(PixelToColor(b->surface.Row(1)[0]), RGB(0, 0, 255));
    EXPECT_EQ(PixelToColor(b->surface.Row(1)[1]), RGB(255, 255, 255));
    DeleteObject(b);
    // 60 bytes hold the headers and 6 of the 16 bytes of pixels.
    EXPECT_EQ(CreateBitmapFromBmp(bmp.data(), 60), nullptr) << "truncated data refused";
    bmp[28] = 16;
    EXPECT_EQ(CreateBitmapFromBmp(bmp.data(), bmp.size()), nullptr) << "unsupported depth";
}

TEST(Gdi, SelectedBitmapIsNotDeleted) {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP b = CreateCompatibleBitmap(dc, 4, 4);
    HGDIOBJ old = SelectObject(dc, b);
    // The refusal must leave the bitmap usable: it is still selected here, and is deleted with
    // success once the old one is back in the DC.
    EXPECT_FALSE(DeleteObject(b));
    HDC other = CreateCompatibleDC(nullptr);
    EXPECT_EQ(SelectObject(other, b), nullptr) << "a bitmap is selected into one DC at a time";
    SelectObject(dc, old);
    EXPECT_TRUE(DeleteObject(b));
    DeleteDC(other);
    DeleteDC(dc);
}

TEST(Gdi, PngDumpWritesAFile) {
    Surface s(3, 2);
    s.WriteRow(0)[0] = 0xFF0000;
    std::string path = ::testing::TempDir() + "gdi_dump.png";
    ASSERT_TRUE(WriteSurfacePng(s, path));
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    unsigned char sig[8];
    // Reading eight bytes in full also shows that the file is not empty or cut off at the start.
    ASSERT_EQ(std::fread(sig, 1, 8, f), 8u);
    std::fclose(f);
    // A PNG file starts with a byte that is not text, and the letters follow it, so P is at index
    // 1.
    EXPECT_EQ(sig[1], 'P');
    EXPECT_EQ(sig[2], 'N');
    std::remove(path.c_str());
}

}  // namespace
