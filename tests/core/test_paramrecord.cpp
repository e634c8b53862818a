/*
 * Pins down how a ParamRecord stores its data and how TYPE decides the way the same stored bits
 * are read. Numbers live in 32-bit fields, dates and times are spread as single bytes over VALUE
 * and VALUE_DFLT, and texts and byte lists sit in fixed arrays. The tests start from a cleared
 * record, set fields directly or through the setters, and read them back through the typed
 * accessors. Many cases feed out-of-range types, indexes, lengths or unterminated arrays, as the
 * accessors have to stay within the record for any content.
 */
#include "core/paramrecord.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Clear gives every field a known value; a bare local record cannot be relied on for that.
ParamRecord Zeroed() {
    ParamRecord r;
    r.Clear();
    return r;
}

TEST(ParamRecord, DateTimeBytesAsReceivedKeepTheirOrder) {
    ParamRecord r = Zeroed();
    r.TYPE = PARAM_TYPE_DATETIME_BE;
    const uint8_t bytes[] = {0x07, 0xE8, 0x03, 0x05, 0x0C, 0x22, 0x38};
    for (int i = 0; i < 7; ++i)
        r.SetValueByte(i, bytes[i]);
    // Byte i is placed at bit 8 * i, so the first four received bytes 07 E8 03 05 read as
    // 0x0503E807. Bytes 4 to 6 fill the low 24 bits of VALUE_DFLT in the same way.
    EXPECT_EQ(r.VALUE, 0x0503E807u);
    EXPECT_EQ(r.VALUE_DFLT, 0x0038220Cu);
    // The big-endian type takes byte 0 as the high half: 0x07 and 0xE8 make 0x07E8, which is 2024.
    EXPECT_EQ(r.Year(), 2024);
    EXPECT_EQ(r.GetValueByte(2), 3);   // month
    EXPECT_EQ(r.GetValueByte(3), 5);   // day
    EXPECT_EQ(r.GetValueByte(4), 12);  // hour
    EXPECT_EQ(r.GetValueByte(5), 34);
    EXPECT_EQ(r.GetValueByte(6), 56);
    // The highest byte of the default is not a value byte.
    r.VALUE_DFLT |= 0xAB000000u;
    r.SetValueByte(6, 0x38);
    // Writing byte 6 replaces bits 16 to 23 only, so the AB above it survives.
    EXPECT_EQ(r.VALUE_DFLT, 0xAB38220Cu);
    EXPECT_EQ(r.GetValueByte(7), 0);
    EXPECT_EQ(r.GetValueByte(-1), 0);
    // Writes outside indexes 0 to 6 are dropped, and reads there give 0, so neither field may
    // change.
    r.SetValueByte(7, 0xFF);
    r.SetValueByte(-1, 0xFF);
    EXPECT_EQ(r.VALUE, 0x0503E807u);
    EXPECT_EQ(r.VALUE_DFLT, 0xAB38220Cu);
}

TEST(ParamRecord, ByteOrderOfTheTimeTypes) {
    ParamRecord r = Zeroed();
    // The number takes two bytes, 0x0304 or swapped 0x0403, while the day count takes all four,
    // 0x01020304 or 0x04030201.
    r.VALUE = 0x01020304;  // value bytes 04 03 02 01
    struct Case {
        int32_t type;
        uint32_t days;
        uint16_t number;
    } cases[] = {
        {PARAM_TYPE_RUNTIME, 0x01020304, 0x0304},  {PARAM_TYPE_RUNTIME_BE, 0x04030201, 0x0403},
        {PARAM_TYPE_TIMESPAN, 0x01020304, 0x0304}, {PARAM_TYPE_TIMESPAN_BE, 0x01020304, 0x0403},
        {PARAM_TYPE_DATE, 0x01020304, 0x0304},     {PARAM_TYPE_DATE_BE, 0x01020304, 0x0403},
        {PARAM_TYPE_DATETIME, 0x01020304, 0x0304},
    };
    for (const Case& c : cases) {
        r.TYPE = c.type;
        EXPECT_EQ(r.TimeSpanNumber(), c.number) << c.type;
        // The days column has meaning just for the two running time types; for the other rows it
        // is not checked.
        if (c.type == PARAM_TYPE_RUNTIME || c.type == PARAM_TYPE_RUNTIME_BE) {
            EXPECT_EQ(r.RunDays(), c.days) << c.type;
        }
    }
}

TEST(ParamRecord, NumbersAreSignedOnlyForTheSignedTypes) {
    ParamRecord r = Zeroed();
    r.VALUE = 0xFFFFFFFF;
    r.VALUE_MIN = 0x80000000;
    for (int32_t type = 0; type < 40; ++type) {
        r.TYPE = type;
        // The same bits give -1 or 4294967295 depending on TYPE, which is why the accessors return
        // a type wider than 32 bits.
        const bool isSigned = type == 3 || type == 5 || type == 7;
        EXPECT_EQ(IsSignedParamType(type), isSigned);
        EXPECT_EQ(r.Value(), isSigned ? -1 : 4294967295LL) << type;
        EXPECT_EQ(r.Min(), isSigned ? INT32_MIN : 2147483648LL) << type;
    }
}

