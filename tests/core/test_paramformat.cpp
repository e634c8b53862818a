// Value texts of parameter records over the delivered text catalogues.
#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "core/catalog.h"
#include "core/param.h"
#include "core/settings.h"
#include "test_catalog_support.h"

namespace {

namespace fs = std::filesystem;

// The defaults describe an unsigned 16-bit whole number, so a case names just the fields that
// matter to it. The limits are signed here so that a case can write -25 directly.
struct Rec {
    uint32_t qid = 100;
    int32_t type = PARAM_TYPE_UINT16;
    int32_t view = 25;
    uint32_t value = 0;
    int32_t min = 0;
    int32_t max = 0;
    std::vector<uint8_t> bytes = {};  // value bytes 0-6, or the text / byte list
    // Element count of a byte list. It is independent of the size of bytes, which lets a case
    // claim more elements than it supplies, or a negative count.
    int32_t nr = 1;
};

// Builds the record from a cleared one, so that every field a case does not name is zero and not
// left over from the stack.
ParamRecord Make(const Rec& c) {
    ParamRecord r;
    r.Clear();
    r.QID = c.qid;
    r.TYPE = c.type;
    r.VIEW_AS = c.view;
    r.VALUE = c.value;
    // The record holds its limits unsigned. The cast keeps the bit pattern, so -25 is stored as
    // 0xFFFFFFE7 and reads as -25 again when taken as signed.
    r.VALUE_MIN = static_cast<uint32_t>(c.min);
    r.VALUE_MAX = static_cast<uint32_t>(c.max);
    r.NR_OF_ELEM = c.nr;
    // Text, password and byte list types keep their content in TEXTVALUE. The other types go
    // through SetValueByte, which writes into VALUE and VALUE_DFLT. This must follow the VALUE
    // assignment above, or that assignment would wipe value bytes 0 to 3.
    if (IsTextParamType(c.type)) {
        // The second bound keeps an overlong list inside the array. A shorter text needs no
        // terminator of its own, because Clear left zeros behind it.
        for (size_t i = 0; i < c.bytes.size() && i < sizeof(r.TEXTVALUE); ++i)
            r.TEXTVALUE[i] = c.bytes[i];
    } else {
        // Value bytes 0 to 3 land in VALUE from the lowest byte up: {0x2C, 0x01, 7, 30} gives
        // 0x1E07012C. A date and time needs bytes 4 to 6 as well, which are kept in VALUE_DFLT.
        for (size_t i = 0; i < c.bytes.size(); ++i)
            r.SetValueByte(static_cast<int>(i), c.bytes[i]);
    }
    return r;
}

// Gives the characters without a terminating zero, so Text("AB") is exactly two bytes.
std::vector<uint8_t> Text(const std::string& s) {
    return {s.begin(), s.end()};
}

// Formats records through a real CParam with the default and the Dutch text libraries in place. No
// parameter libraries are copied, so the expected texts here do not depend on them.
class ParamFormat : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* f : {"OstrelTID.dll", "OstrelTID_NL.dll"})
            fs::copy_file(fs::path(OSTREL_DELIVERED_TEXT_DIR) / f, panel_.FlashFile(f));
        param_ = std::make_unique<CParam>();
        // Format 0 gives a decimal comma and day-month-year dates. It is set for every test, so
        // that tests which do not choose a format still have a known one.
        TheSettings().DateFormat = 0;
    }
    void TearDown() override { param_.reset(); }

    struct Out {
        std::wstring value, max, diff;
    };
    // Calls Init again on each use, so a test may change records_ or the device id between two
    // calls and the next text is made from the new state. r is passed separately and need not be
    // one of records_; the table cases leave records_ empty.
    Out Format(uint8_t pid, const ParamRecord* r, int raw = 0, int zeroFill = 0, int translate = 0, int cls = 2) {
        param_->Init(cls, pid, records_.data(), static_cast<uint16_t>(records_.size()));
        // The outputs start as "x" so that an expected empty text proves FormatValue cleared them.
        // Starting from empty strings would hide an output that was left untouched.
        CString v = L"x", m = L"x", d = L"x";
        param_->FormatValue(r, v, m, d, raw, zeroFill, translate);
        return {v.GetString(), m.GetString(), d.GetString()};
    }

    testsupport::CatalogPanel panel_;
    std::unique_ptr<CParam> param_;
    // The other records of the device, handed to Init as a pointer and a count. Resize it before
    // taking the address of an element, since growing the vector may move its storage.
    std::vector<ParamRecord> records_;
};

