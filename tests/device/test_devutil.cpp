// Names, run mode, remote inputs, bus holding and the parameter utilities.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "device/deviceparts.h"
#include "device/devicetables.h"
#include "test_ztdevice_support.h"

using devtest::AddParam;
using devtest::DeviceTest;

namespace {

// Fixture with one port device, instance 6, as the default subject. It sits on port 1, position 0,
// which makes it unit 1; the log rows and the "_01" in its log name come from that.
class DevUtilTest : public DeviceTest {
protected:
    // The port and name are set before OpenActionLog because the log's file name is built from
    // both: "Bar 1" and unit 1 give "Bar 1_01".
    void SetUp() override {
        DeviceTest::SetUp();
        TheSettings().ActLogLevel = 0;
        dev_ = MakeDevice(6);
        dev_->AttachPort(link, nullptr, 1, 0);
        DeviceParts::Identity(*dev_).m_nPID = 0x76;
        std::strcpy(DeviceParts::Identity(*dev_).m_szDeviceName, "Bar 1");
        DeviceParts::Params(*dev_).m_bParamsValid = 1;
        dev_->OpenActionLog();
    }
    // Reads back the action log of dev_. The flush comes first so that rows still buffered are in
    // the file; the fixed date in the name matches the 13-12-2026 that the rows carry.
    std::string DeviceFile(const std::string& part) {
        DeviceParts::Logs(*dev_).m_ActionLog.Flush();
        return panel_.Log(part + "_20261213.Action.csv");
    }
    std::unique_ptr<CZTDevice> dev_;
};

}  // namespace

TEST_F(DevUtilTest, SetRunModeKeepsTheOtherControlBits) {
    // 0x25 is mode 01 in the low two bits plus 0x20 and 0x04. Run mode must turn the 01 into 10
    // and keep the rest, giving 0x26; standby must bring back 0x25.
    DeviceParts::Requests(*dev_).m_ControlByte = 0x25;
    DeviceParts::Requests(*dev_).m_bSetControlReq = 0;
    dev_->SetRunMode(1, 0, 0);
    EXPECT_EQ(DeviceParts::Requests(*dev_).m_ControlByte.load(), 0x26);
    // With Bcst=0 and Skip=0 the device raises its own control request and leaves the bus
    // broadcast alone.
    EXPECT_EQ(DeviceParts::Requests(*dev_).m_bSetControlReq.load(), 1);
    EXPECT_EQ(Bus.BcstSetControlRequest.load(), 0);
    dev_->SetStandby();
    EXPECT_EQ(DeviceParts::Requests(*dev_).m_ControlByte.load(), 0x25);
    const std::string trace = Trace();
    EXPECT_NE(trace.find("[INST=6][CZTDevice::SetRunMode][Run=1][Bcst=0][Skip=0]"), std::string::npos);
    EXPECT_NE(trace.find("[INST=6][DEV][SetRunMode][Running mode]"), std::string::npos);
    EXPECT_NE(trace.find("[INST=6][DEV][SetRunMode][Standby mode]"), std::string::npos);
    // The two rows are matched as one string, so they must follow each other directly, and the
    // second also fixes the column order: date, time, instance, unit, name.
    EXPECT_NE(DeviceFile("Bar 1_01")
                  .find(";DBG;Running mode\r\n13-12-2026;10:00:00;6;1;Bar 1;Unknown;0;DBG;Standby mode\r\n"),
              std::string::npos);
}

