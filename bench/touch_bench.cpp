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
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <mutex>
#include <vector>

#include <valgrind/callgrind.h>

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
#include "popups/keyboard.h"
#include "popups/messagepopup.h"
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
// Under callgrind (bench/panel-touch's count run): each screen change is
// counted by itself, between a zeroing of the counts and a dump named by
// its row, and nothing is timed.
bool g_counting = false;  // set at the start of the driver

// The anonymous memory of the process, read every 10 ms by a thread of its
// own, kept at its highest per screen shown (with the resident memory of
// that reading beside).
class MemoryWatch {
public:
    void Start() {
        thread_ = std::thread([this] {
            while (!stop_.load()) {
                const double anon = StatusMb("RssAnon"), rss = StatusMb("VmRSS");
                {
                    std::lock_guard lock(lock_);
                    Highest& h = highest_[screen_];
                    if (anon > h.anon)
                        h = Highest{anon, rss};
                }
                std::this_thread::sleep_for(10ms);
            }
        });
    }
    void Stop() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    // What is on the screen from now on.
    void Showing(const std::string& screen) {
        std::lock_guard lock(lock_);
        if (highest_.find(screen) == highest_.end())
            order_.push_back(screen);
        highest_[screen];
        screen_ = screen;
    }
    // One line per screen; false when one passed the goal.
    bool Report(double goalMb) {
        std::lock_guard lock(lock_);
        bool met = true;
        std::printf("anonymous memory at its highest per screen, read every 10 ms (goal <= %.0f MB each), RSS of "
                    "that reading beside\n",
                    goalMb);
        for (const std::string& screen : order_) {
            const Highest& h = highest_[screen];
            const bool ok = h.anon <= goalMb;
            met = met && ok;
            std::printf("  %-42s %6.2f MB anonymous (RSS %5.2f MB): %s\n", screen.c_str(), h.anon, h.rss,
                        ok ? "met" : "missed");
        }
        return met;
    }

private:
    struct Highest {
        double anon = 0;
        double rss = 0;
    };
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex lock_;
    std::string screen_ = "main screen";
    std::vector<std::string> order_{screen_};
    std::map<std::string, Highest> highest_{{screen_, Highest{}}};
};
MemoryWatch g_memory;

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
TouchTimes TimeTouch(POINT p, const std::string& row) {
    ui::WaitIdle();
    if (g_counting) {
        std::this_thread::sleep_for(200ms);  // what the last touch started has ended
        ui::WaitIdle();
        CALLGRIND_ZERO_STATS;
        Touch(p);
        ui::WaitIdle(60000);
        CALLGRIND_DUMP_STATS_AT(row.c_str());
        return TouchTimes{0, 0};
    }
    if (!g_sdl) {  // headless: the screens are visited for their memory only
        Touch(p);
        ui::WaitIdle();
        return TouchTimes{0, 0};
    }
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
    // A key that a screen shows after its put-off redraw (the edit keys of
    // settings mode, the page keys) is waited for.
    WaitFor([&] { return Shown(control); }, 2000ms);
    if (!Shown(control)) {
        std::fprintf(stderr, "touch-bench: %s: the control is not shown\n", row.c_str());
        return false;
    }
    if (std::find(g_order.begin(), g_order.end(), row) == g_order.end())
        g_order.push_back(row);
    const TouchTimes t = TimeTouch(CentreOf(control), row);
    g_times[g_click ? 1 : 0][row].push_back(t);
    if (std::getenv("OSTREL_TOUCH_BENCH_VERBOSE"))
        std::fprintf(stderr, "touch-bench: %s (click %s): %.1f ms, handled %.1f ms\n", row.c_str(),
                     g_click ? "on" : "off", t.changed, t.handled);
    return true;
}
// An untimed touch, for the way back.
void Untimed(HWND control) {
    WaitFor([&] { return Shown(control); }, 2000ms);
    if (Shown(control))
        Touch(CentreOf(control));
    ui::WaitIdle();
}

HWND g_main = nullptr;

// The rows that change the whole screen: each judged by itself (the first
// changed frame at most 50 ms after the touch, median) and counted.
const char* const kScreenChanges[] = {
    "tile: opens its device screen", "Home: back to the main screen",
    "Info: opens the System screen", "System screen: edit key (keyboard)",
    "System screen: Home",           "Info in a tab's window: unit's screen",
    "unit's screen: Home",
};
// The System screen's keys that hand their work to the file layer: the
// touch is handled (the screen's thread free again) within 50 ms; the time
// to the result's popup is given beside.
const char* const kFileWork[] = {"System screen: Save HMI settings", "System screen: Restore HMI settings"};

