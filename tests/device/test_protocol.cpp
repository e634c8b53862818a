// The device protocol: every reply against its request (fields, events,
// result), the requests with their data, versions and options, parameter
// records, measured and sensor data, the reconnect check, and bad replies.
#include <atomic>
#include <functional>
#include <thread>

#include "core/popuprequests.h"
#include "device/deviceparts.h"
#include "device/refreshlist.h"
#include "test_protocol_support.h"
#include "tests/support/test_program.h"

using prototest::Bytes;
using prototest::ProtocolTest;
using prototest::PutLE32;
using prototest::Text;

namespace {

// One row of the reply table: the command sent, the command that comes back with its data, and
// what must follow. The prepare step runs after the device has been reset and before the exchange;
// the check step runs after the result and the events have been compared. Either may be null and
// is then skipped, so a row without fields to look at still checks its result and its events.
struct ReplyCase {
    const char* name;
    uint8_t request;
    uint8_t reply;
    Bytes data;
    // 1 stands for a reply that was taken, 0 for one that was refused, ignored or unknown. A reply
    // can return 0 and still change the device: the fieldbus answer below returns 0 but clears the
    // pending flag.
    int result;
    // Compared as a whole list and not searched, so an empty list demands that the reply records
    // no event at all. The text carries its level in front, DBG: or WRN:.
    std::vector<std::string> events;
    std::function<void(CZTDevice&)> prepare;
    std::function<void(const CZTDevice&)> check;
};

// Builds the 19 data bytes of a measured data reply. The same layout serves the negative side
// (reply 17) and the positive side (reply 18); the command alone decides which half of the
// snapshot is filled.
Bytes Measured(int16_t volt, uint16_t curr, int16_t voltMax, uint16_t currMax, int16_t web, int8_t balance) {
    Bytes b(19, 0);
    // Words in measured data go high byte first, unlike the parameter values and the system
    // identity, which go low byte first. For example -250 is 0xFF06 and is stored as 0xFF, 0x06.
    auto be = [&](std::size_t at, uint16_t v) {
        b[at] = static_cast<uint8_t>(v >> 8);
        b[at + 1] = static_cast<uint8_t>(v);
    };
    be(0, static_cast<uint16_t>(volt));
    be(2, curr);
    be(4, static_cast<uint16_t>(voltMax));
    be(6, currMax);
    // These four bytes are the same in each measured reply of the tests, and each has its own
    // value, so a check on the snapshot also shows when two neighbouring bytes are mixed up.
    b[8] = 41;   // temperature
    b[9] = 24;   // supply
    b[10] = 7;   // primary current
    b[11] = 88;  // efficiency
    be(12, static_cast<uint16_t>(web));
    // Two words with four different bytes: a swapped byte order or swapped words would show in
    // ExtraNeg or ExtraPos, which must read 0x1234 and then 0x5678.
    be(14, 0x1234);
    be(16, 0x5678);
    b[18] = static_cast<uint8_t>(balance);
    return b;
}

// Builds the 20 data bytes of a sensor reply: the segment mask in byte 0, byte 1 left at 0, then
// words high byte first from byte 2. The first eight values are segments and the ninth, at bytes
// 18 and 19, is the average. Nine values fill the buffer exactly (2 + 9 * 2 = 20), so a tenth
// would be written past its end.
Bytes Sensor(uint8_t segments, std::initializer_list<int16_t> values) {
    Bytes b(20, 0);
    b[0] = segments;
    std::size_t at = 2;
    for (int16_t v : values) {
        b[at] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
        b[at + 1] = static_cast<uint8_t>(v);
        at += 2;
    }
    return b;
}

// The table is in three parts: replies that fit their request, replies on a wrong request, which
// return 0 with a warning, and replies that are ignored or unknown. Each row starts from a reset
// device, so rows can be added or moved without regard to the ones before them.
std::vector<ReplyCase> ReplyCases() {
    std::vector<ReplyCase> c;
    c.push_back({"version",
                 1,
                 1,
                 Text("V1.0.7"),
                 1,
                 {},
                 [](CZTDevice& d) {
                     // The flag is raised here so that the check can see the version reply clear
                     // it. The options value 2 follows from the text V1.0.7 together with the PID
                     // 0x76 set by the test loop.
                     DeviceParts::Requests(d).m_bRereadVersionReq = 1;  // the answer to the reread
                     DeviceParts::LinkState(d).m_ThreadState = THREAD_STATE_REREAD_VERSION_WAIT4REPLY;
                 },
                 [](const CZTDevice& d) {
                     EXPECT_STREQ(DeviceParts::Identity(d).m_szVersion, "V1.0.7");
                     EXPECT_EQ(DeviceParts::Identity(d).m_nOptions.load(), 2u);
                     EXPECT_EQ(DeviceParts::Requests(d).m_bRereadVersionReq.load(), 0);
                 }});
    c.push_back({"set param acknowledged",
                 2,
                 2,
                 {},
                 1,
                 {},
                 [](CZTDevice& d) {
                     // Both flags start at the opposite of what is expected. The acknowledgement
                     // must clear the write request and also raise the control request, so the
                     // next message after a parameter write is a control message.
                     DeviceParts::Requests(d).m_bSetParamReq = 1;
                     DeviceParts::Requests(d).m_bSetControlReq = 0;
                 },
                 [](const CZTDevice& d) {
                     EXPECT_EQ(DeviceParts::Requests(d).m_bSetParamReq.load(), 0);
                     EXPECT_EQ(DeviceParts::Requests(d).m_bSetControlReq.load(), 1);
                 }});
    {
        // The properties of one parameter, in order: sub-command 3, index, type, QID, view, access
        // and number of elements, then one spare byte. The default, the minimum and the maximum
        // follow from byte 8 as 32-bit values, low byte first.
        Bytes props = {3, 0, PARAM_TYPE_UINT16, 22, 5, 0x03, 2, 0};
        PutLE32(props, 8, 0x11223344);
        // 0xFFFFFFF6 is -10 when read as a signed number. The record is a UINT16, yet all 32 bits
        // must arrive: the limits are stored as received and are not cut to the width of the type.
        PutLE32(props, 12, 0xFFFFFFF6);
        PutLE32(props, 16, 1000);
        c.push_back({"parameter properties", 3, 3, props, 1, {}, nullptr, [](const CZTDevice& d) {
                         const ParamRecord& r = DeviceParts::Params(d).m_Params[0];
                         EXPECT_EQ(r.INDEX, 0);
                         EXPECT_EQ(r.TYPE, PARAM_TYPE_UINT16);
                         EXPECT_EQ(r.QID, 22u);
                         EXPECT_EQ(r.VIEW_AS, 5);
                         EXPECT_EQ(r.RD_WR, 0x03);
                         EXPECT_EQ(r.NR_OF_ELEM, 2);
                         EXPECT_EQ(r.VALUE_DFLT, 0x11223344u);
                         EXPECT_EQ(r.VALUE_MIN, 0xFFFFFFF6u);
                         EXPECT_EQ(r.VALUE_MAX, 1000u);
                         // The properties reply is what counts a record. The count goes from 0 to
                         // 1 here, and name, unit or value replies do not take part in it.
                         EXPECT_EQ(DeviceParts::Params(d).m_nParams.load(), 1);
                     }});
    }
    c.push_back({"clock set", 4, 4, {}, 1, {}, nullptr, nullptr});
    c.push_back({"device name",
                 7,
                 7,
                 Text("Bar seven"),
                 1,
                 {},
                 [](CZTDevice& d) {
                     // Set to 0 first, because the check wants to see that storing a name raises
                     // both change flags.
                     DeviceParts::Status(d).m_bStateChanged1 = 0;
                     DeviceParts::Status(d).m_bStatusHasChanged = 0;
                 },
                 [](const CZTDevice& d) {
                     EXPECT_STREQ(DeviceParts::Identity(d).m_szDeviceName, "Bar seven");
                     EXPECT_EQ(DeviceParts::Status(d).m_bStateChanged1.load(), 1);
                     EXPECT_EQ(DeviceParts::Status(d).m_bStatusHasChanged.load(), 1);
                 }});
    c.push_back({"system identity set", 8, 8, {}, 1, {}, nullptr, nullptr});
    {
        // The unit byte in the data is 12 while the test device is unit 7. The reply is taken all
        // the same and only the identity behind the two address bytes is looked at.
        Bytes ident = {0x76, 12};
        PutLE32(ident, 2, 0xA1B2C3D4);
        c.push_back({"system identity", 9, 9, ident, 1, {}, nullptr, [](const CZTDevice& d) {
                         EXPECT_EQ(DeviceParts::Identity(d).m_nSystemIdent.load(), 0xA1B2C3D4u);
                     }});
    }
    c.push_back({"control acknowledged",
                 10,
                 10,
                 {0x82},
                 1,
                 {},
                 [](CZTDevice& d) {
                     // The acknowledgement copies the current input words into the device's own
                     // states. One input goes from 0 to 1 and the other from 1 to 0, so a copy
                     // that could only set a state, or only clear it, would fail.
                     d.Link().IoWords.RemoteInput1 = 1;
                     d.Link().IoWords.FieldbusInput = 0;
                     DeviceParts::Status(d).m_bFieldbusState = 1;
                 },
                 [](const CZTDevice& d) {
                     EXPECT_EQ(DeviceParts::Requests(d).m_bSetControlReq.load(), 0);
                     EXPECT_EQ(DeviceParts::LinkState(d).m_nRemIoCheckCntr.load(), 10);
                     EXPECT_EQ(DeviceParts::Status(d).m_bRemote1State.load(), 1);
                     EXPECT_EQ(DeviceParts::Status(d).m_bFieldbusState.load(), 0);
                 }});
    // Status byte 0x02 puts the device in the running state and records the change once. The
    // request flag is cleared by the reply, which is why it is raised in the prepare step.
    c.push_back({"status on request",
                 11,
                 11,
                 prototest::StatusData(0x02),
                 1,
                 {"DBG:Entered run mode"},
                 [](CZTDevice& d) { DeviceParts::Requests(d).m_bGetStatusReq = 1; },
                 [](const CZTDevice& d) {
                     EXPECT_EQ(DeviceParts::Requests(d).m_bGetStatusReq.load(), 0);
                     EXPECT_EQ(DeviceParts::Status(d).m_StatusByte.load(), 0x02);
                     EXPECT_EQ(DeviceParts::Status(d).m_DevState.load(), DEVSTATE_RUNNING);
                 }});
    // 0x99 is the poll command. A device may answer it with its status, with measured data or with
    // sensor data, so these replies are accepted on 0x99 as well as on their own request.
    c.push_back({"status on a poll",
                 0x99,
                 11,
                 prototest::StatusData(0x01),
                 1,
                 {"DBG:Entered standby mode"},
                 nullptr,
                 [](const CZTDevice& d) { EXPECT_EQ(DeviceParts::Status(d).m_DevState.load(), DEVSTATE_STANDBY); }});
    c.push_back({"negative side on a poll",
                 0x99,
                 17,
                 Measured(-250, 1234, -300, 1500, 1000, -5),
                 1,
                 {},
                 nullptr,
                 [](const CZTDevice& d) {
                     const MeasuredSnapshot& s = DeviceParts::Measured(d).m_Snapshot;
                     EXPECT_EQ(s.VoltNeg, -250);
                     EXPECT_EQ(s.CurrNeg, 1234);
                     EXPECT_EQ(s.VoltNegMax, -300);
                     EXPECT_EQ(s.CurrNegMax, 1500);
                     EXPECT_EQ(s.Temperature, 41);
                     EXPECT_EQ(s.SupplyVoltage, 24);
                     EXPECT_EQ(s.PrimaryCurrent, 7);
                     EXPECT_EQ(s.Efficiency, 88);
                     EXPECT_EQ(s.ExtraNeg[0], 0x1234);
                     EXPECT_EQ(s.ExtraNeg[1], 0x5678);
                     EXPECT_EQ(s.Balance, -5);
                     EXPECT_EQ(s.VoltPos, 0);
                     // The reply carries a raw web voltage of 1000, which would scale to 40. It is
                     // not taken because the loop cleared the records, and this product needs its
                     // operation mode record to know where the value belongs.
                     EXPECT_EQ(s.WebVoltage, 0);  // a bar without its operation mode record
                     // One side alone: the bar has not reported its values yet.
                     EXPECT_EQ(DeviceParts::LinkState(d).m_nSnapshotCntr.load(), 0);
                     EXPECT_EQ(DeviceParts::LinkState(d).m_nDataLogCntr.load(), 0u);
                 }});
    c.push_back({"positive side on request",
                 18,
                 18,
                 Measured(310, 20, 330, 25, 0, 3),
                 1,
                 {},
                 [](CZTDevice& d) {
                     // Both counters get known values, so the check can prove that one side alone
                     // changes neither of them: the snapshot counter stays 0 and the data log
                     // counter stays 7.
                     DeviceParts::LinkState(d).m_nSnapshotCntr = 0;
                     DeviceParts::LinkState(d).m_nDataLogCntr = 7;  // not the first measurement: left alone
                 },
                 [](const CZTDevice& d) {
                     EXPECT_EQ(DeviceParts::Measured(d).m_Snapshot.VoltPos, 310);
                     EXPECT_EQ(DeviceParts::Measured(d).m_Snapshot.CurrPosMax, 25);
                     EXPECT_EQ(DeviceParts::Measured(d).m_Snapshot.ExtraPos[0], 0x1234);
                     EXPECT_EQ(DeviceParts::Measured(d).m_Snapshot.VoltNeg, 0);
                     EXPECT_EQ(DeviceParts::LinkState(d).m_nSnapshotCntr.load(), 0);
                     EXPECT_EQ(DeviceParts::LinkState(d).m_nDataLogCntr.load(), 7u);
                 }});
    // Scaled sensor values are the raw ones divided by 25 with the fraction cut off: 100 gives 4,
    // -100 gives -4, 1000 gives 40. The ninth value, 50, becomes the average 2 in slot 16. Mask
    // 0x81 names only segments 0 and 7, yet segment 1 is stored too, so the mask does not filter
    // the values.
    c.push_back({"segments 0-7 on a poll",
                 0x99,
                 19,
                 Sensor(0x81, {100, -100, 25, 0, 0, 0, 0, 1000, 50}),
                 1,
                 {},
                 nullptr,
                 [](const CZTDevice& d) {
                     EXPECT_EQ(DeviceParts::Identity(d).m_nSegmentMask.load(), 0x0081);
                     EXPECT_EQ(DeviceParts::Measured(d).m_SensorValues[0], 4);
                     EXPECT_EQ(DeviceParts::Measured(d).m_SensorValues[1], -4);
                     EXPECT_EQ(DeviceParts::Measured(d).m_SensorValues[2], 1);
                     EXPECT_EQ(DeviceParts::Measured(d).m_SensorValues[7], 40);
                     EXPECT_EQ(DeviceParts::Measured(d).m_SensorValues[16], 2);
                     EXPECT_EQ(DeviceParts::Measured(d).m_bSensorDataUpdating.load(), 0);
                 }});
    // The mask byte of this reply goes into the upper half and must leave the lower half alone:
    // 0x02 shifted by 8 joined with 0x00F0 gives 0x02F0. The average -999 / 25 is -39.96 and is
    // cut towards zero to -39.
    c.push_back({"segments 8-15 on request",
                 20,
                 20,
                 Sensor(0x02, {1000, 0, 0, 0, 0, 0, 0, 0, -999}),
                 1,
                 {},
                 [](CZTDevice& d) { DeviceParts::Identity(d).m_nSegmentMask = 0x00F0; },
                 [](const CZTDevice& d) {
                     EXPECT_EQ(DeviceParts::Identity(d).m_nSegmentMask.load(), 0x02F0);
                     EXPECT_EQ(DeviceParts::Measured(d).m_SensorValues[8], 40);
                     EXPECT_EQ(DeviceParts::Measured(d).m_SensorValues[16], -39);
                 }});
    // The raw replies 24 and 25 use the same layout as 19 and 20 but are stored without the
    // division by 25. Here 1000 stays 1000, and -13, which scaling would turn into 0, is kept.
    c.push_back({"raw segments 0-7", 0x99, 24, Sensor(0x01, {1000, -13}), 1, {}, nullptr, [](const CZTDevice& d) {
                     EXPECT_EQ(DeviceParts::Measured(d).m_SensorValues[0], 1000);
                     EXPECT_EQ(DeviceParts::Measured(d).m_SensorValues[1], -13);
                 }});
    // Reply 25 is accepted on request 20: a raw reply answers the request for the scaled values of
    // the same segments. Mask 0x80 lands in the upper half as 0x8000, and its first value goes to
    // segment 8.
    c.push_back({"raw segments 8-15", 20, 25, Sensor(0x80, {-13}), 1, {}, nullptr, [](const CZTDevice& d) {
                     EXPECT_EQ(DeviceParts::Identity(d).m_nSegmentMask.load(), 0x8000);
                     EXPECT_EQ(DeviceParts::Measured(d).m_SensorValues[8], -13);
                 }});
    c.push_back({"engineering",
                 21,
                 21,
                 {},
                 1,
                 {},
                 [](CZTDevice& d) { DeviceParts::Requests(d).m_bEngMsgReq = 1; },
                 [](const CZTDevice& d) { EXPECT_EQ(DeviceParts::Requests(d).m_bEngMsgReq.load(), 0); }});
    c.push_back({"test board data", 0x99, 26, Bytes(20, 0x55), 1, {}, nullptr, nullptr});
    c.push_back({"shift register", 0x43, 0x43, {}, 1, {}, nullptr, nullptr});
    c.push_back({"factory settings", 0xB2, 0xB2, {}, 1, {}, nullptr, nullptr});
    // From here on the reply does not fit its request. Each such row expects result 0, unchanged
    // fields and one warning that names the reply and shows the request in hex, so 11 appears as
    // 0x0B.
    c.push_back({"measured data on a status request",
                 11,
                 17,
                 Measured(1, 1, 1, 1, 1, 1),
                 0,
                 {"WRN:WARNING: Reply GET_MEASURED_DATA_NEG on invalid MsgId 0x0B!"},
                 nullptr,
                 [](const CZTDevice& d) { EXPECT_EQ(DeviceParts::Measured(d).m_Snapshot.VoltNeg, 0); }});
    c.push_back({"status on a version request",
                 1,
                 11,
                 prototest::StatusData(0x02),
                 0,
                 {"WRN:WARNING: Reply GET_STATUS on invalid MsgId 0x01!"},
                 nullptr,
                 [](const CZTDevice& d) { EXPECT_EQ(DeviceParts::Status(d).m_StatusByte.load(), 0); }});
    // The two halves of the segments are not interchangeable, although both are sensor data. The
    // updating flag is checked as well: a refused reply must not leave it raised, since readers
    // would then go on seeing an update under way.
    c.push_back({"segments 8-15 on a segments 0-7 request",
                 19,
                 20,
                 Sensor(0xFF, {5}),
                 0,
                 {"WRN:WARNING: Reply GET_SENSOR_DATA8_15 on invalid MsgId 0x13!"},
                 nullptr,
                 [](const CZTDevice& d) {
                     EXPECT_EQ(DeviceParts::Identity(d).m_nSegmentMask.load(), 0);
                     EXPECT_EQ(DeviceParts::Measured(d).m_bSensorDataUpdating.load(), 0);
                 }});
    // A raw reply does not fit a request with its own number, only a poll or the request for
    // scaled values. The warning uses the name of the scaled reply, so the request number, 24 or
    // 0x18, is what tells the cases apart in the log.
    c.push_back({"raw segments 0-7 on a raw request",
                 24,
                 24,
                 Sensor(0xFF, {5}),
                 0,
                 {"WRN:WARNING: Reply GET_SENSOR_DATA0_7 on invalid MsgId 0x18!"},
                 nullptr,
                 nullptr});
    // The expected empty text also relies on the reset in the loop, because the first row of the
    // table has stored V1.0.7 in the same device.
    c.push_back({"version on a poll",
                 0x99,
                 1,
                 Text("V9.9.9"),
                 0,
                 {"WRN:WARNING: Reply GET_VERSION on invalid MsgId 0x99!"},
                 nullptr,
                 [](const CZTDevice& d) { EXPECT_STREQ(DeviceParts::Identity(d).m_szVersion, ""); }});
    c.push_back({"shift register on a poll",
                 0x99,
                 0x43,
                 {},
                 0,
                 {"WRN:WARNING: Reply BP_SET_SHIFTREG on invalid MsgId 0x99!"},
                 nullptr,
                 nullptr});
    c.push_back({"factory settings on a reboot",
                 0xB0,
                 0xB2,
                 {},
                 0,
                 {"WRN:WARNING: Reply REST_FACT_SET on invalid MsgId 0xB0!"},
                 nullptr,
                 nullptr});
    c.push_back({"test board data on a status request",
                 11,
                 26,
                 {},
                 0,
                 {"WRN:WARNING: Reply QLX_TESTPCB_MSGID_MEASURED_DATA on invalid MsgId 0x0B!"},
                 nullptr,
                 nullptr});
    // These commands are known and dropped on purpose: result 0 and, unlike a mismatch, no warning
    // event.
    for (uint8_t ignored : {22, 23, 0x99})
        c.push_back({"ignored", 0x99, ignored, {}, 0, {}, nullptr, nullptr});
    c.push_back({"port status list to a port device", 0x42, 0x42, {}, 0, {}, nullptr, nullptr});
    c.push_back({"fieldbus command answered",
                 27,
                 27,
                 {},
                 0,
                 {},
                 [](CZTDevice& d) { DeviceParts::Requests(d).m_bFwdPending = 1; },
                 [](const CZTDevice& d) { EXPECT_EQ(DeviceParts::Requests(d).m_bFwdPending.load(), 0); }});
    // A command the interpreter does not know records no event and returns 0, but it does clear an
    // open engineering request. A command that is added to the interpreter later has to leave this
    // list.
    for (uint8_t unknown : {0, 5, 6, 12, 16, 28, 0x40, 0x41, 0x44, 0x98, 0x9A, 0xB0, 0xB1, 0xB3, 0xFF})
        c.push_back({"unknown command",
                     unknown,
                     unknown,
                     {},
                     0,
                     {},
                     [](CZTDevice& d) { DeviceParts::Requests(d).m_bEngMsgReq = 1; },
                     [](const CZTDevice& d) { EXPECT_EQ(DeviceParts::Requests(d).m_bEngMsgReq.load(), 0); }});
    return c;
}

}  // namespace