TEST_F(DevUtilTest, RunForAllDevicesBroadcastsFromTheMainUnitOnly) {
    auto unit0 = MakeDevice(0);
    std::strcpy(DeviceParts::Identity(*unit0).m_szDeviceName, "BACKPLANE");
    DeviceParts::Params(*unit0).m_bParamsValid = 1;
    unit0->OpenActionLog();
    DeviceParts::Requests(*unit0).m_bSetControlReq = 0;
    DeviceParts::Requests(*dev_).m_bSetControlReq = 0;

    // The arguments are Run, Bcst, Skip, in the order the trace prints them. Skip=1 stores the
    // mode without raising a request.
    dev_->SetRunMode(1, 1, 1);
    EXPECT_EQ(Bus.BcstSetControlRequest.load(), 0);
    EXPECT_EQ(DeviceParts::Requests(*dev_).m_bSetControlReq.load(), 0);
    // Masked because this test sets no start value for the other control bits.
    EXPECT_EQ(DeviceParts::Requests(*dev_).m_ControlByte.load() & CONTROL_MODE_MASK, CONTROL_MODE_RUN);

    // The one broadcast is asked for by the all-devices command once every
    // device holds its mode (BackplaneTest.RunModeOfAllDevices...), not by
    // each main unit.
    unit0->SetRunMode(1, 1, 0);
    EXPECT_EQ(Bus.BcstSetControlRequest.load(), 0);
    EXPECT_EQ(DeviceParts::Requests(*unit0).m_ControlByte.load() & CONTROL_MODE_MASK, CONTROL_MODE_RUN);
    // Skip is 0 here, yet no request of its own is raised either, unlike the Bcst=0 call in the
    // test above.
    EXPECT_EQ(DeviceParts::Requests(*unit0).m_bSetControlReq.load(), 0);

    // DeviceFile() flushes and reads the log of dev_ alone, so unit 0's log is flushed here by
    // hand.
    DeviceParts::Logs(*unit0).m_ActionLog.Flush();
    EXPECT_NE(panel_.Log("BACKPLANE_00_20261213.Action.csv").find(";DBG;Running mode (BRDCST)\r\n"), std::string::npos);
    const std::string own = DeviceFile("Bar 1_01");
    EXPECT_NE(own.find(";DBG;Running mode\r\n"), std::string::npos);
    // dev_ was also called with Bcst=1, but the "(BRDCST)" suffix belongs to the main unit's row.
    EXPECT_EQ(own.find("BRDCST"), std::string::npos);
}

TEST_F(DevUtilTest, ApplyRemoteInputsToEveryPortDevice) {
    WireUnits(link, nullptr);
    // A main unit serves as the control: it must come out with the same byte.
    DeviceParts::Requests(MainDevices[2]).m_ControlByte = 0x01;
    for (CZTDevice& d : PortDevices) {
        // 0x82 has neither input bit set, so both bits seen later come from ApplyRemoteInputs.
        DeviceParts::Requests(d).m_ControlByte = 0x82;
        DeviceParts::Requests(d).m_bSetControlReq = 0;
    }
    DeviceParts::MainUnit(MainDevices[1]).m_pChildren[3] = nullptr;  // an empty slot is skipped
    // Both inputs on add 0x04 and 0x20: 0x82 becomes 0xA6. The device at index 8 is the one whose
    // child slot was emptied, so it keeps 0x82.
    Tables.ApplyRemoteInputs(1, 1);
    for (int i = 0; i < PORT_DEVICE_COUNT; ++i)
        EXPECT_EQ(DeviceParts::Requests(PortDevices[i]).m_ControlByte.load(), i == 8 ? 0x82 : 0xA6) << i;
    EXPECT_EQ(DeviceParts::Requests(MainDevices[2]).m_ControlByte.load(), 0x01);
    for (const CZTDevice& d : PortDevices)
        EXPECT_EQ(DeviceParts::Requests(d).m_bSetControlReq.load(), 0);  // no request: the link notices the difference
    // The first input drives 0x04 and the second 0x20. Dropping the first must clear its bit
    // again, 0xA6 to 0xA2, so the inputs are assigned and not merely added.
    Tables.ApplyRemoteInputs(0, 1);
    EXPECT_EQ(DeviceParts::Requests(PortDevices[0]).m_ControlByte.load(), 0xA2);
    Tables.ApplyRemoteInputs(0, 0);
    EXPECT_EQ(DeviceParts::Requests(PortDevices[0]).m_ControlByte.load(), 0x82);
    // The wired units and port devices are shared with other tests, so the emptied slot is filled
    // again and the control bytes go back to standby.
    WireUnits(link, nullptr);
    for (CZTDevice& d : PortDevices)
        DeviceParts::Requests(d).m_ControlByte = 0x01;
}

