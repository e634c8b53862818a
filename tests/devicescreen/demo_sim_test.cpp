// The demo installation as an operator meets it, by touch: the main units'
// screens list their parameters, the bar's segment mask and paired sensor
// open their pickers, whose choice reaches the bar, a name typed for the bar
// is its name after a restart of the panel, and a measured value of the bar
// shows one value on its Information page while the bar measures one.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/ostreldlg.h"
#include "device/deviceparts.h"
#include "device/devicetables.h"
#include "devicescreen/infosettingsdlg.h"
#include "platform/ui/window.h"
#include "popups/devicepicker.h"
#include "popups/pickerbase.h"
#include "popups/segments.h"
#include "sim/demo_installation.h"
#include "tests/support/panel_program.h"

namespace {

using namespace std::chrono_literals;
using mainscreen::WaitFor;
using testsupport::Centre;
using testsupport::WaitForIdle;

// The demo's devices with parameters: the sensor (unit 1), the bars (units
// 2 and 7) and the DREVAN (unit 15).
constexpr std::initializer_list<int> kDevicePorts = {0, 1, 6, 14};

class DemoSimTest : public testsupport::PanelProgramTest {
protected:
    void SetUp() override {
        PrepareDemoPanel();
        sim::AddPanelDemoInstallation(units, script);
        OpenBus();
        if (HasFatalFailure())
            return;
        ui::KeepScreenTexts(true);
        TheUserSession().CurrentUserLevel = USER_LEVEL_EXPERT;
        StartProgram();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(WaitParamsValid(kDevicePorts));
    }
    void TearDown() override {
        PanelProgramTest::TearDown();
        ui::KeepScreenTexts(false);
    }

    // Whether the screen shows the text.
    static bool Shows(const std::wstring& text) {
        for (const ui::ScreenMark& m : ui::ScreenMarks())
            if (!m.picture && m.text == text)
                return true;
        return false;
    }
    // The screen's mark of the row named `name`, paging on by touch until a
    // page shows it; false when no page does.
    static bool PageTo(HWND screen, const std::wstring& name, ui::ScreenMark& row) {
        for (int page = 0; page < 10; ++page) {
            for (const ui::ScreenMark& m : ui::ScreenMarks())
                if (!m.picture && m.text == name) {
                    row = m;
                    return true;
                }
            HWND next = ::GetDlgItem(screen, IDC_DEVSCR_NEXT_PAGE);
            if (!next || !::IsWindowVisible(next) || !::IsWindowEnabled(next))
                return false;
            Tap(screen, IDC_DEVSCR_NEXT_PAGE);
        }
        return false;
    }
    // The edit key of the Information row named `name`, paging on until a
    // page shows it; 0 when no page does.
    static int EditKeyOf(HWND screen, const std::wstring& name) {
        ui::ScreenMark m;
        if (!PageTo(screen, name, m))
            return 0;
        const LONG y = (m.box.top + m.box.bottom) / 2;
        for (int row = 0; row < 6; ++row) {
            RECT r{};
            HWND key = ::GetDlgItem(screen, IDC_DEVSCR_EDIT0 + row);
            if (key && ::IsWindowVisible(key) && ::GetWindowRect(key, &r) && r.top <= y && y < r.bottom)
                return IDC_DEVSCR_EDIT0 + row;
        }
        return 0;
    }
    // The texts drawn on the line of a row's name mark, the name left out:
    // the value the row shows.
    static std::wstring RowValue(const ui::ScreenMark& row) {
        std::wstring value;
        for (const ui::ScreenMark& m : ui::ScreenMarks()) {
            const LONG y = (m.box.top + m.box.bottom) / 2;
            if (!m.picture && m.text != row.text && row.box.top <= y && y < row.box.bottom &&
                m.box.left >= row.box.left)
                value += m.text + L"|";
        }
        return value;
    }
    // Whether the text is shown within the window.
    static bool ShowsWithin(HWND window, const std::wstring& text) {
        RECT r{};
        ::GetWindowRect(window, &r);
        for (const ui::ScreenMark& m : ui::ScreenMarks()) {
            const POINT c{(m.box.left + m.box.right) / 2, (m.box.top + m.box.bottom) / 2};
            if (!m.picture && m.text == text && ::PtInRect(&r, c))
                return true;
        }
        return false;
    }
    // Whether a device screen's title, its header's name, is the text.
    static bool TitleIs(HWND screen, const std::wstring& text) {
        RECT r{};
        ::GetWindowRect(screen, &r);
        for (const ui::ScreenMark& m : ui::ScreenMarks())
            if (!m.picture && m.text == text && m.box.top - r.top < kHeaderBottom)
                return true;
        return false;
    }
    // The bar on port 2 of the backplane's view, by touch: its device screen.
    HWND OpenBar2() {
        Tap(main, IDC_TAB0 + 1);
        Tap(main, IDC_DEVICE1 + 1);
        return InFront(main);
    }
    // The program closes as a shutdown does and starts again against the
    // same simulated installation, as Restart on the shutdown screen starts
    // it: a new main screen and device layer, which find the devices anew.
    void RestartProgram() {
        StopProgram();
        dlg.reset();
        mainscreen::ResetPanelObjects();
        StartProgram();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(WaitParamsValid(kDevicePorts));
    }
    // A record of the simulated bar on unit 2.
    sim::SimParam BarRecord(uint8_t qid) {
        sim::SimParam record;
        script.Change(0x76, 2, [&](sim::SimDevice& d) {
            for (const sim::SimParam& p : d.params)
                if (p.qid == qid)
                    record = p;
        });
        return record;
    }
    uint32_t BarValue(uint8_t qid) { return BarRecord(qid).value; }