// Runs the whole table on one device. The order inside the loop matters: reset, then product and
// class, then the records, then the events are emptied, and only then the row's own preparation.
TEST_F(ProtocolTest, EveryReplyAgainstItsRequest) {
    for (const ReplyCase& c : ReplyCases()) {
        SCOPED_TRACE(testing::Message() << c.name << " (reply 0x" << std::hex << int(c.reply) << " on 0x"
                                        << int(c.request) << ")");
        // Takes away what the row before left behind, such as a stored version, a raised flag or a
        // segment mask. The product and the class are set after it, since the version options and
        // the web voltage depend on them.
        dev_->ReInit();
        DeviceParts::Identity(*dev_).m_nPID = 0x76;
        DeviceParts::Identity(*dev_).m_nDeviceClass = DEVCLASS_NEUTRALISER;
        dev_->ClearRecords();
        // The call hands out the events recorded so far and forgets them. Without it, anything
        // recorded by the reset would show up in the list compared below.
        Events();
        if (c.prepare)
            c.prepare(*dev_);
        EXPECT_EQ(Exchange(c.request, c.reply, c.data), c.result);
        EXPECT_EQ(Events(), c.events);
        if (c.check)
            c.check(*dev_);
    }
}

// These three exchanges leave nothing in the device or the event list that would tell them apart,
// so the trace text is checked instead. Their results are left out here, because the table above
// covers that kind of reply.
TEST_F(ProtocolTest, RepliesWithoutAFitCheckAreTraced) {
    Exchange(0x99, 0x42);
    Exchange(27, 27);
    Exchange(0x31, 0x31);
    const std::string t = NewTrace();
    EXPECT_NE(t.find("[INST=7][DEV][QLX_BP_MSGID_GET_DEVICE_STATUS]???"), std::string::npos) << t;
    EXPECT_NE(t.find(">>>>>DEV[7].FieldbusSetRTCmd<<<<<."), std::string::npos) << t;
    EXPECT_NE(t.find("DEV[07].UnknownCmd(0x31)."), std::string::npos) << t;
}

