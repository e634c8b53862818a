// The demo installation as an operator meets it, by touch: the main units'
// screens list their parameters, and the bar's segment mask and paired
// sensor open their pickers, whose choice reaches the bar.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/ostreldlg.h"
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
        // The sensor (unit 1), the bars (units 2 and 7) and the DREVAN (unit 15).
        ASSERT_TRUE(WaitParamsValid({0, 1, 6, 14}));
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
    // The edit key of the Information row named `name`, paging on until a
    // page shows it; 0 when no page does.
    static int EditKeyOf(HWND screen, const std::wstring& name) {
        for (int page = 0; page < 10; ++page) {
            for (const ui::ScreenMark& m : ui::ScreenMarks()) {
                if (m.picture || m.text != name)
                    continue;
                const LONG y = (m.box.top + m.box.bottom) / 2;
                for (int row = 0; row < 6; ++row) {
                    RECT r{};
                    HWND key = ::GetDlgItem(screen, IDC_DEVSCR_EDIT0 + row);
                    if (key && ::IsWindowVisible(key) && ::GetWindowRect(key, &r) && r.top <= y && y < r.bottom)
                        return IDC_DEVSCR_EDIT0 + row;
                }
            }
            HWND next = ::GetDlgItem(screen, IDC_DEVSCR_NEXT_PAGE);
            if (!next || !::IsWindowVisible(next) || !::IsWindowEnabled(next))
                return 0;
            Tap(screen, IDC_DEVSCR_NEXT_PAGE);
        }
        return 0;
    }
    // The value of a record of the simulated bar on unit 2.
    uint32_t BarValue(uint8_t qid) {
        uint32_t value = 0;
        script.Change(0x76, 2, [&](sim::SimDevice& d) {
            for (const sim::SimParam& p : d.params)
                if (p.qid == qid)
                    value = p.value;
        });
        return value;
    }
    static bool Closed(HWND popup) {
        return WaitFor([popup] { return !::IsWindow(popup) || !::IsWindowVisible(popup); }, 20000ms);
    }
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

}  // namespace
