// The panel's own parameters: the table, load and store, live values, and the
// System screen's set-up and apply steps.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "core/password.h"
#include "core/settings.h"
#include "core/sysservices.h"
#include "device/deviceparts.h"
#include "device/globals.h"
#include "device/sysparams.h"
#include "device/ztdevice.h"
#include "tests/support/test_link.h"
#include "test_measured_support.h"
#include "tests/support/test_program.h"

namespace {

using devtest::W;

// The fixture holds one device marked as the panel and attached to the link that TestLink
// provides. Tests change the settings, load them into the device's records, edit the records and
// store them back. Row numbers in these tests are positions in SysParamTable, not QIDs: row 6, for
// example, carries QID 38.
class SysParams : public ::testing::Test, protected TestLink {
protected:
    // The link must be attached before a load or store, because the records take their values from
    // the settings and session of the attached link.
    void SetUp() override {
        panel_ = std::make_unique<CZTDevice>();
        panel_->AttachLink(link);
        DeviceParts::Identity(*panel_).m_nDeviceClass = DEVCLASS_PANEL;
        DeviceParts::Identity(*panel_).m_nPID = 0x71;
    }
    // The tests write straight into process-wide settings and counters, so both resets run after
    // each test to keep its values from reaching the next one.
    void TearDown() override {
        ResetDeviceGlobalsForTest(TestProgram(), TestPopupRequests());
        ResetSettingsForTest();
    }
    // The result refers to the record inside the device, not to a copy, so the same row shows a
    // new value after a load or an edit.
    const ParamRecord& Row(int i) { return DeviceParts::Params(*panel_).m_Params[i]; }

