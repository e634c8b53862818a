// The main screen against the simulated installation: the main program's
// dialog runs modally on a thread of its own with its real threads and
// timers, talking to simulated main units and devices over a pseudo-terminal.
// The tiles' faces are judged by pixels sampled at the pictures' positions,
// compared with the pictures the screen loaded.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cwchar>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "app/appglobals.h"
#include "app/ostreldlg.h"
#include "core/popuprequests.h"
#include "device/deviceparts.h"
#include "device/programstate.h"
#include "mainscreen_support.h"
#include "core/catalog.h"
#include "core/settings.h"
#include "core/trace.h"
#include "core/usbexport.h"
#include "device/backplane.h"
#include "device/devicetables.h"
#include "device/frames.h"
#include "device/globals.h"
#include "platform/files.h"
#include "platform/testroot.h"
#include "tests/app/panel_folder.h"
#include "tests/support/panel_program.h"
#include "tests/support/mainscreen_test_access.h"
#include "platform/ui/gdi.h"
#include "platform/ui/window.h"
#include "sim/simbus.h"
#include "sim/simmainunits.h"
#include "sim/simpeers.h"
#include "tests/support/emulation.h"

namespace {

using namespace std::chrono_literals;

using mainscreen::WaitFor;

// The pictures of the main screen's picture set, loaded here a second time
// so the test reads them without touching the screen's own.
class PictureCopies {
public:
    ~PictureCopies() {
        for (auto& p : pics_)
            delete p.second;
    }
    CMemBmp* Get(MainPicture pic) {
        CMemBmp*& bmp = pics_[pic];
        if (!bmp) {
            const int id = MainPictureId(pic);
            int w = 0, h = 0;
            const BitmapCatalogEntry* row = FindBitmapCatalogEntry(id);
            if (!row || !BitmapCatalogSize(*row, &w, &h))
                return nullptr;
            bmp = new CMemBmp;
            bmp->CreateMemBitmap(nullptr, id, w, h);
            bmp->Select();
        }
        return bmp;
    }
    COLORREF Pixel(MainPicture pic, int x, int y) {
        CMemBmp* bmp = Get(pic);
        return bmp ? ::GetPixel(bmp->GetMemDC(), x, y) : CLR_INVALID;
    }

private:
    std::map<MainPicture, CMemBmp*> pics_;
};

sim::SimDevice Device(uint8_t pid, const char* name, uint8_t status, int favourite = 0) {
    sim::SimDevice d = testsupport::SimDevice(pid, name, status);
    if (favourite) {
        sim::SimParam p;
        p.qid = QID_FAVORITES_SCREENPOS;
        p.value = static_cast<uint32_t>(favourite);
        p.max = 6;
        d.params.push_back(p);
    }
    return d;
}

// The installation: the backplane with standby, run, warning and alarm
// devices and an empty port; extension box 1 with a favourite and a device
// that its box later reports gone (lost).
class MainScreenTest : public testsupport::PanelProgramTest {
protected:
    void SetUp() override {
        PreparePanel();
        units.AddMainUnit(0, "Manager");
        units.AddMainUnit(1, "Box 1");
        units.AddPortDevice(0, 1, Device(0x75, "Standby 1", 0x01, 2));
        units.AddPortDevice(0, 2, Device(0x76, "Run 2", 0x02));
        units.AddPortDevice(0, 3, Device(0x75, "Warning 3", 0x05));
        units.AddPortDevice(0, 4, Device(0x76, "Alarm 4", 0x0A, 2));  // the same position: port 1 keeps it
        units.AddPortDevice(0, 6, Device(0x75, "Sensor 6", 0x01));
        units.AddPortDevice(1, 1, Device(0x75, "Box 7", 0x01, 5));
        units.AddPortDevice(1, 2, Device(0x76, "Lost 8", 0x01));
        OpenBus();
    }
    void TearDown() override {
        PanelProgramTest::TearDown();
        ResetTraceForTest();
    }
    // The trace written on the card, without a stick (no USB export of the
    // trace meanwhile).
    void TraceOnTheCard() {
        std::filesystem::create_directories(root.HostPath("StorageCard/LogFiles"));
        std::filesystem::remove_all(root.HostPath("HardDisk"));
        ResetTraceForTest();
        ASSERT_EQ(ProbeStorageCard(), 1);
        OpenTraceFile();
    }
    // Waits until the backplane's ports and the box's ports are read and
    // each of the devices that answers has its parameters.
    void WaitOnline() {
        ASSERT_TRUE(WaitFor([this] {
            for (int i : {0, 1, 2, 3, 5, 6, 7})
                if (!DeviceParts::Params(Tables().PortDevices[i]).m_bParamsValid.load())
                    return false;
            return DeviceParts::Status(Tables().MainDevices[1]).m_DevState.load() != DEVSTATE_NOT_CONNECTED;
        }));
    }
    // Waits until the window timer has drawn and presented what was asked.
    void Settle() {
        const unsigned serial = ui::FrameSerial();
        WaitFor([&] { return MainScreen().DialogRepaintFlag.load() == 0 && ui::FrameSerial() != serial; }, 2000ms);
        ui::WaitIdle();
    }