// A control acknowledgement that arrives on a poll while the link waits for one gets an extra
// trace line naming the waiting state. That line must come before the warning text, so the
// positions are compared and not only the presence.
TEST_F(ProtocolTest, MismatchTracesTheTextAndGhostingForControl) {
    DeviceParts::LinkState(*dev_).m_ThreadState = THREAD_STATE_SET_CONTROL_WAIT4REPLY;
    EXPECT_EQ(Exchange(0x99, 10, {1}), 0);
    const std::string t = NewTrace();
    const auto ghost = t.find("[GHOSTING3???] THREAD_STATE_SET_CONTROL_WAIT4REPLY");
    const auto text = t.find(" WARNING: Reply SET_CONTROL on invalid MsgId 0x99!");
    ASSERT_NE(ghost, std::string::npos) << t;
    ASSERT_NE(text, std::string::npos) << t;
    EXPECT_LT(ghost, text);
    // The acknowledgement did not belong to the request, so it must not count as one: the control
    // request stays open.
    EXPECT_EQ(DeviceParts::Requests(*dev_).m_bSetControlReq.load(), 1);  // unchanged
}

// A parameter mismatch goes to the trace each time but to the event list only once, so a device
// that repeats it cannot flood the list: ten replies give ten trace lines and one event. ReInit
// opens the way for one more.
TEST_F(ProtocolTest, ParameterMismatchRecordedOncePerInitialisation) {
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(Exchange(0x99, 3, {0, 0}), 0);
    EXPECT_EQ(Count(NewTrace(), "WARNING: Reply GET_PARAM on invalid MsgId 0x99!"), 10);
    EXPECT_EQ(Events(), std::vector<std::string>{"WRN:WARNING: Reply GET_PARAM on invalid MsgId 0x99!"});
    dev_->ReInit();
    // Empties the list after the reset, so that the single event counted below can only come from
    // the next exchange.
    Events();
    Exchange(0x99, 3, {0, 0});
    EXPECT_EQ(Events().size(), 1u);
}

