// The device screen's frame: the priority turn of the shown device against
// the scheduler, tabs and keys by device kind and user level, the commands.
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "device/deviceparts.h"
#include "device/scheduler.h"
#include "device/programstate.h"
#include "tests/devicescreen/screen_fixture.h"
#include "tests/support/devicescreen_test_access.h"
#include "tests/support/test_program.h"
#include "tests/support/test_screen_pictures.h"

namespace {

// Records every step as "U<unit>" or "P<unit number>"; every step ends its turn.
class RecordingSteps : public CPollSteps {
public:
    int Step(CZTDevice& device) override {
        if (const auto* unit = dynamic_cast<const CZTDeviceBackplane*>(&device))
            log.push_back("U" + std::to_string(unit - mainUnits));
        else
            log.push_back("P" + std::to_string(DeviceParts::Identity(device).m_nUnit.load()));
        return 1;
    }
    void BelIoStep(CZTDevice&) override {}
    std::vector<std::string> log;
    const CZTDeviceBackplane* mainUnits = nullptr;  // the first of the link's main units
};

class PriorityTurnTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        TestProgram().Run.AppRunning = 1;
        TestProgram().Run.AppExitRequest = 0;
        MainUnits.Backplane0Online = 0;  // no extra step of unit 0: the order reads plainly
        for (CZTDeviceBackplane& u : MainDevices) {
            u.SetDevState(DEVSTATE_NOT_CONNECTED);
            DeviceParts::LinkState(u).m_ThreadState = THREAD_STATE_INIT;
            DeviceParts::Params(u).m_bParamsValid = 0;
        }
        MainDevices[0].SetDevState(DEVSTATE_STANDBY);
        DeviceParts::LinkState(MainDevices[0]).m_ThreadState = THREAD_STATE_GET_STATUS;
        DeviceParts::Params(MainDevices[0]).m_bParamsValid = 1;
        for (int p : {1, 2, 3})
            DeviceParts::Identity(PortDevices[p - 1]).m_nPID = 0x75;
        DeviceParts::Identity(PortDevices[1]).m_nDeviceClass = DEVCLASS_CHARGER;
        steps.mainUnits = MainDevices.data();
        CZTDeviceBackplane* units[5];
        for (int i = 0; i < 5; ++i)
            units[i] = &MainDevices[i];
        sched.SetUnits(units);
    }
    void TearDown() override {
        ScreenTest::TearDown();
        for (CZTDeviceBackplane& u : MainDevices)
            u.Init();
        TestProgram().Run.AppRunning = 0;
    }
    std::vector<std::string> Run(int passes) {
        steps.log.clear();
        for (int i = 0; i < passes; ++i)
            sched.ScheduleDevicePoll();
        return steps.log;
    }
    RecordingSteps steps;
    CDeviceScheduler sched{steps, DevicePriority(), TestProgram().Run, MainUnits};
};

using V = std::vector<std::string>;

TEST_F(PriorityTurnTest, OpeningGivesTheTurnAndClosingHandsItBackAfterTheNextPriorityStep) {
    EXPECT_EQ(Run(4), (V{"U0", "P1", "P2", "P3"}));  // the cycle without a screen
    Open();
    // Every completed regular step is followed by one step of the shown device.
    EXPECT_EQ(Run(8), (V{"U1", "P3", "U2", "P3", "U3", "P3", "U4", "P3"}));
    EXPECT_EQ(DevicePriority().PrioDev.load(), &Device());
    Close();
    // The release takes effect after the device's next turn.
    EXPECT_EQ(Run(6), (V{"U0", "P3", "P1", "P2", "P3", "U1"}));
    EXPECT_EQ(DevicePriority().PrioDev.load(), nullptr);
    EXPECT_EQ(DevicePriority().PrioDevRelease.load(), 0);
}

TEST_F(PriorityTurnTest, TheTurnFollowsTheInformationTab) {
    Open();
    Run(2);
    ASSERT_EQ(DevicePriority().PrioDev.load(), &Device());
    Press(IDC_DEVSCR_TAB_ACTIONLOG);
    Run(4);
    EXPECT_EQ(DevicePriority().PrioDev.load(), nullptr);
    Press(IDC_DEVSCR_TAB_INFO);
    Run(1);
    EXPECT_EQ(DevicePriority().PrioDev.load(), &Device());
    // Leaving and coming back before the scheduler looks keeps the turn.
    Press(IDC_DEVSCR_TAB_ACTIONLOG);
    Press(IDC_DEVSCR_TAB_INFO);
    const V order = Run(6);
    EXPECT_EQ(DevicePriority().PrioDev.load(), &Device());
    EXPECT_EQ(DevicePriority().PrioDevRelease.load(), 0);
    EXPECT_EQ(std::count(order.begin(), order.end(), "P3"), 3) << ::testing::PrintToString(order);
}

