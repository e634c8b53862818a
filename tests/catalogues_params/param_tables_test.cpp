// The tables of the parameter description libraries, seen through their exports.
#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "param_library.h"

namespace {

// Lowest and highest QID probed when a table is enumerated through its exports.
constexpr int kProbeFirst = -64;
// The highest QID expected below is 207, so the enumeration runs well past the end of each table.
// An entry above 1024 would escape it.
constexpr int kProbeLast = 1024;

// What one library must contain, written by hand and compared with what its exports answer.
struct LibrarySet {
    const char* lib;
    // Number of QIDs that the ranges must add up to. It repeats what qids says on purpose: a slip
    // in a range shows up as a wrong count before the library is probed.
    std::size_t count;
    // Ranges include both ends, so "0-29" stands for 30 QIDs.
    const char* qids;   // comma-separated numbers and "a-b" ranges
    // Same notation as qids; an empty text means that no entry has the flag set.
    const char* calib;  // the calibration parameters among them
};

// A changed table needs its count and its ranges changed together. For OstrelPID75, "32-50,64-207"
// gives 19 + 144 = 163.
const LibrarySet kLibraries[] = {
    {"OstrelPIDCmn", 30, "0-29", ""},
    {"OstrelPIDHMI", 52, "32-83", ""},
    {"OstrelPID73", 65, "32-96", ""},
    {"OstrelPID75", 163, "32-50,64-207", "41-43,64-79,96-111,176-191"},
    {"OstrelPID76", 71, "32-102", "69-80,84-87"},
    {"OstrelPID77", 72, "32-103", "69-80,84-87,99"},
    {"OstrelPID78", 40, "23,24,26-28,32,33,36-63,67-71", "42-48,67,68"},
    {"OstrelPID81", 39, "23,24,27,28,32-37,39-48,52-70", "43-45,53,69,70"},
    {"OstrelPID82", 51, "23,24,27,28,32-37,39-48,52-62,69-82,84-89", "43-45,53,69,70"},
    {"OstrelPID89", 51, "4,23,32-37,39-47,52-69,71,77-82,84-92", "43-45,53,69,91,92"},
    {"OstrelPID85", 8, "32-39", "32,33"},
    {"OstrelPID9C", 1, "32", ""},
};

// Splits at the commas and expands each part into the set. An empty text gives an empty set, as
// the calib column needs. Duplicates collapse, so overlapping ranges come out smaller than the
// count beside them. Negative QIDs cannot be written: the minus would be taken for the range dash
// and std::stoi would throw on the empty text before it.
std::set<int> ParseSet(const std::string& text) {
    std::set<int> out;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, ',')) {
        const auto dash = part.find('-');
        const int first = std::stoi(part.substr(0, dash));
        // Without a dash the part is a range of one. "26-28" gives first 26 and last 28, thus
        // three QIDs, while "23" gives 23 for both.
        const int last = dash == std::string::npos ? first : std::stoi(part.substr(dash + 1));
        for (int q = first; q <= last; ++q) {
            out.insert(q);
        }
    }
    return out;
}