// One row of the table. max and diff default to empty, so an ordinary row also states that the
// record produces neither of them.
struct Case {
    const char* what;
    uint8_t pid;
    // Byte rows follow the order of the type. A date of type 14 has the low byte first, so 0xEA,
    // 0x07 is 0x07EA, the year 2026; type 20 takes the same year as 0x07, 0xEA. Running time of
    // type 18 likewise reads 0, 0, 1, 2 as 0x0102, which is 258 days.
    Rec rec;
    // Stored in DateFormat before the row is formatted. Formats 0 and 2 use a decimal comma and
    // format 1 a point, while the date layout differs in all three.
    int dateFormat;
    const wchar_t* value;
    const wchar_t* max = L"";
    const wchar_t* diff = L"";
};

// Every TYPE and VIEW_AS of the value texts, both decimal characters.
TEST_F(ParamFormat, TypesAndViews) {
    // For numeric types VIEW_AS sets the layout: 123 with view 4 is 12,3, 5 with view 5 is 0,05
    // and 4567 with view 6 is 4,567. An unlisted view such as 99 falls back to the whole number.
    // Type decides the sign, so 0xFFFFFFFF is 4294967295 for type 8 and -1 for type 7. The balance
    // view shows the value and 100 minus it; for 101 the rest is -1, shown in 16 bits as 65535.
    // Types 22, 24 and 26 put a minus before an unsigned value, types 23, 25 and 27 a plus, even
    // before zero.
    const Case cases[] = {
        // decimals by VIEW_AS, both decimal characters
        {"one decimal ,", 0x73, {.view = 4, .value = 123}, 0, L"12,3"},
        {"one decimal .", 0x73, {.view = 4, .value = 123}, 1, L"12.3"},
        {"one decimal format 2", 0x73, {.view = 15, .value = 123}, 2, L"12,3"},
        {"signed one decimal", 0x73, {.type = 5, .view = 4, .value = static_cast<uint32_t>(-15)}, 0, L"-1,5"},
        {"signed below one", 0x73, {.type = 7, .view = 4, .value = static_cast<uint32_t>(-5)}, 1, L"-0.5"},
        {"unsigned one decimal", 0x73, {.type = 6, .view = 4, .value = 15}, 0, L"1,5"},
        {"unsigned top value", 0x73, {.type = 8, .view = 4, .value = 0xFFFFFFFFu}, 0, L"429496729,5"},
        {"lowest int32", 0x73, {.type = 7, .view = 4, .value = 0x80000000u}, 0, L"-214748364,8"},
        {"two decimals", 0x73, {.view = 5, .value = 5}, 0, L"0,05"},
        {"two decimals signed", 0x73, {.type = 3, .view = 5, .value = static_cast<uint32_t>(-105)}, 1, L"-1.05"},
        {"three decimals", 0x73, {.view = 6, .value = 4567}, 0, L"4,567"},
        {"three decimals zero", 0x73, {.view = 6, .value = 0}, 1, L"0.000"},
        // whole numbers
        {"integer", 0x73, {.view = 25, .value = 42}, 0, L"42"},
        {"integer signed", 0x73, {.type = 7, .view = 25, .value = static_cast<uint32_t>(-42)}, 0, L"-42"},
        {"integer unsigned big", 0x73, {.type = 8, .view = 25, .value = 0xFFFFFFFFu}, 0, L"4294967295"},
        {"unknown view", 0x73, {.type = 5, .view = 99, .value = static_cast<uint32_t>(-3)}, 0, L"-3"},
        {"version", 0x73, {.view = 23, .value = 12}, 0, L"V1.2"},
        {"version format 1", 0x73, {.view = 23, .value = 147}, 1, L"V14.7"},
        {"version signed", 0x73, {.type = 5, .view = 23, .value = static_cast<uint32_t>(-12)}, 0, L"V1.2"},
        {"hex 2", 0x73, {.view = 7, .value = 255}, 0, L"0xFF"},
        {"hex 4", 0x73, {.view = 8, .value = 0xAB}, 0, L"0x00AB"},
        {"hex 6", 0x73, {.view = 9, .value = 0x12345}, 0, L"0x012345"},
        {"hex 8", 0x73, {.type = 7, .view = 10, .value = static_cast<uint32_t>(-1)}, 0, L"0xFFFFFFFF"},
        {"eight digits", 0x73, {.view = 36, .value = 4567}, 0, L"00004567"},
        {"balance", 0x73, {.view = 19, .value = 60}, 0, L"+ 60/40 -"},
        {"balance over 100", 0x73, {.view = 19, .value = 101}, 0, L"+101/65535-"},
        // enumerations from the default catalogue
        {"operation mode 0", 0x73, {.view = 17, .value = 0}, 0, L"Fixed"},
        {"operation mode 3", 0x73, {.view = 17, .value = 3}, 0, L"CLFB"},
        // The control-mode picker offers 4 as "TestMode": a mode it sets is shown by that text.
        {"operation mode 4", 0x73, {.view = 17, .value = 4}, 0, L"TestMode"},
        {"operation mode 5", 0x73, {.view = 17, .value = 5}, 0, L"UNKNOWN"},
        {"control mode 1", 0x73, {.view = 31, .value = 1}, 0, L"CC-Mode"},
        {"control mode 2", 0x73, {.view = 31, .value = 2}, 0, L"CLFB"},
        {"control mode 3", 0x73, {.view = 31, .value = 3}, 0, L"UNKNOWN"},
        {"remote source 0", 0x73, {.view = 21, .value = 0}, 0, L"Continuous"},
        {"remote source 1", 0x73, {.view = 21, .value = 1}, 0, L"Remote input1"},
        {"remote source 4", 0x73, {.view = 21, .value = 4}, 0, L"Fieldbus"},
        {"remote source 2", 0x73, {.view = 21, .value = 2}, 0, L"UNKNOWN"},
        {"log level 1", 0x73, {.view = 39, .value = 1}, 0, L"Info Messages"},
        {"log level 4", 0x73, {.view = 39, .value = 4}, 0, L"Alarms"},
        {"log level 7", 0x73, {.view = 39, .value = 7}, 0, L"Debug Messages"},
        {"model 0x89", 0x89, {.view = 40, .value = 2}, 0, L"KR4 60kV Neg"},
        {"model 0x89 other", 0x89, {.view = 40, .value = 9}, 0, L"UNKNOWN"},
        {"model other pid", 0x82, {.view = 40, .value = 2}, 0, L""},
        {"device mode 0x77", 0x77, {.view = 26, .value = 1}, 0, L""},
        {"device mode 0x77 dist", 0x77, {.view = 26, .value = 2}, 0, L"Distance"},
        {"device mode 0x76 hybrid", 0x76, {.view = 26, .value = 1}, 0, L"Hybrid"},
        {"device mode 0x76 other", 0x76, {.view = 26, .value = 3}, 0, L"UNKNOWN"},
        {"device mode 0x81", 0x81, {.view = 26, .value = 6}, 0, L"Special1 Pos"},
        {"device mode 0x82 std", 0x82, {.view = 26, .value = 3}, 0, L"Standard Bi-Polar"},
        {"device mode 0x81 other", 0x81, {.view = 26, .value = 13}, 0, L"UNKNOWN NEG"},
        {"device mode 0x89", 0x89, {.view = 26, .value = 0}, 0, L"PARAM ERROR"},
        {"device mode other pid", 0x75, {.view = 26, .value = 0}, 0, L""},
        // by TYPE
        {"text", 0x73, {.type = 9, .bytes = Text("AB")}, 0, L"AB                  "},
        {"text 18", 0x73, {.type = 9, .bytes = Text("ABCDEFGHIJKLMNOPQR")}, 0, L"ABCDEFGHIJKLMNOPQR  "},
        {"text empty", 0x73, {.type = 9}, 0, L""},
        {"text cp1252", 0x73, {.type = 9, .bytes = {0xB0, 'C'}}, 0, L"°C                  "},
        {"byte list", 0x73, {.type = 31, .bytes = {1, 200, 3}, .nr = 3}, 0, L"1,200,3"},
        {"byte list none", 0x73, {.type = 31, .bytes = {1}, .nr = 0}, 0, L""},
        {"byte list negative", 0x73, {.type = 31, .bytes = {1}, .nr = -4}, 0, L""},
        {"byte list cut",
         0x73,
         {.type = 31, .bytes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}, .nr = 99},
         0,
         L"1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20"},
        {"password", 0x73, {.type = 17, .bytes = Text("x")}, 0, L"********"},
        {"password empty", 0x73, {.type = 17}, 0, L""},
        {"off", 0x73, {.type = 1, .value = 0}, 0, L"Off"},
        {"on", 0x73, {.type = 1, .value = 1}, 0, L"On"},
        {"on/off other", 0x73, {.type = 1, .value = 2}, 0, L"UNKNOWN"},
        {"no", 0x73, {.type = 2, .value = 0}, 0, L"No"},
        {"yes", 0x73, {.type = 2, .value = 1}, 0, L"Yes"},
        {"yes/no other", 0x73, {.type = 2, .value = 5}, 0, L"UNKNOWN"},
        {"running time", 0x73, {.type = 12, .bytes = {3, 0, 0, 0, 4, 5}}, 0, L"3 days 04:05"},
        {"running time 1 day", 0x73, {.type = 12, .bytes = {1, 0, 0, 0, 0, 0}}, 0, L"1 day 00:00"},
        {"running time msb", 0x73, {.type = 18, .bytes = {0, 0, 1, 2, 23, 59}}, 0, L"258 days 23:59"},
        {"time span", 0x73, {.type = 13, .bytes = {0x2C, 0x01, 7, 30}}, 0, L"300:07.30"},
        {"time span msb", 0x73, {.type = 19, .bytes = {0x01, 0x2C, 0, 5}}, 0, L"300:00.05"},
        {"date", 0x73, {.type = 14, .bytes = {0xEA, 0x07, 12, 3}}, 0, L"03-12-2026"},
        {"date msb format 1", 0x73, {.type = 20, .bytes = {0x07, 0xEA, 12, 3}}, 1, L"2026/12/03"},
        {"time", 0x73, {.type = 15, .bytes = {9, 8, 7}}, 2, L"09:08:07"},
        {"date and time", 0x73, {.type = 16, .bytes = {0xEA, 0x07, 12, 3, 14, 5, 9}}, 2, L"03.12.2026  14:05:09"},
        {"date and time msb", 0x73, {.type = 21, .bytes = {0x07, 0xEA, 1, 31, 0, 0, 0}}, 1, L"2026/01/31  00:00:00"},
        {"date and time none", 0x73, {.type = 16, .bytes = {0, 0, 0, 0, 14, 5, 9}}, 0, L"None"},
        {"date and time month 0", 0x73, {.type = 16, .bytes = {0xEA, 0x07, 0, 3}}, 0, L"Invalid"},
        {"negative quantity", 0x73, {.type = 22, .view = 4, .value = 15}, 0, L"-1,5"},
        {"negative two decimals", 0x73, {.type = 24, .view = 5, .value = 1234}, 1, L"-12.34"},
        {"negative three decimals", 0x73, {.type = 26, .view = 6, .value = 7}, 0, L"-0,007"},
        {"negative other view", 0x73, {.type = 26, .view = 0, .value = 9}, 0, L"-9"},
        {"positive quantity", 0x73, {.type = 23, .view = 25, .value = 7}, 0, L"+7"},
        {"positive one decimal", 0x73, {.type = 25, .view = 4, .value = 0}, 1, L"+0.0"},
        {"positive big", 0x73, {.type = 27, .view = 25, .value = 0xFFFFFFFFu}, 0, L"+4294967295"},
        // pair rules
        {"0x75 peak avg", 0x75, {.qid = 40, .min = -25, .max = 31}, 0, L"-2,5", L"+3,1"},
        {"0x75 peak seg", 0x75, {.qid = 170, .min = -25, .max = 31}, 1, L"-2.5", L"+3.1"},
        {"0x75 peak seg16", 0x75, {.qid = 175, .min = 0, .max = 0}, 0, L"-0,0", L"+0,0"},
        {"0x75 outside", 0x75, {.qid = 176, .view = 25, .value = 8, .min = -25, .max = 31}, 0, L"8"},
        {"pair sign from the format", 0x76, {.qid = 44, .min = 25, .max = -31}, 0, L"-2,5", L"+3,1"},
        {"0x77 peak", 0x77, {.qid = 44, .min = -100, .max = 250}, 0, L"-10,0", L"+25,0"},
        {"web voltage neg", 0x76, {.qid = 43, .type = 5, .view = 25, .value = static_cast<uint32_t>(-25)}, 0, L"-2,5"},
        {"web voltage pos", 0x77, {.qid = 43, .type = 5, .view = 25, .value = 25}, 1, L"2.5"},
        {"ionisation current", 0x76, {.qid = 46, .min = -12, .max = 30}, 0, L"-12", L"+30", L"42"},
        {"ionisation current neg diff", 0x77, {.qid = 46, .min = 40, .max = 30}, 0, L"-40", L"+30", L"-10"},
        {"ionisation current extremes",
         0x76,
         {.qid = 46, .min = INT32_MIN, .max = INT32_MAX},
         0,
         L"-2147483648",
         L"+2147483647",
         L"4294967295"},
        {"0x78 peak", 0x78, {.qid = 63, .min = -7, .max = 7}, 0, L"-0,7", L"+0,7"},
        {"0x82 peak", 0x82, {.qid = 59, .min = -123, .max = 456}, 0, L"-12,3", L"+45,6"},
        {"0x89 current", 0x89, {.qid = 47, .min = -105, .max = 5}, 1, L"-1.05", L"+0.05"},
        {"0x82 current", 0x82, {.qid = 47, .min = -105, .max = 5}, 0, L"-1,05", L"+0,05"},
        {"0x81 has no pairs", 0x81, {.qid = 47, .view = 25, .value = 3, .min = -105, .max = 5}, 0, L"3"},
    };
    for (const Case& c : cases) {
        // Must be set before Format, because the decimal character and the date order are taken
        // from the setting while the text is built.
        TheSettings().DateFormat = static_cast<uint8_t>(c.dateFormat);
        const ParamRecord r = Make(c.rec);
        // The class follows from the id: 0x75 is class 3, ids from 0x81 up are class 1 and the
        // rest class 2. The class matters to the result, as the pair rules do not apply to the
        // panel class.
        const Out out = Format(c.pid, &r, 0, 0, 0, c.pid == 0x75 ? 3 : c.pid >= 0x81 ? 1 : 2);
        // For a pair, value carries the minimum with a fixed minus sign and the size of the
        // number: both -25 and 25 give -2,5. The pair rule also sets the decimals, since these
        // rows leave VIEW_AS at 25, which alone would give a whole number.
        EXPECT_EQ(out.value, c.value) << c.what;
        // The maximum is the mirror image with a fixed plus sign, so -31 is shown as +3,1 and zero
        // as +0,0. For rows outside the pair rules this check shows that the "x" was cleared.
        EXPECT_EQ(out.max, c.max) << c.what;
        // The difference is maximum minus minimum on the stored signed numbers, not on the texts:
        // 30 - (-12) = 42, but 30 - 40 = -10. The extreme row needs more than 32 signed bits:
        // 2147483647 + 2147483648 = 4294967295.
        EXPECT_EQ(out.diff, c.diff) << c.what;
    }
}

