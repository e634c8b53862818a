// The scales and line pieces shared by the segment bar graph and the trend
// chart: every point is kept on the chart between its top and bottom lines.
#include <algorithm>

#include "devicescreen/pagecontent.h"
#include "widgets/paint_nesting.h"
#include "widgets/textdraw.h"

namespace {

constexpr int CHART_TOP = 172;
constexpr int CHART_ZERO = 286;
constexpr int CHART_BOTTOM = 400;
constexpr int COLUMN_WIDTH = 68;
constexpr int COLUMN_LEFT = 71;

void PenLine(HDC dc, int x0, int y0, int x1, int y1, COLORREF colour, int penStyle) {
    HPEN pen = ::CreatePen(penStyle == 1 ? PS_DASH : PS_SOLID, 1, colour);
    HGDIOBJ old = ::SelectObject(dc, pen);
    const int mode = ::SetBkMode(dc, TRANSPARENT);
    ::MoveToEx(dc, x0, y0, nullptr);
    ::LineTo(dc, x1, y1);
    ::SetBkMode(dc, mode);
    ::SelectObject(dc, old);
    ::DeleteObject(pen);
}

}  // namespace

int SignedScaleY(int64_t v, int scale) {
    if (scale <= 0)
        return CHART_ZERO;
    const int64_t y = CHART_ZERO + (v * -114) / scale;
    return static_cast<int>(std::clamp<int64_t>(y, CHART_TOP, CHART_BOTTOM));
}

int PercentScaleY(int64_t v, int scale) {
    if (scale <= 0)
        return CHART_BOTTOM;
    const int64_t y = CHART_BOTTOM + (v * -228) / scale;
    return static_cast<int>(std::clamp<int64_t>(y, CHART_TOP, CHART_BOTTOM));
}

void DrawGraphSegment(HDC dc, uint8_t column, int scale, int a, int b, uint16_t labelType, COLORREF colour,
                      int penStyle) {
    if (!dc)
        return;
    PaintNestingScope nesting;
    const int x = COLUMN_LEFT + COLUMN_WIDTH * column;
    const int ya = SignedScaleY(a, scale);
    PenLine(dc, x, ya, x + COLUMN_WIDTH, SignedScaleY(b, scale), colour, penStyle);
    CString label;
    if (labelType == 1) {
        label.Format(L"%d", a);
    } else if (labelType == 10) {
        const unsigned m = a < 0 ? 0u - static_cast<unsigned>(a) : static_cast<unsigned>(a);
        if (a < 0)
            label.Format(L"-%u.%u", m / 10, m % 10);
        else
            label.Format(L"%u.%u", m / 10, m % 10);
    }
    DrawTextNormal(dc, x + 3, ya - 15, 12, label, colour);
}

void DrawGraphSegment0_100(HDC dc, uint8_t column, int scale, int a, int b, COLORREF colour, int penStyle) {
    if (!dc)
        return;
    PaintNestingScope nesting;
    const int x = COLUMN_LEFT + COLUMN_WIDTH * column;
    PenLine(dc, x, PercentScaleY(a, scale), x + COLUMN_WIDTH, PercentScaleY(b, scale), colour, penStyle);
}

void DrawSensorBarMark(HDC dc, int x, int scale, int v, COLORREF colour, int penStyle) {
    if (!dc)
        return;
    PaintNestingScope nesting;
    const int y = SignedScaleY(v, scale);
    PenLine(dc, x + 7, y, x + 32, y, colour, penStyle);
}

void DrawLegendSample(HDC dc, int x, COLORREF colour, int penStyle) {
    if (!dc)
        return;
    PaintNestingScope nesting;
    PenLine(dc, x, 413, x + 25, 413, colour, penStyle);
}