    // Declared before panel_, so it is destroyed after it: the folder is still there while the
    // device goes.
    testsupport::TempPanel folder_;
    std::unique_ptr<CZTDevice> panel_;
};

// The other tests address records by row number, so moving, adding or removing a table row breaks
// them as well as this list.
TEST(SysParamTable, RowsAndOrder) {
    // With the array sized by SYS_PARAM_COUNT, a surplus QID here does not compile, and a missing
    // one becomes 0 and fails the comparison.
    const uint32_t qids[SYS_PARAM_COUNT] = {1,  2,  3,  5,  49, 50, 38, 82, 58, 35, 11, 34, 46, 39, 59, 32, 33,
                                            43, 44, 36, 40, 41, 42, 12, 37, 29, 62, 74, 69, 70, 71, 48, 78, 83,
                                            45, 60, 75, 76, 77, 72, 80, 47, 51, 52, 53, 54, 55, 56, 57};
    for (int i = 0; i < SYS_PARAM_COUNT; ++i) {
        EXPECT_EQ(SysParamTable[i].QID, qids[i]) << i;
        // The table carries no names. SetupAndApply gets the one for QID 38 through
        // GetQIDNameAndUnit.
        EXPECT_EQ(SysParamTable[i].name, nullptr);
    }
    // Read-only rows: 2, 10, 13, 19, 23, 24, 26 to 30, 42 to 48.
    std::string readOnly;
    // Gathering the row numbers in one string makes a failure show the whole read-only set instead
    // of a single row.
    for (int i = 0; i < SYS_PARAM_COUNT; ++i)
        if ((SysParamTable[i].RD_WR & PARAM_RDWR_WRITE) == 0)
            readOnly += std::to_string(i) + " ";
    EXPECT_EQ(readOnly, "2 10 13 19 23 24 26 27 28 29 30 42 43 44 45 46 47 48 ");
}

TEST_F(SysParams, LoadFillsEveryRecord) {
    std::strcpy(TheSettings().DeviceName, "Press 3");
    TheSettings().LogFileTimeInterval = 13;
    // The port goes into a 16-bit record value, so -1 must load as 65535 in row 34 and not as
    // 0xFFFFFFFF.
    TheSettings().RS485Comport = -1;
    TheSettings().BuzzerFrequency = 4000;
    // A number above the signed 32-bit range shows whether row 25 stays unsigned all the way.
    TheSettings().SerialNumber = 0xFFFFFFFEu;
    Counters.QlxMsgCount = 77;
    // Of 0x1104 only 0x04 reaches row 13, which therefore has to read 4.
    TheUserSession().CurrentUserLevel = 0x1104;  // shown through its low byte
    // This leftover has to disappear: row 9 has no number to show, so the load must replace the 5
    // with SYS_PARAM_NO_VALUE.
    panel_->EditRecord(9, [](ParamRecord& r) { r.VALUE = 5; });
    panel_->LoadSysParams();
    EXPECT_EQ(DeviceParts::Params(*panel_).m_nParams.load(), SYS_PARAM_COUNT);
    EXPECT_EQ(DeviceParts::Params(*panel_).m_bParamsValid.load(), 1);

    struct Case {
        int row;
        uint32_t qid;
        int32_t type;
        uint32_t value;
        const char* text;
    };
    // A row carries either a number or a text. Text rows hold SYS_PARAM_NO_VALUE as their number,
    // and number rows have an empty text. Rows 9, 10, 15 and 19 have neither here.
    const Case cases[] = {
        {0, 1, 9, SYS_PARAM_NO_VALUE, "Press 3"},
        {2, 3, 9, SYS_PARAM_NO_VALUE, "Ostrel Manager"},
        {3, 5, 1, 1, ""},
        {6, 38, 4, 13, ""},
        {9, 35, 21, SYS_PARAM_NO_VALUE, ""},
        {10, 11, 18, SYS_PARAM_NO_VALUE, ""},
        {13, 39, 4, 4, ""},
        {15, 32, 17, SYS_PARAM_NO_VALUE, ""},
        {19, 36, 9, SYS_PARAM_NO_VALUE, ""},
        {21, 41, 6, 4000, ""},
        {23, 12, 9, SYS_PARAM_NO_VALUE, "V1.4.7"},
        {25, 29, 8, 0xFFFFFFFEu, ""},
        {34, 45, 6, 65535, ""},
        {42, 51, 8, 77, ""},
    };
    for (const Case& c : cases) {
        const ParamRecord& r = Row(c.row);
        EXPECT_EQ(r.QID, c.qid) << c.row;
        EXPECT_EQ(r.TYPE, c.type) << c.row;
        EXPECT_EQ(r.VALUE, c.value) << c.row;
        EXPECT_EQ(r.TextValue(), c.text) << c.row;
    }
    EXPECT_EQ(Row(6).INDEX, 4);
    EXPECT_EQ(Row(6).VIEW_AS, 16);
    EXPECT_EQ(Row(6).VALUE_MIN, 1u);
    EXPECT_EQ(Row(6).VALUE_MAX, 60u);
    EXPECT_EQ(Row(25).VALUE_MAX, 0xFFFFFFFFu);
    EXPECT_EQ(Row(17).NR_OF_ELEM, 8);
    EXPECT_EQ(Row(4).RD_WR, 19);

    // Loading twice gives the same records.
    ParamRecord first[SYS_PARAM_COUNT];
    // The comparison is bytewise and so covers padding and whatever follows the end of a text. A
    // load that left changing bytes there would fail even with equal fields.
    std::memcpy(first, DeviceParts::Params(*panel_).m_Params.data(), sizeof first);
    panel_->LoadSysParams();
    EXPECT_EQ(std::memcmp(first, DeviceParts::Params(*panel_).m_Params.data(), sizeof first), 0);
}

// A password row shows an empty text when no password is set and eight stars when one is. What a
// store does with the row depends on whether it was typed into, not on its text.
TEST_F(SysParams, PasswordRowsNeverCarryTheHash) {
    ASSERT_TRUE(SetSettingPassword(TheSettings(), PasswordSetting::Expert, CString(L"secret")));
    panel_->LoadSysParams();
    EXPECT_EQ(Row(15).TextValue(), "");          // no Advanced password
    EXPECT_EQ(Row(16).TextValue(), "********");  // Expert is set
    EXPECT_EQ(Row(18).TextValue(), "");
    // A copy is needed because the stores below may write the setting itself.
    const std::string hash = TheSettings().ExpertPassword;
    // Stored back unchanged: the password stays.
    panel_->StoreSysParams();
    // Row 16 holds the stars at this point. Storing the text of an untyped row would make the
    // stars the password.
    EXPECT_EQ(std::string(TheSettings().ExpertPassword), hash);
    // A row's text changed by other means than typing (here a raw edit of
    // the record, as a restore or the list's properties edit records) keeps
    // the password: only the editor's typing marks a row.
    panel_->EditRecord(16, [](ParamRecord& r) { r.SetTextValue("other"); });
    panel_->StoreSysParams();
    EXPECT_EQ(std::string(TheSettings().ExpertPassword), hash);
    // A new text of the whole 20 characters typed becomes the new password;
    // an empty one typed clears. (This test once changed the rows by raw
    // record edits: the rows now change only where they were typed into.)
    panel_->LoadSysParams();
    // The load just before brings row 16 back from the raw text "other", so both rows start from
    // the settings and only the typing counts.
    panel_->TypeSysParamPassword(Row(16), "abcdefghijklmnopqrst");
    panel_->TypeSysParamPassword(Row(15), "");
    panel_->StoreSysParams();
    EXPECT_TRUE(VerifySettingPassword(TheSettings(), PasswordSetting::Expert, CString(L"abcdefghijklmnopqrst")));
    EXPECT_TRUE(IsSettingPasswordEmpty(TheSettings(), PasswordSetting::Advanced));
    // The setting must not contain the typed characters in readable form.
    EXPECT_EQ(std::string(TheSettings().ExpertPassword).find("abcdefghijklmnopqrst"), std::string::npos);
    // Eight stars typed are the password, as any other text; stored once, the
    // row is unedited again.
    panel_->TypeSysParamPassword(Row(16), "********");
    panel_->StoreSysParams();
    // The stars are also what the row shows for an unseen password. A store that took them to mean
    // "unchanged" would drop this entry, so it has to rely on the mark left by typing.
    EXPECT_TRUE(VerifySettingPassword(TheSettings(), PasswordSetting::Expert, CString(L"********")));
    EXPECT_FALSE(VerifySettingPassword(TheSettings(), PasswordSetting::Expert, CString(L"abcdefghijklmnopqrst")));
    const std::string stars = TheSettings().ExpertPassword;
    // The first store used up the mark, so a second one with nothing typed must leave the stored
    // text as it is.
    panel_->StoreSysParams();
    EXPECT_EQ(std::string(TheSettings().ExpertPassword), stars);
}

// Edits go into writable and read-only rows alike, followed by a single store. The expectations
// then show which edits arrived and how a value is fitted to the width of its row.
TEST_F(SysParams, StoreWritesOnlyWritableRows) {
    TheSettings().RS485Comport = -1;
    // The bit above the low 16 is there to be overwritten. The 4 stored from row 12 must replace
    // the whole setting, giving 4 and not 0x10004.
    TheSettings().RealtimeScreenRefresh = 0x10003;
    panel_->LoadSysParams();
    panel_->EditRecord(34, [](ParamRecord& r) { r.VALUE = 1; });                // IBus comport
    panel_->EditRecord(13, [](ParamRecord& r) { r.VALUE = 10; });               // Userlevel: read-only
    panel_->EditRecord(17, [](ParamRecord& r) { r.SetTextValue("service"); });  // Remote FTP username
    panel_->EditRecord(0, [](ParamRecord& r) { r.SetTextValue("Winder 12345678901"); });
    // The value is cut to its low byte, 0xFF, and is not held to the row's maximum of 60: the
    // store applies the width, not the range.
    panel_->EditRecord(6, [](ParamRecord& r) { r.VALUE = 0x1FF; });  // 8 bits wide
    panel_->EditRecord(12, [](ParamRecord& r) { r.VALUE = 4; });     // 16 bits wide into a 32-bit setting
    panel_->EditRecord(42, [](ParamRecord& r) { r.VALUE = 5; });     // counter: read-only
    panel_->EditRecord(26, [](ParamRecord& r) { r.VALUE = 9; });     // memory load: read-only
    panel_->EditRecord(7, [](ParamRecord& r) { r.VALUE = 3; });
    panel_->EditRecord(3, [](ParamRecord& r) { r.VALUE = 0; });
    panel_->StoreSysParams();
    EXPECT_EQ(TheSettings().RS485Comport.load(), 1);
    // The edit of row 13 to 10 is dropped, so the session's level is still 0.
    EXPECT_EQ(TheUserSession().CurrentUserLevel.load(), 0);
    EXPECT_STREQ(TheSettings().RemoteUsername, "service");
    EXPECT_STREQ(TheSettings().DeviceName, "Winder 12345678901");
    EXPECT_EQ(TheSettings().LogFileTimeInterval.load(), 0xFF);
    EXPECT_EQ(TheSettings().RealtimeScreenRefresh.load(), 4u);
    EXPECT_EQ(Counters.QlxMsgCount.load(), 0u);
    EXPECT_EQ(TheSettings().ActLogLevel.load(), 3);
    EXPECT_EQ(TheSettings().Logging.load(), 0);
    EXPECT_EQ(TheSettings().DataLogging().load(), 0);
    // Row 34 edited to 2 reads back as 2.
    panel_->EditRecord(34, [](ParamRecord& r) { r.VALUE = 2; });
    // The load overwrites the record from the settings, so the 2 read afterwards must have passed
    // through the stored setting.
    panel_->StoreSysParams();
    panel_->LoadSysParams();
    EXPECT_EQ(Row(34).VALUE, 2u);
    // Date/time is never stored and never traced.
    EXPECT_EQ(folder_.TraceText().find("[ERROR::SysPar]"), std::string::npos);
}

// A panel object wired to a link of its own settings and session reads and
// writes those, and leaves the process's as they are.
TEST_F(SysParams, RecordsFollowTheSettingsOfTheirLink) {
    // Settings and session are declared before the link built on them, so they are destroyed after
    // it.
    auto settings = std::make_unique<PanelSettings>();
    auto session = std::make_unique<UserSession>();
    auto own =
        std::make_unique<DeviceLink>(TestProgram(), TestPopupRequests(), *settings, *session, TheServiceValues());
    panel_->AttachLink(*own);
    std::strcpy(settings->DeviceName, "Press 7");
    settings->Buzzer = 1;
    session->CurrentUserLevel = USER_LEVEL_ENGINEERING;
    // The process's values differ from the link's in all three places, so a read from the wrong
    // side shows up at once.
    std::strcpy(TheSettings().DeviceName, "Process");
    TheSettings().Buzzer = 0;
    TheUserSession().CurrentUserLevel = USER_LEVEL_BASIC;
    panel_->LoadSysParams();
    EXPECT_EQ(Row(0).TextValue(), "Press 7");
    EXPECT_EQ(Row(20).VALUE, 1u);
    EXPECT_EQ(Row(13).VALUE, static_cast<uint32_t>(USER_LEVEL_ENGINEERING));

    panel_->EditRecord(0, [](ParamRecord& r) { r.SetTextValue("Press 8"); });
    panel_->EditRecord(20, [](ParamRecord& r) { r.VALUE = 0; });
    panel_->StoreSysParams();
    EXPECT_STREQ(settings->DeviceName, "Press 8");
    EXPECT_EQ(settings->Buzzer.load(), 0);
    EXPECT_STREQ(TheSettings().DeviceName, "Process");
    // After the first store both buzzer settings are 0 and cannot be told apart. Storing a 1 shows
    // that only the link's own setting is written.
    panel_->EditRecord(20, [](ParamRecord& r) { r.VALUE = 1; });
    panel_->StoreSysParams();
    EXPECT_EQ(settings->Buzzer.load(), 1);
    EXPECT_EQ(TheSettings().Buzzer.load(), 0);
    uint32_t level = 0;
    // Live values are asked for by QID, not by row: 39 is the user level in row 13.
    ASSERT_TRUE(GetSysParamLiveValue(*own, 39, level));
    EXPECT_EQ(level, static_cast<uint32_t>(USER_LEVEL_ENGINEERING));
    // The panel belongs to the fixture and outlives the local link, so it goes back to the
    // fixture's link before that one is destroyed.
    panel_->AttachLink(link);
}

// Load and store act on the panel only. For a device with another class and PID, both must leave
// records and settings untouched.
TEST_F(SysParams, OtherDevicesAreLeftAlone) {
    auto port = std::make_unique<CZTDevice>();
    DeviceParts::Identity(*port).m_nDeviceClass = DEVCLASS_NEUTRALISER;
    DeviceParts::Identity(*port).m_nPID = 0x76;
    // A load would put QID 1 into row 0, so the 99 shows whether one took place.
    port->EditRecord(0, [&](ParamRecord& rec) { rec.QID = 99; });
    port->LoadSysParams();
    EXPECT_EQ(DeviceParts::Params(*port).m_Params[0].QID, 99u);
    EXPECT_EQ(DeviceParts::Params(*port).m_nParams.load(), 0);
    port->EditRecord(34, [&](ParamRecord& rec) { rec.VALUE = 1; });
    // The record says 1 and the setting 2, so a store that went through would be seen.
    TheSettings().RS485Comport = 2;
    port->StoreSysParams();
    EXPECT_EQ(TheSettings().RS485Comport.load(), 2);
    // Either mark is enough.
    DeviceParts::Identity(*port).m_nPID = 0x71;
    // The class is still that of a neutraliser here, so the PID 0x71 alone makes the load fill the
    // records.
    port->LoadSysParams();
    EXPECT_EQ(DeviceParts::Params(*port).m_nParams.load(), SYS_PARAM_COUNT);
}

TEST_F(SysParams, LiveValuesOfTheCountersAndMemory) {
    panel_->LoadSysParams();
    EXPECT_TRUE(Row(42).IsLive());
    EXPECT_TRUE(Row(26).IsLive());
    EXPECT_FALSE(Row(34).IsLive());
    // The sources change after the load, so the records are out of date and the right answers can
    // only come from the counters and memory figures themselves.
    Counters.QlxMsgCount = 1234;
    MemoryStatistics m{};
    m.memoryLoad = 42;
    m.heapKBytes = 300;
    m.freeMemory = 5000;
    TheServiceValues().MemoryStats.Set(m);
    uint32_t v = 0;
    ASSERT_TRUE(GetSysParamLiveValue(link, 51, v));
    EXPECT_EQ(v, 1234u);
    ASSERT_TRUE(GetSysParamLiveValue(link, 62, v));
    EXPECT_EQ(v, 42u);
    ASSERT_TRUE(GetSysParamLiveValue(link, 74, v));
    EXPECT_EQ(v, 300u);
    ASSERT_TRUE(GetSysParamLiveValue(link, 71, v));
    EXPECT_EQ(v, 5000u);
    // QID 35 has a row that is not live, and 999 has no row at all. Both are refused.
    EXPECT_FALSE(GetSysParamLiveValue(link, 35, v));
    EXPECT_FALSE(GetSysParamLiveValue(link, 999, v));
    // These figures belong to the process, so they are set back to zero for the tests that follow.
    TheServiceValues().MemoryStats.Set(MemoryStatistics{});
}

// A link given service values of its own shows their memory figures, not
// the process's.
TEST_F(SysParams, MemoryFiguresAreThoseOfTheLink) {
    auto services = std::make_unique<ServiceValues>();
    auto own =
        std::make_unique<DeviceLink>(TestProgram(), TestPopupRequests(), TheSettings(), TheUserSession(), *services);
    MemoryStatistics m{};
    m.memoryLoad = 42;
    services->MemoryStats.Set(m);
    // The same structure is reused with another load: 42 belongs to the link and 7 to the process,
    // and both the record and the live value must give 42.
    m.memoryLoad = 7;
    TheServiceValues().MemoryStats.Set(m);
    panel_->AttachLink(*own);
    panel_->LoadSysParams();
    EXPECT_EQ(Row(26).VALUE, 42u);
    uint32_t v = 0;
    ASSERT_TRUE(GetSysParamLiveValue(*own, 62, v));
    EXPECT_EQ(v, 42u);
    // The local link goes at the end of this test while the panel lives on, so the fixture's link
    // is attached again.
    panel_->AttachLink(link);
    TheServiceValues().MemoryStats.Set(MemoryStatistics{});
}

// This test runs without the fixture and does its own cleaning up at the end.
TEST(PanelDevice, SetupAndApply) {
    devtest::CataloguePanel catalogues;
    auto panel = std::make_unique<CZTDevice>();
    // Row 60 lies beyond the table's 49 rows. Clearing it shows that the set-up empties the unused
    // records too, not just those a load fills.
    panel->EditRecord(60, [&](ParamRecord& rec) { rec.QID = 7; });  // cleared by the set-up
    TheSettings().Buzzer = 1;
    DeviceParts::Status(*panel).m_StatusByte = 0;
    SetupPanelDevice(*panel);
    EXPECT_STREQ(DeviceParts::Identity(*panel).m_szDeviceName, "Ostrel Manager");
    EXPECT_EQ(DeviceParts::Identity(*panel).m_nDeviceClass.load(), DEVCLASS_PANEL);
    EXPECT_EQ(DeviceParts::Identity(*panel).m_nPID.load(), 0x71);
    EXPECT_EQ(DeviceParts::Identity(*panel).m_nOptions.load(), 1u);
    EXPECT_EQ(DeviceParts::Status(*panel).m_StatusByte.load(), 2);
    EXPECT_EQ(DeviceParts::Params(*panel).m_Params[60].QID, 0u);
    EXPECT_EQ(DeviceParts::Params(*panel).m_Param.GetCount(), SYS_PARAM_COUNT);
    ASSERT_NE(DeviceParts::Params(*panel).m_Param.FindParam(38), nullptr);
    CString name, unit;
    EXPECT_TRUE(DeviceParts::Params(*panel).m_Param.GetQIDNameAndUnit(38, name, unit, FALSE));
    EXPECT_EQ(W(name), L"Logfile refresh time");

    // The edit travels from the record to the setting and on to main.cfg, and each of the last two
    // stations is checked.
    panel->EditRecord(20, [&](ParamRecord& rec) { rec.VALUE = 0; });  // Buzzer off
    EXPECT_TRUE(ApplyPanelSettings(*panel));
    EXPECT_EQ(TheSettings().Buzzer.load(), 0);
    const std::string cfg = testsupport::ReadHostFile(catalogues.Panel().Root() + "/Flash/Config/main.cfg");
    EXPECT_NE(cfg.find("Buzzer=0"), std::string::npos) << cfg;
    BuzzerExit();
    ResetSettingsForTest();
}

}  // namespace
