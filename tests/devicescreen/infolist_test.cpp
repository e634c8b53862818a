// The Information list by user level and mode, the page-by-page refresh
// requests and the 100 ms supervision of the other units.
#include <algorithm>
#include <filesystem>
#include <vector>

#include "device/deviceparts.h"
#include "device/refreshlist.h"
#include "platform/testroot.h"

#include "tests/devicescreen/screen_fixture.h"
#include "tests/support/devicescreen_test_access.h"
#include "tests/support/test_program.h"

namespace {

std::vector<uint32_t> ListedQids() {
    std::vector<uint32_t> qids;
    for (const auto& entry : TestProgram().Refresh.RefreshParamList) {
        const ParamRecord* r = entry.load();
        if (!r)
            break;
        qids.push_back(r->QID);
    }
    return qids;
}

using Q = std::vector<uint32_t>;

TEST_F(ScreenTest, TheListShowsWhatEachLevelMaySeeInRecordOrder) {
    // QIDs 100-103, of which 101 and 103 are service records (levels 5/5
    // without a description library).
    GiveRecords(Device(), 4);
    Device().EditRecord(1, [&](ParamRecord& rec) { rec.RD_WR |= PARAM_RDWR_SERVICE; });
    Device().EditRecord(3, [&](ParamRecord& rec) { rec.RD_WR |= PARAM_RDWR_SERVICE; });
    struct Case {
        int level;
        Q qids;
    };
    const Case cases[] = {
        {0, {100, 102}}, {2, {100, 102}}, {4, {100, 102}}, {5, {100, 101, 102, 103}}, {9, {100, 101, 102, 103}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        TheUserSession().CurrentUserLevel = c.level;
        Open();
        EXPECT_EQ(ListedQids(), c.qids);
        EXPECT_EQ(DeviceParts::Requests(Device()).m_nRefreshCount.load(), c.qids.size());
        for (size_t i = 0; i < c.qids.size(); ++i)
            EXPECT_EQ(TestProgram().Refresh.RefreshParamList[i].load()->INDEX,
                      c.qids[i] - 100);  // its place in the records
        Close();
    }
}

TEST_F(ScreenTest, TheDevicesModeHidesRecords) {
    struct Case {
        uint8_t pid;
        uint32_t mode;
        Q hidden;
    };
    const Case cases[] = {
        {0x82, 1, {14, 17, 71, 89}},
        {0x82, 0, {15, 16, 71}},
        {0x82, 2, {14, 15, 17, 89}},
        {0x81, 1, {14, 17}},
        {0x81, 2, {}},
        {0x89, 0x10001, {14, 17, 71, 89}},  // low 16 bits
        {0x82, 7, {}},
        {0x76, 1, {}},
    };
    TheUserSession().CurrentUserLevel = 9;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << int(c.pid) << " mode " << c.mode);
        DeviceParts::Identity(Device()).m_nPID = c.pid;
        const uint32_t qids[] = {14, 15, 16, 17, 32, 71, 89, 90};
        GiveRecords(Device(), 8);
        for (int i = 0; i < 8; ++i)
            Device().EditRecord(i, [&](ParamRecord& rec) { rec.QID = qids[i]; });
        Device().EditRecord(4, [&](ParamRecord& rec) { rec.VALUE = c.mode; });
        Open();
        Q expected;
        for (uint32_t q : qids)
            if (std::find(c.hidden.begin(), c.hidden.end(), q) == c.hidden.end())
                expected.push_back(q);
        EXPECT_EQ(ListedQids(), expected);
        Close();
    }
}

TEST_F(ScreenTest, PageCountFollowsTheListedRecords) {
    for (auto [records, pages] : {std::pair{13, 3}, {12, 2}, {1, 1}, {0, 1}}) {
        SCOPED_TRACE(records);
        GiveRecords(Device(), records);
        Open();
        EXPECT_EQ(DeviceScreenTestAccess::InfoPages(*dlg), pages);
        EXPECT_EQ(dlg->PageCount(), pages);
        Close();
    }
}

TEST_F(ScreenTest, ARebuildThatShortensTheListClampsThePageAndTheRefresh) {
    TheUserSession().CurrentUserLevel = 5;
    GiveRecords(Device(), 18);  // 3 pages at level 5
    for (int i = 12; i < 18; ++i)
        Device().EditRecord(i, [&](ParamRecord& rec) { rec.RD_WR |= PARAM_RDWR_SERVICE; });
    Open();
    Press(IDC_DEVSCR_NEXT_PAGE);
    Press(IDC_DEVSCR_NEXT_PAGE);
    ASSERT_EQ(dlg->Page(), 3);
    ASSERT_EQ(DeviceParts::Requests(Device()).m_nRefreshPage.load(), 2);
    TheUserSession().CurrentUserLevel = 2;  // the service records go
    dlg->BuildVisibleParamList();
    EXPECT_EQ(DeviceScreenTestAccess::InfoPages(*dlg), 2);
    EXPECT_EQ(dlg->Page(), 2);
    EXPECT_EQ(DeviceParts::Requests(Device()).m_nRefreshPage.load(), 1);
    EXPECT_NE(dlg->RowRecord(0), nullptr);
}

