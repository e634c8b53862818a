// The segment bar graph and the trend chart of the Graphics tab: columns,
// scales, bar heights and chart points against values computed by hand, and
// the bad inputs that must stay inside the chart.
#include <gtest/gtest.h>

#include <climits>

#include "device/deviceparts.h"
#include "page_fixture.h"
#include "tests/support/test_screen_pictures.h"

namespace {

constexpr COLORREF BLACK = 0x00000000;
constexpr COLORREF WHITE = 0x00FFFFFF;
constexpr COLORREF GREY = 0x00808080;
constexpr COLORREF RED = 0x000000FF;
constexpr COLORREF GREEN = 0x0000C000;
constexpr COLORREF BLUE = 0x00FF0000;

BarPictures Bars() {
    CMemBmp* const* pictures = TestScreenPictures().DevPictures;
    return BarPictures{pictures[DEVPIC_BAR_BACK], pictures[DEVPIC_BAR_TOP], pictures[DEVPIC_BAR_TOP_GRAY]};
}

// Draws the sensor's bars with its current values into a black page.
void DrawSensor(PageDC& page, CZTDevice& sensor, BarPictures pictures) {
    SegmentValues v;
    ASSERT_TRUE(CopySegmentValues(sensor, v));
    DrawSegmentBars(page.dc, sensor, v, false, pictures);
}

const TextDrawRecord* At(const std::vector<TextDrawRecord>& log, int x, int y) {
    for (const TextDrawRecord& r : log)
        if (r.x == x && r.y == y)
            return &r;
    return nullptr;
}

// A value label of the trend chart: at its place (x, y), or, where that
// would lie on an axis label or another value label, one line up or one or
// two lines down, or right of the axis labels.
const TextDrawRecord* LabelAt(const std::vector<TextDrawRecord>& log, int x, int y) {
    for (int dy : {0, -15, 16, 31})
        if (const TextDrawRecord* r = At(log, x, y + dy))
            return r;
    return x == 74 ? At(log, 88, y) : nullptr;  // the first column's, past the axis labels
}

}  // namespace

TEST_F(PageTest, SegmentFullScaleFromTheExtremes) {
    struct Case {
        int32_t lo, hi;
        int scale;
    } cases[] = {{0, 49, 50},   {-49, 0, 50},   {0, 50, 100},   {-50, 0, 100},
                 {0, 99, 100},  {0, 100, 200},  {-200, 0, 300}, {0, 299, 300},
                 {0, 300, 400}, {-400, 0, 500}, {0, 500, 600},  {INT32_MIN, INT32_MAX, 600}};
    for (const Case& c : cases)
        EXPECT_EQ(SegmentFullScale(c.lo, c.hi), c.scale) << c.lo << " " << c.hi;

    // Axis labels: extremes up to 4.9 kV give 5kV; 5.0 kV gives 10kV.
    CZTDevice& sensor = Sensor();
    for (const auto& [peak, label] : {std::pair{49, L"5kV"}, std::pair{50, L"10kV"}}) {
        for (int i = 0; i < SENSOR_VALUE_COUNT; ++i)
            DeviceParts::Measured(sensor).m_SensorValuesMax[i] = DeviceParts::Measured(sensor).m_SensorValuesMin[i] = 0;
        DeviceParts::Measured(sensor).m_SensorValuesMax[1] = peak;
        ui::ClearTextLog();
        PageDC page;
        DrawSensor(page, sensor, Bars());
        const auto log = Drawn();
        ASSERT_NE(At(log, 36, 165), nullptr);
        EXPECT_EQ(At(log, 36, 165)->text, label);
        EXPECT_EQ(At(log, 43, 279)->text, L"0kV");
        EXPECT_EQ(At(log, 32, 393)->text, std::wstring(L"-") + label);
    }
}