// The poll thread applies the remote inputs while the user-interface thread
// changes the run mode of the same device: neither loses the other's bits.
TEST_F(DevUtilTest, RunModeAndRemoteInputsAtOnceLoseNoBit) {
    WireUnits(link, nullptr);
    CZTDevice& d = PortDevices[0];
    constexpr int kRounds = 20000;
    // The round number is the handshake: go starts round r in the poll thread and applied reports
    // it finished, so each round has exactly one run-mode change racing one input change.
    std::atomic<int> go{0}, applied{0};
    std::thread poll([&] {
        for (int r = 1; r <= kRounds; ++r) {
            while (go.load(std::memory_order_acquire) != r) {
            }
            // A different moment in every round, so that some fall inside
            // the other thread's update.
            std::atomic<int> spin{0};
            // The delay steps through 7, 14, ... 399, then 6, 13 and so on. As 7 and 400 share no
            // factor, 20000 rounds use each delay from 0 to 399 fifty times.
            while (spin.fetch_add(1, std::memory_order_relaxed) < (r * 7) % 400) {
            }
            Tables.ApplyRemoteInputs(r & 1, r & 1);
            applied.store(r, std::memory_order_release);
        }
    });
    int lost = 0;
    for (int r = 1; r <= kRounds; ++r) {
        const bool on = (r & 1) != 0;
        // Each round starts from the opposite of its goal, so both writers have bits to change. In
        // an odd round 0x01 must become 0x26; losing the mode change would leave 0x25, losing the
        // inputs 0x02.
        DeviceParts::Requests(d).m_ControlByte = on ? 0x01 : 0x26;
        // Released after the start value is stored, so the poll thread cannot apply its inputs
        // before the byte has been reset for this round.
        go.store(r, std::memory_order_release);
        d.SetRunMode(on ? 1 : 0, 0, 0);
        // SetRunMode has already returned on this thread, so once applied reaches r both updates
        // are done and the byte can be judged.
        while (applied.load(std::memory_order_acquire) != r) {
        }
        if (DeviceParts::Requests(d).m_ControlByte.load() != (on ? 0x26 : 0x01))
            ++lost;
    }
    // The thread uses go and applied by reference, so it must end before they go out of scope. It
    // leaves its loop by itself after the last round.
    poll.join();
    EXPECT_EQ(lost, 0);
    WireUnits(link, nullptr);
    for (CZTDevice& p : PortDevices)
        DeviceParts::Requests(p).m_ControlByte = 0x01;
}

// The bus count is the number of devices with a message pending, not the number of calls: it moves
// only when a device's flag changes between zero and non-zero.
TEST_F(DevUtilTest, SetMsgPendingKeepsTheCount) {
    auto other = MakeDevice(30);
    dev_->SetMsgPending(0);
    EXPECT_EQ(Bus.MsgPendingCount.load(), 0);
    dev_->SetMsgPending(1);
    dev_->SetMsgPending(1);
    EXPECT_EQ(Bus.MsgPendingCount.load(), 1);
    // Any non-zero value means pending, so 7 adds one to the count and not seven.
    other->SetMsgPending(7);
    EXPECT_EQ(Bus.MsgPendingCount.load(), 2);
    dev_->SetMsgPending(0);
    dev_->SetMsgPending(0);
    EXPECT_EQ(Bus.MsgPendingCount.load(), 1);
    EXPECT_EQ(DeviceParts::LinkState(*dev_).m_bMsgPending.load(), 0);
    // Never below 0.
    Bus.MsgPendingCount = 0;
    // The flag of this device is still set while the count was forced to 0. Clearing it must reset
    // the flag and leave the count at 0.
    other->SetMsgPending(0);
    EXPECT_EQ(Bus.MsgPendingCount.load(), 0);
    EXPECT_EQ(DeviceParts::LinkState(*other).m_bMsgPending.load(), 0);
}

