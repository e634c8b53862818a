// The maintenance actions by mouse clicks in a real SDL2 window (a virtual X
// server in CI: ctest app_tests_sdl), as a new operator would try them at the
// places of the device screen's layout table: on a bar and a charger,
// clearing both logs (each asked first), the bar's web-voltage peak reset,
// calibrate, reset the system id, the
// engineering pad, reboot, the charger's factory settings, and the lost
// charger disconnected; on the System screen, Scan Ext. Boxes, its factory
// settings, Reread Version, and the backup on the USB stick and its restore.
// Each click is a left-button event pushed into SDL's own event queue; each
// action is seen where it lands (the command at the simulated device, the
// files on the stick, the settings). Skipped without the SDL display.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "app/ostreldlg.h"
#include "core/popuprequests.h"
#include "core/settings.h"
#include "device/deviceparts.h"
#include "device/devicetables.h"
#include "device/programstate.h"
#include "devicescreen/infosettingsdlg.h"
#include "mainscreen_support.h"
#include "popups/engineering.h"
#include "popups/messagepopup.h"
#include "platform/ui/window.h"
#include "sim/simbus.h"
#include "sim/simmainunits.h"
#include "sim/simpeers.h"
#include "tests/support/panel_program.h"

namespace {

using mainscreen::WaitFor;
using namespace std::chrono_literals;

constexpr uint8_t QID_WEB_VOLTAGE_PEAK = 44;

sim::SimDevice Device(uint8_t pid, const char* name, uint8_t status) {
    sim::SimDevice d = testsupport::SimDevice(pid, name, status);
    sim::SimParam check;  // the bar's remote check off, as delivered
    check.qid = 9;
    check.type = PARAM_TYPE_UINT8;
    check.max = 1;
    d.params.push_back(check);
    if (pid == 0x76) {
        sim::SimParam peak;  // the web voltage peaks, negative and positive
        peak.qid = QID_WEB_VOLTAGE_PEAK;
        peak.type = PARAM_TYPE_INT16;
        peak.rdwr = 1;
        peak.min = 12;
        peak.max = 34;
        d.params.push_back(peak);
    }
    return d;
}

using testsupport::DeviceCentre;
using testsupport::LayoutCentre;

class XvfbPanelMaintenance : public testsupport::PanelProgramTest {
protected:
    XvfbPanelMaintenance() : PanelProgramTest(Clock::Host, Line::Terminal) {}
    void SetUp() override {
        StartSdlDisplayOrSkip();
        if (IsSkipped())
            return;
        PreparePanel();
        units.AddMainUnit(0, "Manager");
        units.AddPortDevice(0, 1, Device(0x76, "Bar 1", 0x02));
        units.AddPortDevice(0, 2, Device(0x89, "Charger 2", 0x02));
        OpenBus();
        if (HasFatalFailure())
            return;
        TheUserSession().CurrentUserLevel = USER_LEVEL_FACTORY;  // every action of the Maintenance pages
        StartProgram();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(WaitParamsValid({0, 1}));
    }

