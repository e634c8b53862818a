// The Information rows, the log and maintenance pages and the header of the
// device screen, by their texts (the headless text-draw log) and sampled
// pixels.
#include <gtest/gtest.h>

#include <thread>

#include "core/logs.h"
#include "device/deviceparts.h"
#include "device/refreshlist.h"
#include "page_fixture.h"
#include "tests/support/devicescreen_test_access.h"
#include "tests/support/test_program.h"
#include "tests/support/test_screen_pictures.h"

namespace {

// Joins the three column texts with "|", so one comparison also proves which columns are empty:
// "None||" has neither minimum nor maximum. A missing record fails the test here and returns a
// text that no expectation matches.
std::wstring Value(CZTDevice& dev, uint32_t qid) {
    ParamRowTexts t;
    const ParamRecord* rec = dev.GetParamByQid(static_cast<int>(qid));
    EXPECT_NE(rec, nullptr) << qid;
    if (!rec || !ComposeParamRow(dev, *rec, t))
        return L"<empty>";
    return t.value.str() + L"|" + t.minimum.str() + L"|" + t.maximum.str();
}

// The record's unit text with its leading blank, or nothing.
std::wstring Unit(CZTDevice& dev, uint32_t qid) {
    // Expected texts take their unit from the parameter lookup, so the tests do not depend on its
    // wording. The device must have the record, as the result of the search is dereferenced.
    CString name;
    CString unit;
    DeviceParts::Params(dev).m_Param.GetParamNameAndUnit(*dev.GetParamByQid(static_cast<int>(qid)), name, unit, TRUE);
    return unit.IsEmpty() ? std::wstring() : L" " + unit.str();
}

}  // namespace

TEST_F(PageTest, DeviceRulesGiveTheValueMinimumAndMaximumTexts) {
    CZTDevice& bar = Bar();
    CZTDevice& sensor = Sensor();
    // The paired sensor on unit 7 is connected and running.
    EXPECT_EQ(Value(bar, 43), L"-12,3" + Unit(bar, 43) + L"||");
    // The second reading of a pair stands in the minimum column, with its own sign and unit.
    EXPECT_EQ(Value(bar, 44), L"-25,0" + Unit(bar, 44) + L"|+31,0" + Unit(bar, 44) + L"|");
    // The maximum column holds the span of the two readings: 30 - (-12) = 42.
    EXPECT_EQ(Value(bar, 46), L"-12" + Unit(bar, 46) + L"|+30" + Unit(bar, 46) + L"|(42" + Unit(bar, 46) + L")");
    // Efficiency: the target in parentheses only while the control byte is 1.
    EXPECT_EQ(Value(bar, 45), L"71" + Unit(bar, 45) + L"|(80" + Unit(bar, 45) + L")|");
    // Only the control byte changes, not the record: the value 71 stays and the target disappears
    // together with its unit.
    DeviceParts::Requests(bar).m_ControlByte = 2;
    EXPECT_EQ(Value(bar, 45), L"71" + Unit(bar, 45) + L"||");
    // The sensor's peak pair.
    EXPECT_EQ(Value(sensor, 40), L"-4,1" + Unit(sensor, 40) + L"|+1,2" + Unit(sensor, 40) + L"|");
    // Segment list: bits 0, 1 and 3.
    EXPECT_EQ(Value(sensor, 38), L"1,2,4" + Unit(sensor, 38) + L"||");
    // The decimal character follows DateFormat.
    TheSettings().DateFormat = 1;
    EXPECT_EQ(Value(bar, 43), L"-12.3" + Unit(bar, 43) + L"||");
}

TEST_F(PageTest, PairedSensorMessagesReplaceTheMeasuredRows) {
    CZTDevice& bar = Bar();
    struct Case {
        // Units 0 and 31 give the same message whatever the sensor's state; unit 7 is the sensor
        // itself, and there its state decides.
        uint32_t pairedUnit;
        int32_t sensorState;
        const wchar_t* message;
    } cases[] = {
        {0, DEVSTATE_RUNNING, L"No paired sensor defined."},
        {31, DEVSTATE_RUNNING, L"No paired sensor defined."},
        {7, DEVSTATE_LOST, L"Paired sensor not connected."},
        {7, DEVSTATE_RESTARTED, L"Paired sensor not connected."},
    };
    // Each case sets both sides of the pairing: the unit number in the bar's QID 35 and the state
    // of the sensor. QID 44 otherwise fills two columns, so its empty minimum shows that the
    // message replaces the whole row.
    for (const Case& c : cases) {
        bar.EditRecord(*bar.GetParamByQid(35), [&](ParamRecord& rec) { rec.VALUE = c.pairedUnit; });
        Sensor().SetDevState(c.sensorState);
        SCOPED_TRACE(c.pairedUnit);
        // No unit and no minimum text.
        EXPECT_EQ(Value(bar, 43), std::wstring(c.message) + L"||");
        EXPECT_EQ(Value(bar, 44), std::wstring(c.message) + L"||");
    }
    bar.EditRecord(*bar.GetParamByQid(35), [&](ParamRecord& rec) { rec.VALUE = 0; });
    // Only the first four characters are compared, which leaves open whether a unit follows.
    EXPECT_EQ(Value(bar, 35).substr(0, 4), L"None");
}

