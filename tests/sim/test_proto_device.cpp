// A device object against a simulated port device on a pseudo-terminal: the
// device answers status, measured-data and sensor-data polls, its parameter
// list and a write, and the device object reflects every reply.
#include <gtest/gtest.h>

#include <functional>

#include "ccom_fixture.h"
#include "delivered_texts.h"
#include "core/catalog.h"
#include "core/settings.h"
#include "device/deviceparts.h"
#include "device/globals.h"
#include "device/protocol.h"
#include "device/ztdevice.h"

namespace {

using namespace std::chrono_literals;
using simtest::CComFixture;

// Each test scripts what the simulated device answers, then drives CZTDevice by hand through
// Exchange, one request and one reply at a time, and reads the outcome from DeviceParts and the
// action log. No poll thread decides what is sent, so the tests call the send methods and set the
// request flags themselves. Both device objects share one port and the global Wire flag, so an
// exchange has to be finished before the next one starts.
class ProtoDeviceTest : public CComFixture {
protected:
    void SetUp() override {
        CComFixture::SetUp();
        simtest::UseDeliveredTexts(*root);
        TheSettings().ActLogLevel = 0;
        // Unit and PID have to match the address the tests give to script.Change, such as 0x76
        // with unit 2. PID and class are set here because these tests run no connection sequence
        // to find them out.
        bar.AttachPort(link, &com, 2, 0);  // unit 2: the demo bar
        DeviceParts::Identity(bar).m_nPID = 0x76;
        DeviceParts::Identity(bar).m_nDeviceClass = DEVCLASS_NEUTRALISER;
        sensor.AttachPort(link, &com, 1, 0);  // unit 1: the demo sensor
        DeviceParts::Identity(sensor).m_nPID = 0x75;
        DeviceParts::Identity(sensor).m_nDeviceClass = DEVCLASS_SENSOR;
    }
    void TearDown() override {
        // The settings outlive a single test, so the log level set in SetUp is put back before the
        // next one.
        ResetSettingsForTest();
        CComFixture::TearDown();
    }

    // Sends one request, waits for its reply and interprets it.
    int Exchange(CZTDevice& d, const std::function<void()>& send) {
        // The flag is cleared before sending; left at 1 by an earlier reply, it would end the wait
        // at once and the old frame would be taken for the answer.
        Wire.RxFrameAvailable = 0;
        send();
        if (!Pump([&] { return Wire.RxFrameAvailable.load() == 1; }))
            return -1;
        // The results stay distinct: -1 means no frame came within the wait, 1 that the reply was
        // taken, and 0 that a frame came but did not fit the request, as in the stale-device test.
        const int result = d.InterpretRxQlxMsg();
        com.ResetQlxLink();  // the exchange is over
        return result;
    }
    // Looks for a recent line that ends with the text, so whatever the log puts in front of the
    // message does not matter. The size check comes first because the subtraction in compare would
    // wrap around on a line shorter than the text.
    bool RingHolds(const CZTDevice& d, const std::wstring& text) {
        for (int i = 0; i < LOG_RECENT_LINES; ++i) {
            const auto line = DeviceParts::Logs(d).m_ActionLog.GetRecentLine(i);
            if (line && line->size() >= text.size() &&
                line->compare(line->size() - text.size(), text.size(), text) == 0)
                return true;
        }
        return false;
    }