// Rebuilds each table from outside by probing every QID from kProbeFirst to kProbeLast, then
// compares whole sets, so that both a missing and a surplus entry fail.
TEST(ParamTables, EveryLibraryListsExactlyItsQids) {
    for (const LibrarySet& set : kLibraries) {
        SCOPED_TRACE(set.lib);
        ParamLibrary lib(set.lib);
        ASSERT_TRUE(lib.Loaded());
        const std::set<int> want = ParseSet(set.qids);
        // Checks the expectation itself before it is used against the library.
        ASSERT_EQ(want.size(), set.count);
        // Every export must agree on which QIDs the table lists.
        std::set<int> byView, byEdit, byCalib, byStrings, byTids, calibOnes;
        for (int q = kProbeFirst; q <= kProbeLast; ++q) {
            int v = 0;
            std::uint16_t a = 0, b = 0;
            CString name, unit;
            if (lib.View(q, &v))
                byView.insert(q);
            if (lib.Strings(q, &name, &unit))
                byStrings.insert(q);
            if (lib.Edit(q, &v))
                byEdit.insert(q);
            if (lib.Calib(q, &v)) {
                byCalib.insert(q);
                // v was just written by Calib, so it holds the flag and not a level left by View
                // or Edit. The return value only says that the QID is listed; the flag itself
                // comes through the pointer.
                if (v == 1)
                    calibOnes.insert(q);
            }
            if (lib.Tids(q, &a, &b))
                byTids.insert(q);
        }
        EXPECT_EQ(byView, want);
        EXPECT_EQ(byEdit, want);
        EXPECT_EQ(byCalib, want);
        EXPECT_EQ(byStrings, want);
        EXPECT_EQ(byTids, want);
        // Compared apart from byCalib, since an entry with flag 0 is answered just like one with
        // flag 1.
        EXPECT_EQ(calibOnes, ParseSet(set.calib));
    }
}

TEST(ParamTables, QidIsComparedAsWhole32BitValue) {
    for (const LibrarySet& set : kLibraries) {
        SCOPED_TRACE(set.lib);
        ParamLibrary lib(set.lib);
        ASSERT_TRUE(lib.Loaded());
        // Values that would hit a listed QID if the upper bits were dropped. 0x10000 + 32 and
        // INT_MIN + 32 become 32 when cut to 16 bits, and 0x100 + 32 becomes 32 when cut to 8.
        // OstrelPIDCmn has no 32, but lists 0 and 4, which 0x10000 and 0x10000 + 4 would reach.
        for (int q : {INT_MIN, INT_MIN + 32, -1, 0x10000, 0x10000 + 32, 0x10000 + 4, 0x100 + 32, INT_MAX}) {
            // No level is negative, so a write by a refused call would show.
            int v = -7;
            EXPECT_FALSE(lib.View(q, &v)) << q;
            EXPECT_EQ(v, -7);
        }
    }
}

// Every entry keeps to the value ranges of a description: levels 2 to 7 (edit
// also 11, read only), a flag of 0 or 1, a name text id of the parameter
// range, and a unit text id with the unit text stored for it.
TEST(ParamTables, EveryEntryKeepsToTheValueRanges) {
    // The closed list of unit TIDs that entries may use; a table with a new unit needs a new row
    // here. 1088 stands for no unit and has an empty text.
    const std::map<int, std::wstring> units = {
        {1070, L"s"}, {1071, L"min"}, {1076, L"V"},    {1077, L"kV"}, {1078, L"µA"},    {1079, L"mA"},
        {1080, L"A"}, {1081, L"mm"},  {1082, L"Hz"},   {1083, L"µs"}, {1084, L"ms"},    {1086, L"°C"},
        {1088, L""},  {1089, L"%"},   {1090, L"byte"}, {1091, L"kB"}, {1095, L"m/min"}, {1097, L"mbar"}};
    for (const LibrarySet& set : kLibraries) {
        SCOPED_TRACE(set.lib);
        ParamLibrary lib(set.lib);
        ASSERT_TRUE(lib.Loaded());
        // Walks the expected QIDs, not the probed ones, so each of them must be answered.
        for (int q : ParseSet(set.qids)) {
            SCOPED_TRACE(q);
            int view = 0, edit = 0, calib = 0;
            std::uint16_t nameTid = 0, unitTid = 0;
            CString name, unit;
            // The chain stops at the first refusal, and the ASSERT then leaves the test, so the
            // checks below never judge the initial zeros.
            ASSERT_TRUE(lib.View(q, &view) && lib.Edit(q, &edit) && lib.Calib(q, &calib) &&
                        lib.Strings(q, &name, &unit) && lib.Tids(q, &nameTid, &unitTid));
            EXPECT_TRUE(view >= 2 && view <= 7) << view;
            EXPECT_TRUE((edit >= 2 && edit <= 7) || edit == 11) << edit;
            EXPECT_TRUE(calib == 0 || calib == 1) << calib;
            // Name TIDs come in two blocks with a gap between them. The samples further down touch
            // all four limits: 10000, 10305, 11000 and 11116.
            EXPECT_TRUE((nameTid >= 10000 && nameTid <= 10305) || (nameTid >= 11000 && nameTid <= 11116)) << nameTid;
            const auto u = units.find(unitTid);
            // Must be an ASSERT: u is dereferenced below, which is not allowed for end().
            ASSERT_NE(u, units.end()) << unitTid;
            // The one unit stored differently from its catalogue text.
            const bool panelSeconds = std::string(set.lib) == "OstrelPIDHMI" && q == 81;
            // QID 81 of OstrelPIDHMI has unit TID 1070, for which the map says "s", while the
            // library stores "sec". Any other entry must store the map's text exactly.
            EXPECT_EQ(unit.str(), panelSeconds ? L"sec" : u->second);
        }
    }
}

