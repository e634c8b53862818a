// The first snapshot of a bar's trend over the simulated bus: it is taken
// once the bar has reported its measured values, so that the chart never
// starts at a side that had not been measured yet.
#include "device/deviceparts.h"
#include "test_link_fixture.h"

namespace linktest {
namespace {

class TrendFirstSnapshot : public LinkFixture {
protected:
    // A running bar on unit that answers its polls with replies in turn.
    static sim::SimDevice RunningBar(uint8_t unit, std::vector<uint8_t> replies) {
        sim::SimDevice bar = Bar(unit);
        bar.status = 0x02;
        bar.bumpReplies = std::move(replies);
        return bar;
    }
    // Runs the bar on unit (its timer too) until its trend took its first snapshot.
    CZTDevice& RunUntilFirstSnapshot(uint8_t unit) {
        CZTDevice& dev = PortDevices[unit - 1];
        DeviceParts::Identity(dev).m_nPID = 0x76;
        timed = {&dev};
        EXPECT_TRUE(RunUntil(
            dev, [&] { return DeviceParts::Measured(dev).m_nSnapshotCount.load() >= 1; }, 6000));
        return dev;
    }
};

TEST_F(TrendFirstSnapshot, WaitsUntilTheBarHasReportedItsValues) {
    constexpr uint16_t kNegCurrent = 140, kPosCurrent = 150;
    // Many status replies between the two sides: the positive side comes
    // well after the first snapshot's second would have run out.
    std::vector<uint8_t> bothSides{sim::CMD_GET_STATUS, sim::CMD_GET_MEASURED_DATA_NEG};
    bothSides.insert(bothSides.end(), 150, sim::CMD_GET_STATUS);
    bothSides.push_back(sim::CMD_GET_MEASURED_DATA_POS);
    struct Case {
        const char* name;
        uint8_t unit;
        std::vector<uint8_t> replies;
        uint16_t posCurrent;  // the positive side's current, also in the first snapshot
    };
    const Case cases[] = {
        {"both sides, far apart", 7, bothSides, kPosCurrent},
        {"the negative side only", 8, {sim::CMD_GET_STATUS, sim::CMD_GET_MEASURED_DATA_NEG}, 0},
    };
    for (const Case& c : cases) {
        sim::SimDevice bar = RunningBar(c.unit, c.replies);
        bar.measuredNeg.curr = kNegCurrent;
        bar.measuredPos.curr = c.posCurrent;
        script.Add(bar);
    }
    Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CZTDevice& dev = RunUntilFirstSnapshot(c.unit);
        ASSERT_GE(DeviceParts::Measured(dev).m_nSnapshotCount.load(), 1u);
        EXPECT_EQ(DeviceParts::Measured(dev).m_SnapshotRing[0].CurrNeg, kNegCurrent);
        EXPECT_EQ(DeviceParts::Measured(dev).m_SnapshotRing[0].CurrPos, c.posCurrent);
    }
}

// Bars whose list lacked QID 22 come back with another version and their
// list read again: the same count of records, one of them now QID 22. The
// first snapshot after the read comes at the interval of that record, not at
// the default interval (90 ticks) of the list before.
TEST_F(TrendFirstSnapshot, TakesTheIntervalOfAListReadAgainUnderTheSameCount) {
    constexpr uint16_t kFirstSecond = 100;  // ticks from the first measurement
    struct Case {
        const char* name;
        uint8_t unit;
        uint32_t setting;  // QID 22: nine ticks a unit, from 5 on
        int ticks;         // from the first measurement to the first snapshot
    };
    const Case cases[] = {
        {"a shorter interval (45 ticks) cuts the first second", 7, 5, 45},
        {"a longer interval (450 ticks) leaves the first second whole", 8, 50, kFirstSecond},
    };
    for (const Case& c : cases)
        script.Add(
            RunningBar(c.unit, {sim::CMD_GET_STATUS, sim::CMD_GET_MEASURED_DATA_NEG, sim::CMD_GET_MEASURED_DATA_POS}));
    Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first life: a snapshot at the default interval, QID 22 not in the list.
        CZTDevice& dev = RunUntilFirstSnapshot(c.unit);
        ASSERT_GE(DeviceParts::Measured(dev).m_nSnapshotCount.load(), 1u);
        ASSERT_EQ(dev.GetParamByQid(QID_GRAPHIC_REFRESH), nullptr);
        const uint16_t count = DeviceParts::Params(dev).m_nParams.load();

        dev.DeviceLost();
        script.Change(0x76, c.unit, [&c](sim::SimDevice& s) {
            s.version = "V2.0.0";
            s.params[0].qid = QID_GRAPHIC_REFRESH;
            s.params[0].value = c.setting;
        });
        dev.DeviceRestart();
        ASSERT_TRUE(RunUntil(
            dev, [&] { return DeviceParts::LinkState(dev).m_nSnapshotCntr.load() == kFirstSecond; }, 6000));
        ASSERT_EQ(DeviceParts::Params(dev).m_nParams.load(), count);
        ASSERT_NE(dev.GetParamByQid(QID_GRAPHIC_REFRESH), nullptr);
        const uint32_t before = DeviceParts::Measured(dev).m_nSnapshotCount.load();
        int ticks = 0;
        while (DeviceParts::Measured(dev).m_nSnapshotCount.load() == before && ticks < 1000) {
            Pass(dev);
            ++ticks;
        }
        EXPECT_EQ(ticks, c.ticks);
    }
}

}  // namespace
}  // namespace linktest