TEST_F(PageTest, GeneralRulesByTypeAndViewAs) {
    CZTDevice& c = Charger();
    struct Case {
        // QID, TYPE, VIEW_AS and value, in this order. The value is read by type and view: 15 as a
        // negative number with one decimal gives -1,5, and 0x0A01A8C0 as an address is read from
        // the low byte up, C0 A8 01 0A, giving 192.168.1.10.
        ParamSpec record;
        // Used by the runtime, whose days are in the value: 0x0504 has 4 hours in the low byte and
        // 5 minutes in the next, so a value of 3 reads "3 days 04:05".
        uint32_t dflt;  // value bytes b4..b6
        // Without the unit, which the loop appends.
        std::wstring expected;
    } cases[] = {
        {{200, 6, 19, 60}, 0, L"+ 60/40 -"},
        {{201, 6, 23, 12}, 0, L"V1.2"},
        {{202, PARAM_TYPE_NEG_UINT8, 4, 15}, 0, L"-1,5"},
        {{203, PARAM_TYPE_POS_UINT8, 25, 7}, 0, L"+7"},
        {{204, PARAM_TYPE_DATETIME, 0, 0}, 0, L"None"},
        {{205, PARAM_TYPE_DATETIME, 0, 0x000C07EA}, 0, L"Invalid"},  // 2026, month 12, day 0
        {{206, 6, 34, 0}, 0, L"English"},
        {{207, 6, 34, 1}, 0, L"Deutsch (German)"},
        {{208, 6, 34, 9}, 0, L"UNKNOWN (UNKNOWN)"},
        {{209, PARAM_TYPE_ONOFF, 0, 1}, 0, L"On"},
        {{210, PARAM_TYPE_ONOFF, 0, 7}, 0, L"UNKNOWN"},
        {{211, 6, 22, 2}, 0, L"DD.MM.YYYY"},
        {{212, 6, 7, 255}, 0, L"0xFF"},
        {{213, 6, 36, 4567}, 0, L"00004567"},
        {{214, PARAM_TYPE_RUNTIME, 0, 3}, 0x0504, L"3 days 04:05"},
        {{215, PARAM_TYPE_RUNTIME, 0, 1}, 0, L"1 day 00:00"},
        {{216, 29, 0, 0x0A01A8C0}, 0, L"192.168.1.10"},
        {{217, 6, 39, 7}, 0, L"Debug Messages"},
        {{218, 6, 17, 9}, 0, L"UNKNOWN"},
        {{219, 6, 24, 2}, 0, L"Charger A"},
        {{220, 6, 24, 0}, 0, L"None"},
        {{221, 6, 24, 3}, 0, L"Not connected"},  // a device object without a name
        {{222, PARAM_TYPE_INT8, 25, static_cast<uint32_t>(-5)}, 0, L"-5"},
        {{223, 6, 33, 0}, 0, L"Off"},
        {{224, 6, 17, 4}, 0, L"TestMode"},
        {{225, 6, 17, 3}, 0, L"CLFB"},
    };
    for (const Case& k : cases) {
        const ParamRecord& r = AddParam(c, k.record);
        // The default is written once the record is in the device, and before the row is composed
        // from it.
        c.EditRecord(r, [&](ParamRecord& rec) { rec.VALUE_DFLT = k.dflt; });
        SCOPED_TRACE(k.record.qid);
        ParamRowTexts t;
        ASSERT_TRUE(ComposeParamRow(c, r, t));
        CString name;
        CString unit;
        DeviceParts::Params(c).m_Param.GetParamNameAndUnit(r, name, unit, TRUE);
        // The blank is added only together with a unit; a text without one must match exactly,
        // with nothing trailing.
        EXPECT_EQ(t.value.str(), k.expected + (unit.IsEmpty() ? L"" : L" " + unit.str()));
    }
}