TEST_F(PageTest, SegmentColumnsPlacesOrderAndColours) {
    CZTDevice& sensor = Sensor();
    struct Case {
        uint16_t segments;
        uint32_t reverse;                                             // QID 50
        std::vector<std::tuple<int, std::wstring, COLORREF>> labels;  // label x, text, colour at y 380
    } cases[] = {
        // Four segments: width 160; segment 3 is not in the active mask 0x0B.
        {0x000F,
         0,
         {{90, L"1", WHITE}, {250, L"2", WHITE}, {410, L"3", GREY}, {570, L"4", WHITE}, {725, L"Avg", WHITE}}},
        // One segment: the average in the middle.
        {0x0001, 0, {{90, L"1", WHITE}, {405, L"Avg", WHITE}}},
        // Reverse order: the average first, then the segments from the highest.
        {0x000F,
         1,
         {{85, L"Avg", WHITE}, {250, L"4", WHITE}, {410, L"3", GREY}, {570, L"2", WHITE}, {730, L"1", WHITE}}},
        // Twelve segments: width 53, two-digit numbers 4 pixels further left.
        {0x0FFF,
         0,
         {{75 + 9 * 53 + 11, L"10", GREY}, {75 + 11 * 53 + 11, L"12", GREY}, {75 + 12 * 53 + 10, L"Avg", WHITE}}},
    };
    for (const Case& c : cases) {
        DeviceParts::Identity(sensor).m_nSegmentMask = c.segments;
        if (c.reverse)
            AddParam(sensor, {50, PARAM_TYPE_UINT8, 2, c.reverse});
        ui::ClearTextLog();
        PageDC page;
        DrawSensor(page, sensor, Bars());
        if (c.reverse)
            sensor.EditRecord(*sensor.GetParamByQid(50), [&](ParamRecord& rec) { rec.VALUE = 0; });
        const auto log = Drawn();
        for (const auto& [x, text, colour] : c.labels) {
            const TextDrawRecord* r = At(log, x, 380);
            ASSERT_NE(r, nullptr) << c.segments << " x " << x;
            EXPECT_EQ(r->text, text);
            EXPECT_EQ(r->color, colour) << x;
        }
    }
}

TEST_F(PageTest, BarHeightsAndValueLabelsByHand) {
    CZTDevice& sensor = Sensor();
    DeviceParts::Identity(sensor).m_nSegmentMask = 0x0003;  // two segments: columns at 75 and 395, the average at 715
    for (int i = 0; i < SENSOR_VALUE_COUNT; ++i)
        DeviceParts::Measured(sensor).m_SensorValues[i] = DeviceParts::Measured(sensor).m_SensorValuesMax[i] =
            DeviceParts::Measured(sensor).m_SensorValuesMin[i] = 0;
    DeviceParts::Measured(sensor).m_SensorValues[0] = 25;  // full scale 50: y = 286 - 25 * 114 / 50 = 229
    DeviceParts::Measured(sensor).m_SensorValuesMax[0] = 25;
    DeviceParts::Measured(sensor).m_SensorValues[1] = -30;  // y = 286 + 30 * 114 / 50 = 354
    DeviceParts::Measured(sensor).m_SensorValuesMin[1] = -30;
    PageDC page;
    // Without the background picture the black page shows the fill alone.
    const BarPictures bars = Bars();
    DrawSensor(page, sensor, BarPictures{nullptr, bars.top, bars.topGray});
    EXPECT_NE(page.At(92, 231), BLACK);
    EXPECT_NE(page.At(92, 284), BLACK);
    EXPECT_EQ(page.At(92, 226), BLACK);   // above the bar (the max mark is at 229)
    EXPECT_EQ(page.At(420, 284), BLACK);  // a negative bar starts at 285
    EXPECT_NE(page.At(412, 300), BLACK);
    EXPECT_NE(page.At(412, 352), BLACK);
    EXPECT_EQ(page.At(412, 358), BLACK);
    // The extremes' marks: yellow from x + 7 to x + 32 at y(max) and y(min).
    EXPECT_EQ(page.At(75 + 7, 229), 0x0000FFFFu);
    EXPECT_EQ(page.At(395 + 20, 354), 0x0000FFFFu);
    const auto log = Drawn();
    ASSERT_NE(At(log, 75 + 11, 289), nullptr);
    EXPECT_EQ(At(log, 75 + 11, 289)->text, L"2.5");
    ASSERT_NE(At(log, 395 + 10, 270), nullptr);
    EXPECT_EQ(At(log, 395 + 10, 270)->text, L"-3.0");
}

