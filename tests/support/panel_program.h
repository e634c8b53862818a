// The running program against a simulated installation, as the program-level
// tests set it up: a throw-away panel folder with the built libraries, the
// simulated main units and devices on a bus the panel's COM2 opens, the main
// screen running modally on a thread of its own with its real threads and
// timers, and the ways a test reaches it: a touch at a control's position
// through the window layer's hit test (headless, or a mouse button in the
// SDL window), the windows in front, the frames on the bus and the pixels
// shown. On the manual clock a driver moves the time on as fast as the
// program and the bus keep up.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "device/deviceparts.h"
#include "device/devicetables.h"
#include "app/ostreldlg.h"
#include "devicescreen/infosettingsdlg.h"
#include "platform/ui/gdi.h"
#include "platform/ui/window.h"
#include "popups/keyboard.h"
#include "sim/simbus.h"
#include "sim/simmainunits.h"
#include "sim/simpeers.h"
#include "tests/app/mainscreen_support.h"
#include "tests/app/panel_folder.h"
#include "tests/support/clock_driver.h"
#include "tests/support/wait_for.h"
#include "tests/support/test_program.h"
#include "tests/support/test_main_screen.h"

namespace testsupport {

// A device of the installation with `records` records of QIDs the
// description library does not know (200 on: listed in full from the
// Read-only level up), valued 0, 1, 2 ...
inline sim::SimDevice SimDevice(uint8_t pid, const char* name, uint8_t status, int records = 0) {
    sim::SimDevice d;
    d.pid = pid;
    d.version = pid == 0x76 ? "V1.0.7" : "V1.0.3";
    d.name = name;
    d.status = status;
    for (int i = 0; i < records; ++i) {
        sim::SimParam p;
        p.qid = static_cast<uint8_t>(200 + i);
        p.type = PARAM_TYPE_UINT16;
        p.max = 1000;
        p.value = static_cast<uint32_t>(i);
        d.params.push_back(p);
    }
    return d;
}

// The centre of a window, in screen coordinates.
inline POINT Centre(HWND w) {
    RECT r{};
    ::GetWindowRect(w, &r);
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}
// The centre of an entry of the main screen's layout (the screen is at 0, 0).
inline POINT LayoutCentre(const LayoutEntry& e) {
    return POINT{e.x + e.width / 2, e.y + e.height / 2};
}
// The centre of a row of the device screen's layout.
inline POINT DeviceCentre(int row) {
    const DeviceLayoutEntry& e = DeviceLayout[row];
    return POINT{e.x + e.width / 2, e.y + e.height / 2};
}

class PanelProgramTest : public ::testing::Test {
protected:
    enum class Clock {
        Manual,  // moved on by the driver
        Host,
    };
    enum class Line {
        InProcess,
        Terminal,  // a pseudo-terminal, as a serial port
    };
    explicit PanelProgramTest(Clock clockKind = Clock::Manual, Line line = Line::InProcess)
        : m_manualClock(clockKind == Clock::Manual), m_inProcess(line == Line::InProcess) {}

