// The first snapshot of a bar's trend over the simulated bus: it is taken
// once the bar has reported its measured values, so that the chart never
// starts at a side that had not been measured yet.
#include "test_link_fixture.h"

namespace linktest {
namespace {

using TrendFirstSnapshot = LinkFixture;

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
        sim::SimDevice bar = Bar(c.unit);
        bar.status = 0x02;  // running
        bar.bumpReplies = c.replies;
        bar.measuredNeg.curr = kNegCurrent;
        bar.measuredPos.curr = c.posCurrent;
        script.Add(bar);
    }
    Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CZTDevice& dev = PortDevices[c.unit - 1];
        dev.m_nPID = 0x76;
        timed = {&dev};
        ASSERT_TRUE(RunUntil(
            dev, [&] { return dev.m_nSnapshotCount.load() >= 1; }, 6000));
        EXPECT_EQ(dev.m_SnapshotRing[0].CurrNeg, kNegCurrent);
        EXPECT_EQ(dev.m_SnapshotRing[0].CurrPos, c.posCurrent);
    }
}

}  // namespace
}  // namespace linktest
