// The sensor's segment bar graph: a bar per segment in use and one for the
// average, from the zero line to the current value, with the extremes marked
// and the full scale chosen from them.
#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include "core/catalog.h"
#include "device/ztdevice.h"
#include "devicescreen/pagecontent.h"
#include "widgets/membmp.h"
#include "widgets/paint_nesting.h"
#include "widgets/textdraw.h"
#include "core/textids.h"

namespace {

constexpr int AVERAGE = 16;
constexpr COLORREF WHITE = 0x00FFFFFF;
constexpr COLORREF GREY = 0x00808080;
constexpr COLORREF YELLOW = 0x0000FFFF;
constexpr int BAR_WIDTH = 35;
constexpr int BAR_TOP_Y = 155;      // the bar pictures' top on the page
constexpr int FILL_ZERO_ROW = 130;  // the fill picture's row at the zero line
constexpr RECT CHART_AREA{25, 150, 780, 427};

// Copies the part src of the picture to dst, keyed, after cutting both to
// the picture and dst to the chart area (the two stay the same size).
void ClippedKeyedCopy(HDC dc, CMemBmp* picture, RECT dst, POINT src) {
    if (!picture || dst.right <= dst.left || dst.bottom <= dst.top)
        return;
    // Cut to the chart area.
    const int cutLeft = std::max(0, static_cast<int>(CHART_AREA.left - dst.left));
    const int cutTop = std::max(0, static_cast<int>(CHART_AREA.top - dst.top));
    dst.left += cutLeft;
    dst.top += cutTop;
    src.x += cutLeft;
    src.y += cutTop;
    dst.right = std::min(dst.right, CHART_AREA.right);
    dst.bottom = std::min(dst.bottom, CHART_AREA.bottom);
    // Cut to the picture.
    if (src.x < 0) {
        dst.left -= src.x;
        src.x = 0;
    }
    if (src.y < 0) {
        dst.top -= src.y;
        src.y = 0;
    }
    dst.right = std::min<LONG>(dst.right, dst.left + (picture->GetWidth() - src.x));
    dst.bottom = std::min<LONG>(dst.bottom, dst.top + (picture->GetHeight() - src.y));
    if (dst.right <= dst.left || dst.bottom <= dst.top)
        return;
    const RECT from{src.x, src.y, src.x + (dst.right - dst.left), src.y + (dst.bottom - dst.top)};
    picture->DrawTransp3(dc, dst, from);
}

uint16_t ActiveMask(CZTDevice& dev) {
    if (const ParamRecord* r = dev.GetParamByQid(QID_ACTIVE_SEGMENTS))
        return static_cast<uint16_t>(r->LoadValue());
    const ParamRecord* a = dev.GetParamByQid(QID_AVAILABLE_SEGMENTS);
    const ParamRecord* b = dev.GetParamByQid(QID_ENABLED_SEGMENTS);
    if (a && b)
        return static_cast<uint16_t>(a->LoadValue() & b->LoadValue());
    return 1;
}

// A label of the graph, cut at the chart's right edge.
void Label(HDC dc, int x, int y, const CString& text, COLORREF colour) {
    DrawTextNormal(dc, x, y, 12, FitText(dc, text, 12, CHART_AREA.right - x), colour);
}

}  // namespace

bool CopySegmentValues(CZTDevice& dev, SegmentValues& out) {
    // At most 10 looks 5 ms apart: the poll thread holds the lock only while
    // it stores one reply, so a look nearly always succeeds at once.
    for (int look = 0; look < 10; ++look) {
        if (dev.TryCopySensorValues(out.value, out.max, out.min))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

int SegmentFullScale(int32_t lo, int32_t hi) {
    static constexpr struct {
        int32_t limit;
        int scale;
    } steps[] = {{499, 600}, {399, 500}, {299, 400}, {199, 300}, {99, 200}, {49, 100}};
    for (const auto& s : steps)
        if (lo < -s.limit || hi > s.limit)
            return s.scale;
    return 50;
}

void DrawSegmentBars(HDC dc, CZTDevice& dev, const SegmentValues& v, bool hold, const BarPictures& pictures) {
    if (!dc)
        return;
    PaintNestingScope nesting;
    const uint16_t mask = ActiveMask(dev);
    const int n = std::clamp<int>(dev.GetHighestSegment(), 1, 16);
    const ParamRecord* order = dev.GetParamByQid(QID_MIRROR_VIEW);
    const bool reverse = order && order->LoadValue() != 0;

    // Column c shows segment Segment(c): 0..n-1, or the average.
    auto segment = [&](int c) { return reverse ? (c == 0 ? AVERAGE : n - c) : (c == n ? AVERAGE : c); };
    int32_t lo = 0;
    int32_t hi = 0;
    for (int c = 0; c <= n; ++c) {
        hi = std::max(hi, v.max[segment(c)]);
        lo = std::min(lo, v.min[segment(c)]);
    }
    const int scale = SegmentFullScale(lo, hi);

    const CString kv = TIDStringLang(TID_UNIT_KV);
    CString top;
    top.Format(L"%u%s", static_cast<unsigned>(scale / 10), kv.GetString());
    Label(dc, 36, 165, top, WHITE);
    Label(dc, 43, 279, L"0" + kv, WHITE);
    Label(dc, 32, 393, L"-" + top, WHITE);

    const int width = 640 / n;
    for (int c = 0; c <= n; ++c) {
        const int s = segment(c);
        const int x = (n == 1 && s == AVERAGE) ? 395 : 75 + c * width;
        const bool average = s == AVERAGE;
        const bool active = average || (mask & (1u << s)) != 0;
        const COLORREF colour = active ? WHITE : GREY;

        if (pictures.back)
            pictures.back->DrawTransp2(dc, x, BAR_TOP_Y);
        // A value beyond the full scale draws a full bar.
        const int32_t shown = std::clamp<int32_t>(v.value[s], -scale, scale);
        const int y = SignedScaleY(shown, scale);
        CMemBmp* fill = active ? pictures.top : pictures.topGray;
        if (shown >= 0)
            ClippedKeyedCopy(dc, fill, RECT{x, y, x + BAR_WIDTH, 287},
                             POINT{0, FILL_ZERO_ROW + static_cast<LONG>((static_cast<int64_t>(shown) * -114) / scale)});
        else
            ClippedKeyedCopy(dc, fill, RECT{x, 285, x + BAR_WIDTH, y}, POINT{0, FILL_ZERO_ROW});

        DrawSensorBarMark(dc, x, scale, v.max[s], YELLOW, 0);
        DrawSensorBarMark(dc, x, scale, v.min[s], YELLOW, 0);

        if (average) {
            Label(dc, x + 10, 380, TIDStringLang(TID_AVG), WHITE);
        } else {
            CString number;
            number.Format(L"%u", static_cast<unsigned>(s + 1));
            Label(dc, s + 1 >= 10 ? x + 11 : x + 15, 380, number, colour);
        }

        const int32_t value = v.value[s];
        const unsigned m = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
        CString text;
        if (value >= 0) {
            text.Format(L"%u.%u", m / 10, m % 10);
            Label(dc, value > 99 ? x + 8 : x + 11, 289, text, colour);
        } else {
            text.Format(L"-%u.%u", m / 10, m % 10);
            Label(dc, value < -99 ? x + 3 : x + 10, 270, text, colour);
        }
    }
    if (hold)
        DrawTextNormal(dc, 98, 173, 16, TIDStringLang(TID_ON_HOLD), YELLOW);
}
