// The editing dispatch as data, the keyboard's value texts and the partner
// update of a changed pairing.
#include <gtest/gtest.h>

#include <vector>

#include "device/deviceparts.h"
#include "device/globals.h"
#include "device/ztdevice.h"
#include "devicescreen/editdispatch.h"
#include "devicescreen/editvalues.h"
#include "devicescreen/pairing.h"
#include "tests/support/test_link.h"
#include "tests/support/test_program.h"

namespace {

// Only the fields the choice is tested on are filled. No case expects a special editor for the
// default QID 200, so the other inputs decide.
ParamRecord Rec(int32_t type, int32_t viewAs, uint32_t qid = 200) {
    ParamRecord r{};
    r.TYPE = type;
    r.VIEW_AS = viewAs;
    r.QID = qid;
    r.RD_WR = 3;
    return r;
}

// The type goes before the display type: ONOFF with display type 11 opens OnOff, though UINT16
// with 11 opens ValueEdit.
TEST(EditDispatch, FirstMatchingRowChoosesTheEditor) {
    struct Case {
        const char* what;
        ParamRecord record;
        int32_t kind;
        ParamEditor editor;
    };
    // Neighbouring rows differ in one input to pin the order of the rules. With display type 26,
    // QID_FAVORITES_SCREENPOS gives Position and QID 200 gives SpeedMode, while display type 38
    // with that same QID still gives Timeout. So 38 has to be tested before the QID, and the QID
    // before 26.
    const std::vector<Case> cases = {
        {"on/off before any display type", Rec(PARAM_TYPE_ONOFF, 11), DEVCLASS_NEUTRALISER, ParamEditor::OnOff},
        {"yes/no before any display type", Rec(PARAM_TYPE_YESNO, 34), DEVCLASS_PANEL, ParamEditor::YesNo},
        {"value editor 11", Rec(PARAM_TYPE_UINT16, 11), DEVCLASS_PANEL, ParamEditor::ValueEdit},
        {"value editor 6", Rec(PARAM_TYPE_INT16, 6), DEVCLASS_CHARGER, ParamEditor::ValueEdit},
        {"delay", Rec(PARAM_TYPE_UINT8, 33), DEVCLASS_PANEL, ParamEditor::Delay},
        {"timeout before QID 10", Rec(PARAM_TYPE_UINT8, 38, QID_FAVORITES_SCREENPOS), DEVCLASS_SENSOR,
         ParamEditor::Timeout},
        {"position by QID 10", Rec(PARAM_TYPE_UINT8, 26, QID_FAVORITES_SCREENPOS), DEVCLASS_SENSOR,
         ParamEditor::Position},
        {"speed mode", Rec(PARAM_TYPE_UINT8, 26), DEVCLASS_SENSOR, ParamEditor::SpeedMode},
        {"language", Rec(PARAM_TYPE_UINT8, 34, 58), DEVCLASS_PANEL, ParamEditor::Language},
        {"regulation mode", Rec(PARAM_TYPE_UINT8, 31), DEVCLASS_NEUTRALISER, ParamEditor::RegulationMode},
        {"partner list", Rec(PARAM_TYPE_UINT32, 35), DEVCLASS_SENSOR, ParamEditor::PairedDevices},
        {"partner", Rec(PARAM_TYPE_UINT8, 24), DEVCLASS_NEUTRALISER, ParamEditor::PairedDevicePicker},
        {"interface on a main unit", Rec(PARAM_TYPE_UINT8, 28), DEVCLASS_BACKPLANE, ParamEditor::Interface},
        {"interface view elsewhere: numeric", Rec(PARAM_TYPE_UINT8, 28), DEVCLASS_CHARGER, ParamEditor::Numeric},
        {"user level on the panel", Rec(PARAM_TYPE_UINT8, 37, 59), DEVCLASS_PANEL, ParamEditor::UserLevel},
        {"user level view elsewhere: numeric", Rec(PARAM_TYPE_UINT8, 37), DEVCLASS_SENSOR, ParamEditor::Numeric},
        {"text", Rec(PARAM_TYPE_TEXT, 3, 1), DEVCLASS_SENSOR, ParamEditor::Text},
        {"password", Rec(PARAM_TYPE_PASSWORD, 3, 32), DEVCLASS_PANEL, ParamEditor::Password},
        {"port list", Rec(PARAM_TYPE_BYTELIST, 0), DEVCLASS_BACKPLANE, ParamEditor::DevicePorts},
        {"clock, big-endian", Rec(PARAM_TYPE_DATETIME_BE, 0, 35), DEVCLASS_PANEL, ParamEditor::SetClock},
        {"clock", Rec(PARAM_TYPE_DATETIME, 0), DEVCLASS_SENSOR, ParamEditor::SetClock},
        {"address", Rec(PARAM_TYPE_IPV4_ADDRESS, 0), DEVCLASS_BACKPLANE, ParamEditor::IPv4},
        {"anything else", Rec(PARAM_TYPE_UINT32, 0), DEVCLASS_PANEL, ParamEditor::Numeric},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ChooseParamEditor(c.record, c.kind), c.editor);
    }
}

