// Device events: the lines in the device's Action log, the system log and the
// rings of recent lines, byte for byte, and the reverse step of SplitLogLine.
#include <gtest/gtest.h>

#include "device/deviceparts.h"
#include "test_ztdevice_support.h"

using devtest::AddParam;
using devtest::DeviceTest;

namespace {

// Expected once at the top of both the device's file and the system's. It keeps its semicolons
// even above lines that date format 1 separates with commas.
constexpr char kHeader[] = "Date;Time;Instance;PortId;DeviceName;RunState;MountDistance (mm);Lvl;Action\r\n";

// Compares whole lines at every position of the ring, so a test depends neither on where a line
// landed nor on what else is held. The ring form is shorter than the file form: date, time, level
// and action.
bool RingHolds(const CLogBase& log, const std::wstring& line) {
    for (int i = 0; i < LOG_RECENT_LINES; ++i)
        if (log.GetRecentLine(i) == line)
            return true;
    return false;
}

class EventsTest : public DeviceTest {
protected:
    // The order counts: name, port and parameters are in place before OpenActionLog, because the
    // file is named after the device's name and port id, and lines are held back from it until the
    // parameters are valid.
    void SetUp() override {
        DeviceTest::SetUp();
        dev_ = MakeDevice(7);
        dev_->AttachPort(link, nullptr, 1, 1);  // unit 7
        DeviceParts::Identity(*dev_).m_nPID = 0x76;
        std::strcpy(DeviceParts::Identity(*dev_).m_szDeviceName, "Bar 7");
        // This status gives the RunState column its "Running" in the lines expected below.
        DeviceParts::Status(*dev_).m_StatusByte = 0x02;
        AddParam(*dev_, QID_MOUNTING_DISTANCE, 350);
        DeviceParts::Params(*dev_).m_bParamsValid = 1;
        dev_->OpenActionLog();
    }
    // Flushes first so that lines still buffered are in the file before it is read. The part joins
    // the device's name and its two-digit port id: Bar 7 at port id 7 gives Bar 7_07.
    std::string DeviceFile(const std::string& part = "Bar 7_07") {
        DeviceParts::Logs(*dev_).m_ActionLog.Flush();
        return panel_.Log(part + "_20261213.Action.csv");
    }
    // One system log serves all devices of a test, while each device has an action log of its own.
    std::string SystemFile() {
        system_.FlushBuffer();
        return panel_.Log("System_20261213.Action.csv");
    }
    std::unique_ptr<CZTDevice> dev_;
};

}  // namespace

TEST_F(EventsTest, LinesAtTheDefaultLevelTwo) {
    ASSERT_EQ(TheSettings().ActLogLevel.load(), 2);
    // At level 2 the first two events must be dropped and the last two kept. Comparing the whole
    // file further down proves the absence as well as the presence.
    dev_->AddEvent(EVENT_DBG, CString(L"Running mode"));
    dev_->AddEvent(EVENT_INF, CString(L"Info"));
    dev_->AddEvent(EVENT_WRN, CString(L"Warning 3"));
    dev_->AddEvent(EVENT_MSG, CString(L"Warnings cleared"));
    const std::string lines = "13-12-2026;10:00:00;7;7;Bar 7;Running;350;WRN;Warning 3\r\n"
                              "13-12-2026;10:00:00;7;7;Bar 7;Running;350;MSG;Warnings cleared\r\n";
    EXPECT_EQ(DeviceFile(), kHeader + lines);
    EXPECT_EQ(SystemFile(), kHeader + lines);
    // Filtered events reach no ring either.
    EXPECT_TRUE(RingHolds(DeviceParts::Logs(*dev_).m_ActionLog, L"13-12-2026 10:00:00: WRN: Warning 3"));
    EXPECT_TRUE(RingHolds(system_, L"13-12-2026 10:00:00: MSG: Warnings cleared"));
    EXPECT_FALSE(RingHolds(DeviceParts::Logs(*dev_).m_ActionLog, L"13-12-2026 10:00:00: DBG: Running mode"));
    EXPECT_FALSE(RingHolds(system_, L"13-12-2026 10:00:00: INF: Info"));
}