    // A picture's pixel, at a point inside it that is not its key colour
    // and lies in the given part of the tile (tile coordinates).
    struct Probe {
        int x, y;  // in the tile
        COLORREF colour;
    };
    Probe FindProbe(MainPicture pic, int px, int py, const RECT& allowed) {
        CMemBmp* bmp = pics.Get(pic);
        if (!bmp)
            return {-1, -1, 0};
        const HDC dc = bmp->GetMemDC();
        const COLORREF key = ::GetPixel(dc, 0, 0);
        for (int y = bmp->GetHeight() / 2; y < bmp->GetHeight(); ++y)
            for (int x = bmp->GetWidth() / 2; x >= 0; --x) {
                const int tx = px + x, ty = py + y;
                if (tx < allowed.left || tx >= allowed.right || ty < allowed.top || ty >= allowed.bottom)
                    continue;
                const COLORREF c = ::GetPixel(dc, x, y);
                if (c != key)
                    return {tx, ty, c};
            }
        return {-1, -1, 0};
    }
    COLORREF TilePixel(int tile, int x, int y) {
        const LayoutEntry& e = MainLayout[LAYOUT_TILE1 + tile];
        return ClientPixel(e.x + x, e.y + y);
    }
    // The tile's background, kind and mode pictures as the screen shows them.
    bool TileShows(int tile, MainPicture back, int kind, MainPicture mode) {
        if (!pics.Get(back) || TilePixel(tile, 240, 150) != pics.Pixel(back, 240, 150))
            return false;
        const Probe m = FindProbe(mode, 120, 74, RECT{120, 83, 192, 146});
        if (m.x < 0 || TilePixel(tile, m.x, m.y) != m.colour)
            return false;
        if (kind < 0)
            return true;
        // Left of the mode picture and below the caption.
        const bool wide = kind == PIC_ICON_DISCONNECT;
        const Probe k = FindProbe(static_cast<MainPicture>(kind), wide ? 0 : 30, wide ? 3 : 10, RECT{0, 40, 118, 159});
        return k.x >= 0 && TilePixel(tile, k.x, k.y) == k.colour;
    }
    // The tiles follow the periodic refresh when it is on: waits for it.
    void ExpectTile(int tile, MainPicture back, int kind, MainPicture mode, const char* what) {
        if (!WaitFor([&] { return TileShows(tile, back, kind, mode); }, 20000ms)) {
            ADD_FAILURE() << what;
            ui::DumpFramePng(::testing::TempDir() + "mainscreen-" + what + ".png");
        }
    }
    // A pixel of the main screen's client area.
    COLORREF ClientPixel(int x, int y) {
        POINT p{x, y};
        ::ClientToScreen(main, &p);
        return ComposedPixel(p.x, p.y);
    }
    std::wstring Caption(int tile) { return ::GetWindowTextString(::GetDlgItem(main, IDC_DEVICE1 + tile)).GetString(); }

