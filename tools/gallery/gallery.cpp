// ostrel-gallery: opens every popup, picker and screen of the panel, one
// after the other, on the headless display and writes what the 800 x 480
// screen shows into <out>/<name>.png, so that a reviewer sees every screen
// at once.
//
//   OSTREL_ROOT=<panel folder> ostrel-gallery <out folder>
//
// Each screen runs modally on a thread of its own, as on the panel; once it
// is shown and its thread is idle the frame is written and the screen is
// cancelled. A new popup goes into the popup table (popup_table.cpp).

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
#include "device/deviceparts.h"
#include "device/devicetables.h"
#include "device/globals.h"
#include "device/programstate.h"
#include "platform/ui/wndobjects.h"
#include "platform/ui/window.h"
#include "device/ztdevice.h"
#include "devicescreen/hmisettingsdlg.h"
#include "devicescreen/infosettingsdlg.h"
#include "platform/ui/resource.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/tickgrid.h"
#include "sim/demo_installation.h"
#include "sim/gallery_installation.h"
#include "sim/simbus.h"
#include "sim/simmainunits.h"
#include "sim/simpeers.h"
#include "tools/gallery/popup_table.h"
#include "core/languages.h"

extern "C" int ostrel_program_pictures_lookup(unsigned id, const wchar_t* name, const unsigned char** data,
                                              unsigned* size);

