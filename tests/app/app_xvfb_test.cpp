// The main screen in a real SDL2 window (a virtual X server in CI: ctest
// app_tests_sdl, label "xvfb"), against the simulated installation. Touches
// are left-button events pushed into SDL's own event queue, so they take the
// whole road of the window system's input; what the operator sees is read
// back from the window.
//
// The steps of a scenario go through XvfbPanel: Touch(x, y) and
// PresentedPixel(x, y) in screen coordinates, the installation in `units`.
// Without the SDL display (OSTREL_DISPLAY=sdl and a reachable X server) the
// tests are skipped with the reason.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "app/ostreldlg.h"
#include "core/catalog.h"
#include "mainscreen_support.h"
#include "platform/ui/gdi.h"
#include "platform/ui/window.h"
#include "sim/simbus.h"
#include "sim/simmainunits.h"
#include "sim/simpeers.h"

namespace {

using mainscreen::WaitFor;
using namespace std::chrono_literals;

sim::SimDevice Device(uint8_t pid, const char* name, uint8_t status) {
    sim::SimDevice d;
    d.pid = pid;
    d.version = pid == 0x76 ? "V1.0.7" : "V1.0.3";
    d.name = name;
    d.status = status;
    return d;
}

// The centre of a layout entry (screen coordinates: the screen is at 0, 0).
POINT Centre(int layoutEntry) {
    const LayoutEntry& e = MainLayout[layoutEntry];
    return POINT{e.x + e.width / 2, e.y + e.height / 2};
}

// A picture of the bitmap catalogue, loaded for the test's own use.
class Picture {
public:
    explicit Picture(MainPicture pic) {
        int w = 0, h = 0;
        const int id = MainPictureId(pic);
        const BitmapCatalogEntry* row = FindBitmapCatalogEntry(id);
        if (row && BitmapCatalogSize(*row, &w, &h)) {
            bmp_ = std::make_unique<CMemBmp>();
            bmp_->CreateMemBitmap(nullptr, id, w, h);
            bmp_->Select();
        }
    }
    COLORREF Pixel(int x, int y) const { return bmp_ ? ::GetPixel(bmp_->GetMemDC(), x, y) : CLR_INVALID; }

private:
    std::unique_ptr<CMemBmp> bmp_;
};

// The backplane with a sensor in standby on port 1 and a bar running on
// port 2; the main screen runs modally on a thread of its own with its real
// threads and timers, on the SDL display.
class XvfbPanel : public ::testing::Test {
protected:
    void SetUp() override {
        ui::StartDisplay();
        if (ui::ActiveBackend() != ui::Backend::Sdl)
            GTEST_SKIP() << "the SDL display is not running (it needs OSTREL_DISPLAY=sdl and a reachable X "
                            "server, e.g. Xvfb; ctest runs this as app_tests_sdl under xvfb-run)";
        ui::InitClock(false);
        mainscreen::LinkPanelLibraries(root);
        mainscreen::ResetPanelObjects();
        units.AddMainUnit(0, "Manager");
        units.AddPortDevice(0, 1, Device(0x75, "Standby 1", 0x01));
        units.AddPortDevice(0, 2, Device(0x76, "Run 2", 0x02));
        script.Install(bus);
        units.Install(bus);
        ASSERT_TRUE(bus.Open());
        ::setenv("OSTREL_COM2", bus.SlavePath().c_str(), 1);

        dlg = std::make_unique<COstrelDlg>();
        PopupOnDisconnectedBackplane = PopupOnDisconnectedExtBox = PopupOnDisconnectedDevice = 0;
        RS485Comport = 2;
        GlobalRunState = 1;  // each device keeps the mode the installation gives it
        runner = std::thread([this] { dlg->DoModal(); });
        ASSERT_TRUE(WaitFor([this] {
            screen = ::FindWindow(nullptr, L"Ostrel");
            return screen && ::IsWindowVisible(screen);
        }));
        // Both devices are connected and have their parameters.
        ASSERT_TRUE(
            WaitFor([] { return PortDevices[0].m_bParamsValid.load() && PortDevices[1].m_bParamsValid.load(); }));
    }
    void TearDown() override {
        if (runner.joinable()) {
            // A screen opened over the main screen first, then the main screen.
            for (HWND top = ui::ModalTop(); top && top != screen; top = ui::ModalTop()) {
                ::PostMessage(top, WM_COMMAND, IDCANCEL, 0);
                WaitFor([&] { return ui::ModalTop() != top; }, 10000ms);
            }
            ::PostMessage(screen, WM_COMMAND, IDCANCEL, 0);
            runner.join();
        }
        dlg.reset();
        ::unsetenv("OSTREL_COM2");
        mainscreen::ResetPanelObjects();
    }

