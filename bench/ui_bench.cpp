// Screen drawing: composing a full frame, a screen of 40 captioned buttons
// over a skin, and a screen of tiles and texts, beside a plain 800 x 480
// memory copy measured in the same run; repainting one button against a
// full-frame repaint, and the full repaint against the bare copy, as ratios
// (goal: the full repaint within 3 times the copy).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/goals.h"
#include "platform/ui/wndobjects.h"
#include "widgets/membmp.h"
#include "widgets/textdraw.h"
#include "widgets/transpbutton.h"

namespace {

const bool g_env = [] {
    ::setenv("OSTREL_DISPLAY", "headless", 0);
    ::setenv("OSTREL_ROOT", OSTREL_BINARY_DIR, 0);  // <build>/Flash holds the picture libraries
    return true;
}();

void BM_PlainMemoryCopy(benchmark::State& state) {
    std::vector<std::uint32_t> a(800 * 480, 0x123456), b(800 * 480);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size() * 4);
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 800 * 480 * 4);
}
BENCHMARK(BM_PlainMemoryCopy);

class Screen : public CWnd {
public:
    CMemBmp* m_pSkin = nullptr;
    std::vector<std::unique_ptr<CCeTranspButtonST>> buttons;
    void OnPaint() {
        PAINTSTRUCT ps;
        CDC* dc = BeginPaint(&ps);
        if (m_pSkin)
            m_pSkin->Draw(dc->m_hDC);
        EndPaint(&ps);
    }
    BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(Screen, CWnd)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

struct ButtonScreen {
    Screen screen;
    ButtonScreen() {
        // Styled as the screens' dialogs are: the parent clips its children.
        screen.CreateEx(0, L"", L"Bench", WS_POPUP | WS_BORDER | WS_CLIPCHILDREN | WS_VISIBLE, RECT{0, 0, 800, 480},
                        nullptr, 0);
        screen.m_pSkin = new CMemBmp;
        screen.m_pSkin->CreateMemBitmap(nullptr, 10000, 800, 480);
        for (int i = 0; i < 40; ++i) {
            const int x = 10 + (i % 5) * 156, y = 10 + (i / 5) * 58;
            HWND h = ::CreateWindowEx(0, L"BUTTON", L"", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, x, y, 150, 50,
                                      screen.m_hWnd, 2000 + i, nullptr);
            auto b = std::make_unique<CCeTranspButtonST>();
            b->SubclassWindow(h);
            b->SetBkMemBmp(&screen.m_pSkin);
            b->SetFontSize(18, TRUE);
            b->SetFlat(i % 2, FALSE);
            CString caption;
            caption.Format(L"Device %d", i + 1);
            b->SetText(caption);
            screen.buttons.push_back(std::move(b));
        }
        ui::PumpPending();
    }
    // The whole screen to be drawn again: the parent and every button.
    void InvalidateAll() { screen.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN); }
    ~ButtonScreen() {
        screen.DestroyWindow();
        delete screen.m_pSkin;
    }
};

void BM_Draw40CaptionedButtons(benchmark::State& state) {
    ButtonScreen s;
    for (auto _ : state) {
        s.InvalidateAll();
        ui::PumpPending();  // the skin, then 40 buttons, each composed off screen
    }
}
BENCHMARK(BM_Draw40CaptionedButtons)->Unit(benchmark::kMicrosecond);

// Mean microseconds of one run of f over n runs.
template <class F> double MeanMicros(int n, F&& f) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i)
        f();
    const std::chrono::duration<double, std::micro> d = std::chrono::steady_clock::now() - t0;
    return d.count() / n;
}

void CopyFrame(std::vector<std::uint32_t>& a, std::vector<std::uint32_t>& b) {
    std::memcpy(b.data(), a.data(), a.size() * 4);
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
}

// One button's repaint, through to what the display presents, against a
// repaint of the whole screen (skin and 40 buttons).
void BM_OneButtonAgainstFullRepaint(benchmark::State& state) {
    ButtonScreen s;
    double one = 0, full = 0;
    for (auto _ : state) {
        full = MeanMicros(5, [&] {
            s.InvalidateAll();
            ui::PumpPending();
            benchmark::DoNotOptimize(ui::PresentHeadless());
        });
        one = MeanMicros(20, [&] {
            s.screen.buttons[17]->Invalidate(FALSE);
            ui::PumpPending();
            benchmark::DoNotOptimize(ui::PresentHeadless());
        });
    }
    state.counters["one_button_us"] = one;
    state.counters["full_frame_us"] = full;
    state.counters["fraction"] = one / full;
}
BENCHMARK(BM_OneButtonAgainstFullRepaint)->Unit(benchmark::kMillisecond);

