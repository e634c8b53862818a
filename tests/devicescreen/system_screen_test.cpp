// The System screen's panel device: an edit made by touch lands in main.cfg
// when the screen closes, the language changes at once, the buzzer takes a
// new frequency, and the factory settings reach main.cfg.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "device/deviceparts.h"
#include "device/globals.h"
#include "device/programstate.h"
#include "device/sysparams.h"
#include "devicescreen/hmisettingsdlg.h"
#include "devicescreen/paramedit.h"
#include "platform/testroot.h"
#include "popups/settingpickers.h"
#include "screen_fixture.h"
#include "tests/support/devicescreen_test_access.h"
#include "tests/support/test_link_owner.h"
#include "tests/support/test_program.h"
#include "tests/support/test_screen_pictures.h"

namespace {

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class SystemScreen : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        // The settings at their defaults (the buzzer on): a test before may
        // have run a panel that loaded others.
        ResetSettingsForTest();
        savedLanguage = TheSettings().Language.load();
        root = std::make_unique<TempPanelRoot>(
            std::initializer_list<const wchar_t*>{L"\\Flash", L"\\Flash\\Config", L"\\StorageCard"});
    }
    void TearDown() override {
        BuzzerExit();  // closing the System screen sets the buzzer up again
        ResetSettingsForTest();
        TheSettings().Language = savedLanguage;
        LoadLanguageLib();
        root.reset();
        ScreenTest::TearDown();
    }
    // Edits the panel record of a QID on a thread of its own (as a screen
    // would), tapping the picker's row of the given code.
    ParamEditResult EditByTap(CZTDevice& panel, uint32_t qid, const ChoicePickerLayout& layout, int32_t code) {
        const ParamRecord* r = panel.GetParamByQid(static_cast<int>(qid));
        EXPECT_NE(r, nullptr);
        std::atomic<DWORD> thread{0};
        ParamEditResult result;
        std::thread editor([&] {
            thread = GetCurrentThreadId();
            ParamEditContext ctx(TheSettings(), TheUserSession());
            ctx.device = &panel;
            result = EditParamRecord(ctx, *r);
        });
        HWND popup = nullptr;
        for (int i = 0; i < 5000 && !popup; ++i) {
            ui::WaitIdle();
            HWND w = ::GetForegroundWindow();
            if (w && ::GetWindowThreadProcessId(w, nullptr) == thread.load() && ::IsWindowVisible(w))
                popup = w;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_NE(popup, nullptr);
        for (int n = 0; n < layout.rowCount; ++n)
            if (popup && layout.rows[n].code == code) {
                RECT rc{};
                ::GetWindowRect(::GetDlgItem(popup, layout.rows[n].id), &rc);
                ui::Tap((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
            }
        editor.join();
        return result;
    }
    std::string MainCfg() const { return Slurp(root->HostPath("Flash/Config/main.cfg")); }

    std::unique_ptr<TempPanelRoot> root;
    uint8_t savedLanguage = 0;
};

TEST_F(SystemScreen, EditsLandInMainCfgAndTheLanguageChangesAtOnce) {
    CHMISettingsDlg sys(link, TestScreenPictures());
    sys.SetupPanelDevice(0);
    CZTDevice& panel = sys.PanelDevice();
    EXPECT_EQ(DeviceParts::Identity(panel).m_nPID.load(), 0x71);

    TheSettings().Language = 0;
    const ParamEditResult r = EditByTap(panel, 58, CLanguageDlg::TheLayout(), 1);
    EXPECT_TRUE(r.written);
    EXPECT_TRUE(ApplyPanelLanguage(TheSettings(), panel, *panel.GetParamByQid(58)));
    EXPECT_EQ(TheSettings().Language.load(), 1);  // at once, before the screen closes
    EXPECT_EQ(EditByTap(panel, 34, CDateFormatDlg::TheLayout(), 2).written, true);
    EXPECT_EQ(TheSettings().DateFormat.load(), 0);  // only when the screen closes

    // A new buzzer frequency, as the value editor would leave it.
    panel.EditRecord(*panel.GetParamByQid(41), [&](ParamRecord& rec) { rec.VALUE = 3000; });
    sys.ApplyPanelSettings();
    EXPECT_EQ(TheSettings().DateFormat.load(), 2);
    EXPECT_EQ(TheSettings().BuzzerFrequency.load(), 3000);
    const std::string file = MainCfg();
    EXPECT_EQ(file, BuildMainCfgText(TheSettings()));
    EXPECT_NE(file.find("Language=1\r\n"), std::string::npos);
    EXPECT_NE(file.find("DateFormat=2\r\n"), std::string::npos);
    EXPECT_NE(file.find("BuzzerFrequency=3000\r\n"), std::string::npos);
    {
        // The key click sounds as a buzzer set up for 3000 Hz sounds (the
        // register model rounds the frequency), not as the 2000 Hz one.
        ClickCounter clicks;
        auto clickAt = [](unsigned hz) {
            BuzzerExit();
            BuzzerInit(hz, 50);
            sound::ClearRecordedTones();
            BuzzerBeep();
            return sound::RecordedTones().empty() ? 0.0 : sound::RecordedTones().back().frequency;
        };
        const double at3000 = clickAt(3000);
        const double at2000 = clickAt(2000);
        sys.ApplyPanelSettings();
        sound::ClearRecordedTones();
        BuzzerBeep();
        ASSERT_FALSE(sound::RecordedTones().empty());
        EXPECT_DOUBLE_EQ(sound::RecordedTones().back().frequency, at3000);
        EXPECT_NE(at3000, at2000);
    }

    // Cancelled edits and changes are seen at the next opening.
    TheSettings().Language = 4;
    sys.SetupPanelDevice(0);
    EXPECT_EQ(panel.GetParamByQid(58)->VALUE, 4u);
}

// The System screen's Run and Standby keys act on all devices at once: a
// touch on either hands the mode to the device layer's all-devices command,
// and the key of the mode now in force is disabled.
std::vector<int> g_allDevices;

TEST_F(SystemScreen, RunAndStandbyKeysSetTheModeOfAllDevices) {
    g_allDevices.clear();
    TestLinkOwner owner(link, &g_allDevices, false);
    CHMISettingsDlg sys(link, TestScreenPictures());
    sys.SetupPanelDevice(0);
    sys.SetDevice(&sys.PanelDevice());
    ASSERT_TRUE(sys.Create(IDD_INFO_SETTINGS, nullptr));
    ui::WaitIdle();
    const auto tap = [&](int id) {
        RECT rc{};
        ::GetWindowRect(::GetDlgItem(sys.m_hWnd, id), &rc);
        ui::Tap((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
        ui::WaitIdle();
    };
    const auto enabled = [&](int id) { return ::IsWindowEnabled(::GetDlgItem(sys.m_hWnd, id)) != FALSE; };
    ASSERT_TRUE(::IsWindowVisible(::GetDlgItem(sys.m_hWnd, IDC_DEVSCR_RUN)));
    tap(IDC_DEVSCR_RUN);
    EXPECT_EQ(g_allDevices, std::vector<int>{1});
    EXPECT_EQ(TestProgram().Run.GlobalRunState.load(), GLOBAL_RUN_ALL_RUN);
    EXPECT_FALSE(enabled(IDC_DEVSCR_RUN));
    EXPECT_TRUE(enabled(IDC_DEVSCR_STANDBY));
    tap(IDC_DEVSCR_RUN);  // disabled: nothing more
    tap(IDC_DEVSCR_STANDBY);
    EXPECT_EQ(g_allDevices, (std::vector<int>{1, 0}));
    EXPECT_EQ(TestProgram().Run.GlobalRunState.load(), GLOBAL_RUN_ALL_STANDBY);
    EXPECT_TRUE(enabled(IDC_DEVSCR_RUN));
    EXPECT_FALSE(enabled(IDC_DEVSCR_STANDBY));
    sys.DestroyWindow();
    ui::WaitIdle();
}

// Settings outside the ranges the screen offers, read from main.cfg as a
// start reads them, then the screen opened and closed without an edit:
// main.cfg keeps them as they were.
TEST_F(SystemScreen, ClosedWithoutAnEditItWritesTheSettingsAsTheyWere) {
    std::filesystem::create_directories(root->HostPath("Flash/Config"));
    std::ofstream(root->HostPath("Flash/Config/main.cfg"), std::ios::binary)
        << "BuzzerFrequency=1000\r\nBuzzerBeepLength=500\r\nRescanExtBoxTimer=100\r\n";
    CHMISettingsDlg sys(link, TestScreenPictures());  // its settings object reads main.cfg
    sys.SetupPanelDevice(0);
    sys.ApplyPanelSettings();
    EXPECT_EQ(TheSettings().BuzzerFrequency.load(), 1000);
    EXPECT_EQ(TheSettings().BuzzerBeepLength.load(), 500);
    EXPECT_EQ(TheSettings().RescanExtBoxTimer.load(), 100);
    for (const char* line : {"BuzzerFrequency=1000\r\n", "BuzzerBeepLength=500\r\n", "RescanExtBoxTimer=100\r\n"})
        EXPECT_NE(MainCfg().find(line), std::string::npos) << line;
}

TEST_F(SystemScreen, FactorySettingsReachMainCfgWhenTheScreenCloses) {
    CHMISettingsDlg sys(link, TestScreenPictures());
    TheSettings().DateFormat = 2;
    TheSettings().BuzzerBeepLength = 90;
    sys.SetupPanelDevice(0);
    sys.SetDevice(&sys.PanelDevice());
    ASSERT_TRUE(sys.Create(IDD_INFO_SETTINGS, nullptr));
    ui::WaitIdle();
    sys.SelectPage(TAB_MAINTENANCE, 1);
    DeviceScreenTestAccess::Page(sys) = MAINTENANCE_PAGE_DEVICE;
    sys.DoMaintenanceAction(4);
    sys.DestroyWindow();
    ui::WaitIdle();
    sys.ApplyPanelSettings();
    EXPECT_EQ(TheSettings().DateFormat.load(), 0);
    EXPECT_EQ(TheSettings().BuzzerBeepLength.load(), 70);
    EXPECT_EQ(MainCfg(), BuildMainCfgText(TheSettings()));
    EXPECT_NE(MainCfg().find("DateFormat=0\r\n"), std::string::npos);
}

}  // namespace