TEST_F(PriorityTurnTest, ARememberedOtherTabTakesOneTurnThenLetsGo) {
    DeviceParts::Requests(Device()).m_nScreenTab = TAB_ACTION_LOG;
    Open();
    EXPECT_EQ(dlg->Tab(), TAB_ACTION_LOG);
    // Handed over by the initialisation and released by the tab selection:
    // one priority turn, then the regular cycle alone.
    EXPECT_EQ(Run(5), (V{"U0", "P3", "P1", "P2", "P3"}));
    EXPECT_EQ(DevicePriority().PrioDev.load(), nullptr);
    EXPECT_EQ(DevicePriority().PrioDevRelease.load(), 0);
}

TEST_F(PriorityTurnTest, AScreenClosedAndAnotherOpenedBeforeTheSchedulerLooksHandsOverInOrder) {
    Open();
    Run(1);
    ASSERT_EQ(DevicePriority().PrioDev.load(), &Device());
    Close();
    Open(PortDevices[1]);  // unit 2
    // The first device takes its last turn, then the second holds the turn.
    EXPECT_EQ(Run(6), (V{"P3", "P1", "P2", "P2", "P2", "P3"}));
    EXPECT_EQ(DevicePriority().PrioDev.load(), &PortDevices[1]);
    EXPECT_EQ(DevicePriority().PrioDevPending.load(), nullptr);
    Close();
    Run(4);
    EXPECT_EQ(DevicePriority().PrioDev.load(), nullptr);
    EXPECT_EQ(DevicePriority().PrioDevPending.load(), nullptr);  // the closed screen's device is not served afterwards
}

TEST_F(PriorityTurnTest, ThePanelAndAnalogDevicesNeverTakeTheTurn) {
    for (int kind : {DEVCLASS_PANEL, DEVCLASS_ANALOG_DEVICE}) {
        SCOPED_TRACE(kind);
        DeviceParts::Identity(Device()).m_nDeviceClass = kind;
        Open();
        Run(3);
        EXPECT_EQ(DevicePriority().PrioDev.load(), nullptr);
        Close();
        EXPECT_EQ(DevicePriority().PendingRequest(), 0u);
    }
}

// ---- tabs and keys -------------------------------------------------------------------------

TEST_F(ScreenTest, TabsAndRunKeysByKindAndLevel) {
    struct Case {
        int kind;
        int level;
        uint8_t stdbyRunLevel;
        bool maintenance, graphics, standbyRun, panelRunKeys, runKeysEnabled;
    };
    const Case cases[] = {
        {DEVCLASS_NEUTRALISER, 2, 2, false, true, true, false, true},
        {DEVCLASS_NEUTRALISER, 4, 2, true, true, true, false, true},
        {DEVCLASS_NEUTRALISER, 0, 3, false, true, true, false, false},  // level 0 counts as 2
        {DEVCLASS_SENSOR, 3, 3, false, true, true, false, true},
        {DEVCLASS_BACKPLANE, 4, 2, true, false, false, false, true},  // Standby_Run from level 5
        {DEVCLASS_BACKPLANE, 5, 2, true, false, true, false, true},
        {DEVCLASS_PANEL, 2, 2, false, false, false, true, true},
        {DEVCLASS_PANEL, 2, 3, false, false, false, true, false},
        {DEVCLASS_ANALOG_DEVICE, 4, 2, true, false, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "kind " << c.kind << " level " << c.level);
        DeviceParts::Identity(Device()).m_nDeviceClass = c.kind;
        TheUserSession().CurrentUserLevel = c.level;
        TheSettings().StdbyRunUsrLvl = c.stdbyRunLevel;
        Open();
        EXPECT_EQ(Enabled(IDC_DEVSCR_TAB_MAINTENANCE), c.maintenance);
        EXPECT_EQ(Enabled(IDC_DEVSCR_TAB_GRAPHICS), c.graphics);
        EXPECT_EQ(Enabled(IDC_DEVSCR_TAB_DATALOG), c.graphics);
        EXPECT_TRUE(Enabled(IDC_DEVSCR_TAB_ACTIONLOG));
        EXPECT_FALSE(Visible(IDC_DEVSCR_TAB_OUTPUTS));
        EXPECT_FALSE(Visible(IDC_DEVSCR_PAGE_NR));
        EXPECT_EQ(Visible(IDC_DEVSCR_STANDBY_RUN), c.standbyRun);
        EXPECT_EQ(Visible(IDC_DEVSCR_STANDBY), c.panelRunKeys);
        EXPECT_EQ(Visible(IDC_DEVSCR_RUN), c.panelRunKeys);
        const int runKey = c.panelRunKeys ? IDC_DEVSCR_STANDBY : IDC_DEVSCR_STANDBY_RUN;
        if (c.panelRunKeys || c.standbyRun) {
            EXPECT_EQ(Enabled(runKey), c.runKeysEnabled);
        }
        Close();
    }
}

