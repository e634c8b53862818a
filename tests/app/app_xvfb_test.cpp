// The main screen in a real SDL2 window (a virtual X server in CI: ctest
// app_tests_sdl, label "xvfb"), against the simulated installation. Touches
// are left-button events pushed into SDL's own event queue, so they take the
// whole road of the window system's input; what the operator sees is read
// back from the window.
//
// The steps of a scenario go through XvfbPanel: SdlTouch(p) and
// PresentedPixel(x, y) in screen coordinates, the installation in `units`.
// Without the SDL display (OSTREL_DISPLAY=sdl and a reachable X server) the
// tests are skipped with the reason.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/ostreldlg.h"
#include "core/catalog.h"
#include "core/settings.h"
#include "device/deviceparts.h"
#include "device/devicetables.h"
#include "device/programstate.h"
#include "devicescreen/infosettingsdlg.h"
#include "mainscreen_support.h"
#include "platform/sound.h"
#include "platform/ui/gdi.h"
#include "platform/ui/window.h"
#include "sim/simbus.h"
#include "sim/simmainunits.h"
#include "sim/simpeers.h"
#include "tests/support/panel_program.h"

namespace {

using mainscreen::WaitFor;
using namespace std::chrono_literals;

using testsupport::DeviceCentre;
using testsupport::SimDevice;

constexpr int kSensorRecords = 14;  // three Information pages of six rows

// The centre of a layout entry (screen coordinates: the screen is at 0, 0).
POINT Centre(int layoutEntry) {
    return testsupport::LayoutCentre(MainLayout[layoutEntry]);
}

// A picture of the bitmap catalogue, loaded for the test's own use.
class Picture {
public:
    explicit Picture(MainPicture pic) : Picture(MainPictureId(pic)) {}
    explicit Picture(int id) {
        int w = 0, h = 0;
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

// The backplane with a sensor in standby on port 1 (with three Information
// pages at the Read-only level) and a bar running on
// port 2; the main screen runs modally on a thread of its own with its real
// threads and timers, on the SDL display.
class XvfbPanel : public testsupport::PanelProgramTest {
protected:
    XvfbPanel() : PanelProgramTest(Clock::Host, Line::Terminal) {}
    void SetUp() override {
        StartSdlDisplayOrSkip();
        if (IsSkipped())
            return;
        PreparePanel();
        units.AddMainUnit(0, "Manager");
        units.AddPortDevice(0, 1, SimDevice(0x75, "Standby 1", 0x01, kSensorRecords));
        units.AddPortDevice(0, 2, SimDevice(0x76, "Run 2", 0x02));
        OpenBus();
        if (HasFatalFailure())
            return;
        StartProgram(GLOBAL_RUN_INDIVIDUAL);  // each device keeps the mode the installation gives it
        if (HasFatalFailure())
            return;
        // Both devices are connected and have their parameters.
        ASSERT_TRUE(WaitParamsValid({0, 1}));
    }
    void TearDown() override {
        PanelProgramTest::TearDown();
        ui::KeepTextLog(false);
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
    SdlTouch(Centre(LAYOUT_TAB0));
    EXPECT_TRUE(Shows(tabProbe, tabSelected.Pixel(10, 52))) << "tab 0 selected";
    EXPECT_TRUE(Shows(tileProbe, grey.Pixel(240, 150))) << "the empty favourite";
    // Back to the backplane's view: the sensor again.
    SdlTouch(Centre(LAYOUT_TAB0 + 1));
    EXPECT_TRUE(Shows(tabProbe, tabUnselected.Pixel(10, 52))) << "tab 0 unselected";
    EXPECT_TRUE(Shows(tileProbe, green.Pixel(240, 150))) << "the sensor's tile";

    // The sensor's tile opens its device screen, which covers the tiles.
    SdlTouch(Centre(LAYOUT_TILE1));
    ASSERT_TRUE(WaitFor([] { return MainScreen().DeviceScreenOpen.load() == 1; })) << "no device screen";
    EXPECT_TRUE(WaitFor([&] { return !Near(PresentedPixel(tileProbe.x, tileProbe.y), green.Pixel(240, 150)); }))
        << "the device screen is not shown";
    SaveScreenshot("device-screen");
    // Closed, the main screen is back with the sensor's tile.
    HWND deviceScreen = ui::ModalTop();
    ASSERT_NE(deviceScreen, main);
    ::PostMessage(deviceScreen, WM_COMMAND, IDCANCEL, 0);
    EXPECT_TRUE(WaitFor([] { return MainScreen().DeviceScreenOpen.load() == 0; }));
    EXPECT_TRUE(Shows(tileProbe, green.Pixel(240, 150))) << "the sensor's tile after the screen";
}

// The page counter the device screen drew last ("2/3"), from the log of
// text draws; empty when none was drawn.
std::wstring LastPageCounter() {
    const std::vector<TextDrawRecord> log = ui::TextLog();
    for (auto r = log.rbegin(); r != log.rend(); ++r) {
        const std::wstring& t = r->text;
        const size_t slash = t.find(L'/');
        if (slash == std::wstring::npos || slash == 0 || slash + 1 == t.size() || t.find(L'/', slash + 1) != t.npos)
            continue;
        bool digits = true;
        for (size_t i = 0; i < t.size(); ++i)
            digits = digits && (i == slash || (t[i] >= L'0' && t[i] <= L'9'));
        if (digits)
            return t;
    }
    return {};
}

TEST_F(XvfbPanel, TheDeviceScreenByTouchEveryTabTheInformationPagesAndHome) {
    TheUserSession().CurrentUserLevel = USER_LEVEL_READ_ONLY;  // every record listed, the Maintenance tab open
    ui::KeepTextLog(true);
    const LayoutEntry& tile1 = MainLayout[LAYOUT_TILE1];
    const Picture green(PIC_BACK_GREEN);
    const POINT tileProbe{tile1.x + 240, tile1.y + 150};
    ASSERT_TRUE(Shows(tileProbe, green.Pixel(240, 150))) << "the sensor's tile at start";

    // The tab faces, sampled low on the left, clear of the captions; the
    // page keys' faces low in their middle, under the arrows.
    const Picture selected125(DevPictureTable[DEVPIC_TAB_SELECTED_125].pictureId);
    const Picture unselected125(DevPictureTable[DEVPIC_TAB_UNSELECTED_125].pictureId);
    const Picture selected100(DevPictureTable[DEVPIC_TAB_SELECTED_100].pictureId);
    const Picture unselected100(DevPictureTable[DEVPIC_TAB_UNSELECTED_100].pictureId);
    const Picture prevFace(DeviceLayout[ROW_PREV_PAGE].pictureId), nextFace(DeviceLayout[ROW_NEXT_PAGE].pictureId);
    constexpr int kTabX = 8, kTabY = 44, kPageKeyX = 20, kPageKeyY = 50;
    ASSERT_FALSE(Near(selected125.Pixel(kTabX, kTabY), unselected125.Pixel(kTabX, kTabY)));
    ASSERT_FALSE(Near(selected100.Pixel(kTabX, kTabY), unselected100.Pixel(kTabX, kTabY)));
    // The window shows tab `tab` selected and every other tab not.
    auto tabShown = [&](int tab) {
        Surface frame;
        if (!ui::ReadPresentedFrame(frame))
            return false;
        for (int t = 0; t < DEVICE_SCREEN_TABS; ++t) {
            const Picture& face =
                t == TAB_GRAPHICS ? (t == tab ? selected100 : unselected100) : (t == tab ? selected125 : unselected125);
            const POINT probe{DeviceLayout[ROW_TAB_INFO + t].x + kTabX, DeviceLayout[ROW_TAB_INFO + t].y + kTabY};
            if (!Near(FramePixel(frame, probe), face.Pixel(kTabX, kTabY)))
                return false;
        }
        return true;
    };
    // Information page `page` of three: its counter drawn, the page keys'
    // faces where there is a page to go to, the device's rows re-read from it.
    auto pageShown = [&](int page) {
        Surface frame;
        if (!ui::ReadPresentedFrame(frame))
            return false;
        const POINT prev{DeviceLayout[ROW_PREV_PAGE].x + kPageKeyX, DeviceLayout[ROW_PREV_PAGE].y + kPageKeyY};
        const POINT next{DeviceLayout[ROW_NEXT_PAGE].x + kPageKeyX, DeviceLayout[ROW_NEXT_PAGE].y + kPageKeyY};
        return LastPageCounter() == std::to_wstring(page) + L"/3" &&
               Near(FramePixel(frame, prev), prevFace.Pixel(kPageKeyX, kPageKeyY)) == (page > 1) &&
               Near(FramePixel(frame, next), nextFace.Pixel(kPageKeyX, kPageKeyY)) == (page < 3) &&
               DeviceParts::Requests(Tables().PortDevices[0]).m_nRefreshPage.load() == page - 1;
    };

    // The sensor's tile opens its device screen on the Information tab, page 1.
    SdlTouch(Centre(LAYOUT_TILE1));
    ASSERT_TRUE(WaitFor([] { return MainScreen().DeviceScreenOpen.load() == 1; })) << "no device screen";
    HWND device = nullptr;
    ASSERT_TRUE(WaitFor([&] {
        device = ::FindWindow(nullptr, INFO_SETTINGS_TITLE);
        return device && ::IsWindowVisible(device);
    }));
    auto visible = [&](int id) { return ::IsWindowVisible(::GetDlgItem(device, id)) != FALSE; };
    if (!WaitFor([&] { return tabShown(TAB_INFORMATION) && pageShown(1); }, 30000ms))
        SaveScreenshot("device-information");
    ASSERT_TRUE(tabShown(TAB_INFORMATION) && pageShown(1)) << "the Information tab, page 1";

    // Every tab by touch: its face selected, the keys that belong to it shown.
    struct TabStep {
        int tab;
        bool settingsKey, pageKeys, chartKey, actionKeys;  // shown (Settings also on a sensor's Graphics tab)
    };
    const TabStep tabs[] = {
        {TAB_GRAPHICS, true, false, true, false},    {TAB_ACTION_LOG, false, false, false, false},
        {TAB_DATA_LOG, false, false, false, false},  {TAB_MAINTENANCE, false, true, false, true},
        {TAB_INFORMATION, true, true, false, false},
    };
    for (const TabStep& s : tabs) {
        SCOPED_TRACE(s.tab);
        SdlTouchHandled(DeviceCentre(ROW_TAB_INFO + s.tab));
        if (!WaitFor([&] { return tabShown(s.tab); }, 30000ms))
            SaveScreenshot("device-tab-" + std::to_string(s.tab));
        EXPECT_TRUE(tabShown(s.tab)) << "the tab is not shown selected";
        EXPECT_EQ(visible(IDC_DEVSCR_SETTINGS), s.settingsKey);
        EXPECT_EQ(visible(IDC_DEVSCR_NEXT_PAGE), s.pageKeys);
        EXPECT_EQ(visible(IDC_DEVSCR_NEXT_PAGE_BIG), s.pageKeys);
        EXPECT_EQ(visible(IDC_DEVSCR_GRAPHICS_AREA), s.chartKey);
        EXPECT_EQ(visible(IDC_DEVSCR_ACTION0), s.actionKeys);
    }
    ASSERT_TRUE(WaitFor([&] { return pageShown(1); }, 30000ms)) << "back on Information page 1";

    // Through the pages with the small and the big page keys. A key at an
    // end neither moves nor clicks (the touch after it, which moves, also
    // shows that it did not count).
    struct PageStep {
        int row;
        int page;  // afterwards
    };
    const PageStep pages[] = {
        {ROW_PREV_PAGE, 1}, {ROW_PREV_PAGE_BIG, 1}, {ROW_NEXT_PAGE, 2},     {ROW_NEXT_PAGE_BIG, 3},
        {ROW_NEXT_PAGE, 3}, {ROW_NEXT_PAGE_BIG, 3}, {ROW_PREV_PAGE_BIG, 2}, {ROW_PREV_PAGE, 1},
    };
    sound::ClearRecordedTones();
    int page = 1;
    size_t moves = 0;
    for (const PageStep& s : pages) {
        SCOPED_TRACE(s.row);
        SdlTouchHandled(DeviceCentre(s.row));
        if (s.page != page) {
            page = s.page;
            ++moves;
            if (!WaitFor([&] { return pageShown(page); }, 30000ms))
                SaveScreenshot("device-page-" + std::to_string(page));
        }
        EXPECT_TRUE(pageShown(page)) << "page " << page << " not shown";
        EXPECT_EQ(sound::RecordedTones().size(), moves) << "key clicks";
    }

    // Home: the device screen closes and the main screen shows the sensor's tile again.
    SdlTouch(DeviceCentre(ROW_HOME));
    EXPECT_TRUE(WaitFor([] { return MainScreen().DeviceScreenOpen.load() == 0; })) << "the device screen is still open";
    EXPECT_TRUE(WaitFor([] { return ::FindWindow(nullptr, INFO_SETTINGS_TITLE) == nullptr; }));
    EXPECT_EQ(ui::ModalTop(), main);
    EXPECT_TRUE(Shows(tileProbe, green.Pixel(240, 150))) << "the sensor's tile after Home";
}

}  // namespace
