// Measured values, their records, the snapshot ring, the periodic record texts
// and the timer intervals.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "core/settings.h"
#include "core/trace.h"
#include "device/deviceparts.h"
#include "device/measured.h"
#include "device/ztdevice.h"
#include "test_measured_support.h"

namespace {

using devtest::MakeDevice;
using devtest::NewestRecentLine;
using devtest::W;

// DateFormat is a global setting that picks the decimal character: 1 gives a point, while 0 and 2
// give a comma. The formatters take whole numbers and place the character themselves, so the
// expected texts also fix the padding and the sign column.
TEST(MeasuredTexts, NumberFormatsBothDecimalCharacters) {
    struct Case {
        CString (*fn)(int32_t);
        int32_t v;
        const wchar_t* comma;
        const wchar_t* point;
    };
    // Values are tenths: -25 becomes a sign, the whole part padded to three places and one
    // decimal, "-  2,5". A longer whole part widens the text, as 12345 shows. INT32_MIN has no
    // positive counterpart in 32 bits, so its row catches a formatter that simply negates the
    // value. The Plus form gives zero no sign, the Negative form prints a minus for either sign,
    // and the Unsigned form drops the sign and its column.
    const Case cases[] = {
        {measuredtext::SignedOneDecimal, -25, L"-  2,5", L"-  2.5"},
        {measuredtext::SignedOneDecimal, 0, L"   0,0", L"   0.0"},
        {measuredtext::SignedOneDecimal, -5, L"-  0,5", L"-  0.5"},
        {measuredtext::SignedOneDecimal, 12345, L" 1234,5", L" 1234.5"},
        {measuredtext::SignedOneDecimal, INT32_MIN, L"-214748364,8", L"-214748364.8"},
        {measuredtext::SignedOneDecimalPlus, 25, L"+  2,5", L"+  2.5"},
        {measuredtext::SignedOneDecimalPlus, -25, L"-  2,5", L"-  2.5"},
        {measuredtext::SignedOneDecimalPlus, 0, L"   0,0", L"   0.0"},
        {measuredtext::NegativeOneDecimal, 123, L"- 12,3", L"- 12.3"},
        {measuredtext::NegativeOneDecimal, -123, L"- 12,3", L"- 12.3"},
        {measuredtext::UnsignedOneDecimal, 7, L"  0,7", L"  0.7"},
        {measuredtext::UnsignedOneDecimal, -7, L"  0,7", L"  0.7"},
    };
    // The setting is written directly before each call because the formatter reads it from the
    // global settings, not from an argument.
    for (const Case& c : cases) {
        TheSettings().DateFormat = 0;
        EXPECT_EQ(W(c.fn(c.v)), c.comma) << c.v;
        TheSettings().DateFormat = 1;
        EXPECT_EQ(W(c.fn(c.v)), c.point) << c.v;
    }
    // A third DateFormat value shows that the comma is not tied to 0 alone.
    TheSettings().DateFormat = 2;
    // Here the value counts thousandths: 123 is 0,123 and 65535 is 65,535, with no padding in
    // front.
    EXPECT_EQ(W(measuredtext::ThreeDecimals(123)), L"0,123");
    EXPECT_EQ(W(measuredtext::ThreeDecimals(65535)), L"65,535");
    // Hundredths need a zero fill after the comma: 5 must give 0,05 and not 0,5.
    EXPECT_EQ(W(measuredtext::TwoDecimals(5)), L"0,05");
    EXPECT_EQ(W(measuredtext::TwoDecimals(0)), L"0,00");
    // Whole numbers are padded to three characters; -128 needs four and is not cut.
    EXPECT_EQ(W(measuredtext::WholeSigned(5)), L"  5");
    EXPECT_EQ(W(measuredtext::WholeSigned(-128)), L"-128");
    EXPECT_EQ(W(measuredtext::WholeUnsigned(255)), L"255");
    TheSettings().DateFormat = 1;
    EXPECT_EQ(W(measuredtext::TwoDecimals(65535)), L"655.35");
    // This test runs without the fixture below, so it has to put the global setting back itself.
    TheSettings().DateFormat = 0;
}

// Fixture for the tests that write records. It pins the clock, because each record line starts
// with the time, and resets DateFormat on both sides so that a test which changes it does not
// alter the texts of the next one.
class Measured : public ::testing::Test {
protected:
    void SetUp() override {
        // Hour 10 and minute 20 are what RecordText expects at the start of a line; changing them
        // here means changing the prefix there.
        SetTestClock(2026, 12, 13, 10, 20, 30);
        TheSettings().DateFormat = 0;
    }
    void TearDown() override { TheSettings().DateFormat = 0; }

