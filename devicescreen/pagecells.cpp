// Text cells and log lines of the device screen's pages, cut to their area.
#include <cwchar>

#include "devicescreen/pagecontent.h"
#include "platform/ui/gdiobjects.h"
#include "widgets/paint_nesting.h"
#include "widgets/textdraw.h"

// Measures, shortens and draws the texts of the page rows and log lines, together with their
// separator lines. DrawParamCell and DrawLogLine pass their text through FitText, which measures
// candidates with TextWidth, and then draw the result. Fonts and pens are made and deleted within
// each call, so no drawing object is kept between calls.
int TextWidth(HDC dc, const CString& text, int height) {
    if (!dc || text.IsEmpty())
        return 0;
    HFONT font = ::CreateFont(-height, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                              CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"Arial");
    if (!font)
        return 0;
    HGDIOBJ old = ::SelectObject(dc, font);
    SIZE size{};
    ::GetTextExtentPoint32(dc, text.GetString(), text.GetLength(), &size);
    ::SelectObject(dc, old);
    ::DeleteObject(font);
    // The shadow lies one pixel to the right.
    return static_cast<int>(size.cx) + 1;
}

CString FitText(HDC dc, const CString& text, int height, int maxWidth) {
    if (TextWidth(dc, text, height) <= maxWidth)
        return text;
    // Longest start of the text that fits with the ellipsis (binary search on
    // the length: widths grow with it).
    int lo = 0;
    int hi = text.GetLength();
    // Rounding mid up keeps the search moving: with lo 3 and hi 4, mid is 4, and either branch
    // ends the loop. Rounded down, mid would be 3 and lo = mid would repeat for ever. If not even
    // one character fits, lo ends at 0 and the ellipsis stands alone.
    while (lo < hi) {
        const int mid = (lo + hi + 1) / 2;
        if (TextWidth(dc, text.Left(mid) + L"...", height) <= maxWidth)
            lo = mid;
        else
            hi = mid - 1;
    }
    CString cut = text.Left(lo);
    cut.TrimRight();
    return cut + L"...";
}

namespace {

void Line(HDC dc, int x0, int y0, int x1, int y1, COLORREF colour) {
    // The old pen is selected back before the deletion, since GDI does not delete a pen that is
    // still selected into a device context.
    HPEN pen = ::CreatePen(PS_SOLID, 1, colour);
    HGDIOBJ old = ::SelectObject(dc, pen);
    ::MoveToEx(dc, x0, y0, nullptr);
    ::LineTo(dc, x1, y1);
    ::SelectObject(dc, old);
    ::DeleteObject(pen);
}

}  // namespace

void DrawParamCell(HDC dc, int x, int row, int height, const CString& text, int right) {
    if (!dc)
        return;
    PaintNestingScope nesting;
    const CString shown = FitText(dc, text, height, right - x);
    DrawTextWhite(dc, x, PAGE_ROW_TOP + PAGE_ROW_PITCH * row + height, height, shown);
    if (x >= 100)
        return;  // the first column draws the row's lines
    if (row == 0) {
        Line(dc, x - 10, PAGE_ROW_TOP, x + 770, PAGE_ROW_TOP, PAGE_LINE_TOP);
        Line(dc, x - 10, PAGE_ROW_TOP + 1, x + 770, PAGE_ROW_TOP + 1, PAGE_LINE_TOP);
    }
    const int y = PAGE_ROW_TOP + PAGE_ROW_PITCH * (row + 1);
    Line(dc, x, y, x + 760, y, PAGE_LINE_ROW);
}

void DrawLogLine(HDC dc, int line, int height, const CString& text, COLORREF colour) {
    if (!dc)
        return;
    PaintNestingScope nesting;
    const int y = PAGE_ROW_TOP + line * (height + 10) + height;
    if (line == 0) {
        Line(dc, 10, PAGE_ROW_TOP, 790, PAGE_ROW_TOP, PAGE_LINE_TOP);
        Line(dc, 10, PAGE_ROW_TOP + 1, 790, PAGE_ROW_TOP + 1, PAGE_LINE_TOP);
    }
    DrawTextNormal(dc, 20, y, height, FitText(dc, text, height, PAGE_LOG_RIGHT - 20), colour);
    Line(dc, 20, y + height + 7, 780, y + height + 7, PAGE_LINE_ROW);
}