    PictureCopies pics;
};

TEST_F(MainScreenTest, TilesShowTheFaceOfEachStateOnTheirViews) {
    // The panel runs every device but the sensors, whose Autorun is off.
    for (uint8_t unit : {1, 3, 6, 7})
        script.Change(0x75, unit, [](sim::SimDevice& d) {
            sim::SimParam autorun;
            autorun.qid = 8;
            autorun.max = 1;
            d.params.push_back(autorun);
        });
    StartProgram(GLOBAL_RUN_ALL_RUN);
    WaitOnline();
    // The lost device: its box reports its port empty once it is known.
    units.EmptyPort(1, 2);

    ASSERT_TRUE(
        WaitFor([this] { return DeviceParts::Status(Tables().PortDevices[7]).m_DevState.load() == DEVSTATE_LOST; }));
    Settle();

    struct Case {
        int view, tile;
        MainPicture back;
        int kind;
        MainPicture mode;
        const wchar_t* caption;
        const char* what;
    };
    const Case cases[] = {
        {1, 0, PIC_BACK_GREEN, PIC_ICON_SENSOR, PIC_MODE_PAUSE_GREEN, L"Standby 1", "standby"},
        {1, 1, PIC_BACK_BLUE, -1, PIC_MODE_PLAY_BLUE, L"Run 2", "run"},
        {1, 2, PIC_BACK_YELLOW, PIC_ICON_SENSOR, PIC_MODE_PAUSE_GREEN, L"Warning 3", "warning"},
        {1, 3, PIC_BACK_RED, -1, PIC_MODE_PLAY_BLUE, L"Alarm 4", "alarm"},
        {1, 4, PIC_BACK_GRAY, PIC_ICON_DISCONNECT, PIC_MODE_DISCONNECT, L"", "empty port"},
        {2, 1, PIC_BACK_RED, -1, PIC_MODE_DISCONNECT, L"Lost 8", "lost"},
    };
    for (const Case& c : cases) {
        if (dlg->SelectedTab() != c.view) {
            Click(main, IDC_TAB0 + c.view);
            Settle();
        }
        ASSERT_EQ(dlg->SelectedTab(), c.view);
        ExpectTile(c.tile, c.back, c.kind, c.mode, c.what);
        EXPECT_TRUE(WaitFor([&] { return Caption(c.tile) == c.caption; }, 20000ms)) << "tile " << c.tile << c.what;
    }
}

TEST_F(MainScreenTest, UnitTabsAppearAsUnitsComeOnlineAndTakeTheirAlarmAndWarningFaces) {
    StartProgram();
    HWND tab2 = ::GetDlgItem(main, IDC_TAB0 + 2);
    EXPECT_TRUE(::IsWindowVisible(::GetDlgItem(main, IDC_TAB0)));
    EXPECT_TRUE(::IsWindowVisible(::GetDlgItem(main, IDC_TAB0 + 1)));
    EXPECT_FALSE(::IsWindowVisible(tab2));
    EXPECT_FALSE(::IsWindowVisible(::GetDlgItem(main, IDC_TAB0 + 3)));
    WaitOnline();
    ASSERT_TRUE(WaitFor([&] { return ::IsWindowVisible(tab2) && ::IsWindowEnabled(tab2); }));
    EXPECT_FALSE(::IsWindowVisible(::GetDlgItem(main, IDC_TAB0 + 3)));

    // The tab face of unit 1 (view 2), sampled in its lower middle where
    // the caption does not reach.
    const LayoutEntry& e = MainLayout[LAYOUT_TAB0 + 2];
    auto face = [&](MainPicture pic) { return pics.Pixel(pic, 10, 52); };
    auto shown = [&] { return ClientPixel(e.x + 10, e.y + 52); };
    ASSERT_NE(face(PIC_TAB_ALARM), face(PIC_TAB_UNSELECTED));
    ASSERT_NE(face(PIC_TAB_WARNING), face(PIC_TAB_UNSELECTED));
    EXPECT_TRUE(WaitFor([&] { return shown() == face(PIC_TAB_UNSELECTED); }));
    // A device of box 1 warns, then alarms, then is well again.
    auto status = [&](uint8_t s) { script.Change(0x76, 8, [s](sim::SimDevice& d) { d.status = s; }); };
    status(0x05);
    EXPECT_TRUE(WaitFor([&] { return shown() == face(PIC_TAB_WARNING); }));
    status(0x09);
    EXPECT_TRUE(WaitFor([&] { return shown() == face(PIC_TAB_ALARM); }));
    status(0x01);
    EXPECT_TRUE(WaitFor([&] { return shown() == face(PIC_TAB_UNSELECTED); }));
    // Selected, the tab shows its selected face: only the unit's own alarm turns it red.
    status(0x09);
    Click(main, IDC_TAB0 + 2);
    EXPECT_TRUE(WaitFor([&] { return shown() == face(PIC_TAB_SELECTED); }));
}

TEST_F(MainScreenTest, FavoritesFollowThePositionsAndMoveWhenADeviceScreenChangesOne) {
    StartProgram();
    WaitOnline();
    Click(main, IDC_TAB0);
    Settle();
    ASSERT_EQ(dlg->SelectedTab(), 0);
    // Position 2: the lower unit and port wins; position 5: the box's device.
    EXPECT_TRUE(WaitFor([&] { return Caption(1) == L"Standby 1"; }, 20000ms)) << "tile " << 1;
    EXPECT_TRUE(WaitFor([&] { return Caption(4) == L"Box 7"; }, 20000ms)) << "tile " << 4;
    EXPECT_TRUE(WaitFor([&] { return Caption(0) == L""; }, 20000ms)) << "tile " << 0;
    EXPECT_EQ(MainScreen().Favorites[2], &Tables().PortDevices[0]);
    // Each tile's enabled state follows its own device's unit.
    EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(main, IDC_DEVICE1 + 4)));

    // The device screen moves the favourite from position 2 to 4; after it
    // closes, the tile shows the alarm device in 2 and the moved one in 4.
    dlg->SetDeviceScreenRunner([](CZTDevice* d) {
        if (const ParamRecord* rec = d->GetParamByQid(QID_FAVORITES_SCREENPOS))
            d->EditRecord(*rec, [](ParamRecord& r) { r.VALUE = 4; });
    });
    Click(main, IDC_DEVICE1 + 1);
    Settle();
    EXPECT_TRUE(WaitFor([&] { return Caption(1) == L"Alarm 4"; }, 20000ms)) << "tile " << 1;
    EXPECT_TRUE(WaitFor([&] { return Caption(3) == L"Standby 1"; }, 20000ms)) << "tile " << 3;
    ExpectTile(3, PIC_BACK_GREEN, PIC_ICON_SENSOR, PIC_MODE_PAUSE_GREEN, "moved favourite");
    // The alarm device runs until the link's run-mode supervision (every 500
    // ticks) asks it to stand by as the panel does; its tile shows the mode it
    // reports at the time, whichever side of that round the test is on.
    const CZTDevice& alarm = Tables().PortDevices[3];
    if (!WaitFor(
            [&] {
                const bool runs =
                    (DeviceParts::Status(alarm).m_StatusByte.load() & STATUS_MODE_MASK) == CONTROL_MODE_RUN;
                return TileShows(1, PIC_BACK_RED, -1, runs ? PIC_MODE_PLAY_BLUE : PIC_MODE_PAUSE_GREEN);
            },
            20000ms)) {
        ADD_FAILURE() << "the alarm device in its place";
        ui::DumpFramePng(::testing::TempDir() + "mainscreen-alarm-in-its-place.png");
    }
}