// ---- the 100 ms supervision ---------------------------------------------------------------------

TEST_F(ScreenTest, TheShownPageAsksForOneValueEvery300Ms) {
    GiveRecords(Device(), 8);
    Open();
    std::vector<int> requests;
    for (int tick = 0; tick < 9; ++tick) {
        DeviceParts::Requests(Device()).m_bRefreshReq = 0;
        ui::AdvanceClock(100);
        requests.push_back(DeviceParts::Requests(Device()).m_bRefreshReq.load());
    }
    EXPECT_EQ(requests, (std::vector<int>{1, 0, 0, 1, 0, 0, 1, 0, 0}));

    // Not while an editor is open over the page, nor on another tab, nor
    // before the parameters are valid.
    for (int variant = 0; variant < 3; ++variant) {
        SCOPED_TRACE(variant);
        DeviceParts::Requests(Device()).m_nEditRow = variant == 0 ? 2 : -1;
        DeviceParts::Params(Device()).m_bParamsValid = variant == 2 ? 0 : 1;
        if (variant == 1)
            Press(IDC_DEVSCR_TAB_ACTIONLOG);
        int any = 0;
        for (int tick = 0; tick < 6; ++tick) {
            DeviceParts::Requests(Device()).m_bRefreshReq = 0;
            ui::AdvanceClock(100);
            any |= DeviceParts::Requests(Device()).m_bRefreshReq.load();
        }
        EXPECT_EQ(any, 0);
        if (variant == 1)
            Press(IDC_DEVSCR_TAB_INFO);
    }
}

// A closed screen leaves no refresh behind: a request still pending would
// have the link read the list after the screen (and, for the System screen,
// the records it owns) is gone.
TEST_F(ScreenTest, AClosedScreenLeavesNoRefreshBehind) {
    GiveRecords(Device(), 8);
    Open();
    ui::AdvanceClock(100);
    ASSERT_EQ(DeviceParts::Requests(Device()).m_bRefreshReq.load(), 1);
    ASSERT_NE(TestProgram().Refresh.RefreshParamList[0].load(), nullptr);
    Close();
    EXPECT_EQ(DeviceParts::Requests(Device()).m_bRefreshReq.load(), 0);
    EXPECT_EQ(DeviceParts::Requests(Device()).m_nRefreshCount.load(), 0);
    EXPECT_EQ(TestProgram().Refresh.RefreshParamList[0].load(), nullptr);
}

TEST_F(ScreenTest, OtherUnitsAlarmsAndWarningsWithinOneTick) {
    Open();
    CZTDevice& other = PortDevices[8];  // unit 9
    DeviceParts::Identity(other).m_nPID = 0x75;
    struct Case {
        int state;
        uint8_t status;
        int alarm, warning;
    };
    const Case cases[] = {
        {DEVSTATE_STANDBY, 0x01, 0, 0}, {DEVSTATE_STANDBY, 0x05, 0, 1},   {DEVSTATE_RUNNING, 0x0A, 1, 0},
        {DEVSTATE_LOST, 0x00, 1, 0},    {DEVSTATE_RESTARTED, 0x01, 0, 1}, {DEVSTATE_RESTARTED, 0x08, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "state " << c.state << " status " << int(c.status));
        // From a healthy installation, one tick after the change arrived.
        other.SetDevState(DEVSTATE_STANDBY);
        DeviceParts::Status(other).m_StatusByte = 0x01;
        ui::AdvanceClock(100);
        other.SetDevState(c.state);
        DeviceParts::Status(other).m_StatusByte = c.status;
        ui::AdvanceClock(100);
        EXPECT_EQ(DeviceScreenTestAccess::OtherAlarm(*dlg), c.alarm);
        if (!c.alarm) {
            EXPECT_EQ(DeviceScreenTestAccess::OtherWarning(*dlg), c.warning);
        }
    }
    // The shown device itself never counts.
    other.SetDevState(DEVSTATE_STANDBY);
    DeviceParts::Status(other).m_StatusByte = 0x01;
    Device().SetDevState(DEVSTATE_LOST);
    ui::AdvanceClock(100);
    EXPECT_EQ(DeviceScreenTestAccess::OtherAlarm(*dlg), 0);
    // A main unit's own summary.
    DeviceParts::MainUnit(MainDevices[1]).m_bWarn = 1;
    ui::AdvanceClock(100);
    EXPECT_EQ(DeviceScreenTestAccess::MainWarning(*dlg), 1);
    DeviceParts::MainUnit(MainDevices[1]).m_bAlrm = 1;
    ui::AdvanceClock(100);
    EXPECT_EQ(DeviceScreenTestAccess::MainAlarm(*dlg), 1);
    DeviceParts::MainUnit(MainDevices[1]).m_bWarn = DeviceParts::MainUnit(MainDevices[1]).m_bAlrm = 0;
}