    // The text of the newest ring line, without the "HH:MM: " time.
    static std::wstring RecordText(const CZTDevice& dev) {
        const std::wstring line = NewestRecentLine(DeviceParts::Logs(dev).m_DataLog);
        // The prefix "10:20: " is seven characters long. A wrong prefix fails the test but does
        // not stop it, so the code below still has to cope with a short or empty line.
        EXPECT_EQ(line.substr(0, 7), L"10:20: ");
        // substr throws when the start lies past the end, so a line shorter than the prefix is
        // returned whole.
        return line.size() >= 7 ? line.substr(7) : line;
    }

    // Held per test; the paired sensor test reads the trace text through its panel.
    devtest::CataloguePanel catalogues_;
};

// One set of snapshot values goes through WriteBarRecord for several products, so differences
// between the texts come from the product, the type version and the decimal character.
TEST_F(Measured, BarRecordTextsByProduct) {
    struct Case {
        const char* what;
        uint8_t pid;
        int32_t cls;
        uint32_t typeVersion;  // 0x89: QID 4; 99: no record
        int dateFormat;
        const wchar_t* text;
    };
    // The same raw current is scaled by product: CurrNeg 123 reads 0,123mA on the bars but 1,23mA
    // on the chargers. For 0x89 the QID 4 value picks the side, 2 for negative and 3 for positive.
    // With another value or no such record a line is still written, holding the time and an empty
    // text.
    const Case cases[] = {
        {"bar 0x76", 0x76, 2, 99, 0, L"Bal=  5 I-=0,123mA I+=0,045mA Eff.= 50% UwebDown=NPD"},
        {"bar 0x77 point", 0x77, 2, 99, 1, L"Bal=  5 I-=0.123mA I+=0.045mA Eff.= 50% UwebDown=NPD"},
        {"bar 0x78", 0x78, 2, 99, 0, L"Bal=  5 U-=- 12,3kV I-=0,123mA U+= 45,6kV I+=0,045mA Eff.= 50% U= 24V "},
        {"charger 0x81", 0x81, 1, 99, 0, L"Umax-=- 20,0kV Imax-=1,50mA t= 31\u00B0C U= 24V "},
        {"charger 0x82", 0x82, 1, 99, 1, L"U-=- 12.3kV I-=1.23mA t= 31\u00B0C U= 24V "},
        {"charger 0x89 negative", 0x89, 1, 2, 0, L"U-=- 12,3kV Umax-=- 20,0kV I-=1,23mA Imax-=1,50mA "},
        {"charger 0x89 positive", 0x89, 1, 3, 0, L"U+= 45,6kV Umax+= 50,0kV I+=0,45mA Imax+=0,60mA "},
        {"charger 0x89 type 7", 0x89, 1, 7, 0, L""},
        {"charger 0x89 no type", 0x89, 1, 99, 0, L""},
    };
    for (const Case& c : cases) {
        TheSettings().DateFormat = static_cast<uint8_t>(c.dateFormat);
        // 99 is a marker of this table only: the device is then built without a QID 4 record,
        // which differs from having one with an unknown value.
        auto dev = c.typeVersion == 99 ? MakeDevice(c.pid, c.cls, 1, "Dev", {})
                                       : MakeDevice(c.pid, c.cls, 1, "Dev", {{.qid = 4, .value = c.typeVersion}});
        // A reference into the device, so the assignments below change what WriteBarRecord reads.
        MeasuredSnapshot& s = DeviceParts::Measured(*dev).m_Snapshot;
        s.Balance = 5;
        // VoltNeg is stored negative and VoltNegMax positive, yet both must print with a minus: "-
        // 12,3kV" and "- 20,0kV".
        s.VoltNeg = -123;
        s.VoltNegMax = 200;
        s.CurrNeg = 123;
        s.CurrNegMax = 150;
        s.VoltPos = 456;
        s.VoltPosMax = 500;
        s.CurrPos = 45;
        s.CurrPosMax = 60;
        s.Efficiency = 50;
        s.Temperature = 31;
        s.SupplyVoltage = 24;
        dev->WriteBarRecord();
        EXPECT_EQ(RecordText(*dev), c.text) << c.what;
    }
}

TEST_F(Measured, BarRecordCountryAndPairedSensor) {
    // Country variant 2 adds the supply voltage; a paired sensor shows the web voltage.
    auto dev = MakeDevice(0x76, 2, 1, "Bar", {{.qid = 52, .value = 2}, {.qid = 35, .value = 7}});
    // Tenths of a kilovolt: -25 must read "-  2,5kV".
    DeviceParts::Measured(*dev).m_Snapshot.WebVoltage = -25;
    DeviceParts::Measured(*dev).m_Snapshot.SupplyVoltage = 24;
    dev->WriteBarRecord();
    EXPECT_EQ(RecordText(*dev), L"Bal=  0 I-=0,000mA I+=0,000mA Eff.=  0% U= 24V UwebDown=-  2,5kV ");
    // Zero is a real reading when a sensor is paired: the text is 0,0kV without a sign, not NPD.
    // The pairing decides this, not the value.
    DeviceParts::Measured(*dev).m_Snapshot.WebVoltage = 0;
    dev->WriteBarRecord();
    EXPECT_EQ(RecordText(*dev), L"Bal=  0 I-=0,000mA I+=0,000mA Eff.=  0% U= 24V UwebDown=   0,0kV ");
    // A positive web voltage carries a plus sign, and a balance of -12 fills its three places
    // exactly.
    DeviceParts::Measured(*dev).m_Snapshot.WebVoltage = 31;
    DeviceParts::Measured(*dev).m_Snapshot.Balance = -12;
    dev->WriteBarRecord();
    EXPECT_EQ(RecordText(*dev), L"Bal=-12 I-=0,000mA I+=0,000mA Eff.=  0% U= 24V UwebDown=+  3,1kV ");
    // A partner list is not looked at (traced) and gives no value; the single
    // partner is a check of its own: set, it gives the web voltage also on a
    // bar that has both parameters, unset the value stays NPD. (This case once
    // expected NPD with both parameters set, reading the two checks as
    // either-or; they are two, one after the other.)
    const struct {
        // Value of the QID 35 record; 0 means that no single partner is set, although the record
        // exists.
        uint32_t single;
        const wchar_t* line;
    } both[] = {{7, L"Bal=  0 I-=0,000mA I+=0,000mA Eff.=  0% UwebDown=+  1,2kV "},
                {0, L"Bal=  0 I-=0,000mA I+=0,000mA Eff.=  0% UwebDown=NPD"}};
    for (const auto& c : both) {
        SCOPED_TRACE(c.single);
        auto listed = MakeDevice(0x77, 2, 2, "Bar", {{.qid = 36, .value = 7}, {.qid = 35, .value = c.single}});
        DeviceParts::Measured(*listed).m_Snapshot.WebVoltage = 12;
        // Counts how often the trace line occurs. Searching on from at + 1 finds each later
        // occurrence, and the loop ends at npos.
        const auto traced = [this] {
            const std::string all = catalogues_.Panel().TraceText(),
                              line = "[TODO][BAR/EXBAR][CHECK_FOR_PAIRED_DEVICES]";
            size_t n = 0;
            for (size_t at = all.find(line); at != std::string::npos; at = all.find(line, at + 1))
                ++n;
            return n;
        };
        // The trace may already hold this line, for instance from the previous round, so the
        // growth is checked and not the total.
        const size_t before = traced();
        listed->WriteBarRecord();
        EXPECT_EQ(RecordText(*listed), c.line);
        // Exactly one more line in both rounds: the list is traced whether or not the single
        // partner then supplies a value.
        EXPECT_EQ(traced(), before + 1);
    }
}

// The record writers check the device class: the bar writer leaves a sensor's log empty, and the
// sensor writer does the same for a bar. The second half follows the web voltage extremes through
// one record.
TEST_F(Measured, RecordsOfOtherClassesAndTheWebVoltageExtremes) {
    auto sensor = MakeDevice(0x75, 3, 1, "S", {});
    sensor->WriteBarRecord();
    // The ring line is read directly, since RecordText would fail on the missing time prefix.
    EXPECT_EQ(NewestRecentLine(DeviceParts::Logs(*sensor).m_DataLog), L"");
    auto bar = MakeDevice(0x76, 2, 2, "B", {});
    bar->WriteSensorRecord();
    EXPECT_EQ(NewestRecentLine(DeviceParts::Logs(*bar).m_DataLog), L"");

    MeasuredSnapshot& s = DeviceParts::Measured(*bar).m_Snapshot;
    s.WebVoltage = -30;
    s.WebVoltage2 = 12;
    // The extremes start at 0, so -30 moves the minimum while the maximum stays 0.
    bar->UpdateMinMax();
    EXPECT_EQ(s.WebVoltageMin, -30);
    EXPECT_EQ(s.WebVoltageMax, 0);
    EXPECT_EQ(s.WebVoltage2Max, 12);
    bar->WriteBarRecord();
    // Writing the record restarts these extremes at 0, not at the current value: WebVoltage is
    // still -30 here, yet the minimum is 0.
    EXPECT_EQ(s.WebVoltageMin, 0);
    EXPECT_EQ(s.WebVoltage2Max, 0);
    s.WebVoltage = 40;
    bar->UpdateMinMax();
    // The minimum stays 0 because the earlier -30 was dropped with the record.
    EXPECT_EQ(s.WebVoltageMin, 0);
    EXPECT_EQ(s.WebVoltageMax, 40);
}

// Value 16 goes to the records of QID 39 (value) and 40 (extremes), value 0 to 144 and 160. The
// steps build on each other: the extremes gathered first are what the first record prints and then
// resets.
TEST_F(Measured, SensorRecordAndSegmentExtremes) {
    auto dev = MakeDevice(0x75, 3, 4, "Sensor",
                          {{.qid = 39, .type = 5}, {.qid = 40, .type = 5}, {.qid = 144, .type = 5}, {.qid = 160}});
    DeviceParts::Measured(*dev).m_SensorValues[16] = -12;
    dev->UpdateSegmentMinMax(16);
    DeviceParts::Measured(*dev).m_SensorValues[0] = 55;
    dev->UpdateSegmentMinMax(0);
    dev->UpdateSegmentMinMax(17);  // out of range: nothing
    dev->UpdateSegmentMinMax(-1);
    // Record fields are unsigned, so a negative reading is stored as its bit pattern and must be
    // cast back before comparing.
    EXPECT_EQ(static_cast<int32_t>(dev->GetParamByQid(39)->VALUE), -12);
    EXPECT_EQ(static_cast<int32_t>(dev->GetParamByQid(40)->VALUE_MIN), -12);
    // The maximum began at 0 and -12 does not exceed it.
    EXPECT_EQ(dev->GetParamByQid(40)->VALUE_MAX, 0u);
    EXPECT_EQ(dev->GetParamByQid(144)->VALUE, 55u);
    EXPECT_EQ(dev->GetParamByQid(160)->VALUE_MAX, 55u);

    DeviceParts::Measured(*dev).m_SensorValues[16] = 25;
    // 25 raises the maximum while the minimum keeps -12, so the record below shows both peaks,
    // 2,5kV and -1,2kV.
    dev->UpdateSegmentMinMax(16);
    dev->WriteSensorRecord();
    EXPECT_EQ(RecordText(*dev), L"Uavg=   2,5kV Upeak+=   2,5kV Upeak-=-  1,2kV");
    // The extremes start again from the current values and 0.
    EXPECT_EQ(DeviceParts::Measured(*dev).m_SensorValuesMax[16], 25);
    EXPECT_EQ(DeviceParts::Measured(*dev).m_SensorValuesMin[16], 0);
    EXPECT_EQ(DeviceParts::Measured(*dev).m_SensorValuesMax[0], 55);
    // The reset reaches the parameter record as well, not just the arrays in the device.
    EXPECT_EQ(static_cast<int32_t>(dev->GetParamByQid(40)->VALUE_MIN), 0);
    TheSettings().DateFormat = 1;
    DeviceParts::Measured(*dev).m_SensorValues[16] = 0;
    // The current value is now 0, but the positive peak still prints 2.5kV because the previous
    // record restarted the maximum at 25.
    dev->WriteSensorRecord();
    EXPECT_EQ(RecordText(*dev), L"Uavg=   0.0kV Upeak+=   2.5kV Upeak-=   0.0kV");
}

// One walk over the records for several values stores what a walk per value
// stores: every record (those past the parameter count too, duplicates, and
// QIDs beside the ranges) against the plain per-value rule, over many rounds
// of random values and value sets.
TEST_F(Measured, SegmentsInOneWalkAsOneWalkPerValue) {
    auto walked = MakeDevice(0x75, 3, 4, "Sensor", {});
    auto each = MakeDevice(0x75, 3, 5, "Sensor", {});
    // Holds both ends of the ranges 144 to 159 and 160 to 175, the pair 39 and 40, close
    // neighbours such as 38, 41, 143 and 176, and repeats of 39 and 160, since every record with a
    // matching QID must be written.
    const uint32_t qids[] = {0, 38, 39, 40, 41, 143, 144, 150, 159, 160, 161, 175, 176, 39, 160, 200, 0xFFFFFFFFu};
    for (int i = 0; i < PARAM_RECORDS_PER_DEVICE; ++i) {
        // From index 100 on, each index divisible by 7 gets a QID one higher, which breaks the
        // regular pattern: index 105 takes entry 3, 40, and becomes 41. The largest QID wraps to
        // 0, which unsigned arithmetic allows.
        const uint32_t qid = qids[static_cast<std::size_t>(i) % std::size(qids)] + (i >= 100 && i % 7 == 0 ? 1u : 0u);
        walked->EditRecord(i, [qid](ParamRecord& r) { r.QID = qid; });
        each->EditRecord(i, [qid](ParamRecord& r) { r.QID = qid; });
    }
    // The reference rule, kept plain on purpose: for each value whose bit is set it updates the
    // extremes and then goes through all records. The extremes must come first, because the peak
    // records copy them.
    auto perValue = [](CZTDevice& d, uint32_t values) {
        for (int e = 0; e < SENSOR_VALUE_COUNT; ++e) {
            if ((values & (1u << e)) == 0)
                continue;
            const int32_t v = DeviceParts::Measured(d).m_SensorValues[e];
            DeviceParts::Measured(d).m_SensorValuesMax[e] = std::max(DeviceParts::Measured(d).m_SensorValuesMax[e], v);
            DeviceParts::Measured(d).m_SensorValuesMin[e] = std::min(DeviceParts::Measured(d).m_SensorValuesMin[e], v);
            // Values 0 to 15 map to 144 + e and 160 + e, so value 3 uses 147 and 163; value 16
            // uses 39 and 40.
            const uint32_t valueQid = e < 16 ? 144u + static_cast<uint32_t>(e) : 39u;
            const uint32_t peakQid = e < 16 ? 160u + static_cast<uint32_t>(e) : 40u;
            for (size_t i = 0; i < PARAM_RECORDS_PER_DEVICE; ++i) {
                d.EditRecord(i, [&](ParamRecord& r) {
                    if (r.QID == valueQid) {
                        r.StoreValue(static_cast<uint32_t>(v));
                    } else if (r.QID == peakQid) {
                        r.StoreMin(static_cast<uint32_t>(DeviceParts::Measured(d).m_SensorValuesMin[e]));
                        r.StoreMax(static_cast<uint32_t>(DeviceParts::Measured(d).m_SensorValuesMax[e]));
                    }
                });
            }
        }
    };
    // A fixed seed makes each run use the same numbers, so a failing round can be repeated.
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        // The low bits of such a generator repeat after short periods, so they are dropped; 24
        // bits remain.
        return seed >> 8;
    };
    for (int round = 0; round < 300; ++round) {
        // The rounds alternate between values 0 to 7 plus 16, values 8 to 16, and a random set.
        // The random set may have bits above 16, which must have no effect.
        const uint32_t values = round % 3 == 0 ? 0x100FFu : round % 3 == 1 ? 0x1FF00u : next();
        // Both devices get the same reading, between -1000 and 1000, including values whose bit is
        // not set; those must leave extremes and records untouched.
        for (int e = 0; e < SENSOR_VALUE_COUNT; ++e)
            DeviceParts::Measured(*walked).m_SensorValues[e] = DeviceParts::Measured(*each).m_SensorValues[e] =
                static_cast<int32_t>(next() % 2001) - 1000;
        UpdateSegmentsMinMax(*walked, values);
        perValue(*each, values);
        for (int e = 0; e < SENSOR_VALUE_COUNT; ++e) {
            ASSERT_EQ(DeviceParts::Measured(*walked).m_SensorValuesMax[e],
                      DeviceParts::Measured(*each).m_SensorValuesMax[e])
                << round << " " << e;
            ASSERT_EQ(DeviceParts::Measured(*walked).m_SensorValuesMin[e],
                      DeviceParts::Measured(*each).m_SensorValuesMin[e])
                << round << " " << e;
        }
        // Compares all records, so a write to a QID outside the ranges shows up too.
        for (int i = 0; i < PARAM_RECORDS_PER_DEVICE; ++i) {
            const ParamRecord& a = DeviceParts::Params(*walked).m_Params[i];
            const ParamRecord& b = DeviceParts::Params(*each).m_Params[i];
            ASSERT_EQ(a.VALUE, b.VALUE) << round << " record " << i;
            ASSERT_EQ(a.VALUE_MIN, b.VALUE_MIN) << round << " record " << i;
            ASSERT_EQ(a.VALUE_MAX, b.VALUE_MAX) << round << " record " << i;
        }
    }
}