TEST_F(MainScreenTest, ATileOpensItsScreenAndASecondTouchMeanwhileOpensNothing) {
    StartProgram();
    WaitOnline();
    Settle();
    const int cursorCount = ::ShowCursor(TRUE) - 1;
    ::ShowCursor(FALSE);

    std::atomic<int> opened{0};
    static std::atomic<int>* s_opened;
    s_opened = &opened;
    static COstrelDlg* s_dlg;
    s_dlg = dlg.get();
    dlg->SetDeviceScreenRunner([](CZTDevice*) {
        s_opened->fetch_add(1);
        EXPECT_TRUE(::IsWaitCursor());
        EXPECT_EQ(MainScreen().DeviceScreenOpen.load(), 1);
        // A second touch while the screen is open.
        s_dlg->OpenTileDevice(1);
    });
    Click(main, IDC_DEVICE1);
    EXPECT_EQ(opened.load(), 1);
    EXPECT_EQ(MainScreen().DeviceScreenOpen.load(), 0);
    EXPECT_FALSE(::IsWaitCursor());
    EXPECT_EQ(::ShowCursor(TRUE) - 1, cursorCount);
    ::ShowCursor(FALSE);

    // An empty port gives the error click and opens nothing.
    Click(main, IDC_DEVICE1 + 4);
    EXPECT_EQ(opened.load(), 1);
    EXPECT_FALSE(::IsWaitCursor());
}

// A screen over all of the main screen: meanwhile the main screen holds none
// of its pictures, and once the screen closes its tiles look as before.
TEST_F(MainScreenTest, AScreenOverTheMainScreenLeavesItNoPicturesAndTheTilesLookAsBefore) {
    StartProgram();
    WaitOnline();
    Settle();
    struct Face {
        MainPicture back;
        int kind;
        MainPicture mode;
    };
    const Face faces[] = {
        {PIC_BACK_GREEN, PIC_ICON_SENSOR, PIC_MODE_PAUSE_GREEN},
        {PIC_BACK_GREEN, -1, PIC_MODE_PAUSE_GREEN},
        {PIC_BACK_YELLOW, PIC_ICON_SENSOR, PIC_MODE_PAUSE_GREEN},
        {PIC_BACK_RED, -1, PIC_MODE_PAUSE_GREEN},
        {PIC_BACK_GRAY, PIC_ICON_DISCONNECT, PIC_MODE_DISCONNECT},
        {PIC_BACK_GREEN, PIC_ICON_SENSOR, PIC_MODE_PAUSE_GREEN},
    };
    const int view = dlg->SelectedTab();
    for (int tile = 0; tile < TILE_COUNT; ++tile)
        ExpectTile(tile, faces[tile].back, faces[tile].kind, faces[tile].mode, "before");
    static COstrelDlg* s_dlg;
    s_dlg = dlg.get();
    static std::atomic<int> held;
    held = -1;
    dlg->SetDeviceScreenRunner([](CZTDevice*) {
        int n = MainScreenTestAccess::Background(*s_dlg) ? 1 : 0;
        for (const CRunPicture* p : MainScreenTestAccess::Pictures(*s_dlg))
            n += p ? 1 : 0;
        held = n;
        // The tiles' devices change meanwhile: the timer draws their faces
        // while the pictures are gone.
        s_dlg->DrawTiles();
    });
    Click(main, IDC_DEVICE1 + 1);
    EXPECT_EQ(held.load(), 0);
    Settle();
    EXPECT_EQ(dlg->SelectedTab(), view);
    for (int tile = 0; tile < TILE_COUNT; ++tile)
        ExpectTile(tile, faces[tile].back, faces[tile].kind, faces[tile].mode, "after");
}

