// The main screen's Info, Settings and logo commands on the manual clock:
// the login through the Settings button with "Invalid password!" and the
// menu again, the hidden exit sequence inside and outside its window, Info
// inside and outside the tab-Info window, and "Save data & shutdown"
// starting the shutdown program with every log on the card.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>
#include <algorithm>
#include <string>
#include <thread>

#include "tests/platform/ui/manual_clock_test.h"
#include "tests/popups/login_fixture.h"
#include "app/appglobals.h"
#include "app/ostreldlg.h"
#include "core/catalog.h"
#include "core/logcard.h"
#include "core/logs.h"
#include "core/password.h"
#include "core/service_codes.h"
#include "core/settings.h"
#include "core/sysservices.h"
#include "core/trace.h"
#include "device/backplane.h"
#include "device/deviceparts.h"
#include "device/devicetables.h"
#include "device/globals.h"
#include "devicescreen/infosettingsdlg.h"
#include "platform/clock.h"
#include "platform/hwregs.h"
#include "platform/process.h"
#include "platform/rundir.h"
#include "platform/sound.h"
#include "platform/testroot.h"
#include "platform/ui/gdi.h"
#include "platform/ui/window.h"
#include "popups/keyboard.h"
#include "popups/messagepopup.h"
#include "popups/userlogin.h"
#include "tests/app/mainscreen_support.h"
#include "tests/support/mainscreen_test_access.h"
#include "tests/support/card_writes.h"
#include "tests/support/wait_for.h"
#include "tests/support/test_program.h"
#include "tests/support/test_main_screen.h"

namespace {

using namespace std::chrono_literals;

using testsupport::WaitForIdle;

std::string ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// What the test replacements of the screens saw.
std::atomic<int> g_systemScreens{0};
std::atomic<CZTDevice*> g_deviceScreen{nullptr};

class CommandsTest : public ManualClockTest {
protected:
    void SetUp() override {
        std::filesystem::create_directories(root.HostPath("StorageCard/LogFiles"));
        mainscreen::ResetPanelObjects();
        level = TheUserSession().CurrentUserLevel.load();
        chosen = TheUserSession().UserLevelChosen.load();
        TheUserSession().CurrentUserLevel = USER_LEVEL_NONE;
        TheUserSession().UserLevelChosen = 0;
        TheSettings().AdvancedPassword[0] = TheSettings().ExpertPassword[0] = 0;
        ResetServiceCodesForTest();
        g_systemScreens = 0;
        g_deviceScreen = nullptr;
        // No bus: the units and devices are set up by hand.
        ::setenv("OSTREL_COM2", (root.Host() + "/no-such-port").c_str(), 1);
        TheSettings().Buzzer = 1;
        TheSettings().BuzzerBeepLength = 1;
    }
    void TearDown() override {
        Stop();
        ::unsetenv("OSTREL_COM2");
        TheUserSession().CurrentUserLevel = level;
        TheUserSession().UserLevelChosen = chosen;
        TheSettings().AdvancedPassword[0] = TheSettings().ExpertPassword[0] = 0;
        ResetServiceCodesForTest();
        TheSettings().Buzzer = 0;
        mainscreen::ResetPanelObjects();
    }

    void Start() {
        dlg = std::make_unique<testsupport::TestMainScreen>(TestProgram(), TestPopupRequests(), TheSettings(),
                                                            TheUserSession());
        TheSettings().PopupOnDisconnectedBackplane = TheSettings().PopupOnDisconnectedExtBox =
            TheSettings().PopupOnDisconnectedDevice = 0;
        TheSettings().RS485Comport = 2;
        dlg->SetSystemScreenRunner([] { g_systemScreens.fetch_add(1); });
        dlg->SetDeviceScreenRunner([](CZTDevice* d) { g_deviceScreen.store(d); });
        result = -99;
        runner = std::thread([this] { result.store(dlg->DoModal()); });
        ASSERT_TRUE(WaitForIdle([this] {
            screen = ::FindWindow(nullptr, L"Ostrel");
            return screen && ::IsWindowVisible(screen);
        }));
        uiThread = ::GetWindowThreadProcessId(screen, nullptr);
    }
    void Stop() {
        if (!runner.joinable())
            return;
        if (!Ended() && screen)
            ::PostMessage(screen, WM_COMMAND, IDCANCEL, 0);
        runner.join();
        screen = nullptr;
        dlg.reset();
    }
    // True once the main screen's modal loop has ended.
    bool Ended() const { return result.load() != -99; }
    bool WaitEnded() {
        return WaitForIdle([this] { return Ended(); });
    }