    CZTDevice bar;
    CZTDevice sensor;
};

TEST_F(ProtoDeviceTest, StatusAndMeasuredDataPolls) {
    script.Change(0x76, 2, [](sim::SimDevice& d) {
        d.status = 0x36;  // run, warning, remote on, high voltage ok
        d.warningMask = 0x9;
        // Each poll is answered with the next entry of this list, so the order here fixes what the
        // three SendBump calls below bring.
        d.bumpReplies = {sim::CMD_GET_STATUS, sim::CMD_GET_MEASURED_DATA_NEG, sim::CMD_GET_MEASURED_DATA_POS};
        d.measuredNeg.volt = -123;
        d.measuredNeg.curr = 456;
        d.measuredNeg.efficiency = 91;
        d.measuredNeg.balance = -4;
        d.measuredPos.volt = 150;
        d.measuredPos.currMax = 77;
        d.measuredPos.temperature = 38;
    });
    ASSERT_EQ(Exchange(bar, [&] { bar.SendBump(); }), 1);
    EXPECT_EQ(DeviceParts::Status(bar).m_StatusByte.load(), 0x36);
    EXPECT_EQ(DeviceParts::Status(bar).m_WarningMask.load(), 0x9u);
    EXPECT_EQ(DeviceParts::Status(bar).m_DevState.load(), DEVSTATE_RUNNING);
    EXPECT_EQ(DeviceParts::Status(bar).m_bRemote1State.load(), 1);
    // The first status of a newly seen device also raises a request to send it the control byte.
    EXPECT_EQ(DeviceParts::Requests(bar).m_bSetControlReq.load(), 1);
    EXPECT_TRUE(RingHolds(bar, L"WRN: NEW DEVICE CONNECTED"));
    EXPECT_TRUE(RingHolds(bar, L"WRN: CLEAN BAR"));
    EXPECT_TRUE(RingHolds(bar, L"MSG: REMOTE ON, HV OK"));

    // Only the negative side arrives with this poll. The snapshot countdown has to stay at 0 until
    // the positive side is there too, or a snapshot would mix new and missing values.
    ASSERT_EQ(Exchange(bar, [&] { bar.SendBump(); }), 1);
    EXPECT_EQ(DeviceParts::Measured(bar).m_Snapshot.VoltNeg, -123);
    EXPECT_EQ(DeviceParts::Measured(bar).m_Snapshot.CurrNeg, 456);
    EXPECT_EQ(DeviceParts::Measured(bar).m_Snapshot.Efficiency, 91);
    EXPECT_EQ(DeviceParts::Measured(bar).m_Snapshot.Balance, -4);
    EXPECT_EQ(DeviceParts::LinkState(bar).m_nSnapshotCntr.load(), 0);  // the positive side has not come yet

    ASSERT_EQ(Exchange(bar, [&] { bar.SendBump(); }), 1);
    EXPECT_EQ(DeviceParts::Measured(bar).m_Snapshot.VoltPos, 150);
    EXPECT_EQ(DeviceParts::Measured(bar).m_Snapshot.CurrPosMax, 77);
    EXPECT_EQ(DeviceParts::Measured(bar).m_Snapshot.Temperature, 38);
    EXPECT_EQ(DeviceParts::LinkState(bar).m_nSnapshotCntr.load(),
              100);  // the first snapshot one second after both sides

    // The warning clears; an explicit status request sees it.
    script.Change(0x76, 2, [](sim::SimDevice& d) {
        // 0x36 without bit 0x04 gives 0x32: only the warning bit goes, while run, remote and high
        // voltage stay as they were.
        d.status = 0x32;
        d.warningMask = 0;
    });
    // Set by hand because the test calls SendGetStatus directly; the check after the exchange
    // shows that the request does not stay raised once answered.
    DeviceParts::Requests(bar).m_bGetStatusReq = 1;
    ASSERT_EQ(Exchange(bar, [&] { bar.SendGetStatus(); }), 1);
    EXPECT_EQ(DeviceParts::Requests(bar).m_bGetStatusReq.load(), 0);
    EXPECT_EQ(DeviceParts::Status(bar).m_StatusByte.load(), 0x32);
    EXPECT_TRUE(RingHolds(bar, L"MSG: Warnings cleared"));
}

TEST_F(ProtoDeviceTest, SensorDataPolls) {
    script.Change(0x75, 1, [](sim::SimDevice& d) {
        d.bumpReplies = {sim::CMD_GET_SENSOR_DATA0_7, sim::CMD_GET_SENSOR_DATA8_15};
        d.segmentMask = 0x0307;
        // Gives 100, 200 and so on up to 1600 for indexes 0 to 15; index 16 is then overwritten
        // with a negative value to cover the sign.
        for (int i = 0; i < 17; ++i)
            d.sensorValues[i] = static_cast<int16_t>(100 * (i + 1));
        d.sensorValues[16] = -250;
    });
    ASSERT_EQ(Exchange(sensor, [&] { sensor.SendBump(); }), 1);
    ASSERT_EQ(Exchange(sensor, [&] { sensor.SendBump(); }), 1);
    EXPECT_EQ(DeviceParts::Identity(sensor).m_nSegmentMask.load(), 0x0307);
    // The expected values fit a division by 25: 100 gives 4, 1600 gives 64 and -250 gives -10.
    EXPECT_EQ(DeviceParts::Measured(sensor).m_SensorValues[0], 4);    // 100 scaled
    EXPECT_EQ(DeviceParts::Measured(sensor).m_SensorValues[15], 64);  // 1600 scaled
    EXPECT_EQ(DeviceParts::Measured(sensor).m_SensorValues[16], -10);
    // The updating mark must be down once both halves are in, so that readers can take the values
    // as one set.
    EXPECT_EQ(DeviceParts::Measured(sensor).m_bSensorDataUpdating.load(), 0);
}

TEST_F(ProtoDeviceTest, ParameterListAndAWrite) {
    script.Change(0x75, 1, [](sim::SimDevice& d) {
        sim::SimParam gain;
        gain.type = 6;
        gain.qid = 22;
        gain.min = 5;
        gain.max = 60;
        gain.value = 20;
        sim::SimParam label;
        label.type = 9;
        label.qid = 0;
        label.nrOfElem = 18;
        label.text = "Line 4";
        label.name = "Label";
        label.units = "-";
        d.params = {gain, label};
    });
    // Raised first so that the check for 0 after the list shows the end of the list clearing it.
    sensor.SetMsgPending(1);
    // Each pair is the sub-request and the record index. The number record needs two requests, the
    // text record four, and {3, 2} asks past the last of the two records, which ends the list.
    const uint8_t subs[][2] = {{3, 0}, {0, 0}, {3, 1}, {1, 1}, {2, 1}, {0, 1}, {3, 2}};
    for (const auto& s : subs) {
        SCOPED_TRACE(testing::Message() << int(s[0]) << "/" << int(s[1]));
        ASSERT_EQ(Exchange(sensor, [&] { sensor.SendGetParam(s[0], s[1]); }), 1);
    }
    EXPECT_EQ(DeviceParts::Params(sensor).m_nParams.load(), 2);
    EXPECT_EQ(DeviceParts::Params(sensor).m_bParamsValid.load(), 1);
    // Reaching the end of the list marks the parameters valid and moves the device on to its next
    // state.
    EXPECT_EQ(DeviceParts::LinkState(sensor).m_ThreadState.load(), THREAD_STATE_SET_RUNMODE);
    EXPECT_EQ(DeviceParts::LinkState(sensor).m_bMsgPending.load(), 0);
    const ParamRecord* gain = sensor.GetParamByQid(22);
    ASSERT_NE(gain, nullptr);
    EXPECT_EQ(gain->VALUE, 20u);
    EXPECT_EQ(gain->VALUE_MAX, 60u);
    EXPECT_STREQ(DeviceParts::Params(sensor).m_Params[1].NAME, "Label");
    EXPECT_EQ(DeviceParts::Params(sensor).m_Params[1].TextValue(), "Line 4");
    // A text record keeps its content apart, and VALUE holds only a mark, so it must not be read
    // as a number.
    EXPECT_EQ(DeviceParts::Params(sensor).m_Params[1].VALUE, PARAM_TEXT_VALUE_MARK);

    // The edit is made on a copy, so the device object's own record does not change before the
    // write; 45 lies within the record's limits of 5 and 60.
    ParamRecord edited = *gain;
    edited.VALUE = 45;
    DeviceParts::Requests(sensor).m_bSetParamReq = 1;
    ASSERT_EQ(Exchange(sensor, [&] { sensor.SendSetParam(edited); }), 1);
    EXPECT_EQ(DeviceParts::Requests(sensor).m_bSetParamReq.load(), 0);
    // The value is read back from the device, so 45 in the record shows that the write arrived
    // there.
    ASSERT_EQ(Exchange(sensor, [&] { sensor.SendGetParam(0, 0); }), 1);
    EXPECT_EQ(sensor.GetParamByQid(22)->VALUE, 45u);
}

TEST_F(ProtoDeviceTest, VersionNameAndAStaleDevice) {
    ASSERT_EQ(Exchange(bar, [&] { bar.SendGetVersion(); }), 1);
    EXPECT_STREQ(DeviceParts::Identity(bar).m_szVersion, "V1.0.7");
    EXPECT_EQ(DeviceParts::Identity(bar).m_nOptions.load(), OPTION_FIELDBUS_RUN);
    ASSERT_EQ(Exchange(bar, [&] { bar.SendGetDeviceName(); }), 1);
    EXPECT_STREQ(DeviceParts::Identity(bar).m_szDeviceName, "Bar 2");

    // From now on the bar answers everything with its next reply, a status.
    script.Change(0x76, 2, [](sim::SimDevice& d) {
        d.stale = true;
        d.status = 0x01;
    });
    // A status is what this request asks for, so the stale device's answer still fits and is
    // taken.
    ASSERT_EQ(Exchange(bar, [&] { bar.SendGetStatus(); }), 1);
    EXPECT_EQ(DeviceParts::Status(bar).m_StatusByte.load(), 0x01);
    for (int i = 0; i < 3; ++i) {
        // The result is 0 and not -1: a frame did arrive, but a status does not answer this
        // request. It must leave the version and the parameter list untouched, which the checks
        // after the loop confirm.
        EXPECT_EQ(Exchange(bar, [&] { bar.SendGetVersion(); }), 0);
        EXPECT_EQ(Exchange(bar, [&] { bar.SendGetParam(3, 0); }), 0);
    }
    EXPECT_STREQ(DeviceParts::Identity(bar).m_szVersion, "V1.0.7");
    EXPECT_EQ(DeviceParts::Params(bar).m_nParams.load(), 0);
    // The warning names the request that was waiting, 0x01 for the version and 0x03 for a
    // parameter, so both kinds of refusal are looked for.
    EXPECT_TRUE(RingHolds(bar, L"WRN: WARNING: Reply GET_STATUS on invalid MsgId 0x01!"));
    EXPECT_TRUE(RingHolds(bar, L"WRN: WARNING: Reply GET_STATUS on invalid MsgId 0x03!"));
}

}  // namespace

