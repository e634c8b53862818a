// Main units, their ports, the fieldbus and the remote-I/O link against the
// simulated installation on a pseudo-terminal.
#include <gtest/gtest.h>

#include "test_backplane_fixture.h"

namespace {

using namespace std::chrono_literals;
using simtest::BackplaneSimFixture;

class BackplaneSimTest : public BackplaneSimFixture {};

TEST_F(BackplaneSimTest, BackplaneAndTwoBoxesFoundAndTheirPortsLearned)
{
    ASSERT_TRUE(ConnectAll(3000)) << Describe();
    EXPECT_EQ(Backplane0Online.load(), 1);
    EXPECT_EQ(Backplane0PortsKnown.load(), 1);
    for (int m : {0, 1, 2}) {
        EXPECT_EQ(MainDevices[m].m_nPID, ADDR_BACKPLANE) << m;
        EXPECT_NE(MainDevices[m].m_DevState, DEVSTATE_NOT_CONNECTED) << m;
    }
    for (int m : {3, 4})
        EXPECT_EQ(MainDevices[m].m_DevState, DEVSTATE_NOT_CONNECTED) << m;
    const struct {
        int unit;
        uint8_t pid;
        const char* name;
    } ports[] = {{1, 0x75, "Sensor 1"}, {2, 0x76, "Bar 2"}, {7, 0x76, "Bar 7"}, {15, 0x78, "Drevan 15"}};
    for (const auto& p : ports) {
        CZTDevice* d = FindPortDeviceByUnit(p.unit);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->m_nPID, p.pid) << p.unit;
        EXPECT_STREQ(d->m_szDeviceName, p.name) << p.unit;
    }
    for (int unit = 1; unit <= PORT_DEVICE_COUNT; ++unit) {
        if (unit != 1 && unit != 2 && unit != 7 && unit != 15) {
            EXPECT_EQ(FindPortDeviceByUnit(unit)->m_nPID, 0) << unit;
        }
    }
    EXPECT_EQ(LostBackplaneMask.load() | LostExtBoxMask.load() | LostDeviceMask.load(), 0u);
    std::cerr << "connected after " << ticks << " ticks\n";
}

}  // namespace
