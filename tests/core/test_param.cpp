/*
 * Checks how CParam answers questions about a device's parameters: which record holds a QID, the
 * levels for viewing and editing it, whether it is a calibration parameter, and its name and unit.
 * A test first names the device with Init, by class and PID, and then asks. The answers come from
 * parameter libraries and text catalogues installed in a panel folder of the test's own. Most
 * cases stand in tables run through one CParam, so each Init has to replace the device before it.
 * Outputs are preset before a call, which shows whether a refused question left them alone.
 */
#include "core/param.h"

#include <gtest/gtest.h>

#include "core/catalog.h"
#include "core/settings.h"
#include "test_catalog_support.h"

using testsupport::CatalogPanel;

namespace {

// Copied to a std::wstring so that the checks compare characters with the wide literals of the
// tables.
std::wstring Text(const CString& s) {
    return s.GetString();
}

class ParamTest : public ::testing::Test {
protected:
    void SetUp() override {
        panel_.InstallTexts();
        panel_.InstallParams();
        // The names expected in translation, such as "Uitgangsstroom", depend on this language,
        // and also on the user level: at level 5 the same question gives the English name.
        TheSettings().Language = 5;
        TheUserSession().CurrentUserLevel = 2;
        param_ = std::make_unique<CParam>();
    }
    // The CParam goes while the panel folder it read from still stands.
    void TearDown() override { param_.reset(); }

    struct Levels {
        BOOL result;
        int view;
        int edit;
    };
    Levels LevelsOf(int deviceClass, uint8_t pid, uint16_t qid, uint8_t rdWr = PARAM_RDWR_READ) {
        param_->Init(deviceClass, pid, nullptr, 0);
        // With FALSE the 2 and 2 must come back as they were. A library that answers for the view
        // alone changes only that one: the row for PID 0x85 expects 3 and 2.
        Levels l{FALSE, 2, 2};  // the screen presets both to 2
        l.result = param_->GetSecurityLevels(qid, rdWr, l.view, l.edit);
        return l;
    }

