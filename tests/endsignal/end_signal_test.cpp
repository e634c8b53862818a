// SIGTERM to the process while the operator has a device screen open, an
// editor open on it and a popup of the popup thread over both: every modal
// loop ends, the main screen closes as a shutdown does, the devices' action
// logs reach the card and the invalid-shutdown marker is gone.
//
// Ending is for good in a process (nothing opens again once the end signal
// has been taken), so this program holds this one test.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "app/appglobals.h"
#include "app/ostreldlg.h"
#include "core/popuprequests.h"
#include "core/trace.h"
#include "device/backplane.h"
#include "device/deviceparts.h"
#include "device/devicetables.h"
#include "device/globals.h"
#include "device/programstate.h"
#include "devicescreen/infosettingsdlg.h"
#include "platform/ui/window.h"
#include "sim/simbus.h"
#include "sim/simmainunits.h"
#include "sim/simpeers.h"
#include "tests/app/mainscreen_support.h"
#include "tests/support/test_program.h"
#include "tests/support/test_main_screen.h"

namespace {

using namespace std::chrono_literals;
using mainscreen::WaitFor;

// A touch at the centre of a control, through the window layer's hit test.
void Touch(HWND window, int id) {
    RECT r{};
    ::GetWindowRect(::GetDlgItem(window, id), &r);
    ui::Tap((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

// The shown top-level window in front that is none of the given ones.
HWND FrontOtherThan(std::initializer_list<HWND> known) {
    HWND front = ::GetForegroundWindow();
    for (HWND k : known)
        if (front == k)
            return nullptr;
    return front && ::IsWindowVisible(front) ? front : nullptr;
}

std::string ActionLogs(const TempPanelRoot& root) {
    std::string all;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(root.HostPath("StorageCard/LogFiles"), ec)) {
        const std::string name = e.path().filename().string();
        if (name.find(".Action.csv") == std::string::npos)
            continue;
        std::ifstream in(e.path(), std::ios::binary);
        all.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return all;
}

TEST(EndSignal, EndsEveryScreenPopupAndEditorWritesTheLogsAndRemovesTheMarker) {
    ui::InitClock(false);
    TempPanelRoot root{L"\\Flash", L"\\StorageCard"};  // no USB stick
    mainscreen::LinkPanelLibraries(root);
    mainscreen::ResetPanelObjects();
    // The log folder and the card, as the program's start finds them.
    CreateLogFolder();
    ASSERT_EQ(ProbeStorageCard(), 1);
    sim::CSimScript script;
    sim::CSimMainUnits units{script};
    sim::CSimBus bus;
    sim::SimDevice bar;
    bar.pid = 0x76;
    bar.version = "V1.0.7";
    bar.name = "Bar 1";
    sim::SimParam number;
    number.qid = 200;  // unknown to the description library: listed from level 10
    number.type = PARAM_TYPE_UINT16;
    number.max = 1000;
    number.value = 7;
    bar.params.push_back(number);
    units.AddMainUnit(0, "Manager");
    units.AddPortDevice(0, 1, bar);
    script.Install(bus);
    units.Install(bus);
    ASSERT_TRUE(bus.Open());
    ::setenv("OSTREL_COM2", bus.SlavePath().c_str(), 1);
    const int32_t savedLevel = TheUserSession().CurrentUserLevel.load();
    TheUserSession().CurrentUserLevel = USER_LEVEL_ENGINEERING_PLUS;
    TheSettings().PopupOnDisconnectedBackplane = TheSettings().PopupOnDisconnectedExtBox =
        TheSettings().PopupOnDisconnectedDevice = 0;
    TheSettings().RS485Comport = 2;
    TestProgram().Run.GlobalRunState = 1;

    auto dlg = std::make_unique<testsupport::TestMainScreen>(TestProgram(), TestPopupRequests(), TheSettings(),
                                                             TheUserSession());
    std::atomic<bool> ended{false};
    std::thread runner([&] {
        dlg->DoModal();
        ended = true;
    });
    HWND main = nullptr, screen = nullptr, editor = nullptr, popup = nullptr;
    const auto steps = [&] {
        ASSERT_TRUE(WaitFor([&] {
            main = ::FindWindow(nullptr, L"Ostrel");
            return main && ::IsWindowVisible(main);
        }));
        const std::string marker = root.HostPath("StorageCard/HMILOCK.TXT");
        ASSERT_TRUE(std::filesystem::exists(marker));
        ASSERT_TRUE(
            WaitFor([&] { return DeviceParts::Params(dlg->Link().Tables.PortDevices[0]).m_bParamsValid.load() != 0; }));
        ui::WaitIdle();

        Touch(main, IDC_DEVICE1);
        ASSERT_TRUE(WaitFor([&] {
            screen = ::FindWindow(nullptr, INFO_SETTINGS_TITLE);
            return screen && ::IsWindowVisible(screen);
        }));
        ui::WaitIdle();
        Touch(screen, IDC_DEVSCR_SETTINGS);
        ASSERT_TRUE(WaitFor([&] { return ::IsWindowVisible(::GetDlgItem(screen, IDC_DEVSCR_EDIT0)) != FALSE; }));
        ui::WaitIdle();
        Touch(screen, IDC_DEVSCR_EDIT0);
        ASSERT_TRUE(WaitFor([&] { return (editor = FrontOtherThan({main, screen})) != nullptr; }));
        // A popup of the popup thread over the editor.
        TestPopupRequests().ConfigCopiedPopupRequest = 1;
        ASSERT_TRUE(WaitFor([&] { return (popup = FrontOtherThan({main, screen, editor})) != nullptr; }));
        ASSERT_NE(::GetWindowThreadProcessId(popup, nullptr), ::GetWindowThreadProcessId(editor, nullptr));

        ::kill(::getpid(), SIGTERM);
        // A guard against a hang, not a margin: the end takes a few ticks.
        EXPECT_TRUE(WaitFor([&] { return ended.load(); }, 10000ms));
        EXPECT_FALSE(::IsWindow(popup));
        EXPECT_FALSE(::IsWindow(editor));
        EXPECT_FALSE(::IsWindow(screen));
        EXPECT_FALSE(std::filesystem::exists(marker));
        // The connect events, kept in memory until the end.
        const std::string logs = ActionLogs(root);
        EXPECT_NE(logs.find(";MSG;BACKPLANE FOUND\r\n"), std::string::npos) << logs;
        EXPECT_NE(logs.find(";1;;Unknown;0;MSG;DEVICE FOUND\r\n"), std::string::npos) << logs;
    };
    steps();
    if (!ended) {
        // The test failed: whatever is open is closed, as an operator would.
        for (int i = 0; i < 4 && !ended; ++i) {
            if (HWND front = ::GetForegroundWindow())
                ::PostMessage(front, WM_COMMAND, IDCANCEL, 0);
            WaitFor([&] { return ended.load(); }, 2000ms);
        }
    }
    runner.join();
    dlg.reset();
    ::unsetenv("OSTREL_COM2");
    TheUserSession().CurrentUserLevel = savedLevel;
    mainscreen::ResetPanelObjects();
}

}  // namespace