// The text of one record can depend on another record of the same device: QID 52 decides whether
// the mode in QID 33 is shown. The lookup goes through the records given to Init, so both have to
// be in records_.
TEST_F(ParamFormat, HybridModeHiddenByCountry) {
    // Sized once, before the addresses of elements are passed to Format, so those addresses stay
    // valid through the test.
    records_.resize(2);
    records_[0] = Make({.qid = 52, .value = 2});
    records_[1] = Make({.qid = 33, .view = 26, .value = 1});
    // A hidden mode gives a single blank, not an empty text. Values 2 and 0 both hide it and 1
    // shows it, so the test is for exactly 1 and not for non-zero.
    EXPECT_EQ(Format(0x76, &records_[1]).value, L" ");
    records_[0].VALUE = 0;
    EXPECT_EQ(Format(0x76, &records_[1]).value, L" ");
    records_[0].VALUE = 1;
    EXPECT_EQ(Format(0x76, &records_[1]).value, L"Hybrid");
}

// QID 46 of id 0x76 with these same limits gives -12, +30 and 42 in the table above. With the
// panel class the same record falls back to its TYPE and VIEW_AS and shows VALUE, 5.
TEST_F(ParamFormat, PanelRecordsNeverUsePairRules) {
    const ParamRecord r = Make({.qid = 46, .view = 25, .value = 5, .min = -12, .max = 30});
    // Zero fill is switched on too, to show that it does not put a 0 into the maximum or the
    // difference of a record without a pair rule.
    const Out out = Format(0x76, &r, 0, 1, 0, DEVICE_CLASS_PANEL);
    EXPECT_EQ(out.value, L"5");
    EXPECT_EQ(out.max, L"");
    EXPECT_EQ(out.diff, L"");
}