    // The device screen's header (name, state, page counter) lies above this
    // line, its rows below.
    static constexpr LONG kHeaderBottom = 140;
};

TEST_F(DemoSimTest, TheMainUnitsScreensListTheirParameters) {
    // Each main unit's view tab, then Info within its window: that unit's screen.
    const struct {
        int view;
        const wchar_t* name;
    } unitViews[] = {{1, L"Manager"}, {2, L"Box 1"}, {3, L"Box 2"}};
    for (const auto& u : unitViews) {
        SCOPED_TRACE(testing::Message() << "view " << u.view);
        Tap(main, IDC_TAB0 + u.view);
        Tap(main, IDC_INFO);
        HWND screen = InFront(main);
        ASSERT_NE(screen, nullptr);
        ASSERT_TRUE(ui::WaitIdle(60000));
        EXPECT_TRUE(WaitFor([&] { return Shows(u.name) && Shows(L"Device name") && Shows(L"Device timeout"); }));
        Tap(screen, IDC_DEVSCR_HOME);
        ASSERT_TRUE(WaitFor([&] { return ui::ModalTop() == main; }));
        // Out of the tab's window before the next tab.
        ASSERT_TRUE(WaitFor([&] { return dlg->TabInfoCountdown() <= 0; }));
    }
}

// The backplane's port modes and output mode are shown as their pickers
// name them, not as numbers.
TEST_F(DemoSimTest, TheMainUnitsPortAndOutputModesShowTheirPickersTexts) {
    Tap(main, IDC_TAB0 + 1);
    Tap(main, IDC_INFO);
    HWND screen = InFront(main);
    ASSERT_NE(screen, nullptr);
    const struct {
        const wchar_t* row;
        const wchar_t* value;
    } rows[] = {{L"Port5 Mode", L"Serial|"}, {L"Port6 Mode", L"Analog I/O|"}, {L"OE/OC Mode", L"OE-Mode|"}};
    ASSERT_TRUE(WaitForIdle([&] { return Shows(L"Device name"); }));
    // The rows in the order of their QIDs: the pages are turned forward only.
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.row, r.row + std::wcslen(r.row)));
        ui::ScreenMark row;
        ASSERT_TRUE(PageTo(screen, r.row, row));
        std::wstring value;
        EXPECT_TRUE(WaitForIdle([&] {
            value = RowValue(row);
            return value == r.value;
        })) << std::string(value.begin(), value.end());
    }
}