TEST_F(PageTest, SegmentBadInputStaysInsideTheChart) {
    CZTDevice& sensor = Sensor();
    struct Case {
        int32_t value, max, min;
        uint16_t segments;
    } cases[] = {
        {700, 50, -50, 0x0003},   // above the reported maximum
        {-700, 50, -50, 0x0003},  // below the reported minimum
        {30, 30, 30, 0x0003},     // maximum equal to the minimum
        {INT32_MAX, INT32_MAX, INT32_MIN, 0xFFFF},
        {INT32_MIN, INT32_MIN, INT32_MIN, 0xFFFF},
        {10, 0, 0, 0x0000},  // no segment reported in use
    };
    for (const Case& c : cases) {
        DeviceParts::Identity(sensor).m_nSegmentMask = c.segments;
        for (int i = 0; i < SENSOR_VALUE_COUNT; ++i) {
            DeviceParts::Measured(sensor).m_SensorValues[i] = c.value;
            DeviceParts::Measured(sensor).m_SensorValuesMax[i] = c.max;
            DeviceParts::Measured(sensor).m_SensorValuesMin[i] = c.min;
        }
        ui::ClearTextLog();
        constexpr COLORREF fill = 0x00123456;
        PageDC page(fill);
        DrawSensor(page, sensor, Bars());
        // Nothing outside the chart area (25, 150)-(780, 427).
        for (int x = 0; x < 800; x += 7) {
            EXPECT_EQ(page.At(x, 149), fill) << x;
            EXPECT_EQ(page.At(x, 428), fill) << x;
        }
        for (int y = 150; y < 428; y += 5) {
            EXPECT_EQ(page.At(24, y), fill) << y;
            EXPECT_EQ(page.At(781, y), fill) << y;
        }
        for (const TextDrawRecord& r : Drawn()) {
            EXPECT_GE(r.x, 25);
            EXPECT_LE(r.x + TextWidth(page.dc, r.text.c_str(), r.height), 780)
                << std::string(r.text.begin(), r.text.end());
        }
    }
}

TEST_F(PageTest, TrendChartOfAPositiveChargerShowsItsFourSeries) {
    CZTDevice& charger = Charger();  // 0x89, QID 4 = 1: positive
    PageDC page;
    DrawTrend(page.dc, charger, false);
    const auto log = Drawn();
    const wchar_t* legend[] = {L"=Volt.", L"=Volt.Max", L"=Curr.", L"=Curr.Max"};
    for (int k = 0; k < 4; ++k) {
        const TextDrawRecord* r = At(log, 70 + 135 * k + 30, 405);
        ASSERT_NE(r, nullptr) << k;
        EXPECT_EQ(r->text, legend[k]);
    }
    EXPECT_EQ(At(log, 70 + 135 * 4 + 30, 405), nullptr);
    // Voltage peak 290 (VoltPosMax of slot 5): full scale 300. Column 0 joins
    // slots 0 and 1; its VoltPos label 20.0 sits at y(200) - 15 = 286 - 76 - 15.
    const TextDrawRecord* volt = LabelAt(log, 74, 286 - 200 * 114 / 300 - 15);
    ASSERT_NE(volt, nullptr);
    EXPECT_EQ(volt->text, L"20.0");
    EXPECT_EQ(volt->color, BLUE);
    // Current: f = 10, peak 650: full scale 900; 300 at y(300) - 15.
    const TextDrawRecord* current = LabelAt(log, 74, 286 - 300 * 114 / 900 - 15);
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->text, L"300");
    // Five columns for six snapshots, none for the negative polarity.
    EXPECT_NE(At(log, 74 + 68 * 4, 286 - 240 * 114 / 300 - 15), nullptr);
    EXPECT_EQ(At(log, 74 + 68 * 5, 286 - 250 * 114 / 300 - 15), nullptr);
    for (const TextDrawRecord& r : log)
        if (r.x >= 74) {
            EXPECT_NE(r.text[0], L'-') << std::string(r.text.begin(), r.text.end());
        }
    // The point itself: the blue line starts at (71, y(200)).
    EXPECT_EQ(page.At(71, 286 - 200 * 114 / 300), BLUE);
}