TEST(ParamRecord, TypeGroups) {
    // Starts at -1 and runs past the types named here, so an unknown type must fall into none of
    // the groups.
    for (int32_t type = -1; type < 40; ++type) {
        const bool text = type == 9 || type == 17 || type == 31;
        const bool t7 = type == 12 || type == 16 || type == 18 || type == 21;
        const bool t4 = type == 13 || type == 14 || type == 15 || type == 19 || type == 20;
        EXPECT_EQ(IsTextParamType(type), text) << type;
        EXPECT_EQ(IsTime7ParamType(type), t7) << type;
        EXPECT_EQ(IsTime4ParamType(type), t4) << type;
        EXPECT_EQ(IsNegativeParamType(type), type == 22 || type == 24 || type == 26) << type;
        EXPECT_EQ(IsPositiveParamType(type), type == 23 || type == 25 || type == 27) << type;
    }
    EXPECT_EQ(PanelVariableWidth(3), PanelVarWidth::Int8);
    EXPECT_EQ(PanelVariableWidth(22), PanelVarWidth::UInt8);
    EXPECT_EQ(PanelVariableWidth(25), PanelVarWidth::UInt16);
    EXPECT_EQ(PanelVariableWidth(7), PanelVarWidth::Int32);
    EXPECT_EQ(PanelVariableWidth(16), PanelVarWidth::UInt32);
    EXPECT_EQ(PanelVariableWidth(17), PanelVarWidth::Text);
    // Type 16 has a width but its big-endian partner 21 has none, so the two are not
    // interchangeable as panel variables.
    EXPECT_EQ(PanelVariableWidth(21), PanelVarWidth::None);
    EXPECT_EQ(PanelVariableWidth(31), PanelVarWidth::None);
}

TEST(ParamRecord, TextsStayWithinTheirArrays) {
    ParamRecord r = Zeroed();
    // 21 characters go in and 18 are kept; the byte after them must be zero.
    r.SetTextValue("0123456789abcdefghXYZ");
    EXPECT_EQ(r.TextValue(), "0123456789abcdefgh");
    EXPECT_EQ(r.TEXTVALUE[18], 0);
    // An unterminated array (from a device or a file) still reads 18 characters.
    std::memset(r.TEXTVALUE, 'A', sizeof(r.TEXTVALUE));
    EXPECT_EQ(r.TextValue(), std::string(18, 'A'));
    std::memset(r.NAME, 'N', sizeof(r.NAME));
    EXPECT_EQ(r.Name(), std::string(18, 'N'));
    r.SetUnits("mm");
    EXPECT_EQ(r.Units(), "mm");
    r.SetName("");
    EXPECT_EQ(r.Name(), "");
}

TEST(ParamRecord, ByteListNeverBeyondTwentyBytes) {
    ParamRecord r = Zeroed();
    const struct {
        int32_t n;
        int len;
    } cases[] = {{-3, 0}, {0, 0}, {5, 5}, {20, 20}, {25, 20}};
    for (const auto& c : cases) {
        r.NR_OF_ELEM = c.n;
        // NR_OF_ELEM is limited to 0 through 20, so a loop over this length stays inside TEXTVALUE
        // even for -3 or 25.
        EXPECT_EQ(r.ByteListLength(), c.len) << c.n;
    }
}

TEST(ParamRecord, AccessBitsAndWholeCopies) {
    ParamRecord a = Zeroed();
    a.RD_WR = PARAM_RDWR_READ | PARAM_RDWR_SERVICE;
    EXPECT_TRUE(a.IsReadable());
    EXPECT_FALSE(a.IsWritable());
    EXPECT_TRUE(a.IsService());
    EXPECT_FALSE(a.IsLive());
    a.QID = 58;
    a.SetTextValue("abc");
    ParamRecord b = a;
    EXPECT_EQ(std::memcmp(&a, &b, sizeof(a)), 0);
    EXPECT_EQ(PARAM_TEXT_VALUE_MARK, 3735928495u);
}

// A reading is the whole record, every byte of every field.
TEST(ParamRecord, AReadingCopiesEveryField) {
    ParamRecord r = Zeroed();
    r.INDEX = 7;
    r.QID = 0x01020304;
    r.SetName("Web voltage peak");
    r.SetUnits("kV");
    r.RD_WR = PARAM_RDWR_READ | PARAM_RDWR_LIVE;
    r.TYPE = PARAM_TYPE_INT16;
    r.VIEW_AS = 4;
    r.NR_OF_ELEM = 2;
    // Each byte and each field gets a different value, so a field that was skipped or swapped in
    // the copy shows up in the comparison.
    for (int i = 0; i < PARAM_TEXTVALUE_SIZE; ++i)
        r.TEXTVALUE[i] = static_cast<uint8_t>(0xA0 + i);
    r.VALUE = 0x11223344;
    r.VALUE_DFLT = 0x55667788;
    r.VALUE_MIN = 0x99AABBCC;
    r.VALUE_MAX = 0xDDEEFF01;
    r.USER_VIEW = 0x02030405;
    r.USER_EDIT = 0x06070809;
    const ParamRecord copy = r.Reading();
    EXPECT_EQ(std::memcmp(&copy, &r, sizeof r), 0);
}

}  // namespace