    // A click that the window system has handed over and the window threads
    // have handled (two read-backs of the window: the display thread takes
    // events only between them).
    void Click(POINT p) { SdlTouchHandled(p); }
    // A click at the centre of a popup's button.
    void ClickItem(HWND popup, int id) {
        RECT r{};
        ASSERT_TRUE(::GetWindowRect(::GetDlgItem(popup, id), &r));
        Click(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    }
    // The window in front of `under` once it is shown, or null.
    static HWND InFront(HWND under) { return PanelProgramTest::InFront(under, 30000ms); }
    bool SentToUnit(uint8_t unit, uint8_t cmd) {
        for (const sim::RecordedFrame& f : bus.Recorded())
            if (!f.belIo && f.Unit() == unit && f.Cmd() == cmd)
                return true;
        return false;
    }
    // The device screen of a tile, on its Maintenance tab.
    HWND MaintenanceOfTile(int tile) {
        Click(LayoutCentre(MainLayout[LAYOUT_TILE1 + tile]));
        HWND screen = InFront(main);
        if (screen)
            Click(DeviceCentre(ROW_TAB_MAINTENANCE));
        return screen;
    }
    // Yes or No of the question in front of the screen.
    void AnswerQuestion(HWND screen, bool yes) {
        HWND question = InFront(screen);
        ASSERT_NE(question, nullptr) << "no question";
        ClickItem(question, yes ? IDC_POPUP_MSG_YES : IDC_POPUP_MSG_NO);
        EXPECT_TRUE(WaitFor([&] { return ui::ModalTop() == screen; }));
    }
    void Home() {
        Click(DeviceCentre(ROW_HOME));
        ASSERT_TRUE(WaitFor([&] { return ui::ModalTop() == main; })) << "Home did not close the screen";
    }
};

TEST_F(XvfbPanelMaintenance, EveryDeviceActionAndTheBackupByMouse) {
    // The bar's tile, then its Maintenance tab.
    Click(LayoutCentre(MainLayout[LAYOUT_TILE1]));
    HWND screen = InFront(main);
    ASSERT_NE(screen, nullptr) << "no device screen";
    Click(DeviceCentre(ROW_TAB_MAINTENANCE));

    // Page 1: clearing the two logs, each asked first.
    for (CLogBase* log : {static_cast<CLogBase*>(&DeviceParts::Logs(Tables().PortDevices[0]).m_ActionLog),
                          static_cast<CLogBase*>(&DeviceParts::Logs(Tables().PortDevices[0]).m_DataLog)}) {
        const bool action = log == &DeviceParts::Logs(Tables().PortDevices[0]).m_ActionLog;
        SCOPED_TRACE(action ? "clear action log" : "clear data log");
        log->PushRecentLine(L"16-12-2026 09:00:00 INF kept until cleared");
        Click(DeviceCentre(ROW_ACTION0 + (action ? 1 : 2)));
        AnswerQuestion(screen, true);
        for (int i = 0; i < LOG_RECENT_LINES; ++i)
            EXPECT_EQ(log->GetRecentLine(i).value_or(L""), L"") << "line " << i;
    }
    // Then the web voltage peaks: the panel's record starts again from 0 and
    // the reset is logged; nothing goes to the bar.
    {
        SCOPED_TRACE("web voltage peak reset");
        CZTDevice& bar = Tables().PortDevices[0];
        const auto peaks = [this] {
            CZTDevice& d = Tables().PortDevices[0];
            std::lock_guard guard(d.ParamLock());
            const ParamRecord* r = d.GetParamByQid(QID_WEB_VOLTAGE_PEAK);
            return r ? std::pair(r->VALUE_MIN, r->VALUE_MAX) : std::pair(~0u, ~0u);
        };
        ASSERT_EQ(peaks(), std::pair(12u, 34u));
        const uint8_t savedLogLevel = TheSettings().ActLogLevel.load();
        TheSettings().ActLogLevel = EVENT_DBG;
        bus.ClearRecorded();
        Click(DeviceCentre(ROW_ACTION0 + 3));
        TheSettings().ActLogLevel = savedLogLevel;
        EXPECT_EQ(peaks(), std::pair(0u, 0u));
        bool logged = false;
        for (int i = 0; i < LOG_RECENT_LINES; ++i)
            logged |= DeviceParts::Logs(bar).m_ActionLog.GetRecentLine(i).value_or(L"").find(
                          L"Reset web voltage peak values.") != std::wstring::npos;
        EXPECT_TRUE(logged) << "no event in the action log";
        EXPECT_FALSE(Sent(0x76, QLX_MSGID_SET_PARAM));
    }
    const struct {
        const char* name;
        int page;
        int row;
        uint8_t command;
    } actions[] = {
        {"calibrate bar", 1, 5, QLX_MSGID_ENGINEERING},
        {"reset system id", 2, 3, QLX_MSGID_SET_SYSTEM_IDENT},
    };
    int page = 1;
    for (const auto& a : actions) {
        SCOPED_TRACE(a.name);
        for (; page < a.page; ++page)
            Click(DeviceCentre(ROW_NEXT_PAGE));
        bus.ClearRecorded();
        Click(DeviceCentre(ROW_ACTION0 + a.row));
        EXPECT_TRUE(WaitFor([&] { return Sent(0x76, a.command); }, 30000ms));
    }
    Home();

    // The charger's factory settings; the bar's engineering pad and reboot.
    screen = MaintenanceOfTile(1);
    ASSERT_NE(screen, nullptr);
    bus.ClearRecorded();
    Click(DeviceCentre(ROW_ACTION0 + 4));
    EXPECT_TRUE(WaitFor([&] { return Sent(0x89, QLX_MSGID_REST_FACT_SET); }, 30000ms));
    Home();
    screen = MaintenanceOfTile(0);
    ASSERT_NE(screen, nullptr);
    Click(DeviceCentre(ROW_NEXT_PAGE));
    bus.ClearRecorded();
    Click(DeviceCentre(ROW_ACTION0 + 2));
    HWND pad = InFront(screen);
    ASSERT_NE(pad, nullptr) << "no engineering pad";
    ClickItem(pad, IDC_ENG_FIRST);
    EXPECT_TRUE(WaitFor([&] { return Sent(0x76, QLX_MSGID_ENGINEERING); }, 30000ms));
    ClickItem(pad, IDC_POPUP_OK);
    EXPECT_TRUE(WaitFor([&] { return ui::ModalTop() == screen; }));
    bus.ClearRecorded();
    Click(DeviceCentre(ROW_ACTION0));  // Reboot device, last: the bar starts anew
    EXPECT_TRUE(WaitFor([&] { return Sent(0x76, QLX_MSGID_REBOOT); }, 30000ms));
    Home();

    // The System screen (out of the tab's window): opened and closed once so
    // that a fresh panel has its settings file, then its backup page.
    std::ofstream(root.HostPath("HardDisk/Readme.txt")) << "stick";
    ASSERT_TRUE(WaitFor([&] { return dlg->TabInfoCountdown() <= 0; }));
    for (int opening = 0; opening < 2; ++opening) {
        Click(LayoutCentre(MainLayout[LAYOUT_INFO]));
        screen = InFront(main);
        ASSERT_NE(screen, nullptr) << "no System screen";
        if (opening == 0) {
            Click(DeviceCentre(ROW_HOME));
            ASSERT_TRUE(WaitFor([&] { return ui::ModalTop() == main; }));
        }
    }
    Click(DeviceCentre(ROW_TAB_MAINTENANCE));
    // Page 1: Scan Ext. Boxes looks for the four boxes again, Restore
    // factory settings brings back the default date format.
    bus.ClearRecorded();
    Click(DeviceCentre(ROW_ACTION0 + 5));
    EXPECT_TRUE(WaitFor(
        [&] {
            for (uint8_t unit = 1; unit < 5; ++unit)
                if (!SentToUnit(unit, QLX_MSGID_GET_VERSION))
                    return false;
            return true;
        },
        30000ms))
        << "the boxes were not looked for";
    TheSettings().DateFormat = 2;
    Click(DeviceCentre(ROW_ACTION0 + 4));
    // Page 2: Reread Version asks every device again.
    Click(DeviceCentre(ROW_NEXT_PAGE));
    bus.ClearRecorded();
    Click(DeviceCentre(ROW_ACTION0 + 4));
    EXPECT_TRUE(
        WaitFor([&] { return Sent(0x76, QLX_MSGID_GET_VERSION) && Sent(0x89, QLX_MSGID_GET_VERSION); }, 30000ms));
    // Page 3: the backup.
    Click(DeviceCentre(ROW_NEXT_PAGE));
    const struct {
        const char* name;
        int row;
    } backup[] = {{"save", 0}, {"restore", 1}};
    for (const auto& b : backup) {
        SCOPED_TRACE(b.name);
        Click(DeviceCentre(ROW_ACTION0 + b.row));
        HWND message = InFront(screen);
        ASSERT_NE(message, nullptr) << "no popup";
        ClickItem(message, IDC_POPUP_MSG_OK);
        EXPECT_TRUE(WaitFor([&] { return ui::ModalTop() == screen; }));
        if (b.row == 0) {
            EXPECT_TRUE(std::filesystem::exists(root.HostPath("HardDisk/BackupHMI/main.cfg")));
            EXPECT_TRUE(std::filesystem::exists(root.HostPath("HardDisk/BackupHMI/73_00.par")));
        }
    }
    EXPECT_EQ(TestPopupRequests().ConfigRestoredPopupRequest.load(), 0);  // shown and answered
    Home();
    EXPECT_EQ(TheSettings().DateFormat.load(), 0) << "the factory settings were not kept";

    // The charger lost: disconnected with its parameters saved.
    units.EmptyPort(0, 2);
    ASSERT_TRUE(
        WaitFor([this] { return DeviceParts::Status(Tables().PortDevices[1]).m_DevState.load() == DEVSTATE_LOST; }));
    screen = MaintenanceOfTile(1);
    ASSERT_NE(screen, nullptr);
    Click(DeviceCentre(ROW_ACTION0));
    AnswerQuestion(screen, true);
    EXPECT_NE(DeviceParts::Status(Tables().PortDevices[1]).m_DevState.load(), DEVSTATE_LOST);
}

}  // namespace
