/*
 * Checks how the panel settings travel between the PanelSettings variables and main.cfg.
 * SettingsKeyTable drives both ways: the writer puts out one line per row in table order, and the
 * reader finds the row for each line and cuts the number or text to the variable behind it.
 * Loading the defaults leaves part of the rows alone, so the tests reset the shared settings
 * before they compare a second read. Further tests cover trace lines, restoring a backup, version
 * texts, forced logging and file rights. PanelFixture supplies the host folders, and tests that
 * check traces open the trace file before they read.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/password.h"
#include "core/settings.h"
#include "platform/files.h"
#include "test_settings_support.h"

using testsupport::PanelFixture;

namespace {

// Finds a row by its exact key, capitals included, or gives null for an unknown one.
const SettingsKeyEntry* Row(const char* key) {
    for (const SettingsKeyEntry& r : SettingsKeyTable)
        if (std::strcmp(r.key, key) == 0)
            return &r;
    return nullptr;
}

// A setting's value as text: the number (signed for RS485Comport) or the text.
std::string Value(const char* key) {
    const SettingsKeyEntry* r = Row(key);
    // A mistyped key in a test gives this text, so the comparison fails with a readable message
    // and no null row is used.
    if (!r)
        return "<no such key>";
    // A row points either to a text or to one of several numeric variables, and the variant's type
    // tells which. Texts are returned as they are and have no number to load.
    if (const SettingText* t = std::get_if<SettingText>(&r->var))
        return t->In(TheSettings());
    const uint32_t v = SettingLoad(TheSettings(), r->var);
    // SettingLoad gives the bits as unsigned. For a 32-bit signed variable they are turned back,
    // so that RS485Comport's 0xFFFFFFFF reads as -1 and not as 4294967295.
    if (std::holds_alternative<std::atomic<int32_t> PanelSettings::*>(r->var))
        return std::to_string(static_cast<int32_t>(v));
    return std::to_string(v);
}

// The exact bytes of a default file, with row order, spelling and CR LF line ends. Other tests cut
// it or swap single lines, so a new or moved row changes their expected counts as well.
const char kGoldenDefaults[] = "SerialNumber=0\r\n"
                               "DeviceName=\r\n"
                               "MachinePostion=\r\n"
                               "Logging=1\r\n"
                               "DataLogging=1\r\n"
                               "LogRxData=0\r\n"
                               "LogTxRxData=0\r\n"
                               "LogFileTimeInterval=1\r\n"
                               "DateFormat=0\r\n"
                               "AdvancedPassword=\r\n"
                               "ExpertPassword=\r\n"
                               "Buzzer=1\r\n"
                               "BuzzerFrequency=2000\r\n"
                               "BuzzerBeepLength=70\r\n"
                               "ActLogLevel=2\r\n"
                               "RS485Comport=-1\r\n"
                               "RealtimeScreenRefresh=1\r\n"
                               "InvalidShutdownPopupScreenTime=0\r\n"
                               "RemoteUsername=\r\n"
                               "RemotePassword=\r\n"
                               "IBusHiSpeedRemIo=0\r\n"
                               "LogMemUse=0\r\n"
                               "ShowMemUse=0\r\n"
                               "Language=0\r\n"
                               "StdbyRunUsrLvl=2\r\n"
                               "RescanExtBoxTimer=30\r\n"
                               "PopupOnDisconnectedBackplane=1\r\n"
                               "PopupOnDisconnectedExtBox=1\r\n"
                               "PopupOnDisconnectedDevice=1\r\n"
                               "AutoClosePopup=1\r\n"
                               "SwapStandbyRunColors=0\r\n"
                               "BackplaneTimeout=10\r\n";

class Settings : public PanelFixture {
protected:
    // The host path of the file that ReadMainCfg and WriteMainCfg use, so a test can plant, damage
    // or inspect it.
    std::filesystem::path MainCfg() const { return Host("Flash/Config/main.cfg"); }
};

// Fixes the order because the written file follows it. Other expectations also count rows, such as
// the number of missing keys in a cut file.
TEST_F(Settings, KeyTableHasTheThirtyTwoRowsInFileOrder) {
    std::vector<std::string> keys;
    for (const SettingsKeyEntry& r : SettingsKeyTable)
        keys.push_back(r.key);
    ASSERT_EQ(keys.size(), 32u);
    EXPECT_EQ(keys[2], "MachinePostion");
    EXPECT_EQ(keys[31], "BackplaneTimeout");
    // Logging and DataLogging are one variable.
    EXPECT_EQ(std::get<std::atomic<int32_t> PanelSettings::*>(SettingsKeyTable[3].var),
              std::get<std::atomic<int32_t> PanelSettings::*>(SettingsKeyTable[4].var));
    // Row 15 is RS485Comport and row 19 is RemotePassword; their types differ from those of plain
    // unsigned numbers and plain texts.
    EXPECT_EQ(SettingsKeyTable[15].type, 5u);
    EXPECT_EQ(SettingsKeyTable[19].type, 17u);
}

TEST_F(Settings, GoldenFileOfTheDefaultsIsByteExact) {
    // Checks the text in memory first and then the file on disk, so a failure shows whether the
    // building or the writing changed a byte.
    EXPECT_EQ(BuildMainCfgText(TheSettings()), kGoldenDefaults);
    ASSERT_TRUE(WriteMainCfg(TheSettings()));
    EXPECT_EQ(testsupport::ReadHostFile(MainCfg()), kGoldenDefaults);
}

TEST_F(Settings, MissingFileGivesTheDefaults) {
    std::strcpy(TheSettings().DeviceName, "X");
    TheSettings().BuzzerFrequency = 3000;
    TheSettings().Language = 5;  // a row the defaults do not touch
    // No file was written, so this read takes the defaults. The values set above differ from them,
    // which shows which rows are reset and which are kept.
    ReadMainCfg(TheSettings());
    EXPECT_EQ(Value("DeviceName"), "");
    EXPECT_EQ(Value("BuzzerFrequency"), "2000");
    EXPECT_EQ(Value("Language"), "5");
    EXPECT_EQ(TheSettings().RS485Comport.load(), -1);
    EXPECT_EQ(TheSettings().ActLogLevel.load(), 2);
}

// Every row set here gets a value other than its default. After the load the first group must
// still hold those values and the second must be back at the defaults, so the test fails if a row
// changes groups.
TEST_F(Settings, DefaultsLeaveTheUntouchedRows) {
    TheSettings().SerialNumber = 7;
    TheSettings().ActLogLevel = 4;
    TheSettings().RS485Comport = 1;
    std::strcpy(TheSettings().RemoteUsername, "ftp");
    TheSettings().LogMemUse = 1;
    TheSettings().ShowMemUse = 1;
    TheSettings().Language = 3;
    TheSettings().PopupOnDisconnectedBackplane = 0;
    TheSettings().PopupOnDisconnectedExtBox = 0;
    TheSettings().PopupOnDisconnectedDevice = 0;
    TheSettings().AutoClosePopup = 0;
    std::strcpy(TheSettings().DeviceName, "Line 4");
    TheSettings().BuzzerFrequency = 4000;
    TheSettings().SwapStandbyRunColors = 1;
    TheSettings().BackplaneTimeout = 3;
    LoadDefaultSettings(TheSettings());
    EXPECT_EQ(Value("SerialNumber"), "7");
    EXPECT_EQ(Value("ActLogLevel"), "4");
    EXPECT_EQ(Value("RS485Comport"), "1");
    EXPECT_EQ(Value("RemoteUsername"), "ftp");
    EXPECT_EQ(Value("LogMemUse"), "1");
    EXPECT_EQ(Value("ShowMemUse"), "1");
    EXPECT_EQ(Value("Language"), "3");
    EXPECT_EQ(Value("PopupOnDisconnectedDevice"), "0");
    EXPECT_EQ(Value("AutoClosePopup"), "0");
    EXPECT_EQ(Value("DeviceName"), "");
    EXPECT_EQ(Value("BuzzerFrequency"), "2000");
    EXPECT_EQ(Value("SwapStandbyRunColors"), "0");
    EXPECT_EQ(Value("BackplaneTimeout"), "10");
    // Loading the defaults also counts as having loaded the settings.
    EXPECT_EQ(TheSettings().SettingsLoaded.load(), 1);
}

// One input file and the rows it should change. The test compares all rows, so a case also states
// that nothing else was touched.
struct ReaderCase {
    const char* name;
    std::string file;
    std::map<std::string, std::string> expect;  // keys not listed keep their defaults
};

std::string Repeat(char c, size_t n) {
    return std::string(n, c);
}

// Gives the same 600 bytes on each run. As 37 is odd, i * 37 + 11 passes through all 256 byte
// values, so zeros, line ends and = occur among them.
std::string Binary() {
    std::string s;
    for (int i = 0; i < 600; ++i)
        s.push_back(static_cast<char>((i * 37 + 11) & 0xFF));
    // The length 11 is needed because the text starts with a zero byte, at which a plain C string
    // would end. That byte also stands before the key, so the line must not match Language.
    s += std::string("\0Language=3", 11);
    return s;
}

// CR, LF or both in either order end a line, and the last line needs no end. "DeviceName=" with
// 244 letters makes 255 characters, the longest line still taken, of which the text keeps 18. A
// longer line is dropped as a whole, so the key at its end does not count as a new line. Keys must
// match exactly up to the =, with no blank before it. A key given twice takes the later value, and
// this also holds for Logging and DataLogging, which share a variable.
std::vector<ReaderCase> ReaderCases() {
    // Numbers are first limited to 32 bits and then cut to their variable: 300 in 8 bits is 44,
    // 70000 in 16 bits is 4464. 99999999999 stops at the largest value, 2147483647 for the signed
    // row and 4294967295 for the unsigned one, while -1 wraps to 4294967295. Reading stops at the
    // first character that is not a digit, so 7x is 7. With no digit at all the row keeps its
    // value, whereas an empty text does clear a text row.
    return {
        {"empty", "", {}},
        {"binary", Binary(), {}},
        {"binary then a good line", Binary() + "\r\nLanguage=4\r\n", {{"Language", "4"}}},
        {"truncated mid-line", "Language=4\r\nBuzzerFreq", {{"Language", "4"}}},
        {"last line without line end",
         "DateFormat=2\r\nSwapStandbyRunColors=1",
         {{"DateFormat", "2"}, {"SwapStandbyRunColors", "1"}}},
        {"truncated text value", "DeviceName=Pan", {{"DeviceName", "Pan"}}},
        {"CR only",
         "Language=3\rDateFormat=1\rLogRxData=1\r",
         {{"Language", "3"}, {"DateFormat", "1"}, {"LogRxData", "1"}}},
        {"LF only", "Language=3\nDateFormat=1\n", {{"Language", "3"}, {"DateFormat", "1"}}},
        {"LF CR", "Language=3\n\rDateFormat=2\n\r", {{"Language", "3"}, {"DateFormat", "2"}}},
        {"huge line skipped whole", "DeviceName=" + Repeat('A', 300) + "\r\nLanguage=2\r\n", {{"Language", "2"}}},
        {"key hidden after 256 bytes is no line", Repeat('x', 300) + "Language=7\r\n", {}},
        {"longest line taken, text cut", "DeviceName=" + Repeat('B', 244) + "\r\n", {{"DeviceName", Repeat('B', 18)}}},
        {"duplicate keys: the later wins", "Language=1\r\nLanguage=2\r\n", {{"Language", "2"}}},
        {"shared variable: the later wins", "Logging=0\r\nDataLogging=1\r\n", {{"Logging", "1"}}},
        {"shared variable other order", "DataLogging=1\r\nLogging=0\r\n", {{"Logging", "0"}}},
        {"blank before =", "Language = 3\r\n", {}},
        {"blank before the key", " Language=3\r\n", {}},
        {"blank after =", "Language= 3\r\n", {{"Language", "3"}}},
        {"keys are case-sensitive", "language=3\r\nLANGUAGE=4\r\n", {}},
        {"a key that is a prefix", "BuzzerFrequency=3000\r\n", {{"BuzzerFrequency", "3000"}, {"Buzzer", "1"}}},
        {"cut to the width", "Language=300\r\n", {{"Language", "44"}}},
        {"16-bit row in a 32-bit variable", "RealtimeScreenRefresh=70000\r\n", {{"RealtimeScreenRefresh", "4464"}}},
        {"out of range kept",
         "LogFileTimeInterval=0\r\nStdbyRunUsrLvl=9\r\nActLogLevel=7\r\n",
         {{"LogFileTimeInterval", "0"}, {"StdbyRunUsrLvl", "9"}, {"ActLogLevel", "7"}}},
        {"signed row", "RS485Comport=-7\r\n", {{"RS485Comport", "-7"}}},
        {"signed row beyond 32 bits", "RS485Comport=99999999999\r\n", {{"RS485Comport", "2147483647"}}},
        {"unsigned beyond 32 bits", "SerialNumber=99999999999\r\n", {{"SerialNumber", "4294967295"}}},
        {"unsigned with a sign", "SerialNumber=-1\r\n", {{"SerialNumber", "4294967295"}}},
        {"not a number", "Language=abc\r\nDateFormat=\r\nActLogLevel=-\r\n", {}},
        {"number ends at a non-digit", "Language=7x\r\n", {{"Language", "7"}}},
        {"text too long is cut",
         "DeviceName=ABCDEFGHIJKLMNOPQRSTUVWXYZ\r\nRemoteUsername=administrator\r\n",
         {{"DeviceName", "ABCDEFGHIJKLMNOPQR"}, {"RemoteUsername", "administ"}}},
        {"text after the first =", "MachinePostion=a=b\r\n", {{"MachinePostion", "a=b"}}},
        {"text cut at a zero byte", std::string("DeviceName=ab\0cd\r\n", 18), {{"DeviceName", "ab"}}},
        {"empty text clears", "DeviceName=\r\n", {{"DeviceName", ""}}},
        {"unknown lines ignored", "# comment\r\nFoo=1\r\n=\r\n\r\nLanguage=1\r\n", {{"Language", "1"}}},
    };
}

TEST_F(Settings, ReaderEdgeCases) {
    std::map<std::string, std::string> start;
    std::strcpy(TheSettings().DeviceName, "Start");  // shows whether a text row was touched
    // Snapshot of every row before any file is read, the base that each case's changes are laid
    // over.
    for (const SettingsKeyEntry& r : SettingsKeyTable)
        start[r.key] = Value(r.key);
    for (const ReaderCase& c : ReaderCases()) {
        SCOPED_TRACE(c.name);
        // Rows that the defaults do not touch would otherwise carry a value such as Language over
        // from the case before.
        ResetSettingsForTest();
        std::strcpy(TheSettings().DeviceName, "Start");
        testsupport::WriteHostFile(MainCfg(), c.file);
        ReadMainCfg(TheSettings());
        std::map<std::string, std::string> want = start;
        for (const auto& [k, v] : c.expect)
            want[k] = v;
        // Both keys show one variable, so a case that expects a value for Logging must expect it
        // for DataLogging too.
        if (c.expect.count("Logging"))
            want["DataLogging"] = c.expect.at("Logging");
        // Goes through the whole table and not just the expected keys, so a line that changed the
        // wrong row is found.
        for (const SettingsKeyEntry& r : SettingsKeyTable)
            EXPECT_EQ(Value(r.key), want[r.key]) << r.key;
    }
}

TEST_F(Settings, SkippedLinesAreTracedWithoutTheirValues) {
    // The card and the trace file have to be there before the read, as the lines are written while
    // it runs.
    InsertCard();
    OpenTraceFile();
    // Holds one of each kind: a key that is not in the table, a line that is too long, a number
    // outside the offered range and a value that is no number.
    testsupport::WriteHostFile(MainCfg(), "ExpertPasword=hunter2\r\n" + std::string(400, 'z') +
                                              "\r\nBuzzerFrequency=0\r\nLanguage=x\r\n");
    ReadMainCfg(TheSettings());
    // Closed before the file is read, so that all lines have reached it. The file name follows
    // from the fixture's manual clock.
    CloseTraceFile();
    const std::string trace = testsupport::ReadHostFile(LogFolder() / "Ostrel_20261203_102030.log");
    // The line names the key alone. An unknown key may be a misspelt password row, so its value
    // must not appear in the trace, as the last check confirms.
    EXPECT_NE(trace.find("[CSettings::ReadMainCfg][SKIPPED][ExpertPasword]"), std::string::npos) << trace;
    EXPECT_NE(trace.find("[CSettings::ReadMainCfg][LINE_TOO_LONG]["), std::string::npos);
    // A value outside the System screen's range is taken as it stands, with
    // no line (an earlier reader clamped BuzzerFrequency=0 to 2000 and said so).
    EXPECT_EQ(trace.find("[CLAMPED]"), std::string::npos);
    EXPECT_EQ(TheSettings().BuzzerFrequency.load(), 0);
    EXPECT_NE(trace.find("[CSettings::ReadMainCfg][SKIPPED][Language]"), std::string::npos);
    EXPECT_EQ(trace.find("hunter2"), std::string::npos);
}

// A file cut short or emptied leaves its missing keys at their defaults and
// says so in one line per read, naming the file; a whole file says nothing.
TEST_F(Settings, ACutOrEmptyFileIsTracedOnceWithTheDefaultsItLeaves) {
    InsertCard();
    OpenTraceFile();
    const std::string golden = kGoldenDefaults;
    std::string changed = golden;
    // BuzzerFrequency stands before the cut and now differs from its default, so 3000 afterwards
    // shows that the rows ahead of the cut were still taken.
    changed.replace(changed.find("BuzzerFrequency=2000"), 20, "BuzzerFrequency=3000");
    struct Case {
        const char* what;
        std::string file;
        const char* line;    // null: neither line
        const char* buzzer;  // BuzzerFrequency afterwards
    };
    // The cut keeps "RS485" of the key, leaving rows 0 to 14 complete and 32 - 15 = 17 missing,
    // the first being RS485Comport. Blank lines alone count as empty. 700 zero bytes do not: they
    // are content without a single key, so all 32 are missing.
    const Case cases[] = {
        {"empty", "", "[CSettings::ReadMainCfg][EMPTY][\\Flash\\Config\\main.cfg][defaults taken]", "2000"},
        {"blank lines only", "\r\n\r\n", "[CSettings::ReadMainCfg][EMPTY][\\Flash\\Config\\main.cfg][defaults taken]",
         "2000"},
        {"cut in a key", changed.substr(0, changed.find("RS485Comport") + 5),
         "[CSettings::ReadMainCfg][KEYS_MISSING][\\Flash\\Config\\main.cfg][17 of 32, first RS485Comport][defaults "
         "taken]",
         "3000"},
        {"zeroed", std::string(700, '\0'),
         "[CSettings::ReadMainCfg][KEYS_MISSING][\\Flash\\Config\\main.cfg][32 of 32, first SerialNumber][defaults "
         "taken]",
         "2000"},
        {"whole", changed, nullptr, "3000"},
    };
    // Flushes first, so the text returned includes the lines of the read that has just ended.
    const auto trace = [&] {
        FlushTrace();
        return testsupport::ReadHostFile(LogFolder() / "Ostrel_20261203_102030.log");
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetSettingsForTest();
        LoadDefaultSettings(TheSettings());
        // Set by hand because loading the defaults does not touch this row, and the end of the
        // loop expects -1.
        TheSettings().RS485Comport = -1;
        testsupport::WriteHostFile(MainCfg(), c.file);
        const std::string before = trace();
        ReadMainCfg(TheSettings());
        // The log grows from case to case. Cutting off the earlier length leaves just the lines of
        // this read.
        const std::string added = trace().substr(before.size());
        std::size_t lines = 0;
        // Counts both tags together, so a read that wrote one line of each kind, or the same line
        // twice, fails as well.
        for (const char* tag : {"[EMPTY]", "[KEYS_MISSING]"})
            for (auto at = added.find(tag); at != std::string::npos; at = added.find(tag, at + 1))
                ++lines;
        EXPECT_EQ(lines, c.line ? 1u : 0u) << added;
        if (c.line) {
            EXPECT_NE(added.find(c.line), std::string::npos) << added;
        }
        EXPECT_EQ(Value("BuzzerFrequency"), c.buzzer);
        EXPECT_EQ(Value("RS485Comport"), "-1");
    }
    CloseTraceFile();
}

// main.cfg's numbers are kept as read, only cut to their variables' widths,
// also outside the ranges the System screen offers: a value that would fault
// is guarded where it is used (the buzzer, the rescan countdown). An earlier
// reader clamped these three settings to their offered ranges and rewrote
// the file with the clamped values over the operator's.
TEST_F(Settings, ValuesOutsideTheOfferedRangesAreKeptAsRead) {
    struct Case {
        const char* line;
        const char* key;
        const char* want;
    };
    // BuzzerFrequency is 16 bits wide: 65536 leaves 0 and -1 becomes 65535. The other values fit
    // and come back unchanged, on both sides of the range limits.
    const Case cases[] = {
        {"BuzzerFrequency=0", "BuzzerFrequency", "0"},
        {"BuzzerFrequency=1000", "BuzzerFrequency", "1000"},
        {"BuzzerFrequency=5001", "BuzzerFrequency", "5001"},
        {"BuzzerFrequency=65536", "BuzzerFrequency", "0"},
        {"BuzzerFrequency=-1", "BuzzerFrequency", "65535"},
        {"BuzzerFrequency=3500", "BuzzerFrequency", "3500"},
        {"BuzzerBeepLength=60000", "BuzzerBeepLength", "60000"},
        {"BuzzerBeepLength=0", "BuzzerBeepLength", "0"},
        {"BuzzerBeepLength=500", "BuzzerBeepLength", "500"},
        {"RescanExtBoxTimer=1000", "RescanExtBoxTimer", "1000"},
        {"RescanExtBoxTimer=0", "RescanExtBoxTimer", "0"},
        {"RescanExtBoxTimer=100", "RescanExtBoxTimer", "100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ResetSettingsForTest();
        // Applies the text directly without a file, and the line needs no line end.
        ApplyMainCfgText(TheSettings(), c.line);
        EXPECT_EQ(Value(c.key), c.want);
        // The next save must write the same number. If the writer adjusted it, the operator's
        // value would be lost at the first save.
        EXPECT_NE(BuildMainCfgText(TheSettings()).find(std::string(c.key) + "=" + c.want + "\r\n"), std::string::npos);
    }
}

TEST_F(Settings, WrittenFileReadsBackEveryValue) {
    // Larger than a signed 32-bit number can hold, so it comes back right only if the row is
    // written and read as unsigned.
    TheSettings().SerialNumber = 4000000000u;
    std::strcpy(TheSettings().DeviceName, "Panel A");
    // The byte E9 lies outside ASCII and must pass through the file unchanged, without any
    // conversion.
    std::strcpy(TheSettings().MachinePostion, "Hall 3 \xE9");
    TheSettings().Logging = 0;
    TheSettings().LogRxData = 1;
    TheSettings().LogFileTimeInterval = 15;
    TheSettings().DateFormat = 1;
    TheSettings().Buzzer = 0;
    TheSettings().BuzzerFrequency = 4500;
    TheSettings().BuzzerBeepLength = 90;
    TheSettings().ActLogLevel = 0;
    TheSettings().RS485Comport = 1;
    TheSettings().RealtimeScreenRefresh = 5;
    TheSettings().InvalidShutdownPopupScreenTime = 30;
    std::strcpy(TheSettings().RemoteUsername, "remote");
    TheSettings().IBusHiSpeedRemIo = 1;
    TheSettings().Language = 8;
    TheSettings().StdbyRunUsrLvl = 4;
    TheSettings().RescanExtBoxTimer = 45;
    TheSettings().SwapStandbyRunColors = 1;
    TheSettings().BackplaneTimeout = 12;
    ASSERT_TRUE(WriteMainCfg(TheSettings()));
    // Taken before the reset below, which clears the settings it is built from.
    const std::string saved = BuildMainCfgText(TheSettings());

    ResetSettingsForTest();
    ReadMainCfg(TheSettings());
    // Comparing the built texts covers all 32 rows at once, also those this test did not set.
    EXPECT_EQ(BuildMainCfgText(TheSettings()), saved);
    EXPECT_EQ(Value("MachinePostion"), "Hall 3 \xE9");
    EXPECT_EQ(Value("SerialNumber"), "4000000000");
}

// Writes a long name and then a short one. Had the second write gone over the old file in place,
// the end of the longer text would remain behind it.
TEST_F(Settings, ShorterContentReplacesTheFileWhole) {
    std::strcpy(TheSettings().DeviceName, "ABCDEFGHIJKLMNOPQR");
    ASSERT_TRUE(WriteMainCfg(TheSettings()));
    std::strcpy(TheSettings().DeviceName, "AB");
    ASSERT_TRUE(WriteMainCfg(TheSettings()));
    const std::string file = testsupport::ReadHostFile(MainCfg());
    EXPECT_EQ(file, BuildMainCfgText(TheSettings()));
    // Counts the line ends; one for each of the 32 rows means that no part of the earlier file is
    // left.
    size_t lines = 0;
    for (size_t p = file.find("\r\n"); p != std::string::npos; p = file.find("\r\n", p + 2))
        ++lines;
    EXPECT_EQ(lines, 32u);
    ResetSettingsForTest();
    ReadMainCfg(TheSettings());
    EXPECT_EQ(Value("DeviceName"), "AB");
}

TEST_F(Settings, LineBreaksAreRemovedFromTextOnWrite) {
    // With its line break kept, this name would put a second line into the file, and the next read
    // would take that as the Language setting.
    std::strcpy(TheSettings().DeviceName, "a\r\nLanguage=5");
    const std::string text = BuildMainCfgText(TheSettings());
    // Only the break is dropped. The remaining characters stay together in the DeviceName line.
    EXPECT_NE(text.find("DeviceName=aLanguage=5\r\n"), std::string::npos);
    EXPECT_EQ(text.find("\r\nLanguage=5"), std::string::npos);
}

TEST_F(Settings, WriteFailureIsReported) {
    // A folder in place of the file cannot be replaced.
    std::filesystem::create_directories(MainCfg());
    EXPECT_FALSE(WriteMainCfg(TheSettings()));
}

TEST_F(Settings, FirstCSettingsLoadsOnce) {
    testsupport::WriteHostFile(MainCfg(), "Language=4\r\nActLogLevel=1\r\n");
    // Static, because the hook below captures nothing and can still reach it. It is set to 0
    // separately, since a static keeps its count if the test runs again in the same process.
    static int languageLoads = 0;
    languageLoads = 0;
    SetLoadLanguageLibHook([](const PanelSettings&) { ++languageLoads; });
    {
        CSettings first;
        EXPECT_EQ(Value("Language"), "4");
        EXPECT_EQ(TheSettings().SettingsLoaded.load(), 1);
    }
    // The file now says 6, so a second load would be visible in Language. The value stays 4 and
    // the hook count stays 1, although the first CSettings is already gone.
    testsupport::WriteHostFile(MainCfg(), "Language=6\r\n");
    CSettings second;
    EXPECT_EQ(Value("Language"), "4");
    EXPECT_EQ(languageLoads, 1);
    // The hook outlives this test unless it is taken out, and later tests would go on calling it.
    SetLoadLanguageLibHook(nullptr);
}

TEST_F(Settings, FormatHelpersFollowDateFormat) {
    struct Case {
        uint8_t format;
        const wchar_t* date;
        char decimal;
        char list;
    };
    // Format 3 is outside the known ones: the date becomes empty, while the decimal and list
    // characters are those of formats 0 and 2. The list separator is a comma only where the
    // decimal character is a point, so the two never coincide.
    const Case cases[] = {
        {0, L"03-12-2026", ',', ';'},
        {1, L"2026/12/03", '.', ','},
        {2, L"03.12.2026", ',', ';'},
        {3, L"", ',', ';'},
    };
    for (const Case& c : cases) {
        TheSettings().DateFormat = c.format;
        // Starts with a text so that the empty result of format 3 proves that the output was
        // replaced.
        CString out(L"old");
        FormatDate(out, 2026, 12, 3);
        EXPECT_EQ(out, c.date) << int(c.format);
        EXPECT_EQ(GetDecimalChar(), c.decimal);
        EXPECT_EQ(GetListSeparator(), c.list);
        GetTodayText(out);  // the manual clock stands on the 3rd of December 2026
        EXPECT_EQ(out, c.date);
    }
    CString t;
    FormatTime(t, 9, 5, 7, 0);
    EXPECT_EQ(t, L"09:05:07");
    // The last argument leaves out the seconds when it is 1.
    FormatTime(t, 9, 5, 7, 1);
    EXPECT_EQ(t, L"09:05");
    GetNowTimeText(t, 0);
    EXPECT_EQ(t, L"10:20:30");
    GetTodayStamp(t);
    EXPECT_EQ(t, L"20261203");
}

TEST_F(Settings, ForcedLoggingRestoresTheSavedValues) {
    TheSettings().LogRxData = 0;
    TheSettings().LogTxRxData = 1;
    // Remembers the current pair, 0 and 1, and then switches both on.
    ForceRxTxLogging();
    EXPECT_EQ(TheSettings().LogRxData.load(), 1);
    EXPECT_EQ(TheSettings().LogTxRxData.load(), 1);
    // Changed while forced. If the second call saved again, it would remember 1 and 0, and the
    // restore would bring back the wrong pair.
    TheSettings().LogTxRxData = 0;
    ForceRxTxLogging();  // already forced: the saved values stay
    RestoreRxTxLogging();
    EXPECT_EQ(TheSettings().LogRxData.load(), 0);
    EXPECT_EQ(TheSettings().LogTxRxData.load(), 1);
    // After a restore nothing is remembered any more, so a further restore must leave this new
    // value alone.
    TheSettings().LogRxData = 1;
    RestoreRxTxLogging();  // not forced: nothing
    EXPECT_EQ(TheSettings().LogRxData.load(), 1);
}

TEST_F(Settings, RangesOfThePanelSettings) {
    const SettingRange* r = FindSettingRange("BuzzerFrequency");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->min, 2000);
    EXPECT_EQ(r->max, 5000);
    r = FindSettingRange("Language");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->max, 8);
    // A text row has no range, and callers get null for it.
    EXPECT_EQ(FindSettingRange("DeviceName"), nullptr);
    // The defaults lie inside their ranges (RS485Comport's -1 stands for port 2).
    for (const SettingsKeyEntry& row : SettingsKeyTable) {
        // Rows without a range have nothing to check, and RS485Comport is left out for the reason
        // given above.
        if (!row.range || std::strcmp(row.key, "RS485Comport") == 0)
            continue;
        // Compares addresses: the lookup has to give the range held in the table itself, not a
        // copy of it.
        EXPECT_EQ(FindSettingRange(row.key), &*row.range) << row.key;
        const int64_t v = std::stoll(Value(row.key));
        EXPECT_GE(v, row.range->min) << row.key;
        EXPECT_LE(v, row.range->max) << row.key;
    }
}

}  // namespace

namespace {

TEST_F(Settings, ImageVersionTextFromTheRegistry) {
    struct Case {
        const char* name;
        std::string registry;  // empty: no registry file
        const char* want;
    };
    // The text is VERSION, a point and Number in decimal, and both have to be present. The result
    // is cut to 11 characters, so "Image-5.00-b1.4294967295" ends after "Image-5.00-". A VERSION
    // of 40 characters is not cut but refused, and the earlier text stays.
    const Case cases[] = {
        {"no registry", "", "old"},
        {"both values", "HMI\\NKINFO:VERSION=5.0\r\nHMI\\NKINFO:Number=dword:1234\r\n", "5.0.1234"},
        {"number missing", "HMI\\NKINFO:VERSION=5.0\r\n", "old"},
        {"text missing", "HMI\\NKINFO:Number=dword:7\r\n", "old"},
        {"cut to 11 characters", "HMI\\NKINFO:VERSION=Image-5.00-b1\r\nHMI\\NKINFO:Number=dword:4294967295\r\n",
         "Image-5.00-"},
        {"text longer than the value allows",
         "HMI\\NKINFO:VERSION=" + std::string(40, 'v') + "\r\nHMI\\NKINFO:Number=dword:1\r\n", "old"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the file of the case before; otherwise "no registry" could read a leftover.
        std::filesystem::remove_all(Host("Registry"));
        if (!c.registry.empty())
            testsupport::WriteHostFile(Host("Registry/HKLM.txt"), c.registry);
        // A text that no case produces, so that "old" afterwards means the read changed nothing.
        std::strcpy(TheSettings().ImageVersionText, "old");
        ReadVersionTexts(TheSettings());
        EXPECT_STREQ(TheSettings().ImageVersionText, c.want);
    }
}

// A FIFO (or a folder) where a whole file is read is refused at once, with a
// trace line, as a file that cannot be read: the start does not hang on an
// open that waits for a writer.
TEST_F(Settings, AFileThatIsNotARegularFileIsRefusedAtOnceAndTraced) {
    InsertCard();
    OpenTraceFile();
    struct Case {
        const char* what;
        const char* file;  // below the root
        bool fifo;         // else a folder
        // Lets the same steps run for both readers, since each case brings the call that opens its
        // file.
        std::function<void()> read;
        const char* line;
    };
    const Case cases[] = {
        {"main.cfg a FIFO", "Flash/Config/main.cfg", true, [] { ReadMainCfg(TheSettings()); },
         "[CSettings::ReadMainCfg][UNREADABLE][\\Flash\\Config\\main.cfg]"},
        {"main.cfg a folder", "Flash/Config/main.cfg", false, [] { ReadMainCfg(TheSettings()); },
         "[CSettings::ReadMainCfg][UNREADABLE][\\Flash\\Config\\main.cfg]"},
        {"HKLM.txt a FIFO", "Registry/HKLM.txt", true, [] { ReadVersionTexts(TheSettings()); },
         "[CSettings::ReadVersionTexts][UNREADABLE][\\Registry\\HKLM.txt]"},
        {"HKLM.txt a folder", "Registry/HKLM.txt", false, [] { ReadVersionTexts(TheSettings()); },
         "[CSettings::ReadVersionTexts][UNREADABLE][\\Registry\\HKLM.txt]"},
    };
    const auto trace = [&] {
        FlushTrace();
        return testsupport::ReadHostFile(LogFolder() / "Ostrel_20261203_102030.log");
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::filesystem::path path = Host(c.file);
        // The same path is a FIFO in one case and a folder in the next, so whatever stands there
        // has to go before the new one is made.
        std::filesystem::remove_all(path);
        // mkfifo does not create missing parent folders, so they are made beforehand.
        std::filesystem::create_directories(path.parent_path());
        if (c.fifo)
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        else
            std::filesystem::create_directory(path);
        ResetSettingsForTest();
        LoadDefaultSettings(TheSettings());
        std::strcpy(TheSettings().ImageVersionText, "old");
        const std::string before = trace();
        // Has to return although nothing ever writes to the FIFO; an open that waited for a writer
        // would hang the test here.
        c.read();
        const std::string added = trace().substr(before.size());
        EXPECT_NE(added.find(c.line), std::string::npos) << added;
        // A refused main.cfg leaves the defaults in force, and a refused registry file leaves the
        // version text as it was.
        EXPECT_EQ(Value("BuzzerFrequency"), "2000");
        EXPECT_STREQ(TheSettings().ImageVersionText, "old");
        std::filesystem::remove_all(path);
    }
    CloseTraceFile();
}

}  // namespace

namespace {

// A backup as the panel writes it: the defaults' 32 lines with some lines
// replaced ("Key=value" each) or removed ("Key" alone).
std::string Backup(std::initializer_list<std::string> changes) {
    std::string out;
    std::istringstream in(kGoldenDefaults);
    // getline takes off the LF but leaves the CR at the end of the line, so an unchanged line
    // needs just its LF back.
    for (std::string line; std::getline(in, line);) {
        const std::string key = line.substr(0, line.find('='));
        bool keep = true;
        for (const std::string& c : changes) {
            if (c == key)
                keep = false;
            else if (c.rfind(key + "=", 0) == 0)
                line = c + "\r";
        }
        if (keep)
            out += line + "\n";
    }
    return out;
}

// A copy on the stick is read as the panel reads its own main.cfg at a
// start: keys it lacks keep their values, values are only cut to their
// variables. A copy that
// cannot be read, or holds no setting at all, changes neither the settings
// nor main.cfg.
TEST_F(Settings, RestoreFromABackupReadsItAsAStartReadsMainCfg) {
    // Sets up the state each case starts from, in memory and in main.cfg, and returns the file's
    // bytes for a later comparison. It uses EXPECT because the ASSERT macros cannot be used in a
    // function that returns a value.
    const auto live = [this] {
        ResetSettingsForTest();
        std::strcpy(TheSettings().DeviceName, "Live");
        TheSettings().Language = 2;
        TheSettings().BuzzerFrequency = 3000;
        EXPECT_TRUE(SetSettingPassword(TheSettings(), PasswordSetting::Expert, L"expert1"));
        EXPECT_TRUE(WriteMainCfg(TheSettings()));
        return testsupport::ReadHostFile(MainCfg());
    };
    // The part of that state that must survive any backup which does not name these keys. Language
    // is left out, as one of the restored cases changes it.
    const auto kept = [] {
        EXPECT_STREQ(TheSettings().DeviceName, "Live");
        EXPECT_EQ(TheSettings().BuzzerFrequency.load(), 3000);
        EXPECT_TRUE(VerifySettingPassword(TheSettings(), PasswordSetting::Expert, L"expert1"));
    };
    struct Case {
        const char* name;
        // A single "/" is a marker as well: it asks for a folder in place of the file.
        std::string backup;  // empty: no backup file
        MainCfgRestoreOutcome outcome;
        DWORD error;
        std::function<void()> check;  // the settings after a restore that was taken
    };
    const std::function<void()> unchanged = [&kept] {
        kept();
        EXPECT_EQ(TheSettings().Language.load(), 2);
    };
    // Three results refuse the copy. Unreadable also carries the system error, and the other two
    // report error 0. The binary case does contain a Language text, but behind unprintable bytes
    // on the same line, so it is not a setting. The large case starts with a valid line and is
    // still refused as a whole because of its size.
    const Case cases[] = {
        {"no backup", "", MainCfgRestoreOutcome::Unreadable, ERROR_FILE_NOT_FOUND, unchanged},
        {"a folder of that name", "/", MainCfgRestoreOutcome::Unreadable, ERROR_ACCESS_DENIED, unchanged},
        {"binary", std::string("\x01\x02\0\xFF", 4) + "Language=5\r\n", MainCfgRestoreOutcome::NoSettings, 0,
         unchanged},
        {"no setting line", "hello\r\nworld\r\n", MainCfgRestoreOutcome::NoSettings, 0, unchanged},
        {"larger than a start reads", "Language=5\r\n" + std::string(1100000, '#'), MainCfgRestoreOutcome::TooLarge, 0,
         unchanged},
        {"two keys", "Language=8\r\nDateFormat=2\r\n", MainCfgRestoreOutcome::Restored, 0,
         [&kept] {
             kept();
             EXPECT_EQ(TheSettings().Language.load(), 8);
             EXPECT_EQ(TheSettings().DateFormat.load(), 2);
         }},
        {"one line that empties the Expert password", "ExpertPassword=\r\n", MainCfgRestoreOutcome::Restored, 0,
         [] {
             EXPECT_STREQ(TheSettings().DeviceName, "Live");
             EXPECT_TRUE(IsSettingPasswordEmpty(TheSettings(), PasswordSetting::Expert));
         }},
        {"values a start takes as they are",
         Backup({"RS485Comport=3", "DateFormat=3", "LogFileTimeInterval=0", "Language=300", "BackplaneTimeout=70000",
                 "ActLogLevel=high", "StdbyRunUsrLvl=-1"}),
         MainCfgRestoreOutcome::Restored, 0,
         [] {
             EXPECT_EQ(TheSettings().RS485Comport.load(), 3);
             EXPECT_EQ(TheSettings().DateFormat.load(), 3);
             EXPECT_EQ(TheSettings().LogFileTimeInterval.load(), 0);
             // 300 & 0xFF is 44 and 70000 & 0xFFFF is 4464, the same cuts a start makes. For
             // StdbyRunUsrLvl below, -1 leaves 255.
             EXPECT_EQ(TheSettings().Language.load(), 300 & 0xFF);
             EXPECT_EQ(TheSettings().BackplaneTimeout.load(), 70000 & 0xFFFF);
             EXPECT_EQ(TheSettings().ActLogLevel.load(), 2);  // no number: the value stays
             EXPECT_EQ(TheSettings().StdbyRunUsrLvl.load(), 0xFF);
         }},
        // Kept as a start keeps them (an earlier reader clamped them to 2000, 100 and 60).
        {"kept as a start keeps them", Backup({"BuzzerFrequency=0", "BuzzerBeepLength=500", "RescanExtBoxTimer=1000"}),
         MainCfgRestoreOutcome::Restored, 0,
         [] {
             EXPECT_EQ(TheSettings().BuzzerFrequency.load(), 0);
             EXPECT_EQ(TheSettings().BuzzerBeepLength.load(), 500);
             EXPECT_EQ(TheSettings().RescanExtBoxTimer.load(), 1000);
         }},
        {"a copy with a plain password", Backup({"DeviceName=Restored", "AdvancedPassword=plain", "ExpertPassword="}),
         MainCfgRestoreOutcome::Restored, 0,
         [] {
             EXPECT_STREQ(TheSettings().DeviceName, "Restored");
             // A password that stands in the copy as plain text works after the restore; the loop
             // below also checks that this text does not reach main.cfg.
             EXPECT_TRUE(VerifySettingPassword(TheSettings(), PasswordSetting::Advanced, L"plain"));
             EXPECT_TRUE(IsSettingPasswordEmpty(TheSettings(), PasswordSetting::Expert));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Must run for each case, since a restore that was taken has changed both the settings and
        // the file.
        const std::string before = live();
        std::filesystem::remove_all(Host("HardDisk"));
        if (c.backup == "/")
            std::filesystem::create_directories(Host("HardDisk/BackupHMI/main.cfg"));
        else if (!c.backup.empty())
            testsupport::WriteHostFile(Host("HardDisk/BackupHMI/main.cfg"), c.backup);
        const MainCfgRestoreResult r = RestoreMainCfgFrom(TheSettings(), L"\\HardDisk\\BackupHMI\\main.cfg");
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_EQ(r.error, c.error);
        c.check();
        const std::string file = testsupport::ReadHostFile(MainCfg());
        if (c.outcome == MainCfgRestoreOutcome::Restored) {
            // A restore that was taken is also saved: main.cfg has to match the settings now in
            // memory, not the bytes of the backup, which may hold just two lines.
            EXPECT_EQ(file, BuildMainCfgText(TheSettings()));
            EXPECT_EQ(file.find("plain"), std::string::npos);
        } else {
            // After a refusal the file must be the same byte for byte, so it was not even
            // rewritten with different content.
            EXPECT_EQ(file, before);
        }
    }
}

TEST_F(Settings, MainCfgIsWrittenReadableOnlyByItsOwner) {
    // With this mask a file created in the usual way would get 0644, so 0600 has to come from the
    // writer itself and not from the environment of the test run.
    const mode_t savedMask = umask(022);
    // -1 stands for no file yet. The others are existing files, one of them open to more readers,
    // whose old rights must not carry over to the new content.
    for (int before : {-1, 0644, 0600}) {
        SCOPED_TRACE(before);
        std::filesystem::remove(MainCfg());
        if (before >= 0) {
            testsupport::WriteHostFile(MainCfg(), "Language=1\r\n");
            ASSERT_EQ(chmod(MainCfg().c_str(), static_cast<mode_t>(before)), 0);
        }
        ASSERT_TRUE(WriteMainCfg(TheSettings()));
        struct stat st;
        ASSERT_EQ(stat(MainCfg().c_str(), &st), 0);
        // The mask 0777 removes the file type bits that st_mode also holds.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    // The mask applies to the whole process, so it is put back for the tests that follow.
    umask(savedMask);
}

}  // namespace