// Joined in full, the four names would take 9 + 3 * (3 + 18) = 72 characters, well past the limit.
TEST_F(PageTest, PairedListEndsWithDotsOnceItPasses39Characters) {
    CZTDevice& c = Charger();
    const char* names[] = {"Long device name 1", "Long device name 2", "Long device name 3"};
    for (int i = 0; i < 3; ++i)
        SetName(PortDevices[8 + i], names[i]);                     // units 9, 10, 11
    // One unit number per byte, low byte first, so unit 2, "Charger A", leads the list. Unit n is
    // PortDevices[n - 1], which is why the names went to index 8 and up.
    const ParamRecord& r = AddParam(c, {230, 6, 35, 0x0B0A0902});  // units 2, 9, 10, 11
    ParamRowTexts t;
    ASSERT_TRUE(ComposeParamRow(c, r, t));
    // 9 characters of the first name, 3 of the separator and 16 of the second name make these 28;
    // where exactly the cut falls after them is left open.
    EXPECT_EQ(t.value.Left(28).str(), L"Charger A + Long device name");
    EXPECT_EQ(t.value.Right(3).str(), L"...");
    // The limit of 39 counts the names and separators; the three dots come on top of it.
    EXPECT_LE(t.value.GetLength(), 39 + 3);
    // The named units are cleared again, so they exist only for this test.
    for (int i = 0; i < 3; ++i)
        ClearDevice(PortDevices[8 + i]);
}

TEST_F(PageTest, InformationRowsAtTheirPositionsWithTheirLines) {
    CInfoSettingsDlg dlg(TestProgram(), TestScreenPictures(), TheSettings(), TheUserSession());
    dlg.SetDevice(&Bar());
    DeviceScreenTestAccess::Tab(dlg) = TAB_INFORMATION;
    DeviceScreenTestAccess::Page(dlg) = 1;
    DeviceScreenTestAccess::PageCount(dlg) = 2;
    // In row order. The fourth, QID 45, is taken out again below, and the seventh, QID 33, lies
    // past the six rows of page 1, so neither is among the cells checked.
    const uint32_t qids[] = {43, 44, 46, 45, 32, 35, 33};
    for (int i = 0; i < 7; ++i)
        TestProgram().Refresh.RefreshParamList[i].store(Bar().GetParamByQid(static_cast<int>(qids[i])));
    TestProgram().Refresh.RefreshParamList[3].store(nullptr);  // an empty row keeps the rows below in place
    PageDC page;
    dlg.DrawPage(page.dc);
    const auto log = Drawn();
    // The row each QID must appear in. Rows 4 and 5 follow the gap, so they show that an empty
    // slot does not move later rows up.
    struct Cell {
        uint32_t qid;
        int row;
    } cells[] = {{43, 0}, {44, 1}, {46, 2}, {32, 4}, {35, 5}};
    for (const Cell& c : cells) {
        ParamRowTexts t;
        // The expected texts come from the same function that fills the rows: this test is about
        // positions, not wording.
        ComposeParamRow(Bar(), *Bar().GetParamByQid(static_cast<int>(c.qid)), t);
        SCOPED_TRACE(c.qid);
        const TextDrawRecord* name = Find(log, t.name.str());
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(name->x, 20);
        // Rows are 55 apart from 157 on, so row 4 stands at 377.
        EXPECT_EQ(name->y, 157 + 55 * c.row);
        const TextDrawRecord* value = Find(log, t.value.str());
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->x, 330);
        EXPECT_EQ(value->y, 157 + 55 * c.row);
        // The minimum and maximum columns are looked up only if the record fills them.
        if (!t.minimum.IsEmpty()) {
            const TextDrawRecord* minimum = Find(log, t.minimum.str());
            ASSERT_NE(minimum, nullptr);
            EXPECT_EQ(minimum->x, 410);
        }
        if (!t.maximum.IsEmpty()) {
            const TextDrawRecord* maximum = Find(log, t.maximum.str());
            ASSERT_NE(maximum, nullptr);
            EXPECT_EQ(maximum->x, 490);
        }
    }
    // Row 3 stays empty: nothing drawn at its height.
    for (const TextDrawRecord& r : log)
        EXPECT_NE(r.y, 157 + 55 * 3) << std::string(r.text.begin(), r.text.end());
    // The two lines over row 0 and the line under each drawn row.
    EXPECT_EQ(page.At(200, 137), PAGE_LINE_TOP);
    EXPECT_EQ(page.At(200, 138), PAGE_LINE_TOP);
    // The line under row n is at 137 + 55 * (n + 1), so that of row 0 is at 192.
    EXPECT_EQ(page.At(200, 192), PAGE_LINE_ROW);
    EXPECT_EQ(page.At(200, 137 + 55 * 3), PAGE_LINE_ROW);  // under row 2
    // y 357, where row 3 would have its line, still has the value of an untouched pixel.
    EXPECT_EQ(page.At(200, 137 + 55 * 4), 0x00000000u);    // the empty row 3 draws no line
    EXPECT_EQ(page.At(200, 137 + 55 * 5), PAGE_LINE_ROW);  // under row 4
}

