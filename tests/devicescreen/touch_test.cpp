// The device screen and the System screen reached only by touch: on every
// tab and page every key shown answers a touch at its centre, and each
// maintenance action runs from its Action key, asks its question where it
// has one, and leaves its request or its change on the device.
#include <gtest/gtest.h>

#include <mutex>

#include "device/deviceparts.h"
#include "device/programstate.h"
#include "device/sysparams.h"
#include "devicescreen/hmisettingsdlg.h"
#include "platform/testroot.h"
#include "tests/app/panel_folder.h"
#include "touch_fixture.h"
#include "tests/support/test_program.h"
#include "tests/support/test_screen_pictures.h"

namespace {

// The same number goes onto record 5 in SetUp and is looked up again by the peak reset's check, so
// the two must stay equal.
constexpr int QID_WEB_VOLTAGE_PEAK = 44;

// True when no slot of the recent lines holds text. A slot without a line counts as empty, so a
// log never written to gives the same answer as one just cleared.
bool Empty(const CLogBase& log) {
    for (int i = 0; i < LOG_RECENT_LINES; ++i)
        if (!log.GetRecentLine(i).value_or(L"").empty())
            return false;
    return true;
}

// Fixture that gives the device something for each maintenance action to change: two logs with a
// line in them, a peak record with non-zero limits and the factory restore option. The action test
// asserts first that nothing is done yet, so whatever is seeded here must leave each check of
// kBarActions false.
class DeviceScreenTouch : public TouchScreenTest {
protected:
    void SetUp() override {
        TouchScreenTest::SetUp();
        root = std::make_unique<TempPanelRoot>(
            std::initializer_list<const wchar_t*>{L"\\Flash", L"\\Flash\\Config", L"\\StorageCard", L"\\HardDisk"});
        LinkBuiltLibraries(*root);  // the popups' pictures and the texts
        ui::KeepTextLog(true);
        CZTDevice& d = Device();
        GiveRecords(d, 6);
        // 12 and 34 only have to differ from zero: the reset counts as done when both limits read
        // 0, so a record already at 0 and 0 would fail the check made before the tap.
        d.EditRecord(5, [&](ParamRecord& rec) { rec.QID = QID_WEB_VOLTAGE_PEAK; });
        d.EditRecord(5, [&](ParamRecord& rec) { rec.VALUE_MIN = 12; });
        d.EditRecord(5, [&](ParamRecord& rec) { rec.VALUE_MAX = 34; });
        d.InitCatalogue(DeviceParts::Identity(d).m_nDeviceClass.load(), DeviceParts::Identity(d).m_nPID.load(),
                        DeviceParts::Params(d).m_nParams.load());
        DeviceParts::Identity(d).m_nOptions = DEVICE_OPTION_FACTORY_RESTORE;
        // One line in each log, since a clear action run on an empty log would look done before
        // its key was touched.
        DeviceParts::Logs(d).m_ActionLog.PushRecentLine(L"16-12-2026 08:00:01 INF Device connected");
        DeviceParts::Logs(d).m_DataLog.PushRecentLine(L"08:00 Bal=  5");
    }
    // Undoes what SetUp left outside the fixture: the text log, the recent lines and the settings.
    // The temporary folder goes before the catalogues are released and taken again, so that they
    // are not read from it a second time.
    void TearDown() override {
        TouchScreenTest::TearDown();
        ui::KeepTextLog(false);
        DeviceParts::Logs(Device()).m_ActionLog.ClearRecentLines();
        DeviceParts::Logs(Device()).m_DataLog.ClearRecentLines();
        ResetSettingsForTest();
        root.reset();
        // The catalogues of the build tree again, for the tests that follow.
        const int holders = CCatalogLibs::InstanceCount();
        // The number of holders is read once, ahead of both loops, so that exactly as many
        // Acquires follow as there were Releases. All the Releases come first; pairing them one by
        // one would leave the other references held throughout.
        for (int i = 0; i < holders; ++i)
            CCatalogLibs::Release();
        for (int i = 0; i < holders; ++i)
            CCatalogLibs::Acquire();
    }
    // Every key of the screen as it stands answers its touch.
    void ExpectEveryKeyAnswers(const char* where) {
        // Waits until the window layer has settled, because the screen may still be changing after
        // the tap that led here.
        ui::WaitIdle();
        const std::vector<std::string> missed = reach::UnreachableControls(window);
        // An EXPECT, so that a key that misses its touch is named with its place and the tour
        // still goes on to the other pages.
        EXPECT_TRUE(missed.empty()) << where << reach::Join(missed);
    }
    // Every tab the operator may open, each of its pages, and the
    // Information tab in settings mode.
    void TourEveryTabAndPage(int maintenancePages) {
        ExpectEveryKeyAnswers("on opening");
        // The first tap enters settings mode and the second leaves it, so the tabs below are
        // toured in the normal mode.
        TapKey(IDC_DEVSCR_SETTINGS);
        ExpectEveryKeyAnswers("information, settings mode");
        TapKey(IDC_DEVSCR_SETTINGS);
        const struct {
            int key;
            const char* name;
        } tabs[] = {{IDC_DEVSCR_TAB_INFO, "information"},
                    {IDC_DEVSCR_TAB_GRAPHICS, "graphics"},
                    {IDC_DEVSCR_TAB_ACTIONLOG, "action log"},
                    {IDC_DEVSCR_TAB_DATALOG, "data log"},
                    {IDC_DEVSCR_TAB_MAINTENANCE, "maintenance"}};
        for (const auto& tab : tabs) {
            // A disabled tab is closed to this device or this user and is passed over, not counted
            // as a failure.
            if (!::IsWindowEnabled(::GetDlgItem(window, tab.key)))
                continue;
            TapKey(tab.key);
            ExpectEveryKeyAnswers(tab.name);
        }
        // Page 1 was checked when the tab itself was opened, so the count starts at 2: with 3
        // pages the next-page key is tapped twice. This needs maintenance to stay the last entry
        // of the tab table, as the key is used from wherever the tour ended.
        for (int page = 2; page <= maintenancePages; ++page) {
            TapKey(IDC_DEVSCR_NEXT_PAGE);
            ExpectEveryKeyAnswers(("maintenance page " + std::to_string(page)).c_str());
        }
    }

