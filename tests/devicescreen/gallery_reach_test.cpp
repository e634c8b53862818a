// Every control of every screen and popup that scripts/gallery draws answers
// a touch at its centre through the window layer's hit test: the popups,
// pickers and editors, each shown as the gallery shows it; and the running
// program against the simulated installation, reached by touch only: the
// main screen on every view, the device screens of a sensor and a bar on
// every tab and page (in settings mode too), and the System screen. The
// companion programs' windows have their own table (tests/startup).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/ostreldlg.h"
#include "devicescreen/infosettingsdlg.h"
#include "popups/devicemodepickers.h"
#include "popups/devicepicker.h"
#include "popups/deviceports.h"
#include "popups/engineering.h"
#include "popups/keyboard.h"
#include "popups/messagepopup.h"
#include "popups/paireddevices.h"
#include "popups/segments.h"
#include "popups/setclock.h"
#include "popups/settingpickers.h"
#include "popups/userlogin.h"
#include "popups/valueedit.h"
#include "sim/simbus.h"
#include "sim/simmainunits.h"
#include "sim/simpeers.h"
#include "program_fixture.h"
#include "tests/app/mainscreen_support.h"
#include "tests/platform/ui/reachability.h"
#include "tests/support/test_link.h"

namespace {

using mainscreen::WaitFor;
using namespace std::chrono_literals;

// ---- the popups ------------------------------------------------------------------------------

// Runs the popup modally on a thread of its own, as the panel does, and
// returns what a touch at each control's centre misses once it is shown.
std::vector<std::string> UnreachableInPopup(CDialog& dlg) {
    std::atomic<DWORD> thread{0};
    std::thread runner([&] {
        thread.store(GetCurrentThreadId());
        dlg.DoModal();
    });
    HWND shown = nullptr;
    WaitFor(
        [&] {
            ui::WaitIdle();
            HWND top = ui::ModalTop();
            if (top && thread.load() && ::GetWindowThreadProcessId(top, nullptr) == thread.load() &&
                ::IsWindowVisible(top))
                shown = top;
            return shown != nullptr;
        },
        20000ms);
    ui::WaitIdle();
    std::vector<std::string> missed =
        shown ? reach::UnreachableControls(shown) : std::vector<std::string>{"the popup was not shown"};
    if (shown)
        ::PostMessage(shown, WM_COMMAND, IDCANCEL, 0);
    runner.join();
    ui::WaitIdle();
    return missed;
}

template <class Dlg> std::function<std::vector<std::string>()> Picker(const wchar_t* title, int32_t value) {
    return [title, value] {
        Dlg dlg;
        dlg.m_strTitle = title;
        dlg.m_nValue = value;
        return UnreachableInPopup(dlg);
    };
}

std::function<std::vector<std::string>()> Keyboard(const wchar_t* prompt, const char* text, int password,
                                                   int restricted) {
    return [=] {
        CKeybDlg dlg;
        dlg.m_strPrompt = prompt;
        std::snprintf(dlg.m_szInput, sizeof dlg.m_szInput, "%s", text);
        dlg.m_nLength = dlg.m_nShownLength = static_cast<int>(std::strlen(dlg.m_szInput));
        dlg.m_nMaxLength = password ? 20 : 18;
        dlg.m_bPassword = password;
        dlg.m_bRestricted = restricted;
        return UnreachableInPopup(dlg);
    };
}

std::function<std::vector<std::string>()> ValueEditor(int32_t type, int32_t viewAs, int32_t min, int32_t max,
                                                      int32_t value) {
    return [=] {
        ParamRecord record{};
        record.TYPE = type;
        record.VIEW_AS = viewAs;
        record.VALUE_MIN = static_cast<uint32_t>(min);
        record.VALUE_MAX = static_cast<uint32_t>(max);
        CValueEditDlg dlg;
        dlg.m_strTitle = L"Output voltage";
        dlg.m_strUnit = L"kV";
        dlg.m_nValue = value;
        dlg.m_pRecord = &record;
        return UnreachableInPopup(dlg);
    };
}

std::function<std::vector<std::string>()> PortList(uint32_t qid, std::vector<uint8_t> entries) {
    return [=] {
        ParamRecord record{};
        record.QID = qid;
        record.TYPE = PARAM_TYPE_BYTELIST;
        record.NR_OF_ELEM = static_cast<int32_t>(entries.size());
        for (size_t i = 0; i < entries.size() && i < sizeof record.TEXTVALUE; ++i)
            record.TEXTVALUE[i] = entries[i];
        CDevicePortsDlg dlg;
        dlg.m_strTitle = L"Fieldbus bars";
        dlg.m_pRecord = &record;
        dlg.m_nUnitCount = 2;
        return UnreachableInPopup(dlg);
    };
}

class GalleryReach : public ::testing::Test, protected TestLink {
protected:
    void SetUp() override {
        ui::InitClock(false);
        mainscreen::LinkPanelLibraries(root);
        mainscreen::ResetPanelObjects();
        WireUnits(link, nullptr);
    }
    void TearDown() override { mainscreen::ResetPanelObjects(); }
    TempPanelRoot root;
};

TEST_F(GalleryReach, EveryControlOfEveryPopupAnswersItsTouch) {
    static std::atomic<uint32_t> watched{0x14};
    const struct {
        const char* name;
        std::function<std::vector<std::string>()> unreachable;
    } popups[] = {
        {"message",
         [] {
             CMessagePopupDlg dlg(300, nullptr);
             dlg.m_strTitle = L"SD-Card not found.";
             return UnreachableInPopup(dlg);
         }},
        {"message watching a value",
         [] {
             CMessagePopupDlg dlg(270, nullptr);
             dlg.m_strTitle = L"Device disconnected";
             dlg.Watch(&watched);
             return UnreachableInPopup(dlg);
         }},
        {"question",
         [] {
             CQuestionPopupDlg dlg;
             dlg.m_strTitle = L"Load params from previous device?";
             dlg.m_strSecondText = L"Port 7 (SENSOR).";
             return UnreachableInPopup(dlg);
         }},
        {"date format", Picker<CDateFormatDlg>(L"Date format", 1)},
        {"language", Picker<CLanguageDlg>(L"Language", 0)},
        {"message level", Picker<CMessageLevelDlg>(L"Action log level", 2)},
        {"delay", Picker<CDelayDlg>(L"Realtime screen refresh", 1)},
        {"user level", Picker<CUserLevelDlg>(L"Standby/Run user level", 3)},
        {"interval", Picker<CIntervalDlg>(L"Measuring interval", 50)},
        {"timeout", Picker<CTimeoutDlg>(L"Invalid shutdown popup time", 5)},
        {"minutes", Picker<CMinutesDlg>(L"Log file time interval", 15)},
        {"on/off", Picker<COnOffDlg>(L"Buzzer", 1)},
        {"yes/no", Picker<CYesNoDlg>(L"Auto close popup", 0)},
        {"device function", Picker<CDeviceFunctionDlg>(L"Device function", 1)},
        {"region", Picker<CRegionDlg>(L"Region", 0)},
        {"speed mode", Picker<CSpeedModeDlg>(L"Speed mode", 2)},
        {"output", Picker<COutputDlg>(L"Alarm output", 3)},
        {"position", Picker<CPositionDlg>(L"Favorites screenpos", 0)},
        {"generator model", Picker<CGeneratorModelDlg>(L"Generator model", 2)},
        {"OE/OC mode", Picker<COeOcModeDlg>(L"OE/OC mode", 1)},
        {"control mode", Picker<CControlModeDlg>(L"Control mode", 0)},
        {"regulation mode",
         [] {
             CRegulationModeDlg dlg;
             dlg.m_strTitle = L"Regulation mode";
             dlg.m_nValue = 2;
             dlg.m_nMaxValue = 2;
             return UnreachableInPopup(dlg);
         }},
        {"interface", Picker<CInterfaceDlg>(L"Interface", 0)},
        {"run source", Picker<CRunSourceDlg>(L"Run source", 1)},
        {"segments",
         [] {
             CSegmentsDlg dlg;
             dlg.m_strTitle = L"Active segments";
             dlg.m_nValue = 0x0015;
             dlg.m_wSegmentCount = 12;
             return UnreachableInPopup(dlg);
         }},
        {"keyboard for a name", Keyboard(L"Device name", "BAR 12-A", 0, 1)},
        {"keyboard for a password", Keyboard(L"Expert password", "secret", 1, 0)},
        {"user menu",
         [] {
             CSelectUserDlg dlg(1);
             return UnreachableInPopup(dlg);
         }},
        {"value editor", ValueEditor(6, 5, 0, 3000, 1250)},
        {"value editor, negative", ValueEditor(7, 4, -500, 500, -125)},
        {"device ports, 6", PortList(83, {1, 2, 0, 5, 0, 0})},
        {"device ports, 12", PortList(82, {3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
        {"device picker",
         [] {
             static const uint8_t list[] = {1, 0, 0};
             CDevicePickerDlg dlg;
             dlg.m_strTitle = L"Device Port";
             dlg.m_nValue = 0;
             dlg.m_byPid = 0x76;
             dlg.m_pList = list;
             dlg.m_nListCount = 3;
             dlg.m_nPages = 2;
             return UnreachableInPopup(dlg);
         }},
        {"paired devices",
         [] {
             CPairedDevicesDlg dlg;
             dlg.m_strTitle = L"Paired devices";
             dlg.m_pDevice = FindPortDeviceByUnit(7);
             const uint8_t list[4] = {3, 0, 4, 0};
             std::memcpy(dlg.m_Paired, list, 4);
             return UnreachableInPopup(dlg);
         }},
        {"paired device picker",
         [] {
             CPairedDevicePickerDlg dlg;
             dlg.m_strTitle = L"Paired device";
             dlg.m_pDevice = FindPortDeviceByUnit(3);
             dlg.m_nValue = 7;
             dlg.m_nPages = 2;
             return UnreachableInPopup(dlg);
         }},
        {"engineering pad",
         [] {
             CEngineeringDlg dlg;
             return UnreachableInPopup(dlg);
         }},
        {"set clock",
         [] {
             CSetClockDlg dlg;
             return UnreachableInPopup(dlg);
         }},
    };
    for (const auto& p : popups) {
        SCOPED_TRACE(p.name);
        const std::vector<std::string> missed = p.unreachable();
        EXPECT_TRUE(missed.empty()) << reach::Join(missed);
    }
}

// ---- the program ------------------------------------------------------------------------------

class ProgramReach : public programtouch::ProgramTouchTest {};

TEST_F(ProgramReach, EveryScreenOfTheProgramAnswersItsTouches) {
    for (int view = 0; view < VIEW_COUNT; ++view) {
        HWND tab = ::GetDlgItem(main, IDC_TAB0 + view);
        if (!::IsWindowVisible(tab) || !::IsWindowEnabled(tab))
            continue;  // a view without its extension box
        Tap(main, IDC_TAB0 + view);
        ExpectEveryControlAnswers(main, "main screen, view " + std::to_string(view));
    }
    Tap(main, IDC_TAB0 + 1);  // the backplane's view: its ports on the tiles
    const struct {
        int tile;
        const char* name;
    } devices[] = {{0, "sensor"}, {1, "bar"}, {2, "charger"}};
    for (const auto& d : devices) {
        Tap(main, IDC_DEVICE1 + d.tile);
        HWND screen = ScreenOpened();
        ASSERT_NE(screen, nullptr) << d.name;
        TourScreen(screen, d.name, 2);
    }
    // The Info key, out of the backplane's window: the System screen.
    ASSERT_TRUE(WaitFor([&] { return dlg->m_nTabInfoCountdown.load() <= 0; }));
    Tap(main, IDC_INFO);
    HWND system = ScreenOpened();
    ASSERT_NE(system, nullptr);
    TourScreen(system, "System screen", 3);
}

}  // namespace