// Which record field UpdateMinMax writes from which snapshot field, per product.
TEST_F(Measured, SnapshotIntoRecords) {
    // The numbers differ from field to field, so a record filled from the wrong snapshot field
    // fails with a telling value.
    auto snapshot = [](CZTDevice& d) {
        MeasuredSnapshot& s = DeviceParts::Measured(d).m_Snapshot;
        s.VoltPos = 101;
        s.VoltPosMax = 102;
        s.CurrPos = 103;
        s.CurrPosMax = 104;
        s.VoltNeg = -105;
        s.VoltNegMax = 106;
        s.CurrNeg = 107;
        s.CurrNegMax = 108;
        s.Temperature = 39;
        s.SupplyVoltage = 24;
        s.PrimaryCurrent = 9;
        s.Efficiency = 77;
        s.Balance = -3;
        s.WebVoltage = -50;
        s.WebVoltage2 = 60;
    };
    struct Field {
        uint32_t qid;
        uint32_t value, min, max;
    };
    // A bar in operation mode 0, requested Run.
    auto bar = MakeDevice(0x76, 2, 1, "B",
                          {{.qid = 32, .value = 0},
                           {.qid = 43},
                           {.qid = 44},
                           {.qid = 45},
                           {.qid = 46},
                           {.qid = 59},
                           {.qid = 60},
                           {.qid = 25},
                           {.qid = 47},
                           {.qid = 39},
                           {.qid = 23},
                           {.qid = 65},
                           {.qid = 27},
                           {.qid = 63},
                           {.qid = 58}});
    DeviceParts::Requests(*bar).m_ControlByte = 2;
    snapshot(*bar);
    bar->UpdateMinMax();
    // QID 46 carries the two currents as a pair, negative in the minimum and positive in the
    // maximum, and its VALUE stays 0. Supply voltage, temperature and primary current each go to
    // two QIDs. QID 58 is not written on this bar.
    const Field barFields[] = {
        {43, static_cast<uint32_t>(-50), 0, 0},
        {44, 0, static_cast<uint32_t>(-50), 0},
        {45, 77, 0, 77},
        {46, 0, 107, 103},
        {59, 107, 0, 0},
        {60, 103, 0, 0},
        {25, 9, 0, 0},
        {47, 9, 0, 0},
        {39, static_cast<uint32_t>(-3), 0, 0},
        {23, 24, 0, 0},
        {65, 24, 0, 0},
        {27, 39, 0, 0},
        {63, 39, 0, 0},
        {58, 0, 0, 0},
    };
    for (const Field& f : barFields) {
        const ParamRecord* r = bar->GetParamByQid(static_cast<int>(f.qid));
        EXPECT_EQ(r->VALUE, f.value) << f.qid;
        EXPECT_EQ(r->VALUE_MIN, f.min) << f.qid;
        EXPECT_EQ(r->VALUE_MAX, f.max) << f.qid;
    }
    // Operation mode 1 takes the second web voltage; standby leaves the efficiency maximum.
    bar->EditRecord(*bar->GetParamByQid(32), [&](ParamRecord& rec) { rec.VALUE = 1; });
    // Cleared first, otherwise the 77 from the first update would hide whether standby writes the
    // maximum.
    bar->EditRecord(*bar->GetParamByQid(45), [&](ParamRecord& rec) { rec.VALUE_MAX = 0; });
    DeviceParts::Requests(*bar).m_ControlByte = 1;
    bar->UpdateMinMax();
    // In mode 1 QID 43 carries both web voltages: the second in VALUE and -50 in VALUE_MIN, which
    // mode 0 left at 0.
    EXPECT_EQ(bar->GetParamByQid(43)->VALUE, 60u);
    EXPECT_EQ(static_cast<int32_t>(bar->GetParamByQid(43)->VALUE_MIN), -50);
    EXPECT_EQ(bar->GetParamByQid(44)->VALUE_MAX, 60u);
    EXPECT_EQ(bar->GetParamByQid(45)->VALUE_MAX, 0u);
    // Mode 5 supplies no web voltage: the fields must be overwritten with 0, not keep the values
    // of the previous mode.
    bar->EditRecord(*bar->GetParamByQid(32), [&](ParamRecord& rec) { rec.VALUE = 5; });
    bar->UpdateMinMax();
    EXPECT_EQ(bar->GetParamByQid(43)->VALUE, 0u);
    EXPECT_EQ(bar->GetParamByQid(44)->VALUE_MIN, 0u);

    // Chargers: the record's own TYPE picks the side.
    auto charger = MakeDevice(0x89, 1, 2, "C",
                              {{.qid = 46, .type = 24},
                               {.qid = 60, .type = 25},
                               {.qid = 47, .type = 22},
                               {.qid = 61, .type = 23},
                               {.qid = 23},
                               {.qid = 50},
                               {.qid = 27},
                               {.qid = 49},
                               {.qid = 58},
                               {.qid = 59}});
    snapshot(*charger);
    charger->UpdateMinMax();
    // Types 22 and 24 take the negative side, 23 and 25 the positive one, while the QID picks the
    // quantity. So QID 46 with type 24 gets VoltNeg, -105, and QID 60 with type 25 gets
    // VoltPosMax, 102. Without a QID 32 record, 58 and 59 stay 0.
    const Field chargerFields[] = {
        {46, static_cast<uint32_t>(-105), 0, 0},
        {60, 102, 0, 0},
        {47, 107, 0, 0},
        {61, 104, 0, 0},
        {23, 24, 0, 0},
        {50, 0, 0, 0},
        {27, 39, 0, 0},
        {49, 0, 0, 0},
        {58, 0, 0, 0},
        {59, 0, 0, 0},
    };
    for (const Field& f : chargerFields) {
        const ParamRecord* r = charger->GetParamByQid(static_cast<int>(f.qid));
        EXPECT_EQ(r->VALUE, f.value) << f.qid;
        EXPECT_EQ(r->VALUE_MIN, f.min) << f.qid;
        EXPECT_EQ(r->VALUE_MAX, f.max) << f.qid;
    }
    // With an operation mode record the web voltage shows.
    auto webCharger = MakeDevice(0x82, 1, 3, "C", {{.qid = 32}, {.qid = 58}, {.qid = 59}, {.qid = 50}, {.qid = 49}});
    snapshot(*webCharger);
    webCharger->UpdateMinMax();
    EXPECT_EQ(static_cast<int32_t>(webCharger->GetParamByQid(58)->VALUE), -50);
    EXPECT_EQ(static_cast<int32_t>(webCharger->GetParamByQid(59)->VALUE_MIN), -50);
    // On this charger supply voltage and temperature land in QIDs 50 and 49, which stayed 0 on the
    // 0x89 above.
    EXPECT_EQ(webCharger->GetParamByQid(50)->VALUE, 24u);
    EXPECT_EQ(webCharger->GetParamByQid(49)->VALUE, 39u);

    // The pollution bar uses its own QIDs.
    auto pollution = MakeDevice(0x78, 2, 4, "P",
                                {{.qid = 32, .value = 2},
                                 {.qid = 62},
                                 {.qid = 63},
                                 {.qid = 71},
                                 {.qid = 61},
                                 {.qid = 54},
                                 {.qid = 36},
                                 {.qid = 27}});
    snapshot(*pollution);
    pollution->UpdateMinMax();
    EXPECT_EQ(static_cast<int32_t>(pollution->GetParamByQid(62)->VALUE), -50);
    // The meaning of a QID depends on the product: 63 holds the web voltage minimum here but the
    // temperature on the 0x76 bar.
    EXPECT_EQ(static_cast<int32_t>(pollution->GetParamByQid(63)->VALUE_MIN), -50);
    EXPECT_EQ(pollution->GetParamByQid(71)->VALUE, 77u);
    EXPECT_EQ(pollution->GetParamByQid(61)->VALUE_MAX, 103u);
    EXPECT_EQ(pollution->GetParamByQid(54)->VALUE, 9u);
    // Here QID 36 is the balance, whereas on the 0x77 bar it is the partner list.
    EXPECT_EQ(static_cast<int32_t>(pollution->GetParamByQid(36)->VALUE), -3);
    EXPECT_EQ(pollution->GetParamByQid(27)->VALUE, 0u);  // not a pollution bar field
}