// One expected entry with all the fields that the exports hand out. The rows below fill it by
// position, so a field moved here must be moved in every row.
struct Sample {
    const char* lib;
    int qid;
    // Text stored in the library itself; it may be empty, as for QID 21 of OstrelPIDCmn.
    const wchar_t* name;
    // Checked separately from the name, because one does not follow from the other: QID 28 has the
    // same name in OstrelPID81 and OstrelPID82, but TID 10136 in the first and 10102 in the
    // second.
    std::uint16_t nameTid;
    const wchar_t* unit;
    std::uint16_t unitTid;
    int view;
    // 11 marks an entry that is read only.
    int edit;
    int calib;
};

// A few entries of every library: the first and last, range rows, entries that
// differ between related libraries, and the oddities kept as stored.
const Sample kSamples[] = {
    {"OstrelPIDCmn", 0, L"NONE", 10000, L"", 1088, 2, 5, 0},
    {"OstrelPIDCmn", 4, L"Device type version", 10050, L"", 1088, 2, 6, 0},
    {"OstrelPIDCmn", 6, L"Mounting distance", 10140, L"mm", 1081, 2, 4, 0},
    {"OstrelPIDCmn", 21, L"", 10001, L"", 1088, 2, 5, 0},
    {"OstrelPIDCmn", 27, L"Internal temperature", 10102, L"°C", 1086, 5, 11, 0},
    {"OstrelPIDCmn", 29, L"Device serial number", 10047, L"", 1088, 4, 6, 0},
    {"OstrelPIDHMI", 32, L"Advanced password", 10005, L"", 1088, 3, 3, 0},
    {"OstrelPIDHMI", 38, L"Logfile refresh time", 10132, L"min", 1071, 2, 3, 0},
    {"OstrelPIDHMI", 73, L"Used memory", 10215, L"byte", 1090, 7, 7, 0},
    {"OstrelPIDHMI", 74, L"Used memory", 10215, L"kB", 1091, 7, 7, 0},
    {"OstrelPIDHMI", 81, L"Backplane timeout", 10266, L"sec", 1070, 7, 7, 0},
    {"OstrelPIDHMI", 83, L"Invalid shutdown popup time", 10270, L"", 1088, 4, 4, 0},
    {"OstrelPID73", 32, L"System ID", 10191, L"", 1088, 5, 5, 0},
    {"OstrelPID73", 37, L"Device timeout", 10048, L"s", 1070, 4, 4, 0},
    {"OstrelPID73", 47, L"CRC Errors IBus", 11063, L"", 1088, 5, 5, 0},
    {"OstrelPID73", 48, L"CRC Errors Dev1", 11057, L"", 1088, 5, 5, 0},
    {"OstrelPID73", 53, L"CRC Errors Dev6", 11062, L"", 1088, 5, 5, 0},
    {"OstrelPID73", 54, L"Timeouts IBus", 11108, L"", 1088, 5, 5, 0},
    {"OstrelPID73", 55, L"Timeouts Dev1", 11102, L"", 1088, 5, 5, 0},
    {"OstrelPID73", 60, L"Timeouts Dev6", 11107, L"", 1088, 5, 5, 0},
    {"OstrelPID73", 96, L"Fieldbus BusError", 10305, L"", 1088, 4, 4, 0},
    {"OstrelPID75", 35, L"Segments qty", 10180, L"", 1088, 2, 2, 0},
    {"OstrelPID75", 41, L"Calibration Gnd ticks", 11040, L"", 1088, 5, 6, 1},
    {"OstrelPID75", 64, L"Gain correction factor seg1", 10078, L"", 1088, 5, 5, 1},
    {"OstrelPID75", 79, L"Gain correction factor seg16", 10093, L"", 1088, 5, 5, 1},
    {"OstrelPID75", 80, L"Ain ticks seg1", 11000, L"", 1088, 5, 5, 0},
    {"OstrelPID75", 96, L"Last calibration date seg1", 10110, L"", 1088, 4, 11, 1},
    {"OstrelPID75", 150, L"Web voltage seg7", 10252, L"kV", 1077, 2, 11, 0},
    {"OstrelPID75", 191, L"Offset seg16", 11083, L"", 1088, 5, 5, 1},
    {"OstrelPID75", 207, L"RAW ADC seg16", 11101, L"", 1088, 5, 11, 0},
    {"OstrelPID76", 46, L"Ionisation current", 10103, L"µA", 1078, 2, 11, 0},
    {"OstrelPID76", 49, L"Web speed", 10225, L"m/min", 1095, 2, 4, 0},
    {"OstrelPID76", 53, L"PRG-", 11084, L"kV", 1077, 5, 11, 0},
    {"OstrelPID76", 54, L"PRG+", 11085, L"kV", 1077, 5, 11, 0},
    {"OstrelPID76", 75, L"Calibrate voltage fb offset pos", 11038, L"kV", 1077, 7, 7, 1},
    {"OstrelPID76", 86, L"Calib. period time", 11042, L"µs", 1083, 5, 5, 1},
    {"OstrelPID76", 99, L"Output voltage min", 10153, L"kV", 1077, 2, 4, 0},
    {"OstrelPID76", 102, L"Activate I/O mode", 10003, L"", 1088, 6, 6, 0},
    {"OstrelPID77", 71, L"Calibrate output offset pos", 11027, L"kV", 1077, 6, 6, 1},
    {"OstrelPID77", 75, L"Calibrate voltage fb offset pos", 11038, L"kV", 1077, 6, 6, 1},
    {"OstrelPID77", 80, L"Calibrate current fb offset neg", 11017, L"µA", 1078, 6, 6, 1},
    {"OstrelPID77", 98, L"CLFB Derivative", 11047, L"", 1088, 5, 5, 0},
    {"OstrelPID77", 99, L"Calibrate I feedback primary", 11024, L"%", 1089, 6, 6, 1},
    {"OstrelPID77", 100, L"Output voltage min", 10153, L"kV", 1077, 2, 4, 0},
    {"OstrelPID77", 102, L"Output voltage 50%", 10150, L"kV", 1077, 2, 4, 0},
    {"OstrelPID77", 103, L"Activate I/O mode", 10003, L"", 1088, 6, 6, 0},
    {"OstrelPID78", 23, L"Power supply voltage", 10170, L"V", 1076, 5, 5, 0},
    {"OstrelPID78", 26, L"Max. primary current", 10137, L"A", 1080, 6, 6, 0},
    {"OstrelPID78", 28, L"Max. internal temperature", 10136, L"°C", 1086, 6, 6, 0},
    {"OstrelPID78", 48, L"Calibrate current feedback prim.", 11022, L"%", 1089, 6, 6, 1},
    {"OstrelPID78", 61, L"Ionsation current", 10103, L"µA", 1078, 2, 4, 0},
    {"OstrelPID78", 71, L"Bar efficiency", 10023, L"%", 1089, 2, 11, 0},
    {"OstrelPID81", 28, L"Max. internal temp", 10136, L"°C", 1086, 6, 7, 0},
    {"OstrelPID81", 64, L"Setp warning min outp cur pk", 10184, L"", 1088, 4, 4, 0},
    {"OstrelPID81", 70, L"Calibrate analog input", 11016, L"%", 1089, 6, 6, 1},
    {"OstrelPID82", 28, L"Max. internal temp", 10102, L"°C", 1086, 6, 7, 0},
    {"OstrelPID82", 76, L"CLFB Warning/alarm delay", 11110, L"s", 1070, 4, 4, 0},
    {"OstrelPID82", 89, L"Setpoint threshold", 10271, L"kV", 1077, 2, 3, 0},
    {"OstrelPID89", 4, L"Device type version", 10050, L"", 1088, 2, 4, 0},
    {"OstrelPID89", 64, L"Setp warning min outp cur pk", 10184, L"mA", 1079, 4, 4, 0},
    {"OstrelPID89", 67, L"Setp alarm max outp cur pk", 10181, L"mA", 1079, 4, 4, 0},
    {"OstrelPID89", 92, L"Calibrate out. cur. offset", 11116, L"%", 1089, 6, 6, 1},
    {"OstrelPID85", 38, L"Air pressure", 10273, L"mbar", 1097, 2, 4, 0},
    {"OstrelPID85", 39, L"HV balance offset", 10096, L"", 1088, 2, 4, 0},
    {"OstrelPID9C", 32, L"Device type version", 10050, L"", 1088, 2, 4, 0},
};

