// The main screen's full repaint (every tile and the tab bar redrawn, the
// back buffer composed and presented, the buttons painted over it) beside a
// plain 800 x 480 framebuffer copy measured in the same run (goal: the full
// repaint within 3 times the copy).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "app/appglobals.h"
#include "app/ostreldlg.h"
#include "core/catalog.h"
#include "core/settings.h"
#include "device/backplane.h"
#include "bench/headless_panel.h"
#include "platform/ui/window.h"

namespace {

void BM_MainScreenFullRepaint(benchmark::State& state) {
    CCatalogLibs::Acquire();
    // Each status change redraws its tile at once (no periodic refresh), so
    // every iteration redraws all six tiles and the tab bar.
    RealtimeScreenRefresh = 0;
    auto dlg = std::make_unique<COstrelDlg>();
    std::thread runner([&] { dlg->DoModal(); });
    // The screen's handle by its title (m_hWnd belongs to the screen's thread).
    HWND screen = nullptr;
    while (!(screen = ::FindWindow(nullptr, L"Ostrel")) || !::IsWindowVisible(screen))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    static const uint8_t kStatus[TILE_COUNT] = {0x01, 0x02, 0x06, 0x0A, 0x12, 0x01};
    for (int i = 0; i < TILE_COUNT; ++i) {
        CZTDevice& d = PortDevices[i];
        d.m_nDeviceClass = DEVCLASS_SENSOR;
        d.m_DevState = DEVSTATE_RUNNING;
        d.m_bParamsValid = 1;
        d.m_StatusByte = kStatus[i];
    }
    ui::WaitIdle();
    // Every iteration each tile changes its face: the statuses alternate
    // between two sets.
    static const uint8_t kOther[TILE_COUNT] = {0x02, 0x01, 0x0A, 0x06, 0x01, 0x12};
    bool other = false;
    for (auto _ : state) {
        other = !other;
        for (int i = 0; i < TILE_COUNT; ++i) {
            PortDevices[i].m_StatusByte = other ? kOther[i] : kStatus[i];
            PortDevices[i].m_bStatusHasChanged = 1;
        }
        MainDevices[0].m_bStatusHasChanged = 1;
        // The window timer handles the repaint flags every sixth tick; the
        // ticks are queued together and waited for once, so the figure is
        // the repaint's work rather than seven hand-overs between threads.
        for (int t = 0; t < 6; ++t)
            ::PostMessage(screen, WM_TIMER, MAIN_TIMER_ID, 0);
        ui::WaitIdle();
    }
    ::PostMessage(screen, WM_COMMAND, IDCANCEL, 0);
    runner.join();
    dlg.reset();
    CCatalogLibs::Release();
}
BENCHMARK(BM_MainScreenFullRepaint)->UseRealTime();

}  // namespace