double Median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// The full 800 x 480 repaint with 40 captioned buttons against a bare
// framebuffer copy, in the same run. Each iteration times both back to back.
// Reported: the median of the iterations' ratios, and the ratio of the least
// repaint time to the least copy time (each the one least disturbed by other
// work on the machine), so that a few disturbed iterations do not decide
// the figure either way.
void BM_FullRepaintAgainstFrameCopy(benchmark::State& state) {
    ButtonScreen s;
    std::vector<std::uint32_t> a(800 * 480, 0x123456), b(800 * 480);
    std::vector<double> repaints, copies, ratios;
    for (auto _ : state) {
        const double copy = MeanMicros(50, [&] { CopyFrame(a, b); });
        const double repaint = MeanMicros(5, [&] {
            s.InvalidateAll();
            ui::PumpPending();
            benchmark::DoNotOptimize(ui::PresentHeadless());
        });
        copies.push_back(copy);
        repaints.push_back(repaint);
        ratios.push_back(repaint / copy);
    }
    state.counters["repaint_us"] = Median(repaints);
    state.counters["copy_us"] = Median(copies);
    state.counters["ratio"] = Median(ratios);
    if (!copies.empty())
        state.counters["ratio_min"] =
            *std::min_element(repaints.begin(), repaints.end()) / *std::min_element(copies.begin(), copies.end());
    state.counters["goal_ratio"] = 3;
    if (ratios.empty())
        GoalNotMeasured("full repaint of 40 buttons against the frame copy", "no iteration");
    else
        JudgeGoal("full repaint of 40 buttons against the frame copy", Median(ratios), GoalBound::AtMost, 3, "x");
}
BENCHMARK(BM_FullRepaintAgainstFrameCopy)->Unit(benchmark::kMillisecond);

void BM_ComposeFullFrame(benchmark::State& state) {
    ButtonScreen s;
    Surface frame(800, 480);
    for (auto _ : state) {
        ui::ComposeFrame(frame);  // what a display presents
        benchmark::DoNotOptimize(frame.Pixels().data());
    }
    state.SetBytesProcessed(state.iterations() * 800 * 480 * 4);
}
BENCHMARK(BM_ComposeFullFrame)->Unit(benchmark::kMicrosecond);

void BM_TilesAndTextScreen(benchmark::State& state) {
    CMemBmp back, tiles[5], icon, mode;
    back.CreateMemBitmap(nullptr, 10000, 800, 480);
    const int tileIds[5] = {10102, 10100, 10101, 10104, 10105};
    for (int i = 0; i < 5; ++i)
        tiles[i].CreateMemBitmap(nullptr, tileIds[i], 252, 159);
    icon.CreateMemBitmap(nullptr, 10108, 150, 150);
    mode.CreateMemBitmap(nullptr, 10129, 72, 72);
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bmp = CreateCompatibleBitmap(nullptr, 800, 480);
    HGDIOBJ old = SelectObject(dc, bmp);
    const int xs[3] = {15, 275, 535}, ys[2] = {123, 300};
    for (auto _ : state) {
        back.Draw(dc);
        for (int t = 0; t < 6; ++t) {
            const int x = xs[t % 3], y = ys[t / 3];
            tiles[t % 5].Draw2(dc, x, y);
            icon.DrawTransp2(dc, x + 30, y + 10);
            mode.DrawTransp2(dc, x + 120, y + 74);
            DrawTextNormal(dc, x + 8, y + 6, 20, L"Neutraliser bar", 0x00FFFFFF);
        }
        DrawTextNormal(dc, 20, 80, 18, L"Manager", 0x00FFFFFF);
        benchmark::DoNotOptimize(bmp);
    }
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
}
BENCHMARK(BM_TilesAndTextScreen)->Unit(benchmark::kMicrosecond);

}  // namespace
