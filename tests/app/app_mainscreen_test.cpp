// The main screen against the simulated installation: the main program's
// dialog runs modally on a thread of its own with its real threads and
// timers, talking to simulated main units and devices over a pseudo-terminal.
// The tiles' faces are judged by pixels sampled at the pictures' positions,
// compared with the pictures the screen loaded.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "app/appglobals.h"
#include "app/ostreldlg.h"
#include "core/catalog.h"
#include "core/settings.h"
#include "device/backplane.h"
#include "device/frames.h"
#include "device/globals.h"
#include "platform/testroot.h"
#include "tests/app/panel_folder.h"
#include "platform/ui/gdi.h"
#include "platform/ui/window.h"
#include "sim/simbus.h"
#include "sim/simmainunits.h"
#include "sim/simpeers.h"

namespace {

using namespace std::chrono_literals;

template <class Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds timeout = 60000ms)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (pred())
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return pred();
}

COLORREF ScreenPixel(int x, int y)
{
    Surface frame;
    ui::ComposeFrame(frame);
    return PixelToColor(frame.Row(y)[x]);
}

// The pictures of the main screen's picture set, loaded here a second time
// so the test reads them without touching the screen's own.
class PictureCopies {
public:
    ~PictureCopies()
    {
        for (auto& p : pics_)
            delete p.second;
    }
    CMemBmp* Get(MainPicture pic)
    {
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
    COLORREF Pixel(MainPicture pic, int x, int y)
    {
        CMemBmp* bmp = Get(pic);
        return bmp ? ::GetPixel(bmp->GetMemDC(), x, y) : CLR_INVALID;
    }

private:
    std::map<MainPicture, CMemBmp*> pics_;
};

sim::SimDevice Device(uint8_t pid, const char* name, uint8_t status, int favourite = 0)
{
    sim::SimDevice d;
    d.pid = pid;
    d.version = pid == 0x76 ? "V1.0.7" : "V1.0.3";
    d.name = name;
    d.status = status;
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
class MainScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ui::InitClock(false);
        LinkBuiltLibraries(root);
        ResetAppGlobalsForTest();
        ResetDeviceGlobalsForTest();
        for (CZTDeviceBackplane& m : MainDevices)
            m.Init();
        for (CZTDevice& d : PortDevices)
            d.Init();
        SeenLostBackplaneMask = SeenLostExtBoxMask = SeenLostDeviceMask = 0;

        units.AddMainUnit(0, "Manager");
        units.AddMainUnit(1, "Box 1");
        units.AddPortDevice(0, 1, Device(0x75, "Standby 1", 0x01, 2));
        units.AddPortDevice(0, 2, Device(0x76, "Run 2", 0x02));
        units.AddPortDevice(0, 3, Device(0x75, "Warning 3", 0x05));
        units.AddPortDevice(0, 4, Device(0x76, "Alarm 4", 0x0A, 2));  // the same position: port 1 keeps it
        units.AddPortDevice(0, 6, Device(0x75, "Sensor 6", 0x01));
        units.AddPortDevice(1, 1, Device(0x75, "Box 7", 0x01, 5));
        units.AddPortDevice(1, 2, Device(0x76, "Lost 8", 0x01));
        script.Install(bus);
        units.Install(bus);
        ASSERT_TRUE(bus.Open());
        ::setenv("OSTREL_COM2", bus.SlavePath().c_str(), 1);
    }
    void TearDown() override
    {
        Stop();
        ::unsetenv("OSTREL_COM2");
        ResetAppGlobalsForTest();
        ResetDeviceGlobalsForTest();
        for (CZTDeviceBackplane& m : MainDevices)
            m.Init();
        for (CZTDevice& d : PortDevices)
            d.Init();
        SeenLostBackplaneMask = SeenLostExtBoxMask = SeenLostDeviceMask = 0;
    }