TEST_F(Measured, SnapshotRing) {
    auto dev = MakeDevice(0x82, 1, 1, "C", {});
    // Cleared so that the check below proves PushSnapshot set the flag.
    DeviceParts::Measured(*dev).m_bGraphDataChanged = 0;
    // Thirteen pushes overrun the ring of eleven: the next slot is 13 - 11 = 2, the count stops at
    // 11, and snapshots 1 and 2 are overwritten, leaving 3 to 13.
    for (int i = 1; i <= 13; ++i) {
        DeviceParts::Measured(*dev).m_Snapshot.VoltPos = i;
        dev->PushSnapshot();
    }
    EXPECT_EQ(DeviceParts::Measured(*dev).m_nSnapshotIndex.load(), 2u);
    EXPECT_EQ(DeviceParts::Measured(*dev).m_nSnapshotCount.load(), 11u);
    EXPECT_EQ(DeviceParts::Measured(*dev).m_bGraphDataChanged.load(), 1);
    for (int k = 0; k < SNAPSHOT_RING_SIZE; ++k)  // the oldest at m_nSnapshotIndex
        EXPECT_EQ(DeviceParts::Measured(*dev).m_SnapshotRing[(2 + k) % SNAPSHOT_RING_SIZE].VoltPos, 3 + k);

    auto sensor = MakeDevice(0x75, 3, 2, "S", {});
    DeviceParts::Measured(*sensor).m_bGraphDataChanged = 0;
    // A sensor has no snapshot ring entries: the call changes neither the count nor the flag.
    sensor->PushSnapshot();
    EXPECT_EQ(DeviceParts::Measured(*sensor).m_nSnapshotCount.load(), 0u);
    EXPECT_EQ(DeviceParts::Measured(*sensor).m_bGraphDataChanged.load(), 0);
}

