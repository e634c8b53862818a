// ostrel-gallery: opens every popup, picker and screen of the panel, one
// after the other, on the headless display and writes what the 800 x 480
// screen shows into <out>/<name>.png, so that a reviewer sees every screen
// at once.
//
//   OSTREL_ROOT=<panel folder> ostrel-gallery <out folder>
//
// Each screen runs modally on a thread of its own, as on the panel; once it
// is shown and its thread is idle the frame is written and the screen is
// cancelled. Add a screen to kShots when it exists.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/appglobals.h"
#include "app/ostreldlg.h"
#include "core/catalog.h"
#include "core/settings.h"
#include "core/usbexport.h"
#include "device/backplane.h"
#include "device/devicekind.h"
#include "device/ccom.h"
#include "device/globals.h"
#include "device/programstate.h"
#include "platform/ui/wndobjects.h"
#include "platform/ui/window.h"
#include "popups/messagepopup.h"
#include "popups/devicemodepickers.h"
#include "popups/deviceports.h"
#include "popups/engineering.h"
#include "popups/paireddevices.h"
#include "device/ztdevice.h"
#include "devicescreen/hmisettingsdlg.h"
#include "devicescreen/infosettingsdlg.h"
#include "popups/keyboard.h"
#include "popups/userlogin.h"
#include "popups/segments.h"
#include "popups/setclock.h"
#include "popups/settingpickers.h"
#include "popups/valueedit.h"
#include "platform/ui/resource.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/tickgrid.h"
#include "sim/demo_installation.h"
#include "sim/gallery_installation.h"
#include "sim/simbus.h"
#include "sim/simmainunits.h"
#include "sim/simpeers.h"

extern "C" int ostrel_program_pictures_lookup(unsigned id, const wchar_t* name, const unsigned char** data,
                                              unsigned* size);