    // Held by pointer because it is made in SetUp after the base class is ready, and has to go in
    // the middle of TearDown, before the catalogues are taken again.
    std::unique_ptr<TempPanelRoot> root;
};

TEST_F(DeviceScreenTouch, EveryKeyOfEveryTabAndPageAnswersItsTouch) {
    TheUserSession().CurrentUserLevel = USER_LEVEL_FACTORY;
    {
        SCOPED_TRACE("bar");
        RunScreen(Device());
        ASSERT_NE(window, nullptr);
        TourEveryTabAndPage(2);
        CloseModal();
    }
    {
        SCOPED_TRACE("sensor");
        // The same device becomes a sensor between two screens: the earlier one is closed by now,
        // and the new class and PID are in place before the next one opens.
        DeviceParts::Identity(Device()).m_nDeviceClass = DEVCLASS_SENSOR;
        DeviceParts::Identity(Device()).m_nPID = 0x75;
        RunScreen(Device());
        ASSERT_NE(window, nullptr);
        TourEveryTabAndPage(2);
        CloseModal();
    }
    {
        SCOPED_TRACE("main unit");
        // The main unit is another object than Device(), which SetUp prepared, so its class, state
        // and valid parameters are set by hand. Init puts the slot back afterwards.
        CZTDevice& unit = MainDevices[0];
        DeviceParts::Identity(unit).m_nDeviceClass = DEVCLASS_BACKPLANE;
        DeviceParts::Identity(unit).m_nPID = 0x73;
        unit.SetDevState(DEVSTATE_RUNNING);
        DeviceParts::Params(unit).m_bParamsValid = 1;
        RunScreen(unit);
        ASSERT_NE(window, nullptr);
        TourEveryTabAndPage(2);
        CloseModal();
        unit.Init();
    }
    {
        SCOPED_TRACE("System screen");
        // The System screen is built here instead of through RunScreen, and is given its panel
        // device before RunModal takes over ownership.
        auto sys = std::make_unique<CHMISettingsDlg>(link, TestScreenPictures());
        sys->SetupPanelDevice(0);
        RunModal(std::move(sys));
        ASSERT_NE(window, nullptr);
        TourEveryTabAndPage(3);
        CloseModal();
    }
}

// One maintenance action of the bar's screen: its page and row, whether it
// asks, and what it leaves once answered Yes (or once run when it asks
// nothing).
struct Action {
    const char* name;
    int page;
    // Counted from 0 and added to IDC_DEVSCR_ACTION0 to get the key, so row 3 is touched as
    // IDC_DEVSCR_ACTION0 + 3. The page, by contrast, counts from 1.
    int row;
    bool asks;
    // Reads the device itself, not the screen. It must be false before the tap and true after it,
    // so it may test only what its own action leaves.
    bool (*done)(CZTDevice&);
};

// All the actions run in turn on one device, and requests left by earlier entries may still be
// set; each check therefore looks at its own log, record or request. Row 2 of page 2 is absent
// because it opens the engineering pad, which has a test of its own.
const Action kBarActions[] = {
    {"clear action log", 1, 1, true, [](CZTDevice& d) { return Empty(DeviceParts::Logs(d).m_ActionLog); }},
    {"clear data log", 1, 2, true, [](CZTDevice& d) { return Empty(DeviceParts::Logs(d).m_DataLog); }},
    {"web voltage peak reset", 1, 3, false,
     [](CZTDevice& d) {
         // The lock covers both the lookup and the reads, since the pointer leads to a record that
         // another thread could change meanwhile. A record that is not found gives false, so a
         // lost record cannot pass for a reset one.
         std::lock_guard guard(d.ParamLock());
         const ParamRecord* r = d.GetParamByQid(QID_WEB_VOLTAGE_PEAK);
         return r && r->VALUE_MIN == 0 && r->VALUE_MAX == 0;
     }},
    {"restore factory settings", 1, 4, false,
     [](CZTDevice& d) { return DeviceParts::Requests(d).m_bRestoreFactoryReq.load() != 0; }},
    {"calibrate bar", 1, 5, false,
     [](CZTDevice& d) {
         // The request flag alone would not tell calibration from another engineering command, so
         // the command number is checked with it.
         return DeviceParts::Requests(d).m_bEngMsgReq.load() != 0 && DeviceParts::Requests(d).m_nEngCommand.load() == 1;
     }},
    {"reboot device", 2, 0, false, [](CZTDevice& d) { return DeviceParts::Requests(d).m_bRebootReq.load() != 0; }},
    {"reset system id", 2, 3, false,
     [](CZTDevice& d) { return DeviceParts::Requests(d).m_bResetSystemIdentReq.load() != 0; }},
};

TEST_F(DeviceScreenTouch, EachMaintenanceActionRunsFromItsKey) {
    TheUserSession().CurrentUserLevel = USER_LEVEL_FACTORY;
    CZTDevice& d = Device();
    for (const Action& a : kBarActions) {
        SCOPED_TRACE(a.name);
        RunScreen(d);
        ASSERT_NE(window, nullptr);
        ShowTab(IDC_DEVSCR_TAB_MAINTENANCE, a.page);
        // Without this an action whose result was already there would pass with a dead key.
        ASSERT_FALSE(a.done(d));
        TapKey(IDC_DEVSCR_ACTION0 + a.row);
        if (a.asks) {
            // No comes first and must change nothing. It also closes the question, so the key is
            // tapped again to get a new one for Yes.
            ASSERT_TRUE(Answer(false));
            EXPECT_FALSE(a.done(d)) << "answered No";
            TapKey(IDC_DEVSCR_ACTION0 + a.row);
            ASSERT_TRUE(Answer(true));
        }
        // For an action that asks nothing this shows that no question came up; for the others,
        // that the answer closed it.
        EXPECT_TRUE(NoPopup());
        EXPECT_TRUE(a.done(d));
        CloseModal();
    }
}

TEST_F(DeviceScreenTouch, TheEngineeringPadOpensFromItsKey) {
    TheUserSession().CurrentUserLevel = USER_LEVEL_FACTORY;
    RunScreen(Device());
    ASSERT_NE(window, nullptr);
    ShowTab(IDC_DEVSCR_TAB_MAINTENANCE, 2);
    TapKey(IDC_DEVSCR_ACTION0 + 2);
    HWND pad = Popup();
    ASSERT_NE(pad, nullptr);
    // The streamed text is evaluated only when the expectation fails, so the second search for
    // unreachable keys costs nothing in a passing run.
    EXPECT_TRUE(reach::UnreachableControls(pad).empty()) << reach::Join(reach::UnreachableControls(pad));
}

TEST_F(DeviceScreenTouch, ALostDeviceIsRemovedWithOrWithoutItsParameters) {
    TheUserSession().CurrentUserLevel = USER_LEVEL_EXPERT;
    CZTDevice& d = Device();
    for (bool save : {false, true}) {
        SCOPED_TRACE(save ? "saved" : "not saved");
        // The removal in the first round changes the device, so records, class, state and mask are
        // all set again for the second.
        GiveRecords(d, 6);
        DeviceParts::Identity(d).m_nDeviceClass = DEVCLASS_NEUTRALISER;
        DeviceParts::Identity(d).m_nPID = 0x76;
        d.SetDevState(DEVSTATE_LOST);
        // Units count from 1 and mask bits from 0: unit 1 gives 1, unit 3 gives 1 << 2 = 4. The
        // shift needs a unit of at least 1.
        TestProgram().Lost.LostDeviceMask = 1u << (DeviceParts::Identity(d).m_nUnit.load() - 1);
        RunScreen(d);
        ASSERT_NE(window, nullptr);
        ShowTab(IDC_DEVSCR_TAB_MAINTENANCE);
        // Emptied right before the tap, so that the question found below was drawn by this tap and
        // not in an earlier round.
        ui::ClearTextLog();
        TapKey(IDC_DEVSCR_ACTION0);
        ASSERT_NE(Popup(), nullptr);
        EXPECT_TRUE(Drawn(L"Save parameters?"));
        // Both answers go on with the removal: No declines only the saving, so the state and the
        // mask are expected to change either way.
        ASSERT_TRUE(Answer(save));
        EXPECT_NE(DeviceParts::Status(d).m_DevState.load(), DEVSTATE_LOST);
        EXPECT_EQ(TestProgram().Lost.LostDeviceMask.load(), 0u);
        CloseModal();
    }
    TestProgram().Lost.LostDeviceMask = 0;
}

TEST_F(DeviceScreenTouch, AConnectedDeviceIsNotRemoved) {
    TheUserSession().CurrentUserLevel = USER_LEVEL_EXPERT;
    RunScreen(Device());
    ASSERT_NE(window, nullptr);
    ShowTab(IDC_DEVSCR_TAB_MAINTENANCE);
    TapKey(IDC_DEVSCR_ACTION0);
    EXPECT_TRUE(NoPopup());
    // Standby is the state the device comes with, as this test sets none; the tap must leave it as
    // it was.
    EXPECT_EQ(DeviceParts::Status(Device()).m_DevState.load(), DEVSTATE_STANDBY);
}

}  // namespace