    // Starts the display; a test without the SDL display is skipped with the
    // reason (the caller returns when IsSkipped()).
    static void StartSdlDisplayOrSkip() {
        ui::StartDisplay();
        if (ui::ActiveBackend() != ui::Backend::Sdl)
            GTEST_SKIP() << "the SDL display is not running (it needs OSTREL_DISPLAY=sdl and a reachable X "
                            "server, e.g. Xvfb; ctest runs this as app_tests_sdl on a virtual X display of its own)";
    }
    // The clock, the panel folder with the built libraries, and every panel
    // object as at program start. Called first; TearDown undoes it.
    void PreparePanel() { PreparePanel({}); }
    // The same with the named libraries of the build linked (none: the
    // text, parameter and picture libraries).
    void PreparePanel(std::initializer_list<const char*> libraries) {
        ui::InitClock(m_manualClock);
        savedLevel = TheUserSession().CurrentUserLevel.load();
        m_prepared = true;
        if (libraries.size() == 0)
            mainscreen::LinkPanelLibraries(root);
        else
            LinkBuiltLibraries(root, libraries);
        mainscreen::ResetPanelObjects();
    }
    // The panel folder with the parameter descriptions of every kind of the
    // demo's installation too, as the panel's Flash holds them.
    void PrepareDemoPanel() {
        PreparePanel({"OstrelTID.dll", "OstrelPID.dll", "OstrelPIDCmn.dll", "OstrelPID73.dll", "OstrelPID75.dll",
                      "OstrelPID76.dll", "OstrelPID77.dll", "OstrelPID78.dll", "OstrelBmps0.dll", "OstrelBmps1.dll",
                      "OstrelBmps2.dll", "OstrelBmps3.dll"});
    }
    // The installation in `units` and `script` on the bus, opened as COM2;
    // on the manual clock the driver starts.
    void OpenBus() {
        script.Install(bus);
        units.Install(bus);
        ASSERT_TRUE(m_inProcess ? bus.OpenInProcess() : bus.Open());
        ::setenv("OSTREL_COM2", bus.SlavePath().c_str(), 1);
        if (m_manualClock)
            clock.Start();
    }
    // The main screen, without the lost popups, runs until StopProgram;
    // returns once it is shown.
    void StartProgram(int32_t globalRun = GLOBAL_RUN_INDIVIDUAL) {
        dlg = std::make_unique<TestMainScreen>(TestProgram(), TestPopupRequests(), TheSettings(), TheUserSession());
        TheSettings().PopupOnDisconnectedBackplane = TheSettings().PopupOnDisconnectedExtBox =
            TheSettings().PopupOnDisconnectedDevice = 0;
        TheSettings().RS485Comport = 2;
        TestProgram().Run.GlobalRunState = globalRun;
        RunUntilShown([this] { dlg->DoModal(); });
    }
    // Runs `program` on the runner thread; returns once its main screen is
    // shown, found by its title (m_hWnd is written on the screen's own
    // thread).
    void RunUntilShown(std::function<void()> program) {
        runner = std::thread(std::move(program));
        ASSERT_TRUE(WaitFor([this] {
            main = ::FindWindow(nullptr, L"Ostrel");
            return main && ::IsWindowVisible(main);
        }));
    }
    // The devices of the main screen's link.
    DeviceTables& Tables() const { return dlg->Link().Tables; }
    // Whether each of the port devices has its parameters, once it does.
    bool WaitParamsValid(std::initializer_list<int> ports) {
        return WaitFor([this, ports] {
            for (int i : ports)
                if (!DeviceParts::Params(Tables().PortDevices[i]).m_bParamsValid.load())
                    return false;
            return true;
        });
    }
    // Closes the windows over the main screen, the highest first, then the
    // main screen, and waits for its thread.
    void StopProgram() {
        if (!runner.joinable())
            return;
        for (HWND top = ui::ModalTop(); top && main && top != main; top = ui::ModalTop()) {
            ::PostMessage(top, WM_COMMAND, IDCANCEL, 0);
            WaitFor([&] { return ui::ModalTop() != top; }, std::chrono::milliseconds(10000));
        }
        if (main)
            ::PostMessage(main, WM_COMMAND, IDCANCEL, 0);
        main = nullptr;
        runner.join();
    }
    void TearDown() override {
        StopProgram();
        clock.Stop();
        dlg.reset();
        ::unsetenv("OSTREL_COM2");
        if (!m_prepared)
            return;
        ui::InitClock(false);
        TheUserSession().CurrentUserLevel = savedLevel;
        mainscreen::ResetPanelObjects();
    }

    // The operator's touch at the centre of a control, headless: through the
    // window layer's hit test; handled when this returns.
    static void Tap(HWND in, int id) {
        const POINT p = Centre(::GetDlgItem(in, id));
        ui::Tap(p.x, p.y);
        ui::WaitIdle();
    }
    // A click on a control as its window receives it (no touch).
    static void Click(HWND window, int id) {
        ::PostMessage(window, WM_COMMAND, static_cast<WPARAM>((BN_CLICKED << 16) | id),
                      reinterpret_cast<LPARAM>(::GetDlgItem(window, id)));
        ui::WaitIdle();
    }
    // A touch in the SDL window at a screen point: the left button pressed
    // and released, pushed into SDL's own event queue.
    static void SdlTouch(POINT p) {
        ASSERT_TRUE(ui::PushSdlMouseButton(true, p.x, p.y));
        ASSERT_TRUE(ui::PushSdlMouseButton(false, p.x, p.y));
    }
    // An SDL touch that has been handled when this returns: the window
    // system has handed both events over (the display thread reads the
    // window back only between rounds of its events, so after two read-backs
    // it has taken them) and the window threads have handled all that was
    // queued for them. A touch that follows cannot meet this one's pointer
    // capture, so even a touch with no visible effect is fully handled
    // before the next.
    static void SdlTouchHandled(POINT p) {
        SdlTouch(p);
        Surface frame;
        ASSERT_TRUE(ui::ReadPresentedFrame(frame) && ui::ReadPresentedFrame(frame));
        ASSERT_TRUE(ui::WaitIdle(60000));
    }