TEST_F(DemoSimTest, TheBarsSegmentsAndPairedSensorOpenTheirPickers) {
    Tap(main, IDC_TAB0 + 1);  // the backplane's view: the bar on tile 2
    Tap(main, IDC_DEVICE1 + 1);
    HWND screen = InFront(main);
    ASSERT_NE(screen, nullptr);
    Tap(screen, IDC_DEVSCR_SETTINGS);
    {
        SCOPED_TRACE("Enabled segments");
        const int edit = EditKeyOf(screen, L"Enabled segments");
        ASSERT_NE(edit, 0);
        Tap(screen, edit);
        HWND picker = InFront(screen, 20000ms);
        ASSERT_NE(picker, nullptr);
        ASSERT_NE(::GetDlgItem(picker, IDC_SEGMENT_FIRST), nullptr) << "not the segment picker";
        // The bar's four segments may be chosen, the others not.
        for (int n = 1; n <= 16; ++n)
            EXPECT_EQ(::IsWindowEnabled(::GetDlgItem(picker, IDC_SEGMENT_FIRST + n - 1)) != FALSE, n <= 4) << n;
        Tap(picker, IDC_SEGMENT_FIRST + 3);  // segment 4 off
        Tap(picker, IDC_POPUP_OK);
        ASSERT_TRUE(Closed(picker));
        EXPECT_TRUE(WaitFor([&] { return BarValue(37) == 0x0007; }, 20000ms));
    }
    {
        SCOPED_TRACE("Paired sensor");
        const int edit = EditKeyOf(screen, L"Paired sensor");
        ASSERT_NE(edit, 0);
        Tap(screen, edit);
        HWND picker = InFront(screen, 20000ms);
        ASSERT_NE(picker, nullptr);
        ASSERT_NE(::GetDlgItem(picker, IDC_PICKER_NONE), nullptr) << "not the paired-device picker";
        // The first page: the sensor (unit 1) is offered, the bar itself is not.
        EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(picker, IDC_PICKER_ROW_FIRST)));
        EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(picker, IDC_PICKER_ROW_FIRST + 1)));
        Tap(picker, IDC_PICKER_NONE);
        ASSERT_TRUE(Closed(picker));
        EXPECT_TRUE(WaitFor([&] { return BarValue(35) == 0; }, 20000ms));
    }
}

TEST_F(DemoSimTest, ANameTypedForADeviceIsItsNameAfterARestartOfThePanel) {
    // The bar on port 2 (its tile shows the name too), the sensor on port 1,
    // named anew with a comma (the device name's keyboard types one in lower
    // case), and the backplane, whose screen a tab and then Info open.
    struct Case {
        const char* what;
        int tile;  // on the backplane's view; -1: the backplane itself
        uint8_t pid, unit;
        bool cleared;  // the name typed whole, else after the name the keyboard opens with
        const char* typed;
        const wchar_t* renamed;
    };
    const Case cases[] = {{"bar on port 2", 1, 0x76, 2, false, "x", L"Bar 2x"},
                          {"sensor on port 1", 0, 0x75, 1, true, "Coater 1, left", L"Coater 1, left"},
                          {"backplane", -1, 0, 0, false, "x", L"Managerx"}};
    auto open = [&](const Case& c) {
        Tap(main, IDC_TAB0 + 1);
        Tap(main, c.tile >= 0 ? IDC_DEVICE1 + c.tile : IDC_INFO);
        return InFront(main);
    };
    CZTDevice* devices[] = {&Tables().PortDevices[1], &Tables().PortDevices[0], &Tables().MainDevices[0]};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        HWND screen = open(c);
        ASSERT_NE(screen, nullptr);
        Tap(screen, IDC_DEVSCR_SETTINGS);
        const int edit = EditKeyOf(screen, L"Device name");
        ASSERT_NE(edit, 0);
        Tap(screen, edit);
        if (c.cleared)
            Type(screen, c.typed);
        else
            TypeOn(screen, c.typed);
        // The write was answered, and the device keeps it.
        ASSERT_TRUE(WaitFor([&] { return DeviceParts::Requests(*devices[i]).m_bSetParamReq.load() == 0; }));
        std::string kept;
        if (c.tile >= 0)
            script.Change(c.pid, c.unit, [&](sim::SimDevice& d) {
                for (const sim::SimParam& p : d.params)
                    if (p.qid == 1)
                        kept = p.text;
            });
        else
            units.MainUnitName(0, kept);
        EXPECT_EQ(std::wstring(kept.begin(), kept.end()), c.renamed);
        Tap(screen, IDC_DEVSCR_HOME);
        ASSERT_TRUE(WaitFor([&] { return ui::ModalTop() == main; }));
        ASSERT_TRUE(WaitFor([&] { return dlg->TabInfoCountdown() <= 0; }));
    }

    RestartProgram();
    if (HasFatalFailure())
        return;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.tile >= 0) {
            Tap(main, IDC_TAB0 + 1);
            EXPECT_TRUE(WaitForIdle([&] { return ShowsWithin(::GetDlgItem(main, IDC_DEVICE1 + c.tile), c.renamed); }))
                << "the tile";
        }
        HWND screen = open(c);
        ASSERT_NE(screen, nullptr);
        EXPECT_TRUE(WaitForIdle([&] { return TitleIs(screen, c.renamed); })) << "the screen's title";
        Tap(screen, IDC_DEVSCR_HOME);
        ASSERT_TRUE(WaitFor([&] { return ui::ModalTop() == main; }));
        ASSERT_TRUE(WaitFor([&] { return dlg->TabInfoCountdown() <= 0; }));
    }
}