// Compares every field of each sample. The field checks are EXPECTs, so one wrong field does not
// hide the others; only a library that fails to load ends the test.
TEST(ParamTables, SampleEntriesHaveTheirFields) {
    for (const Sample& s : kSamples) {
        SCOPED_TRACE(std::string(s.lib) + " QID " + std::to_string(s.qid));
        ParamLibrary lib(s.lib);
        ASSERT_TRUE(lib.Loaded());
        // The flag starts at -1 because 0 is a valid answer and an unwritten flag would pass for
        // it. For the levels 0 will do, as they begin at 2.
        int view = 0, edit = 0, calib = -1;
        std::uint16_t nameTid = 0, unitTid = 0;
        // Filled beforehand to show that the old text is replaced, also where the stored text is
        // empty.
        CString name = L"old name", unit = L"old unit";
        EXPECT_TRUE(lib.Strings(s.qid, &name, &unit));
        EXPECT_TRUE(lib.View(s.qid, &view));
        EXPECT_TRUE(lib.Edit(s.qid, &edit));
        EXPECT_TRUE(lib.Calib(s.qid, &calib));
        EXPECT_TRUE(lib.Tids(s.qid, &nameTid, &unitTid));
        EXPECT_EQ(name.str(), s.name);
        EXPECT_EQ(unit.str(), s.unit);
        EXPECT_EQ(view, s.view);
        EXPECT_EQ(edit, s.edit);
        EXPECT_EQ(calib, s.calib);
        EXPECT_EQ(nameTid, s.nameTid);
        EXPECT_EQ(unitTid, s.unitTid);
    }
}