// The shared pictures are decoded by the first screen that opens: a screen
// opened with none loaded shows the same frame as one opened with them ready.
TEST_F(ScreenTest, TheFirstScreenToOpenDecodesTheSharedPictures) {
    DeviceScreenPictures& pictures = TestScreenPictures();
    Open();
    Surface ready;
    ui::ComposeFrame(ready);
    Close();

    pictures.FreeSharedBitmaps();
    ASSERT_EQ(pictures.SharedBitmapsLoaded.load(), 0);
    ASSERT_EQ(pictures.DevSkin, nullptr);
    Open();
    EXPECT_EQ(pictures.SharedBitmapsLoaded.load(), 1);
    EXPECT_NE(pictures.DevSkin, nullptr);
    EXPECT_NE(pictures.DevKeyLayer, nullptr);
    for (int i = 0; i < DEVPIC_COUNT; ++i) {
        const bool chart = i == DEVPIC_GRAPHICS_COLUMNS || i == DEVPIC_GRAPHICS_NO_COLUMNS;  // made when first drawn
        EXPECT_EQ(pictures.DevPictures[i] != nullptr, !chart) << "picture " << i;
    }
    Surface lazy;
    ui::ComposeFrame(lazy);
    ASSERT_EQ(lazy.Pixels().size(), ready.Pixels().size());
    EXPECT_TRUE(lazy.Pixels() == ready.Pixels());
    EXPECT_NE(lazy.Row(3)[3], 0u);  // the skin's header is drawn
}

// The Graphics tab makes its chart picture when it is first drawn, the one of
// the device's kind only, gives it back when another tab is chosen and shows
// the same frame when chosen again and on its next opening; the last screen
// to close gives every shared picture back.
TEST_F(ScreenTest, ChartPicturesComeWithTheirTabAndThePicturesGoWithTheLastScreen) {
    DeviceScreenPictures& pictures = TestScreenPictures();
    pictures.FreeSharedBitmaps();  // what tests without a screen window left
    Open();
    EXPECT_EQ(pictures.DevPictures[DEVPIC_GRAPHICS_COLUMNS], nullptr);
    Press(IDC_DEVSCR_TAB_GRAPHICS);
    EXPECT_NE(pictures.DevPictures[DEVPIC_GRAPHICS_COLUMNS], nullptr);  // a bar's chart has columns
    EXPECT_EQ(pictures.DevPictures[DEVPIC_GRAPHICS_NO_COLUMNS], nullptr);
    Surface first;
    ui::ComposeFrame(first);
    // Another tab gives the chart picture back; the Graphics tab makes it again.
    Press(IDC_DEVSCR_TAB_ACTIONLOG);
    EXPECT_EQ(pictures.DevPictures[DEVPIC_GRAPHICS_COLUMNS], nullptr);
    Press(IDC_DEVSCR_TAB_GRAPHICS);
    EXPECT_NE(pictures.DevPictures[DEVPIC_GRAPHICS_COLUMNS], nullptr);
    Surface back;
    ui::ComposeFrame(back);
    EXPECT_TRUE(back.Pixels() == first.Pixels());
    Close();
    EXPECT_EQ(pictures.SharedBitmapsLoaded.load(), 0);
    EXPECT_EQ(pictures.DevSkin, nullptr);
    EXPECT_EQ(pictures.DevKeyLayer, nullptr);
    for (int i = 0; i < DEVPIC_COUNT; ++i)
        EXPECT_EQ(pictures.DevPictures[i], nullptr) << "picture " << i;

    Open();  // the device remembers its tab
    Surface again;
    ui::ComposeFrame(again);
    EXPECT_TRUE(again.Pixels() == first.Pixels());
}