// The window timer's kept look-ups give the plain look-up's answer after
// every change of the list: the list's count stored (even unchanged, as a
// list rewritten in place stores it), and another QID asked of one kept.
TEST_F(DevUtilTest, GetParamByQidTakesTheFirstOfTheRecordsRead) {
    KeptParamLookup kept5, kept7, kept200;
    // The timer look-up is asked twice: the first call may have to search, the second can answer
    // from what was kept. Both must agree with the plain search, also when nothing is found.
    auto expectFound = [&](int qid, KeptParamLookup& kept, const ParamRecord* expected) {
        EXPECT_EQ(dev_->GetParamByQid(qid), expected) << qid;
        EXPECT_EQ(dev_->TimerParamByQid(qid, kept), expected) << qid;
        EXPECT_EQ(dev_->TimerParamByQid(qid, kept), expected) << qid << " kept";
    };
    expectFound(5, kept5, nullptr);
    const ParamRecord& first = AddParam(*dev_, 5, 1);
    AddParam(*dev_, 5, 2);
    AddParam(*dev_, 7, 3);
    // Two records carry QID 5; the lower slot wins.
    expectFound(5, kept5, &first);
    expectFound(7, kept7, &DeviceParts::Params(*dev_).m_Params[2]);
    EXPECT_EQ(dev_->GetParamByQid(7)->VALUE, 3u);
    dev_->SetRecordCount(2);  // records beyond the count are not looked at
    // kept7 still remembers slot 2, which now lies outside the count, so the old hit must be
    // dropped.
    expectFound(7, kept7, nullptr);
    dev_->EditRecord(0, [&](ParamRecord& rec) { rec.QID = 7; });  // the list rewritten under the same count
    dev_->SetRecordCount(2);
    // Slot 0 now holds QID 7 and is inside the count, so it is found although the count is 2 as
    // before.
    expectFound(7, kept7, &first);
    expectFound(5, kept7, &DeviceParts::Params(*dev_).m_Params[1]);  // another QID with the same look-up
    dev_->SetRecordCount(999);                                       // a count beyond the table stays inside it
    // The last slot is filled to show that the search reaches the table's end; the misses below
    // must then stop there.
    dev_->EditRecord(PARAM_RECORDS_PER_DEVICE - 1, [&](ParamRecord& rec) { rec.QID = 200; });
    expectFound(200, kept200, &DeviceParts::Params(*dev_).m_Params[PARAM_RECORDS_PER_DEVICE - 1]);
    expectFound(201, kept200, nullptr);
    expectFound(-1, kept200, nullptr);
    dev_->SetRecordCount(0);
    expectFound(200, kept200, nullptr);
}

// The record writes keep the count's rule themselves: an edit that changes a
// QID, a count set and the records cleared each store the count (a kept
// look-up is made again); an edit of a value alone does not; an edit that
// names no record of the device is refused and traced.
TEST_F(DevUtilTest, RecordWritesStoreTheCountWhenTheListChanges) {
    KeptParamLookup kept;
    AddParam(*dev_, 5, 1);
    AddParam(*dev_, 7, 2);
    EXPECT_EQ(dev_->TimerParamByQid(7, kept), &DeviceParts::Params(*dev_).m_Params[1]);
    // The cases run in this order on one device and build on each other: the second gives record 0
    // the QID 7, which is what makes the third a write of the same QID.
    const struct {
        const char* name;
        std::function<void(CZTDevice&)> write;
        bool stored;
    } cases[] = {
        {"a value", [](CZTDevice& d) { d.EditRecord(1, [](ParamRecord& r) { r.StoreValue(9); }); }, false},
        {"a QID", [](CZTDevice& d) { d.EditRecord(0, [](ParamRecord& r) { r.QID = 7; }); }, true},
        {"the same QID again",
         [](CZTDevice& d) { d.EditRecord(DeviceParts::Params(d).m_Params[0], [](ParamRecord& r) { r.QID = 7; }); },
         false},
        {"the count", [](CZTDevice& d) { d.SetRecordCount(2); }, true},
        {"every record cleared", [](CZTDevice& d) { d.ClearRecords(); }, true},
    };
    for (const auto& c : cases) {
        // Word() is compared instead of the count because it changes with each store, even when
        // the count stored is the same, as with SetRecordCount(2) here.
        const uint32_t word = DeviceParts::Params(*dev_).m_nParams.Word();
        c.write(*dev_);
        EXPECT_EQ(DeviceParts::Params(*dev_).m_nParams.Word() != word, c.stored) << c.name;
    }
    EXPECT_EQ(DeviceParts::Params(*dev_).m_nParams.load(), 0);
    // The look-up kept before the loop pointed at slot 1; clearing the records must make it miss.
    EXPECT_EQ(dev_->TimerParamByQid(7, kept), nullptr);

    // A record outside the device's table. Still finding QID 3 in it afterwards shows that the
    // edit function was not run.
    ParamRecord other;
    other.QID = 3;
    const uint32_t word = DeviceParts::Params(*dev_).m_nParams.Word();
    dev_->EditRecord(other, [](ParamRecord& r) { r.QID = 4; });
    // The first index past the table, refused by the slot form of EditRecord; the two forms trace
    // different words, "record" and "slot".
    dev_->EditRecord(PARAM_RECORDS_PER_DEVICE, [](ParamRecord& r) { r.QID = 4; });
    EXPECT_EQ(other.QID, 3u);
    EXPECT_EQ(DeviceParts::Params(*dev_).m_nParams.Word(), word);
    EXPECT_NE(Trace().find("[INST=6][EditRecord][record][NOT_A_RECORD_OF_THIS_DEVICE]"), std::string::npos);
    EXPECT_NE(Trace().find("[INST=6][EditRecord][slot][NOT_A_RECORD_OF_THIS_DEVICE]"), std::string::npos);
}