// A timed touch whose screen then shows `screen` (for the memory readings).
bool TimedTo(const std::string& row, HWND control, const char* screen) {
    g_memory.Showing(screen);
    return Timed(row, control);
}

HWND OpenDevice(int tile, bool timed) {
    HWND key = ::GetDlgItem(g_main, IDC_DEVICE1 + tile);
    g_memory.Showing("device screen");
    if (timed)
        Timed("tile: opens its device screen", key);
    else
        Untimed(key);
    HWND screen = nullptr;
    WaitFor([&] { return (screen = Top(INFO_SETTINGS_TITLE)) != nullptr; });
    ui::WaitIdle();
    return screen;
}
void CloseScreen(HWND screen, const char* row) {
    HWND home = ::GetDlgItem(screen, IDC_DEVSCR_HOME);
    g_memory.Showing("main screen");
    if (row)
        Timed(row, home);
    else
        Untimed(home);
    WaitFor([] { return Top(INFO_SETTINGS_TITLE) == nullptr; });
    ui::WaitIdle();
}
void CloseDevice(HWND screen, bool timed) {
    CloseScreen(screen, timed ? "Home: back to the main screen" : nullptr);
}

// The popup over `screen` once one is in front.
HWND PopupOver(HWND screen, std::chrono::milliseconds limit = 5000ms) {
    HWND popup = nullptr;
    WaitFor(
        [&] {
            HWND w = ::GetForegroundWindow();
            return w && w != screen && w != g_main && ::IsWindowVisible(w) && (popup = w) != nullptr;
        },
        limit);
    return popup;
}
void ClosePopup(HWND popup, int id) {
    if (!popup)
        return;
    if (Shown(::GetDlgItem(popup, id)))
        Untimed(::GetDlgItem(popup, id));
    else
        ::PostMessage(popup, WM_COMMAND, IDCANCEL, 0);
    WaitFor([&] { return !::IsWindow(popup) || !::IsWindowVisible(popup); });
    ui::WaitIdle();
}

const int kTabs[] = {IDC_DEVSCR_TAB_GRAPHICS, IDC_DEVSCR_TAB_ACTIONLOG, IDC_DEVSCR_TAB_DATALOG,
                     IDC_DEVSCR_TAB_MAINTENANCE, IDC_DEVSCR_TAB_INFO};
const char* const kTabNames[] = {"Graphics", "Action log", "Data log", "Maintenance", "Information"};

// The edit key of the System screen's shown page, in settings mode, that
// opens the keyboard (a text setting); -1 when none of the first pages has one.
int g_keyboardKey = -1;
int g_keyboardPage = 0;
void FindKeyboardKey(HWND system) {
    for (int page = 0; page < 4 && g_keyboardKey < 0; ++page) {
        for (int key = 0; key < 6 && g_keyboardKey < 0; ++key) {
            HWND edit = ::GetDlgItem(system, IDC_DEVSCR_EDIT0 + key);
            if (!Shown(edit))
                continue;
            Untimed(edit);
            HWND popup = PopupOver(system, 2000ms);
            if (popup && ::GetDlgItem(popup, IDC_KEYB_BS)) {
                g_keyboardKey = key;
                g_keyboardPage = page;
            }
            ClosePopup(popup, IDC_POPUP_CANCEL);
        }
        if (g_keyboardKey < 0)
            Untimed(::GetDlgItem(system, IDC_DEVSCR_NEXT_PAGE));
    }
    // Back to the first page.
    Untimed(::GetDlgItem(system, IDC_DEVSCR_TAB_MAINTENANCE));
    Untimed(::GetDlgItem(system, IDC_DEVSCR_TAB_INFO));
}