    // The highest modal window once one other than `under` is shown, or null.
    static HWND InFront(HWND under, std::chrono::milliseconds limit = kWaitLimit) {
        HWND w = nullptr;
        WaitFor(
            [&] {
                w = ui::ModalTop();
                return w && w != under && ::IsWindowVisible(w);
            },
            limit);
        return w != under ? w : nullptr;
    }
    // Whether the popup is closed (or hidden) once it is.
    static bool Closed(HWND popup) {
        return WaitFor([popup] { return !::IsWindow(popup) || !::IsWindowVisible(popup); },
                       std::chrono::milliseconds(20000));
    }
    // Types by touch on the keyboard that opens in front of `under`, its
    // input cleared first, and ends it with `finish` (OK or Cancel). A
    // character of the upper case is typed after a touch on the case key.
    static void Type(HWND under, const std::string& text, int finish = IDC_POPUP_OK) {
        Keys(under, text, true, finish);
    }
    // Types by touch after the text the keyboard opens with, and ends it with OK.
    static void TypeOn(HWND under, const std::string& text) { Keys(under, text, false, IDC_POPUP_OK); }
    // The keys that type the text on a keyboard that opened in lower case:
    // the case key before a character of the other case (0: no key types it).
    static std::vector<int> KeysFor(const std::string& text) {
        CKeybDlg keys;  // only asked which key types a character
        std::vector<int> ids;
        bool lower = true;
        for (char ch : text) {
            keys.m_bLowerCase = 1;
            int id = keys.KeyFor(ch);
            if (id == 0) {
                keys.m_bLowerCase = 0;
                id = keys.KeyFor(ch);
            }
            if (id != 0 && (keys.m_bLowerCase != 0) != lower) {
                ids.push_back(IDC_KEYB_CASE);
                lower = !lower;
            }
            ids.push_back(id);
        }
        return ids;
    }
    static void Keys(HWND under, const std::string& text, bool clear, int finish) {
        HWND kb = InFront(under, std::chrono::milliseconds(20000));
        ASSERT_NE(kb, nullptr);
        if (clear)
            Tap(kb, IDC_KEYB_CLR);
        for (int id : KeysFor(text)) {
            ASSERT_NE(id, 0) << text;
            Tap(kb, id);
        }
        Tap(kb, finish);
        ASSERT_TRUE(Closed(kb));
    }

    // Whether a frame of the command reached the device of the product id.
    bool Sent(uint8_t pid, uint8_t cmd) const {
        for (const sim::RecordedFrame& f : bus.Recorded())
            if (!f.belIo && f.Dst() == pid && f.Cmd() == cmd)
                return true;
        return false;
    }

    // A pixel of the screen as the headless display composes it.
    static COLORREF ComposedPixel(int x, int y) {
        Surface frame;
        ui::ComposeFrame(frame);
        return PixelToColor(frame.Row(y)[x]);
    }
    // A pixel of what the SDL window shows.
    static COLORREF PresentedPixel(int x, int y) {
        Surface frame;
        if (!ui::ReadPresentedFrame(frame))
            return CLR_INVALID;
        return FramePixel(frame, POINT{x, y});
    }
    static COLORREF FramePixel(const Surface& frame, POINT p) {
        if (p.x < 0 || p.y < 0 || p.x >= frame.width || p.y >= frame.height)
            return CLR_INVALID;
        return PixelToColor(frame.Row(p.y)[p.x]);
    }

    int32_t savedLevel = 0;
    TempPanelRoot root;
    sim::CSimScript script;
    sim::CSimMainUnits units{script};
    sim::CSimBus bus;                                   // after the peers it calls: it stops first
    ClockDriver clock{[this] { return bus.Quiet(); }};  // stops before the bus
    std::unique_ptr<COstrelDlg> dlg;
    HWND main = nullptr;
    std::thread runner;

private:
    bool m_manualClock;
    bool m_inProcess;
    bool m_prepared = false;
};

}  // namespace testsupport