TEST_F(EventsTest, LinesAtLevelZeroAndTheUnknownLevels) {
    TheSettings().ActLogLevel = 0;
    dev_->AddEvent(EVENT_DBG, CString(L"Running mode"));
    dev_->AddEvent(EVENT_ALM, CString(L"Alarm 10"));
    // 5 and 15 & 7 = 7 have no level name, so both are written as UNK, but they still pass the
    // filter.
    dev_->AddEvent(5, CString(L"five"));
    dev_->AddEvent(15, CString(L"fifteen"));   // low three bits 7
    dev_->AddEvent(-1, CString(L"negative"));  // below any level: filtered at 0
    const std::string lines = "13-12-2026;10:00:00;7;7;Bar 7;Running;350;DBG;Running mode\r\n"
                              "13-12-2026;10:00:00;7;7;Bar 7;Running;350;ALM;Alarm 10\r\n"
                              "13-12-2026;10:00:00;7;7;Bar 7;Running;350;UNK;five\r\n"
                              "13-12-2026;10:00:00;7;7;Bar 7;Running;350;UNK;fifteen\r\n";
    EXPECT_EQ(DeviceFile(), kHeader + lines);
    EXPECT_EQ(SystemFile(), kHeader + lines);
    EXPECT_TRUE(RingHolds(DeviceParts::Logs(*dev_).m_ActionLog, L"13-12-2026 10:00:00: DBG: Running mode"));

    // A level above 4 passes the highest setting.
    TheSettings().ActLogLevel = 4;
    dev_->AddEvent(6, CString(L"six"));
    // Searched for rather than compared, because the file still holds the four lines written at
    // level 0.
    EXPECT_NE(DeviceFile().find(";UNK;six\r\n"), std::string::npos);
}

// The level is that of the settings of the device's link, whatever the
// process's is.
TEST_F(EventsTest, TheLevelIsThatOfTheLinksSettings) {
    auto settings = std::make_unique<PanelSettings>();
    auto session = std::make_unique<UserSession>();
    auto own =
        std::make_unique<DeviceLink>(TestProgram(), TestPopupRequests(), *settings, *session, TheServiceValues());
    // Set after the link was built, so the test also shows that the link reads these settings live
    // and not from a copy taken at construction.
    settings->ActLogLevel = 0;
    TheSettings().ActLogLevel = 4;
    dev_->AttachPort(*own, nullptr, 1, 1);
    dev_->AddEvent(EVENT_DBG, CString(L"Running mode"));
    // The device outlives the local link, so it goes back to the shared one before that link is
    // destroyed. It also puts the warning below under the process's level 4, which drops it.
    dev_->AttachPort(link, nullptr, 1, 1);
    dev_->AddEvent(EVENT_WRN, CString(L"Warning 3"));  // below the process's level 4
    TheSettings().ActLogLevel = 2;
    EXPECT_EQ(DeviceFile(), std::string(kHeader) + "13-12-2026;10:00:00;7;7;Bar 7;Running;350;DBG;Running mode\r\n");
}

TEST_F(EventsTest, RunStateMountingDistanceAndVerbatimText) {
    // 0x0E reads Running just as the 0x02 of SetUp does: the low two bits are 10 in both, and the
    // higher bits do not change the state.
    const struct {
        uint8_t status;
        const char* state;
    } states[] = {{0x00, "Unknown"}, {0x01, "Standby"}, {0x0E, "Running"}, {0x03, "Invalid"}};
    std::string expected = kHeader;
    for (const auto& s : states) {
        DeviceParts::Status(*dev_).m_StatusByte = s.status;
        // Separators inside the text are written without quotes or escapes. The line can still be
        // split, because the action is the last field and takes all that follows the eighth
        // semicolon.
        dev_->AddEvent(EVENT_MSG, CString(L"a;b,c"));
        expected += std::string("13-12-2026;10:00:00;7;7;Bar 7;") + s.state + ";350;MSG;a;b,c\r\n";
    }
    EXPECT_EQ(DeviceFile(), expected);

    // A sensor reports its QID 34; a device without the record writes 0; no
    // name leaves the field empty and names the file after the product id.
    auto sensor = MakeDevice(8);
    sensor->AttachPort(link, nullptr, 2, 0);
    DeviceParts::Identity(*sensor).m_nPID = 0x75;
    // A decoy: for product id 0x75 this value must not show up in the MountDistance column.
    AddParam(*sensor, QID_MOUNTING_DISTANCE, 999);
    AddParam(*sensor, 34, 120);
    DeviceParts::Params(*sensor).m_bParamsValid = 1;
    sensor->OpenActionLog();
    sensor->AddEvent(EVENT_WRN, CString(L"w"));
    // Turns the record of QID 34, at position 1, into a different one. The next line must then
    // show 0 and not fall back to the 999 at position 0.
    sensor->EditRecord(1, [&](ParamRecord& rec) { rec.QID = 35; });
    sensor->AddEvent(EVENT_WRN, CString(L"x"));
    DeviceParts::Logs(*sensor).m_ActionLog.Flush();
    EXPECT_EQ(panel_.Log("75_02_20261213.Action.csv"), std::string(kHeader) +
                                                           "13-12-2026;10:00:00;8;2;;Unknown;120;WRN;w\r\n"
                                                           "13-12-2026;10:00:00;8;2;;Unknown;0;WRN;x\r\n");
}