TEST_F(DevUtilTest, PairedDeviceParametersByProductId) {
    // For each product id, the QID of the single paired device and that of the list; 0 stands for
    // a null result.
    const struct {
        uint8_t pid;
        uint32_t single;
        uint32_t list;
    } cases[] = {{0x75, 32, 33}, {0x76, 35, 36}, {0x77, 35, 36}, {0x78, 38, 39}, {0x81, 39, 40},
                 {0x82, 39, 40}, {0x89, 39, 40}, {0x83, 0, 0},   {0x73, 0, 0}};
    // All QIDs from 32 to 40 are present, so a wrong choice shows up as another QID instead of a
    // null.
    for (uint32_t q = 32; q <= 40; ++q)
        AddParam(*dev_, q, q * 10);
    for (const auto& c : cases) {
        DeviceParts::Identity(*dev_).m_nPID = c.pid;
        const ParamRecord* s = dev_->GetPairedDeviceParam();
        const ParamRecord* l = dev_->GetPairedDevicesParam();
        EXPECT_EQ(s ? s->QID : 0u, c.single) << int(c.pid);
        EXPECT_EQ(l ? l->QID : 0u, c.list) << int(c.pid);
    }
    DeviceParts::Identity(*dev_).m_nPID = 0x76;
    // A product id that has a QID still gives null when the device holds no such record.
    dev_->SetRecordCount(0);
    EXPECT_EQ(dev_->GetPairedDeviceParam(), nullptr);
}

// Doubles are cleared to 0 first, then the list is sorted upwards with the zeros at the end. In
// 5,3,5,0 the pair 0/2 clears slot 2, so the pair 2/3 then reports two zeros; sorting 5,3,0,0
// gives 3,5,0,0.
TEST_F(DevUtilTest, SortPairedList) {
    const struct {
        uint8_t in[4];
        uint8_t out[4];
        std::vector<std::string> traces;
    } cases[] = {
        {{5, 3, 5, 0}, {3, 5, 0, 0}, {"[SORT][RemovedDouble][0/2][5]", "[SORT][RemovedDouble][2/3][0]"}},
        {{0, 7, 0, 2}, {2, 7, 0, 0}, {"[SORT][RemovedDouble][0/2][0]"}},
        {{9, 4, 12, 1}, {1, 4, 9, 12}, {}},
        {{0, 0, 0, 0}, {0, 0, 0, 0}, {"[0/1][0]", "[0/2][0]", "[0/3][0]", "[1/2][0]", "[1/3][0]", "[2/3][0]"}},
        {{30, 30, 30, 30}, {30, 0, 0, 0}, {"[0/1][30]", "[0/2][30]", "[0/3][30]", "[1/2][0]", "[1/3][0]", "[2/3][0]"}},
    };
    // The trace keeps growing over the cases, so the rows of one case are the difference between
    // two counts.
    size_t before = testsupport::CountOf(Trace(), "[SORT][RemovedDouble]");
    for (const auto& c : cases) {
        uint8_t list[4] = {c.in[0], c.in[1], c.in[2], c.in[3]};
        SortPairedList(list);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(list[i], c.out[i]) << int(c.in[0]) << " " << i;
        const std::string trace = Trace();
        const size_t now = testsupport::CountOf(trace, "[SORT][RemovedDouble]");
        EXPECT_EQ(now - before, c.traces.size()) << int(c.in[0]);
        for (const std::string& t : c.traces)
            EXPECT_NE(trace.find(t), std::string::npos) << t;
        before = now;
    }
}