// A key of the System screen whose file work goes on after the touch: its
// end is `done` (the backup's settings file on the stick), or else the first
// message popup (a restore's result; none when it was not whole).
void FileWork(HWND system, const std::string& row, int id, const std::function<bool()>& done) {
    if (!Shown(::GetDlgItem(system, id))) {
        std::fprintf(stderr, "touch-bench: %s: the key is not shown\n", row.c_str());
        return;
    }
    // Timed by itself: the touch handled once the screen's thread is idle
    // again, the popup of the result whenever the file work ends.
    if (std::find(g_order.begin(), g_order.end(), row) == g_order.end())
        g_order.push_back(row);
    ui::WaitIdle();
    if (g_counting)
        CALLGRIND_ZERO_STATS;
    const auto t0 = Clock::now();
    Touch(CentreOf(::GetDlgItem(system, id)));
    ui::WaitIdle(60000);
    const double handled = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    if (g_counting)
        CALLGRIND_DUMP_STATS_AT(row.c_str());
    HWND popup = nullptr;
    auto message = [&] {
        HWND w = ::GetForegroundWindow();
        return w && ::IsWindowVisible(w) && ::GetDlgItem(w, IDC_POPUP_MSG_OK) && (popup = w) != nullptr;
    };
    const bool ended = done ? WaitFor(done, 10000ms) : WaitFor(message, 3000ms);
    const double shown = ended ? std::chrono::duration<double, std::milli>(Clock::now() - t0).count() : -1;
    g_times[g_click ? 1 : 0][row].push_back(TouchTimes{shown, handled});
    // The result's popup, or the stick's log export's, is closed.
    WaitFor(message, done ? 1000ms : 0ms);
    ClosePopup(popup, IDC_POPUP_MSG_OK);
}

void SystemScreenRound() {
    // Info opens the System screen outside a unit tab's window.
    Untimed(::GetDlgItem(g_main, IDC_TAB0));
    COstrelDlg* dlg = MainScreen().MainDlg.load(std::memory_order_acquire);
    WaitFor([&] { return dlg && dlg->TabInfoCountdown() <= 0; }, 5000ms);
    TimedTo("Info: opens the System screen", ::GetDlgItem(g_main, IDC_INFO), "System screen");
    HWND system = nullptr;
    WaitFor([&] { return (system = Top(INFO_SETTINGS_TITLE)) != nullptr; });
    ui::WaitIdle();
    if (!system)
        return;
    Untimed(::GetDlgItem(system, IDC_DEVSCR_SETTINGS));
    if (g_keyboardKey < 0)
        FindKeyboardKey(system);
    if (g_keyboardKey >= 0) {
        for (int page = 0; page < g_keyboardPage; ++page)
            Untimed(::GetDlgItem(system, IDC_DEVSCR_NEXT_PAGE));
        TimedTo("System screen: edit key (keyboard)", ::GetDlgItem(system, IDC_DEVSCR_EDIT0 + g_keyboardKey),
                "keyboard editor");
        HWND keyboard = PopupOver(system);
        g_memory.Showing("System screen");
        ClosePopup(keyboard, IDC_POPUP_CANCEL);
    } else {
        std::fprintf(stderr, "touch-bench: no edit key of the System screen opens the keyboard\n");
    }
    Untimed(::GetDlgItem(system, IDC_DEVSCR_SETTINGS));
    // The backup's page of the Maintenance tab, with a USB stick in while
    // it is shown (a stick makes the panel export its logs).
    const char* root = std::getenv("OSTREL_ROOT");
    const std::filesystem::path stick = std::filesystem::path(root ? root : ".") / "HardDisk";
    std::filesystem::create_directories(stick);
    Untimed(::GetDlgItem(system, IDC_DEVSCR_TAB_MAINTENANCE));
    Untimed(::GetDlgItem(system, IDC_DEVSCR_NEXT_PAGE));
    Untimed(::GetDlgItem(system, IDC_DEVSCR_NEXT_PAGE));
    WaitFor([&] { return Shown(::GetDlgItem(system, IDC_DEVSCR_ACTION0 + 1)); }, 3000ms);
    // The screen's 100 ms timer looks for the stick on this page.
    std::this_thread::sleep_for(500ms);
    ui::WaitIdle();
    g_memory.Showing("System screen: Save and Restore");
    const std::filesystem::path backup = stick / "BackupHMI" / "main.cfg";
    std::error_code gone;
    std::filesystem::remove(backup, gone);
    FileWork(system, kFileWork[0], IDC_DEVSCR_ACTION0, [&] { return std::filesystem::exists(backup); });
    FileWork(system, kFileWork[1], IDC_DEVSCR_ACTION0 + 1, nullptr);
    Untimed(::GetDlgItem(system, IDC_DEVSCR_TAB_INFO));
    std::error_code e;
    std::filesystem::remove_all(stick, e);
    CloseScreen(system, "System screen: Home");
}

void UnitScreenRound() {
    Untimed(::GetDlgItem(g_main, IDC_TAB0 + 1));
    TimedTo("Info in a tab's window: unit's screen", ::GetDlgItem(g_main, IDC_INFO), "unit's screen");
    HWND unit = nullptr;
    WaitFor([&] { return (unit = Top(INFO_SETTINGS_TITLE)) != nullptr; }, 5000ms);
    ui::WaitIdle();
    if (unit)
        CloseScreen(unit, "unit's screen: Home");
    else
        g_memory.Showing("main screen");
}

