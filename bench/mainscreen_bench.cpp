// The main screen's full repaint (every tile and the tab bar redrawn, the
// back buffer composed, the buttons painted over it and the result presented)
// beside a plain 800 x 480 framebuffer copy (goal: the full repaint within 3
// times the copy).
//
// Both are timed in the same iteration on the screen's own thread, the copy
// right before the repaint, so that a loaded machine slows both alike: the
// counters give the minimum and the median of each and their ratios. The
// copy is timed warm (a first copy brings its buffers into the cache), as in
// the copy's own benchmark.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "app/appglobals.h"
#include "app/ostreldlg.h"
#include "core/catalog.h"
#include "core/settings.h"
#include "device/backplane.h"
#include "device/deviceparts.h"
#include "device/devicetables.h"
#include "bench/goals.h"
#include "bench/headless_panel.h"
#include "platform/ui/window.h"

namespace {

using Clock = std::chrono::steady_clock;

double Micros(Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

double Median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

constexpr uint8_t kStatus[2][TILE_COUNT] = {{0x01, 0x02, 0x06, 0x0A, 0x12, 0x01}, {0x02, 0x01, 0x0A, 0x06, 0x01, 0x12}};

// One repaint: every tile's device changes its face (the statuses alternate
// between two sets) and the backplane's status changes (the tabs are drawn
// again); six window-timer ticks hand the repaint flags over and the paint
// that follows presents the screen.
void Repaint(HWND screen, DeviceTables& tables, int set) {
    for (int i = 0; i < TILE_COUNT; ++i) {
        CZTDevice& d = tables.PortDevices[i];
        d.SetDevState(DEVSTATE_RUNNING);
        DeviceParts::Status(d).m_StatusByte = kStatus[set][i];
        DeviceParts::Status(d).m_bStatusHasChanged = 1;
    }
    DeviceParts::Status(tables.MainDevices[0]).m_bStatusHasChanged = 1;
    for (int t = 0; t < 6; ++t)
        ::PostMessage(screen, WM_TIMER, MAIN_TIMER_ID, 0);
    ui::PumpPending();  // the ticks, then the paint they asked for
}

struct Run {
    benchmark::State* state = nullptr;
    DeviceTables* tables = nullptr;  // the screen's devices
    UINT_PTR timer = 0;
};
Run g_run;

// Runs on the screen's thread from its modal loop, once the screen is shown:
// the timing loop, then the screen is closed.
void TimeRepaints(HWND, UINT, UINT_PTR, DWORD) {
    HWND screen = ::FindWindow(nullptr, L"Ostrel");
    if (!screen || !::IsWindowVisible(screen))
        return;  // not shown yet: the next tick looks again
    ::KillTimer(nullptr, g_run.timer);
    // The benchmark's ticks take the place of the screen's 10 ms timer (set again
    // with a period that does not come round during the run), so that no real
    // tick moves the sixth tick that hands the repaint over.
    ::SetTimer(screen, MAIN_TIMER_ID, 3600 * 1000, nullptr);
    DeviceTables& tables = *g_run.tables;
    for (int i = 0; i < TILE_COUNT; ++i) {
        CZTDevice& d = tables.PortDevices[i];
        DeviceParts::Identity(d).m_nDeviceClass = DEVCLASS_SENSOR;
        DeviceParts::Params(d).m_bParamsValid = 1;
    }
    Repaint(screen, tables, 0);  // each face drawn once before the timing
    Repaint(screen, tables, 1);

    benchmark::State& state = *g_run.state;
    std::vector<std::uint32_t> a(SCREEN_WIDTH * SCREEN_HEIGHT, 0x123456), b(a.size());
    std::vector<double> copies, repaints, ratios;
    int set = 0;
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size() * 4);
        benchmark::ClobberMemory();
        const Clock::time_point t0 = Clock::now();
        std::memcpy(b.data(), a.data(), a.size() * 4);
        benchmark::ClobberMemory();
        const Clock::time_point t1 = Clock::now();
        Repaint(screen, tables, set);
        const Clock::time_point t2 = Clock::now();
        set ^= 1;
        const double copy = Micros(t1 - t0), repaint = Micros(t2 - t1);
        state.SetIterationTime(repaint / 1e6);
        copies.push_back(copy);
        repaints.push_back(repaint);
        ratios.push_back(repaint / copy);
    }
    if (!copies.empty()) {
        const double copyMin = *std::min_element(copies.begin(), copies.end());
        const double repaintMin = *std::min_element(repaints.begin(), repaints.end());
        const double copyMedian = Median(copies), repaintMedian = Median(repaints);
        state.counters["copy_min_us"] = copyMin;
        state.counters["copy_median_us"] = copyMedian;
        state.counters["repaint_min_us"] = repaintMin;
        state.counters["repaint_median_us"] = repaintMedian;
        state.counters["ratio_min"] = repaintMin / copyMin;
        state.counters["ratio_median"] = repaintMedian / copyMedian;
        state.counters["ratio_paired_median"] = Median(ratios);
        JudgeGoal("main screen's full repaint against the frame copy", Median(ratios), GoalBound::AtMost, 3, "x");
    } else {
        GoalNotMeasured("main screen's full repaint against the frame copy", "no iteration");
    }
    ::PostMessage(screen, WM_COMMAND, IDCANCEL, 0);
}

void BM_MainScreenFullRepaint(benchmark::State& state) {
    CCatalogLibs::Acquire();
    // Each status change redraws its tile at once (no periodic refresh), so
    // every repaint redraws all six tiles and the tab bar.
    TheSettings().RealtimeScreenRefresh = 0;
    {
        ProgramState program;
        PopupRequests requests;
        CDeviceLayer devices(program, requests, TheSettings(), TheUserSession(), TheServiceValues());
        COstrelDlg dlg(devices);
        g_run.state = &state;
        g_run.tables = &dlg.Link().Tables;
        g_run.timer = ::SetTimer(nullptr, 0, 10, TimeRepaints);
        dlg.DoModal();
        g_run = Run{};
    }
    CCatalogLibs::Release();
}
BENCHMARK(BM_MainScreenFullRepaint)->UseManualTime();

}  // namespace