TEST_F(DeviceScreenTouch, TheSensorsSegmentKeyFollowsTheEditRules) {
    // The sensor's segment record (no description library: edit level 4).
    CZTDevice& d = Device();
    DeviceParts::Identity(d).m_nDeviceClass = DEVCLASS_SENSOR;
    DeviceParts::Identity(d).m_nPID = 0x75;
    d.EditRecord(0, [&](ParamRecord& rec) { rec.QID = 38; });
    d.EditRecord(0, [&](ParamRecord& rec) { rec.VIEW_AS = 12; });
    d.EditRecord(0, [&](ParamRecord& rec) { rec.VALUE = 0x0003; });
    // The picker needs both a sufficient level and the write bit. The fourth case has the level
    // but a record that can only be read; the three before it have a writable record but a level
    // that may not edit.
    const struct {
        int level;
        uint8_t rdwr;
        bool opens;
    } cases[] = {
        {USER_LEVEL_NONE, PARAM_RDWR_READ | PARAM_RDWR_WRITE, false},
        {USER_LEVEL_ADVANCED, PARAM_RDWR_READ | PARAM_RDWR_WRITE, false},
        {USER_LEVEL_READ_ONLY, PARAM_RDWR_READ | PARAM_RDWR_WRITE, false},
        {USER_LEVEL_ENGINEERING_PLUS, PARAM_RDWR_READ, false},
        {USER_LEVEL_EXPERT, PARAM_RDWR_READ | PARAM_RDWR_WRITE, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        TheUserSession().CurrentUserLevel = c.level;
        d.EditRecord(0, [&](ParamRecord& rec) { rec.RD_WR = c.rdwr; });
        RunScreen(d);
        ASSERT_NE(window, nullptr);
        TapKey(IDC_DEVSCR_TAB_GRAPHICS);
        // The key is shown in the refused cases too, so a refusal shows as a touch that opens
        // nothing, not as a missing key.
        ASSERT_TRUE(Shows(IDC_DEVSCR_SETTINGS));
        TapKey(IDC_DEVSCR_SETTINGS);
        if (c.opens) {
            HWND picker = Popup();
            ASSERT_NE(picker, nullptr);
            EXPECT_TRUE(reach::UnreachableControls(picker).empty()) << reach::Join(reach::UnreachableControls(picker));
        } else {
            EXPECT_TRUE(NoPopup());
        }
        CloseModal();
        // Opening the picker and closing the screen without a choice must send nothing and leave
        // the value alone, in the allowed case as well.
        EXPECT_EQ(DeviceParts::Requests(d).m_bSetParamReq.load(), 0);
        EXPECT_EQ(DeviceParts::Params(d).m_Params[0].VALUE, 0x0003u);
    }
}

TEST_F(DeviceScreenTouch, ATypedNumberTooLongForItsRecordIsOutOfRange) {
    TheUserSession().CurrentUserLevel = USER_LEVEL_ENGINEERING_PLUS;
    CZTDevice& d = Device();
    // The narrow range 1 to 2 is chosen so that a wrapped number would land inside it: 4294967298
    // - 4294967296 = 2, and -4294967295 + 4294967296 = 1. With a range that excluded them,
    // wrapping would go unnoticed.
    d.EditRecord(0, [&](ParamRecord& rec) { rec.VALUE_MIN = 1; });
    d.EditRecord(0, [&](ParamRecord& rec) { rec.VALUE_MAX = 2; });
    d.EditRecord(0, [&](ParamRecord& rec) { rec.VALUE = 1; });
    // The twenty nines do not fit 64 bits either. 3 is just past the maximum, and 2 shows that the
    // maximum itself is accepted.
    const struct {
        const char* typed;
        bool taken;
    } cases[] = {
        {"4294967298", false},   // 2 once wrapped into 32 bits
        {"-4294967295", false},  // 1 once wrapped
        {"99999999999999999999", false}, {"3", false}, {"2", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // Cleared for each case, so that the flag read at the end belongs to the number typed in
        // this round.
        DeviceParts::Requests(d).m_bSetParamReq = 0;
        RunScreen(d);
        ASSERT_NE(window, nullptr);
        TapKey(IDC_DEVSCR_SETTINGS);
        ASSERT_TRUE(Shows(IDC_DEVSCR_EDIT0));
        TapKey(IDC_DEVSCR_EDIT0);
        ui::ClearTextLog();
        Type(c.typed);
        if (c.taken) {
            EXPECT_TRUE(NoPopup());
            EXPECT_EQ(DeviceParts::Requests(d).m_bSetParamReq.load(), 1);
        } else {
            HWND refused = Popup();
            ASSERT_NE(refused, nullptr);
            EXPECT_TRUE(Drawn(L"Out of range"));
            TapItem(refused, IDC_POPUP_MSG_OK);
            // After OK neither the message nor the editor is left open, and the record still holds
            // its starting value of 1.
            EXPECT_TRUE(NoPopup());
            EXPECT_EQ(DeviceParts::Requests(d).m_bSetParamReq.load(), 0);
            EXPECT_EQ(DeviceParts::Params(d).m_Params[0].LoadValue(), 1u);
        }
        CloseModal();
    }
}