// Both functions turn a setting into timer ticks and handle values outside the range, but in
// different ways: the record interval is limited to its nearest bound, the snapshot interval falls
// back to a default.
TEST(MeasuredIntervals, SnapshotAndRecordIntervals) {
    const struct {
        uint8_t setting;
        uint32_t ticks;
    } records[] = {{0, 5400}, {1, 5400}, {13, 70200}, {60, 324000}, {99, 324000}};
    // 5400 ticks per step, so 13 gives 70200. A setting of 0 counts as 1, and 99 is held at 60,
    // which is 324000.
    for (const auto& c : records) {
        TheSettings().LogFileTimeInterval = c.setting;
        EXPECT_EQ(DataLogIntervalTicks(TheSettings()), c.ticks) << static_cast<int>(c.setting);
    }
    // The setting is global and the loop leaves it at 99, so it is set to a usable value for
    // whatever runs next.
    TheSettings().LogFileTimeInterval = 1;

    // Nine ticks per unit: 5 gives 45 and 20 gives 180. A value of 4 is too small and yields 90,
    // the same as a missing QID 22 record, not the 45 of the smallest accepted value.
    const struct {
        bool present;
        uint32_t value;
        uint16_t ticks;
    } snapshots[] = {{false, 0, 90}, {true, 4, 90}, {true, 5, 45}, {true, 10, 90}, {true, 20, 180}};
    for (const auto& c : snapshots) {
        auto dev =
            c.present ? MakeDevice(0x76, 2, 1, "B", {{.qid = 22, .value = c.value}}) : MakeDevice(0x76, 2, 1, "B", {});
        EXPECT_EQ(SnapshotIntervalTicks(*dev), c.ticks) << c.value;
    }
}

}  // namespace
