// The trend chart of a charger or bar: curves over the measurement ring's
// last eleven snapshots, oldest at the left, each curve drawn when its
// polarity and its own series are selected.
#include <algorithm>
#include <cstdlib>

#include "core/catalog.h"
#include "device/devicesnapshot.h"
#include "device/ztdevice.h"
#include "devicescreen/pagecontent.h"
#include "widgets/paint_nesting.h"
#include "widgets/textdraw.h"
#include "core/productid.h"
#include "core/textids.h"

namespace {

// COLORREF holds its bytes as 0x00BBGGRR, so red sits in the low byte: 0x000080FF is red 255,
// green 128, blue 0, which gives orange.
constexpr COLORREF WHITE = 0x00FFFFFF;
constexpr COLORREF RED = 0x000000FF;
constexpr COLORREF GREEN = 0x0000C000;
constexpr COLORREF BLUE = 0x00FF0000;
constexpr COLORREF YELLOW = 0x0000FFFF;
constexpr COLORREF CYAN = 0x00FFFF00;
constexpr COLORREF ORANGE = 0x000080FF;
constexpr int SOLID = 0;
constexpr int DASHED = 1;

// The choice of what to draw, made once per paint by ChooseSeries and then read by the scales, the
// axes, the legend and the curves, so all four follow the same flags. A polarity flag alone draws
// nothing: a charger curve needs its polarity and its series together.
struct Series {
    bool up = false;
    bool down = false;
    bool positive = false;
    bool negative = false;
    bool voltage = false;
    bool voltageMax = false;
    bool current = false;
    bool currentMax = false;
    bool efficiency = false;
    bool cleanLevel = false;
    // Multiplies the raw currents before they are scaled, labelled or drawn; all three must use
    // the same factor or the curve no longer fits its axis.
    int factor = 1;
    bool Currents() const { return current || currentMax; }
    // The difference curve needs both polarities. ChooseSeries sets both just for bars, so a
    // charger gets no delta.
    bool Delta() const { return positive && negative && current; }
};

// Reads the product and class from one snapshot copy, so the two belong together. A device that
// matches no branch keeps every flag false: the chart then shows a blue voltage axis at the
// smallest scale and no curves.
Series ChooseSeries(CZTDevice& dev) {
    Series s;
    const DeviceSnapshot shown = dev.Snapshot();
    const unsigned pid = shown.pid;
    const int kind = shown.deviceClass;
    if (kind == DEVCLASS_NEUTRALISER && IsBar(pid)) {
        if (const ParamRecord* mode = dev.GetParamByQid(QID_OPERATION_MODE)) {
            // Modes 0, 2 and 3 select the down set and 1 the up set, never both. With another
            // value or no record neither is set, and the bar still shows its current, efficiency
            // and clean level.
            const uint32_t m = mode->LoadValue();
            s.down = m == 0 || m == 2 || m == 3;
            s.up = m == 1;
        }
        s.positive = s.negative = true;
        s.current = true;
        s.efficiency = true;
        s.cleanLevel = true;
    } else if (kind == DEVCLASS_CHARGER) {
        s.factor = 10;
        if (pid == PID_CHARGER_81) {
            s.negative = true;
            s.voltageMax = s.currentMax = true;
        } else if (IsWebCharger(pid)) {
            s.voltage = s.voltageMax = s.current = s.currentMax = true;
            if (pid == PID_CHARGER_82) {
                s.negative = true;
            } else if (const ParamRecord* variant = dev.GetParamByQid(QID_TYPE_VERSION)) {
                // Even variants (0, 2) are negative and odd ones (1, 3) positive. Any other value
                // leaves both polarities off, so axes and legend appear without curves.
                const uint32_t v = variant->LoadValue();
                s.negative = v == 0 || v == 2;
                s.positive = v == 1 || v == 3;
            }
        }
    }
    return s;
}

// Magnitude reduced to its low 16 bits, for the peak search: -300 gives 300, and 65536 would give
// 0.
int Cut16(int64_t v) {
    return static_cast<uint16_t>(std::llabs(v));
}

// An axis label. Blue and red do not read on the dark chart: they stand on
// a field of their own, light under blue, black under red.
void Axis(HDC dc, int x, int y, const CString& text, COLORREF colour) {
    // Reserved for every colour, with two pixels to spare on each side. DrawTrend draws its axes
    // before its curves, so these places are taken by the time the curves come.
    ReserveChartLabel(RECT{x - 2, y, x + TextWidth(14, 0, text) + 2, y + 17});
    if (colour == BLUE || colour == RED) {
        // The field must fit the text, so the text is measured in a font of the same size as the
        // one drawn below. The old font is selected back before the delete, since GDI objects must
        // not be deleted while selected.
        HFONT font = ::CreateFont(-14, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, L"Arial");
        HGDIOBJ old = ::SelectObject(dc, font);
        SIZE size{};
        ::GetTextExtentPoint32(dc, text, text.GetLength(), &size);
        ::SelectObject(dc, old);
        ::DeleteObject(font);
        HBRUSH field = ::CreateSolidBrush(colour == BLUE ? RGB(0xE8, 0xEC, 0xF0) : RGB(0, 0, 0));
        const RECT r{x - 2, y, x + size.cx + 2, y + size.cy};
        ::FillRect(dc, &r, field);
        ::DeleteObject(field);
    }
    DrawTextNormal(dc, x, y, 14, text, colour);
}

// Prints thousandths, cut and not rounded. From scale 300 up the thirds are multiples of 100, so
// one decimal loses nothing: scale 1500 gives 0.5 and 1.0. Smaller scales need two: scale 60 gives
// 0.02 and 0.04.
CString CurrentLabel(int value, int scale) {
    CString out;
    const unsigned v = static_cast<unsigned>(value);
    if (scale >= 300)
        out.Format(L"%u.%01u", v / 1000, (v % 1000) / 100);
    else
        out.Format(L"%u.%02u", v / 1000, (v % 1000) / 10);
    return out + TIDStringLang(TID_UNIT_MA);
}

// Puts a value at or below zero whichever sign it was stored with: 120 and -120 both give -120.
int Negated(int64_t product) {
    return static_cast<int>(product > 0 ? -product : product);
}

}  // namespace

