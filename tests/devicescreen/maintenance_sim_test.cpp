// The maintenance actions in the running program, by touch only: each from
// its Action key on its Maintenance page, with its question where it asks
// one, and its effect where it lands: the command at the simulated device,
// the cleared log, a lost device removed with its parameters saved.
#include <gtest/gtest.h>

#include <filesystem>

#include "device/deviceparts.h"
#include "device/devicetables.h"
#include "device/programstate.h"
#include "popups/engineering.h"
#include "program_fixture.h"
#include "tests/support/test_program.h"

namespace {

using namespace programtouch;

class MaintenanceSim : public ProgramTouchTest {
protected:
    // The device screen of a tile on the given Maintenance page.
    HWND OnMaintenancePage(int tile, int page) {
        HWND screen = OpenTile(tile);
        if (!screen)
            return nullptr;
        Tap(screen, IDC_DEVSCR_TAB_MAINTENANCE);
        for (int p = 1; p < page; ++p)
            Tap(screen, IDC_DEVSCR_NEXT_PAGE);
        return screen;
    }
    void Home(HWND screen) {
        Tap(screen, IDC_DEVSCR_HOME);
        EXPECT_TRUE(WaitFor([&] { return ui::ModalTop() == main; }));
    }
    uint8_t LastEngCommand(uint8_t pid, uint8_t unit) {
        uint8_t last = 0;
        script.Change(pid, unit, [&](sim::SimDevice& d) { last = d.lastEngCommand; });
        return last;
    }
};

constexpr int kBarTile = 1, kChargerTile = 2;
constexpr uint8_t kBarPid = 0x76, kChargerPid = 0x89;

TEST_F(MaintenanceSim, EachDeviceCommandFromItsKeyReachesTheDevice) {
    const struct {
        const char* name;
        int tile;
        uint8_t pid;
        int page, row;
        uint8_t command;
    } actions[] = {
        {"calibrate bar", kBarTile, kBarPid, 1, 5, QLX_MSGID_ENGINEERING},
        {"restore factory settings", kChargerTile, kChargerPid, 1, 4, QLX_MSGID_REST_FACT_SET},
        {"reset system id", kBarTile, kBarPid, 2, 3, QLX_MSGID_SET_SYSTEM_IDENT},
        {"reboot device", kBarTile, kBarPid, 2, 0, QLX_MSGID_REBOOT},  // last: the bar starts anew
    };
    for (const auto& a : actions) {
        SCOPED_TRACE(a.name);
        HWND screen = OnMaintenancePage(a.tile, a.page);
        ASSERT_NE(screen, nullptr);
        bus.ClearRecorded();
        Tap(screen, IDC_DEVSCR_ACTION0 + a.row);
        EXPECT_TRUE(WaitFor([&] { return Sent(a.pid, a.command); }, 30000ms));
        Home(screen);
    }
    EXPECT_EQ(LastEngCommand(kBarPid, 2), 1);  // start calibration
}

TEST_F(MaintenanceSim, TheEngineeringPadSendsTheTouchedCommand) {
    HWND screen = OnMaintenancePage(kBarTile, 2);
    ASSERT_NE(screen, nullptr);
    Tap(screen, IDC_DEVSCR_ACTION0 + 2);
    HWND pad = PopupOver(screen);
    ASSERT_NE(pad, nullptr);
    Tap(pad, IDC_ENG_FIRST + 6);  // ENG7
    EXPECT_TRUE(WaitFor([&] { return LastEngCommand(kBarPid, 2) == 7; }, 30000ms));
    Tap(pad, IDC_POPUP_OK);
    EXPECT_TRUE(WaitFor([&] { return ui::ModalTop() == screen; }));
    Home(screen);
}

TEST_F(MaintenanceSim, ClearingALogAsksFirstAndNoKeepsIt) {
    CZTDevice& bar = Tables().PortDevices[1];
    const struct {
        const char* name;
        int row;
        CLogBase& log;
    } logs[] = {{"action log", 1, DeviceParts::Logs(bar).m_ActionLog},
                {"data log", 2, DeviceParts::Logs(bar).m_DataLog}};
    for (const auto& l : logs) {
        SCOPED_TRACE(l.name);
        l.log.PushRecentLine(L"16-12-2026 09:00:00 INF kept until cleared");
        auto holds = [&] {
            for (int i = 0; i < LOG_RECENT_LINES; ++i)
                if (l.log.GetRecentLine(i).value_or(L"") == L"16-12-2026 09:00:00 INF kept until cleared")
                    return true;
            return false;
        };
        HWND screen = OnMaintenancePage(kBarTile, 1);
        ASSERT_NE(screen, nullptr);
        Tap(screen, IDC_DEVSCR_ACTION0 + l.row);
        ASSERT_TRUE(Answer(screen, false));
        EXPECT_TRUE(holds());
        Tap(screen, IDC_DEVSCR_ACTION0 + l.row);
        ASSERT_TRUE(Answer(screen, true));
        EXPECT_FALSE(holds());
        Home(screen);
    }
}

TEST_F(MaintenanceSim, ALostBarIsRemovedAndItsParametersSaved) {
    units.EmptyPort(0, 2);  // the bar is taken off the bus
    CZTDevice& bar = Tables().PortDevices[1];
    const bool lost = WaitFor([&] { return DeviceParts::Status(bar).m_DevState.load() == DEVSTATE_LOST; });
    ASSERT_TRUE(lost);
    HWND screen = OnMaintenancePage(kBarTile, 1);
    ASSERT_NE(screen, nullptr);
    ui::KeepTextLog(true);
    ui::ClearTextLog();
    Tap(screen, IDC_DEVSCR_ACTION0);
    ASSERT_NE(PopupOver(screen), nullptr);
    ASSERT_TRUE(ui::WaitIdle(60000));
    bool asked = false;
    for (const TextDrawRecord& r : ui::TextLog())
        asked = asked || r.text == L"Save parameters?";
    ui::KeepTextLog(false);
    EXPECT_TRUE(asked);
    ASSERT_TRUE(Answer(screen, true));
    EXPECT_NE(DeviceParts::Status(bar).m_DevState.load(), DEVSTATE_LOST);
    EXPECT_EQ(TestProgram().Lost.LostDeviceMask.load() & (1u << 1), 0u);
    bool saved = false;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root.HostPath("StorageCard")))
        saved = saved || e.path().extension() == ".par";
    EXPECT_TRUE(saved) << "no parameter file on the card";
    Home(screen);
}

}  // namespace