TEST_F(EventsTest, DateFormatsChooseSeparatorAndDate) {
    // The format acts on each line as it is written, so one file can mix all three. Format 1 also
    // changes the field separator to a comma, while formats 2 and 0 differ in the date alone.
    const struct {
        uint8_t format;
        const char* line;
    } cases[] = {
        {1, "2026/12/13,10:00:00,7,7,Bar 7,Running,350,MSG,e\r\n"},
        {2, "13.12.2026;10:00:00;7;7;Bar 7;Running;350;MSG;e\r\n"},
        {0, "13-12-2026;10:00:00;7;7;Bar 7;Running;350;MSG;e\r\n"},
    };
    std::string expected = kHeader;
    for (const auto& c : cases) {
        TheSettings().DateFormat = c.format;
        dev_->AddEvent(EVENT_MSG, CString(L"e"));
        expected += c.line;
    }
    TheSettings().DateFormat = 0;
    EXPECT_EQ(DeviceFile(), expected);
}

TEST_F(EventsTest, LinesBeforeTheParametersAreValidWaitForTheDeviceLog) {
    auto d = MakeDevice(9);
    d->AttachPort(link, nullptr, 3, 0);
    DeviceParts::Identity(*d).m_nPID = 0x81;
    // The parameters are not valid and the device's log is not open yet. The system log and the
    // ring take the line at once; the device's file has to get it later.
    d->AddEvent(EVENT_MSG, CString(L"early"));
    EXPECT_EQ(SystemFile(), std::string(kHeader) + "13-12-2026;10:00:00;9;3;;Unknown;0;MSG;early\r\n");
    EXPECT_TRUE(RingHolds(DeviceParts::Logs(*d).m_ActionLog, L"13-12-2026 10:00:00: MSG: early"));
    DeviceParts::Params(*d).m_bParamsValid = 1;
    // Opening the log with valid parameters writes the held line exactly once, with the time and
    // fields it had when the event was raised.
    d->OpenActionLog();
    DeviceParts::Logs(*d).m_ActionLog.Flush();
    EXPECT_EQ(panel_.Log("81_03_20261213.Action.csv"),
              std::string(kHeader) + "13-12-2026;10:00:00;9;3;;Unknown;0;MSG;early\r\n");
}

TEST_F(EventsTest, ReInitEmptiesTheRingsAndReopensTheLogs) {
    dev_->AddEvent(EVENT_MSG, CString(L"before"));
    // Clears the ring but must leave the lines already written to the file untouched.
    dev_->ReInit();
    EXPECT_FALSE(RingHolds(DeviceParts::Logs(*dev_).m_ActionLog, L"13-12-2026 10:00:00: MSG: before"));
    EXPECT_TRUE(DeviceParts::Logs(*dev_).m_ActionLog.IsNamed());
    // The name stays the first one; the device's parameters are gone, so
    // lines wait until they are valid again.
    EXPECT_EQ(DeviceParts::Logs(*dev_).m_ActionLog.GetNamePart(), "Bar 7_07");
    dev_->AddEvent(EVENT_MSG, CString(L"after"));
    EXPECT_EQ(DeviceFile(), std::string(kHeader) + "13-12-2026;10:00:00;7;7;Bar 7;Running;350;MSG;before\r\n");
}

TEST(SplitLogLine, BackToTheRingForm) {
    // The result is built from fields 1, 2 and 8 and the rest of the line up to its line end.
    // Eight semicolons are needed: with seven, or with commas as separators, the result is empty.
    const struct {
        const char* line;
        const wchar_t* out;
    } cases[] = {
        {"13-12-2026;10:00:00;7;7;Bar 7;Running;350;WRN;Warning 3\r\n", L"13-12-2026 10:00:00: WRN: Warning 3"},
        {"d;t;i;p;n;r;m;l;a;b;c\r\nrest", L"d t: l: a;b;c"},
        {"d;t;i;p;n;r;m;l;", L"d t: l: "},
        {"d;t;i;p;n;r;m;l", L""},
        {"2026/12/13,10:00:00,7,7,Bar 7,Running,350,MSG,e\r\n", L""},
        {"", L""},
    };
    for (const auto& c : cases) {
        // SplitLogLine takes a writable buffer, so each case works on its own copy of the literal.
        std::string line = c.line;
        // Filled beforehand so that the cases with an empty result prove that a terminator is
        // written.
        wchar_t out[128] = L"garbage";
        SplitLogLine(line.data(), out);
        EXPECT_STREQ(out, c.out) << c.line;
    }
    // A short buffer is never overrun.
    std::string line = "13-12-2026;10:00:00;7;7;Bar 7;Running;350;WRN;Warning 3";
    // Eight characters hold seven of the text and the terminator.
    wchar_t small[8];
    SplitLogLine(line.data(), small, 8);
    EXPECT_STREQ(small, L"13-12-2");
    std::string again = "a;b;c";
    // A null output must be accepted without a crash, so there is nothing to compare.
    SplitLogLine(again.data(), nullptr);
}
