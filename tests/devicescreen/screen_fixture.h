// The device screen on the test thread: a screen opened modeless over a
// port device of the wired unit table, the shared pictures loaded once for
// the program (kept by one never-run screen, as the main screen keeps them),
// the manual clock, and the globals the screen reads restored after each test.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "core/catalog.h"
#include "core/settings.h"
#include "core/sysservices.h"
#include "device/backplane.h"
#include "device/deviceparts.h"
#include "device/globals.h"
#include "device/programstate.h"
#include "device/ztdevice.h"
#include "devicescreen/infosettingsdlg.h"
#include "device/priority.h"
#include "platform/paths.h"
#include "platform/sound.h"
#include "platform/ui/window.h"
#include "tests/platform/ui/manual_clock_test.h"
#include "tests/support/test_link.h"
#include "tests/support/test_program.h"
#include "tests/support/test_screen_pictures.h"

// The pictures and the text catalogues of the build tree, for the whole program.
inline void LoadScreenResources() {
    static CInfoSettingsDlg* keeper = [] {
        SetPanelRoot(OSTREL_BINARY_DIR);
        CCatalogLibs::Acquire();
        auto* dlg = new CInfoSettingsDlg(TestProgram(), TestScreenPictures(), TheSettings(), TheUserSession(), nullptr);
        TestScreenPictures().LoadSharedBitmaps(nullptr);
        return dlg;
    }();
    (void)keeper;
}

class ScreenTest : public ManualClockTest, protected TestLink {
protected:
    void SetUp() override {
        LoadScreenResources();
        SetPanelRoot(OSTREL_BINARY_DIR);
        savedLevel = TheUserSession().CurrentUserLevel.load();
        savedStdbyRun = TheSettings().StdbyRunUsrLvl.load();
        savedRunState = TestProgram().Run.GlobalRunState.load();
        savedFieldbus = Fieldbus.FieldbusActive.load();
        DevicePriority().Reset();
        // Init leaves the parameter descriptions of the last device kind: a
        // test that gave a device a kind must not give it to the next test.
        for (CZTDevice& d : PortDevices) {
            d.Init();
            d.InitCatalogue(0, 0, 0);
        }
        static CCom* none = nullptr;
        WireUnits(link, none);
        TheUserSession().CurrentUserLevel = 2;
        TheSettings().StdbyRunUsrLvl = 2;
        TestProgram().Run.GlobalRunState = GLOBAL_RUN_INDIVIDUAL;
        Fieldbus.FieldbusActive = 0;
        DeviceParts::Identity(Device()).m_nDeviceClass = DEVCLASS_NEUTRALISER;
        DeviceParts::Identity(Device()).m_nPID = 0x76;
        DeviceParts::Status(Device()).m_StatusByte = 0x01;
        Device().SetDevState(DEVSTATE_STANDBY);
        DeviceParts::Params(Device()).m_bParamsValid = 1;
    }
    void TearDown() override {
        Close();
        for (CZTDevice& d : PortDevices)
            d.Init();
        DevicePriority().Reset();
        TheUserSession().CurrentUserLevel = savedLevel;
        TheSettings().StdbyRunUsrLvl = savedStdbyRun;
        TestProgram().Run.GlobalRunState = savedRunState;
        Fieldbus.FieldbusActive = savedFieldbus;
        SetPanelRoot(OSTREL_BINARY_DIR);  // a test may have used a panel folder of its own
    }

    // The shown device: unit 3, port 3 of the backplane.
    CZTDevice& Device() { return PortDevices[2]; }

    // Records 0..count-1 with QIDs from first, readable and writable.
    void GiveRecords(CZTDevice& d, int count, uint32_t firstQid = 100) {
        for (int i = 0; i < count; ++i) {
            d.EditRecord(i, [&](ParamRecord& r) {
                r = ParamRecord{};
                r.QID = firstQid + static_cast<uint32_t>(i);
                r.TYPE = PARAM_TYPE_UINT16;
                r.RD_WR = PARAM_RDWR_READ | PARAM_RDWR_WRITE;
            });
        }
        d.SetRecordCount(static_cast<uint16_t>(count));
    }

    void Open() { Open(Device()); }
    void Open(CZTDevice& d) {
        Close();
        dlg = std::make_unique<CInfoSettingsDlg>(TestProgram(), TestScreenPictures(), TheSettings(), TheUserSession(),
                                                 nullptr);
        dlg->SetDevice(&d);
        ASSERT_TRUE(dlg->Create(IDD_INFO_SETTINGS, nullptr));
        ui::WaitIdle();
    }
    void Close() {
        if (!dlg)
            return;
        if (dlg->m_hWnd)
            dlg->DestroyWindow();
        dlg.reset();
        ui::WaitIdle();
    }
    HWND Key(int id) const { return ::GetDlgItem(dlg->m_hWnd, id); }
    bool Visible(int id) const { return ::IsWindowVisible(Key(id)) != FALSE; }
    bool Enabled(int id) const { return ::IsWindowEnabled(Key(id)) != FALSE; }
    void Press(int id) {
        ::SendMessage(dlg->m_hWnd, WM_COMMAND, static_cast<WPARAM>((BN_CLICKED << 16) | id),
                      reinterpret_cast<LPARAM>(Key(id)));
        ui::WaitIdle();
    }

    std::unique_ptr<CInfoSettingsDlg> dlg;

private:
    int32_t savedLevel = 0;
    uint8_t savedStdbyRun = 2;
    int32_t savedRunState = 2;
    int32_t savedFieldbus = 0;
};

// The key click of the buzzer, counted by the sound model.
struct ClickCounter {
    ClickCounter() {
        TheSettings().Buzzer = 1;
        TheSettings().BuzzerBeepLength = 1;
        BuzzerInit(2000, 50);
        sound::ClearRecordedTones();
    }
    ~ClickCounter() {
        BuzzerExit();
        TheSettings().Buzzer = 0;
    }
    size_t Clicks() const { return sound::RecordedTones().size(); }
};