    // Runs the main screen until Stop; returns once it is shown.
    void Start()
    {
        dlg = std::make_unique<COstrelDlg>();
        // No lost popup over the tiles.
        PopupOnDisconnectedBackplane = PopupOnDisconnectedExtBox = PopupOnDisconnectedDevice = 0;
        RS485Comport = 2;
        // Each device keeps the mode the installation gives it.
        GlobalRunState = 1;
        runner = std::thread([this] { dlg->DoModal(); });
        // The screen's handle, found by its title (m_hWnd is written on the screen's own thread).
        ASSERT_TRUE(WaitFor([this] {
            screen = ::FindWindow(nullptr, L"Ostrel");
            return screen && ::IsWindowVisible(screen);
        }));
    }
    void Stop()
    {
        if (!runner.joinable())
            return;
        if (screen)
            ::PostMessage(screen, WM_COMMAND, IDCANCEL, 0);
        screen = nullptr;
        runner.join();
        dlg.reset();
    }
    // Waits until the backplane's ports and the box's ports are read and
    // each of the devices that answers has its parameters.
    void WaitOnline()
    {
        ASSERT_TRUE(WaitFor([] {
            for (int i : {0, 1, 2, 3, 5, 6, 7})
                if (!PortDevices[i].m_bParamsValid.load())
                    return false;
            return MainDevices[1].m_DevState.load() != DEVSTATE_NOT_CONNECTED;
        }));
    }
    // Waits until the window timer has drawn and presented what was asked.
    void Settle()
    {
        const unsigned serial = ui::FrameSerial();
        WaitFor([&] {
            return DialogRepaintFlag.load() == 0 && ui::FrameSerial() != serial;
        }, 2000ms);
        ui::WaitIdle();
    }
    void Click(int id)
    {
        ::PostMessage(screen, WM_COMMAND, static_cast<WPARAM>((BN_CLICKED << 16) | id),
                      reinterpret_cast<LPARAM>(::GetDlgItem(screen, id)));
        ui::WaitIdle();
    }

    // A picture's pixel, at a point inside it that is not its key colour
    // and lies in the given part of the tile (tile coordinates).
    struct Probe {
        int x, y;  // in the tile
        COLORREF colour;
    };
    Probe FindProbe(MainPicture pic, int px, int py, const RECT& allowed)
    {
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
    COLORREF TilePixel(int tile, int x, int y)
    {
        const LayoutEntry& e = MainLayout[LAYOUT_TILE1 + tile];
        return ClientPixel(e.x + x, e.y + y);
    }
    // The tile's background, kind and mode pictures as the screen shows them.
    bool TileShows(int tile, MainPicture back, int kind, MainPicture mode)
    {
        if (!pics.Get(back) || TilePixel(tile, 240, 150) != pics.Pixel(back, 240, 150))
            return false;
        const Probe m = FindProbe(mode, 120, 74, RECT{120, 83, 192, 146});
        if (m.x < 0 || TilePixel(tile, m.x, m.y) != m.colour)
            return false;
        if (kind < 0)
            return true;
        // Left of the mode picture and below the caption.
        const bool wide = kind == PIC_ICON_DISCONNECT;
        const Probe k =
            FindProbe(static_cast<MainPicture>(kind), wide ? 0 : 30, wide ? 3 : 10, RECT{0, 40, 118, 159});
        return k.x >= 0 && TilePixel(tile, k.x, k.y) == k.colour;
    }
    // The tiles follow the periodic refresh when it is on: waits for it.
    void ExpectTile(int tile, MainPicture back, int kind, MainPicture mode, const char* what)
    {
        if (!WaitFor([&] { return TileShows(tile, back, kind, mode); }, 20000ms)) {
            ADD_FAILURE() << what;
            ui::DumpFramePng(::testing::TempDir() + "mainscreen-" + what + ".png");
        }
    }
    // A pixel of the main screen's client area.
    COLORREF ClientPixel(int x, int y)
    {
        POINT p{x, y};
        ::ClientToScreen(screen, &p);
        return ScreenPixel(p.x, p.y);
    }
    std::wstring Caption(int tile)
    {
        return ::GetWindowTextString(::GetDlgItem(screen, IDC_DEVICE1 + tile)).GetString();
    }

    TempPanelRoot root;
    PictureCopies pics;
    sim::CSimScript script;
    sim::CSimMainUnits units{script};
    sim::CSimBus bus;  // after the peers it calls: it stops first
    std::unique_ptr<COstrelDlg> dlg;
    HWND screen = nullptr;
    std::thread runner;
};

TEST_F(MainScreenTest, TilesShowTheFaceOfEachStateOnTheirViews)
{
    Start();
    WaitOnline();
    // The lost device: its box reports its port empty once it is known.
    units.EmptyPort(1, 2);

    ASSERT_TRUE(WaitFor([] { return PortDevices[7].m_DevState.load() == DEVSTATE_LOST; }));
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
        if (dlg->m_nSelectedTab != c.view) {
            Click(IDC_TAB0 + c.view);
            Settle();
        }
        ASSERT_EQ(dlg->m_nSelectedTab, c.view);
        ExpectTile(c.tile, c.back, c.kind, c.mode, c.what);
        EXPECT_TRUE(WaitFor([&] { return Caption(c.tile) == c.caption; }, 20000ms)) << "tile " << c.tile << c.what;
    }
}

