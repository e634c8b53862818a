// The device-mode pickers and the segment mask picker: sizes, rows, labels
// and codes, the rules that disable, hide or add rows (user level, product
// id, Favorites, fieldbus, maximum), and what a touch returns.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <type_traits>
#include <string>
#include <vector>

#include "core/settings.h"
#include "device/deviceparts.h"
#include "device/globals.h"
#include "device/programstate.h"
#include "device/ztdevice.h"
#include "editor_fixture.h"
#include "popups/devicemodepickers.h"
#include "popups/segments.h"
#include "tests/support/test_link.h"
#include "tests/support/test_program.h"

namespace {

// Drives the pickers as an operator would: a table in Cases() pairs a way to build a dialog with
// the geometry and rows it should show, and the first test walks that table, opening dialogs
// through ModalRun and tapping them. The expected outcome is read from two places, the live
// window's controls while the popup is open and the dialog's m_nValue once Finish() has returned.
// User level, fieldbus parameters and the devices declared below are shared state, so a test puts
// them in place before it opens a dialog, and the fixture puts the level and the fieldbus flag
// back afterwards. The segment picker has its own tests at the end, because its value is a bit
// mask and not a row's code.
class DeviceModePickers : public ManualClockTest, protected TestLink {
protected:
    void SetUp() override {
        PanelRootWithCatalogues();
        TestProgram().Run.AppRunning = 1;
        TestProgram().Run.AppExitRequest = 0;
        // Saved first, since the tests overwrite the level of the one shared session; TearDown
        // writes it back so that later tests do not inherit, say, level 7.
        savedLevel_ = TheUserSession().CurrentUserLevel.load();
    }
    void TearDown() override {
        TheUserSession().CurrentUserLevel = savedLevel_;
        // Cleared here as well, because the fieldbus test leaves the flag at the value of its last
        // case, which is 1.
        Fieldbus.FieldbusParamsPresent = 0;
    }
    int32_t savedLevel_ = 0;
};

// What one row of a picker should look like. The state defaults to Enabled, so table entries name
// a state only when the row is disabled or hidden.
struct Row {
    int id;
    std::wstring label;
    // The value m_nValue takes when the row is touched. It need not be the row's place in the
    // popup: the third run source, Fieldbus, has code 4.
    int32_t code;
    // Hidden is stricter than invisible: the control must still exist, and it must be disabled
    // too.
    enum State { Enabled, Disabled, Hidden } state = Enabled;
};

// One picker in one situation. The rows listed may be a selection (the output case names 0, 1, 3
// and 6), and rows left out are not checked.
struct Case {
    const char* name;
    // A factory and not a dialog, because a touch on an enabled row ends the modal run and the
    // test needs a fresh dialog for the next row.
    std::function<std::unique_ptr<CChoicePickerDlg>()> make;
    int level;
    // Width and height are those of the whole popup; closeX and rowX are left edges measured from
    // the client area's origin.
    int w, h, closeX, rowX;
    std::vector<Row> rows;
};

// Wraps the building of a concrete dialog type so that different pickers fit one table. The
// optional set function is copied into the returned lambda, which outlives this call, and runs on
// the new dialog before it is shown.
template <class T> std::function<std::unique_ptr<CChoicePickerDlg>()> Make(std::function<void(T&)> set = {}) {
    return [set] {
        std::unique_ptr<T> dlg;
        // Decided at compile time, so the branch that does not fit T's constructors is discarded
        // and need not compile.
        if constexpr (std::is_constructible_v<T, const UserSession&>)
            dlg = std::make_unique<T>(TheUserSession());  // the pickers that follow the operator's level
        else
            dlg = std::make_unique<T>();
        // An empty std::function tests false here; calling it would throw.
        if (set)
            set(*dlg);
        return dlg;
    };
}

// Global because the table's lambdas keep pointers to these devices for as long as the static
// table lives.
CZTDevice g_device77, g_device76, g_fieldbusDevice;
// Indexed by position code 0 to 6. The non-null entries are 1, 3 and 6, which are the rows the
// position case expects to be disabled.
CZTDevice* g_favorites[7] = {nullptr, &g_device76, nullptr, &g_device77, nullptr, nullptr, &g_device76};

// The table is built once, on the first call, while the identity assignments run on each call and
// write the same values. They must come before a dialog that reads these devices is opened.
const std::vector<Case>& Cases() {
    DeviceParts::Identity(g_device77).m_nPID = 0x77;
    DeviceParts::Identity(g_device76).m_nPID = 0x76;
    DeviceParts::Identity(g_fieldbusDevice).m_nOptions = DEVICE_OPTION_FIELDBUS;
    using R = Row;
    // The heights follow 102 + 50 per row: two rows give 202, four give 302, and the output picker
    // with codes 0 to 6 gives 452. A new row in a picker therefore changes h in its cases too.
    static const std::vector<Case> cases = {
        {"function",
         Make<CDeviceFunctionDlg>(),
         4,
         300,
         302,
         230,
         25,
         {{1252, L"Charging", 0}, {1253, L"Neutralisation", 1}, {1224, L"Perf. Detector", 2}, {1255, L"Measuring", 3}}},
        {"region", Make<CRegionDlg>(), 4, 300, 202, 245, 25, {{1182, L" Netherlands", 0}, {1183, L" USA", 1}}},
        {"speed",
         Make<CSpeedModeDlg>(),
         4,
         300,
         252,
         245,
         25,
         {{1184, L"Speed", 0}, {1185, L"Hybrid", 1}, {1186, L"Distance", 2}}},
        {"output",
         Make<COutputDlg>(),
         4,
         300,
         452,
         245,
         25,
         {{1191, L"None", 0}, {1192, L"Output1", 1}, {1194, L"Output3", 3}, {1197, L"Output6", 6}}},
        {"position, slots 1, 3 and 6 taken",
         Make<CPositionDlg>([](CPositionDlg& d) { d.m_pFavorites = g_favorites; }),
         4,
         330,
         452,
         275,
         40,
         {{1138, L"None", 0},
          {1139, L"Pos1", 1, R::Disabled},
          {1140, L"Pos2", 2},
          {1141, L"Pos3", 3, R::Disabled},
          {1144, L"Pos6", 6, R::Disabled}}},
        {"generator",
         Make<CGeneratorModelDlg>(),
         4,
         300,
         302,
         245,
         25,
         {{1271, L"KR4 30kV Neg", 0}, {1274, L"KR4 60kV Pos", 3}}},
        {"oe/oc", Make<COeOcModeDlg>(), 4, 300, 202, 245, 25, {{1189, L"OE-Mode", 0}, {1190, L"OC-Mode", 1}}},
        {"interface", Make<CInterfaceDlg>(), 4, 300, 202, 245, 25, {{1187, L"Serial", 0}, {1188, L"Analog I/O", 1}}},
        {"control, expert",
         Make<CControlModeDlg>(),
         4,
         300,
         302,
         245,
         25,
         {{1145, L"Fixed", 0},
          {1146, L"AutoTune", 1, R::Disabled},
          {1147, L"Manual", 2},
          {1148, L"CLFB", 3},
          {1213, L"TestMode", 4, R::Hidden}}},
        {"control, expert, CLFB restricted",
         Make<CControlModeDlg>([](CControlModeDlg& d) {
             d.m_pDevice = &g_device76;
             // The restriction turns the CLFB row off but leaves it visible; the same call in the
             // engineering case shows that a higher level does not lift it.
             d.RestrictClfb();
         }),
         4,
         300,
         302,
         245,
         25,
         {{1146, L"AutoTune", 1, R::Disabled}, {1147, L"Manual", 2}, {1148, L"CLFB", 3, R::Disabled}}},
        {"control, engineering, CLFB restricted",
         Make<CControlModeDlg>([](CControlModeDlg& d) {
             // Same device and restriction as the case before, so the level alone accounts for
             // AutoTune changing from disabled at 4 to enabled at 7.
             d.m_pDevice = &g_device76;
             d.RestrictClfb();
         }),
         7,
         300,
         302,
         245,
         25,
         {{1146, L"AutoTune", 1}, {1148, L"CLFB", 3}}},
        {"control, test mode, service",
         Make<CControlModeDlg>([](CControlModeDlg& d) {
             d.m_pDevice = &g_device76;
             // Adds a fifth row, hence 352 instead of 302. The next case makes the same call at
             // level 4 and expects the row hidden but the height still 352: the space is reserved
             // whether or not the operator may see it.
             d.EnableTestMode();
         }),
         5,
         300,
         352,
         245,
         25,
         {{1145, L"Fixed", 0}, {1213, L"TestMode", 4}}},
        {"control, test mode, expert",
         Make<CControlModeDlg>([](CControlModeDlg& d) { d.EnableTestMode(); }),
         4,
         300,
         352,
         245,
         25,
         {{1213, L"TestMode", 4, R::Hidden}}},
        {"control, product 0x77, engineering",
         Make<CControlModeDlg>([](CControlModeDlg& d) { d.m_pDevice = &g_device77; }),
         7,
         300,
         302,
         245,
         25,
         {{1145, L"Fixed", 0},
          {1146, L"AutoTune", 1, R::Disabled},
          {1147, L"Manual", 2},
          {1148, L"CLFB", 3, R::Disabled}}},
        {"control, product 0x77, factory",
         Make<CControlModeDlg>([](CControlModeDlg& d) { d.m_pDevice = &g_device77; }),
         6,
         300,
         302,
         245,
         25,
         {{1145, L"Fixed", 0}, {1147, L"Manual", 2, R::Disabled}}},
        {"regulation, maximum 1",
         Make<CRegulationModeDlg>(),
         4,
         300,
         202,
         245,
         25,
         {{1204, L"VC-Mode", 0}, {1205, L"CC-Mode", 1}, {1148, L"CLFB", 2, R::Hidden}}},
        {"regulation, maximum 2",
         Make<CRegulationModeDlg>([](CRegulationModeDlg& d) { d.m_nMaxValue = 2; }),
         4,
         300,
         252,
         245,
         25,
         {{1204, L"VC-Mode", 0}, {1148, L"CLFB", 2}}},
        {"run source without fieldbus",
         Make<CRunSourceDlg>([](CRunSourceDlg& d) { d.m_pDevice = &g_fieldbusDevice; }),
         4,
         300,
         252,
         245,
         25,
         {{1154, L" Continuous", 0}, {1155, L" Remote", 1}, {1156, L" Fieldbus", 4, R::Disabled}}},
        {"run source without a device",
         Make<CRunSourceDlg>(),
         4,
         300,
         252,
         245,
         25,
         {{1156, L" Fieldbus", 4, R::Disabled}}},
    };
    return cases;
}

// Opens one dialog per enabled row, checks the whole layout each time, then taps that row. One
// more dialog per case covers the touches that must not choose anything.
TEST_F(DeviceModePickers, SizesRowsLabelsRulesAndTheCodeOfATouchedRow) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        // Set before the dialog is built and shown, because row states depend on it.
        TheUserSession().CurrentUserLevel = c.level;
        for (const Row& row : c.rows) {
            if (row.state != Row::Enabled)
                continue;
            auto dlg = c.make();
            dlg->m_strTitle = L"Mode";
            // The codes run from 0 to 6, so finding the row's code afterwards proves that the
            // touch wrote it.
            dlg->m_nValue = 77;  // no row's code
            ModalRun run(*dlg);
            ASSERT_TRUE(run.Shown());
            const RECT popup = run.PopupRect();
            EXPECT_EQ(popup.right - popup.left, c.w);
            EXPECT_EQ(popup.bottom - popup.top, c.h);
            // Centred on a screen of 800 by 480: a popup of 300 by 302 starts at 250, 89.
            EXPECT_EQ(popup.left, (800 - c.w) / 2);
            EXPECT_EQ(popup.top, (480 - c.h) / 2);
            // ControlRect gives screen coordinates, so the client origin is converted to the
            // screen and subtracted before comparing with closeX and rowX.
            POINT client{0, 0};
            ::ClientToScreen(run.Window(), &client);
            EXPECT_EQ(run.ControlRect(IDC_POPUP_CANCEL).left - client.x, c.closeX);
            for (size_t n = 0; n < c.rows.size(); ++n) {
                const Row& r = c.rows[n];
                SCOPED_TRACE(r.id);
                HWND h = run.Control(r.id);
                ASSERT_NE(h, nullptr);
                EXPECT_EQ(std::wstring(GetWindowTextString(h).GetString()), r.label);
                EXPECT_EQ(::IsWindowVisible(h) != 0, r.state != Row::Hidden);
                EXPECT_EQ(::IsWindowEnabled(h) != 0, r.state == Row::Enabled);
                // The place of a hidden row is left unchecked; only its existence, label and state
                // count.
                if (r.state != Row::Hidden) {
                    EXPECT_EQ(run.ControlRect(r.id).left - client.x, c.rowX);
                }
            }
            run.TapControl(row.id);
            EXPECT_EQ(run.Finish(), IDOK);
            EXPECT_EQ(dlg->m_nValue, row.code);
        }
        // A disabled row does not answer; the close button keeps the value.
        auto dlg = c.make();
        dlg->m_nValue = 77;
        ModalRun run(*dlg);
        for (const Row& row : c.rows)
            if (row.state == Row::Disabled)
                run.TapControl(row.id);
        // Must be asked before the close button is tapped: it shows that none of the touches on
        // disabled rows ended the popup.
        EXPECT_FALSE(run.Done());
        run.TapControl(IDC_POPUP_CANCEL);
        EXPECT_EQ(run.Finish(), IDCANCEL);
        EXPECT_EQ(dlg->m_nValue, 77);
    }
}