// Each screen over the main screen (a tile's device screen, the System
// screen, a unit's own screen) gives back a tab bar with its faces at once,
// even with the real-time refresh off: the selected tab, the warning and the
// alarm faces are the pixels drawn before the screen opened.
TEST_F(MainScreenTest, TheTabsComeBackWithTheirFacesAfterEachScreenOverTheMainScreen) {
    StartProgram();
    WaitOnline();
    Settle();
    // Off once the start has read the settings, on again for the next test.
    struct RefreshOn {
        ~RefreshOn() { TheSettings().RealtimeScreenRefresh = 1; }
    } refreshOn;
    TheSettings().RealtimeScreenRefresh = 0;
    static std::atomic<int> opened;
    opened = 0;
    dlg->SetDeviceScreenRunner([](CZTDevice*) { opened.fetch_add(1); });
    dlg->SetSystemScreenRunner([] { opened.fetch_add(1); });
    auto tabBar = [&] {
        Surface frame;
        ui::ComposeFrame(frame);
        POINT origin{0, 0};
        ::ClientToScreen(main, &origin);
        std::vector<COLORREF> pixels;
        for (int y = MainLayout[LAYOUT_TABBAR].y; y < 72; ++y)
            for (int x = 0; x < 470; ++x)
                pixels.push_back(FramePixel(frame, POINT{origin.x + x, origin.y + y}));
        return pixels;
    };
    struct Case {
        const char* name;
        std::vector<int> touches;
    };
    // Each case first selects another view and back, which draws the faces.
    const Case cases[] = {
        {"a tile's device screen", {IDC_TAB0 + 1, IDC_TAB0, IDC_DEVICE1 + 1}},
        {"the System screen", {IDC_TAB0 + 1, IDC_TAB0, IDC_INFO}},
        {"a unit's screen", {IDC_TAB0, IDC_TAB0 + 1, IDC_INFO}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (std::size_t i = 0; i + 1 < c.touches.size(); ++i)
            Tap(main, c.touches[i]);
        // Info opens the System screen only outside a unit tab's window.
        if (c.touches[c.touches.size() - 2] == IDC_TAB0) {
            ASSERT_TRUE(WaitFor([&] { return dlg->TabInfoCountdown() <= 0; }));
        }
        Settle();
        const std::vector<COLORREF> before = tabBar();
        const int openedBefore = opened.load();
        Tap(main, c.touches.back());
        EXPECT_EQ(opened.load(), openedBefore + 1) << "the screen did not open";
        if (!WaitFor([&] { return tabBar() == before; }, 2000ms)) {
            ADD_FAILURE() << "the tab bar after the screen closed";
            ui::DumpFramePng(::testing::TempDir() + "mainscreen-tabs-after-" + c.name + ".png");
        }
    }
}

// The whole trace written so far (the trace is on only where a test turns it on).
std::string TraceSoFar(const TempPanelRoot& root) {
    FlushTrace();
    std::string all;
    const std::filesystem::path dir = root.HostPath("StorageCard/LogFiles");
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("Ostrel_", 0) != 0 || entry.path().extension() != ".log")
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        all.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return all;
}

size_t Occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + what.size()))
        ++n;
    return n;
}

// With the wire traced (Tx/Rx logging on), the value of a device's password
// parameter never reaches the trace: the panel reads the device's parameter
// list and the value reply of its password record shows "[**]" for the
// value's bytes, while its other records show theirs.
TEST_F(MainScreenTest, APasswordParametersValueIsHiddenInTheWireTrace) {
    ASSERT_NO_FATAL_FAILURE(TraceOnTheCard());
    script.Change(0x76, 2, [](sim::SimDevice& d) {
        sim::SimParam word;
        word.type = PARAM_TYPE_PASSWORD;
        word.qid = 230;
        word.text = "Qz9Qz9";
        d.params.push_back(word);
        sim::SimParam name;
        name.type = PARAM_TYPE_TEXT;
        name.qid = 231;
        name.text = "Kx7Kx7";
        d.params.push_back(name);
    });
    StartProgram();
    // Turned on once the program has read its settings, long before the
    // device's parameter list is read (what the trace must show proves it).
    TheSettings().LogTxRxData = 1;
    WaitOnline();
    const std::string hidden = "[51][7A][39]", shown = "[4B][78][37]";  // "Qz9", "Kx7"
    // The trace reaches the card a moment after the replies it holds.
    std::string trace;
    WaitFor([&] {
        trace = TraceSoFar(root);
        return Occurrences(trace, shown) > 0 && Occurrences(trace, "[**]") > 0;
    });
    EXPECT_EQ(Occurrences(trace, hidden), 0u);
    EXPECT_GT(Occurrences(trace, shown), 0u);
    EXPECT_GT(Occurrences(trace, "[**]"), 0u);
}