// The counter moves left as it gets longer: x 682 for "2/3", 678 for "3/12", 672 for "10/12". At
// page 100 the count is dropped and the page number stands alone at 672.
TEST_F(PageTest, PageCounterPlaces) {
    struct Case {
        int page;
        int count;
        const wchar_t* text;
        int x;
    } cases[] = {{10, 12, L"10/12", 672}, {3, 12, L"3/12", 678}, {2, 3, L"2/3", 682}, {100, 120, L"100", 672}};
    for (const Case& c : cases) {
        ui::ClearTextLog();
        PageDC page;
        PageHeaderState s;
        s.tab = TAB_MAINTENANCE;
        s.page = c.page;
        s.pageCount = c.count;
        // The header is drawn directly, without a dialog and with an empty set of pictures, as
        // only its texts are checked.
        DrawPageHeader(page.dc, Bar(), s, PageHeaderPictures{});
        const auto log = Drawn();
        const TextDrawRecord* r = Find(log, c.text);
        ASSERT_NE(r, nullptr) << c.page;
        EXPECT_EQ(r->x, c.x);
        EXPECT_EQ(r->y, 90);
    }
    // No counter on the log tabs, for a single page, or for a device neither
    // in a mode nor lost.
    ui::ClearTextLog();
    PageDC page;
    // One state is changed step by step for three draws, which all go into the same log and are
    // checked together at the end. Each draw has its own reason for showing no counter.
    PageHeaderState s;
    s.tab = TAB_ACTION_LOG;
    s.pageCount = 3;
    DrawPageHeader(page.dc, Bar(), s, PageHeaderPictures{});
    s.tab = TAB_INFORMATION;
    s.pageCount = 1;
    DrawPageHeader(page.dc, Bar(), s, PageHeaderPictures{});
    DeviceParts::Status(Bar()).m_StatusByte = 0;
    // Back to several pages, so that the cleared status byte alone can keep the counter away.
    s.pageCount = 3;
    DrawPageHeader(page.dc, Bar(), s, PageHeaderPictures{});
    for (const TextDrawRecord& r : Drawn())
        EXPECT_NE(r.y, 90);
}

TEST_F(PageTest, HeaderTilesAndIconsByStateAndKind) {
    CInfoSettingsDlg dlg(TestProgram(), TestScreenPictures(), TheSettings(), TheUserSession());
    // The cases also fix which condition wins: a lost device is red although its status byte says
    // run, and a restarted one with an alarm is yellow. The swap setting turns the running tile
    // from blue to green.
    struct Case {
        CZTDevice* dev;
        int32_t state;
        uint8_t status;
        int swap;
        DevPicture tile;  // DEVPIC_COUNT: none
        int faceX;
    } cases[] = {
        {&Bar(), DEVSTATE_RUNNING, CONTROL_MODE_RUN, 0, DEVPIC_TILE94_BLUE_RUN, 65},
        {&Bar(), DEVSTATE_RUNNING, CONTROL_MODE_RUN, 1, DEVPIC_TILE94_GREEN_RUN, 65},
        {&Bar(), DEVSTATE_LOST, CONTROL_MODE_RUN, 0, DEVPIC_TILE94_RED, 65},
        {&Bar(), DEVSTATE_RESTARTED, STATUS_ALARM | CONTROL_MODE_RUN, 0, DEVPIC_TILE94_YELLOW, 65},
        {&Charger(), DEVSTATE_STANDBY, CONTROL_MODE_STANDBY | STATUS_WARNING, 0, DEVPIC_TILE94_YELLOW, 65},
        {&MainUnit(), DEVSTATE_RUNNING, CONTROL_MODE_STANDBY, 0, DEVPIC_TILE49_GREEN_STANDBY, 20},
    };
    for (const Case& c : cases) {
        c.dev->SetDevState(c.state);
        DeviceParts::Status(*c.dev).m_StatusByte = c.status;
        TheSettings().SwapStandbyRunColors = c.swap;
        dlg.SetDevice(c.dev);
        DeviceScreenTestAccess::Tab(dlg) = TAB_ACTION_LOG;
        // Starts from a known fill colour, so a tile that was not drawn leaves that colour at the
        // sampled point.
        PageDC page(0x00123456);
        dlg.DrawPage(page.dc);
        // The tile is drawn opaque: its top-right pixel shows at (20 + w - 1, 82).
        CMemBmp* tile = TestScreenPictures().DevPictures[c.tile];
        ASSERT_NE(tile, nullptr);
        const int w = tile->GetWidth();
        // GetPixel reads through the tile's memory DC, so the bitmap is selected there for this
        // one read, after the page has been drawn, and released at once.
        tile->Select();
        const COLORREF expected = GetPixel(tile->GetMemDC(), w - 1, 0);
        tile->DeSelect();
        // The tile's left edge is at x 20, so its last column is 20 + w - 1; a tile 94 wide would
        // be sampled at 113.
        EXPECT_EQ(page.At(20 + w - 1, 82), expected) << c.tile;
    }
    TheSettings().SwapStandbyRunColors = 0;
    // The panel: no tile, the environment icon, the name at x 71.
    ui::ClearTextLog();
    // The same dialog goes on to the panel and is still on the Action log tab.
    dlg.SetDevice(&PanelDevice());
    PageDC page(0x00123456);
    dlg.DrawPage(page.dc);
    const auto log = Drawn();
    const TextDrawRecord* name = Find(log, L"Ostrel Manager");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->x, 71);
    EXPECT_EQ(name->y, 95);
}