// A screen draws with the set of pictures its owner gave it: a screen of
// another owner loads and frees its own set, draws the same frame from it,
// and leaves the test program's set as it was.
TEST_F(ScreenTest, AScreenLoadsDrawsAndFreesTheSetItWasGiven) {
    DeviceScreenPictures& shared = TestScreenPictures();
    shared.FreeSharedBitmaps();  // what tests without a screen window left
    DeviceScreenPictures own;
    Surface mine;
    {
        CInfoSettingsDlg screen(TestProgram(), own, TheSettings(), TheUserSession(), nullptr);
        screen.SetDevice(&Device());
        ASSERT_TRUE(screen.Create(IDD_INFO_SETTINGS, nullptr));
        ui::WaitIdle();
        EXPECT_EQ(own.SharedBitmapsLoaded.load(), 1);
        EXPECT_NE(own.DevSkin, nullptr);
        EXPECT_EQ(own.LiveCount(), 1);
        EXPECT_EQ(shared.SharedBitmapsLoaded.load(), 0);
        EXPECT_EQ(shared.DevSkin, nullptr);
        ui::ComposeFrame(mine);
        screen.DestroyWindow();
        ui::WaitIdle();
        EXPECT_EQ(own.SharedBitmapsLoaded.load(), 0);
        EXPECT_EQ(own.DevSkin, nullptr);
    }
    EXPECT_EQ(own.LiveCount(), 0);

    Open();
    EXPECT_EQ(shared.SharedBitmapsLoaded.load(), 1);
    Surface theirs;
    ui::ComposeFrame(theirs);
    EXPECT_NE(mine.Row(3)[3], 0u);  // the skin's header is drawn
    EXPECT_TRUE(mine.Pixels() == theirs.Pixels());
}

TEST_F(ScreenTest, KeysFollowTheTab) {
    TheUserSession().CurrentUserLevel = 4;
    GiveRecords(Device(), 20);
    Open();
    struct Case {
        int tabKey;
        bool settings, paging, chart, actions;
    };
    const Case cases[] = {
        {IDC_DEVSCR_TAB_GRAPHICS, false, false, true, false}, {IDC_DEVSCR_TAB_ACTIONLOG, false, false, false, false},
        {IDC_DEVSCR_TAB_DATALOG, false, false, false, false}, {IDC_DEVSCR_TAB_MAINTENANCE, false, true, false, true},
        {IDC_DEVSCR_TAB_INFO, true, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tabKey);
        Press(c.tabKey);
        EXPECT_EQ(Visible(IDC_DEVSCR_SETTINGS), c.settings);
        EXPECT_EQ(Visible(IDC_DEVSCR_PREV_PAGE), c.paging);
        EXPECT_EQ(Visible(IDC_DEVSCR_NEXT_PAGE_BIG), c.paging);
        EXPECT_EQ(Visible(IDC_DEVSCR_GRAPHICS_AREA), c.chart);
        for (int i = 0; i < ROWS_PER_PAGE; ++i)
            EXPECT_EQ(Visible(IDC_DEVSCR_ACTION0 + i) && Enabled(IDC_DEVSCR_ACTION0 + i), c.actions) << i;
    }
    // A sensor's Graphics tab has the Settings key (its segment choice).
    Close();
    DeviceParts::Identity(Device()).m_nDeviceClass = DEVCLASS_SENSOR;
    Open();
    Press(IDC_DEVSCR_TAB_GRAPHICS);
    EXPECT_TRUE(Visible(IDC_DEVSCR_SETTINGS));
}

TEST_F(ScreenTest, TheDeviceRemembersTabAndInformationPageAcrossOpenings) {
    GiveRecords(Device(), 20);  // 4 pages
    Device().SetDevState(DEVSTATE_RUNNING);
    Open();
    EXPECT_EQ(dlg->Tab(), TAB_INFORMATION);
    EXPECT_EQ(dlg->Page(), 1);
    Press(IDC_DEVSCR_NEXT_PAGE);
    Press(IDC_DEVSCR_NEXT_PAGE);
    Close();
    Open();
    EXPECT_EQ(dlg->Page(), 3);
    Press(IDC_DEVSCR_TAB_ACTIONLOG);
    Close();
    Open();
    EXPECT_EQ(dlg->Tab(), TAB_ACTION_LOG);
    Press(IDC_DEVSCR_TAB_INFO);
    EXPECT_EQ(dlg->Page(), 3);
    Close();
    // Fewer records now: the remembered page is lowered to the last one.
    GiveRecords(Device(), 7);
    Open();
    EXPECT_EQ(dlg->Page(), 2);
    EXPECT_EQ(DeviceParts::Requests(Device()).m_nRefreshPage.load(), 1);
    Close();
    // A re-initialised device starts again on Information page 1.
    Device().Init();
    DeviceParts::Identity(Device()).m_nDeviceClass = DEVCLASS_NEUTRALISER;
    GiveRecords(Device(), 20);
    Open();
    EXPECT_EQ(dlg->Tab(), TAB_INFORMATION);
    EXPECT_EQ(dlg->Page(), 1);
}

