// ostrel-touch-bench: the panel program as Ostrel.exe runs it, with a driver
// thread that touches it like an operator. Run by bench/panel-touch against
// ostrel-panel-sim (OSTREL_ROOT and OSTREL_COM2 as for Ostrel.exe).
//
// In the SDL window (OSTREL_DISPLAY=sdl, under Xvfb) it measures, with the
// key click on, the time from a touch (the window system's own button
// events) to the first frame the window shows changed, for a table of
// controls: main-screen tabs, the Settings key and its user menu, a tile
// opening its device screen, the device screen's tabs, page keys, Settings
// and edit keys, the value editor's keys and close button, and Home. On
// either display it reports the peak resident memory at the idle main
// screen and with the device screens of the first tiles open on each tab.
//   ostrel-touch-bench [ROUNDS]   (default 10; 0: memory only)
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/ostrelapp.h"
#include "app/ostreldlg.h"
#include "core/settings.h"
#include "device/deviceparts.h"
#include "device/devicetables.h"
#include "device/globals.h"
#include "devicescreen/infosettingsdlg.h"
#include "platform/memory.h"
#include "platform/process.h"
#include "platform/ui/gdi.h"
#include "platform/ui/resource.h"
#include "platform/ui/window.h"
#include "popups/pickerbase.h"
#include "popups/userlogin.h"
#include "popups/valueedit.h"

extern "C" int ostrel_program_pictures_lookup(unsigned id, const wchar_t* name, const unsigned char** data,
                                              unsigned* size);
extern COstrelApp theApp;
// The application object lives in the library beside the main screen: this
// reference links it in, as Ostrel.exe's main does through AfxRunApplication.
COstrelApp* volatile g_app = &theApp;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

template <class Pred> bool WaitFor(Pred pred, std::chrono::milliseconds timeout = 20000ms) {
    const auto end = Clock::now() + timeout;
    while (Clock::now() < end) {
        if (pred())
            return true;
        std::this_thread::sleep_for(5ms);
    }
    return pred();
}

// Peak and present resident memory of this process in MB (10^6 bytes).
double StatusMb(const char* field) {
    std::ifstream f("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(field);
    while (std::getline(f, line))
        if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':')
            return std::atof(line.c_str() + n + 1) * 1024 / 1e6;
    return 0;
}
// The peak starts again from what is resident now.
void ResetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

bool g_sdl = false;
std::atomic<int> g_missed{0};  // goals missed: the program then exits 1

// One touch of the operator: the window system's button events in the SDL
// window, injected pointer input on the headless display.
void Touch(POINT p) {
    if (g_sdl) {
        ui::PushSdlMouseButton(true, p.x, p.y);
        ui::PushSdlMouseButton(false, p.x, p.y);
    } else {
        ui::Tap(p.x, p.y);
    }
}