// Full scale for a peak, in tenths of the labelled unit. The limits run from high to low and the
// first one reached wins, so their order matters. A peak equal to a limit moves up a step: 199
// gives 200, 200 gives 300. Peaks above 600 stay at 600.
int TrendVoltageScale(int m) {
    static constexpr int limits[][2] = {{500, 600}, {400, 500}, {300, 400}, {200, 300},
                                        {150, 200}, {100, 150}, {50, 100}};
    for (const auto& l : limits)
        if (m >= l[0])
            return l[1];
    return 50;
}

// Works as the voltage scale does. Each scale divides by three without remainder, which the labels
// at one and two thirds rely on.
int TrendCurrentScale(int c) {
    static constexpr int limits[][2] = {{1200, 1500}, {900, 1200}, {600, 900}, {300, 600}, {150, 300}, {60, 150}};
    for (const auto& l : limits)
        if (c >= l[0])
            return l[1];
    return 60;
}

// Picks the series, finds the peaks, then draws axes, legend and curves in that order. The hold
// flag adds a text at the end and changes nothing in the data shown.
void DrawTrend(HDC dc, CZTDevice& dev, bool hold) {
    if (!dc)
        return;
    PaintNestingScope nesting;
    const Series s = ChooseSeries(dev);
    // The value labels keep clear of the axis labels and of each other.
    BeginChartLabels();
    // Ends the label bookkeeping however the function is left, including by an exception.
    struct LabelsEnd {
        ~LabelsEnd() { EndChartLabels(); }
    } labelsEnd;
    // A copy of the ring: the poll thread clears it when the device is lost.
    MeasuredSnapshot ring[SNAPSHOT_RING_SIZE];
    uint32_t index = 0;
    uint32_t filled = 0;
    dev.CopySnapshotRing(ring, index, filled);
    const int f = s.factor;

    // Both polarities count towards the peaks even if one is drawn, and for the web voltages the
    // Max and Min values stand for the middle curve.
    int peak = 0;
    int currentPeak = 0;
    for (int i = 0; i < SNAPSHOT_RING_SIZE; ++i) {
        const MeasuredSnapshot& m = ring[i];
        if (s.up)
            peak = std::max({peak, Cut16(m.WebVoltage2Max), Cut16(m.WebVoltage2Min)});
        if (s.down)
            peak = std::max({peak, Cut16(m.WebVoltageMax), Cut16(m.WebVoltageMin)});
        if (s.voltage)
            peak = std::max({peak, Cut16(m.VoltPos), Cut16(m.VoltNeg)});
        if (s.voltageMax)
            peak = std::max({peak, Cut16(m.VoltPosMax), Cut16(m.VoltNegMax)});
        // The factor comes after the 16-bit cut, so the product may exceed 65535. A charger's raw
        // 25 counts as 250 and selects scale 300.
        if (s.current)
            currentPeak = std::max({currentPeak, f * Cut16(m.CurrPos), f * Cut16(m.CurrNeg)});
        if (s.currentMax)
            currentPeak = std::max({currentPeak, f * Cut16(m.CurrPosMax), f * Cut16(m.CurrNegMax)});
    }
    const int vScale = TrendVoltageScale(peak);
    const int cScale = TrendCurrentScale(currentPeak);

    const CString kv = TIDStringLang(TID_UNIT_KV);
    // The axis takes the colour of the voltage curves it measures.
    const COLORREF vColour = s.up ? RED : s.down ? GREEN : BLUE;
    CString top;
    top.Format(L"%u%s", static_cast<unsigned>(vScale / 10), kv.GetString());
    Axis(dc, 34, 163, top, vColour);
    Axis(dc, 41, 277, L"0" + kv, vColour);
    Axis(dc, 29, 391, L"-" + top, vColour);
    if (s.Currents()) {
        // Top, zero and bottom labels lie 114 pixels apart (163, 277, 391), so a third is 38
        // pixels: 201 and 239 above zero, 315 and 353 below.
        const int t = cScale / 3;
        Axis(dc, 34, 201, CurrentLabel(2 * t, cScale), YELLOW);
        Axis(dc, 34, 239, CurrentLabel(t, cScale), YELLOW);
        Axis(dc, 29, 315, L"-" + CurrentLabel(t, cScale), YELLOW);
        Axis(dc, 29, 353, L"-" + CurrentLabel(2 * t, cScale), YELLOW);
    }
    // The percent axis spans the same height, which puts 50% level with the zero of the other
    // axes.
    if (s.efficiency) {
        Axis(dc, 740, 163, L"100%", CYAN);
        Axis(dc, 748, 277, L"50%", CYAN);
        Axis(dc, 756, 391, L"0%", CYAN);
    }

    int slot = 0;
    auto legend = [&](COLORREF colour, int pen, const CString& text) {
        // Slots are taken in call order, so entries left out leave no gap: the first stands at 70,
        // the second at 205.
        const int x = 70 + 135 * slot++;
        DrawLegendSample(dc, x, colour, pen);
        DrawTextNormal(dc, x + 30, 405, 12, text, WHITE);
    };
    if (s.up)
        legend(RED, SOLID, L"=" + TIDStringLang(TID_UP));
    else if (s.down)
        legend(GREEN, SOLID, L"=" + TIDStringLang(TID_DOWN));
    if (s.Delta())
        legend(ORANGE, DASHED, L"=" + TIDStringLang(TID_DELTA));
    if (s.voltage)
        legend(BLUE, SOLID, L"=" + TIDStringLang(TID_VOLT));
    if (s.voltageMax)
        legend(BLUE, DASHED, L"=" + TIDStringLang(TID_VOLT_MAX));
    if (s.current)
        legend(YELLOW, SOLID, L"=" + TIDStringLang(TID_CURR));
    if (s.currentMax)
        legend(YELLOW, DASHED, L"=" + TIDStringLang(TID_CURR_MAX));
    if (s.efficiency)
        legend(CYAN, SOLID, L"=" + TIDStringLang(TID_EFF));
    if (s.cleanLevel)
        legend(CYAN, DASHED, L"=CleanBarLevel");

    const int count = static_cast<int>(std::min<uint32_t>(filled, SNAPSHOT_RING_SIZE));
    // Until the ring is full the oldest snapshot is in slot 0; afterwards it is at index, the slot
    // to be overwritten next. A full ring of eleven with index 4 is read 4 to 10, then 0 to 3.
    int a = count < SNAPSHOT_RING_SIZE || index >= SNAPSHOT_RING_SIZE ? 0 : static_cast<int>(index);
    int level = 0;
    const unsigned pid = dev.Snapshot().pid;
    // Without a record, or for a device that is not a bar, the level stays 0.
    if (const ParamRecord* clean = dev.GetParamByQid(pid == PID_DREVAN ? QID_DREVAN_CLEAN_LEVEL : QID_BAR_CLEAN_LEVEL);
        clean && IsBar(pid))
        level = static_cast<int>(clean->LoadValue());

    // Joins neighbouring snapshots, so eleven give ten segments and fewer than two give none. The
    // column counts from the left while a and b walk the ring and wrap at its end.
    for (int i = 0; i + 1 < count; ++i) {
        const int b = (a + 1) % SNAPSHOT_RING_SIZE;
        const MeasuredSnapshot& p = ring[a];
        const MeasuredSnapshot& q = ring[b];
        const auto column = static_cast<uint8_t>(i);
        if (s.up) {
            DrawGraphSegment(dc, column, vScale, p.WebVoltage2, q.WebVoltage2, 10, RED, SOLID);
            DrawGraphSegment(dc, column, vScale, p.WebVoltage2Max, q.WebVoltage2Max, 10, RED, DASHED);
            DrawGraphSegment(dc, column, vScale, p.WebVoltage2Min, q.WebVoltage2Min, 10, RED, DASHED);
        } else if (s.down) {
            DrawGraphSegment(dc, column, vScale, p.WebVoltage, q.WebVoltage, 10, GREEN, SOLID);
            DrawGraphSegment(dc, column, vScale, p.WebVoltageMax, q.WebVoltageMax, 10, GREEN, DASHED);
            DrawGraphSegment(dc, column, vScale, p.WebVoltageMin, q.WebVoltageMin, 10, GREEN, DASHED);
        }
        if (s.positive && s.voltage)
            DrawGraphSegment(dc, column, vScale, p.VoltPos, q.VoltPos, 10, BLUE, SOLID);
        if (s.positive && s.voltageMax)
            DrawGraphSegment(dc, column, vScale, p.VoltPosMax, q.VoltPosMax, 10, BLUE, DASHED);
        // Forces the negative polarity below the zero line: 350 and -350 are both drawn at -350.
        if (s.negative && s.voltage)
            DrawGraphSegment(dc, column, vScale, -std::abs(p.VoltNeg), -std::abs(q.VoltNeg), 10, BLUE, SOLID);
        if (s.negative && s.voltageMax)
            DrawGraphSegment(dc, column, vScale, -std::abs(p.VoltNegMax), -std::abs(q.VoltNegMax), 10, BLUE, DASHED);
        if (s.positive && s.current)
            DrawGraphSegment(dc, column, cScale, f * p.CurrPos, f * q.CurrPos, 1, YELLOW, SOLID);
        if (s.positive && s.currentMax)
            DrawGraphSegment(dc, column, cScale, f * p.CurrPosMax, f * q.CurrPosMax, 1, YELLOW, DASHED);
        if (s.negative && s.current)
            DrawGraphSegment(dc, column, cScale, Negated(f * p.CurrNeg), Negated(f * q.CurrNeg), 1, YELLOW, SOLID);
        if (s.negative && s.currentMax)
            DrawGraphSegment(dc, column, cScale, Negated(f * p.CurrNegMax), Negated(f * q.CurrNegMax), 1, YELLOW,
                             DASHED);
        // Takes CurrNeg with its stored sign, unlike the negative curve above: 60 and 40 give 20
        // before the factor.
        if (s.Delta())
            DrawGraphSegment(dc, column, cScale, f * (p.CurrPos - p.CurrNeg), f * (q.CurrPos - q.CurrNeg), 0, ORANGE,
                             DASHED);
        if (s.efficiency)
            DrawGraphSegment0_100(dc, column, 100, p.Efficiency, q.Efficiency, CYAN, SOLID);
        // The level is the record's present value and not part of the ring, so it forms a flat
        // line across the chart.
        if (s.cleanLevel)
            DrawGraphSegment0_100(dc, column, 100, level, level, CYAN, DASHED);
        a = b;
    }
    if (hold)
        DrawTextNormal(dc, 98, 173, 16, TIDStringLang(TID_ON_HOLD), YELLOW);
}
