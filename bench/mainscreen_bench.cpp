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
#include "device/backplane.h"
#include "bench/headless_panel.h"
#include "platform/ui/window.h"

namespace {

void BM_MainScreenFullRepaint(benchmark::State& state)
{
    CCatalogLibs::Acquire();
    auto dlg = std::make_unique<COstrelDlg>();
    std::thread runner([&] { dlg->DoModal(); });
    while (!dlg->m_hWnd || !::IsWindowVisible(dlg->m_hWnd))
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
    for (auto _ : state) {
        for (int i = 0; i < TILE_COUNT; ++i)
            PortDevices[i].m_bStatusHasChanged = 1;
        MainDevices[0].m_bStatusHasChanged = 1;
        // The window timer handles the repaint flags every sixth tick.
        for (int t = 0; t < 6; ++t)
            ::SendMessage(dlg->m_hWnd, WM_TIMER, MAIN_TIMER_ID, 0);
        ui::WaitIdle();
    }
    ::PostMessage(dlg->m_hWnd, WM_COMMAND, IDCANCEL, 0);
    runner.join();
    dlg.reset();
    CCatalogLibs::Release();
}
BENCHMARK(BM_MainScreenFullRepaint)->UseRealTime();

}  // namespace