    // A touch on a button of the main screen, or a press of a hidden one.
    void Press(int id) {
        HWND button = ::GetDlgItem(screen, id);
        if (button && ::IsWindowVisible(button) && ::IsWindowEnabled(button)) {
            RECT r{};
            ::GetWindowRect(button, &r);
            ui::Tap((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        } else {
            ::PostMessage(screen, WM_COMMAND, static_cast<WPARAM>((BN_CLICKED << 16) | id),
                          reinterpret_cast<LPARAM>(button));
            ui::WaitIdle();
        }
    }
    // Moves the manual clock on and waits until the poll thread has handled
    // every tick of it.
    void Advance(DWORD ms) {
        ui::AdvanceClock(ms);
        ASSERT_TRUE(WaitForIdle([this] { return dlg->TicksWorkedOff(); }));
    }

    // The popup in front of the main screen (on its thread), once it holds the control.
    HWND Popup(int id) {
        HWND found = nullptr;
        WaitForIdle([&] {
            HWND w = ::GetForegroundWindow();
            if (w && w != screen && ::GetWindowThreadProcessId(w, nullptr) == uiThread && ::IsWindowVisible(w) &&
                ::GetDlgItem(w, id))
                found = w;
            return found != nullptr || Ended();
        });
        return found;
    }
    void TapIn(HWND popup, int id) {
        RECT r{};
        ::GetWindowRect(::GetDlgItem(popup, id), &r);
        ui::Tap((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
    void Type(HWND keyboard, const std::string& text) {
        for (char ch : text) {
            TapIn(keyboard, KeyOf(ch));
        }
        TapIn(keyboard, IDC_POPUP_OK);
    }
    // Chooses a row of the user menu (and types on the keyboard when given).
    void LogIn(int row, const char* typed = nullptr) {
        HWND menu = Popup(IDC_USER_BASIC);
        ASSERT_TRUE(menu);
        TapIn(menu, row);
        if (typed) {
            HWND keyboard = Popup(IDC_KEYB_BS);
            ASSERT_TRUE(keyboard);
            Type(keyboard, typed);
        }
    }
    size_t Clicks() const {
        ui::WaitIdle();
        return sound::RecordedTones().size();
    }
    // The pixels of the Settings button's picture as the screen shows them.
    std::vector<COLORREF> SettingsFace() const {
        Surface frame;
        ui::ComposeFrame(frame);
        POINT origin{MainLayout[LAYOUT_SETTINGS].x, MainLayout[LAYOUT_SETTINGS].y};
        ::ClientToScreen(screen, &origin);
        std::vector<COLORREF> face;
        for (int y = 0; y < 54; ++y)
            for (int x = 0; x < 54; ++x)
                face.push_back(PixelToColor(frame.Row(origin.y + y)[origin.x + x]));
        return face;
    }
    bool MarkerThere() const { return std::filesystem::exists(root.HostPath("StorageCard/HMILOCK.TXT")); }
    // A device of the last port, "Tester", with its action log open on this card.
    CZTDevice& LoggingTester() {
        CZTDevice& device = Tables().PortDevices[29];
        DeviceParts::Identity(device).m_nPID = 0x75;
        DeviceParts::Params(device).m_bParamsValid = 1;
        std::snprintf(DeviceParts::Identity(device).m_szDeviceName, sizeof DeviceParts::Identity(device).m_szDeviceName,
                      "%s", "Tester");
        DeviceParts::Logs(device).m_ActionLog.Close();  // a file of an earlier panel folder
        device.OpenActionLog();
        return device;
    }

    LoginPanel panel;
    const TempPanelRoot& root = panel.root;
    std::unique_ptr<COstrelDlg> dlg;
    // The devices of the main screen's link.
    DeviceTables& Tables() const { return dlg->Link().Tables; }
    HWND screen = nullptr;
    DWORD uiThread = 0;
    std::thread runner;
    std::atomic<INT_PTR> result{-99};
    int32_t level = 0;
    int32_t chosen = 0;
};

TEST_F(CommandsTest, AWrongPasswordShowsInvalidPasswordAndTheMenuAgainUntilTheRightOne) {
    Start();
    // After the screen's settings were loaded.
    ASSERT_TRUE(SetSettingPassword(TheSettings(), PasswordSetting::Advanced, CString(L"right1")));
    std::vector<std::wstring> red;
    std::mutex redLock;
    SetTextDrawHook([&](const TextDrawRecord& r) {
        if (r.color == 0x000000FF) {
            std::lock_guard g(redLock);
            red.push_back(r.text.c_str());
        }
    });
    Advance(100);
    const std::vector<COLORREF> basicFace = SettingsFace();
    TheUserSession().CurrentUserLevel = USER_LEVEL_EXPERT;
    Press(IDC_SETTINGS);
    LogIn(IDC_USER_ADVANCED, "wrong1");
    HWND message = Popup(IDC_POPUP_MSG_OK);
    ASSERT_TRUE(message);
    EXPECT_EQ(TheUserSession().CurrentUserLevel.load(), USER_LEVEL_NONE);
    {
        std::lock_guard g(redLock);
        EXPECT_NE(std::find(red.begin(), red.end(), L"Invalid password!"), red.end());
    }
    TapIn(message, IDC_POPUP_MSG_OK);
    LogIn(IDC_USER_ADVANCED, "right1");
    SetTextDrawHook(nullptr);
    ui::WaitIdle();
    EXPECT_EQ(TheUserSession().CurrentUserLevel.load(), USER_LEVEL_ADVANCED);
    EXPECT_FALSE(Ended());
    // The Settings button's picture follows the new level once the window timer has drawn.
    Advance(100);
    EXPECT_NE(SettingsFace(), basicFace);
}

// The hidden exit: logo, logo, Settings, logo within 200 ticks ends the
// program with the OK ending and shows no login; with the window run out the
// program stays and the next Settings press opens the login.
TEST_F(CommandsTest, LogoLogoSettingsLogoEndsTheProgramOnlyWithinTheLogoWindow) {
    struct Case {
        const char* name;
        const char* steps;  // L logo, S Settings, w 1 s of the clock, W 1.01 s
        bool ends;
    };
    const Case table[] = {
        {"at once", "LLSL", true},
        {"the last press after 1.99 s", "LLSwvL", true},
        {"the last press after 2.01 s", "LLSwWL", false},
        {"the Settings press after the window", "LLwWSL", false},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        Start();
        const size_t before = Clicks();
        for (const char* s = c.steps; *s; ++s) {
            switch (*s) {
            case 'L':
                Press(IDC_LOGO);
                break;
            case 'S':
                Press(IDC_SETTINGS);
                break;
            case 'w':
                Advance(1000);
                break;
            case 'v':
                Advance(990);
                break;
            case 'W':
                Advance(1010);
                break;
            }
            if (*s == 'S' && std::string(c.steps).find("wWS") != std::string::npos) {
                // Outside the window Settings opens the login: cancel it.
                HWND menu = Popup(IDC_USER_BASIC);
                ASSERT_TRUE(menu);
                TapIn(menu, IDC_POPUP_CANCEL);
            }
        }
        if (c.ends) {
            // The end comes once the error click's second beep has sounded.
            ui::AdvanceClock(ERROR_CLICK_GAP_MS);
            ASSERT_TRUE(WaitEnded());
            EXPECT_EQ(result.load(), IDOK);
            EXPECT_EQ(Clicks() - before, 2u) << "the double click only";
            EXPECT_FALSE(MarkerThere());
        } else {
            ui::WaitIdle();
            EXPECT_FALSE(Ended());
            // The next Settings press opens the login.
            Press(IDC_SETTINGS);
            HWND menu = Popup(IDC_USER_BASIC);
            ASSERT_TRUE(menu);
            TapIn(menu, IDC_POPUP_CANCEL);
            EXPECT_FALSE(Ended());
        }
        Stop();
    }
}

TEST_F(CommandsTest, InfoOpensAUnitsScreenWithinTheTabWindowAndTheSystemScreenOutsideIt) {
    Start();
    DeviceParts::Params(Tables().MainDevices[0]).m_bParamsValid = 1;
    DeviceParts::Params(Tables().MainDevices[1]).m_bParamsValid = 1;
    struct Case {
        const char* name;
        std::vector<int> tabs;
        DWORD wait;
        CZTDevice* device;  // the unit screen opened; none: see system
        bool system;
    };
    const Case cases[] = {
        {"tab 2 then Info", {2}, 0, &Tables().MainDevices[1], false},
        {"tab 1 after 0.99 s", {1}, 990, &Tables().MainDevices[0], false},
        {"tab 2 after 1.01 s", {2}, 1010, nullptr, true},
        {"tab 0", {0}, 0, nullptr, true},
        {"view 0 within an earlier tab's window", {2, 0}, 0, nullptr, false},
        {"a unit without valid parameters", {3}, 0, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Advance(1010);  // no window left from the case before
        g_systemScreens = 0;
        g_deviceScreen = nullptr;
        for (int tab : c.tabs)
            Press(IDC_TAB0 + tab);
        if (c.wait)
            Advance(c.wait);
        const size_t before = Clicks();
        Press(IDC_INFO);
        Advance(ERROR_CLICK_GAP_MS);  // an error click's second beep
        EXPECT_EQ(g_deviceScreen.load(), c.device);
        EXPECT_EQ(g_systemScreens.load(), c.system ? 1 : 0);
        const bool refused = !c.device && !c.system;
        EXPECT_EQ(Clicks() - before, refused ? 2u : 1u) << "an error click is a double click";
    }
}

// "Save data & shutdown": every log is on the card before the shutdown
// program starts (the test program copies the action log as it finds it), the
// program is not started while its window is shown, and the main screen
// ends like a clean shutdown.
// "Save data & shutdown" while the card takes no write: the screen goes on
// drawing while the end waits for the card, the main screen ends within the
// end's bound, and what did not reach the card is counted and said once the
// program ends, and in the next start's trace.
TEST_F(CommandsTest, SaveDataAndShutdownOnACardThatTakesNothingEndsWithinItsBoundAndSaysWhatWasLost) {
    std::filesystem::remove_all(root.HostPath("HardDisk"));
    const int card = TheLogState().StorageCardPresent.exchange(1);
    Start();
    CZTDevice& device = LoggingTester();
    std::chrono::steady_clock::time_point touched;
    {
        testsupport::CardWrites writes;
        writes.Hold(60s);
        for (int i = 0; i < 20; ++i)
            device.AddEvent(4, CString(L"a line the card does not take"));
        Press(IDC_SETTINGS);
        LogIn(IDC_USER_SHUTDOWN);
        touched = std::chrono::steady_clock::now();
        ASSERT_TRUE(writes.WaitBegun(1));
        // The screen, still shown, draws again and again while the end waits.
        const auto drawn = [&] {
            return ::IsWindowVisible(screen) && ::GetUpdateRect(screen, nullptr, FALSE) == FALSE;
        };
        for (int i = 0; i < 5 && !Ended(); ++i) {
            std::this_thread::sleep_for(200ms);
            ::InvalidateRect(screen, nullptr, FALSE);
            EXPECT_TRUE(WaitForIdle([&] { return Ended() || drawn(); }));
        }
        EXPECT_FALSE(Ended()) << "the screen did not draw while the end waited";
        ASSERT_TRUE(WaitEnded());
        const auto took = std::chrono::steady_clock::now() - touched;
        EXPECT_LT(took, std::chrono::milliseconds(END_CARD_WAIT_MS + 3000));
        runner.join();
        dlg.reset();
        // The program's last word, while the card still takes nothing.
        ::testing::internal::CaptureStderr();
        FinishLogsOnCard();
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(" log lines and "), std::string::npos) << err;
        EXPECT_NE(err.find(" did not reach the storage card before the end"), std::string::npos) << err;
        EXPECT_EQ(err.find("Ostrel: 0 log lines and 0 trace lines"), std::string::npos) << err;
    }
    // The next start's trace says it.
    SetEndingForCard(false);
    std::string note;
    ASSERT_TRUE(TakeRunNote("lines-not-kept", note));
    EXPECT_NE(note.find(" did not reach the storage card before the end"), std::string::npos) << note;
    TheLogState().StorageCardPresent = card;
}

TEST_F(CommandsTest, SaveDataAndShutdownStartsTheShutdownProgramAfterTheLogsAndEndsCleanly) {
    const std::string program = root.HostPath("Flash/OstrelShutdown.exe");
    {
        std::ofstream f(program, std::ios::binary);
        f << "#!/bin/sh\n"
             "cat \"$OSTREL_ROOT\"/StorageCard/LogFiles/*Action.csv > \"$OSTREL_ROOT/seen.tmp\"\n"
             "echo started >> \"$OSTREL_ROOT/starts.txt\"\n"
             "mv \"$OSTREL_ROOT/seen.tmp\" \"$OSTREL_ROOT/seen.txt\"\n";
    }
    ::chmod(program.c_str(), 0755);
    // No stick: the log export's USB popup would come over the user menu
    // whenever a slow run reaches the menu after the export began.
    std::filesystem::remove_all(root.HostPath("HardDisk"));
    const int card = TheLogState().StorageCardPresent.exchange(1);
    for (bool windowShown : {true, false}) {
        SCOPED_TRACE(windowShown);
        // Each run starts as a program does, from the panel objects as at
        // its start: a popup request the first run's log export posted as
        // it ended is not shown over the second run's user menu.
        mainscreen::ResetPanelObjects();
        Start();
        EXPECT_TRUE(MarkerThere());
        CZTDevice& device = LoggingTester();
        device.AddEvent(4, CString(windowShown ? L"first line of the run" : L"last line before the shutdown"));
        const int published = windowShown ? PublishWindowTitle(L"OstrelShutdown.exe") : 0;
        Press(IDC_SETTINGS);
        LogIn(IDC_USER_SHUTDOWN);
        ASSERT_TRUE(WaitEnded());
        runner.join();
        dlg.reset();
        if (published)
            WithdrawWindowTitle(published);
        EXPECT_EQ(result.load(), IDCANCEL);
        EXPECT_EQ(TheUserSession().CurrentUserLevel.load(), USER_LEVEL_SHUTDOWN);
        EXPECT_FALSE(MarkerThere());
    }
    ASSERT_TRUE(WaitForIdle([&] { return std::filesystem::exists(root.HostPath("seen.txt")); }));
    const std::string seen = ReadAll(root.HostPath("seen.txt"));
    EXPECT_NE(seen.find("last line before the shutdown"), std::string::npos) << seen;
    EXPECT_EQ(ReadAll(root.HostPath("starts.txt")), "started\n") << "no start while its window was shown";
    TheLogState().StorageCardPresent = card;
}

}  // namespace

namespace {

// Info outside the tab-Info window runs the System screen the main screen
// keeps, as often as it is pressed; its Home button returns to the main screen.
TEST_F(CommandsTest, InfoRunsTheSystemScreenTheMainScreenKeeps) {
    Start();
    dlg->SetSystemScreenRunner(nullptr);
    for (int opening = 0; opening < 2; ++opening) {
        SCOPED_TRACE(opening);
        Press(IDC_INFO);
        HWND system = Popup(IDC_DEVSCR_HOME);
        ASSERT_TRUE(system);
        RECT r{};
        ::GetWindowRect(system, &r);
        EXPECT_EQ(r.right - r.left, 800);
        TapIn(system, IDC_DEVSCR_HOME);
        EXPECT_TRUE(WaitForIdle([&] { return !::IsWindow(system); }));
        EXPECT_FALSE(Ended());
    }
}

// The key click sounds while the touched button acts: the user menu is up
// with the tone still on, and the tone ends when its length has passed on
// the clock, not before the menu could be drawn.
TEST_F(CommandsTest, TheKeyClickSoundsWhileTheTouchedButtonOpensItsMenu) {
    TheSettings().BuzzerBeepLength = 70;
    Start();
    Press(IDC_SETTINGS);
    HWND menu = Popup(IDC_USER_BASIC);
    ASSERT_TRUE(menu);
    EXPECT_TRUE(hw::BuzzerSounding()) << "the click held the user-interface thread to its end";
    ui::AdvanceClock(69);
    EXPECT_TRUE(hw::BuzzerSounding());
    ui::AdvanceClock(1);
    EXPECT_FALSE(hw::BuzzerSounding());
    TapIn(menu, IDC_USER_BASIC);
    EXPECT_TRUE(WaitForIdle([&] { return !::IsWindow(menu); }));
}

// A pass that comes late (here the clock jumps half a second at once) finds
// every 10 ms grid point since the last pass: their ticks wait as a backlog
// that the next passes work off, one tick a pass, none lost or doubled.
TEST_F(CommandsTest, GridPointsALatePassFindsAreWorkedOffOneTickAPass) {
    Start();
    Advance(100);
    const ULONGLONG before = MainScreenTestAccess::TicksCounted(*dlg);
    AdvanceManualClock(500);
    EXPECT_TRUE(WaitForIdle([&] { return MainScreenTestAccess::TickCount(*dlg) >= 25; })) << "no backlog";
    EXPECT_TRUE(WaitForIdle([&] { return dlg->TicksWorkedOff(); }));
    EXPECT_EQ(MainScreenTestAccess::TicksCounted(*dlg) - before, 50u);
}

}  // namespace
