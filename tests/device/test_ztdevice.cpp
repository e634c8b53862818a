// The device object's lifecycle and the static tables.
#include <gtest/gtest.h>

#include "device/backplane.h"
#include "device/globals.h"
#include "device/ztdevice.h"

TEST(ZtDeviceTables, InstanceNumbersFollowConstructionOrder)
{
    for (int m = 0; m < MAIN_UNIT_COUNT; ++m)
        EXPECT_EQ(MainDevices[m].m_nInstance, m);
    for (int i = 0; i < PORT_DEVICE_COUNT; ++i)
        EXPECT_EQ(PortDevices[i].m_nInstance, MAIN_UNIT_COUNT + i);
    EXPECT_EQ(MainDevices[0].m_nDeviceClass.load(), DEVCLASS_BACKPLANE);
}
