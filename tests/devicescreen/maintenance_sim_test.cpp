// The maintenance actions in the running program, by touch only: each from
// its Action key on its Maintenance page, with its question where it asks
// one, and its effect where it lands: the command at the simulated device,
// the cleared log, a lost device removed with its parameters saved.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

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

// The bar taken off its port and lost, then put back on it silent: the
// backplane lists it again, so the port list has it restarted, and it never
// answers. A restarted device that never answers is lost again by its
// time-outs.
class SilentBar : public MaintenanceSim {
protected:
    void SetUp() override {
        MaintenanceSim::SetUp();
        if (HasFatalFailure())
            return;
        sim::SimDevice same;
        script.Change(kBarPid, 2, [&](sim::SimDevice& d) { same = d; });
        same.silent = true;
        units.EmptyPort(0, 2);
        ASSERT_TRUE(WaitState(DEVSTATE_LOST, lostAt));
        units.FillPort(0, 2, same);
    }
    int32_t State() const { return DeviceParts::Status(Tables().PortDevices[1]).m_DevState.load(); }
    // Waits for the state; the program's time when it was seen.
    bool WaitState(int32_t state, DWORD& at) {
        if (!WaitFor([&] { return State() == state; }, 60000ms))
            return false;
        at = GetTickCount();
        return true;
    }
    DWORD lostAt = 0;  // the program's time of the first loss
    bool EventLogged(const std::wstring& text) {
        for (int i = 0; i < LOG_RECENT_LINES; ++i)
            if (Tables().PortDevices[1].ActionLog().GetRecentLine(i).value_or(L"").find(text) != std::wstring::npos)
                return true;
        return false;
    }
    // Whether a popup over the screen showed the text since the log was cleared.
    static bool Drawn(const std::wstring& text) {
        for (const TextDrawRecord& r : ui::TextLog())
            if (r.text == text)
                return true;
        return false;
    }
    // Taps Yes of the question in front of the screen; the message that
    // follows it, or null.
    static HWND AnswerYes(HWND screen) {
        HWND question = PopupOver(screen);
        if (question == nullptr || ::GetDlgItem(question, IDC_POPUP_MSG_YES) == nullptr)
            return nullptr;
        Tap(question, IDC_POPUP_MSG_YES);
        HWND next = nullptr;
        WaitFor([&] {
            next = ui::ModalTop();
            return next != question && next != screen;
        });
        return next != question && next != screen ? next : nullptr;
    }
};

TEST_F(SilentBar, DisconnectAnsweredAfterTheRestartSaysWhyNothingWasDone) {
    DWORD restartedAt = 0;
    HWND screen = OnMaintenancePage(kBarTile, 1);
    ASSERT_NE(screen, nullptr);
    Tap(screen, IDC_DEVSCR_ACTION0);
    ASSERT_NE(PopupOver(screen), nullptr) << "Disconnect device asks first";
    // The question stays open until the port list has the bar restarted.
    ASSERT_TRUE(WaitState(DEVSTATE_RESTARTED, restartedAt));
    ui::KeepTextLog(true);
    ui::ClearTextLog();
    HWND message = AnswerYes(screen);
    ASSERT_NE(message, nullptr) << "nothing said after Yes";
    ASSERT_TRUE(ui::WaitIdle(60000));
    EXPECT_TRUE(Drawn(L"Device communication reestablished"));
    ui::KeepTextLog(false);
    Tap(message, IDC_POPUP_MSG_OK);
    EXPECT_TRUE(WaitFor([&] { return ui::ModalTop() == screen; }));
    EXPECT_TRUE(EventLogged(L"DISCONNECT DEVICE: DEVICE COMMUNICATION REESTABLISHED"));
    EXPECT_FALSE(EventLogged(L"DEVICE DISCONNECTED"));
    bool saved = false;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root.HostPath("StorageCard")))
        saved = saved || e.path().extension() == ".par";
    EXPECT_FALSE(saved) << "a parameter file of a device that was not removed";

    // The key touched on the restarted bar, without a question: the same answer.
    ui::KeepTextLog(true);
    ui::ClearTextLog();
    if (State() == DEVSTATE_RESTARTED) {
        Tap(screen, IDC_DEVSCR_ACTION0);
        HWND again = PopupOver(screen);
        ASSERT_NE(again, nullptr);
        ASSERT_TRUE(ui::WaitIdle(60000));
        EXPECT_TRUE(Drawn(L"Device communication reestablished"));
        EXPECT_FALSE(Drawn(L"Save parameters?"));
        Tap(again, IDC_POPUP_MSG_OK);
        EXPECT_TRUE(WaitFor([&] { return ui::ModalTop() == screen; }));
    }
    ui::KeepTextLog(false);
    std::printf("[ figures  ] lost to restarted: %lu ms\n", static_cast<unsigned long>(restartedAt - lostAt));
    Home(screen);
}

TEST_F(SilentBar, ARestartedBarThatNeverAnswersIsLostAgainAndCanBeRemoved) {
    DWORD restartedAt = 0, lostAgainAt = 0;
    ASSERT_TRUE(WaitState(DEVSTATE_RESTARTED, restartedAt));
    ASSERT_TRUE(WaitState(DEVSTATE_LOST, lostAgainAt)) << "the restarted bar is never given up";
    std::printf("[ figures  ] lost to restarted: %lu ms, restarted to lost again: %lu ms\n",
                static_cast<unsigned long>(restartedAt - lostAt),
                static_cast<unsigned long>(lostAgainAt - restartedAt));
    // 40 time-outs of its requests, one a turn of the bar.
    EXPECT_LT(lostAgainAt - restartedAt, 35000u);
    EXPECT_TRUE(EventLogged(L"DEVICE COMMUNICATION LOST"));

    HWND screen = OnMaintenancePage(kBarTile, 1);
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(State(), DEVSTATE_LOST);
    Tap(screen, IDC_DEVSCR_ACTION0);
    ASSERT_TRUE(Answer(screen, true));
    EXPECT_NE(State(), DEVSTATE_LOST);
    EXPECT_NE(State(), DEVSTATE_RESTARTED);
    EXPECT_EQ(TestProgram().Lost.LostDeviceMask.load() & (1u << 1), 0u);
    Home(screen);
}

}  // namespace
