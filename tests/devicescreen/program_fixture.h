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
#include "tests/support/clock_driver.h"

namespace programtouch {

using mainscreen::WaitFor;
using namespace std::chrono_literals;

inline sim::SimDevice SimDevice(uint8_t pid, const char* name, uint8_t status, int records) {
    sim::SimDevice d;
    d.pid = pid;
    d.version = pid == 0x76 ? "V1.0.7" : "V1.0.3";
    d.name = name;
    d.status = status;
    for (int i = 0; i < records; ++i) {
        sim::SimParam p;
        p.qid = static_cast<uint8_t>(200 + i);  // unknown to the description library
        p.type = PARAM_TYPE_UINT16;
        p.max = 1000;
        p.value = static_cast<uint32_t>(i);
        p.nrOfElem = 1;
        d.params.push_back(p);
    }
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

inline POINT Centre(HWND w) {
    RECT r{};
    ::GetWindowRect(w, &r);
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

class ProgramTouchTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::InitClock(true);
        savedLevel = TheUserSession().CurrentUserLevel.load();
        mainscreen::LinkPanelLibraries(root);
        mainscreen::ResetPanelObjects();
        units.AddMainUnit(0, "Manager");
        units.AddPortDevice(0, 1, SimDevice(0x75, "Sensor 1", 0x01, 8));
        units.AddPortDevice(0, 2, MakeBar());
        units.AddPortDevice(0, 3, SimDevice(0x89, "Charger 3", 0x02, 2));
        script.Install(bus);
        units.Install(bus);
        ASSERT_TRUE(bus.OpenInProcess());
        ::setenv("OSTREL_COM2", bus.SlavePath().c_str(), 1);
        clock.Start();
        // Level 10: every record listed and editable, the Maintenance tab open.
        TheUserSession().CurrentUserLevel = USER_LEVEL_ENGINEERING_PLUS;
        dlg = std::make_unique<COstrelDlg>();
        TheSettings().PopupOnDisconnectedBackplane = TheSettings().PopupOnDisconnectedExtBox =
            TheSettings().PopupOnDisconnectedDevice = 0;
        TheSettings().RS485Comport = 2;
        ProgramRun().GlobalRunState = 1;
        runner = std::thread([this] { dlg->DoModal(); });
        ASSERT_TRUE(WaitFor([this] {
            main = ::FindWindow(nullptr, L"Ostrel");
            return main && ::IsWindowVisible(main);
        }));
        ASSERT_TRUE(WaitFor([] {
            return PortDevices[0].m_bParamsValid.load() && PortDevices[1].m_bParamsValid.load() &&
                   PortDevices[2].m_bParamsValid.load();
        }));
    }
    void TearDown() override {
        if (runner.joinable()) {
            for (HWND top = ui::ModalTop(); top && top != main; top = ui::ModalTop()) {
                ::PostMessage(top, WM_COMMAND, IDCANCEL, 0);
                WaitFor([&] { return ui::ModalTop() != top; }, 10000ms);
            }
            ::PostMessage(main, WM_COMMAND, IDCANCEL, 0);
            runner.join();
        }
        clock.Stop();
        dlg.reset();
        ui::InitClock(false);
        ::unsetenv("OSTREL_COM2");
        TheUserSession().CurrentUserLevel = savedLevel;
        mainscreen::ResetPanelObjects();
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
    HWND ScreenOpened() {
        HWND w = nullptr;
        WaitFor([&] {
            w = ui::ModalTop();
            return w && w != main && ::IsWindowVisible(w);
        });
        return w != main ? w : nullptr;
    }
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
    static HWND PopupOver(HWND screen) {
        HWND w = nullptr;
        WaitFor(
            [&] {
                w = ui::ModalTop();
                return w && w != screen && ::IsWindowVisible(w);
            },
            20000ms);
        return w != screen ? w : nullptr;
    }
    // Taps Yes or No of the question over the screen; false without one.
    static bool Answer(HWND screen, bool yes) {
        HWND q = PopupOver(screen);
        if (!q)
            return false;
        Tap(q, yes ? IDC_POPUP_MSG_YES : IDC_POPUP_MSG_NO);
        return WaitFor([&] { return ui::ModalTop() == screen; }, 20000ms);
    }
    // Whether a frame of the command reached the device of the product id.
    bool Sent(uint8_t pid, uint8_t cmd) {
        for (const sim::RecordedFrame& f : bus.Recorded())
            if (!f.belIo && f.Dst() == pid && f.Cmd() == cmd)
                return true;
        return false;
    }

    int32_t savedLevel = 0;
    TempPanelRoot root;
    sim::CSimScript script;
    sim::CSimMainUnits units{script};
    sim::CSimBus bus;
    testsupport::ClockDriver clock{[this] { return bus.Quiet(); }};
    std::unique_ptr<COstrelDlg> dlg;
    HWND main = nullptr;
    std::thread runner;
};

}  // namespace programtouch