TEST_F(PageTest, TrendCurrentAxisDecimals) {
    struct Case {
        uint16_t peak;
        const wchar_t* twoThirds;
        const wchar_t* third;
    } cases[] = {{149, L"0.10mA", L"0.05mA"}, {150, L"0.2mA", L"0.1mA"}, {1499, L"1.0mA", L"0.5mA"}};
    CZTDevice& bar = Bar();
    for (const Case& c : cases) {
        for (MeasuredSnapshot& s : DeviceParts::Measured(bar).m_SnapshotRing)
            s.CurrPos = s.CurrNeg = 0;
        DeviceParts::Measured(bar).m_SnapshotRing[3].CurrNeg = c.peak;
        ui::ClearTextLog();
        PageDC page;
        DrawTrend(page.dc, bar, false);
        const auto log = Drawn();
        ASSERT_NE(At(log, 34, 201), nullptr) << c.peak;
        EXPECT_EQ(At(log, 34, 201)->text, c.twoThirds);
        EXPECT_EQ(At(log, 34, 239)->text, c.third);
        EXPECT_EQ(At(log, 29, 315)->text, std::wstring(L"-") + c.third);
        EXPECT_EQ(At(log, 29, 353)->text, std::wstring(L"-") + c.twoThirds);
    }
    EXPECT_EQ(TrendVoltageScale(149), 150);
    EXPECT_EQ(TrendVoltageScale(150), 200);
    EXPECT_EQ(TrendVoltageScale(49), 50);
    EXPECT_EQ(TrendCurrentScale(59), 60);
    EXPECT_EQ(TrendCurrentScale(1200), 1500);
}

TEST_F(PageTest, TrendRingStartWrapAndSeriesOfABar) {
    CZTDevice& bar = Bar();
    for (int i = 0; i < SNAPSHOT_RING_SIZE; ++i)
        DeviceParts::Measured(bar).m_SnapshotRing[i].WebVoltage = 10 * (i + 1);
    struct Case {
        uint32_t count, index;
        int firstSlot;  // slot of column 0's label; -1: no curve
        int columns;
    } cases[] = {{0, 0, -1, 0}, {1, 1, -1, 0}, {2, 2, 0, 1}, {11, 4, 4, 10}, {11, 0, 0, 10}, {7, 7, 0, 6}};
    for (const Case& c : cases) {
        DeviceParts::Measured(bar).m_nSnapshotCount = c.count;
        DeviceParts::Measured(bar).m_nSnapshotIndex = c.index;
        ui::ClearTextLog();
        PageDC page;
        DrawTrend(page.dc, bar, false);
        const auto log = Drawn();
        // The Down series (QID 32 = 0): green labels of WebVoltage at column x 74 + 68 i.
        int shown = 0;
        for (int i = 0; i < 11; ++i) {
            const int slot = (c.firstSlot + i) % 11;
            const int v = 10 * (slot + 1);
            CString label;
            label.Format(L"%u.%u", static_cast<unsigned>(v / 10), static_cast<unsigned>(v % 10));
            const TextDrawRecord* r = LabelAt(log, 74 + 68 * i, SignedScaleY(v, TrendVoltageScale(60)) - 15);
            if (r && r->text == label.str() && r->color == GREEN)
                ++shown;
        }
        EXPECT_EQ(shown, c.columns) << c.count << " " << c.index;
        ASSERT_NE(At(log, 34, 163), nullptr);
        EXPECT_EQ(At(log, 34, 163)->color, GREEN);
    }
    // QID 32 = 1: the red Up series and a red voltage axis.
    bar.EditRecord(*bar.GetParamByQid(32), [&](ParamRecord& rec) { rec.VALUE = 1; });
    ui::ClearTextLog();
    PageDC page;
    DrawTrend(page.dc, bar, true);
    const auto log = Drawn();
    EXPECT_EQ(At(log, 34, 163)->color, RED);
    EXPECT_EQ(At(log, 100, 405)->text, L"=Up");
    ASSERT_NE(At(log, 98, 173), nullptr);  // on hold
    EXPECT_EQ(At(log, 98, 173)->text, L"On hold");
}