// Every device of the demo names the values of its Information pages as
// their views give them: no row reads "PARAM ERROR" or "UNKNOWN", which an
// operator takes for a device fault; the DREVAN's operation mode is one its
// view names.
TEST_F(DemoSimTest, TheDevicesInformationPagesNameEveryValue) {
    const struct {
        const char* what;
        int view;
        int tile;
        const wchar_t* row;  // a row and the value it shows; null: none looked at
        const wchar_t* value;
    } cases[] = {
        {"sensor on port 1", 1, 0, nullptr, nullptr},
        {"bar on port 2", 1, 1, L"Operation mode", L"Speed|"},
        {"bar on box 1", 2, 0, nullptr, nullptr},
        {"DREVAN on box 2", 3, 2, L"Operation mode", L"Fixed|"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Tap(main, IDC_TAB0 + c.view);
        Tap(main, IDC_DEVICE1 + c.tile);
        HWND screen = InFront(main);
        ASSERT_NE(screen, nullptr);
        ASSERT_TRUE(ui::WaitIdle(60000));
        bool rowSeen = false;
        for (int page = 0; page < 10; ++page) {
            ASSERT_TRUE(ui::WaitIdle(60000));
            for (const ui::ScreenMark& m : ui::ScreenMarks()) {
                if (m.picture)
                    continue;
                EXPECT_NE(m.text, L"PARAM ERROR") << "page " << page + 1;
                EXPECT_NE(m.text, L"UNKNOWN") << "page " << page + 1;
                if (c.row && m.text == c.row) {
                    rowSeen = true;
                    const std::wstring value = RowValue(m);
                    EXPECT_EQ(value, c.value) << std::string(value.begin(), value.end());
                }
            }
            HWND next = ::GetDlgItem(screen, IDC_DEVSCR_NEXT_PAGE);
            if (!next || !::IsWindowVisible(next) || !::IsWindowEnabled(next))
                break;
            Tap(screen, IDC_DEVSCR_NEXT_PAGE);
        }
        EXPECT_TRUE(rowSeen || !c.row);
        Tap(screen, IDC_DEVSCR_HOME);
        ASSERT_TRUE(WaitFor([&] { return ui::ModalTop() == main; }));
    }
}

TEST_F(DemoSimTest, TheBarsWebVoltageShowsOneValueOnItsInformationPageForTenSeconds) {
    HWND screen = OpenBar2();
    ASSERT_NE(screen, nullptr);
    ui::ScreenMark row;
    ASSERT_TRUE(PageTo(screen, L"Web voltage", row));
    // The row is read from the bar again and again, and its measured data
    // come in between: over ten seconds the value it shows is one.
    std::set<std::wstring> shown;
    std::wstring value;
    ASSERT_TRUE(WaitForIdle([&] {
        value = RowValue(row);
        return !value.empty();
    }));
    const DWORD start = ui::Now();
    EXPECT_TRUE(WaitFor(
        [&] {
            // A row being drawn anew may show nothing for a moment.
            if (const std::wstring now = RowValue(row); !now.empty())
                shown.insert(now);
            return ui::Now() - start >= 10000;
        },
        180000ms));
    EXPECT_EQ(shown.size(), 1u) << [&] {
        std::string all;
        for (const std::wstring& v : shown)
            all += std::string(v.begin(), v.end()) + "\n";
        return all;
    }();
    // The value is the bar's: -1.2 kV, the raw -300 it sends.
    EXPECT_NE(value.find(L"1,2"), std::wstring::npos) << std::string(value.begin(), value.end());
}

}  // namespace