// The command itself sends one broadcast per phase and no frame to a single
// device. Two other rules of the device layer send set-controls of their own
// and are kept out of the count:
// - the remote-input check re-sends the control byte of a running bar every
//   10 ticks while the panel's REMOTE1 input differs from what an older bar
//   expects (on); the bars here run from the panel (remote on/off source 0),
//   for which the check is skipped;
// - the run-mode supervision (every 500 ticks) repeats a requested mode that
//   a device has not reported yet, as its own set-control; when its tick falls
//   between the broadcast and the device's next poll it sends one. Those are
//   traced ("[RETRY_SET_...]") and allowed one frame each.
TEST_F(MainScreenTest, RunAllAndStandbyAllSendOneBroadcastPerUnitAndSetEachDevicesRequest) {
    ASSERT_NO_FATAL_FAILURE(TraceOnTheCard());
    for (uint8_t unit : {2, 4, 8})
        script.Change(0x76, unit, [](sim::SimDevice& d) {
            sim::SimParam source;
            source.qid = QID_REMOTE_CHECK;
            source.value = 0;
            source.max = 3;
            d.params.push_back(source);
        });
    StartProgram();
    WaitOnline();

    const int devices[] = {0, 1, 2, 3, 5, 6, 7};
    auto quiet = [](CZTDevice& d) {
        const int32_t state = DeviceParts::LinkState(d).m_ThreadState.load();
        return DeviceParts::Requests(d).m_bSetControlReq.load() == 0 &&
               (state == THREAD_STATE_CHECK_NEW_COMMAND || state == THREAD_STATE_BUMP_MSG ||
                state == THREAD_STATE_BUMP_MSG_WAIT4REPLY);
    };
    auto reports = [](CZTDevice& d) {
        return (DeviceParts::Status(d).m_StatusByte.load() & STATUS_MODE_MASK) ==
               (DeviceParts::Requests(d).m_ControlByte.load() & CONTROL_MODE_MASK);
    };
    // The connection road of every device is over and each reports the mode
    // it was given: nothing of its own is waiting to go out.
    ASSERT_TRUE(WaitFor([&] {
        for (int i : devices)
            if (!quiet(Tables().PortDevices[i]) || !reports(Tables().PortDevices[i]))
                return false;
        return quiet(Tables().MainDevices[0]) && quiet(Tables().MainDevices[1]);
    }));

    for (int run : {1, 0}) {
        SCOPED_TRACE(run);
        const std::string traceBefore = TraceSoFar(root);
        bus.ClearRecorded();
        SetStateAllDevices(dlg->Link(), run);
        // Every device of mode 1 or 2 has the request.
        for (int i : devices)
            EXPECT_EQ(DeviceParts::Requests(Tables().PortDevices[i]).m_ControlByte.load() & CONTROL_MODE_MASK,
                      run ? CONTROL_MODE_RUN : CONTROL_MODE_STANDBY)
                << i;
        // Until every device reports the new mode, then a few full rounds
        // of the installation more.
        ASSERT_TRUE(WaitFor([&] {
            for (int i : devices)
                if (!reports(Tables().PortDevices[i]))
                    return false;
            return true;
        }));
        ASSERT_TRUE(WaitFor([&] {
            int polls = 0;
            for (const sim::RecordedFrame& f : bus.Recorded())
                polls += !f.belIo && f.Dst() == 0x75 && f.Cmd() != sim::CMD_SET_CONTROL;
            return polls >= 20;
        }));
        const std::string trace = TraceSoFar(root);
        int broadcasts = 0;
        std::map<int, int> unicasts;  // by unit number; main units as -1 - unit
        for (const sim::RecordedFrame& f : bus.Recorded()) {
            if (f.belIo || f.Cmd() != sim::CMD_SET_CONTROL)
                continue;
            if (f.Dst() == ADDR_BROADCAST)
                ++broadcasts;
            else
                ++unicasts[f.Dst() == PID_BACKPLANE ? -1 - f.Unit() : f.Unit()];
        }
        // The backplane and box 1 are in mode 1 or 2: their requests go out
        // as one frame to all.
        EXPECT_EQ(broadcasts, 1);
        for (const auto& [unit, frames] : unicasts) {
            if (unit < 0) {
                ADD_FAILURE() << "set-control to main unit " << -1 - unit;
                continue;
            }
            const std::string retry =
                "[INST=" + std::to_string(DeviceParts::Identity(Tables().PortDevices[unit - 1]).m_nInstance) +
                "][RETRY_SET_";
            const size_t retries = Occurrences(trace, retry) - Occurrences(traceBefore, retry);
            EXPECT_LE(static_cast<size_t>(frames), retries) << "set-controls to unit " << unit;
        }
    }
}

// Holds the export before each file's copy (it asks for the stick's free
// space there) until the test lets it go on.
class ExportGate {
public:
    static bool Hook(LPCTSTR path, ULONGLONG* freeBytes, ULONGLONG* totalBytes) {
        if (std::wstring(path).find(L"HardDisk") == std::wstring::npos)
            return false;
        std::unique_lock lock(s_mutex);
        ++s_reached;
        s_changed.notify_all();
        s_changed.wait(lock, [] { return s_open || s_released >= s_reached; });
        *freeBytes = 1ull << 30;
        *totalBytes = 1ull << 31;
        return true;
    }
    // Waits until the export holds before file n (1, 2, ...).
    static bool WaitReached(int n) {
        std::unique_lock lock(s_mutex);
        return s_changed.wait_for(lock, 60s, [n] { return s_reached >= n; });
    }
    static void Release() {
        std::lock_guard lock(s_mutex);
        ++s_released;
        s_changed.notify_all();
    }
    static void Open() {
        std::lock_guard lock(s_mutex);
        s_open = true;
        s_changed.notify_all();
    }
    static void Reset() {
        std::lock_guard lock(s_mutex);
        s_reached = s_released = 0;
        s_open = false;
    }

private:
    static inline std::mutex s_mutex;
    static inline std::condition_variable s_changed;
    static inline int s_reached = 0, s_released = 0;
    static inline bool s_open = false;
};