namespace {

std::atomic<uint32_t> g_watchedMask{0x00000014};

// The gallery's installation, simulated in this process on an in-process
// line (main opens it); the main screen loses and restarts a device on it.
sim::CSimMainUnits* g_units = nullptr;

// The installation's bus: it tells whether a frame is left unanswered.
sim::CSimBus* g_bus = nullptr;

// Two runs draw the same pictures only when the panel meets the same bus at
// the same times of its (manual) clock. The poll passes follow the manual
// clock (SetTickGridFollowsManualClock) and run where StepClock lets them;
// around them WaitForBus waits (on the host clock, the manual one standing)
// for what the bus owes: the transmitter's empty report, and the answer to
// the last frame sent, or the bus's word that it leaves the frame
// unanswered. How long that takes on the host clock does not matter: the
// limits only keep a lost answer from stopping the gallery, and a wait that
// reaches one is counted and reported.
constexpr int kBusAnswerMs = 5000;
constexpr int kTxEmptyMs = 5000;
std::atomic<int> g_busWaitsGivenUp{0};

bool WaitFor(const std::function<bool()>& done, int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// One round: the transmitter's empty report, then the answer to each kind
// of frame sent since the last round. True when nothing was sent since.
bool WaitForBusRound() {
    static uint32_t answeredQlx = 0;
    static uint32_t answeredBelIo = 0;
    if (!WaitFor([] { return Wire.TxBusy.load() == 0; }, kTxEmptyMs))
        g_busWaitsGivenUp.fetch_add(1);
    bool still = true;
    if (const uint32_t qlx = Counters.QlxMsgCount.load(); qlx != answeredQlx) {
        answeredQlx = qlx;
        still = false;
        if (!WaitFor(
                [] {
                    return Wire.FramePending.load() == 0 || Timing.BcstFramePending.load() != 0 ||
                           Wire.RxFrameAvailable.load() != 0 || Wire.RxFrameError.load() != 0 ||
                           (g_bus && g_bus->LastOfKindUnanswered(false));
                },
                kBusAnswerMs))
            g_busWaitsGivenUp.fetch_add(1);
    }
    if (const uint32_t belIo = Counters.BelIoMsgCount.load(); belIo != answeredBelIo) {
        answeredBelIo = belIo;
        still = false;
        if (!WaitFor(
                [] {
                    return Wire.BelIoFramePending.load() == 0 || Wire.BelIoRxFrameAvail.load() != 0 ||
                           Wire.BelIoRxFrameError.load() != 0 || (g_bus && g_bus->LastOfKindUnanswered(true));
                },
                kBusAnswerMs))
            g_busWaitsGivenUp.fetch_add(1);
    }
    return still;
}

// Rounds until the bus is still: an answer the window thread takes in may
// make it send the next frame at once, and that one is owed too.
void WaitForBus() {
    if (!ProgramRun().AppRunning.load())
        return;
    for (int round = 0; round < 100 && !WaitForBusRound(); ++round)
        ui::WaitIdle();
}

// Waits on the host clock, the manual one standing, until `done` (a window
// shown or gone on another thread): the manual time a screen takes to open
// and close is then the same in every run, however long a loaded machine
// takes to build it. The limit only keeps a screen that never opens from
// stopping the gallery; a wait that reaches it is counted and reported.
std::atomic<int> g_screenWaitsGivenUp{0};
bool WaitOnHostClock(const std::function<bool()>& done, int ms = 30000) {
    const bool met = WaitFor(
        [&] {
            ui::WaitIdle();
            return done();
        },
        ms);
    if (!met)
        g_screenWaitsGivenUp.fetch_add(1);
    return met;
}

bool DeviceScreenShown() {
    HWND w = ::FindWindow(nullptr, INFO_SETTINGS_TITLE);
    return w && ::IsWindowVisible(w);
}

bool DeviceScreenGone() {
    return !::FindWindow(nullptr, INFO_SETTINGS_TITLE);
}

// Moves the manual clock on in steps of 10 ms, the panel in step with its
// bus: after each step's timers, the bus is waited for (a frame the timers
// sent), the poll passes of the new time run, and the bus is waited for again
// (the frames of the passes).
void StepClock(int ms) {
    for (int left = ms; left > 0; left -= 10) {
        ui::AdvanceClock(static_cast<DWORD>(std::min(left, 10)));
        WaitForBus();
        RunTickGridPasses();
        WaitForBus();
    }
}

// texts.csv beside the pictures: one line per text each picture shows.
std::string g_textsCsv;
// The language of the main and device screens' pictures ("-de"), or none.
std::string g_suffix;

// The four languages of the delivered catalogues: the Language setting and
// the pictures' suffix.
struct GalleryLanguage {
    uint8_t setting;
    const char* suffix;
};
constexpr GalleryLanguage kLanguages[] = {{0, "en"}, {1, "de"}, {5, "nl"}, {8, "sv"}};

// Writes the screen to path and its texts to texts.csv.
bool DumpShot(const std::string& path) {
    return ui::DumpFrameWithTexts(path, g_textsCsv);
}

// Runs dlg modally on its own thread, writes the frame once it is shown.
bool Shoot(CDialog& dlg, const std::string& path) {
    std::atomic<DWORD> thread{0};
    std::thread runner([&] {
        thread.store(GetCurrentThreadId());
        dlg.DoModal();
    });
    HWND shown = nullptr;
    for (int i = 0; i < 5000 && !shown; ++i) {
        ui::WaitIdle();
        HWND front = ::GetForegroundWindow();
        if (front && ::GetWindowThreadProcessId(front, nullptr) == thread.load() && ::IsWindowVisible(front))
            shown = front;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ui::WaitIdle();
    const bool ok = shown && DumpShot(path);
    if (shown)
        ::PostMessage(shown, WM_COMMAND, IDCANCEL, 0);
    runner.join();
    ui::WaitIdle();
    return ok;
}

// A device screen on each of its tabs that the operator may open, over the
// running main screen (which keeps the screens' pictures): prefix-<tab>.png.
bool ShootDeviceScreen(CInfoSettingsDlg& dlg, const std::string& prefix, const std::function<void(int)>& advance) {
    static const char* const tabNames[DEVICE_SCREEN_TABS] = {"information", "graphics", "actionlog", "datalog",
                                                             "maintenance"};
    static const int tabKeys[DEVICE_SCREEN_TABS] = {IDC_DEVSCR_TAB_INFO, IDC_DEVSCR_TAB_GRAPHICS,
                                                    IDC_DEVSCR_TAB_ACTIONLOG, IDC_DEVSCR_TAB_DATALOG,
                                                    IDC_DEVSCR_TAB_MAINTENANCE};
    std::thread runner([&] { dlg.DoModal(); });
    HWND screen = nullptr;
    WaitOnHostClock(DeviceScreenShown);
    for (int i = 0; i < 5000 && !screen; ++i) {
        advance(10);
        HWND w = ::FindWindow(nullptr, INFO_SETTINGS_TITLE);
        if (w && ::IsWindowVisible(w))
            screen = w;
    }
    bool ok = screen != nullptr;
    for (int tab = 0; ok && tab < DEVICE_SCREEN_TABS; ++tab) {
        HWND key = ::GetDlgItem(screen, tabKeys[tab]);
        if (!key || !::IsWindowEnabled(key))
            continue;
        ::PostMessage(screen, WM_COMMAND, static_cast<WPARAM>((BN_CLICKED << 16) | tabKeys[tab]),
                      reinterpret_cast<LPARAM>(key));
        advance(300);
        ui::WaitIdle();
        const std::string path = prefix + "-" + tabNames[tab] + g_suffix + ".png";
        ok = DumpShot(path);
        if (ok)
            std::printf("%s\n", path.c_str());
    }
    if (screen)
        ::PostMessage(screen, WM_COMMAND, static_cast<WPARAM>((BN_CLICKED << 16) | IDC_DEVSCR_HOME),
                      reinterpret_cast<LPARAM>(::GetDlgItem(screen, IDC_DEVSCR_HOME)));
    WaitOnHostClock(DeviceScreenGone);
    for (int i = 0; i < 500 && ::FindWindow(nullptr, INFO_SETTINGS_TITLE); ++i)
        advance(10);
    runner.join();
    return ok;
}

// The System screen's backup page (Maintenance, page 3) with a USB stick in
// the panel: device-panel-maintenance-stick.png. The stick is a folder with
// one file, there only while the screen is shown.
bool ShootSystemScreenWithStick(const std::string& folder, const std::function<void(int)>& advance) {
    const std::filesystem::path stick = std::filesystem::path(GetPanelRoot()) / "HardDisk";
    std::filesystem::create_directories(stick);
    std::FILE* f = std::fopen((stick / "notes.txt").c_str(), "w");
    if (f)
        std::fclose(f);
    const int savedLevel = CurrentUserLevel.load();
    CurrentUserLevel = 4;
    CHMISettingsDlg panel(nullptr);
    panel.SetupPanelDevice(0);
    panel.m_PanelDevice.m_nDeviceClass = DEVCLASS_PANEL;
    panel.m_PanelDevice.m_nPID = PID_PANEL;
    panel.m_PanelDevice.m_StatusByte = 0x02;
    std::thread runner([&] { panel.DoModal(); });
    HWND screen = nullptr;
    WaitOnHostClock(DeviceScreenShown);
    for (int i = 0; i < 5000 && !screen; ++i) {
        advance(10);
        HWND w = ::FindWindow(nullptr, INFO_SETTINGS_TITLE);
        if (w && ::IsWindowVisible(w))
            screen = w;
    }
    auto press = [&](int id) {
        ::PostMessage(screen, WM_COMMAND, static_cast<WPARAM>((BN_CLICKED << 16) | id),
                      reinterpret_cast<LPARAM>(::GetDlgItem(screen, id)));
        advance(300);
        ui::WaitIdle();
    };
    bool ok = screen != nullptr;
    if (ok) {
        press(IDC_DEVSCR_TAB_MAINTENANCE);
        while (panel.m_nPage < MAINTENANCE_PAGE_BACKUP && panel.m_nPage < panel.m_nPageCount)
            press(IDC_DEVSCR_NEXT_PAGE);
        advance(1500);  // the screen's timer sees the stick
        ui::WaitIdle();
        const std::string path = folder + "/device-panel-maintenance-stick.png";
        ok = panel.m_nPage == MAINTENANCE_PAGE_BACKUP && DumpShot(path);
        if (ok)
            std::printf("%s\n", path.c_str());
        press(IDC_DEVSCR_HOME);
    }
    WaitOnHostClock(DeviceScreenGone);
    for (int i = 0; i < 500 && ::FindWindow(nullptr, INFO_SETTINGS_TITLE); ++i)
        advance(10);
    runner.join();
    CurrentUserLevel = savedLevel;
    std::filesystem::remove_all(stick);
    return ok;
}

// The device screens of a bar, a sensor, a DREVAN, a nozzle, a device in
// alarm and one in warning, a main unit and the panel.
bool ShootDeviceScreens(const std::string& folder, const std::function<void(int)>& advance) {
    const int savedLevel = CurrentUserLevel.load();
    CurrentUserLevel = 4;  // an Expert sees the Maintenance tab
    bool ok = true;
    auto shoot = [&](CZTDevice* device, const char* name) {
        if (!device) {
            std::fprintf(stderr, "ostrel-gallery: no %s in the installation\n", name);
            ok = false;
            return;
        }
        CInfoSettingsDlg dlg(nullptr);
        dlg.m_pDevice = device;
        ok = ShootDeviceScreen(dlg, folder + "/device-" + name, advance) && ok;
    };
    auto find = [](int kind) -> CZTDevice* {
        for (CZTDevice& d : PortDevices)
            if (d.m_nDeviceClass.load() == kind && d.m_bParamsValid.load())
                return &d;
        return nullptr;
    };
    shoot(find(DEVCLASS_NEUTRALISER), "bar");
    shoot(find(DEVCLASS_SENSOR), "sensor");
    auto findPid = [](uint8_t pid) -> CZTDevice* {
        for (CZTDevice& d : PortDevices)
            if (d.m_nPID.load() == pid && d.m_bParamsValid.load())
                return &d;
        return nullptr;
    };
    shoot(findPid(0x78), "drevan");
    shoot(findPid(0x85), "nozzle");
    // The installation's bar in alarm (unit 3) and sensor in warning (unit 4).
    shoot(FindPortDeviceByUnit(3), "alarm");
    shoot(FindPortDeviceByUnit(4), "warning");
    shoot(&MainDevices[0], "mainunit");
    {
        CHMISettingsDlg panel(nullptr);
        panel.SetupPanelDevice(0);
        panel.m_PanelDevice.m_nDeviceClass = DEVCLASS_PANEL;
        panel.m_PanelDevice.m_nPID = PID_PANEL;
        panel.m_PanelDevice.m_StatusByte = 0x02;
        ok = ShootDeviceScreen(panel, folder + "/device-panel", advance) && ok;
    }
    CurrentUserLevel = savedLevel;
    return ok;
}

// The main screen against the installation on the bus, once on each view;
// then extension box 1's view in the swapped colours, and with its last
// device lost and restarted (with that device's screen). The clock is the
// manual one: it is moved on while the bus is served.
bool ShootMainScreen(const std::string& folder) {
    COstrelDlg dlg;
    // The screen itself, without the lost popups of the installation's scenario.
    PopupOnDisconnectedBackplane = PopupOnDisconnectedExtBox = PopupOnDisconnectedDevice = 0;
    SetTickGridFollowsManualClock(true);
    std::thread runner([&] { dlg.DoModal(); });
    auto advanceUntil = [](const std::function<bool()>& done, int maxMs) {
        for (int ms = 0; ms < maxMs && !done(); ms += 10)
            StepClock(10);
        return done();
    };
    WaitOnHostClock([&] { return dlg.m_hWnd && ::IsWindowVisible(dlg.m_hWnd); });
    // And its poll thread asleep on the grid: a clock moved before the thread
    // sleeps there would leave its ticks behind for good.
    WaitOnHostClock([] { return TickGridSleepers() > 0; });
    bool ok = advanceUntil([&] { return dlg.m_hWnd && ::IsWindowVisible(dlg.m_hWnd); }, 10000);
    // Until every device the backplane reported has its parameters.
    advanceUntil([] { return MainUnits.Backplane0PortsKnown.load() && ProgramRun().SystemReady.load(); }, 30000);
    // And every port device found has its parameters (the DREVAN's come last).
    advanceUntil(
        [] {
            int found = 0, valid = 0;
            for (CZTDevice& d : PortDevices)
                if (d.m_DevState.load() != 0) {
                    ++found;
                    valid += d.m_bParamsValid.load() ? 1 : 0;
                }
            return found > 0 && found == valid;
        },
        180000);
    auto selectView = [&](int view) {
        ::PostMessage(dlg.m_hWnd, WM_COMMAND, static_cast<WPARAM>((BN_CLICKED << 16) | (IDC_TAB0 + view)),
                      reinterpret_cast<LPARAM>(::GetDlgItem(dlg.m_hWnd, IDC_TAB0 + view)));
        advanceUntil([] { return false; }, 1500);  // the view drawn and one periodic refresh
        ui::WaitIdle();
    };
    // In each language: the views whose tabs the operator sees, then the device screens.
    for (const GalleryLanguage& language : kLanguages) {
        if (!ok)
            break;
        ChangeLanguage(language.setting);
        g_suffix = std::string("-") + language.suffix;
        selectView(VIEW_COUNT - 1);  // away from the view shown, so that the first one is drawn afresh
        for (int view = 0; ok && view < VIEW_COUNT; ++view) {
            if (!::IsWindowVisible(::GetDlgItem(dlg.m_hWnd, IDC_TAB0 + view)))
                continue;
            selectView(view);
            const std::string path = folder + "/main-view-" + std::to_string(view) + g_suffix + ".png";
            ok = DumpShot(path);
            if (ok)
                std::printf("%s\n", path.c_str());
        }
        if (ok)
            ok = ShootDeviceScreens(folder, StepClock);
    }
    ChangeLanguage(0);
    g_suffix = "-en";
    auto shootView = [&](int view, const std::string& name) {
        selectView(view == 0 ? 1 : 0);  // away from it, so that it is drawn afresh
        selectView(view);
        const std::string path = folder + "/main-view-" + std::to_string(view) + "-" + name + g_suffix + ".png";
        const bool shot = DumpShot(path);
        if (shot)
            std::printf("%s\n", path.c_str());
        return shot;
    };
    // Extension box 1's view with the standby and run colours swapped: the
    // remote input off in blue.
    if (ok) {
        SwapStandbyRunColors = 1;
        ok = shootView(2, "swapped-colors");
        SwapStandbyRunColors = 0;
    }
    // Its last device lost, then restarted: the simulated installation takes
    // it off its port and puts it back, and the link marks it as on the bus.
    // The manual clock stands meanwhile, so that the loss falls on the same
    // panel time in every run.
    if (ok) {
        CZTDevice* device = FindPortDeviceByUnit(12);
        struct Step {
            void (*apply)(sim::CSimMainUnits&);
            int state;
            const char* name;
        };
        const Step steps[] = {{sim::LoseGalleryDevice, DEVSTATE_LOST, "lost"},
                              {sim::RestartGalleryDevice, DEVSTATE_RESTARTED, "restarted"}};
        for (const Step& step : steps) {
            ok = ok && g_units && device;
            if (ok)
                step.apply(*g_units);
            ok = ok && advanceUntil([&] { return device->m_DevState.load() == step.state; }, 60000);
            if (!ok) {
                std::fprintf(stderr, "ostrel-gallery: the device was not %s\n", step.name);
                break;
            }
            ok = shootView(2, step.name);
            const int savedLevel = CurrentUserLevel.load();
            CurrentUserLevel = 4;  // an Expert sees the Maintenance tab
            CInfoSettingsDlg screen(nullptr);
            screen.m_pDevice = device;
            ok = ok && ShootDeviceScreen(screen, folder + "/device-" + step.name, StepClock);
            CurrentUserLevel = savedLevel;
        }
    }
    g_suffix.clear();
    if (ok)
        ok = ShootSystemScreenWithStick(folder, StepClock);
    // The passes end on the host clock, from before the screen closes: its
    // teardown waits for the poll threads, which would otherwise sleep until
    // the manual clock moves on (and it moves only when the screen is idle).
    SetTickGridFollowsManualClock(false);
    if (dlg.m_hWnd)
        ::PostMessage(dlg.m_hWnd, WM_COMMAND, IDCANCEL, 0);
    advanceUntil([] { return !ProgramRun().AppRunning.load(); }, 5000);
    runner.join();
    if (TickGridPassTimeouts() > 0 || g_busWaitsGivenUp.load() > 0 || g_screenWaitsGivenUp.load() > 0)
        std::fprintf(stderr,
                     "ostrel-gallery: %d clock moves without their poll pass, %d without the bus's answer, %d "
                     "before a screen opened or closed: the pictures of the running panel may differ from run "
                     "to run\n",
                     TickGridPassTimeouts(), g_busWaitsGivenUp.load(), g_screenWaitsGivenUp.load());
    return ok;
}

// A title in the current language: the catalogue's text of tid where it has
// one (the parameter's name as the device screen gives it), else text.
CString Title(WORD tid, const wchar_t* text) {
    const CString found = tid ? LoadTIDString(tid, 0, 0) : CString();
    return found.IsEmpty() ? CString(text) : found;
}

template <class Dlg> std::function<bool(const std::string&)> Picker(WORD tid, const wchar_t* title, int32_t value) {
    return [tid, title, value](const std::string& path) {
        Dlg dlg;
        dlg.m_strTitle = Title(tid, title);
        dlg.m_nValue = value;
        return Shoot(dlg, path);
    };
}

// The keyboard as the editing dispatch opens it for a device name, and as
// the login opens it for a password.
std::function<bool(const std::string&)> Keyboard(const wchar_t* prompt, const char* text, int password,
                                                 int restricted) {
    return [=](const std::string& path) {
        CKeybDlg dlg;
        dlg.m_strPrompt = prompt;
        std::snprintf(dlg.m_szInput, sizeof dlg.m_szInput, "%s", text);
        dlg.m_nLength = dlg.m_nShownLength = static_cast<int>(std::strlen(dlg.m_szInput));
        dlg.m_nMaxLength = password ? 20 : 18;
        dlg.m_bPassword = password;
        dlg.m_bRestricted = restricted;
        return Shoot(dlg, path);
    };
}

std::function<bool(const std::string&)> ValueEditor(WORD tid, const wchar_t* title, const wchar_t* unit, int32_t type,
                                                    int32_t viewAs, int32_t min, int32_t max, int32_t value) {
    return [=](const std::string& path) {
        ParamRecord record{};
        record.TYPE = type;
        record.VIEW_AS = viewAs;
        record.VALUE_MIN = static_cast<uint32_t>(min);
        record.VALUE_MAX = static_cast<uint32_t>(max);
        CValueEditDlg dlg;
        dlg.m_strTitle = Title(tid, title);
        dlg.m_strUnit = unit;
        dlg.m_nValue = value;
        dlg.m_pRecord = &record;
        return Shoot(dlg, path);
    };
}

// A few port devices for the device pickers: bars and chargers on the
// backplane, sensors on extension box 1.
void WireGalleryDevices() {
    WireUnits(nullptr);
    struct Dev {
        int unit;
        uint8_t pid;
        int32_t cls;
        const char* name;
    };
    const Dev devices[] = {
        {1, 0x76, DEVCLASS_CHARGER, "CHARGER 1"},
        {2, 0x76, DEVCLASS_CHARGER, "CHARGER 2"},
        {3, 0x75, DEVCLASS_NEUTRALISER, "BAR LINE 1"},
        {4, 0x75, DEVCLASS_NEUTRALISER, "BAR LINE 2"},
        {5, 0x76, DEVCLASS_CHARGER, ""},
        {7, 0x82, DEVCLASS_SENSOR, "SENSOR IN"},
        {8, 0x82, DEVCLASS_SENSOR, "SENSOR OUT"},
    };
    for (const Dev& d : devices) {
        CZTDevice* dev = FindPortDeviceByUnit(d.unit);
        if (!dev)
            continue;
        dev->m_nPID = d.pid;
        dev->m_nDeviceClass = d.cls;
        std::snprintf(dev->m_szDeviceName, sizeof dev->m_szDeviceName, "%s", d.name);
    }
}

std::function<bool(const std::string&)> PortList(const wchar_t* title, uint32_t qid, std::vector<uint8_t> entries) {
    return [=](const std::string& path) {
        ParamRecord record{};
        record.QID = qid;
        record.TYPE = PARAM_TYPE_BYTELIST;
        record.NR_OF_ELEM = static_cast<int32_t>(entries.size());
        for (size_t i = 0; i < entries.size() && i < sizeof record.TEXTVALUE; ++i)
            record.TEXTVALUE[i] = entries[i];
        CDevicePortsDlg dlg;
        dlg.m_strTitle = title;
        dlg.m_pRecord = &record;
        dlg.m_nUnitCount = 2;
        return Shoot(dlg, path);
    };
}

struct Shot {
    const char* name;
    std::function<bool(const std::string&)> shoot;
};

// A message popup as the popup thread shows it: width 0 is the centred one.
bool ShootMessage(const std::string& path, int width, const CString& title, const CString& second,
                  const std::atomic<uint32_t>* watched) {
    auto dlg = width == 0 ? std::make_unique<CMessagePopupDlg>() : std::make_unique<CMessagePopupDlg>(width, nullptr);
    dlg->m_strTitle = title;
    dlg->m_strSecondText = second;
    if (watched)
        dlg->Watch(watched);
    return Shoot(*dlg, path);
}

// Every message and question popup of the popup thread, and the USB
// export's results: popup-<kind>-<language>.png.
struct PopupShot {
    const char* name;
    std::function<bool(const std::string&)> shoot;
};
const std::vector<PopupShot>& PopupShots() {
    static const std::vector<PopupShot> shots = {
        {"sdcard", [](const std::string& p) { return ShootMessage(p, 300, LoadTIDString(1318, 0, 0), L"", nullptr); }},
        {"config-copied",
         [](const std::string& p) { return ShootMessage(p, 300, L"Config files copied.", L"", nullptr); }},
        {"config-restored",
         [](const std::string& p) { return ShootMessage(p, 300, L"Config files restored.", L"", nullptr); }},
        {"invalid-shutdown",
         [](const std::string& p) { return ShootMessage(p, 0, LoadTIDString(1300, 0, 0), L"", nullptr); }},
        {"usb-waiting",
         [](const std::string& p) { return ShootMessage(p, 300, UsbExportResultText(USB_RESULT_NONE), L"", nullptr); }},
        {"usb-copied",
         [](const std::string& p) {
             return ShootMessage(p, 300, UsbExportResultText(USB_RESULT_COPIED), L"", nullptr);
         }},
        {"usb-update-stick",
         [](const std::string& p) {
             return ShootMessage(p, 300, UsbExportResultText(USB_RESULT_UPDATE_STICK), L"", nullptr);
         }},
        {"usb-disk-full",
         [](const std::string& p) {
             return ShootMessage(p, 300, UsbExportResultText(USB_RESULT_DISK_FULL), L"", nullptr);
         }},
        {"usb-unknown",
         [](const std::string& p) {
             return ShootMessage(p, 300, UsbExportResultText(USB_RESULT_COPY_FAILED), L"", nullptr);
         }},
        {"backplane-lost",
         [](const std::string& p) { return ShootMessage(p, 300, LoadTIDString(1901, 0, 0), L"", &g_watchedMask); }},
        {"box-lost",
         [](const std::string& p) { return ShootMessage(p, 300, LoadTIDString(1929, 0, 0), L"", &g_watchedMask); }},
        {"device-lost",
         [](const std::string& p) { return ShootMessage(p, 270, LoadTIDString(1903, 0, 0), L"", &g_watchedMask); }},
        {"params-not-copied",
         [](const std::string& p) {
             CString port;
             port.Format(L"%s %u.", LoadTIDString(1334, 0, 0).GetString(), 7u);
             return ShootMessage(p, 350, L"Parameters not copied!!!", port, nullptr);
         }},
        {"question-restore",
         [](const std::string& p) {
             CQuestionPopupDlg dlg;
             dlg.m_strTitle = LoadTIDString(1328, 0, 0);
             dlg.m_strSecondText.Format(L"%s %u (%S).", LoadTIDString(1334, 0, 0).GetString(), 7u, "SENSOR");
             return Shoot(dlg, p);
         }},
    };
    return shots;
}

const std::vector<Shot>& Shots() {
    static const std::vector<Shot> shots = {
        // The setting pickers, each opened on one of its values.
        {"picker-date-format", Picker<CDateFormatDlg>(10044, L"Date format", 1)},
        {"picker-language", Picker<CLanguageDlg>(10107, L"Language", 0)},
        {"picker-message-level", Picker<CMessageLevelDlg>(10268, L"Action log level", 2)},
        {"picker-delay", Picker<CDelayDlg>(10174, L"Realtime screen refresh", 1)},
        {"picker-user-level", Picker<CUserLevelDlg>(0, L"Standby/Run user level", 3)},
        {"picker-interval", Picker<CIntervalDlg>(0, L"Measuring interval", 50)},
        {"picker-timeout", Picker<CTimeoutDlg>(10270, L"Invalid shutdown popup time", 5)},
        {"picker-minutes", Picker<CMinutesDlg>(0, L"Log file time interval", 15)},
        {"picker-on-off", Picker<COnOffDlg>(10029, L"Buzzer", 1)},
        {"picker-yes-no", Picker<CYesNoDlg>(10016, L"Auto close popup", 0)},
        // The device-mode pickers and the segment mask picker.
        {"picker-device-function", Picker<CDeviceFunctionDlg>(0, L"Device function", 1)},
        {"picker-region", Picker<CRegionDlg>(0, L"Region", 0)},
        {"picker-speed-mode", Picker<CSpeedModeDlg>(0, L"Speed mode", 2)},
        {"picker-output", Picker<COutputDlg>(10008, L"Alarm output", 3)},
        {"picker-position", Picker<CPositionDlg>(10058, L"Favorites screenpos", 0)},
        {"picker-generator-model", Picker<CGeneratorModelDlg>(0, L"Generator model", 2)},
        {"picker-oe-oc-mode", Picker<COeOcModeDlg>(10142, L"OE/OC mode", 1)},
        {"picker-control-mode", Picker<CControlModeDlg>(0, L"Control mode", 0)},
        {"picker-regulation-mode",
         [](const std::string& path) {
             CRegulationModeDlg dlg;
             dlg.m_strTitle = L"Regulation mode";
             dlg.m_nValue = 2;
             dlg.m_nMaxValue = 2;
             return Shoot(dlg, path);
         }},
        {"picker-interface", Picker<CInterfaceDlg>(0, L"Interface", 0)},
        {"picker-run-source", Picker<CRunSourceDlg>(0, L"Run source", 1)},
        {"picker-segments",
         [](const std::string& path) {
             CSegmentsDlg dlg;
             dlg.m_strTitle = Title(10004, L"Active segments");
             dlg.m_nValue = 0x0015;
             dlg.m_wSegmentCount = 12;
             return Shoot(dlg, path);
         }},
        // The editors.
        {"keyboard-device-name", Keyboard(L"Device name", "BAR 12-A", 0, 1)},
        {"keyboard-password", Keyboard(L"Expert password", "secret", 1, 0)},
        // The login: the user menu of the Settings button and its password keyboard.
        {"user-menu",
         [](const std::string& path) {
             CSelectUserDlg dlg(1);
             return Shoot(dlg, path);
         }},
        {"keyboard-login", Keyboard(L"Service password", "", 1, 0)},
        {"value-editor", ValueEditor(10149, L"Output voltage", L"kV", 6, 5, 0, 3000, 1250)},
        {"value-editor-negative", ValueEditor(0, L"Offset", L"", 7, 4, -500, 500, -125)},
        {"device-ports-6", PortList(L"Fieldbus chargers", 83, {1, 2, 0, 5, 0, 0})},
        {"device-ports-12", PortList(L"Fieldbus bars", 82, {3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
        {"device-picker",
         [](const std::string& path) {
             const uint8_t list[] = {1, 0, 0};
             CDevicePickerDlg dlg;
             dlg.m_strTitle = L"Device Port";
             dlg.m_nValue = 0;
             dlg.m_byPid = 0x76;
             dlg.m_pList = list;
             dlg.m_nListCount = 3;
             dlg.m_nPages = 2;
             return Shoot(dlg, path);
         }},
        {"paired-devices",
         [](const std::string& path) {
             CPairedDevicesDlg dlg;
             dlg.m_strTitle = L"Paired devices";
             dlg.m_pDevice = FindPortDeviceByUnit(7);
             const uint8_t list[4] = {3, 0, 4, 0};
             std::memcpy(dlg.m_Paired, list, 4);
             return Shoot(dlg, path);
         }},
        {"paired-device-picker",
         [](const std::string& path) {
             CPairedDevicePickerDlg dlg;
             dlg.m_strTitle = L"Paired device";
             dlg.m_pDevice = FindPortDeviceByUnit(3);
             dlg.m_nValue = 7;
             dlg.m_nPages = 2;
             return Shoot(dlg, path);
         }},
        {"engineering-pad",
         [](const std::string& path) {
             CEngineeringDlg dlg;
             return Shoot(dlg, path);
         }},
        {"set-clock",
         [](const std::string& path) {
             CSetClockDlg dlg;
             return Shoot(dlg, path);
         }},
    };
    return shots;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: OSTREL_ROOT=<panel> %s <out folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path out = argv[1];
    std::filesystem::create_directories(out);
    g_textsCsv = (out / "texts.csv").string();
    std::filesystem::remove(g_textsCsv);
    std::filesystem::remove(out / "pictures.csv");
    // The installation the gallery draws, on its own in-process line: the
    // panel's COM2 opens it.
    sim::CSimScript script;
    sim::CSimMainUnits units(script);
    sim::CSimBus bus;  // after the peers it calls: it stops first
    sim::AddGalleryInstallation(units);
    script.ForEach([](sim::SimDevice& d) { sim::AddKindData(d); });
    sim::SetGalleryFavorites(script);
    script.SetRemoteInputWord(sim::kDemoRemoteInputWord);
    script.Install(bus);
    units.Install(bus);
    if (!bus.OpenInProcess()) {
        std::fprintf(stderr, "ostrel-gallery: cannot open the simulated bus\n");
        return 1;
    }
    ::setenv("OSTREL_COM2", bus.SlavePath().c_str(), 1);
    g_units = &units;
    g_bus = &bus;
    ui::KeepScreenTexts(true);
    ui::InitClock(true);
    RegisterProgramResources(ostrel_program_pictures_lookup);
    WireGalleryDevices();
    CCatalogLibs::Acquire();
    ProgramRun().AppRunning = 1;
    ProgramRun().AppExitRequest = 0;
    int failed = 0;
    // Every popup, picker and editor in each language: <name>-<language>.png.
    for (const GalleryLanguage& language : kLanguages) {
        ChangeLanguage(language.setting);
        auto shootOne = [&](const std::string& name, const std::function<bool(const std::string&)>& shoot) {
            const std::string path = (out / (name + "-" + language.suffix + ".png")).string();
            if (shoot(path)) {
                std::printf("%s\n", path.c_str());
            } else {
                std::fprintf(stderr, "ostrel-gallery: %s was not shown\n", name.c_str());
                ++failed;
            }
        };
        for (const PopupShot& shot : PopupShots())
            shootOne(std::string("popup-") + shot.name, shot.shoot);
        for (const Shot& shot : Shots())
            shootOne(shot.name, shot.shoot);
    }
    ChangeLanguage(0);
    // The main screen last: its teardown ends the application's loops.
    if (!ShootMainScreen(out.string())) {
        std::fprintf(stderr, "ostrel-gallery: the main screen was not shown\n");
        ++failed;
    }
    ProgramRun().AppRunning = 0;
    CCatalogLibs::Release();
    g_units = nullptr;
    g_bus = nullptr;
    bus.Close();
    return failed == 0 ? 0 : 1;
}
