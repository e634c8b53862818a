// The Data log: headers and cells per product, the ring line, the daily block,
// the summary of a stored line, and a bar's log over the turn of a day driven
// by the device timer, compared byte for byte with a fixture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/popuprequests.h"
#include "core/settings.h"
#include "core/sysservices.h"
#include "core/trace.h"
#include "core/usbexport.h"
#include "device/datalog.h"
#include "device/devicelink.h"
#include "device/deviceparts.h"
#include "device/devicetables.h"
#include "device/logexport.h"
#include "device/ztdevice.h"
#include "test_measured_support.h"
#include "tests/support/test_program.h"

namespace {

namespace fs = std::filesystem;
using devtest::MakeDevice;
using devtest::NewestRecentLine;
using devtest::RecordSpec;
using devtest::W;

// Fixture for the log tests. The settings, the clock and the popup requests are shared by the
// whole program, so a test that changes a setting relies on SetUp and TearDown to give the next
// one a known start.
class DataLog : public ::testing::Test {
protected:
    void SetUp() override {
        // The pinned time is where the 20261213 in the file names and the 13-12-2026;10:20:30 of
        // the rows come from. Change it and those expected texts must change too.
        SetTestClock(2026, 12, 13, 10, 20, 30);
        TheSettings().DateFormat = 0;
    }
    void TearDown() override {
        TheSettings().DateFormat = 0;
        // The turn-of-day test sets the interval itself. It is put back here so that a test which
        // does not set it gets 1.
        TheSettings().LogFileTimeInterval = 1;
    }
    // Gives the log's content as stored. Lines still held in the log's buffer are not in it, so
    // tests that expect rows call FlushBuffer first.
    std::string LogFile(const std::string& name) { return catalogues_.Panel().Log(name); }