// A stick with the card's logs: while the export runs, the number of files
// handled stands over the Info button and follows the copies; when the
// export is over the figure goes.
TEST_F(MainScreenTest, TheExportShowsItsProgressOverTheInfoButtonWhileItRuns) {
    const int files = 4;
    std::filesystem::create_directories(root.HostPath("StorageCard/LogFiles"));
    for (int i = 0; i < files; ++i)
        std::ofstream(root.HostPath("StorageCard/LogFiles/log" + std::to_string(i) + ".csv")) << "a;b\r\n";
    ExportGate::Reset();
    SetDiskSpaceHook(&ExportGate::Hook);
    ui::KeepTextLog(true);
    struct Restore {
        ~Restore() {
            ExportGate::Open();
            SetDiskSpaceHook(nullptr);
            ui::KeepTextLog(false);
        }
    } restore;
    // The last text drawn at the progress position (yellow, height 18).
    auto figure = [] {
        std::wstring last;
        for (const TextDrawRecord& r : ui::TextLog()) {
            if (r.x != 518 || r.y != 24 || r.color != 0x0000FFFFu)
                continue;
            EXPECT_EQ(r.height, 18);
            last = r.text;
        }
        return last;
    };
    ui::ClearTextLog();
    StartProgram();
    // Before the copy of file n, n files are in hand: the screen shows it,
    // right-aligned in three places. The log is cleared only while the
    // export waits, before it goes on: a figure drawn as soon as the export
    // reached its file is still in the log when the test looks.
    for (int n = 1; n <= files; ++n) {
        ASSERT_TRUE(ExportGate::WaitReached(n));
        wchar_t expected[8];
        std::swprintf(expected, 8, L"%3d", n);
        EXPECT_TRUE(WaitFor([&] { return figure() == expected; })) << n;
        ui::ClearTextLog();
        ExportGate::Release();
    }
    ASSERT_TRUE(WaitFor([&] { return MainScreenTestAccess::UsbExport(*dlg).m_nResult.load() == USB_RESULT_COPIED; }));
    // The outcome's popup is taken up before the screen is judged.
    ASSERT_TRUE(WaitFor([] { return TestPopupRequests().UsbPopupRequest.load() == 0; }));
    // Over: the next paints draw no figure.
    ui::ClearTextLog();
    MainScreen().DialogRepaintFlag = 1;
    Settle();
    MainScreen().DialogRepaintFlag = 1;
    Settle();
    EXPECT_EQ(figure(), L"");
}

// Devices the bus cannot reach set up by hand: a device's status byte in
// mode 0 or 3 is what no healthy device reports for long, so the screen is
// given it directly. The tile in mode 3 says so in the trace, under the
// device's instance (what a reader of the trace finds the device by), which
// is not its unit number.
TEST_F(MainScreenTest, ADeviceInMode0Or3IsDrawnGreyOverWhateverTheTileShowedBefore) {
    ASSERT_NO_FATAL_FAILURE(TraceOnTheCard());
    ::setenv("OSTREL_COM2", (root.Host() + "/no-such-port").c_str(), 1);
    StartProgram();
    auto set = [](CZTDevice& d, uint8_t status) {
        DeviceParts::Identity(d).m_nDeviceClass = DEVCLASS_SENSOR;
        d.SetDevState(DEVSTATE_RUNNING);
        DeviceParts::Params(d).m_bParamsValid = 1;
        DeviceParts::Status(d).m_StatusByte = status;
        DeviceParts::Status(d).m_bStatusHasChanged = 1;
    };
    // View 1's first tile is red; view 2's first tile is in mode 3, view
    // 1's sixth in mode 0.
    set(Tables().PortDevices[0], 0x0A);
    set(Tables().PortDevices[5], 0x00);
    set(Tables().PortDevices[6], 0x03);
    ExpectTile(0, PIC_BACK_RED, PIC_ICON_SENSOR, PIC_MODE_PLAY_BLUE, "alarm before");
    ExpectTile(5, PIC_BACK_GRAY, PIC_ICON_SENSOR, PIC_MODE_DISCONNECT, "mode 0");
    Click(main, IDC_TAB0 + 2);
    Settle();
    ExpectTile(0, PIC_BACK_GRAY, PIC_ICON_SENSOR, PIC_MODE_DISCONNECT, "mode 3");
    const CZTDevice& invalid = Tables().PortDevices[6];
    ASSERT_NE(DeviceParts::Identity(invalid).m_nInstance, DeviceParts::Identity(invalid).m_nUnit);
    const std::string line =
        "[INST=" + std::to_string(DeviceParts::Identity(invalid).m_nInstance) + "][ALARM::INVALID_DEVICE_STATE=03(03)";
    std::string trace;
    EXPECT_TRUE(WaitFor([&] {
        trace = TraceSoFar(root);
        return Occurrences(trace, line) > 0;
    })) << trace.substr(trace.size() > 4000 ? trace.size() - 4000 : 0);
}