TEST_F(PageTest, LogPagesShowTheRingNewestFirst) {
    CInfoSettingsDlg dlg(TestProgram(), TestScreenPictures(), TheSettings(), TheUserSession());
    dlg.SetDevice(&Bar());
    DeviceScreenTestAccess::Tab(dlg) = TAB_ACTION_LOG;
    PageDC page;
    dlg.DrawPage(page.dc);
    auto log = Drawn();
    // The bar's three entries by descending time, the order in which they must stand from the top.
    const wchar_t* newestFirst[] = {L"15-12-2026 08:12:40 INF Warnings cleared", L"15-12-2026 08:10:12 WRN Clean bar",
                                    L"15-12-2026 08:00:01 INF Device connected"};
    for (int i = 0; i < 3; ++i) {
        const TextDrawRecord* r = Find(log, newestFirst[i]);
        ASSERT_NE(r, nullptr) << i;
        EXPECT_EQ(r->x, 20);
        EXPECT_EQ(r->y, 157 + 30 * i);
    }
    // Every ring line exists: the other seven are empty, with their separators.
    int lines = 0;
    // Empty texts are left out of the count, because an unused ring line may still be drawn as
    // one.
    for (const TextDrawRecord& r : log)
        if (!r.text.empty() && r.x == 20)
            ++lines;
    EXPECT_EQ(lines, 3);
    // Ten separators, 30 apart from y 184 to 454, whether or not the line above them has text.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(page.At(400, 184 + 30 * i), PAGE_LINE_ROW) << i;

    // A wrapped ring (12 lines pushed): lines 12 down to 3.
    for (int i = 1; i <= 12; ++i) {
        CString line;
        line.Format(L"line %d", i);
        DeviceParts::Logs(Bar()).m_DataLog.PushRecentLine(line);
    }
    ui::ClearTextLog();
    DeviceScreenTestAccess::Tab(dlg) = TAB_DATA_LOG;
    PageDC second;
    dlg.DrawPage(second.dc);
    log = Drawn();
    for (int i = 0; i < 10; ++i) {
        CString line;
        line.Format(L"line %d", 12 - i);
        const TextDrawRecord* r = Find(log, line.str());
        ASSERT_NE(r, nullptr) << i;
        EXPECT_EQ(r->y, 157 + 30 * i);
    }
    // The newest of the overwritten lines must be gone, not merely pushed further down.
    EXPECT_EQ(Find(log, L"line 2"), nullptr);

    // The panel's Data log tab draws nothing at all; its Action log is the
    // system log.
    ui::ClearTextLog();
    // The tab is still Data log from the step before. Header texts above y 137 are allowed,
    // anything lower is not.
    dlg.SetDevice(&PanelDevice());
    PageDC panel(0x00123456);
    dlg.DrawPage(panel.dc);
    for (const TextDrawRecord& r : Drawn())
        EXPECT_LT(r.y, 137);
    // The first separator of a log page would be here; the fill colour shows that not even the
    // lines were drawn.
    EXPECT_EQ(panel.At(400, 184), 0x00123456u);
}