// ---- commands ------------------------------------------------------------------------------------

TEST_F(ScreenTest, PageKeysAreSilentAtTheEnds) {
    GiveRecords(Device(), 13);  // 3 pages
    Open();
    ClickCounter clicks;
    struct Step {
        int key;
        int page;
        size_t clicks;
    };
    const Step steps[] = {
        {IDC_DEVSCR_PREV_PAGE, 1, 0},     {IDC_DEVSCR_PREV_PAGE_BIG, 1, 0}, {IDC_DEVSCR_NEXT_PAGE, 2, 1},
        {IDC_DEVSCR_NEXT_PAGE_BIG, 3, 2}, {IDC_DEVSCR_NEXT_PAGE, 3, 2},     {IDC_DEVSCR_NEXT_PAGE_BIG, 3, 2},
        {IDC_DEVSCR_PREV_PAGE_BIG, 2, 3},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.key);
        Press(s.key);
        EXPECT_EQ(dlg->Page(), s.page);
        EXPECT_EQ(DeviceParts::Requests(Device()).m_nRefreshPage.load(), s.page - 1);
        EXPECT_EQ(clicks.Clicks(), s.clicks);
    }
}

TEST_F(ScreenTest, StandbyRunAsksForTheOtherModeAndNothingWhileTheFieldbusHasControl) {
    struct Case {
        uint8_t status;
        int fieldbus;
        uint8_t mode;  // the control byte's mode bits afterwards
        int request;
        size_t clicks;
    };
    const Case cases[] = {
        {0x02, 0, CONTROL_MODE_STANDBY, 1, 1},  // running: standby
        {0x01, 0, CONTROL_MODE_RUN, 1, 1},      // standby: run
        {0x00, 0, CONTROL_MODE_RUN, 1, 1},      // without a mode: run
        {0x02, 1, CONTROL_MODE_STANDBY, 0, 0},  // the fieldbus has control: nothing at all
    };
    Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "status " << int(c.status) << " fieldbus " << c.fieldbus);
        DeviceParts::Status(Device()).m_StatusByte = c.status;
        DeviceParts::Requests(Device()).m_ControlByte = c.fieldbus ? CONTROL_MODE_STANDBY : 0;
        DeviceParts::Requests(Device()).m_bSetControlReq = 0;
        TestProgram().Run.GlobalRunState = GLOBAL_RUN_ALL_RUN;
        Fieldbus.FieldbusActive = c.fieldbus;
        ClickCounter clicks;
        Press(IDC_DEVSCR_STANDBY_RUN);
        EXPECT_EQ(DeviceParts::Requests(Device()).m_ControlByte.load() & CONTROL_MODE_MASK, c.mode);
        EXPECT_EQ(DeviceParts::Requests(Device()).m_bSetControlReq.load(), c.request);
        EXPECT_EQ(TestProgram().Run.GlobalRunState.load(), c.fieldbus ? GLOBAL_RUN_ALL_RUN : GLOBAL_RUN_INDIVIDUAL);
        EXPECT_EQ(clicks.Clicks(), c.clicks);
    }
}

TEST_F(ScreenTest, SettingsModeByLevelAndTheTabCaption) {
    GiveRecords(Device(), 3);
    Device().EditRecord(1, [&](ParamRecord& rec) { rec.RD_WR = PARAM_RDWR_READ; });  // read-only: no edit key
    struct Case {
        int level;
        bool settings;
    };
    for (const Case& c : {Case{2, true}, Case{5, true}, Case{8, false}, Case{9, false}}) {
        SCOPED_TRACE(c.level);
        TheUserSession().CurrentUserLevel = c.level;
        Open();
        Press(IDC_DEVSCR_SETTINGS);
        EXPECT_EQ(DeviceScreenTestAccess::SettingsMode(*dlg) != 0, c.settings);
        // Records default to edit level 4 without a description library.
        EXPECT_EQ(Visible(IDC_DEVSCR_EDIT0), c.settings && c.level >= 4);
        EXPECT_FALSE(Visible(IDC_DEVSCR_EDIT0 + 1));
        EXPECT_EQ(Visible(IDC_DEVSCR_EDIT0 + 2), c.settings && c.level >= 4);
        Press(IDC_DEVSCR_SETTINGS);
        EXPECT_FALSE(DeviceScreenTestAccess::SettingsMode(*dlg));
        Close();
    }
}

}  // namespace
