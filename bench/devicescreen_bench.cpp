// The device screen's response on the headless display, beside a plain
// 800 x 480 framebuffer copy measured in the same run: from an injected
// touch on a main-screen tile to the device screen's first frame presented,
// and from a touch on a tab key to that tab's frame (goal: below 50 ms each);
// the first opening of a run, which decodes the screens' shared pictures, apart.
// Argument 0 measures the screens' own work with the buzzer off; argument 1
// includes the key click, whose tone starts and ends without holding the
// user-interface thread.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/appglobals.h"
#include "app/ostreldlg.h"
#include "core/catalog.h"
#include "core/settings.h"
#include "core/sysservices.h"
#include "device/backplane.h"
#include "device/deviceparts.h"
#include "device/devicetables.h"
#include "device/priority.h"
#include "devicescreen/infosettingsdlg.h"
#include "bench/goals.h"
#include "bench/headless_panel.h"
#include "platform/ui/window.h"

namespace {

// The main screen running with a bar on its first tile. Without a bus the
// poll thread may take the bar back to unconnected, so Prepare gives it its
// state again before each touch (outside the timing).
class MainScreen {
public:
    explicit MainScreen(int keyClick) {
        CCatalogLibs::Acquire();
        devices =
            std::make_unique<CDeviceLayer>(program, requests, TheSettings(), TheUserSession(), TheServiceValues());
        dlg = std::make_unique<COstrelDlg>(*devices);
        runner = std::thread([this] { dlg->DoModal(); });
        while (!(main = ::FindWindow(nullptr, L"Ostrel")) || !::IsWindowVisible(main))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        TheSettings().Buzzer = keyClick ? 1 : 0;  // after the settings were loaded
    }
    ~MainScreen() {
        ::PostMessage(main, WM_COMMAND, IDCANCEL, 0);
        runner.join();
        dlg.reset();
        devices.reset();
        // The priority hand-over is the process's and may still name the
        // device of the screen closed last: its release waits for that
        // device's next completed turn, which a run ending first never
        // takes. The next main screen of this process must not step that
        // device, gone with this one's device layer.
        DevicePriority().Reset();
        CCatalogLibs::Release();
    }
    // The bar, a favourite on tile 1, so the Favorites view shows it; false
    // when the tile did not come up.
    bool Prepare() {
        HWND tile = ::GetDlgItem(main, IDC_DEVICE1);
        for (int i = 0; i < 500; ++i) {
            CZTDevice& d = dlg->Link().Tables.PortDevices[0];
            DeviceParts::Identity(d).m_nDeviceClass = DEVCLASS_NEUTRALISER;
            DeviceParts::Identity(d).m_nPID = 0x76;
            d.SetDevState(DEVSTATE_RUNNING);
            DeviceParts::Status(d).m_StatusByte = 0x02;
            for (int r = 0; r < 14; ++r) {
                d.EditRecord(r, [&](ParamRecord& rec) {
                    rec.QID = static_cast<uint32_t>(r == 0 ? QID_FAVORITES_SCREENPOS : 40 + r);
                });
                d.EditRecord(r, [&](ParamRecord& rec) { rec.VALUE = r == 0 ? 1 : 0; });
                d.EditRecord(r, [&](ParamRecord& rec) { rec.TYPE = PARAM_TYPE_UINT16; });
                d.EditRecord(r, [&](ParamRecord& rec) { rec.RD_WR = PARAM_RDWR_READ | PARAM_RDWR_WRITE; });
            }
            d.SetRecordCount(14);
            DeviceParts::Params(d).m_bParamsValid = 1;
            if (::IsWindowEnabled(tile))
                return true;
            DeviceParts::Status(d).m_bStatusHasChanged = 1;
            ::PostMessage(main, WM_COMMAND, static_cast<WPARAM>((BN_CLICKED << 16) | IDC_TAB0),
                          reinterpret_cast<LPARAM>(::GetDlgItem(main, IDC_TAB0)));
            ui::WaitIdle();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // Touches the first tile and waits until the device screen's frame is
    // presented; null when no screen opened.
    HWND OpenDevice() {
        RECT r{};
        ::GetWindowRect(::GetDlgItem(main, IDC_DEVICE1), &r);
        ui::Tap((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        HWND screen = nullptr;
        for (int i = 0; i < 1000; ++i) {
            screen = ::FindWindow(nullptr, INFO_SETTINGS_TITLE);
            if (screen && ::IsWindowVisible(screen)) {
                ui::WaitIdle();
                ui::PresentHeadless();
                return screen;
            }
            ui::WaitIdle();
        }
        return nullptr;
    }
    static void TapKey(HWND screen, int id) {
        RECT r{};
        ::GetWindowRect(::GetDlgItem(screen, id), &r);
        ui::Tap((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        ui::PresentHeadless();
    }
    static void Close(HWND screen) {
        TapKey(screen, IDC_DEVSCR_HOME);
        while (::FindWindow(nullptr, INFO_SETTINGS_TITLE))
            ui::WaitIdle();
        ui::WaitIdle();
    }

    ProgramState program;
    PopupRequests requests;
    std::unique_ptr<CDeviceLayer> devices;
    std::unique_ptr<COstrelDlg> dlg;
    std::thread runner;
    HWND main = nullptr;
};

// A figure of a benchmark run with the key click off (argument 0) or on (1).
std::string KeyClickFigure(const char* what, const benchmark::State& state) {
    return std::string(what) + (state.range(0) ? ", key click on" : ", key click off");
}

// Touches the first tile and closes the screen again, timing the touch to
// the screen's first frame; with firstOpening the screens' shared pictures
// are given back before each touch (outside the timing), so that every touch
// decodes them as the first opening of a run does.
void TileTouches(benchmark::State& state, MainScreen& app, bool firstOpening) {
    double totalMs = 0;
    std::int64_t touches = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const bool ready = app.Prepare();
        if (firstOpening) {
            ui::WaitIdle();
            app.dlg->SharedScreenPictures().FreeSharedBitmaps();
        }
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        HWND screen = ready ? app.OpenDevice() : nullptr;
        totalMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        if (!screen) {
            state.SkipWithError("the tile opened no device screen");
            break;
        }
        ++touches;
        state.PauseTiming();
        MainScreen::Close(screen);
        state.ResumeTiming();
    }
    if (firstOpening)
        return;  // it decodes the pictures once a run: no goal
    const std::string figure = KeyClickFigure("tile touch to the device screen's first frame", state);
    if (touches == 0 || touches != state.iterations())
        GoalNotMeasured(figure, "the tile opened no device screen");
    else
        JudgeGoal(figure, totalMs / static_cast<double>(touches), GoalBound::Below, 50, " ms");
}

void BM_TileTouchToDeviceScreenFrame(benchmark::State& state) {
    MainScreen app(static_cast<int>(state.range(0)));
    TileTouches(state, app, false);
}
BENCHMARK(BM_TileTouchToDeviceScreenFrame)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// The first opening of a run, which decodes the screens' shared pictures.
void BM_FirstTileTouchToDeviceScreenFrame(benchmark::State& state) {
    MainScreen app(0);
    TileTouches(state, app, true);
}
BENCHMARK(BM_FirstTileTouchToDeviceScreenFrame)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_TabTouchToFrame(benchmark::State& state) {
    MainScreen app(static_cast<int>(state.range(0)));
    const std::string figure = KeyClickFigure("tab touch to the tab's frame", state);
    HWND screen = app.Prepare() ? app.OpenDevice() : nullptr;
    if (!screen) {
        state.SkipWithError("the tile opened no device screen");
        GoalNotMeasured(figure, "the tile opened no device screen");
        return;
    }
    int i = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state)
        MainScreen::TapKey(screen, (i++ & 1) ? IDC_DEVSCR_TAB_INFO : IDC_DEVSCR_TAB_ACTIONLOG);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    MainScreen::Close(screen);
    if (i > 0)
        JudgeGoal(figure, ms / i, GoalBound::Below, 50, " ms");
}
BENCHMARK(BM_TabTouchToFrame)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