// ---- requests ------------------------------------------------------------------------

namespace {

// One row of the request table: the call that sends, and the address, command and data its frame
// must carry. The data need only hold the bytes that matter.
struct RequestCase {
    const char* name;
    std::function<void(CZTDevice&)> send;
    uint8_t dst;
    uint8_t unit;
    uint8_t cmd;
    Bytes data;  // the rest of the 20 bytes are 0
};

}  // namespace

TEST_F(ProtocolTest, EveryRequestWithItsData) {
    ParamRecord number{};
    number.INDEX = 17;
    number.TYPE = PARAM_TYPE_INT32;
    // Sent low byte first, the four bytes are 02 01 FF 80. The four differ, so a wrong order
    // shows, and the top bit is set, so a wrongly handled sign shows as well.
    number.VALUE = 0x80FF0102;
    // A number record with its text field filled: the expected data end after the four value
    // bytes, so one x in the frame would mean that the text was sent along. The text record below
    // is the reverse, with a VALUE that must not appear.
    std::memset(number.TEXTVALUE, 'x', sizeof number.TEXTVALUE);
    ParamRecord text{};
    text.INDEX = 149;
    text.TYPE = PARAM_TYPE_PASSWORD;
    text.VALUE = 0x01020304;
    for (int i = 0; i < PARAM_TEXTVALUE_SIZE; ++i)
        text.TEXTVALUE[i] = static_cast<uint8_t>('a' + i);
    // Two leading bytes, 0 and the index 149, leave 18 of the 20 data bytes for the text, so 18
    // characters is the most a single write can carry.
    Bytes textData = {0, 149};
    for (int i = 0; i < 18; ++i)
        textData.push_back(static_cast<uint8_t>('a' + i));

    const uint8_t id[4] = {static_cast<uint8_t>(PANEL_SYSTEM_IDENT), static_cast<uint8_t>(PANEL_SYSTEM_IDENT >> 8),
                           static_cast<uint8_t>(PANEL_SYSTEM_IDENT >> 16),
                           static_cast<uint8_t>(PANEL_SYSTEM_IDENT >> 24)};
    // The number and text rows hold references to the records above, so those must live as long as
    // this table. Broadcasts go to address 0xFF with unit 0, the other rows to the device's own
    // PID and unit. The search for a main unit is a version request to PID_BACKPLANE.
    const std::vector<RequestCase> cases = {
        {"version", [](CZTDevice& d) { d.SendGetVersion(); }, 0x76, 7, 1, {}},
        {"set number", [&](CZTDevice& d) { d.SendSetParam(number); }, 0x76, 7, 2, {0, 17, 0x02, 0x01, 0xFF, 0x80}},
        {"set text", [&](CZTDevice& d) { d.SendSetParam(text); }, 0x76, 7, 2, textData},
        {"get properties", [](CZTDevice& d) { d.SendGetParam(3, 42); }, 0x76, 7, 3, {3, 42}},
        {"get value", [](CZTDevice& d) { d.SendGetParam(0, 5); }, 0x76, 7, 3, {0, 5}},
        {"name", [](CZTDevice& d) { d.SendGetDeviceName(); }, 0x76, 7, 7, {}},
        {"set identity",
         [](CZTDevice& d) { d.SendSetSystemIdent(); },
         0x76,
         7,
         8,
         {0x76, 7, id[0], id[1], id[2], id[3], 3}},
        {"reset identity", [](CZTDevice& d) { d.SendResetSystemIdent(); }, 0x76, 7, 8, {0x76, 0, 0, 0, 0, 0}},
        {"get identity", [](CZTDevice& d) { d.SendGetSystemIdent(); }, 0x76, 7, 9, {}},
        {"control", [](CZTDevice& d) { d.SendSetControl(0x86, 0); }, 0x76, 7, 10, {0x86}},
        {"control broadcast", [](CZTDevice& d) { d.SendSetControl(0x02, 1); }, 0xFF, 0, 10, {0x02}},
        {"status", [](CZTDevice& d) { d.SendGetStatus(); }, 0x76, 7, 11, {}},
        {"engineering",
         [](CZTDevice& d) { d.SendEngineering(DeviceParts::Requests(d).m_nEngCommand); },
         0x76,
         7,
         21,
         {1}},
        {"shift register", [](CZTDevice& d) { d.SendSetShiftReg(0x2345); }, 0xFF, 0, 0x43, {0x45, 0x23}},
        {"poll", [](CZTDevice& d) { d.SendBump(); }, 0x76, 7, 0x99, {}},
        {"reboot", [](CZTDevice& d) { d.SendReboot(); }, 0x76, 7, 0xB0, {}},
        {"factory settings", [](CZTDevice& d) { d.SendRestoreFactory(); }, 0x76, 7, 0xB2, {}},
        {"main unit search", [](CZTDevice& d) { d.SendFindBackplane(); }, PID_BACKPLANE, 7, 1, {}},
        {"fieldbus mode", [](CZTDevice& d) { d.SendGetFieldbusMode(); }, 0x76, 7, 0x45, {}},
        {"port PIDs", [](CZTDevice& d) { d.SendGetAllDevicePid(); }, 0x76, 7, 0x40, {}},
        {"port status", [](CZTDevice& d) { d.SendGetAllDeviceStatus(); }, 0x76, 7, 0x42, {}},
    };
    // The stored unit is the last byte of the set identity message, 3, and the engineering command
    // is the only data byte of its own message. The rows read both when they send, so setting them
    // after the table is built is early enough.
    DeviceParts::Identity(*dev_).m_nStoredUnit = 3;
    DeviceParts::Requests(*dev_).m_nEngCommand = 1;
    for (const RequestCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The frame is emptied before each row, so a call that sends nothing cannot pass on the
        // bytes of the row before it.
        DeviceParts::LinkState(*dev_).m_TxFrame = QlxFrame{};
        c.send(*dev_);
        const QlxFrame& f = DeviceParts::LinkState(*dev_).m_TxFrame;
        EXPECT_EQ(CheckQlxFrame(f), FRAME_OK);
        EXPECT_EQ(f[QLX_POS_SRC], PID_PANEL);
        EXPECT_EQ(f[QLX_POS_DST], c.dst);
        EXPECT_EQ(f[QLX_POS_UNIT], c.unit);
        EXPECT_EQ(f[QLX_POS_CMD], c.cmd);
        Bytes expected = c.data;
        // Filled up with zeros to the full data size, so the comparison also demands that the
        // bytes a request does not use are 0.
        expected.resize(QLX_DATA_SIZE, 0);
        EXPECT_EQ(Bytes(f.begin() + QLX_POS_DATA, f.begin() + QLX_POS_DATA + QLX_DATA_SIZE), expected);
    }
    // A main unit is rebooted with its own command.
    DeviceParts::Identity(*dev_).m_nPID = PID_BACKPLANE;
    dev_->SendReboot();
    EXPECT_EQ(DeviceParts::LinkState(*dev_).m_TxFrame[QLX_POS_CMD], 0xB1);
}

TEST_F(ProtocolTest, ClockRequestCarriesHundredthsAndTheDate) {
    SetTestClock(2024, 3, 5, 12, 34, 56);
    TheServiceValues().SoftClockMs = 780;
    dev_->SendSetRtc(0);
    // The 780 ms become 78 hundredths, followed by seconds, minutes, hours, day and month. The
    // year 2024 is 0x07E8 and goes low byte first, as E8 07.
    const Bytes expected = {78, 56, 34, 12, 5, 3, 0xE8, 0x07};
    EXPECT_EQ(Bytes(DeviceParts::LinkState(*dev_).m_TxFrame.begin() + QLX_POS_DATA,
                    DeviceParts::LinkState(*dev_).m_TxFrame.begin() + QLX_POS_DATA + 8),
              expected);
    EXPECT_EQ(DeviceParts::LinkState(*dev_).m_TxFrame[QLX_POS_DST], 0x76);
    EXPECT_EQ(DeviceParts::LinkState(*dev_).m_TxFrame[QLX_POS_UNIT], 7);
    // With argument 1 the same message goes to all devices: broadcast address and unit 0 in place
    // of 0x76 and 7.
    dev_->SendSetRtc(1);
    EXPECT_EQ(DeviceParts::LinkState(*dev_).m_TxFrame[QLX_POS_DST], ADDR_BROADCAST);
    EXPECT_EQ(DeviceParts::LinkState(*dev_).m_TxFrame[QLX_POS_UNIT], 0);
    EXPECT_EQ(DeviceParts::LinkState(*dev_).m_TxFrame[QLX_POS_CMD], QLX_MSGID_SET_RTC);
}