TEST_F(DevUtilTest, IsCountryV2) {
    // 0x77 is V2 without any record. 0x75 needs QID 47 with value 2, and 0x76 needs QID 52 with
    // value 2; the other's QID does not count. A qid of 0 adds no record.
    const struct {
        uint8_t pid;
        uint32_t qid;
        uint32_t value;
        int v2;
    } cases[] = {
        {0x77, 0, 0, 1},  {0x75, 0, 0, 0},  {0x75, 47, 2, 1}, {0x75, 47, 1, 0}, {0x75, 52, 2, 0},
        {0x76, 52, 2, 1}, {0x76, 52, 3, 0}, {0x76, 47, 2, 0}, {0x78, 52, 2, 0},
    };
    KeptParamLookup kept;  // one for every case, as a device's is
    for (const auto& c : cases) {
        dev_->SetRecordCount(0);
        DeviceParts::Identity(*dev_).m_nPID = c.pid;
        if (c.qid)
            AddParam(*dev_, c.qid, c.value);
        EXPECT_EQ(dev_->IsCountryV2(), c.v2) << int(c.pid) << " " << c.qid;
        EXPECT_EQ(dev_->TimerIsCountryV2(kept), c.v2) << int(c.pid) << " " << c.qid;
    }
}

TEST_F(DevUtilTest, GetHighestSegment) {
    // Segments are numbered from 1: 0x0005 has bits 0 and 2, so the highest is 3, and bit 15 of
    // 0x8000 is segment 16.
    DeviceParts::Identity(*dev_).m_nSegmentMask = 0x0005;
    EXPECT_EQ(dev_->GetHighestSegment(), 3);
    DeviceParts::Identity(*dev_).m_nSegmentMask = 0x8000;
    EXPECT_EQ(dev_->GetHighestSegment(), 16);
    EXPECT_EQ(Trace().find("NoAvailableSegmentsFound"), std::string::npos);

    // With an empty mask the active segments of QID 38 decide. 0x18001 is cut to 0x8001, whose top
    // bit gives 16; 0x10000 is cut to 0 and gives no segment.
    DeviceParts::Identity(*dev_).m_nSegmentMask = 0;
    const ParamRecord& active = AddParam(*dev_, 38, 0x18001);  // only the low 16 bits count
    EXPECT_EQ(dev_->GetHighestSegment(), 16);
    EXPECT_NE(Trace().find("[INST=6][NoAvailableSegmentsFound(0000)!]"), std::string::npos);
    dev_->EditRecord(active, [&](ParamRecord& rec) { rec.VALUE = 0x10000; });
    EXPECT_EQ(dev_->GetHighestSegment(), 0);
    EXPECT_NE(Trace().find("[INST=6][NoActiveSegmentsFound(0000)!]"), std::string::npos);
    // Neither a mask nor a QID 38 record: the answer is 0, not a failure.
    dev_->SetRecordCount(0);
    EXPECT_EQ(dev_->GetHighestSegment(), 0);
}