// The rows offered depend on the kind of device, the sub-page and the user level, so each case
// sets all of these and the warning mask before drawing.
TEST_F(PageTest, MaintenanceRowsByKindAndLevel) {
    struct Case {
        CZTDevice* dev;
        int subPage;
        int level;
        uint32_t warnings;
        // Only the rows listed are checked; others on the same sub-page are neither required nor
        // ruled out.
        std::vector<std::pair<int, std::wstring>> rows;  // row, text (x 20 unless at 400)
    } cases[] = {
        {&Bar(), 1, 3, 1u << 6, {{0, L"Disconnect device"}, {4, L"Restore factory settings"}, {5, L"Calibrate bar"}}},
        {&Bar(), 2, 6, 0, {{0, L"Reboot device"}, {1, L"Update firmware"}, {3, L"RESET SYSID"}}},
        {&PanelDevice(), 1, 4, 0, {{5, L"Scan Ext. Boxes"}}},
        {&PanelDevice(), 2, 5, 0, {{4, L"Reread Version"}}},
        {&PanelDevice(), 3, 2, 0, {{0, L"Save HMI settings"}, {1, L"Restore HMI settings"}}},
    };
    for (const Case& c : cases) {
        ui::ClearTextLog();
        TheUserSession().CurrentUserLevel = c.level;
        DeviceParts::Status(*c.dev).m_WarningMask = c.warnings;
        PageDC page;
        // The last argument is the calibration progress in percent, which returns as "(40%)" in
        // the state text below.
        DrawMaintenanceRows(page.dc, *c.dev, TheUserSession(), c.subPage, 40);
        const auto log = Drawn();
        for (const auto& [row, text] : c.rows) {
            const TextDrawRecord* r = Find(log, text);
            ASSERT_NE(r, nullptr) << std::string(text.begin(), text.end());
            EXPECT_EQ(r->x, 20);
            EXPECT_EQ(r->y, 157 + 55 * row);
        }
    }
    // The calibration state beside row 5 while the calibration runs.
    const TextDrawRecord* state = nullptr;
    ui::ClearTextLog();
    TheUserSession().CurrentUserLevel = 3;
    DeviceParts::Status(Bar()).m_WarningMask = 1u << 6;
    PageDC page;
    DrawMaintenanceRows(page.dc, Bar(), TheUserSession(), 1, 40);
    // Kept in a variable because state points into it and is used after the loop.
    const auto log = Drawn();
    for (const TextDrawRecord& r : log)
        if (r.x == 400)
            state = &r;
    ASSERT_NE(state, nullptr);
    // Only the percentage and the dots are compared; the words before them are left open.
    EXPECT_NE(state->text.find(L"(40%)..."), std::wstring::npos);
    EXPECT_EQ(state->y, 157 + 55 * 5);
    // Below Advanced, or for a lost bar, no calibration row.
    ui::ClearTextLog();
    // The warning mask still has bit 6 set and the bar is unchanged, so the lower level alone
    // removes the row.
    TheUserSession().CurrentUserLevel = 2;
    DrawMaintenanceRows(page.dc, Bar(), TheUserSession(), 1, 40);
    EXPECT_EQ(Find(Drawn(), L"Calibrate bar"), nullptr);
    TheUserSession().CurrentUserLevel = 0;
}

// Each of the panel's live message counters shows its own count of the link.
TEST_F(PageTest, PanelLiveCountersShowTheirOwnCounts) {
    CZTDevice& panel = PanelDevice();
    // Ties each QID to a counter by pointer to member, so that setting, checking and restoring all
    // run over one table and cannot drift apart.
    const std::pair<uint16_t, std::atomic<uint32_t> LinkCounters::*> rows[] = {
        {51, &LinkCounters::QlxMsgCount},     {52, &LinkCounters::QlxMsgFeCount},
        {53, &LinkCounters::QlxMsgToCount},   {54, &LinkCounters::BelIoMsgCount},
        {55, &LinkCounters::BelIoMsgRxCount}, {56, &LinkCounters::BelIoMsgFeCount},
        {57, &LinkCounters::BelIoMsgToCount},
    };
    // Each counter gets a number of its own, 1001 to 1007, so a row that reads its neighbour's
    // counter shows a wrong number.
    uint32_t before[std::size(rows)] = {}, value = 1001;
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        // The old count is saved before it is overwritten, as Counters is shared and gets its
        // counts back at the end.
        before[i] = (Counters.*rows[i].second).load();
        (Counters.*rows[i].second) = value++;
    }
    // Starts again at 1001 and walks the table in the same order, so each row expects the number
    // its counter was given.
    value = 1001;
    for (const auto& [qid, counter] : rows) {
        SCOPED_TRACE(qid);
        // The record's own value is 0, so the expected number can come only from the live counter.
        const ParamRecord& live =
            AddParam(panel, {qid, PARAM_TYPE_UINT32, 25, 0, 0, 0, PARAM_RDWR_READ | PARAM_RDWR_LIVE});
        ParamRowTexts t;
        ASSERT_TRUE(ComposeParamRow(panel, live, t));
        // All the numbers have four digits; whatever follows them, such as a unit, is not
        // compared.
        EXPECT_EQ(t.value.Left(4).str(), std::to_wstring(value++));
    }
    for (std::size_t i = 0; i < std::size(rows); ++i)
        (Counters.*rows[i].second) = before[i];
}