// With the link's state trace on, each change of the link state is traced
// with both names; off, none is.
TEST_F(ProtocolTest, TheStateTraceNamesEveryChangeOfTheLinkState) {
    // Sets the scene for the link to choose the status request: the parameters are valid, no
    // control message is due and the device is in standby. Another open request could be picked
    // first, and the two state changes checked below would be different ones.
    DeviceParts::Params(*dev_).m_bParamsValid = 1;
    DeviceParts::Requests(*dev_).m_bSetControlReq = 0;
    dev_->SetDevState(DEVSTATE_STANDBY);
    DeviceParts::LinkState(*dev_).m_ThreadState = THREAD_STATE_CHECK_NEW_COMMAND;
    DeviceParts::Requests(*dev_).m_bGetStatusReq = 1;
    link.TraceStates = 1;
    dev_->CommThread();
    ArmReplyTimeout(link.Timing);
    dev_->CommThread();
    ASSERT_EQ(DeviceParts::LinkState(*dev_).m_ThreadState.load(), THREAD_STATE_GET_STATUS_WAIT4REPLY);
    const std::string t = NewTrace();
    EXPECT_EQ(Count(t, "[THREAD_STATE][THREAD_STATE_CHECK_NEW_COMMAND->THREAD_STATE_GET_STATUS]"), 1) << t;
    EXPECT_EQ(Count(t, "[THREAD_STATE][THREAD_STATE_GET_STATUS->THREAD_STATE_GET_STATUS_WAIT4REPLY]"), 1) << t;
    // The second half starts directly in the sending state and makes the same change with the
    // trace off. The state is checked again, so the missing trace line cannot come from a link
    // that did not move.
    link.TraceStates = 0;
    DeviceParts::LinkState(*dev_).m_ThreadState = THREAD_STATE_GET_STATUS;
    ArmReplyTimeout(link.Timing);
    dev_->CommThread();
    EXPECT_EQ(DeviceParts::LinkState(*dev_).m_ThreadState.load(), THREAD_STATE_GET_STATUS_WAIT4REPLY);
    EXPECT_EQ(Count(NewTrace(), "[THREAD_STATE]"), 0);
}

TEST_F(ProtocolTest, ClearRefreshListForgetsTheList) {
    DeviceParts::Requests(*dev_).m_bRefreshReq = 1;
    DeviceParts::Requests(*dev_).m_nRefreshPage = 3;
    DeviceParts::Requests(*dev_).m_nRefreshRow = 4;
    DeviceParts::Requests(*dev_).m_nRefreshPos = 20;
    // The list belongs to the program and not to the device, so clearing has to reach beyond the
    // device's own fields. Entries at both 0 and 149 show that the whole list is walked.
    TestProgram().Refresh.RefreshParamList[0] = &DeviceParts::Params(*dev_).m_Params[0];
    TestProgram().Refresh.RefreshParamList[149] = &DeviceParts::Params(*dev_).m_Params[1];
    dev_->ClearRefreshList();
    EXPECT_EQ(DeviceParts::Requests(*dev_).m_bRefreshReq.load(), 0);
    EXPECT_EQ(DeviceParts::Requests(*dev_).m_nRefreshPage.load(), 0);
    EXPECT_EQ(DeviceParts::Requests(*dev_).m_nRefreshRow.load(), 0);
    EXPECT_EQ(DeviceParts::Requests(*dev_).m_nRefreshPos.load(), 0);
    for (const auto& e : TestProgram().Refresh.RefreshParamList)
        EXPECT_EQ(e.load(), nullptr);
}

// ---- versions ----------------------------------------------------------------------