namespace {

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
bool WaitForBusRound(const DeviceLink& link) {
    static uint32_t answeredQlx = 0;
    static uint32_t answeredBelIo = 0;
    const WireState& wire = link.Wire;
    if (!WaitFor([&] { return wire.TxBusy.load() == 0; }, kTxEmptyMs))
        g_busWaitsGivenUp.fetch_add(1);
    bool still = true;
    if (const uint32_t qlx = link.Counters.QlxMsgCount.load(); qlx != answeredQlx) {
        answeredQlx = qlx;
        still = false;
        if (!WaitFor(
                [&] {
                    return wire.FramePending.load() == 0 || link.Timing.BcstFramePending.load() != 0 ||
                           wire.RxFrameAvailable.load() != 0 || wire.RxFrameError.load() != 0 ||
                           (g_bus && g_bus->LastOfKindUnanswered(false));
                },
                kBusAnswerMs))
            g_busWaitsGivenUp.fetch_add(1);
    }
    if (const uint32_t belIo = link.Counters.BelIoMsgCount.load(); belIo != answeredBelIo) {
        answeredBelIo = belIo;
        still = false;
        if (!WaitFor(
                [&] {
                    return wire.BelIoFramePending.load() == 0 || wire.BelIoRxFrameAvail.load() != 0 ||
                           wire.BelIoRxFrameError.load() != 0 || (g_bus && g_bus->LastOfKindUnanswered(true));
                },
                kBusAnswerMs))
            g_busWaitsGivenUp.fetch_add(1);
    }
    return still;
}

// Rounds until the bus is still: an answer the window thread takes in may
// make it send the next frame at once, and that one is owed too.
void WaitForBus(const DeviceLink& link) {
    if (!link.Program.Run.AppRunning.load())
        return;
    for (int round = 0; round < 100 && !WaitForBusRound(link); ++round)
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
// (the frames of the passes) on the main screen's link.
void StepClock(const DeviceLink& link, int ms) {
    for (int left = ms; left > 0; left -= 10) {
        ui::AdvanceClock(static_cast<DWORD>(std::min(left, 10)));
        WaitForBus(link);
        RunTickGridPasses();
        WaitForBus(link);
    }
}

// texts.csv beside the pictures: one line per text each picture shows.
std::string g_textsCsv;
// The language of the main and device screens' pictures ("-de"), or none.
std::string g_suffix;

// The four languages of the delivered catalogues; a picture's suffix is its
// language's ISO code.
constexpr const Language* kLanguages[] = {FindLanguage(0), FindLanguage(1), FindLanguage(5), FindLanguage(8)};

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
bool ShootSystemScreenWithStick(DeviceLink& link, DeviceScreenPictures& pictures, const std::string& folder,
                                const std::function<void(int)>& advance) {
    const std::filesystem::path stick = std::filesystem::path(GetPanelRoot()) / "HardDisk";
    std::filesystem::create_directories(stick);
    std::FILE* f = std::fopen((stick / "notes.txt").c_str(), "w");
    if (f)
        std::fclose(f);
    const int savedLevel = TheUserSession().CurrentUserLevel.load();
    TheUserSession().CurrentUserLevel = 4;
    CHMISettingsDlg panel(link, pictures);
    panel.SetupPanelDevice(0);
    DeviceParts::Identity(panel.PanelDevice()).m_nDeviceClass = DEVCLASS_PANEL;
    DeviceParts::Identity(panel.PanelDevice()).m_nPID = PID_PANEL;
    DeviceParts::Status(panel.PanelDevice()).m_StatusByte = 0x02;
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
        while (panel.Page() < MAINTENANCE_PAGE_BACKUP && panel.Page() < panel.PageCount())
            press(IDC_DEVSCR_NEXT_PAGE);
        advance(1500);  // the screen's timer sees the stick
        ui::WaitIdle();
        const std::string path = folder + "/device-panel-maintenance-stick.png";
        ok = panel.Page() == MAINTENANCE_PAGE_BACKUP && DumpShot(path);
        if (ok)
            std::printf("%s\n", path.c_str());
        press(IDC_DEVSCR_HOME);
    }
    WaitOnHostClock(DeviceScreenGone);
    for (int i = 0; i < 500 && ::FindWindow(nullptr, INFO_SETTINGS_TITLE); ++i)
        advance(10);
    runner.join();
    TheUserSession().CurrentUserLevel = savedLevel;
    std::filesystem::remove_all(stick);
    return ok;
}

// The device screens of a bar, a sensor, a DREVAN, a nozzle, a device in
// alarm and one in warning, a main unit and the panel.
bool ShootDeviceScreens(DeviceLink& link, DeviceScreenPictures& pictures, const std::string& folder,
                        const std::function<void(int)>& advance) {
    const int savedLevel = TheUserSession().CurrentUserLevel.load();
    TheUserSession().CurrentUserLevel = 4;  // an Expert sees the Maintenance tab
    bool ok = true;
    auto shoot = [&](CZTDevice* device, const char* name) {
        if (!device) {
            std::fprintf(stderr, "ostrel-gallery: no %s in the installation\n", name);
            ok = false;
            return;
        }
        CInfoSettingsDlg dlg(link.Program, pictures, link.Settings, link.Session, nullptr);
        dlg.SetDevice(device);
        ok = ShootDeviceScreen(dlg, folder + "/device-" + name, advance) && ok;
    };
    auto find = [&link](int kind) -> CZTDevice* {
        for (CZTDevice& d : link.Tables.PortDevices)
            if (DeviceParts::Identity(d).m_nDeviceClass.load() == kind && DeviceParts::Params(d).m_bParamsValid.load())
                return &d;
        return nullptr;
    };
    shoot(find(DEVCLASS_NEUTRALISER), "bar");
    shoot(find(DEVCLASS_SENSOR), "sensor");
    auto findPid = [&link](uint8_t pid) -> CZTDevice* {
        for (CZTDevice& d : link.Tables.PortDevices)
            if (DeviceParts::Identity(d).m_nPID.load() == pid && DeviceParts::Params(d).m_bParamsValid.load())
                return &d;
        return nullptr;
    };
    shoot(findPid(PID_DREVAN), "drevan");
    shoot(findPid(PID_NOZZLE), "nozzle");
    // The installation's bar in alarm (unit 3) and sensor in warning (unit 4).
    shoot(link.Tables.FindPortDeviceByUnit(3), "alarm");
    shoot(link.Tables.FindPortDeviceByUnit(4), "warning");
    shoot(&link.Tables.MainDevices[0], "mainunit");
    {
        CHMISettingsDlg panel(link, pictures);
        panel.SetupPanelDevice(0);
        DeviceParts::Identity(panel.PanelDevice()).m_nDeviceClass = DEVCLASS_PANEL;
        DeviceParts::Identity(panel.PanelDevice()).m_nPID = PID_PANEL;
        DeviceParts::Status(panel.PanelDevice()).m_StatusByte = 0x02;
        ok = ShootDeviceScreen(panel, folder + "/device-panel", advance) && ok;
    }
    TheUserSession().CurrentUserLevel = savedLevel;
    return ok;
}

// A few port devices for the device pickers: bars and chargers on the
// backplane, sensors on extension box 1 (their product ids, classes and
// names). The main screen's devices start as these too.
void NameGalleryDevices(const DeviceTables& tables) {
    struct Dev {
        int unit;
        uint8_t pid;
        int32_t cls;
        const char* name;
    };
    const Dev devices[] = {
        {1, PID_BAR, DEVCLASS_CHARGER, "CHARGER 1"},
        {2, PID_BAR, DEVCLASS_CHARGER, "CHARGER 2"},
        {3, PID_SENSOR, DEVCLASS_NEUTRALISER, "BAR LINE 1"},
        {4, PID_SENSOR, DEVCLASS_NEUTRALISER, "BAR LINE 2"},
        {5, PID_BAR, DEVCLASS_CHARGER, ""},
        {7, PID_CHARGER_82, DEVCLASS_SENSOR, "SENSOR IN"},
        {8, PID_CHARGER_82, DEVCLASS_SENSOR, "SENSOR OUT"},
    };
    for (const Dev& d : devices) {
        // Unit u's object, wired or not yet.
        CZTDevice& dev = tables.PortDevices[d.unit - 1];
        DeviceParts::Identity(dev).m_nPID = d.pid;
        DeviceParts::Identity(dev).m_nDeviceClass = d.cls;
        std::snprintf(DeviceParts::Identity(dev).m_szDeviceName, sizeof DeviceParts::Identity(dev).m_szDeviceName, "%s",
                      d.name);
    }
}

// The language the System screen sets on the main screen's Info key (below).
std::atomic<uint8_t> g_panelLanguage{0};

// Changes the panel's language as the operator does: the main screen's Info
// key opens the System screen, where the language changes (the gallery's
// System screen does only that), and on its return the main screen takes
// the new language into its view titles, tabs and tiles. False when the
// language did not change.
bool ChangeLanguageOnMainScreen(COstrelDlg& dlg, uint8_t language, const std::function<void(int)>& stepClock) {
    g_panelLanguage = language;
    dlg.SetSystemScreenRunner([] { ChangeLanguage(TheSettings(), g_panelLanguage.load()); });
    ::PostMessage(dlg.m_hWnd, WM_COMMAND, static_cast<WPARAM>((BN_CLICKED << 16) | IDC_INFO),
                  reinterpret_cast<LPARAM>(::GetDlgItem(dlg.m_hWnd, IDC_INFO)));
    ui::WaitIdle();
    stepClock(100);  // the tiles drawn again
    ui::WaitIdle();
    if (TheSettings().Language.load() == language)
        return true;
    std::fprintf(stderr, "ostrel-gallery: the main screen's Info key did not change the language to %u\n",
                 static_cast<unsigned>(language));
    return false;
}

// The main screen against the installation on the bus, once on each view;
// then extension box 1's view in the swapped colours, and with its last
// device lost and restarted (with that device's screen). The clock is the
// manual one: it is moved on while the bus is served.
bool ShootMainScreen(const std::string& folder, ProgramState& program, PopupRequests& requests,
                     DeviceScreenPictures& pictures) {
    CDeviceLayer devices(program, requests, TheSettings(), TheUserSession(), TheServiceValues());
    COstrelDlg dlg(devices);
    NameGalleryDevices(dlg.Link().Tables);
    // The screen itself, without the lost popups of the installation's scenario.
    TheSettings().PopupOnDisconnectedBackplane = TheSettings().PopupOnDisconnectedExtBox =
        TheSettings().PopupOnDisconnectedDevice = 0;
    SetTickGridFollowsManualClock(true);
    std::thread runner([&] { dlg.DoModal(); });
    DeviceLink& link = dlg.Link();
    const auto stepClock = [&link](int ms) { StepClock(link, ms); };
    auto advanceUntil = [&](const std::function<bool()>& done, int maxMs) {
        for (int ms = 0; ms < maxMs && !done(); ms += 10)
            stepClock(10);
        return done();
    };
    WaitOnHostClock([&] { return dlg.m_hWnd && ::IsWindowVisible(dlg.m_hWnd); });
    // And its poll thread asleep on the grid: a clock moved before the thread
    // sleeps there would leave its ticks behind for good.
    WaitOnHostClock([] { return TickGridSleepers() > 0; });
    bool ok = advanceUntil([&] { return dlg.m_hWnd && ::IsWindowVisible(dlg.m_hWnd); }, 10000);
    // Until every device the backplane reported has its parameters.
    advanceUntil([&] { return link.MainUnits.Backplane0PortsKnown.load() && program.Run.SystemReady.load(); }, 30000);
    // And every port device found has its parameters (the DREVAN's come last).
    advanceUntil(
        [&link] {
            int found = 0, valid = 0;
            for (CZTDevice& d : link.Tables.PortDevices)
                if (DeviceParts::Status(d).m_DevState.load() != 0) {
                    ++found;
                    valid += DeviceParts::Params(d).m_bParamsValid.load() ? 1 : 0;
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
    for (const Language* language : kLanguages) {
        if (!ok)
            break;
        ok = ChangeLanguageOnMainScreen(dlg, static_cast<uint8_t>(language->setting), stepClock);
        g_suffix = std::string("-") + language->iso;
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
            ok = ShootDeviceScreens(link, pictures, folder, stepClock);
    }
    ok = ok && ChangeLanguageOnMainScreen(dlg, 0, stepClock);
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
        TheSettings().SwapStandbyRunColors = 1;
        ok = shootView(2, "swapped-colors");
        TheSettings().SwapStandbyRunColors = 0;
    }
    // Its last device lost, then restarted: the simulated installation takes
    // it off its port and puts it back, and the link marks it as on the bus.
    // The manual clock stands meanwhile, so that the loss falls on the same
    // panel time in every run.
    if (ok) {
        CZTDevice* device = link.Tables.FindPortDeviceByUnit(12);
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
            ok =
                ok && advanceUntil([&] { return DeviceParts::Status(*device).m_DevState.load() == step.state; }, 60000);
            if (!ok) {
                std::fprintf(stderr, "ostrel-gallery: the device was not %s\n", step.name);
                break;
            }
            ok = shootView(2, step.name);
            const int savedLevel = TheUserSession().CurrentUserLevel.load();
            TheUserSession().CurrentUserLevel = 4;  // an Expert sees the Maintenance tab
            CInfoSettingsDlg screen(program, pictures, TheSettings(), TheUserSession(), nullptr);
            screen.SetDevice(device);
            ok = ok && ShootDeviceScreen(screen, folder + "/device-" + step.name, stepClock);
            TheUserSession().CurrentUserLevel = savedLevel;
        }
    }
    g_suffix.clear();
    if (ok)
        ok = ShootSystemScreenWithStick(link, pictures, folder, stepClock);
    // The passes end on the host clock, from before the screen closes: its
    // teardown waits for the poll threads, which would otherwise sleep until
    // the manual clock moves on (and it moves only when the screen is idle).
    SetTickGridFollowsManualClock(false);
    if (dlg.m_hWnd)
        ::PostMessage(dlg.m_hWnd, WM_COMMAND, IDCANCEL, 0);
    advanceUntil([&] { return !program.Run.AppRunning.load(); }, 5000);
    runner.join();
    if (TickGridPassTimeouts() > 0 || g_busWaitsGivenUp.load() > 0 || g_screenWaitsGivenUp.load() > 0)
        std::fprintf(stderr,
                     "ostrel-gallery: %d clock moves without their poll pass, %d without the bus's answer, %d "
                     "before a screen opened or closed: the pictures of the running panel may differ from run "
                     "to run\n",
                     TickGridPassTimeouts(), g_busWaitsGivenUp.load(), g_screenWaitsGivenUp.load());
    return ok;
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
    sim::AddMainUnitData(units);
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
    // The program's state and popup requests: the gallery's own, given to every link and screen it makes.
    ProgramState program;
    PopupRequests requests;
    // The pictures of the device screens the gallery opens.
    DeviceScreenPictures pictures;
    // The popups' devices; the main screen makes its own.
    auto popupLink =
        std::make_unique<DeviceLink>(program, requests, TheSettings(), TheUserSession(), TheServiceValues());
    WireUnits(*popupLink, nullptr);
    NameGalleryDevices(popupLink->Tables);
    CCatalogLibs::Acquire();
    program.Run.AppRunning = 1;
    program.Run.AppExitRequest = 0;
    int failed = 0;
    // Every popup, picker and editor in each language: <name>-<language>.png.
    for (const Language* language : kLanguages) {
        ChangeLanguage(TheSettings(), static_cast<uint8_t>(language->setting));
        auto shootOne = [&](const std::string& name, const std::function<bool(const std::string&)>& shoot) {
            const std::string path = (out / (name + "-" + language->iso + ".png")).string();
            if (shoot(path)) {
                std::printf("%s\n", path.c_str());
            } else {
                std::fprintf(stderr, "ostrel-gallery: %s was not shown\n", name.c_str());
                ++failed;
            }
        };
        for (const gallery::GalleryPopup& popup : gallery::GalleryPopups(popupLink->Tables))
            shootOne(popup.name, [&](const std::string& path) {
                return popup.open([&](CDialog& dlg) { return Shoot(dlg, path); });
            });
    }
    ChangeLanguage(TheSettings(), 0);
    popupLink.reset();
    // The main screen last: its teardown ends the application's loops.
    if (!ShootMainScreen(out.string(), program, requests, pictures)) {
        std::fprintf(stderr, "ostrel-gallery: the main screen was not shown\n");
        ++failed;
    }
    program.Run.AppRunning = 0;
    CCatalogLibs::Release();
    g_units = nullptr;
    g_bus = nullptr;
    bus.Close();
    return failed == 0 ? 0 : 1;
}