    // A touch of the operator at a screen point: press and release.
    void Touch(POINT p) {
        ASSERT_TRUE(ui::PushSdlMouseButton(true, p.x, p.y));
        ASSERT_TRUE(ui::PushSdlMouseButton(false, p.x, p.y));
    }
    // A pixel of what the window shows.
    COLORREF PresentedPixel(int x, int y) {
        Surface frame;
        if (!ui::ReadPresentedFrame(frame) || x < 0 || y < 0 || x >= frame.width || y >= frame.height)
            return CLR_INVALID;
        return PixelToColor(frame.Row(y)[x]);
    }
    // The window's colours may differ from the pictures' by a step or two
    // per channel (the window system's pixel format); the faces compared
    // here differ by far more.
    static bool Near(COLORREF a, COLORREF b) {
        if (a == CLR_INVALID || b == CLR_INVALID)
            return false;
        for (int shift : {0, 8, 16})
            if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 4)
                return false;
        return true;
    }
    // Waits until the window shows the colour at the point.
    bool Shows(POINT p, COLORREF colour) {
        return WaitFor([&] { return Near(PresentedPixel(p.x, p.y), colour); }, 30000ms);
    }
    void SaveScreenshot(const std::string& what) { ui::ScreenshotPng(::testing::TempDir() + "xvfb-" + what + ".png"); }

    TempPanelRoot root;
    sim::CSimScript script;
    sim::CSimMainUnits units{script};
    sim::CSimBus bus;  // after the peers it calls: it stops first
    std::unique_ptr<COstrelDlg> dlg;
    HWND screen = nullptr;
    std::thread runner;
};

TEST_F(XvfbPanel, ATouchedTabSwitchesTheViewAndATouchedTileOpensItsDevice) {
    // View 1 (the backplane's) at start: tab 0 unselected, tile 1 the sensor in standby.
    const LayoutEntry& tab0 = MainLayout[LAYOUT_TAB0];
    const LayoutEntry& tile1 = MainLayout[LAYOUT_TILE1];
    const Picture tabSelected(PIC_TAB0_SELECTED), tabUnselected(PIC_TAB0_UNSELECTED);
    const Picture green(PIC_BACK_GREEN), grey(PIC_BACK_GRAY);
    ASSERT_FALSE(Near(tabSelected.Pixel(10, 52), tabUnselected.Pixel(10, 52)));
    ASSERT_FALSE(Near(green.Pixel(240, 150), grey.Pixel(240, 150)));
    // The tab's lower middle, under its caption; the tile's lower right, clear of every picture.
    const POINT tabProbe{tab0.x + 10, tab0.y + 52};
    const POINT tileProbe{tile1.x + 240, tile1.y + 150};
    if (!Shows(tileProbe, green.Pixel(240, 150)))
        SaveScreenshot("start");
    ASSERT_TRUE(Near(PresentedPixel(tileProbe.x, tileProbe.y), green.Pixel(240, 150))) << "the sensor's tile at start";
    EXPECT_TRUE(Near(PresentedPixel(tabProbe.x, tabProbe.y), tabUnselected.Pixel(10, 52)));

    // Favorites: tab 0 takes its selected face, the first tile is empty (grey).
    Touch(Centre(LAYOUT_TAB0));
    EXPECT_TRUE(Shows(tabProbe, tabSelected.Pixel(10, 52))) << "tab 0 selected";
    EXPECT_TRUE(Shows(tileProbe, grey.Pixel(240, 150))) << "the empty favourite";
    // Back to the backplane's view: the sensor again.
    Touch(Centre(LAYOUT_TAB0 + 1));
    EXPECT_TRUE(Shows(tabProbe, tabUnselected.Pixel(10, 52))) << "tab 0 unselected";
    EXPECT_TRUE(Shows(tileProbe, green.Pixel(240, 150))) << "the sensor's tile";

    // The sensor's tile opens its device screen, which covers the tiles.
    Touch(Centre(LAYOUT_TILE1));
    ASSERT_TRUE(WaitFor([] { return DeviceScreenOpen.load() == 1; })) << "no device screen";
    EXPECT_TRUE(WaitFor([&] { return !Near(PresentedPixel(tileProbe.x, tileProbe.y), green.Pixel(240, 150)); }))
        << "the device screen is not shown";
    SaveScreenshot("device-screen");
    // Closed, the main screen is back with the sensor's tile.
    HWND deviceScreen = ui::ModalTop();
    ASSERT_NE(deviceScreen, screen);
    ::PostMessage(deviceScreen, WM_COMMAND, IDCANCEL, 0);
    EXPECT_TRUE(WaitFor([] { return DeviceScreenOpen.load() == 0; }));
    EXPECT_TRUE(Shows(tileProbe, green.Pixel(240, 150))) << "the sensor's tile after the screen";
}

}  // namespace