TEST_F(ProtocolTest, VersionOptions) {
    struct Case {
        uint8_t pid;
        const char* text;
        uint32_t options;
    };
    // The options depend on the product and on the version compared number by number: for 0x78,
    // V2.0.10 gives more than V2.0.6, although it sorts lower as text. Underscores are accepted as
    // separators. Texts that are not a full version, such as V1.1, E9 or an empty one, give 0, and
    // so does product 0x00 even with E0.0.0.
    const Case cases[] = {
        {0x75, "V1.0.3", 2}, {0x75, "V1.0.2", 0}, {0x78, "V2.0.6", 1}, {0x78, "V2.0.10", 3},
        {0x76, "V1_0_7", 2}, {0x81, "E0.0.0", 3}, {0x76, "E9", 0},     {0x00, "E0.0.0", 0},
        {0x75, "", 0},       {0x89, "V0.0.0", 1}, {0x89, "V1.0.3", 3}, {0x81, "V1.3.0", 1},
        {0x81, "V2.0.0", 1}, {0x82, "W1.0.2", 0}, {0x76, "V1.1", 0},   {0x76, "\xFF\xFF\xFF", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Must be set before the exchange, because the options are worked out while the version
        // reply is handled.
        DeviceParts::Identity(*dev_).m_nPID = c.pid;
        EXPECT_EQ(Exchange(1, 1, Text(c.text)), 1);
        EXPECT_EQ(DeviceParts::Identity(*dev_).m_nOptions.load(), c.options);
    }
    const std::string t = NewTrace();
    EXPECT_NE(t.find("[INST=7]DEV[07][VERSION][V1.0.3]"), std::string::npos) << t;
    EXPECT_NE(t.find("[PID=78][VERSION=V2.0.10][OPTIONS==0x00000003]"), std::string::npos) << t;
    // A text that cannot be read as a version is traced as ?0.0.0. This line comes from the row
    // with product 0x75 and the empty text.
    EXPECT_NE(t.find("[PID=75][VERSION=?0.0.0][OPTIONS==0x00000000]"), std::string::npos) << t;
}

TEST_F(ProtocolTest, VersionAndNameTextsStayInTheirFields) {
    // 20 data bytes without a terminator: 18 characters are kept.
    const std::string full = "ABCDEFGHIJKLMNOPQRST";
    EXPECT_EQ(Exchange(1, 1, Text(full)), 1);
    EXPECT_STREQ(DeviceParts::Identity(*dev_).m_szVersion, "ABCDEFGHIJKLMNOPQR");
    EXPECT_EQ(DeviceParts::Identity(*dev_).m_nOptions.load(), 0u);
    EXPECT_EQ(Exchange(7, 7, Text(full)), 1);
    EXPECT_STREQ(DeviceParts::Identity(*dev_).m_szDeviceName, "ABCDEFGHIJKLMNOPQR");
    // The trace shows all 20 characters received, although the stored name ends after the 18th.
    EXPECT_NE(NewTrace().find("[DEV_NAME][ABCDEFGHIJKLMNOPQRST]"), std::string::npos);
    // A text cut short by its terminator.
    EXPECT_EQ(Exchange(7, 7, {'B', 'a', 'r', 0, 'X', 'Y'}), 1);
    EXPECT_STREQ(DeviceParts::Identity(*dev_).m_szDeviceName, "Bar");
}

// The reader must see one of the two names whole, never the start of one with the rest of the
// other. This thread stores a name as well, so there are two writers, and a lock held by the reply
// path alone would not be enough.
TEST_F(ProtocolTest, NameReadWhileRepliesAndRenamesStoreItIsOneWholeName) {
    // Name replies arrive on the poll thread while a screen reads the name
    // and an edited name parameter renames the device.
    DeviceParts::Identity(*dev_).StoreName("Bar");
    // The two texts a reader may get. They differ in length, and the second has 18 characters, the
    // most the field keeps, so a mixture of them matches neither.
    const std::wstring names[] = {L"Bar", L"A much longer name"};
    std::atomic<bool> done{false};
    std::thread poll([&] {
        for (int k = 0; k < 2000; ++k)
            Exchange(7, 7, Text(k % 2 ? "Bar" : "A much longer name"));
        // Stored with release and read with acquire, so the flag itself is no data race. It only
        // ends the reading loop; the join below is what waits for the thread.
        done.store(true, std::memory_order_release);
    });
    bool mixed = false;
    while (!mixed && !done.load(std::memory_order_acquire)) {
        DeviceParts::Identity(*dev_).StoreName("Bar");
        CString name;
        dev_->GetDisplayName(name);
        // Stops at the first name that equals neither text. The result is kept and checked only
        // after the join, because a thread that is still joinable when it is destroyed ends the
        // program.
        mixed = name.GetString() != names[0] && name.GetString() != names[1];
    }
    poll.join();
    EXPECT_FALSE(mixed);
}

// After a reconnect the replies are compared with the stored version and name and are not stored.
// An equal version gives 1 and no popup; a different name gives 0 and asks for the popup, and the
// old name stays.
TEST_F(ProtocolTest, ReconnectComparesVersionAndName) {
    std::strcpy(DeviceParts::Identity(*dev_).m_szVersion, "V1.0.7");
    std::strcpy(DeviceParts::Identity(*dev_).m_szDeviceName, "Bar 7");
    Requested(1);
    Wire.QlxRxFrame.Store(prototest::ReplyFrame(0x76, 7, 1, Text("V1.0.7")));
    EXPECT_EQ(dev_->InterpretRxQlxMsgOnReconnect(), 1);
    EXPECT_EQ(TestPopupRequests().ParamsNotCopiedPopupRequest.load(), 0);
    Requested(7);
    Wire.QlxRxFrame.Store(prototest::ReplyFrame(0x76, 7, 7, Text("Bar 8")));
    EXPECT_EQ(dev_->InterpretRxQlxMsgOnReconnect(), 0);
    EXPECT_EQ(TestPopupRequests().ParamsNotCopiedPopupRequest.load(), 1);
    EXPECT_STREQ(DeviceParts::Identity(*dev_).m_szDeviceName, "Bar 7");
    const std::string t = NewTrace();
    EXPECT_NE(t.find("[CZTDevice::InterpretRxQlxMsgOnReconnect][SoftwareVersion=SAME]"), std::string::npos);
    EXPECT_NE(t.find("[CZTDevice::InterpretRxQlxMsgOnReconnect][DeviceName=DIFFERENT]"), std::string::npos);
    // A reply on another request is the mismatch; any other reply is nothing.
    Requested(11);
    Wire.QlxRxFrame.Store(prototest::ReplyFrame(0x76, 7, 1, Text("V1.0.7")));
    EXPECT_EQ(dev_->InterpretRxQlxMsgOnReconnect(), 0);
    EXPECT_EQ(Events(), std::vector<std::string>{"WRN:WARNING: Reply GET_VERSION on invalid MsgId 0x0B!"});
    Requested(11);
    // This reply fits its request, and the normal interpreter would take it. During a reconnect
    // only the comparison counts, so the result is 0, the status byte stays 0 and no warning is
    // due.
    Wire.QlxRxFrame.Store(prototest::ReplyFrame(0x76, 7, 11, prototest::StatusData(2)));
    EXPECT_EQ(dev_->InterpretRxQlxMsgOnReconnect(), 0);
    EXPECT_EQ(DeviceParts::Status(*dev_).m_StatusByte.load(), 0);
    EXPECT_STREQ(DeviceParts::Identity(*dev_).m_szVersion, "V1.0.7");
}

// ---- parameter records ---------------------------------------------------------------

namespace {

// Properties with sub-command 3, view 0 and access 3, without the default and the limits. It is
// enough to create a record whose type and QID the test chooses.
Bytes Props(uint8_t index, uint8_t type, uint8_t qid, uint8_t nrOfElem = 4) {
    return {3, index, type, qid, 0, 0x03, nrOfElem};
}

}  // namespace

TEST_F(ProtocolTest, ValuesByType) {
    struct Case {
        uint8_t type;
        uint8_t nrOfElem;
        uint32_t value;
        uint32_t dflt;
        const char* text;
    };
    // Numbers take their first four bytes low byte first, even an INT16 of two elements. The two
    // types with seven elements put bytes 5 to 7 into the default and keep its top byte, so
    // 0xAABBCCDD becomes 0xAA070605. Texts get a mark as their value and are cut at the element
    // count or at 18 characters, whichever is less.
    const Case cases[] = {
        {PARAM_TYPE_UINT32, 4, 0x04030201, 0xAABBCCDD, ""},
        {PARAM_TYPE_INT16, 2, 0x04030201, 0xAABBCCDD, ""},
        {PARAM_TYPE_TEXT, 25, PARAM_TEXT_VALUE_MARK, 0xAABBCCDD,
         "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F\x10\x11\x12"},
        {PARAM_TYPE_PASSWORD, 3, PARAM_TEXT_VALUE_MARK, 0xAABBCCDD, "\x01\x02\x03"},
        {PARAM_TYPE_DATETIME_BE, 7, 0x04030201, 0xAA070605, ""},
        {PARAM_TYPE_RUNTIME, 7, 0x04030201, 0xAA070605, ""},
        {PARAM_TYPE_DATE, 4, 0x04030201, 0xAABBCCDD, ""},
        {PARAM_TYPE_TIMESPAN_BE, 4, 0x04030201, 0xAABBCCDD, ""},
    };
    // Sub-command 0 and index 0, then the bytes 1 to 18. Each byte equals its position in the
    // value, so an expected number shows directly which bytes it was made of.
    Bytes value = {0, 0};
    for (int i = 1; i <= 18; ++i)
        value.push_back(static_cast<uint8_t>(i));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // The count goes back to 0 so that the properties of index 0 are taken as a new record.
        // Otherwise the second type in the table would be refused as a repeated reply.
        dev_->SetRecordCount(0);
        dev_->EditRecord(0, [&](ParamRecord& rec) { rec.Clear(); });
        dev_->EditRecord(0, [&](ParamRecord& rec) { rec.VALUE_DFLT = 0xAABBCCDD; });
        ASSERT_EQ(Exchange(3, 3, Props(0, c.type, 30, c.nrOfElem)), 1);
        dev_->EditRecord(
            0, [&](ParamRecord& rec) { rec.VALUE_DFLT = 0xAABBCCDD; });  // the properties set their own default
        ASSERT_EQ(Exchange(3, 3, value), 1);
        const ParamRecord& r = DeviceParts::Params(*dev_).m_Params[0];
        EXPECT_EQ(r.VALUE, c.value);
        EXPECT_EQ(r.VALUE_DFLT, c.dflt);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.TEXTVALUE)), c.text);
        // The byte behind the longest possible text must be 0, or reading the field as a string
        // would run on past its end.
        EXPECT_EQ(r.TEXTVALUE[18], 0);
    }
}

TEST_F(ProtocolTest, NamesUnitsAndTheEndOfTheList) {
    ASSERT_EQ(Exchange(3, 3, Props(0, PARAM_TYPE_UINT8, 0)), 1);
    // The offset 2 leaves room for the sub-command and the index, which are filled in next. That
    // leaves 18 bytes for the name, so its last three letters are lost.
    Bytes name = Text("Gain of the amplifier", 2);
    name[0] = 1;
    name[1] = 0;
    EXPECT_EQ(Exchange(3, 3, name), 1);
    EXPECT_STREQ(DeviceParts::Params(*dev_).m_Params[0].NAME, "Gain of the amplif");
    Bytes units = Text("dB", 2);
    units[0] = 2;
    EXPECT_EQ(Exchange(3, 3, units), 1);
    EXPECT_STREQ(DeviceParts::Params(*dev_).m_Params[0].UNITS, "dB");
    Events();

    // Index 255 marks the end of the list but is valid only with sub-command 3. With the other
    // three it ends the wait for a reply and leaves a debug event, and the parameters stay not
    // valid.
    dev_->SetMsgPending(1);
    EXPECT_EQ(Exchange(3, 3, {1, 255}), 1);
    EXPECT_EQ(DeviceParts::LinkState(*dev_).m_bMsgPending.load(), 0);
    EXPECT_EQ(Exchange(3, 3, {2, 255}), 1);
    EXPECT_EQ(Exchange(3, 3, {0, 255}), 1);
    EXPECT_EQ(Events(), (std::vector<std::string>{
                            "DBG:WARNING: Invalid LAST_PARAM reply on GET_PARAM (GET_NAME)!",
                            "DBG:WARNING: Invalid LAST_PARAM reply on GET_PARAM (GET_UNITS)!",
                            "DBG:WARNING: Invalid LAST_PARAM reply on GET_PARAM (GET_VALUE)!",
                        }));
    EXPECT_EQ(DeviceParts::Params(*dev_).m_bParamsValid.load(), 0);

    dev_->SetMsgPending(1);
    DeviceParts::Status(*dev_).m_bNameHasChanged = 0;
    // The real end of the list: the parameters become valid, the name counts as changed and the
    // link goes on to set the run mode. The device state itself is not touched yet.
    EXPECT_EQ(Exchange(3, 3, {3, 255}), 1);
    EXPECT_EQ(DeviceParts::Params(*dev_).m_bParamsValid.load(), 1);
    EXPECT_EQ(DeviceParts::Status(*dev_).m_bNameHasChanged.load(), 1);
    EXPECT_EQ(DeviceParts::LinkState(*dev_).m_bMsgPending.load(), 0);
    EXPECT_EQ(DeviceParts::LinkState(*dev_).m_ThreadState.load(), THREAD_STATE_SET_RUNMODE);
    EXPECT_EQ(DeviceParts::Status(*dev_).m_DevState.load(), DEVSTATE_NOT_CONNECTED);
    EXPECT_NE(NewTrace().find("[COMM_THREAD][RD_PARAMS][READY]\n"), std::string::npos);
    EXPECT_EQ(Exchange(3, 3, {4, 0}), 0);  // no such sub-command
}