    CatalogPanel panel_;
    std::unique_ptr<CParam> param_;
};

TEST_F(ParamTest, FindParam) {
    // Asked before any Init, so there is no list to search; the answer is null and the trace says
    // why.
    EXPECT_EQ(param_->FindParam(5), nullptr);
    EXPECT_NE(panel_.TraceText().find("[CParam::FindParam][Param 5 NOT_FOUND_NO_LIST]"), std::string::npos);

    ParamRecord records[4];
    for (ParamRecord& r : records)
        r.Clear();
    records[0].QID = 7;
    // Two records share QID 9; the search must give the first of them, records[1].
    records[1].QID = 9;
    records[2].QID = 9;
    records[3].QID = 12;  // beyond the count
    // The count is 3 though the array holds 4, so QID 12 in records[3] must not be found.
    param_->Init(2, 0x76, records, 3);
    EXPECT_EQ(param_->FindParam(9), &records[1]);
    EXPECT_EQ(param_->FindParam(12), nullptr);
    EXPECT_EQ(param_->FindParam(0), nullptr);
    EXPECT_EQ(param_->GetDeviceClass(), 2);
    EXPECT_EQ(param_->GetPID(), 0x76);
    EXPECT_EQ(param_->GetCount(), 3);
}

TEST_F(ParamTest, SecurityLevelsByLibraryChoice) {
    // Where no library answers, the levels are 2 and 4, or 5 and 5 when rdWr has bit 0x10 set, as
    // 0x13 has. Device class 7 makes the panel, not the PID: QID 58 gives 2 and 2 for class 7 with
    // PID 0x75, but the default 2 and 4 for class 2 with PID 0x71.
    const struct {
        const char* what;
        int deviceClass;
        uint8_t pid;
        uint16_t qid;
        uint8_t rdWr;
        Levels expected;
    } cases[] = {
        {"QID 0", 2, 0x75, 0, 0x03, {TRUE, 2, 4}},
        {"QID 0 service", 2, 0x75, 0, 0x13, {TRUE, 5, 5}},
        {"undelivered 0x83", 1, 0x83, 40, 0x03, {TRUE, 2, 4}},
        {"undelivered 0x83 service", 1, 0x83, 40, 0x13, {TRUE, 5, 5}},
        {"no library 0x92", 9, 0x92, 40, 0x03, {TRUE, 2, 4}},
        {"not installed 0x76", 2, 0x76, 40, 0x13, {TRUE, 5, 5}},
        {"0x89 QID 4: own library", 1, 0x89, 4, 0x03, {TRUE, 2, 4}},
        {"0x75 QID 4: common", 3, 0x75, 4, 0x03, {TRUE, 2, 6}},
        {"0x89 QID 5: common", 1, 0x89, 5, 0x03, {TRUE, 5, 6}},
        {"device library", 3, 0x75, 32, 0x03, {TRUE, 2, 3}},
        {"read-only level", 3, 0x75, 60, 0x03, {TRUE, 4, 11}},
        {"not listed", 3, 0x75, 99, 0x03, {FALSE, 2, 2}},
        {"common not listed", 3, 0x75, 30, 0x03, {FALSE, 2, 2}},
        {"panel, QID 58", 7, 0x71, 58, 0x03, {TRUE, 2, 2}},
        {"panel whatever its PID", 7, 0x75, 58, 0x03, {TRUE, 2, 2}},
        {"panel, QID 4: common", 7, 0x71, 4, 0x03, {TRUE, 2, 6}},
        {"PID 0x71 not the panel", 2, 0x71, 58, 0x03, {TRUE, 2, 4}},
        {"view only library", 5, 0x85, 32, 0x03, {TRUE, 3, 2}},
        {"view only library, not listed", 5, 0x85, 33, 0x03, {FALSE, 2, 2}},
    };
    for (const auto& c : cases) {
        const Levels got = LevelsOf(c.deviceClass, c.pid, c.qid, c.rdWr);
        EXPECT_EQ(got.result, c.expected.result) << c.what;
        EXPECT_EQ(got.view, c.expected.view) << c.what;
        EXPECT_EQ(got.edit, c.expected.edit) << c.what;
    }
}

TEST_F(ParamTest, CalibrationFlag) {
    // Without a library a parameter counts as calibration, flag 1. PID 0x89 with QID 4 gets the
    // common library's 0 here, while its levels above are not the common ones.
    const struct {
        const char* what;
        int deviceClass;
        uint8_t pid;
        uint16_t qid;
        BOOL result;
        int flag;  // preset -7
    } cases[] = {
        {"QID 0", 2, 0x75, 0, TRUE, 1},
        {"no library", 9, 0x92, 40, TRUE, 1},
        {"undelivered", 1, 0x84, 40, TRUE, 1},
        {"common calib", 3, 0x75, 5, TRUE, 1},
        {"common not calib", 3, 0x75, 4, TRUE, 0},
        {"0x89 QID 4 asks the common library", 1, 0x89, 4, TRUE, 0},
        {"device calib", 3, 0x75, 33, TRUE, 1},
        {"not listed", 3, 0x75, 99, FALSE, -7},
        {"export missing", 5, 0x85, 32, FALSE, -7},
        {"panel", 7, 0x71, 58, TRUE, 0},
    };
    for (const auto& c : cases) {
        param_->Init(c.deviceClass, c.pid, nullptr, 0);
        // No answer is ever -7, so finding it afterwards proves the flag was not written.
        int flag = -7;
        EXPECT_EQ(param_->IsCalibParam(c.qid, flag), c.result) << c.what;
        EXPECT_EQ(flag, c.flag) << c.what;
    }
}

TEST_F(ParamTest, NamesAndUnits) {
    // A refused question leaves the name as it was but empties the unit. TRUE does not promise a
    // name: a listed parameter whose name text is missing gives an empty one.
    const struct {
        const char* what;
        int deviceClass;
        uint8_t pid;
        uint16_t qid;
        BOOL translate;
        int32_t userLevel;
        BOOL result;
        const wchar_t* name;
        const wchar_t* unit;
    } cases[] = {
        {"translated", 3, 0x75, 32, TRUE, 2, TRUE, L"Uitgangsstroom", L"mA"},
        {"default catalogue", 3, 0x75, 32, FALSE, 2, TRUE, L"Output current", L"mA"},
        {"maker's level", 3, 0x75, 32, TRUE, 5, TRUE, L"Output current", L"mA"},
        {"empty unit text", 3, 0x75, 4, TRUE, 2, TRUE, L"Device type", L""},
        {"no catalogue texts: English literals", 3, 0x75, 6, TRUE, 2, TRUE, L"No texts", L""},
        {"zero TID: English literals", 3, 0x75, 7, TRUE, 2, TRUE, L"Zero TID", L"mm"},
        {"not listed: name untouched", 3, 0x75, 99, TRUE, 2, FALSE, L"(before)", L""},
        {"QID 0: no library", 3, 0x75, 0, TRUE, 2, FALSE, L"(before)", L""},
        {"no library", 9, 0x92, 40, TRUE, 2, FALSE, L"(before)", L""},
        {"undelivered", 1, 0x87, 40, TRUE, 2, FALSE, L"(before)", L""},
        {"panel library", 7, 0x71, 60, FALSE, 2, TRUE, L"Output current", L"mA"},
        {"panel, common QID; name text missing", 7, 0x71, 5, FALSE, 2, TRUE, L"", L"mA"},
        {"0x89 QID 4 from the common library", 1, 0x89, 4, FALSE, 2, TRUE, L"Device type", L""},
        {"strings only", 5, 0x85, 32, TRUE, 2, TRUE, L"Partial 32", L"V"},
    };
    for (const auto& c : cases) {
        param_->Init(c.deviceClass, c.pid, nullptr, 0);
        // Set anew for each row, since the level decides whether the translate flag has any
        // effect.
        TheUserSession().CurrentUserLevel = c.userLevel;
        CString name = L"(before)";
        CString unit = L"(before)";
        EXPECT_EQ(param_->GetQIDNameAndUnit(c.qid, name, unit, c.translate), c.result) << c.what;
        EXPECT_EQ(Text(name), c.name) << c.what;
        EXPECT_EQ(Text(unit), c.unit) << c.what;
    }
}

TEST_F(ParamTest, RecordNamesAndUnits) {
    param_->Init(3, 0x75, nullptr, 0);
    ParamRecord r;
    r.Clear();
    // The record holds single bytes: 0xb0 must come out as the degree sign and 0xb5 as the micro
    // sign.
    r.SetName("Own name \xb0");
    r.SetUnits("\xb5s");
    CString name, unit;
    EXPECT_TRUE(param_->GetParamNameAndUnit(r, name, unit, TRUE));
    EXPECT_EQ(Text(name), L"Own name °");
    EXPECT_EQ(Text(unit), L"µs");
    // Once the QID is listed, the library's name wins over the record's own.
    r.QID = 32;
    EXPECT_TRUE(param_->GetParamNameAndUnit(r, name, unit, TRUE));
    EXPECT_EQ(Text(name), L"Uitgangsstroom");
    // Cut to 16 bits, 0x10020 would be 0x0020, which is 32, and would wrongly find
    // "Uitgangsstroom".
    r.QID = 0x10020;  // not a 16-bit QID: not listed anywhere
    name = L"(before)";
    EXPECT_FALSE(param_->GetParamNameAndUnit(r, name, unit, TRUE));
    EXPECT_EQ(Text(name), L"(before)");
    EXPECT_EQ(Text(unit), L"");
}

TEST_F(ParamTest, MissingExportIsTracedOnce) {
    param_->Init(5, 0x85, nullptr, 0);
    int flag = 0;
    param_->IsCalibParam(32, flag);
    // A second QID asks the same library for the same export, and must not add a second trace
    // line.
    param_->IsCalibParam(33, flag);
    EXPECT_EQ(
        testsupport::CountOf(panel_.TraceText(), "[NO_EXPORT][\\Flash\\OstrelPID85.dll][GetQIDCheckIsCalibParam]"), 1u);
}

// Every parameter library absent or broken: the defaults.
TEST(ParamDefaults, LibrariesMissingOrBroken) {
    // Variant 0 has no library files, variant 1 has files that are not libraries, variant 2 has
    // libraries that lack the exports. Each starts with a new panel folder and a new CParam.
    for (int variant = 0; variant < 3; ++variant) {
        CatalogPanel panel;
        panel.InstallTexts();
        if (variant == 1) {
            panel.WriteFlash("OstrelPIDCmn.dll", "garbage");
            panel.WriteFlash("OstrelPID75.dll", "");
        } else if (variant == 2) {
            panel.Install("no_exports", "OstrelPIDCmn.dll");
            panel.Install("no_exports", "OstrelPID75.dll");
        }
        CParam param;
        param.Init(3, 0x75, nullptr, 0);
        int view = 2, edit = 2, flag = 0;
        CString name = L"(before)", unit = L"(before)";
        // A file that cannot be loaded counts like an absent one, so both variants give the
        // defaults. The second question starts from the 5 and 5 of the first, so 2 and 4 prove
        // that both levels were written.
        if (variant < 2) {
            EXPECT_TRUE(param.GetSecurityLevels(32, 0x10, view, edit)) << variant;
            EXPECT_EQ(view, 5) << variant;
            EXPECT_EQ(edit, 5) << variant;
            EXPECT_TRUE(param.GetSecurityLevels(4, 0x03, view, edit)) << variant;
            EXPECT_EQ(view, 2) << variant;
            EXPECT_EQ(edit, 4) << variant;
            EXPECT_TRUE(param.IsCalibParam(4, flag)) << variant;
            EXPECT_EQ(flag, 1) << variant;
        } else {
            // A library without the exports answers nothing.
            EXPECT_FALSE(param.GetSecurityLevels(32, 0x10, view, edit));
            EXPECT_EQ(view, 2);
            EXPECT_FALSE(param.IsCalibParam(4, flag));
            EXPECT_EQ(flag, 0);
        }
        // Names have no default: all three variants refuse, keep the name and empty the unit.
        EXPECT_FALSE(param.GetQIDNameAndUnit(32, name, unit, TRUE)) << variant;
        EXPECT_EQ(Text(name), L"(before)") << variant;
        EXPECT_EQ(Text(unit), L"") << variant;
    }
}

}  // namespace