TEST_F(ParamFormat, RawBalanceAndZeroFill) {
    // With raw set, the balance view gives the plain signed number in place of the "+ 60/40 -"
    // layout. The bits 0xFFFFFFF9 read as -7 although the record's type is unsigned.
    const ParamRecord balance = Make({.view = 19, .value = static_cast<uint32_t>(-7)});
    EXPECT_EQ(Format(0x73, &balance, 1).value, L"-7");

    // An empty text normally formats to nothing; with zero fill it becomes "0".
    const ParamRecord text = Make({.type = 9});
    EXPECT_EQ(Format(0x73, &text, 0, 1).value, L"0");
    // A null record is accepted and treated like an empty value: zero fill reaches the value
    // alone, while maximum and difference are cleared.
    const Out none = Format(0x73, nullptr, 0, 1);
    EXPECT_EQ(none.value, L"0");
    EXPECT_EQ(none.max, L"");
    EXPECT_EQ(none.diff, L"");
    // Without zero fill the null record clears the outputs, so the "x" they started with must be
    // gone.
    const Out empty = Format(0x73, nullptr);
    EXPECT_EQ(empty.value, L"");
    EXPECT_EQ(empty.max, L"");
    // A produced pair output stays as it is; the text of an ordinary record
    // gets no maximum even with zero fill.
    const ParamRecord pair = Make({.qid = 46, .min = 0, .max = 0});
    const Out filled = Format(0x76, &pair, 0, 1);
    // This 0 is computed, 0 - 0 by the pair rule, and is not put there by zero fill.
    EXPECT_EQ(filled.diff, L"0");
    const ParamRecord plain = Make({.view = 25, .value = 1});
    EXPECT_EQ(Format(0x73, &plain, 0, 1).max, L"");
}