TEST_F(ProtocolTest, EndOfTheListForAnAnalogDeviceAndAMainUnit) {
    // For this class the end of the list already makes the device running with status 2. A
    // neutraliser, as in the test above, stays not connected at this point.
    DeviceParts::Identity(*dev_).m_nDeviceClass = DEVCLASS_ANALOG_DEVICE;
    EXPECT_EQ(Exchange(3, 3, {3, 255}), 1);
    EXPECT_EQ(DeviceParts::Status(*dev_).m_DevState.load(), DEVSTATE_RUNNING);
    EXPECT_EQ(DeviceParts::Status(*dev_).m_StatusByte.load(), 2);

    DeviceParts::Identity(*dev_).m_nDeviceClass = DEVCLASS_BACKPLANE;
    // Cleared first so that the check can see a main unit's finished list ask for the output word
    // to be sent again.
    IoWords.OutputWordChanged = 0;
    EXPECT_EQ(Exchange(3, 3, {3, 255}), 1);
    EXPECT_EQ(IoWords.OutputWordChanged.load(), 1);
    // A fieldbus parameter reported by a main unit.
    dev_->SetRecordCount(0);
    ASSERT_EQ(Exchange(3, 3, Props(0, PARAM_TYPE_UINT8, 80)), 1);
    EXPECT_EQ(Fieldbus.FieldbusParamsPresent.load(), 0);
    // The properties alone do not announce the fieldbus parameters; the flag rises with the first
    // value, here 1.
    EXPECT_EQ(Exchange(3, 3, {0, 0, 1}), 1);
    EXPECT_EQ(Fieldbus.FieldbusParamsPresent.load(), 1);
}

TEST_F(ProtocolTest, ValuesAreLeftAloneWhileARestoreWrites) {
    ASSERT_EQ(Exchange(3, 3, Props(0, PARAM_TYPE_UINT8, 30)), 1);
    dev_->EditRecord(0, [&](ParamRecord& rec) { rec.VALUE = 9; });
    // While a restore is writing, a value read back from the device could overwrite one that still
    // has to be written. The reply is therefore accepted with 1, but its 55 is dropped and the 9
    // stays.
    DeviceParts::Params(*dev_).m_bParamsRestoring = 1;
    EXPECT_EQ(Exchange(3, 3, {0, 0, 55}), 1);
    EXPECT_EQ(DeviceParts::Params(*dev_).m_Params[0].VALUE, 9u);
    EXPECT_NE(NewTrace().find("[WR_PENDING][SKIP_PARAM_RD(0)]"), std::string::npos);
}

// For product 0x75, QID 112 with a plain UINT32 type is reported as conflicting, while QID 128
// with the same type and QID 11 as a running time are not. The warning does not correct anything:
// the record keeps its type and all three are counted.
TEST_F(ProtocolTest, ConflictingRunningTimeOfASensor) {
    DeviceParts::Identity(*dev_).m_nPID = 0x75;
    ASSERT_EQ(Exchange(3, 3, Props(0, PARAM_TYPE_UINT32, 112)), 1);
    ASSERT_EQ(Exchange(3, 3, Props(1, PARAM_TYPE_RUNTIME, 11)), 1);
    ASSERT_EQ(Exchange(3, 3, Props(2, PARAM_TYPE_UINT32, 128)), 1);
    EXPECT_EQ(Events(),
              std::vector<std::string>{"WRN:PROPERTIES(0) WARNING: CONFLICTING SETTINGS :: QID=112 ViewAs=0 Type=8"});
    EXPECT_EQ(DeviceParts::Params(*dev_).m_Params[0].TYPE, PARAM_TYPE_UINT32);  // kept as received
    EXPECT_EQ(DeviceParts::Params(*dev_).m_nParams.load(), 3);
}

// ---- bad replies -----------------------------------------------------------------------

TEST_F(ProtocolTest, IndexesBeyondTheRecordsAreRefused) {
    ParamRecord before[PARAM_RECORDS_PER_DEVICE];
    for (uint8_t i = 0; i < 149; ++i)
        ASSERT_EQ(Exchange(3, 3, Props(i, PARAM_TYPE_UINT8, static_cast<uint8_t>(i + 1))), 1);
    ASSERT_EQ(Exchange(3, 3, Props(149, PARAM_TYPE_UINT8, 200)), 1);  // the last record
    EXPECT_EQ(DeviceParts::Params(*dev_).m_Params[149].QID, 200u);
    EXPECT_EQ(DeviceParts::Params(*dev_).m_nParams.load(), 150);
    // The copy is taken after the last valid reply, so each byte that differs at the end was
    // changed by a refused one.
    std::memcpy(before, DeviceParts::Params(*dev_).m_Params.data(), sizeof before);
    const ParamRecord pending = DeviceParts::Requests(*dev_).m_PendingWrite;
    NewTrace();
    // 150 is the first index behind the last record and 254 the last one before the end mark 255.
    // The data are 0xFF throughout, so a stray write would show in the comparison.
    for (uint8_t index : {150, 151, 200, 254}) {
        SCOPED_TRACE(int(index));
        for (uint8_t sub : {0, 1, 2, 3}) {
            Bytes data(20, 0xFF);
            data[0] = sub;
            data[1] = index;
            EXPECT_EQ(Exchange(3, 3, data), 0);
        }
    }
    // 150 records read: one more properties reply would count a 151st.
    EXPECT_EQ(Exchange(3, 3, Props(149, PARAM_TYPE_UINT8, 7)), 0);
    EXPECT_EQ(DeviceParts::Params(*dev_).m_nParams.load(), 150);
    EXPECT_EQ(std::memcmp(before, DeviceParts::Params(*dev_).m_Params.data(), sizeof before), 0);
    EXPECT_EQ(std::memcmp(&pending, &DeviceParts::Requests(*dev_).m_PendingWrite, sizeof pending), 0);
    const std::string t = NewTrace();
    // Four indexes times four sub-commands give 16 refusals, each traced. The repeated properties
    // of record 149 are counted apart, as they fail for another reason.
    EXPECT_EQ(Count(t, "[NO_SUCH_RECORD]"), 16) << t;
    EXPECT_EQ(Count(t, "[REPEATED]"), 1) << t;
}

TEST_F(ProtocolTest, ADeviceAnsweringEveryRequestWithTheSameFrame) {
    // The properties of index 0, again and again: counted once.
    const Bytes stale = Props(0, PARAM_TYPE_UINT8, 30);
    EXPECT_EQ(Exchange(3, 3, stale), 1);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(Exchange(3, 3, stale), 0);
    EXPECT_EQ(DeviceParts::Params(*dev_).m_nParams.load(), 1);
    // The same status frame on every poll records its events once.
    Events();
    // An unchanged status is still a valid reply, so each poll returns 1, but events are recorded
    // on a change only: two after five polls.
    const Bytes status = prototest::StatusData(0x06, 0x1);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Exchange(0x99, 11, status), 1);
    EXPECT_EQ(Events(), (std::vector<std::string>{"DBG:Entered run mode", "WRN:NEW DEVICE CONNECTED"}));
    // The same version frame on every other request is a mismatch each time.
    for (uint8_t request : {2, 7, 9, 10, 11, 0x99})
        EXPECT_EQ(Exchange(request, 1, Text("V1.0.7")), 0);
    // One warning for each of the six requests. The limit of one event per initialisation applies
    // to parameter mismatches and not to this one.
    EXPECT_EQ(Events().size(), 6u);
    EXPECT_STREQ(DeviceParts::Identity(*dev_).m_szVersion, "");
}