// QIDs that a library does not list, including those that a related library does.
TEST(ParamTables, QidsOutsideATableAreNotAnswered) {
    // Mostly the neighbours of a table's ends and gaps. OstrelPID75 lists 32-50 and 64-207, so 51
    // and 63 are the edges of its gap and 208 follows its end. Others belong to a related table,
    // such as 4, which OstrelPIDCmn and OstrelPID89 list.
    const std::pair<const char*, std::vector<int>> cases[] = {
        {"OstrelPIDCmn", {30, 31, 32}},
        {"OstrelPIDHMI", {0, 4, 31, 84}},
        {"OstrelPID73", {0, 31, 97}},
        {"OstrelPID75", {0, 51, 63, 208}},
        {"OstrelPID76", {0, 103}},
        {"OstrelPID77", {0, 104}},
        {"OstrelPID78", {0, 25, 34, 35, 64, 65, 66, 72}},
        {"OstrelPID81", {0, 4, 38, 49, 71, 83}},
        {"OstrelPID82", {0, 4, 63, 68, 83, 90}},
        {"OstrelPID89", {0, 24, 27, 28, 48, 70, 83, 93}},
        {"OstrelPID85", {0, 31, 40}},
        {"OstrelPID9C", {0, 4, 33}},
    };
    for (const auto& [name, qids] : cases) {
        ParamLibrary lib(name);
        ASSERT_TRUE(lib.Loaded()) << name;
        for (int q : qids) {
            // Built before the CString below is declared, which hides the library's name for the
            // rest of the loop body.
            SCOPED_TRACE(std::string(name) + " QID " + std::to_string(q));
            // Start values that no entry has, so that any write by a refused call is noticed. 77
            // and 88 lie outside the name and unit TIDs accepted above.
            int view = -3, edit = -3, calib = -3;
            std::uint16_t nameTid = 77, unitTid = 88;
            CString name = L"kept name", unit = L"kept unit";
            // A refusal must leave both texts as they were, not clear them.
            EXPECT_FALSE(lib.Strings(q, &name, &unit));
            EXPECT_EQ(name, L"kept name");
            EXPECT_EQ(unit, L"kept unit");
            EXPECT_FALSE(lib.View(q, &view));
            EXPECT_FALSE(lib.Edit(q, &edit));
            EXPECT_FALSE(lib.Calib(q, &calib));
            EXPECT_FALSE(lib.Tids(q, &nameTid, &unitTid));
            EXPECT_EQ(view, -3);
            EXPECT_EQ(edit, -3);
            EXPECT_EQ(calib, -3);
            EXPECT_EQ(nameTid, 77);
            EXPECT_EQ(unitTid, 88);
        }
    }
}