namespace {

TEST_F(ProtoDeviceTest, DemoDevicesWithTheirData) {
    sim::AddDemoDeviceData(script);
    // The sensor's list: six records, then the end.
    for (uint8_t i = 0; i <= 6; ++i)
        ASSERT_EQ(Exchange(sensor, [&] { sensor.SendGetParam(3, i); }), 1) << int(i);
    EXPECT_EQ(DeviceParts::Params(sensor).m_nParams.load(), 6);
    EXPECT_EQ(DeviceParts::Params(sensor).m_bParamsValid.load(), 1);
    // The list was completed with sub-request 3 alone; the value of the record at index 3, which
    // has QID 34, is asked for separately with sub-request 0.
    ASSERT_EQ(Exchange(sensor, [&] { sensor.SendGetParam(0, 3); }), 1);
    EXPECT_EQ(sensor.GetParamByQid(34)->VALUE, 150u);
    // Polls: status, then the two halves of the sensor data.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(Exchange(sensor, [&] { sensor.SendBump(); }), 1);
    EXPECT_EQ(DeviceParts::Status(sensor).m_StatusByte.load(), 0x01);
    EXPECT_EQ(DeviceParts::Identity(sensor).m_nSegmentMask.load(), 0x00FF);
    // -640 divided by 25 is -25.6, and the expected -25 shows that the fraction is cut off towards
    // zero, not rounded.
    EXPECT_EQ(DeviceParts::Measured(sensor).m_SensorValues[16], -25);  // -640 scaled
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(Exchange(bar, [&] { bar.SendBump(); }), 1);
    EXPECT_EQ(DeviceParts::Measured(bar).m_Snapshot.VoltNeg, -65);
    EXPECT_EQ(DeviceParts::Measured(bar).m_Snapshot.VoltPos, 72);
}

}  // namespace