// The type version picks the format and the upper limits. Version 2, for example, gives QID 14
// type 24 and range 0 to 600, QID 15 a maximum of 250, and QID 46 the type alone. An unknown or
// absent version gives type 5 and maxima of 0.
TEST_F(DevUtilTest, TypeVersionLimitsOfTheGenerator) {
    const uint32_t qids[] = {14, 15, 16, 17, 71, 89, 46, 84, 3};
    const struct {
        int version;  // -1: no QID 4 record
        int32_t type;
        uint32_t volt;
        uint32_t curr;
    } cases[] = {{0, 24, 300, 500}, {1, 25, 300, 500}, {2, 24, 600, 250},
                 {3, 25, 600, 250}, {4, 5, 0, 0},      {-1, 5, 0, 0}};
    for (const auto& c : cases) {
        DeviceParts::Identity(*dev_).m_nPID = 0x89;
        dev_->SetRecordCount(0);
        if (c.version >= 0)
            AddParam(*dev_, QID_TYPE_VERSION, static_cast<uint32_t>(c.version));
        for (uint32_t q : qids) {
            // Start values that none of the cases produce, so a field that still holds 6, 7 or
            // 9999 was not written.
            const ParamRecord& r = AddParam(*dev_, q, 0);
            dev_->EditRecord(r, [&](ParamRecord& rec) { rec.TYPE = 6; });
            dev_->EditRecord(r, [&](ParamRecord& rec) { rec.VALUE_MIN = 7; });
            dev_->EditRecord(r, [&](ParamRecord& rec) { rec.VALUE_MAX = 9999; });
        }
        dev_->ApplyTypeVersionLimits();
        for (uint32_t q : {14u, 16u, 71u, 89u}) {
            const ParamRecord* r = dev_->GetParamByQid(static_cast<int>(q));
            EXPECT_EQ(r->TYPE, c.type) << q;
            EXPECT_EQ(r->VALUE_MIN, 0u) << q;
            EXPECT_EQ(r->VALUE_MAX, c.volt) << q;
        }
        for (uint32_t q : {15u, 17u}) {
            const ParamRecord* r = dev_->GetParamByQid(static_cast<int>(q));
            EXPECT_EQ(r->TYPE, c.type) << q;
            EXPECT_EQ(r->VALUE_MAX, c.curr) << q;
        }
        // These two take the new type but keep their own range.
        for (uint32_t q : {46u, 84u}) {
            const ParamRecord* r = dev_->GetParamByQid(static_cast<int>(q));
            EXPECT_EQ(r->TYPE, c.type) << q;
            EXPECT_EQ(r->VALUE_MIN, 7u) << q;
            EXPECT_EQ(r->VALUE_MAX, 9999u) << q;
        }
        // QID 3 belongs to no group and must keep its type.
        const ParamRecord* other = dev_->GetParamByQid(3);
        EXPECT_EQ(other->TYPE, 6);
    }
    // Other product ids are left alone.
    DeviceParts::Identity(*dev_).m_nPID = 0x81;
    // The last case left type 5 here, so it is set back to 6 to make a wrong write visible.
    dev_->EditRecord(*dev_->GetParamByQid(14), [&](ParamRecord& rec) { rec.TYPE = 6; });
    dev_->ApplyTypeVersionLimits();
    EXPECT_EQ(dev_->GetParamByQid(14)->TYPE, 6);
}