TEST_F(MainScreenTest, UnitTabsAppearAsUnitsComeOnlineAndTakeTheirAlarmAndWarningFaces)
{
    Start();
    HWND tab2 = ::GetDlgItem(screen, IDC_TAB0 + 2);
    EXPECT_TRUE(::IsWindowVisible(::GetDlgItem(screen, IDC_TAB0)));
    EXPECT_TRUE(::IsWindowVisible(::GetDlgItem(screen, IDC_TAB0 + 1)));
    EXPECT_FALSE(::IsWindowVisible(tab2));
    EXPECT_FALSE(::IsWindowVisible(::GetDlgItem(screen, IDC_TAB0 + 3)));
    WaitOnline();
    ASSERT_TRUE(WaitFor([&] { return ::IsWindowVisible(tab2) && ::IsWindowEnabled(tab2); }));
    EXPECT_FALSE(::IsWindowVisible(::GetDlgItem(screen, IDC_TAB0 + 3)));

    // The tab face of unit 1 (view 2), sampled in its lower middle where
    // the caption does not reach.
    const LayoutEntry& e = MainLayout[LAYOUT_TAB0 + 2];
    auto face = [&](MainPicture pic) {
        return pics.Pixel(pic, 10, 52);
    };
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
    Click(IDC_TAB0 + 2);
    EXPECT_TRUE(WaitFor([&] { return shown() == face(PIC_TAB_SELECTED); }));
}

TEST_F(MainScreenTest, FavoritesFollowThePositionsAndMoveWhenADeviceScreenChangesOne)
{
    Start();
    WaitOnline();
    Click(IDC_TAB0);
    Settle();
    ASSERT_EQ(dlg->m_nSelectedTab, 0);
    // Position 2: the lower unit and port wins; position 5: the box's device.
    EXPECT_TRUE(WaitFor([&] { return Caption(1) == L"Standby 1"; }, 20000ms)) << "tile " << 1;
    EXPECT_TRUE(WaitFor([&] { return Caption(4) == L"Box 7"; }, 20000ms)) << "tile " << 4;
    EXPECT_TRUE(WaitFor([&] { return Caption(0) == L""; }, 20000ms)) << "tile " << 0;
    EXPECT_EQ(Favorites[2], &PortDevices[0]);
    // Each tile's enabled state follows its own device's unit.
    EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(screen, IDC_DEVICE1 + 4)));

    // The device screen moves the favourite from position 2 to 4; after it
    // closes, the tile shows the alarm device in 2 and the moved one in 4.
    dlg->m_pfnRunDeviceScreen = [](CZTDevice* d) {
        if (ParamRecord* rec = d->GetParamByQid(QID_FAVORITES_SCREENPOS))
            rec->VALUE = 4;
    };
    Click(IDC_DEVICE1 + 1);
    Settle();
    EXPECT_TRUE(WaitFor([&] { return Caption(1) == L"Alarm 4"; }, 20000ms)) << "tile " << 1;
    EXPECT_TRUE(WaitFor([&] { return Caption(3) == L"Standby 1"; }, 20000ms)) << "tile " << 3;
    ExpectTile(3, PIC_BACK_GREEN, PIC_ICON_SENSOR, PIC_MODE_PAUSE_GREEN, "moved favourite");
    ExpectTile(1, PIC_BACK_RED, -1, PIC_MODE_PLAY_BLUE, "the alarm device in its place");
}

