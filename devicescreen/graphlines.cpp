// The scales and line pieces shared by the segment bar graph and the trend
// chart: every point is kept on the chart between its top and bottom lines.
#include <algorithm>
#include <vector>

#include "devicescreen/pagecontent.h"
#include "widgets/paint_nesting.h"
#include "widgets/textdraw.h"

namespace {

// The zero line lies halfway, 114 pixels from the top and from the bottom. The factors 114 and 228
// in the two scale functions are these distances and must change with them.
constexpr int CHART_TOP = 172;
constexpr int CHART_ZERO = 286;
constexpr int CHART_BOTTOM = 400;
constexpr int COLUMN_WIDTH = 68;
constexpr int COLUMN_LEFT = 71;
constexpr int kPastAxisLabels = 88;  // right of the widest left axis label

// The labels of the chart being drawn, while they are kept apart.
thread_local bool t_keepApart = false;
// The places already taken in the current chart. The list belongs to the thread, so beginning,
// drawing and ending a chart must happen on the same one.
thread_local std::vector<RECT> t_labels;

// Rectangles that only share an edge do not overlap, so labels may touch.
bool Free(const RECT& r) {
    return std::none_of(t_labels.begin(), t_labels.end(), [&](const RECT& o) {
        return r.left < o.right && o.left < r.right && r.top < o.bottom && o.top < r.bottom;
    });
}

// Style 1 is dashed, any other solid. The transparent mode leaves the chart visible in the gaps of
// a dashed line, and the old pen goes back before the new one is deleted, because a pen must not
// be deleted while selected.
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
    // With scale 200, a value of 50 gives -5700 / 200 = -28 and so y 258. The 64-bit product
    // cannot overflow for int values, and the clamp comes before the narrowing.
    const int64_t y = CHART_ZERO + (v * -114) / scale;
    return static_cast<int>(std::clamp<int64_t>(y, CHART_TOP, CHART_BOTTOM));
}

int PercentScaleY(int64_t v, int scale) {
    if (scale <= 0)
        return CHART_BOTTOM;
    // Zero lies on the bottom line and scale on the top one: 25 of 100 gives 400 - 57 = 343.
    const int64_t y = CHART_BOTTOM + (v * -228) / scale;
    return static_cast<int>(std::clamp<int64_t>(y, CHART_TOP, CHART_BOTTOM));
}

// Draws from value a at the column's left edge to b at its right edge and labels only a, so each
// point of a joined curve is labelled once. Label type 1 prints whole numbers and 10 prints
// tenths; any other type leaves the label empty.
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
        // The sign is printed apart from the magnitude, because -5 / 10 is 0 and would lose it: -5
        // has to read -0.5. The unsigned negation also holds for the smallest int.
        const unsigned m = a < 0 ? 0u - static_cast<unsigned>(a) : static_cast<unsigned>(a);
        if (a < 0)
            label.Format(L"-%u.%u", m / 10, m % 10);
        else
            label.Format(L"%u.%u", m / 10, m % 10);
    }
    if (!t_keepApart || label.IsEmpty()) {
        DrawTextNormal(dc, x + 3, ya - 15, 12, label, colour);
        return;
    }
    const int width = TextWidth(12, 0, label);
    constexpr int kLine = 15;  // a 12-pixel label's line
                               // Its place, a line up, one or two lines down; then past the axis labels on the left.
    const POINT places[] = {{x + 3, ya - 15},
                            {x + 3, ya - 15 - kLine},
                            {x + 3, ya + 1},
                            {x + 3, ya + 1 + kLine},
                            {kPastAxisLabels, ya - 15}};
    // The first place that is in range and free wins. If none is, the label is left out, while its
    // line is already drawn.
    for (const POINT p : places) {
        const RECT r{p.x, p.y, p.x + width, p.y + kLine};
        if (p.y < CHART_TOP - kLine || p.y + kLine > CHART_BOTTOM + kLine || !Free(r))
            continue;
        t_labels.push_back(r);
        DrawTextNormal(dc, r.left, r.top, 12, label, colour);
        return;
    }
}

// Labels are kept apart from here until EndChartLabels. Fixed texts must be reserved before the
// segments are drawn, since a label once drawn is not moved.
void BeginChartLabels() {
    t_keepApart = true;
    t_labels.clear();
}

void ReserveChartLabel(const RECT& r) {
    if (t_keepApart)
        t_labels.push_back(r);
}

void EndChartLabels() {
    t_keepApart = false;
    t_labels.clear();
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

// The sample is 25 pixels long, like the mark of DrawSensorBarMark, and lies 13 pixels below the
// chart's bottom line.
void DrawLegendSample(HDC dc, int x, COLORREF colour, int penStyle) {
    if (!dc)
        return;
    PaintNestingScope nesting;
    PenLine(dc, x, 413, x + 25, 413, colour, penStyle);
}