// The popups' shared pictures come with the first popup: the screen, shown
// and drawn with its devices online, holds none (in a process of its own,
// where no popup has opened).
TEST_F(MainScreenTest, TheShownScreenHoldsNoPopupPictures) {
    SKIP_UNDER_USER_EMULATION(testsupport::kReRunsItsOwnProgram);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            StartProgram();
            WaitOnline();
            Settle();
            std::_Exit(CPickerBase::SharedBitmap(PICKER_BMP_BACKGROUND) == nullptr ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

class MainScreenPaintTest : public MainScreenTest {
protected:
    // Online, and each device of the backplane has taken the run mode the
    // panel sets it to (its mode set and a poll after it), so no tile
    // changes its face between the frames a test compares.
    void WaitModesTaken() {
        WaitOnline();
        ASSERT_TRUE(WaitFor([&] {
            const auto rec = bus.Recorded();
            for (const uint8_t unit : {1, 2, 3, 4, 6}) {
                bool set = false, polled = false;
                for (const sim::RecordedFrame& f : rec) {
                    if (f.belIo || f.Unit() != unit || f.Dst() == PID_BACKPLANE)
                        continue;
                    set |= f.Cmd() == sim::CMD_SET_CONTROL;
                    polled |= set && (f.Cmd() == sim::CMD_GET_STATUS || f.Cmd() == sim::CMD_BUMP);
                }
                if (!polled)
                    return false;
            }
            return true;
        }));
        Settle();
    }
    static Surface Frame() {
        Surface f;
        ui::ComposeFrame(f);
        return f;
    }
    // Each view change draws every tile and the whole screen again.
    Surface Redrawn() {
        Click(main, IDC_TAB0);
        Settle();
        Click(main, IDC_TAB0 + 1);
        Settle();
        return Frame();
    }
    // The pixels of an area of the client (from row top of a tile down, for
    // a tile) that differ between two frames.
    int Differing(const Surface& a, const Surface& b, RECT area) const {
        ::ClientToScreen(main, reinterpret_cast<POINT*>(&area.left));
        ::ClientToScreen(main, reinterpret_cast<POINT*>(&area.right));
        int n = 0;
        for (int y = area.top; y < area.bottom; ++y)
            for (int x = area.left; x < area.right; ++x)
                n += a.Row(y)[x] != b.Row(y)[x];
        return n;
    }
    static RECT Tile(int t, int top) {
        const LayoutEntry& e = MainLayout[LAYOUT_TILE1 + t];
        return RECT{e.x, e.y + top, e.x + e.width, e.y + e.height};
    }
    // The screen while the first tile's button is hidden: the screen paints
    // that tile itself.
    Surface FirstButtonHidden() {
        HWND first = ::GetDlgItem(main, IDC_DEVICE1);
        ::ShowWindow(first, SW_HIDE);
        ui::WaitIdle();
        const Surface bare = Frame();
        ::ShowWindow(first, SW_SHOW);
        ui::WaitIdle();
        return bare;
    }
};

// A tile's button paints the tile from its face, and a paint copies the tab
// bar as it is shown. The tiles and the tab bar composed the long way, and a
// tile the screen paints itself, show the same pixels.
TEST_F(MainScreenPaintTest, TilesPaintedFromTheirFacesShowWhatTheBackBufferShows) {
    StartProgram();
    WaitModesTaken();

    // A tile whose button is hidden is painted by the screen itself: below
    // the caption it shows the face its button showed.
    const Surface faces = Redrawn();
    EXPECT_EQ(Differing(faces, FirstButtonHidden(), Tile(0, 40)), 0);

    const Surface fromFaces = Redrawn();
    MainScreenTestAccess::DrawShortcuts(*dlg) = false;
    const Surface throughBack = Redrawn();
    MainScreenTestAccess::DrawShortcuts(*dlg) = true;
    for (int t = 0; t < TILE_COUNT; ++t)
        EXPECT_EQ(Differing(fromFaces, throughBack, Tile(t, 0)), 0) << "tile " << t;
    // The tab bar with the tabs drawn on it (the Info button's busy picture
    // beside it follows the devices).
    EXPECT_EQ(Differing(fromFaces, throughBack, RECT{0, 9, 470, 72}), 0) << "tab bar";

    // The memory panel is drawn over the sixth tile: its button shows it,
    // and so does the button painting the tile again on its own.
    TheSettings().ShowMemUse = 1;
    EXPECT_TRUE(WaitFor([&] { return Differing(Frame(), fromFaces, Tile(5, 0)) > 0; }, 10000ms));
    Settle();
    ::InvalidateRect(::GetDlgItem(main, IDC_DEVICE1 + 5), nullptr, FALSE);
    ui::WaitIdle();
    EXPECT_GT(Differing(Frame(), fromFaces, Tile(5, 0)), 0) << "the button's own paint keeps the panel";
    TheSettings().ShowMemUse = 0;
}

// A tile without a face picture (none could be made) is drawn from the
// picture set wherever it is shown, with the same pixels.
TEST_F(MainScreenPaintTest, TilesWithoutFacePicturesShowWhatTheirFacePicturesShow) {
    StartProgram();
    WaitModesTaken();
    const Surface fromFaces = Redrawn();
    MainScreenTestAccess::FacePictures(*dlg) = false;
    const Surface fromPictures = Redrawn();
    const Surface bare = FirstButtonHidden();
    MainScreenTestAccess::FacePictures(*dlg) = true;
    for (int t = 0; t < TILE_COUNT; ++t)
        EXPECT_EQ(Differing(fromFaces, fromPictures, Tile(t, 0)), 0) << "tile " << t;
    EXPECT_EQ(Differing(fromFaces, bare, Tile(0, 40)), 0);
}

}  // namespace
