// The running program against a simulated installation, reached by touch:
// a backplane with a sensor (two Information pages) on port 1, a bar on
// port 2 and a charger on port 3; the main screen runs modally on its own
// thread with its real threads and timers, and the operator's touches are
// injected at the controls' centres, so every one goes through the window
// layer's hit test. The screens and popups the program opens are found as
// the highest modal window. The bus is in-process and the program runs on
// the manual clock, moved on by a driver as fast as the program and the bus
// keep up.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/ostreldlg.h"
#include "device/programstate.h"
#include "devicescreen/infosettingsdlg.h"
#include "popups/keyboard.h"
#include "popups/messagepopup.h"
#include "popups/pickerbase.h"
#include "sim/simbus.h"
#include "sim/simmainunits.h"
#include "sim/simpeers.h"
#include "tests/app/mainscreen_support.h"
#include "tests/platform/ui/reachability.h"
#include "tests/support/panel_program.h"

namespace programtouch {

using mainscreen::WaitFor;
using namespace std::chrono_literals;

using testsupport::Centre;

// A device as testsupport::SimDevice makes it; a bar with its remote check
// off besides.
inline sim::SimDevice SimDevice(uint8_t pid, const char* name, uint8_t status, int records) {
    sim::SimDevice d = testsupport::SimDevice(pid, name, status, records);
    if (pid == 0x76) {
        // The bar's remote check off (QID 9 at 0), as delivered: with it on
        // and no remote input the panel sends the bar its control byte on
        // every turn.
        sim::SimParam check;
        check.qid = 9;
        check.type = PARAM_TYPE_UINT8;
        check.max = 1;
        check.value = 0;
        d.params.push_back(check);
    }
    return d;
}

class ProgramTouchTest : public testsupport::PanelProgramTest {
protected:
    void SetUp() override {
        PreparePanel();
        units.AddMainUnit(0, "Manager");
        units.AddPortDevice(0, 1, SimDevice(0x75, "Sensor 1", 0x01, 8));
        units.AddPortDevice(0, 2, MakeBar());
        units.AddPortDevice(0, 3, SimDevice(0x89, "Charger 3", 0x02, 2));
        OpenBus();
        if (HasFatalFailure())
            return;
        // Level 10: every record listed and editable, the Maintenance tab open.
        TheUserSession().CurrentUserLevel = USER_LEVEL_ENGINEERING_PLUS;
        StartProgram();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(WaitParamsValid({0, 1, 2}));
    }

    // The bar on port 2 (unit 2); a test may give it records of its own.
    virtual sim::SimDevice MakeBar() { return SimDevice(0x76, "Bar 2", 0x02, 3); }

    static void Tap(HWND in, int id) {
        HWND key = ::GetDlgItem(in, id);
        ASSERT_NE(key, nullptr) << id;
        ASSERT_TRUE(::IsWindowVisible(key) && ::IsWindowEnabled(key)) << id;
        const POINT p = Centre(key);
        ui::Tap(p.x, p.y);
        ASSERT_TRUE(ui::WaitIdle(60000));
    }
    static void ExpectEveryControlAnswers(HWND top, const std::string& where) {
        ASSERT_TRUE(ui::WaitIdle(60000));
        const std::vector<std::string> missed = reach::UnreachableControls(top);
        EXPECT_TRUE(missed.empty()) << where << reach::Join(missed);
    }
    // The device screen opened by touch from the main screen, or null.
    HWND ScreenOpened() { return InFront(main); }
    // Every tab the screen allows, each page of the Maintenance tab, and the
    // Information tab in settings mode; then Home.
    void TourScreen(HWND screen, const std::string& name, int maintenancePages) {
        ExpectEveryControlAnswers(screen, name + ", on opening");
        Tap(screen, IDC_DEVSCR_SETTINGS);
        ExpectEveryControlAnswers(screen, name + ", settings mode");
        Tap(screen, IDC_DEVSCR_SETTINGS);
        const struct {
            int key;
            const char* tab;
        } tabs[] = {{IDC_DEVSCR_TAB_GRAPHICS, "graphics"},
                    {IDC_DEVSCR_TAB_ACTIONLOG, "action log"},
                    {IDC_DEVSCR_TAB_DATALOG, "data log"},
                    {IDC_DEVSCR_TAB_MAINTENANCE, "maintenance"},
                    {IDC_DEVSCR_TAB_INFO, "information"}};
        for (const auto& t : tabs) {
            if (!::IsWindowEnabled(::GetDlgItem(screen, t.key)))
                continue;
            Tap(screen, t.key);
            ExpectEveryControlAnswers(screen, name + ", " + t.tab);
            if (t.key == IDC_DEVSCR_TAB_MAINTENANCE)
                for (int page = 2; page <= maintenancePages; ++page) {
                    Tap(screen, IDC_DEVSCR_NEXT_PAGE);
                    ExpectEveryControlAnswers(screen, name + ", maintenance page " + std::to_string(page));
                }
        }
        Tap(screen, IDC_DEVSCR_HOME);
        EXPECT_TRUE(WaitFor([&] { return ui::ModalTop() == main; })) << name << " did not close";
    }

    // The device screen of a tile of the backplane's view, opened by touch.
    HWND OpenTile(int tile) {
        HWND tab = ::GetDlgItem(main, IDC_TAB0 + 1);
        const POINT t = Centre(tab);
        ui::Tap(t.x, t.y);
        const POINT p = Centre(::GetDlgItem(main, IDC_DEVICE1 + tile));
        ui::Tap(p.x, p.y);
        return ScreenOpened();
    }
    // The popup in front of a screen (the highest modal window), or null.
    static HWND PopupOver(HWND screen) { return InFront(screen, 20000ms); }
    // Taps Yes or No of the question over the screen; false without one.
    static bool Answer(HWND screen, bool yes) {
        HWND q = PopupOver(screen);
        if (!q)
            return false;
        Tap(q, yes ? IDC_POPUP_MSG_YES : IDC_POPUP_MSG_NO);
        return WaitFor([&] { return ui::ModalTop() == screen; }, 20000ms);
    }
};

}  // namespace programtouch