TEST_F(ScreenTest, BarCalibrationProgressInStepsOfTen) {
    DeviceParts::Identity(Device()).m_nPID = 0x77;
    Open();
    std::vector<int> shown;
    for (int countdown : {1500, 1300, 1100, 700, 100, 0}) {
        DeviceParts::LinkState(Device()).m_nCalibCntr = static_cast<uint16_t>(countdown);
        ui::AdvanceClock(100);
        shown.push_back(DeviceScreenTestAccess::CalibProgress(*dlg));
    }
    // The last value stays once the countdown has ended.
    EXPECT_EQ(shown, (std::vector<int>{0, 10, 20, 40, 70, 70}));
}

TEST_F(ScreenTest, TheStatusKeysFollowTheDevicesMode) {
    GiveRecords(Device(), 13);
    Open();
    ASSERT_TRUE(Visible(IDC_DEVSCR_SETTINGS));
    DeviceParts::Status(Device()).m_StatusByte = 0x00;  // no mode reported
    ui::AdvanceClock(100);
    for (int id : {IDC_DEVSCR_SETTINGS, IDC_DEVSCR_PREV_PAGE, IDC_DEVSCR_NEXT_PAGE, IDC_DEVSCR_PREV_PAGE_BIG,
                   IDC_DEVSCR_NEXT_PAGE_BIG})
        EXPECT_FALSE(Visible(id)) << id;
    Device().SetDevState(DEVSTATE_LOST);
    DeviceParts::Status(Device()).m_WarningMask = 1;  // a change, so the keys are looked at again
    ui::AdvanceClock(100);
    EXPECT_TRUE(Visible(IDC_DEVSCR_SETTINGS));
    EXPECT_TRUE(Visible(IDC_DEVSCR_NEXT_PAGE));
}

TEST_F(ScreenTest, TheUsbStickIsLookedUpByTheTimerOnThePanelsMaintenanceTab) {
    DeviceParts::Identity(Device()).m_nDeviceClass = DEVCLASS_PANEL;
    TheUserSession().CurrentUserLevel = 4;
    // A panel folder of its own, without a stick at first; the pictures and
    // texts are loaded already.
    TempPanelRoot root({L"\\Flash"});
    const std::string stick = root.HostPath("HardDisk");
    Open();
    Press(IDC_DEVSCR_TAB_MAINTENANCE);
    ui::AdvanceClock(100);
    EXPECT_EQ(DeviceScreenTestAccess::BackupDiskPresent(*dlg), 0);
    std::filesystem::create_directories(stick + "/BackupHMI");
    ui::AdvanceClock(100);
    EXPECT_EQ(DeviceScreenTestAccess::BackupDiskPresent(*dlg), 1);
    std::filesystem::remove_all(stick);
    ui::AdvanceClock(100);
    EXPECT_EQ(DeviceScreenTestAccess::BackupDiskPresent(*dlg), 0);
    Close();
}

}  // namespace

namespace {

TEST_F(ScreenTest, AWarningOfTheShownDeviceIsOnTheScreenWithinOneTick) {
    Open();
    Press(IDC_DEVSCR_TAB_ACTIONLOG);  // no periodic redraw on this tab
    ui::AdvanceClock(200);            // the tab's deferred redraw is done
    const unsigned before = ui::FrameSerial();
    ui::AdvanceClock(200);
    ASSERT_EQ(ui::FrameSerial(), before);  // an idle screen draws nothing
    // The poll thread stores the device's warning.
    DeviceParts::Status(Device()).m_WarningMask = 0x8;
    DeviceParts::Status(Device()).m_StatusByte = 0x05;
    ui::AdvanceClock(100);
    EXPECT_EQ(DeviceScreenTestAccess::ShownWarnings(*dlg), 0x8u);
    EXPECT_EQ(DeviceScreenTestAccess::ShownStatus(*dlg), 0x05);
    EXPECT_NE(ui::FrameSerial(), before);  // and the screen was drawn again
}

}  // namespace
