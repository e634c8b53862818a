// The device scheduler's turn rules, with scripted step results.
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "app/appglobals.h"
#include "device/deviceparts.h"
#include "device/scheduler.h"
#include "device/backplane.h"
#include "device/globals.h"
#include "device/programstate.h"
#include "tests/support/test_link.h"
#include "tests/support/test_program.h"

namespace {

// Records every step as "U<unit>" (main unit), "P<unit number>" (port
// device) and answers from a per-device script (default: turn over).
class FakeSteps : public CPollSteps {
public:
    int Step(CZTDevice& device) override {
        if (const auto* unit = dynamic_cast<const CZTDeviceBackplane*>(&device))
            return Take("U" + std::to_string(Index(*unit)));
        return Take("P" + std::to_string(DeviceParts::Identity(device).m_nUnit.load()));
    }
    void BelIoStep(CZTDevice&) override { ++belIo; }

    int Take(const std::string& name) {
        log.push_back(name);
        auto& q = results[name];
        if (q.empty())
            return 1;
        const int r = q.front();
        q.pop_front();
        return r;
    }
    int Index(const CZTDeviceBackplane& u) const { return static_cast<int>(&u - mainUnits); }

    std::vector<std::string> log;
    std::map<std::string, std::deque<int>> results;
    int belIo = 0;
    const CZTDeviceBackplane* mainUnits = nullptr;  // the first of the link's main units
};

class SchedulerTest : public ::testing::Test, protected TestLink {
protected:
    void SetUp() override {
        ResetAppGlobalsForTest(TestPopupRequests());
        TestProgram().Run.AppRunning = 1;
        TestProgram().Run.AppExitRequest = 0;
        MainUnits.Backplane0Online = 0;
        static CCom* none = nullptr;
        WireUnits(link, none);
        for (CZTDeviceBackplane& u : MainDevices) {
            u.SetDevState(DEVSTATE_NOT_CONNECTED);
            DeviceParts::LinkState(u).m_ThreadState = THREAD_STATE_INIT;
            DeviceParts::Params(u).m_bParamsValid = 0;
        }
        for (CZTDevice& d : PortDevices)
            DeviceParts::Identity(d).m_nPID = 0;
        steps.mainUnits = MainDevices.data();
        CZTDeviceBackplane* units[5];
        for (int i = 0; i < 5; ++i)
            units[i] = &MainDevices[i];
        sched.SetUnits(units);
    }
    void TearDown() override {
        ResetAppGlobalsForTest(TestPopupRequests());
        MainUnits.Backplane0Online = 0;
        TestProgram().Run.AppRunning = 0;
    }
    // Unit u connected and serving, with devices on the given ports.
    void Serve(int u, std::initializer_list<int> ports, bool online = true) {
        MainDevices[u].SetDevState(DEVSTATE_STANDBY);
        DeviceParts::LinkState(MainDevices[u]).m_ThreadState = THREAD_STATE_GET_STATUS;
        DeviceParts::Params(MainDevices[u]).m_bParamsValid = online ? 1 : 0;
        for (int p : ports)
            DeviceParts::Identity(PortDevices[6 * u + p - 1]).m_nPID = 0x75;
    }
    std::vector<std::string> Run(int passes) {
        for (int i = 0; i < passes; ++i)
            sched.ScheduleDevicePoll();
        return steps.log;
    }

    FakeSteps steps;
    CDeviceScheduler sched{steps, DevicePriority(), TestProgram().Run, MainUnits};
};

using V = std::vector<std::string>;

TEST_F(SchedulerTest, UnconnectedUnitsGetOnlyTheirOwnStep) {
    EXPECT_EQ(Run(6), (V{"U0", "U1", "U2", "U3", "U4", "U0"}));
    EXPECT_EQ(steps.belIo, 6);  // the remote-I/O scanner on every pass
}

TEST_F(SchedulerTest, CycleVisitsPortsWithAPidThenUnitZeroGetsItsExtraStep) {
    MainUnits.Backplane0Online = 1;
    Serve(0, {1, 3});  // port 2 has no PID: skipped without a step
    Serve(1, {6});
    EXPECT_EQ(Run(9), (V{"U0", "P1", "P3",  // unit 0's cycle
                         "U0",              // its extra step after its own cycle
                         "U1", "P12",       // unit 1's cycle
                         "U0",              // extra step after unit 1
                         "U2", "U3"}));
}

TEST_F(SchedulerTest, NoExtraStepWhileUnitZeroIsOfflineOrWithoutParameters) {
    Serve(0, {1}, /*online=*/false);  // connected, parameters not valid: own step only
    MainUnits.Backplane0Online = 1;
    EXPECT_EQ(Run(6), (V{"U0", "U1", "U2", "U3", "U4", "U0"}));
}

TEST_F(SchedulerTest, UnitWaitingForTheBackplaneGetsOnlyItsOwnStep) {
    MainUnits.Backplane0Online = 1;
    Serve(0, {});
    Serve(1, {1, 2});
    DeviceParts::LinkState(MainDevices[1]).m_ThreadState = THREAD_STATE_BACKPLANE_OFFLINE_WAIT;
    // Unit 1 waits: no ports and no extra step of unit 0 after it.
    EXPECT_EQ(Run(5), (V{"U0", "U0", "U1", "U2", "U3"}));
}

TEST_F(SchedulerTest, AnOutstandingRequestKeepsTheBus) {
    MainUnits.Backplane0Online = 1;
    Serve(0, {1, 2});
    steps.results["P1"] = {0, 0, 0, 1};
    EXPECT_EQ(Run(6), (V{"U0", "P1", "P1", "P1", "P1", "P2"}));
    EXPECT_EQ(steps.belIo, 6);
}

TEST_F(SchedulerTest, PriorityDeviceAlternatesWithRegularStepsAndIsReleasedAfterItsTurn) {
    MainUnits.Backplane0Online = 1;
    Serve(0, {1, 2, 3});
    DevicePriority().PrioDevPending = &PortDevices[2];  // unit 3, handed over on the first pass
    EXPECT_EQ(Run(4), (V{"U0", "P3", "P1", "P3"}));
    EXPECT_EQ(DevicePriority().PrioDev.load(), &PortDevices[2]);
    EXPECT_EQ(DevicePriority().PrioDevPending.load(), nullptr);
    // A priority step that waits keeps the turn; the release takes effect
    // after the next completed priority step.
    steps.results["P3"] = {0, 1};
    DevicePriority().PrioDevRelease = 1;
    steps.log.clear();
    EXPECT_EQ(Run(5), (V{"P2", "P3", "P3", "P3", "U0"}));
    EXPECT_EQ(DevicePriority().PrioDev.load(), nullptr);
    EXPECT_EQ(DevicePriority().PrioDevRelease.load(), 0);
}

TEST_F(SchedulerTest, PriorityMainUnitTakesItsUnitStep) {
    DevicePriority().PrioDev = &MainDevices[2];
    EXPECT_EQ(Run(3), (V{"U0", "U2", "U1"}));
}

TEST_F(SchedulerTest, UnitLosingItsConnectionMidCycleEndsTheCycle) {
    MainUnits.Backplane0Online = 1;
    Serve(0, {1, 2});
    Run(2);  // U0, P1
    MainDevices[0].SetDevState(DEVSTATE_NOT_CONNECTED);
    steps.log.clear();
    // Slot 2 counts as done without a step, the cycle ends, no extra step.
    EXPECT_EQ(Run(3), (V{"U1", "U2"}));
}

}  // namespace