TEST_F(MainScreenTest, ATileOpensItsScreenAndASecondTouchMeanwhileOpensNothing)
{
    Start();
    WaitOnline();
    Settle();
    const int cursorCount = ::ShowCursor(TRUE) - 1;
    ::ShowCursor(FALSE);

    std::atomic<int> opened{0};
    static std::atomic<int>* s_opened;
    s_opened = &opened;
    static COstrelDlg* s_dlg;
    s_dlg = dlg.get();
    dlg->m_pfnRunDeviceScreen = [](CZTDevice*) {
        s_opened->fetch_add(1);
        EXPECT_TRUE(::IsWaitCursor());
        EXPECT_EQ(DeviceScreenOpen.load(), 1);
        // A second touch while the screen is open.
        s_dlg->OpenTileDevice(1);
    };
    Click(IDC_DEVICE1);
    EXPECT_EQ(opened.load(), 1);
    EXPECT_EQ(DeviceScreenOpen.load(), 0);
    EXPECT_FALSE(::IsWaitCursor());
    EXPECT_EQ(::ShowCursor(TRUE) - 1, cursorCount);
    ::ShowCursor(FALSE);

    // An empty port gives the error click and opens nothing.
    Click(IDC_DEVICE1 + 4);
    EXPECT_EQ(opened.load(), 1);
    EXPECT_FALSE(::IsWaitCursor());
}

TEST_F(MainScreenTest, RunAllAndStandbyAllSendOneBroadcastPerUnitAndSetEachDevicesRequest)
{
    Start();
    WaitOnline();
    for (int run : {1, 0}) {
        SCOPED_TRACE(run);
        bus.ClearRecorded();
        SetStateAllDevicesCallback(run);
        // Let the poll thread run a few full rounds of the installation.
        ASSERT_TRUE(WaitFor([&] {
            int polls = 0;
            for (const sim::RecordedFrame& f : bus.Recorded())
                polls += !f.belIo && f.Dst() == 0x75 && f.Cmd() != sim::CMD_SET_CONTROL;
            return polls >= 20;
        }));
        int broadcasts = 0;
        for (const sim::RecordedFrame& f : bus.Recorded()) {
            if (f.belIo || f.Cmd() != sim::CMD_SET_CONTROL)
                continue;
            broadcasts += f.Dst() == ADDR_BROADCAST;
        }
        // The backplane and box 1 are in mode 1 or 2: their requests go out
        // as one frame to all; the devices send nothing of their own.
        EXPECT_EQ(broadcasts, 1);
        // Every device of mode 1 or 2 has the request.
        for (int i : {0, 1, 2, 3})
            EXPECT_EQ(PortDevices[i].m_ControlByte.load() & CONTROL_MODE_MASK,
                      run ? CONTROL_MODE_RUN : CONTROL_MODE_STANDBY)
                << i;
    }
}

// Devices the bus cannot reach set up by hand: a device's status byte in
// mode 0 or 3 is what no healthy device reports for long, so the screen is
// given it directly.
TEST_F(MainScreenTest, ADeviceInMode0Or3IsDrawnGreyOverWhateverTheTileShowedBefore)
{
    ::setenv("OSTREL_COM2", (root.Host() + "/no-such-port").c_str(), 1);
    Start();
    auto set = [](CZTDevice& d, uint8_t status) {
        d.m_nDeviceClass = DEVCLASS_SENSOR;
        d.m_DevState = DEVSTATE_RUNNING;
        d.m_bParamsValid = 1;
        d.m_StatusByte = status;
        d.m_bStatusHasChanged = 1;
    };
    // View 1's first tile is red; view 2's first tile is in mode 3, view
    // 1's sixth in mode 0.
    set(PortDevices[0], 0x0A);
    set(PortDevices[5], 0x00);
    set(PortDevices[6], 0x03);
    ExpectTile(0, PIC_BACK_RED, PIC_ICON_SENSOR, PIC_MODE_PLAY_BLUE, "alarm before");
    ExpectTile(5, PIC_BACK_GRAY, PIC_ICON_SENSOR, PIC_MODE_DISCONNECT, "mode 0");
    Click(IDC_TAB0 + 2);
    Settle();
    ExpectTile(0, PIC_BACK_GRAY, PIC_ICON_SENSOR, PIC_MODE_DISCONNECT, "mode 3");
}

}  // namespace