// Sends each of the 256 commands as the answer to itself with all data bytes 0xFF. The point is
// that lengths, indexes and texts taken from such data stay inside their fields.
TEST_F(ProtocolTest, AllFFDataForEveryCommand) {
    const Bytes ff(20, 0xFF);
    for (int cmd = 0; cmd < 256; ++cmd) {
        SCOPED_TRACE(cmd);
        // The count and the logged mark are put back for each command, so a parameter reply is
        // judged alone and not by what earlier commands left behind.
        dev_->SetRecordCount(0);
        DeviceParts::Params(*dev_).m_bParamErrorLogged = 0;
        const int r = Exchange(static_cast<uint8_t>(cmd), static_cast<uint8_t>(cmd), ff);
        EXPECT_TRUE(r == 0 || r == 1);
    }
    // Texts of all 0xFF are cut to their fields; the sub-command 255 is refused.
    EXPECT_EQ(std::strlen(DeviceParts::Identity(*dev_).m_szVersion), 18u);
    EXPECT_EQ(std::strlen(DeviceParts::Identity(*dev_).m_szDeviceName), 18u);
    EXPECT_EQ(DeviceParts::Params(*dev_).m_nParams.load(), 0);
    EXPECT_EQ(DeviceParts::Identity(*dev_).m_nSystemIdent.load(), 0xFFFFFFFFu);
    EXPECT_EQ(DeviceParts::Identity(*dev_).m_nSegmentMask.load(), 0xFFFF);
    EXPECT_EQ(DeviceParts::Measured(*dev_).m_SensorValues[16],
              0);  // -1 scaled (the raw forms do not fit their own ids)
    // The same two bytes 0xFFFF read as -1 in the signed voltage and as 65535 in the unsigned
    // current below.
    EXPECT_EQ(DeviceParts::Measured(*dev_).m_Snapshot.VoltPos, -1);
    EXPECT_EQ(DeviceParts::Measured(*dev_).m_Snapshot.WebVoltage, 0);  // bars without an operation mode take none
    EXPECT_EQ(DeviceParts::Measured(*dev_).m_Snapshot.CurrPos, 0xFFFF);
}

TEST_F(ProtocolTest, RepliesOfAnotherSourceOrUnitAreJudgedByTheirCommandOnly) {
    // The link drops frames of a wrong source before they reach the
    // interpreter; the interpreter itself reads only the command and data.
    Requested(11);
    // The request is for status, and the frame comes from PID 0x77, unit 9, while the device is
    // 0x76, unit 7. It is still taken, so code that calls the interpreter must have checked the
    // sender before.
    Wire.QlxRxFrame.Store(prototest::ReplyFrame(0x77, 9, 11, prototest::StatusData(0x01)));
    EXPECT_EQ(dev_->InterpretRxQlxMsg(), 1);
    EXPECT_EQ(DeviceParts::Status(*dev_).m_StatusByte.load(), 0x01);
    Requested(7);
    Wire.QlxRxFrame.Store(prototest::ReplyFrame(0x76, 30, 7, Text("Other")));
    EXPECT_EQ(dev_->InterpretRxQlxMsg(), 1);
    // The unit in the trace is the one in the frame, 30 or 1E in hex, and not the device's own 7.
    EXPECT_NE(NewTrace().find("DEV[1E][DEV_NAME][Other]"), std::string::npos);
}

// ---- measured data -----------------------------------------------------------------------

TEST_F(ProtocolTest, WebVoltageByProductAndOperationMode) {
    struct Case {
        uint8_t pid;
        int mode;  // -1: no operation-mode record
        uint8_t reply;
        int16_t raw;
        int32_t web;
        int32_t web2;
    };
    // Raw values are divided by 25 and cut towards zero: 999 gives 39 and -13 gives 0. Products
    // 0x82 and 0x89 need no operation mode. Products 0x76 and 0x77 do: mode 0 fills the first web
    // voltage, mode 1 the second, and without the record neither is set. The remaining rows expect
    // both to stay 0.
    const Case cases[] = {
        {0x82, -1, 17, 1000, 40, 0}, {0x89, -1, 18, 999, 39, 0}, {0x82, -1, 17, -13, 0, 0},
        {0x76, -1, 17, 1000, 0, 0},  {0x76, 0, 17, 1000, 40, 0}, {0x77, 1, 18, -1000, 0, -40},
        {0x78, 0, 18, 1000, 0, 0},   {0x81, -1, 17, 1000, 0, 0}, {0x75, 1, 18, 1000, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.pid) << " mode " << c.mode << " raw " << std::dec
                                        << c.raw);
        DeviceParts::Identity(*dev_).m_nPID = c.pid;
        dev_->SetRecordCount(0);
        // Emptied for each row, because a reply that does not set a web voltage leaves the old
        // value, and the rows expecting 0 would then see the one before.
        DeviceParts::Measured(*dev_).m_Snapshot = MeasuredSnapshot{};
        if (c.mode >= 0)
            devtest::AddParam(*dev_, 32, static_cast<uint32_t>(c.mode));
        EXPECT_EQ(Exchange(0x99, c.reply, Measured(0, 0, 0, 0, c.raw, 0)), 1);
        EXPECT_EQ(DeviceParts::Measured(*dev_).m_Snapshot.WebVoltage, c.web);
        EXPECT_EQ(DeviceParts::Measured(*dev_).m_Snapshot.WebVoltage2, c.web2);
    }
}

// Each reply brings its own average, and the later one replaces the earlier: 500 / 25 = 20, then
// 250 / 25 = 10, with no mean taken of the two. The masks, however, are joined: 0x0F below and
// 0x01 above make 0x010F.
TEST_F(ProtocolTest, SensorAverageComesFromTheLastReply) {
    DeviceParts::Identity(*dev_).m_nPID = 0x75;
    EXPECT_EQ(Exchange(0x99, 19, Sensor(0x0F, {0, 0, 0, 0, 0, 0, 0, 0, 500})), 1);
    EXPECT_EQ(DeviceParts::Measured(*dev_).m_SensorValues[16], 20);
    EXPECT_EQ(Exchange(0x99, 20, Sensor(0x01, {0, 0, 0, 0, 0, 0, 0, 0, 250})), 1);
    EXPECT_EQ(DeviceParts::Measured(*dev_).m_SensorValues[16], 10);
    EXPECT_EQ(DeviceParts::Identity(*dev_).m_nSegmentMask.load(), 0x010F);
    // Country 2 of a sensor sends raw values.
    devtest::AddParam(*dev_, 47, 2);
    // The same reply number as before, but with this record present the 123 is stored undivided;
    // scaled it would be 4.
    EXPECT_EQ(Exchange(0x99, 19, Sensor(0x0F, {123})), 1);
    EXPECT_EQ(DeviceParts::Measured(*dev_).m_SensorValues[0], 123);
}

// ---- password values in the wire traces ---------------------------------------------------

TEST_F(ProtocolTest, PasswordValuesAreSecretFrames) {
    // The question is answered from the device tables: the frame's PID and unit lead to a device,
    // and the type of its record decides. The record types therefore have to be known before a
    // password can be recognised in a trace.
    WireUnits(link, nullptr);
    CZTDevice* port = FindPortDeviceByUnit(7);
    ASSERT_NE(port, nullptr);
    DeviceParts::Identity(*port).m_nPID = 0x76;
    port->EditRecord(4, [&](ParamRecord& rec) { rec.TYPE = PARAM_TYPE_PASSWORD; });
    port->EditRecord(5, [&](ParamRecord& rec) { rec.TYPE = PARAM_TYPE_TEXT; });
    // The device may be the receiver, as in a write, or the sender, as in the reply to a read.
    // Only sub-command 0 carries the value, so properties of the same record are not secret.
    // Another PID on the same unit, or an index behind the records such as 200, gives false.
    EXPECT_TRUE(IsPasswordParamFrame(Tables, PID_PANEL, 0x76, 7, QLX_MSGID_SET_PARAM, 0, 4));
    EXPECT_TRUE(IsPasswordParamFrame(Tables, 0x76, PID_PANEL, 7, QLX_MSGID_GET_PARAM, 0, 4));
    EXPECT_FALSE(IsPasswordParamFrame(Tables, 0x76, PID_PANEL, 7, QLX_MSGID_GET_PARAM, 3, 4));  // properties
    EXPECT_FALSE(IsPasswordParamFrame(Tables, PID_PANEL, 0x76, 7, QLX_MSGID_SET_PARAM, 0, 5));
    EXPECT_FALSE(IsPasswordParamFrame(Tables, PID_PANEL, 0x77, 7, QLX_MSGID_SET_PARAM, 0, 4));  // another device
    EXPECT_FALSE(IsPasswordParamFrame(Tables, PID_PANEL, 0x76, 7, QLX_MSGID_SET_PARAM, 0, 200));
    // The types and the PID go back to 0, so whatever uses the same device afterwards does not
    // find a password record in it.
    port->EditRecord(4, [&](ParamRecord& rec) { rec.TYPE = 0; });
    port->EditRecord(5, [&](ParamRecord& rec) { rec.TYPE = 0; });
    DeviceParts::Identity(*port).m_nPID = 0;
}