TEST(EditValues, AnAddressIsTakenOnlyAsFourNumbersOf0To255) {
    // The first number sits in the lowest byte: 0x0100A8C0 reads from the low end as C0, A8, 00,
    // 01, which is 192, 168, 0, 1.
    EXPECT_EQ(FormatIPv4(0x0100A8C0u), "192.168.0.1");
    struct Case {
        const char* text;
        bool taken;
        uint32_t value;
    };
    // A leading zero does not mean octal: "010" is 10, so the lowest byte is 0x0A and not 8. A
    // number may have at most three digits, though, so "0001" is refused even if its value would
    // fit. Signs, blanks, empty parts and trailing characters are refused too.
    const std::vector<Case> cases = {
        {"192.168.0.1", true, 0x0100A8C0u},
        {"0.0.0.0", true, 0},
        {"255.255.255.255", true, 0xFFFFFFFFu},
        {"010.0.0.1", true, 0x0100000Au},
        {"10.0.300.4", false, 0},
        {"256.1.1.1", false, 0},
        {"10.0.4", false, 0},
        {"10.0.0.4.5", false, 0},
        {"10.0..4", false, 0},
        {"a.b.c.d", false, 0},
        {"10.0.0.4x", false, 0},
        {" 10.0.0.4", false, 0},
        {"-1.0.0.4", false, 0},
        {"0001.0.0.4", false, 0},
        {"", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The preset differs from every accepted value in the table, so an output left alone can
        // be told from one set to 0.
        uint32_t v = 0x5A5A5A5A;
        EXPECT_EQ(ParseIPv4(c.text, v), c.taken);
        EXPECT_EQ(v, c.taken ? c.value : 0x5A5A5A5Au);  // a refused text changes nothing
    }
    uint32_t v = 7;
    EXPECT_FALSE(ParseIPv4(nullptr, v));
}

TEST(EditValues, NumbersTypedAndShown) {
    EXPECT_EQ(LeadingDecimal("250"), 250u);
    // A minus wraps modulo 2^32: 4294967296 - 5 = 4294967291, which is 0xFFFFFFFB. Signed and
    // unsigned numbers thus share the same 32 bits.
    EXPECT_EQ(LeadingDecimal("-5"), 0xFFFFFFFBu);
    EXPECT_EQ(LeadingDecimal("+12abc"), 12u);
    EXPECT_EQ(LeadingDecimal("4294967295"), 0xFFFFFFFFu);
    EXPECT_EQ(LeadingDecimal("x12"), 0u);
    EXPECT_EQ(LeadingDecimal(""), 0u);
    EXPECT_EQ(LeadingDecimal(nullptr), 0u);
    // The way back reads the 32 bits as signed, so -5 survives the round trip through
    // LeadingDecimal.
    EXPECT_EQ(NumericInput(0xFFFFFFFBu), "-5");
    EXPECT_EQ(NumericInput(42), "42");
}

TEST(EditValues, PortListKeepsOnlyPortUnitsInItsEntries) {
    ParamRecord r{};
    r.NR_OF_ELEM = 5;
    const uint8_t bytes[] = {1, 30, 31, 200, 7, 99};
    std::copy(std::begin(bytes), std::end(bytes), r.TEXTVALUE);
    // Port units run from 1 to 30: 30 stays, 31 and 200 become 0 in place, and the entries behind
    // them do not move up.
    ClearUnknownPorts(r);
    const uint8_t expected[] = {1, 30, 0, 0, 7, 99};  // byte 5 lies past the list
    EXPECT_TRUE(std::equal(std::begin(expected), std::end(expected), r.TEXTVALUE));
    r.NR_OF_ELEM = 400;  // never past the 20 bytes
    ClearUnknownPorts(r);
    EXPECT_EQ(r.TEXTVALUE[5], 0);
}

// Each byte of the value is one unit, lowest byte first. Each change is a pair of lost and gained
// unit, with 0 on the side that does not apply, and the losses come before the gains. A zero found
// in both lists is no change.
TEST(EditValues, PartnerListChangesNameLostThenGainedUnits) {
    // 3, 5, 0, 0 -> 5, 8, 0, 0: 3 lost, 8 gained.
    EXPECT_EQ(PartnerListChanges(0x00000503u, 0x00000805u), (std::vector<PartnerChange>{{3, 0}, {0, 8}}));
    EXPECT_TRUE(PartnerListChanges(0x00000503u, 0x00000305u).empty());
    // A full list emptied: four losses, and each of its four zeros counts as
    // gained (such a call changes nothing).
    EXPECT_EQ(PartnerListChanges(0x04030201u, 0),
              (std::vector<PartnerChange>{{1, 0}, {2, 0}, {3, 0}, {4, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}));
}

// Port devices on the unit table with their partner parameters.
class Pairing : public ::testing::Test, protected TestLink {
protected:
    void SetUp() override {
        ResetDeviceGlobalsForTest(TestProgram(), TestPopupRequests());
        for (CZTDevice& d : PortDevices)
            d.Init();
        static CCom* none = nullptr;
        WireUnits(link, none);
    }
    void TearDown() override {
        for (CZTDevice& d : PortDevices)
            d.Init();
        ResetDeviceGlobalsForTest(TestProgram(), TestPopupRequests());
    }
    // A device on unit with one partner parameter (QID: the single-partner
    // or the list parameter of its product id, or one that is neither).
    CZTDevice& Device(int unit, uint8_t pid, int qid, uint32_t value) {
        CZTDevice& d = PortDevices[unit - 1];
        DeviceParts::Identity(d).m_nPID = pid;
        DeviceParts::Identity(d).m_nDeviceClass = pid == 0x75 ? DEVCLASS_SENSOR : DEVCLASS_NEUTRALISER;
        DeviceParts::Params(d).m_bParamsValid = 1;
        d.EditRecord(0, [&](ParamRecord& rec) { rec = ParamRecord{}; });
        // INDEX 9 differs from the record's slot 0, so Written can tell that a write carries the
        // INDEX and not the slot number.
        d.EditRecord(0, [&](ParamRecord& rec) { rec.INDEX = 9; });
        d.EditRecord(0, [&](ParamRecord& rec) { rec.QID = static_cast<uint32_t>(qid); });
        d.EditRecord(0, [&](ParamRecord& rec) { rec.RD_WR = 3; });
        d.EditRecord(0, [&](ParamRecord& rec) { rec.VALUE = value; });
        d.SetRecordCount(1);
        return d;
    }
    uint32_t Value(int unit) { return DeviceParts::Params(PortDevices[unit - 1]).m_Params[0].VALUE; }
    bool Written(int unit, uint32_t value) {
        CZTDevice& d = PortDevices[unit - 1];
        return DeviceParts::Requests(d).m_bSetParamReq.load() == 1 && d.PendingWrite().VALUE == value &&
               d.PendingWrite().INDEX == 9;
    }
};

constexpr int kSensorSingle = 32, kSensorList = 33, kBarSingle = 35;

TEST_F(Pairing, PartnerPickedAwayFromItsOldSensorLeavesEveryRecordConsistent) {
    // Sensor 7 was paired with bar 3; bar 4 with sensor 9. Sensor 7 picks bar 4.
    CZTDevice& sensor7 = Device(7, 0x75, kSensorSingle, 4);  // the editor has set the new partner
    Device(3, 0x76, kBarSingle, 7);
    Device(4, 0x76, kBarSingle, 9);
    Device(9, 0x75, kSensorSingle, 4);
    // Bar 3 loses its 7 and becomes 0, bar 4 swaps 9 for 7, and sensor 9, which still pointed to
    // bar 4, is cleared although the call does not name it.
    ChangePairedDevicePorts(sensor7, 3, 4, 0);
    EXPECT_EQ(Value(3), 0u);
    EXPECT_EQ(Value(4), 7u);
    EXPECT_EQ(Value(9), 0u);
    for (auto [unit, value] : {std::pair{3, 0u}, {4, 7u}, {9, 0u}}) {
        SCOPED_TRACE(unit);
        EXPECT_TRUE(Written(unit, value));
    }
}

TEST_F(Pairing, PickingThePartnerItAlreadyHasKeepsThePairing) {
    CZTDevice& sensor7 = Device(7, 0x75, kSensorSingle, 4);
    Device(4, 0x76, kBarSingle, 7);
    // Old and new partner are both 4. Were a removal to act last, bar 4 would end at 0 instead of
    // 7.
    ChangePairedDevicePorts(sensor7, 4, 4, 0);
    EXPECT_EQ(Value(4), 7u);
    EXPECT_EQ(Value(7), 4u);  // the shown device's own choice is not undone
    EXPECT_EQ(DeviceParts::Requests(sensor7).m_bSetParamReq.load(), 0);
}

TEST_F(Pairing, ListsGainAndLoseAndDevicesWithoutPartnerParameterAreLeftAlone) {
    CZTDevice& bar3 = Device(3, 0x76, kBarSingle, 0);
    Device(8, 0x75, kSensorList, 0x00000201u);   // list 1, 2
    Device(10, 0x75, kSensorList, 0x00030201u);  // list 1, 2, 3
    // Its value 3 equals bar 3's unit number, so a removal that ignored the QID would turn it into
    // 0 and be noticed.
    Device(11, 0x78, 200, 3);                    // no partner parameter
    // Bar 3 goes into the first free byte of unit 8's list: 1, 2, 0, 0 becomes 1, 2, 3, 0.
    ChangePairedDevicePorts(bar3, 0, 8, 1);
    EXPECT_EQ(Value(8), 0x00030201u);
    EXPECT_TRUE(Written(8, 0x00030201u));
    ChangePairedDevicePorts(bar3, 10, 0, 1);
    EXPECT_EQ(Value(10), 0x00000201u);
    ChangePairedDevicePorts(bar3, 11, 12, 1);  // 11 has no partner parameter, 12 no device
    EXPECT_EQ(Value(11), 3u);
    EXPECT_EQ(DeviceParts::Requests(PortDevices[10]).m_bSetParamReq.load(), 0);  // nothing found, nothing written
    ChangePairedDevicePorts(bar3, 0, 200, 1);                                    // not a port unit
}

}  // namespace

TEST(EditValues, ANumberTooLongForThirtyTwoBitsDoesNotFit) {
    // The accepted range joins signed and unsigned: -2147483648 to 4294967295. 4294967298 would
    // wrap to 2 and -4294967295 to 1, so the wrapped result cannot reveal an overflow. The value
    // counts, not the number of digits, which is why many leading zeros still fit.
    const struct {
        const char* text;
        bool fits;
    } cases[] = {{"4294967295", true},
                 {"4294967296", false},
                 {"4294967298", false},
                 {"-2147483648", true},
                 {"-2147483649", false},
                 {"-4294967295", false},
                 {"000000000000000000012", true},
                 {"123456789012345678901234567890", false},
                 {"", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The flag starts as the opposite of the expected answer, so LeadingDecimal has to write
        // it in both outcomes.
        bool fits = !c.fits;
        LeadingDecimal(c.text, &fits);
        EXPECT_EQ(fits, c.fits);
    }
}