    devtest::CataloguePanel catalogues_;
    // The link a device is wired to when it runs its timer work.
    DeviceLink link_{TestProgram(), TestPopupRequests(), TheSettings(), TheUserSession(), TheServiceValues()};
};

// DateFormat picks the cell separator: 0 gives semicolons, 1 gives commas. The header closes each
// cell with a separator, while the value cells are joined without one at the end.
TEST_F(DataLog, HeaderAndCellsOfOneColumnProduct) {
    auto dev = MakeDevice(0x77, 2, 2, "Ex", {{.qid = 27, .view = 25, .value = 31}});
    CString header, values;
    dev->GetCsvHeader(header);
    dev->GetCsvValues(values);
    EXPECT_EQ(W(header), L"Date;Time;Internal temperature [\u00B0C];RunMode;\r\n");
    EXPECT_EQ(W(values), L"31");
    TheSettings().DateFormat = 1;
    dev->GetCsvHeader(header);
    EXPECT_EQ(W(header), L"Date,Time,Internal temperature [\u00B0C],RunMode,\r\n");
}

TEST_F(DataLog, RowsOnlyIfPresentAndMissingRecords) {
    // 0x81 without QIDs 27, 49, 28 and 38: those rows are left out; a missing
    // ordinary row gives an empty cell.
    auto dev = MakeDevice(0x81, 1, 1, "C", {{.qid = 60, .type = 25, .view = 4, .value = 123}, {.qid = 32, .view = 17}});
    CString header, values;
    dev->GetCsvHeader(header);
    dev->GetCsvValues(values);
    EXPECT_EQ(W(header), L"Date;Time;Output voltage peak [kV];Output current peak [mA];Operation mode;RunMode;\r\n");
    // 123 becomes +12,3 with a sign and one decimal. The empty middle cell is the current peak,
    // which has no record, and Fixed is the text for the QID 32 record.
    EXPECT_EQ(W(values), L"+12,3;;Fixed");
    // With QID 27 present its column follows.
    auto full = MakeDevice(0x81, 1, 1, "C", {{.qid = 27, .value = 40}});
    full->GetCsvValues(values);
    // Four cells now: two missing peaks, 40 for QID 27 and an empty operation mode. The last
    // semicolon is the joint before that empty cell, not an end mark.
    EXPECT_EQ(W(values), L";;40;");
}

TEST_F(DataLog, PairColumnsFillTheirCells) {
    // The minimum of a pair is not handled alike everywhere: QID 44 holds 25 and shows as -2,5, so
    // its column supplies the minus, while QID 46 holds -12 with its own sign. Its third cell is
    // 30 - (-12) = 42.
    auto bar = MakeDevice(0x76, 2, 1, "B",
                          {{.qid = 46, .min = -12, .max = 30},
                           {.qid = 44, .min = 25, .max = 31},
                           {.qid = 43, .type = 5, .value = static_cast<uint32_t>(-7)}});
    CString values;
    bar->GetCsvValues(values);
    // 45 missing; 43; 44 negative and positive; 46 negative, positive, difference; then the rest empty.
    EXPECT_EQ(W(values), L";-0,7;-2,5;+3,1;-12;+30;42;;;;;;;;;;-0,7;;;;");
    // A peak column of a missing record still fills its extra column.
    auto empty = MakeDevice(0x82, 1, 1, "C", {});
    empty->GetCsvValues(values);
    EXPECT_EQ(W(values), L";;;;;;;;;;;;");
    TheSettings().DateFormat = 1;
    auto charger = MakeDevice(0x82, 1, 1, "C", {{.qid = 47, .min = -105, .max = 5}});
    charger->GetCsvValues(values);
    // Twelve characters are exactly the first two cells with their separators. -105 and 5 get two
    // decimals here, and DateFormat 1 turns the decimal comma into a point, so it cannot be
    // mistaken for the comma between cells.
    EXPECT_EQ(W(values.Left(12)), L"-1.05,+0.05,");
}

TEST_F(DataLog, SensorColumns) {
    // The pairs hold the ends of the 32-bit range. INT32_MIN has no positive counterpart in 32
    // bits, so formatting that simply negates the number would go wrong on it; 0 as a maximum
    // still gets its plus sign.
    auto sensor = MakeDevice(0x75, 3, 1, "S",
                             {{.qid = 39, .type = 5, .view = 4, .value = static_cast<uint32_t>(-12)},
                              {.qid = 40, .min = INT32_MIN, .max = 0},
                              {.qid = 175, .min = -5, .max = 2147483647}});
    CString header, values;
    sensor->GetCsvHeader(header);
    const std::wstring lead = L"Date;Time;Web voltage average (all) [kV];Web voltage peak (avg) [kV];"
                              L"Web voltage peak (avg) [kV];Web voltage seg1 [kV];";
    EXPECT_EQ(W(header).substr(0, lead.size()), lead);
    // QID 40 and the sixteen rows from 160 to 175 add one cell each to the 38 rows: 38 + 17 = 55
    // cells, hence 54 separators between them.
    sensor->GetCsvValues(values);
    // 38 rows; QID 40 and the rows of 160 to 175 fill two cells each: 55 cells.
    EXPECT_EQ(std::count(values.str().begin(), values.str().end(), L';'), 54);
    EXPECT_EQ(W(values).substr(0, 26), L"-1,2;-214748364,8;+0,0;;;;");
    EXPECT_NE(W(values).find(L";-0,5;+214748364,7;"), std::wstring::npos);
    TheSettings().DateFormat = 1;
    sensor->GetCsvValues(values);
    EXPECT_EQ(W(values).substr(0, 26), L"-1.2,-214748364.8,+0.0,,,,");
}

// A product with no column table still gets a usable log: one empty cell stands between the time
// and the run mode in both the header and the row.
TEST_F(DataLog, ProductsWithoutTable) {
    auto dev = MakeDevice(0x83, 1, 5, "Gen", {{.qid = 5, .type = 1, .value = 1}});
    CString header, values;
    dev->GetCsvHeader(header);
    dev->GetCsvValues(values);
    EXPECT_EQ(W(header), L"Date;Time;;RunMode;\r\n");
    EXPECT_EQ(W(values), L"");
    dev->OpenDataLog();
    DeviceParts::Status(*dev).m_StatusByte = 1;
    // The first argument does not appear in the file row expected below; the row is built from the
    // time, the cells and the run state.
    dev->WriteDataLog(L"text", values);
    DeviceParts::Logs(*dev).m_DataLog.FlushBuffer();
    EXPECT_EQ(LogFile("Gen_05_20261213.Data.csv"), "Date;Time;;RunMode;\r\n13-12-2026;10:20:30;;Standby;\r\n");
    // Filled beforehand so that the check proves the call empties the string, not merely that it
    // leaves it alone.
    CString daily = L"x";
    dev->GetDailyParamLine(daily);
    EXPECT_EQ(W(daily), L"");
}

TEST_F(DataLog, LoggingOffKeepsTheRingLineOnly) {
    // QID 5 with value 0 is what turns file logging off here; the other tests that write rows give
    // it 1. The record call still forms its text line, which goes to the log's ring in memory.
    auto dev = MakeDevice(0x77, 2, 6, "Off", {{.qid = 5, .type = 1, .value = 0}, {.qid = 27, .value = 1}});
    dev->OpenDataLog();
    dev->WriteBarRecord();
    DeviceParts::Logs(*dev).m_DataLog.FlushBuffer();
    EXPECT_EQ(NewestRecentLine(DeviceParts::Logs(*dev).m_DataLog),
              L"10:20: Bal=  0 I-=0,000mA I+=0,000mA Eff.=  0% UwebDown=NPD");
    EXPECT_FALSE(catalogues_.Panel().LogExists("Off_06_20261213.Data.csv"));
    // The system log's ring does not get it.
    if (CLogBase* system = TheLogState().SystemLog.load()) {
        EXPECT_EQ(NewestRecentLine(*system).find(L"UwebDown"), std::wstring::npos);
    }
}

TEST_F(DataLog, RunStateTextsInTheLine) {
    auto dev = MakeDevice(0x77, 2, 7, "Run", {{.qid = 5, .type = 1, .value = 1}, {.qid = 27, .value = 1}});
    dev->OpenDataLog();
    const wchar_t* states[] = {L"Unknown", L"Standby", L"Running", L"Invalid"};
    // The file holds the degree sign as the single byte B0. The literal is split after it because
    // the C that follows is a hex digit and would otherwise be read as part of the escape.
    std::string expected = "Date;Time;Internal temperature [\xB0"
                           "C];RunMode;\r\n";
    for (uint8_t mode = 0; mode < 4; ++mode) {
        // Only the low two bits choose the text: 0x0C | 2 = 0x0E still gives Running. The row
        // order therefore follows the mode, 0 to 3, under a header that is written once.
        DeviceParts::Status(*dev).m_StatusByte =
            static_cast<uint8_t>(0x0C | mode);  // warning and alarm bits do not count
        dev->WriteDataLog(L"", L"1");
        expected += "13-12-2026;10:20:30;1;" + CString(states[mode]).ToNarrow() + ";\r\n";
    }
    DeviceParts::Logs(*dev).m_DataLog.FlushBuffer();
    EXPECT_EQ(LogFile("Run_07_20261213.Data.csv"), expected);
}

TEST_F(DataLog, DailyParameterBlock) {
    auto dev = MakeDevice(0x77, 2, 1, "Ex",
                          {{.qid = 2, .type = 9}, {.qid = 11, .type = 18}, {.qid = 13, .view = 23, .value = 21}});
    // Six bytes are copied without an end mark; the block shows the text padded with spaces to a
    // fixed width.
    dev->EditRecord(0, [](ParamRecord& rec) { std::memcpy(rec.TEXTVALUE, "Line 4", 6); });
    // In the QID 11 record, byte 3 holds the days and byte 4 the hours, so 2 and 5 read as 2 days
    // 05:00.
    dev->EditRecord(1, [&](ParamRecord& rec) { rec.SetValueByte(3, 2); });
    dev->EditRecord(1, [&](ParamRecord& rec) { rec.SetValueByte(4, 5); });
    CString daily;
    dev->GetDailyParamLine(daily);
    // Unlike the rows of the CSV columns that are left out when absent, a line of this block
    // without a record stays, with nothing after its semicolon. The version value 21 is shown as
    // V2.1.
    EXPECT_EQ(W(daily), L"Machine position/name;Line 4              \r\n"
                        L"Device type;\r\n"
                        L"Last warning;\r\n"
                        L"Time running;2 days 05:00\r\n"
                        L"Firmware version;V2.1\r\n");
}

TEST_F(DataLog, SummaryOfAStoredLine) {
    auto sensor = MakeDevice(0x75, 3, 1, "S", {});
    char line75[] = "13-12-2026;10:20:30;-1,2;-2,0;+3,0;rest;more";
    // Old text in the buffer shows whether a call overwrites it, clears it or leaves it.
    wchar_t out[DATALOG_SUMMARY_CHARS] = L"old";
    sensor->SummarizeDataLine(line75, out);
    // The date and the seconds are dropped, the first three value cells get their labels, and
    // cells after them are ignored.
    EXPECT_EQ(std::wstring(out), L"10:20: Uavg=-1,2kV Upeak+=-2,0kV Upeak-=+3,0kV");

    char shortLine[] = "13-12-2026;10:20:30;1";
    // One value cell is too few for this product's three, so the result is an empty text rather
    // than a partial summary or the previous one.
    sensor->SummarizeDataLine(shortLine, out);
    EXPECT_EQ(std::wstring(out), L"");

    auto charger = MakeDevice(0x81, 1, 2, "C", {});
    char line81[] = "d;10:21:00;20,0;1,50;31;x";
    charger->SummarizeDataLine(line81, out);
    EXPECT_EQ(std::wstring(out), L"10:21: Umax-=20,0kV Imax-=1,50mA t=31\u00B0C");

    auto exbar = MakeDevice(0x77, 2, 3, "X", {});
    char any[] = "a;b";
    exbar->SummarizeDataLine(any, out);
    EXPECT_EQ(std::wstring(out), L"[EXBAR::NotImplementedYet]");

    auto other = MakeDevice(0x85, 5, 4, "N", {});
    // A product without a summary leaves the caller's buffer untouched, so a caller must set it
    // beforehand if it reads it afterwards.
    wcscpy(out, L"kept");
    other->SummarizeDataLine(any, out);
    EXPECT_EQ(std::wstring(out), L"kept");
}

TEST_F(DataLog, LogExportPassFlushesAndRaisesThePopup) {
    SetManualSleepAdvances(true);
    auto dev = MakeDevice(0x77, 2, 8, "Ex", {{.qid = 5, .type = 1, .value = 1}, {.qid = 27, .value = 1}});
    CUsbExport exportState{TheUserSession()};
    exportState.m_bFlushRequest = 1;
    exportState.m_bPopupRequest = 1;
    // Cleared first, so that the 1 found after the step can only come from this pass.
    TestPopupRequests().UsbPopupRequest = 0;
    DeviceTables tables;
    // One step takes both requests: it clears the flush request and reports it done, then passes
    // the popup request on from the export state to the shared popup requests.
    LogExportThreadStep(exportState, tables, TestPopupRequests());
    EXPECT_EQ(exportState.m_bFlushRequest.load(), 0);
    EXPECT_EQ(exportState.m_bFlushDone.load(), 1);
    EXPECT_EQ(exportState.m_bPopupRequest.load(), 0);
    EXPECT_EQ(TestPopupRequests().UsbPopupRequest.load(), 1);
    EXPECT_EQ(exportState.m_nState.load(), USB_STATE_PROBE);  // no stick
    TestPopupRequests().UsbPopupRequest = 0;
    // TearDown does not undo this switch. The checks above are EXPECTs, which carry on after a
    // failure, so this line is still reached.
    SetManualSleepAdvances(false);
}

// ---- a bar over the turn of the day ------------------------------------------------------

std::string Fixture(const std::string& name) {
    return testsupport::ReadHostFile(fs::path(OSTREL_SOURCE_DIR) / "tests" / "device" / name);
}

// Set OSTREL_WRITE_FIXTURES=1 to write the fixtures anew from a run.
void CompareWithFixture(const std::string& actual, const std::string& name) {
    // Only the variable's presence counts, so setting it to 0 also writes. Such a run then
    // compares the output with what it has just written; a run without the variable is needed to
    // test anything.
    if (std::getenv("OSTREL_WRITE_FIXTURES") != nullptr)
        testsupport::WriteHostFile(fs::path(OSTREL_SOURCE_DIR) / "tests" / "device" / name, actual);
    EXPECT_EQ(actual, Fixture(name)) << name;
}

TEST_F(DataLog, BarOverTheTurnOfTheDay) {
    // Replaces the morning time from SetUp before the soft clock is reset and ticked. The loop's
    // first ticks, 10 ms apart, still fall within 23:55:00.
    SetTestClock(2026, 12, 13, 23, 55, 0);
    ResetSoftClock();
    SoftClockTick();
    TheSettings().LogFileTimeInterval = 1;  // a record every 5400 ticks
    auto bar = MakeDevice(0x76, 2, 3, "Bar A",
                          {
                              {.qid = 1, .type = 9},
                              {.qid = 2, .type = 9},
                              {.qid = 3, .type = 9},
                              {.qid = 4, .type = 4, .value = 1},
                              {.qid = 5, .type = 1, .value = 1},
                              {.qid = 6, .type = 6, .value = 150},
                              {.qid = 7, .type = 20},
                              {.qid = 11, .type = 18},
                              {.qid = 13, .view = 23, .value = 147},
                              {.qid = 22, .value = 10},
                              {.qid = 32, .view = 17, .value = 0},
                              {.qid = 33, .type = 4, .value = 80},
                              {.qid = 34, .type = 16},
                              {.qid = 35, .type = 4, .value = 0},
                              {.qid = 37, .view = 8, .value = 0x3F},
                              {.qid = 39, .type = 3, .view = 19},
                              {.qid = 43, .type = 5},
                              {.qid = 44, .type = 5},
                              {.qid = 45, .type = 4},
                              {.qid = 46},
                              {.qid = 48, .value = 1200},
                              {.qid = 49, .view = 4, .value = 2505},
                              {.qid = 55},
                              {.qid = 56},
                              {.qid = 57, .type = 24, .view = 4, .value = 62},
                              {.qid = 58, .type = 25, .view = 4, .value = 64},
                              {.qid = 59},
                              {.qid = 60},
                          });
    auto text = [&](int qid, const char* t) {
        // The result of the lookup is dereferenced unchecked, so every QID used here must be in
        // the record list above.
        bar->EditRecord(*bar->GetParamByQid(qid), [t](ParamRecord& r) { r.SetTextValue(t); });
    };
    text(1, "Bar A");
    // The text contains the cell separator, so the fixture also pins down how such a name is
    // written to the log.
    text(2, "Line 2; unwinder");
    text(3, "EXBAR");
    bar->EditRecord(*bar->GetParamByQid(7), [](ParamRecord& cal) {
        // The year is stored high byte first: 0x07EA = 2026, followed by month 11 and day 30.
        cal.SetValueByte(0, 0x07);
        cal.SetValueByte(1, 0xEA);
        cal.SetValueByte(2, 11);
        cal.SetValueByte(3, 30);
    });
    bar->EditRecord(*bar->GetParamByQid(11), [](ParamRecord& run) {
        run.SetValueByte(3, 41);
        run.SetValueByte(4, 6);
        run.SetValueByte(5, 7);
    });
    bar->AttachLink(link_);
    bar->OpenDataLog();
    // The first measured data arms both countdowns.
    DeviceParts::LinkState(*bar).m_nSnapshotCntr = 100;
    // 100 ticks are one second, so both countdowns run out before the first simulated reply at
    // tick 200.
    DeviceParts::LinkState(*bar).m_nDataLogCntr = 100;

    // 23:55:00 to 00:03:00: 48,000 ticks of 10 ms; a measured-data reply every 2 s.
    for (int tick = 1; tick <= 48000; ++tick) {
        // The clocks move first, then any new data is stored, and the timer work comes last, so
        // that it sees this tick's time and values.
        AdvanceManualClock(10);
        SoftClockTick();
        if (tick % 200 == 0) {
            const int k = tick / 200;
            MeasuredSnapshot& s = DeviceParts::Measured(*bar).m_Snapshot;
            // The values cycle with periods 7, 5, 3 and 4, whose combination repeats only after
            // 420 replies; the run has 240, so no two replies are alike. For k = 1 they are -20,
            // 101, 91, 61 and a balance of -2.
            s.WebVoltage = (k % 7) * 10 - 30;
            s.CurrNeg = static_cast<uint16_t>(100 + k % 5);
            s.CurrPos = static_cast<uint16_t>(90 + k % 3);
            s.Efficiency = static_cast<uint8_t>(60 + k % 4);
            s.Balance = static_cast<int8_t>(k % 7 - 3);
            // Must follow the assignments above, since it works from the snapshot just filled.
            bar->UpdateMinMax();
        }
        bar->TimerDevHandler();
    }
    DeviceParts::Logs(*bar).m_DataLog.FlushBuffer();
    EXPECT_EQ(DeviceParts::Measured(*bar).m_nSnapshotCount.load(), 11u);
    CompareWithFixture(LogFile("Bar A_03_20261213.Data.csv"), "test_datalog_bar_day1.csv");
    // The second file carries the next date: rows after midnight go to a new file, without the log
    // being reopened by the test.
    CompareWithFixture(LogFile("Bar A_03_20261214.Data.csv"), "test_datalog_bar_day2.csv");
    EXPECT_TRUE(DeviceParts::Logs(*bar).m_DataLog.IsEndOfDayLineEmpty());
    DeviceParts::Logs(*bar).m_DataLog.Close();
}

}  // namespace