TEST_F(ParamFormat, TranslateChoosesTheCatalogue) {
    // Language 5 is the Dutch library that SetUp copied. With another language in force, the two
    // translate settings can give different texts.
    ChangeLanguage(TheSettings(), 5);
    const ParamRecord off = Make({.type = 1, .value = 0});
    EXPECT_EQ(Format(0x73, &off, 0, 0, 1).value, L"Uit");
    // translate 0 reads the default catalogue whatever language is chosen, so both texts are
    // available in the same session.
    EXPECT_EQ(Format(0x73, &off, 0, 0, 0).value, L"Off");
    const ParamRecord other = Make({.type = 1, .value = 3});
    // The text for an unlisted value goes through the same catalogue choice as the listed ones.
    EXPECT_EQ(Format(0x73, &other, 0, 0, 1).value, L"ONBEKEND");
    // Comes last because from here on the user level overrides translate: the same call that gave
    // "Uit" above now gives "Off".
    TheUserSession().CurrentUserLevel = 5;  // the maker's levels read the default texts
    EXPECT_EQ(Format(0x73, &off, 0, 0, 1).value, L"Off");
}

// Looks the record up by QID among those passed to Init, where the other tests hand the record
// over themselves.
TEST_F(ParamFormat, FormatParamValueByQid) {
    records_.resize(1);
    records_[0] = Make({.qid = 46, .view = 25, .min = -12, .max = 30});
    param_->Init(2, 0x76, records_.data(), 1);
    // QID 47 is not among the records, so the output has to keep this text. A caller therefore
    // cannot take an unchanged output for a formatted value.
    CString out = L"kept";
    param_->FormatParamValue(47, out, FALSE);
    EXPECT_EQ(std::wstring(out.GetString()), L"kept");
    param_->FormatParamValue(46, out, FALSE);
    // Only the value part of a pair comes back here: the minimum, without the maximum and the
    // difference that FormatValue also gives.
    EXPECT_EQ(std::wstring(out.GetString()), L"-12");
}

}  // namespace