TEST_F(PageTest, PanelLiveValuesAndAddress) {
    CZTDevice& panel = PanelDevice();
    const uint32_t before = Counters.QlxMsgCount.load();
    Counters.QlxMsgCount = 4711;
    const ParamRecord& live = AddParam(panel, {51, PARAM_TYPE_UINT32, 25, 0, 0, 0, PARAM_RDWR_READ | PARAM_RDWR_LIVE});
    ParamRowTexts t;
    ASSERT_TRUE(ComposeParamRow(panel, live, t));
    EXPECT_EQ(t.value.Left(4).str(), L"4711");
    // The count is put back as soon as the row is composed; the address below does not depend on
    // it.
    Counters.QlxMsgCount = before;
    // The address row reads the cache of the interface query: a dotted
    // address (loopback at least) or the start value.
    const ParamRecord& address = AddParam(panel, {36, PARAM_TYPE_TEXT, 0, 0});
    // Must come before the row is composed, as the row shows what this query left in the cache and
    // does not query by itself.
    RefreshPanelAddress();
    ASSERT_TRUE(ComposeParamRow(panel, address, t));
    // Whether an address is found depends on the machine running the test, so both outcomes are
    // accepted: the cached address at the start of the text, or the start value.
    CString cached;
    if (CachedPanelAddress(cached))
        EXPECT_EQ(t.value.Left(cached.GetLength()), cached);
    else
        EXPECT_EQ(t.value.Left(7).str(), L"0 or so");
}

TEST_F(PageTest, SensorCopyWaitsBoundedWhileThePollThreadHoldsTheValues) {
    CZTDevice& sensor = Sensor();
    SegmentValues copy;
    // A first copy with the lock free gives the values the later checks are measured against.
    ASSERT_TRUE(CopySegmentValues(sensor, copy));
    EXPECT_EQ(copy.value[0], 25);
    EXPECT_EQ(copy.min[3], -46);
    // While another thread holds the lock the copy gives up and leaves the
    // last good copy as it was.
    std::atomic<bool> held{false};
    // Two flags fix the order: held tells this thread that the lock is taken, release tells the
    // other one when to let it go.
    std::atomic<bool> release{false};
    std::thread poll([&] {
        // The lock has to be held by another thread: trying to lock a std::mutex that the calling
        // thread already owns is undefined behaviour.
        std::lock_guard<std::mutex> guard(DeviceParts::Measured(sensor).m_SensorLock);
        held = true;
        while (!release)
            std::this_thread::yield();
    });
    // Without this wait the copy could run before the lock is taken and succeed.
    while (!held)
        std::this_thread::yield();
    // A mark that differs from the sensor's 25, so that any write to the copy would show.
    copy.value[0] = 999;
    // EXPECT, not ASSERT: the test has to go on to release and join, since destroying a joinable
    // std::thread ends the program.
    EXPECT_FALSE(CopySegmentValues(sensor, copy));
    EXPECT_EQ(copy.value[0], 999);
    release = true;
    // After the join the guard is gone, so the next copy is certain to find the lock free.
    poll.join();
    EXPECT_TRUE(CopySegmentValues(sensor, copy));
    EXPECT_EQ(copy.value[0], 25);
}