void Round() {
    g_memory.Showing("main screen");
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
    SystemScreenRound();
    UnitScreenRound();
}

// The screen changes and the file work of one round, each counted by itself
// (the instructions under callgrind).
void CountedRound() {
    g_memory.Showing("main screen");
    HWND screen = OpenDevice(0, true);
    if (screen)
        CloseDevice(screen, true);
    SystemScreenRound();
    UnitScreenRound();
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

// A row's touches with the key click on and off together.
std::vector<TouchTimes> BothClicks(const std::string& row) {
    std::vector<TouchTimes> both = g_times[1][row];
    both.insert(both.end(), g_times[0][row].begin(), g_times[0][row].end());
    return both;
}

void ReportTimes() {
    std::printf("touch to first changed frame in the SDL window, and to the touch handled (every window thread\n"
                "idle again, its frame drawn), in ms, median and max; key click on, and off as the reference\n");
    std::printf("  %-40s %7s  %-13s  %-13s | %-13s  %-13s\n", "control", "touches", "changed", "handled", "changed off",
                "handled off");
    std::vector<TouchTimes> all[2];
    auto isFileWork = [](const std::string& row) {
        return std::find(std::begin(kFileWork), std::end(kFileWork), row) != std::end(kFileWork);
    };
    for (const std::string& row : g_order) {
        // The file work's first change is its popup, judged apart below.
        for (int c : {1, 0})
            if (!isFileWork(row))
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
    std::printf("screen changes, key click on and off together: touch to the first changed frame (goal: median "
                "<= 50 ms each)\n");
    for (const char* row : kScreenChanges) {
        const std::vector<TouchTimes> both = BothClicks(row);
        const std::vector<double> v = Sorted(both, &TouchTimes::changed);
        const bool ok = !v.empty() && v.size() == both.size() && v[v.size() / 2] <= 50;
        g_missed += !ok;
        std::printf("  %-40s %3zu touches, median %s ms: %s\n", row, both.size(), Figures(v).c_str(),
                    ok ? "met" : "missed");
    }
    std::printf("the System screen's file work, key click on and off together: the touch handled, the screen's\n"
                "thread free again (goal: median <= 50 ms), and the work's end (the backup on the stick, the\n"
                "restore's popup), median and max in ms\n");
    for (const char* row : kFileWork) {
        const std::vector<TouchTimes> both = BothClicks(row);
        const std::vector<double> handled = Sorted(both, &TouchTimes::handled);
        const std::vector<double> popup = Sorted(both, &TouchTimes::changed);
        // A backup that never reached the stick is a miss too.
        const bool ended = row != std::string(kFileWork[0]) || popup.size() == both.size();
        const bool ok = !handled.empty() && handled[handled.size() / 2] <= 50 && ended;
        g_missed += !ok;
        std::printf("  %-40s %3zu touches, handled %s, ended %s (%zu of them; a restore not whole shows no "
                    "popup, its result is an event of the log): %s\n",
                    row, both.size(), Figures(handled).c_str(), Figures(popup).c_str(), popup.size(),
                    ok ? "met" : "missed");
    }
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
    g_counting = RUNNING_ON_VALGRIND != 0;
    // The first two tiles' devices identified, their parameters read.
    if (!WaitFor([] { return Shown(::GetDlgItem(g_main, IDC_DEVICE1)) && FirstDeviceHasParams(); }, 90000ms)) {
        std::printf("the first tile's device has no parameters after 90 s: the device screens are measured without "
                    "them (missed)\n");
        ++g_missed;
    }
    std::this_thread::sleep_for(3s);
    TheSettings().Buzzer = 1;
    TheUserSession().CurrentUserLevel = USER_LEVEL_ENGINEERING_PLUS;  // every record listed and editable
    g_memory.Start();
    if (g_counting) {
        CountedRound();
    } else {
        MeasureMemory();
        if (rounds > 0) {
            for (int r = 0; r < 2 * rounds; ++r) {
                g_click = r % 2 == 0;
                TheSettings().Buzzer = g_click ? 1 : 0;
                Round();
            }
            if (g_sdl)
                ReportTimes();
        }
    }
    g_memory.Stop();
    if (!g_counting && !g_memory.Report(10))
        ++g_missed;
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