POINT CentreOf(HWND w) {
    RECT r{};
    ::GetWindowRect(w, &r);
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

bool Shown(HWND w) {
    return w && ::IsWindowVisible(w) && ::IsWindowEnabled(w);
}

// Whether the main screen's first port device has read its parameters.
bool FirstDeviceHasParams() {
    COstrelDlg* dlg = MainScreen().MainDlg.load(std::memory_order_acquire);
    return dlg && DeviceParts::Params(dlg->Link().Tables.PortDevices[0]).m_bParamsValid.load();
}

// The shown window of this title above the main screen.
HWND Top(const wchar_t* title) {
    HWND w = ::FindWindow(nullptr, title);
    return w && ::IsWindowVisible(w) ? w : nullptr;
}

// The popup in front that holds control `id`.
HWND PopupWith(int id) {
    HWND w = ::GetForegroundWindow();
    return w && ::IsWindowVisible(w) && ::GetDlgItem(w, id) ? w : nullptr;
}

bool SameFrame(const Surface& a, const Surface& b) {
    if (a.width != b.width || a.height != b.height)
        return false;
    for (int y = 0; y < a.height; ++y)
        if (std::memcmp(a.Row(y), b.Row(y), static_cast<std::size_t>(a.width) * 4) != 0)
            return false;
    return true;
}

struct TouchTimes {
    double changed;  // to the first frame the window shows changed (-1: none within 3 s)
    double handled;  // to every window thread idle again: the action done, its frame drawn
};

// One touch, timed. The screen is left to settle first; the frame's serial
// tells when a window's content changed, and a read-back of the window then
// tells whether what it shows differs from before the touch.
TouchTimes TimeTouch(POINT p) {
    ui::WaitIdle();
    Surface before, now;
    ui::ReadPresentedFrame(before);
    for (int i = 0; i < 20; ++i) {
        std::this_thread::sleep_for(20ms);
        ui::ReadPresentedFrame(now);
        if (SameFrame(before, now))
            break;
        before = now;
    }
    unsigned seen = ui::FrameSerial();
    const auto t0 = Clock::now();
    Touch(p);
    auto lastRead = t0;
    auto since = [&t0](Clock::time_point t) { return std::chrono::duration<double, std::milli>(t - t0).count(); };
    double changed = -1;
    while (Clock::now() - t0 < 3s) {
        const unsigned serial = ui::FrameSerial();
        const auto t = Clock::now();
        if (serial != seen || t - lastRead > 20ms) {
            ui::ReadPresentedFrame(now);
            lastRead = Clock::now();
            seen = ui::FrameSerial();  // the read-back's own present counts one too
            if (!SameFrame(before, now)) {
                changed = since(t);
                break;
            }
        }
        std::this_thread::sleep_for(200us);
    }
    ui::WaitIdle();
    return TouchTimes{changed, since(Clock::now())};
}

bool g_click = true;  // the rounds alternate: key click on, then off as the reference
std::map<std::string, std::vector<TouchTimes>> g_times[2];
std::vector<std::string> g_order;

// A timed touch of a control in the table; false when it is not there.
bool Timed(const std::string& row, HWND control) {
    if (!Shown(control)) {
        std::fprintf(stderr, "touch-bench: %s: the control is not shown\n", row.c_str());
        return false;
    }
    if (std::find(g_order.begin(), g_order.end(), row) == g_order.end())
        g_order.push_back(row);
    const TouchTimes t = TimeTouch(CentreOf(control));
    g_times[g_click ? 1 : 0][row].push_back(t);
    if (std::getenv("OSTREL_TOUCH_BENCH_VERBOSE"))
        std::fprintf(stderr, "touch-bench: %s (click %s): %.1f ms, handled %.1f ms\n", row.c_str(),
                     g_click ? "on" : "off", t.changed, t.handled);
    return true;
}
// An untimed touch, for the way back.
void Untimed(HWND control) {
    if (Shown(control))
        Touch(CentreOf(control));
    ui::WaitIdle();
}

HWND g_main = nullptr;

HWND OpenDevice(int tile, bool timed) {
    HWND key = ::GetDlgItem(g_main, IDC_DEVICE1 + tile);
    if (timed)
        Timed("tile: opens its device screen", key);
    else
        Untimed(key);
    HWND screen = nullptr;
    WaitFor([&] { return (screen = Top(INFO_SETTINGS_TITLE)) != nullptr; });
    ui::WaitIdle();
    return screen;
}
void CloseDevice(HWND screen, bool timed) {
    HWND home = ::GetDlgItem(screen, IDC_DEVSCR_HOME);
    if (timed)
        Timed("Home: back to the main screen", home);
    else
        Untimed(home);
    WaitFor([] { return Top(INFO_SETTINGS_TITLE) == nullptr; });
    ui::WaitIdle();
}

const int kTabs[] = {IDC_DEVSCR_TAB_GRAPHICS, IDC_DEVSCR_TAB_ACTIONLOG, IDC_DEVSCR_TAB_DATALOG,
                     IDC_DEVSCR_TAB_MAINTENANCE, IDC_DEVSCR_TAB_INFO};
const char* const kTabNames[] = {"Graphics", "Action log", "Data log", "Maintenance", "Information"};

void Round() {
    // The main screen's view tabs, there and back.
    Timed("main screen: view tab", ::GetDlgItem(g_main, IDC_TAB0));
    Timed("main screen: view tab", ::GetDlgItem(g_main, IDC_TAB0 + 1));
    // Settings opens the user menu; its close button ends it.
    Timed("main screen: Settings (user menu)", ::GetDlgItem(g_main, IDC_SETTINGS));
    HWND menu = nullptr;
    WaitFor([&] { return (menu = PopupWith(IDC_USER_BASIC)) != nullptr; });
    if (menu) {
        Timed("popup: close button", ::GetDlgItem(menu, IDC_POPUP_CANCEL));
        WaitFor([&] { return !::IsWindow(menu) || !::IsWindowVisible(menu); });
    }
    HWND screen = OpenDevice(0, true);
    if (!screen)
        return;
    for (int id : kTabs)
        Timed("device screen: tab", ::GetDlgItem(screen, id));
    // The Information tab's pages.
    if (Shown(::GetDlgItem(screen, IDC_DEVSCR_NEXT_PAGE))) {
        Timed("device screen: page key", ::GetDlgItem(screen, IDC_DEVSCR_NEXT_PAGE));
        Timed("device screen: page key", ::GetDlgItem(screen, IDC_DEVSCR_PREV_PAGE));
    }
    // Settings mode, an edit key, the value editor's keys and its close button.
    Timed("device screen: Settings key", ::GetDlgItem(screen, IDC_DEVSCR_SETTINGS));
    if (Timed("device screen: edit key (its editor)", ::GetDlgItem(screen, IDC_DEVSCR_EDIT0))) {
        HWND editor = nullptr;
        WaitFor(
            [&] {
                HWND w = ::GetForegroundWindow();
                return w && w != screen && ::IsWindowVisible(w) && (editor = w) != nullptr;
            },
            5000ms);
        if (editor) {
            if (::GetDlgItem(editor, IDC_VALUE_INC)) {
                Timed("value editor: + and - keys", ::GetDlgItem(editor, IDC_VALUE_INC));
                Timed("value editor: + and - keys", ::GetDlgItem(editor, IDC_VALUE_DEC));
            }
            if (!Timed("popup: close button", ::GetDlgItem(editor, IDC_POPUP_CANCEL)))
                ::PostMessage(editor, WM_COMMAND, IDCANCEL, 0);
            WaitFor([&] { return !::IsWindow(editor) || !::IsWindowVisible(editor); });
        }
    }
    Timed("device screen: Settings key", ::GetDlgItem(screen, IDC_DEVSCR_SETTINGS));
    CloseDevice(screen, true);
}

std::vector<double> Sorted(const std::vector<TouchTimes>& times, double TouchTimes::*field) {
    std::vector<double> v;
    for (const TouchTimes& t : times)
        if (t.*field >= 0)
            v.push_back(t.*field);
    std::sort(v.begin(), v.end());
    return v;
}

std::string Figures(const std::vector<double>& v) {
    char text[64];
    if (v.empty())
        return "none";
    std::snprintf(text, sizeof text, "%6.1f %6.1f", v[v.size() / 2], v.back());
    return text;
}

void ReportTimes() {
    std::printf("touch to first changed frame in the SDL window, and to the touch handled (every window thread\n"
                "idle again, its frame drawn), in ms, median and max; key click on, and off as the reference\n");
    std::printf("  %-40s %7s  %-13s  %-13s | %-13s  %-13s\n", "control", "touches", "changed", "handled", "changed off",
                "handled off");
    std::vector<TouchTimes> all[2];
    for (const std::string& row : g_order) {
        for (int c : {1, 0})
            all[c].insert(all[c].end(), g_times[c][row].begin(), g_times[c][row].end());
        const auto& on = g_times[1][row];
        const auto& off = g_times[0][row];
        std::printf(
            "  %-40s %7zu  %-13s  %-13s | %-13s  %-13s\n", row.c_str(), on.size(),
            Figures(Sorted(on, &TouchTimes::changed)).c_str(), Figures(Sorted(on, &TouchTimes::handled)).c_str(),
            Figures(Sorted(off, &TouchTimes::changed)).c_str(), Figures(Sorted(off, &TouchTimes::handled)).c_str());
    }
    const std::vector<double> changed = Sorted(all[1], &TouchTimes::changed);
    std::printf("  %-40s %7zu  %-13s  %-13s | %-13s  %-13s\n", "all", all[1].size(), Figures(changed).c_str(),
                Figures(Sorted(all[1], &TouchTimes::handled)).c_str(),
                Figures(Sorted(all[0], &TouchTimes::changed)).c_str(),
                Figures(Sorted(all[0], &TouchTimes::handled)).c_str());
    const std::size_t missed = all[1].size() - changed.size();
    const bool met = !changed.empty() && missed == 0 && changed[changed.size() / 2] < 50 && changed.back() < 150;
    g_missed += !met;
    std::printf("  key click on: goal median < 50 ms and max < 150 ms to the first changed frame: %s%s\n",
                met ? "met" : "missed", missed ? " (touches without a changed frame)" : "");
}

// The peak with each device screen of the first tiles open on each tab.
void MeasureMemory() {
    const char* display = g_sdl ? "SDL window" : "headless";
    std::printf("peak resident memory, %s (goal < 20 MB each)\n", display);
    std::printf("  %-42s %5.1f MB peak since start, %5.1f MB now (%.1f anonymous, %.1f files, %.1f shared memory)\n",
                "main screen, idle", StatusMb("VmHWM"), StatusMb("VmRSS"), StatusMb("RssAnon"), StatusMb("RssFile"),
                StatusMb("RssShmem"));
    double worst = StatusMb("VmHWM");
    for (int tile = 0; tile < 2; ++tile) {
        if (!Shown(::GetDlgItem(g_main, IDC_DEVICE1 + tile)))
            continue;
        HWND screen = OpenDevice(tile, false);
        if (!screen)
            continue;
        for (std::size_t t = 0; t < std::size(kTabs); ++t) {
            ResetPeak();
            Untimed(::GetDlgItem(screen, kTabs[t]));
            std::this_thread::sleep_for(3s);  // a few refreshes of the tab's values and charts
            const double peak = StatusMb("VmHWM");
            worst = std::max(worst, peak);
            char what[64];
            std::snprintf(what, sizeof what, "tile %d's device screen, %s", tile + 1, kTabNames[t]);
            std::printf("  %-42s %5.1f MB peak (now %.1f anonymous, %.1f files, %.1f shared memory)\n", what, peak,
                        StatusMb("RssAnon"), StatusMb("RssFile"), StatusMb("RssShmem"));
        }
        ResetPeak();
        CloseDevice(screen, false);
        std::this_thread::sleep_for(1s);
        const double again = StatusMb("VmHWM");
        worst = std::max(worst, again);
        std::printf("  %-42s %5.1f MB peak, %5.1f MB now (%.1f anonymous, %.1f files, %.1f shared memory)\n",
                    "main screen again", again, StatusMb("VmRSS"), StatusMb("RssAnon"), StatusMb("RssFile"),
                    StatusMb("RssShmem"));
    }
    g_missed += worst >= 20;
    std::printf("  %-42s %5.1f MB (goal < 20 MB: %s)\n", "highest", worst, worst < 20 ? "met" : "missed");
}

void Drive(int rounds) {
    // The driver keeps off the panel's processor.
    cpu_set_t all;
    CPU_ZERO(&all);
    const int self = sched_getcpu();
    for (int c = 0; c < static_cast<int>(std::thread::hardware_concurrency()); ++c)
        if (c != self || std::thread::hardware_concurrency() == 1)
            CPU_SET(c, &all);
    pthread_setaffinity_np(pthread_self(), sizeof all, &all);
    if (!WaitFor([] { return (g_main = Top(L"Ostrel")) != nullptr; }, 30000ms)) {
        std::fprintf(stderr, "touch-bench: the main screen did not come up\n");
        std::exit(1);
    }
    g_sdl = ui::ActiveBackend() == ui::Backend::Sdl;
    // The first two tiles' devices identified, their parameters read.
    if (!WaitFor([] { return Shown(::GetDlgItem(g_main, IDC_DEVICE1)) && FirstDeviceHasParams(); }, 90000ms)) {
        std::printf("the first tile's device has no parameters after 90 s: the device screens are measured without "
                    "them (missed)\n");
        ++g_missed;
    }
    std::this_thread::sleep_for(3s);
    TheSettings().Buzzer = 1;
    TheUserSession().CurrentUserLevel = USER_LEVEL_ENGINEERING_PLUS;  // every record listed and editable
    MeasureMemory();
    if (g_sdl && rounds > 0) {
        for (int r = 0; r < 2 * rounds; ++r) {
            g_click = r % 2 == 0;
            TheSettings().Buzzer = g_click ? 1 : 0;
            Round();
        }
        ReportTimes();
    }
    std::fflush(stdout);
    // A screen still open over the main screen first, then the main screen.
    for (HWND top = ui::ModalTop(); top && top != g_main; top = ui::ModalTop()) {
        ::PostMessage(top, WM_COMMAND, IDCANCEL, 0);
        WaitFor([&] { return ui::ModalTop() != top; }, 10000ms);
    }
    ::PostMessage(g_main, WM_COMMAND, IDCANCEL, 0);
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 10;
    // As Ostrel.exe starts (app/main.cpp), with the driver as the one thread more.
    KeepOnOneProcessor();
    ShareOneHeap();
    ::setenv("XCOMPOSEFILE", "/dev/null", 0);
    COstrelDlg::ListenForEndRequests();
    RegisterProgramResources(ostrel_program_pictures_lookup);
    std::thread driver(Drive, rounds);
    AfxRunApplication();
    driver.join();
    return g_missed ? 1 : 0;
}