// QID 1 is in the table of OstrelPIDCmn, so the refusal can only come from the null pointer and
// not from an unknown QID.
TEST(ParamTables, NullOutputsAreRefused) {
    ParamLibrary lib("OstrelPIDCmn");
    ASSERT_TRUE(lib.Loaded());
    std::uint16_t tid = 5;
    CString text = L"kept";
    EXPECT_FALSE(lib.Strings(1, nullptr, &text));
    EXPECT_FALSE(lib.Strings(1, &text, nullptr));
    // With one pointer null, the other output must stay untouched too: a call either fills both or
    // neither. The TID pair is held to the same rule below.
    EXPECT_EQ(text, L"kept");
    EXPECT_FALSE(lib.View(1, nullptr));
    EXPECT_FALSE(lib.Edit(1, nullptr));
    EXPECT_FALSE(lib.Calib(1, nullptr));
    EXPECT_FALSE(lib.Tids(1, nullptr, &tid));
    EXPECT_FALSE(lib.Tids(1, &tid, nullptr));
    EXPECT_EQ(tid, 5);
}

// Tests Handle() and not Loaded(), since Loaded() would also be false for a library that is
// present but lacks an export.
TEST(ParamTables, UndeliveredLibrariesAreAbsent) {
    for (const char* name : {"OstrelPID71", "OstrelPID83", "OstrelPID84", "OstrelPID87"}) {
        ParamLibrary lib(name);
        EXPECT_EQ(lib.Handle(), nullptr) << name;
    }
}

}  // namespace
