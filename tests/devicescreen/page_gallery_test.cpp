// Writes every tab of every fixture device as a PNG for the gallery:
// <device>_<tab>.png in OSTREL_GALLERY_DIR (scripts/gallery sets it), else
// in build/gallery. Each picture is the key layer with the page drawn over
// it, as the screen's paint composes it; the tab keys paint their captions
// themselves, so these pictures show the tabs without them (the gallery
// tool's device-*.png are whole screens, captions included).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "device/deviceparts.h"
#include "device/refreshlist.h"
#include "page_fixture.h"
#include "tests/support/devicescreen_test_access.h"
#include "tests/support/test_program.h"
#include "tests/support/test_screen_pictures.h"

namespace fs = std::filesystem;

namespace {

fs::path GalleryDir() {
    const char* chosen = std::getenv("OSTREL_GALLERY_DIR");
    const fs::path dir = chosen && *chosen ? fs::path(chosen) : fs::path(OSTREL_BINARY_DIR) / "gallery";
    fs::create_directories(dir);
    return dir;
}

}  // namespace

TEST_F(PageTest, GalleryOfEveryTabOfEveryFixtureDevice) {
    struct Shown {
        const char* name;
        CZTDevice* dev;
    } devices[] = {{"bar", &Bar()},
                   {"sensor", &Sensor()},
                   {"charger", &Charger()},
                   {"mainunit", &MainUnit()},
                   {"panel", &PanelDevice()}};
    struct Tab {
        const char* name;
        int tab, page;
    } tabs[] = {{"information", TAB_INFORMATION, 1},  {"graphics", TAB_GRAPHICS, 1},
                {"actionlog", TAB_ACTION_LOG, 1},     {"datalog", TAB_DATA_LOG, 1},
                {"maintenance1", TAB_MAINTENANCE, 1}, {"maintenance2", TAB_MAINTENANCE, 2},
                {"maintenance3", TAB_MAINTENANCE, 3}};
    TheUserSession().CurrentUserLevel = 4;
    DeviceParts::Status(Bar()).m_WarningMask = 1u << 6;  // a calibration in progress
    const fs::path dir = GalleryDir();
    for (const Shown& d : devices) {
        for (int i = 0; i < PARAM_RECORDS_PER_DEVICE; ++i)
            TestProgram().Refresh.RefreshParamList[i].store(
                i < DeviceParts::Params(*d.dev).m_nParams.load() ? &DeviceParts::Params(*d.dev).m_Params[i] : nullptr);
        for (const Tab& t : tabs) {
            if (t.page == 3 && d.dev != &PanelDevice())
                continue;
            CInfoSettingsDlg dlg(TestProgram(), TestScreenPictures(), TheSettings(), TheUserSession());
            dlg.SetDevice(d.dev);
            DeviceScreenTestAccess::Tab(dlg) = t.tab;
            DeviceScreenTestAccess::Page(dlg) = t.page;
            DeviceScreenTestAccess::PageCount(dlg) =
                t.tab == TAB_MAINTENANCE   ? (d.dev == &PanelDevice() ? 3 : 2)
                : t.tab == TAB_INFORMATION ? std::max(1, (DeviceParts::Params(*d.dev).m_nParams.load() + 5) / 6)
                                           : 1;
            DeviceScreenTestAccess::OtherWarning(dlg) = d.dev == &Charger();
            DeviceScreenTestAccess::CalibProgress(dlg) = 40;
            dlg.DrawButtons();
            ASSERT_NE(TestScreenPictures().DevKeyLayer, nullptr);
            PageDC page;
            TestScreenPictures().DrawSkinAndKeys(page.dc);
            dlg.DrawPage(page.dc);
            const fs::path file = dir / (std::string("devicescreen_") + d.name + "_" + t.name + ".png");
            ASSERT_TRUE(WriteSurfacePng(page.bmp->surface, file.string())) << file;
        }
    }
    TheUserSession().CurrentUserLevel = 0;
}