// The same QID follows different rules in different products: QID 7 with value 0 reads
// "CALIBRATION REQUIRED" on 0x77 and 0x78 but "0" on 0x82.
TEST_F(PageTest, EachProductsOwnRowsFollowItsParameters) {
    // The sensor on unit 7 is connected and running: a pairing with it shows
    // the readings.
    struct Case {
        uint8_t pid;
        // Often more than the row under test: the paired unit, the mode or the segment mask come
        // first, as the tested row is worded by them.
        std::vector<ParamSpec> params;
        uint32_t qid;
        // For QID 62, 123 and 45 with one decimal give "12,3 kV" and "Downstream 4,5 kV". For QID
        // 63, 20 and 30 become -2,0 and +3,0 in the first two columns. Segment list 0x5 has bits 0
        // and 2 set, hence "1,3".
        const wchar_t* texts;  // the value, minimum and maximum texts, "|" between
    } cases[] = {
        {0x75, {{32, PARAM_TYPE_UINT8, 0, 0}}, 32, L"None||"},
        {0x77, {{35, PARAM_TYPE_UINT8, 24, 0}}, 35, L"None||"},
        {0x77, {{7, PARAM_TYPE_UINT8, 0, 0}}, 7, L"CALIBRATION REQUIRED||"},
        {0x78, {{7, PARAM_TYPE_UINT8, 0, 0}}, 7, L"CALIBRATION REQUIRED||"},
        {0x82, {{7, PARAM_TYPE_UINT8, 0, 0}}, 7, L"0||"},
        {0x81, {{39, PARAM_TYPE_UINT8, 24, 0}}, 39, L"None||"},
        // The web voltage with the downstream reading in mode 1; a main unit
        // counts mode 1 only with QID 32 shown as its regulation mode.
        {0x78,
         {{38, PARAM_TYPE_UINT8, 24, 7}, {32, PARAM_TYPE_UINT8, 0, 1}, {62, PARAM_TYPE_INT16, 4, 123, 45}},
         62,
         L"12,3 kV|Downstream 4,5 kV|"},
        {0x82,
         {{39, PARAM_TYPE_UINT8, 24, 7}, {32, PARAM_TYPE_UINT8, 17, 1}, {58, PARAM_TYPE_INT16, 4, 123, 45}},
         58,
         L"12,3 kV|Downstream 4,5 kV|"},
        {0x89,
         {{39, PARAM_TYPE_UINT8, 24, 7}, {32, PARAM_TYPE_UINT8, 0, 1}, {58, PARAM_TYPE_INT16, 4, 123, 45}},
         58,
         L"12,3 kV||"},
        {0x82,
         {{39, PARAM_TYPE_UINT8, 24, 0}, {59, PARAM_TYPE_INT16, 4, 0, 20, 30}},
         59,
         L"No paired sensor defined.||"},
        {0x78, {{38, PARAM_TYPE_UINT8, 24, 7}, {63, PARAM_TYPE_INT16, 4, 0, 20, 30}}, 63, L"-2,0 kV|+3,0 kV|"},
        {0x78,
         {{61, PARAM_TYPE_UINT16, 25, 0, static_cast<uint32_t>(-12), 30}},
         61,
         L"-12 \u00B5A|+30 \u00B5A|(42 \u00B5A)"},
        {0x78, {{71, PARAM_TYPE_UINT8, 25, 71, 0, 80}}, 71, L"71 %|(80 %)|"},
        // A segment list reads "None" while the product's segment mask is 0.
        {0x78, {{58, PARAM_TYPE_UINT16, 0, 0}, {57, PARAM_TYPE_UINT16, 12, 0x5}}, 57, L"None||"},
        {0x78, {{58, PARAM_TYPE_UINT16, 0, 3}, {57, PARAM_TYPE_UINT16, 12, 0x5}}, 57, L"1,3||"},
        {0x89, {{57, PARAM_TYPE_UINT16, 0, 0}, {56, PARAM_TYPE_UINT16, 12, 0x5}}, 56, L"None||"},
        {0x77,
         {{35, PARAM_TYPE_UINT8, 24, 0}, {50, PARAM_TYPE_UINT16, 0, 3}, {37, PARAM_TYPE_UINT16, 12, 0x5}},
         37,
         L"No paired sensor defined.||"},
    };
    // One device object plays every product in turn.
    CZTDevice& dev = Charger();
    for (const Case& c : cases) {
        // Cleared first, because QIDs such as 7, 32 and 39 return in several cases and must not be
        // found with an earlier case's type or value.
        ClearDevice(dev);
        Connect(dev, LookupDeviceClass(c.pid), c.pid, "Product", CONTROL_MODE_RUN);
        // All parameters are added before the row is composed, since its text may depend on any of
        // them.
        for (const ParamSpec& p : c.params)
            AddParam(dev, p);
        // The product number is widened because a uint8_t would be printed as a character; the QID
        // goes back to decimal.
        SCOPED_TRACE(testing::Message() << std::hex << static_cast<unsigned>(c.pid) << std::dec << " QID " << c.qid);
        ParamRowTexts t;
        ASSERT_TRUE(ComposeParamRow(dev, *dev.GetParamByQid(static_cast<int>(c.qid)), t));
        EXPECT_EQ(t.value.str() + L"|" + t.minimum.str() + L"|" + t.maximum.str(), c.texts);
    }
}