TEST_F(DevUtilTest, NamesWithAndWithoutFallback) {
    CString s;
    dev_->GetDeviceName(s, 0);
    EXPECT_EQ(s, CString(L"Bar 1"));
    dev_->GetDisplayName(s);
    EXPECT_EQ(s, CString(L"Bar 1"));

    auto empty = MakeDevice(31);
    empty->AttachPort(link, nullptr, 6, 1);  // unit 12
    // The second argument asks for the fallback: 0 leaves a missing name empty, 1 puts "Not
    // connected" in its place.
    empty->GetDeviceName(s, 0);
    EXPECT_TRUE(s.IsEmpty());
    empty->GetDeviceName(s, 1);
    EXPECT_EQ(s, CString(L"Not connected"));
    std::filesystem::copy_file(std::string(OSTREL_DELIVERED_TEXT_DIR) + "/OstrelTID_NL.dll",
                               panel_.Root() + "/Flash/OstrelTID_NL.dll",
                               std::filesystem::copy_options::overwrite_existing);
    TheSettings().Language = 5;
    LoadLanguageLib();
    // Asserted because the next check means something only if the Dutch texts are really loaded.
    ASSERT_EQ(TIDStringLang(1330), CString(L"Niet verbonden"));
    empty->GetDisplayName(s);
    // The fallback stays English although the loaded language has its own text for it.
    EXPECT_EQ(s, CString(L"Port 12 (Not connected)"));
    // The setting alone does not change the loaded texts; the library is loaded again so that
    // later tests start from language 0.
    TheSettings().Language = 0;
    LoadLanguageLib();

    // A full 19-byte name without terminator is read as 18 characters.
    std::memset(DeviceParts::Identity(*empty).m_szDeviceName, 'x', sizeof DeviceParts::Identity(*empty).m_szDeviceName);
    empty->GetDeviceName(s, 0);
    EXPECT_EQ(s.GetLength(), 18);
}

TEST_F(DevUtilTest, UpdateDeviceNameRenamesBothLogs) {
    // Logged before the rename, so that the file has a row which must move along with it.
    dev_->AddEvent(EVENT_MSG, CString(L"first"));
    const ParamRecord& name = AddParam(*dev_, QID_DEVICE_NAME, 0);
    dev_->EditRecord(name, [&](ParamRecord& rec) { rec.SetTextValue("Bar West 123456789"); });  // 18 characters
    dev_->UpdateDeviceName();
    EXPECT_STREQ(DeviceParts::Identity(*dev_).m_szDeviceName, "Bar West 123456789");
    EXPECT_EQ(DeviceParts::Logs(*dev_).m_ActionLog.GetNamePart(), "Bar West 123456789_01");
    EXPECT_EQ(DeviceParts::Logs(*dev_).m_DataLog.GetNamePart(), "Bar West 123456789_01");
    // The old row is found under the new name and the old file is gone, so the file was renamed
    // and not started afresh. The unit suffix "_01" stays.
    const std::string file = DeviceFile("Bar West 123456789_01");
    EXPECT_NE(file.find(";MSG;first\r\n"), std::string::npos);
    // The rename event is written after the name has changed: its name column already shows the
    // new name.
    EXPECT_NE(file.find(";Bar West 123456789;Unknown;0;DBG;File Bar 1 renamed to Bar West 123456789.\r\n"),
              std::string::npos);
    EXPECT_FALSE(panel_.LogExists("Bar 1_01_20261213.Action.csv"));
    EXPECT_NE(Trace().find("[INST=6][File Bar 1 renamed to Bar West 123456789.]"), std::string::npos);

    // Without a QID 1 record the name stays and the event names it twice.
    dev_->SetRecordCount(0);
    dev_->UpdateDeviceName();
    EXPECT_STREQ(DeviceParts::Identity(*dev_).m_szDeviceName, "Bar West 123456789");
    EXPECT_NE(DeviceFile("Bar West 123456789_01").find("File Bar West 123456789 renamed to Bar West 123456789."),
              std::string::npos);

    dev_->RenameLogFileNames();
    EXPECT_NE(Trace().find("[INST=6][CZTDevice::RenameLogFileNames]"), std::string::npos);
}

TEST_F(DevUtilTest, RunSourcePickerFieldbusChoice) {
    // The fieldbus choice needs both the parameters present and the option bit of value 2. Options
    // 3 contains that bit and passes, options 1 does not.
    const struct {
        int present;
        uint32_t options;
        int allowed;
    } cases[] = {{0, 2, 0}, {1, 1, 0}, {1, 2, 1}, {1, 3, 1}, {0, 0, 0}};
    for (const auto& c : cases) {
        Fieldbus.FieldbusParamsPresent = c.present;
        DeviceParts::Identity(*dev_).m_nOptions = c.options;
        EXPECT_EQ(FieldbusRunSourceAllowed(*dev_), c.allowed) << c.present << c.options;
    }
}