// The row needs both conditions, so the table has one case with both and one for each missing. The
// last case sets a different option bit, which shows that the particular bit counts and not just a
// non-zero field.
TEST_F(DeviceModePickers, FieldbusRowFollowsTheFieldbusParametersAndTheDeviceOption) {
    struct Case {
        int present;
        uint32_t options;
        bool enabled;
    };
    for (const Case& c : std::vector<Case>{{1, DEVICE_OPTION_FIELDBUS, true},
                                           {0, DEVICE_OPTION_FIELDBUS, false},
                                           {1, DEVICE_OPTION_FACTORY_RESTORE, false}}) {
        Fieldbus.FieldbusParamsPresent = c.present;
        // Declared before the dialog that points to it, so it is destroyed after the dialog.
        CZTDevice device;
        device.AttachLink(link);
        DeviceParts::Identity(device).m_nOptions = c.options;
        CRunSourceDlg dlg;
        dlg.m_pDevice = &device;
        // Code 4 is the Fieldbus row itself: being the current choice does not enable it.
        dlg.m_nValue = 4;
        ModalRun run(dlg);
        EXPECT_EQ(::IsWindowEnabled(run.Control(1156)) != 0, c.enabled);
    }
}

// Segment n is bit n - 1 of the value. Toggles act on the open popup, and the dialog's value is
// compared only after OK or close.
TEST_F(DeviceModePickers, SegmentPickerMasksCountsTogglesAndReturnsOnOkOnly) {
    struct Case {
        const char* name;
        int32_t value;
        // Zero means no restriction for either field: with both at 0, segment 16 is still enabled.
        uint16_t count, mask;
        std::vector<int> enabled;   // segments
        std::vector<int> disabled;  // segments
        std::vector<int> toggles;   // segments touched (disabled ones do nothing)
        bool ok;
        int32_t result;
    };
    // A mask also trims the value, 0x0F0F & 0x00FF = 0x000F, whereas a count of 5 only disables
    // buttons and leaves 0x7FFF whole. In the third case mask 0x0005 allows segments 1 and 3, so
    // the touch on 2 is ignored and the result is 1 + 4 = 0x0005. Segments 1 and 16 together give
    // 0x8001.
    const std::vector<Case> cases = {
        {"mask cuts the value", 0x0F0F, 0, 0x00FF, {1, 8}, {9, 16}, {}, true, 0x000F},
        {"count keeps the value", 0x7FFF, 5, 0, {1, 5}, {6, 16}, {}, true, 0x7FFF},
        {"mask wins over the count", 0, 16, 0x0005, {1, 3}, {2, 4, 16}, {1, 2, 3}, true, 0x0005},
        {"toggling twice restores", 0x0003, 0, 0, {1, 16}, {}, {2, 2, 16, 16}, true, 0x0003},
        {"toggles reach OK", 0, 0, 0, {}, {}, {1, 16}, true, 0x8001},
        {"bits above 16 cleared by a mask", 0x30001, 0, 0xFFFF, {}, {}, {}, true, 0x0001},
        {"close after toggles", 0x0001, 0, 0, {}, {}, {4}, false, 0x0001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSegmentsDlg dlg;
        dlg.m_strTitle = L"Active segments";
        dlg.m_nValue = c.value;
        dlg.m_wSegmentCount = c.count;
        dlg.m_wSegmentMask = c.mask;
        ModalRun run(dlg);
        ASSERT_TRUE(run.Shown());
        EXPECT_EQ(run.PopupRect().left, 5);
        EXPECT_EQ(run.PopupRect().top, 89);
        for (int n : c.enabled)
            EXPECT_TRUE(::IsWindowEnabled(run.Control(IDC_SEGMENT_FIRST + n - 1))) << n;
        for (int n : c.disabled)
            EXPECT_FALSE(::IsWindowEnabled(run.Control(IDC_SEGMENT_FIRST + n - 1))) << n;
        for (int n : c.toggles)
            run.TapControl(IDC_SEGMENT_FIRST + n - 1);
        EXPECT_FALSE(run.Done()) << "the popup stays open while toggling";
        run.TapControl(c.ok ? IDC_POPUP_OK : IDC_POPUP_CANCEL);
        EXPECT_EQ(run.Finish(), c.ok ? IDOK : IDCANCEL);
        // On close the value must be the one passed in, untrimmed and without the toggles.
        EXPECT_EQ(dlg.m_nValue, c.ok ? c.result : c.value);
    }
}

// Segments run down a column before moving right, four to a column, with steps of 185 across and
// 50 down. Segment 16 is in the fourth column and fourth row: 25 + 3 * 185 = 580 and 70 + 3 * 50 =
// 220.
TEST_F(DeviceModePickers, SegmentButtonsStandInFourColumnsWithTheirLabels) {
    CSegmentsDlg dlg;
    dlg.m_nValue = 0;
    ModalRun run(dlg);
    POINT client{0, 0};
    ::ClientToScreen(run.Window(), &client);
    struct Place {
        int n, x, y;
    };
    for (const Place& p : std::vector<Place>{{1, 25, 70}, {4, 25, 220}, {5, 210, 70}, {16, 580, 220}}) {
        const RECT r = run.ControlRect(IDC_SEGMENT_FIRST + p.n - 1);
        EXPECT_EQ(r.left - client.x, p.x) << p.n;
        EXPECT_EQ(r.top - client.y, p.y) << p.n;
        EXPECT_EQ(r.right - r.left, 166) << p.n;
    }
    EXPECT_EQ(std::wstring(GetWindowTextString(run.Control(IDC_SEGMENT_FIRST + 6)).GetString()), L"    Segment 7");
    EXPECT_EQ(run.ControlRect(IDC_POPUP_OK).left - client.x, 654);
    EXPECT_EQ(run.ControlRect(IDC_POPUP_CANCEL).left - client.x, 709);
}

}  // namespace
