// The trend of a bar or charger holds only readings: while the device is
// lost, restarted after a loss, or gone from its port, the snapshot interval
// runs on but no snapshot is taken, so the chart stops instead of drawing
// the last reading again as if it had been measured.
#include <gtest/gtest.h>

#include "device/deviceparts.h"
#include "test_ztdevice_support.h"

using devtest::DeviceTest;

namespace {

class TrendGap : public DeviceTest {};

TEST_F(TrendGap, NoSnapshotWhileTheDeviceHasNoLink) {
    for (int32_t cls : {DEVCLASS_NEUTRALISER, DEVCLASS_CHARGER}) {
        SCOPED_TRACE(cls);
        auto d = MakeDevice(21);
        d->AttachPort(link, nullptr, 3, 0);
        DeviceParts::Identity(*d).m_nPID = cls == DEVCLASS_CHARGER ? 0x89 : 0x76;
        DeviceParts::Identity(*d).m_nDeviceClass = cls;
        DeviceParts::Params(*d).m_bParamsValid = 1;
        auto runOut = [&](int32_t state) {
            d->SetDevState(state);
            DeviceParts::LinkState(*d).m_nSnapshotCntr = 1;  // runs out at this tick
            DeviceParts::Measured(*d).m_Snapshot.WebVoltage = 10 * state;
            d->TimerDevHandler();
            EXPECT_EQ(DeviceParts::LinkState(*d).m_nSnapshotCntr.load(), 90);  // the interval starts again either way
        };
        runOut(DEVSTATE_RUNNING);
        EXPECT_EQ(DeviceParts::Measured(*d).m_nSnapshotCount.load(), 1u);
        for (int32_t state : {DEVSTATE_LOST, DEVSTATE_RESTARTED, DEVSTATE_NOT_CONNECTED}) {
            SCOPED_TRACE(state);
            runOut(state);
            EXPECT_EQ(DeviceParts::Measured(*d).m_nSnapshotCount.load(), 1u);
        }
        runOut(DEVSTATE_STANDBY);
        EXPECT_EQ(DeviceParts::Measured(*d).m_nSnapshotCount.load(), 2u);
        EXPECT_EQ(DeviceParts::Measured(*d).m_SnapshotRing[1].WebVoltage, 10 * DEVSTATE_STANDBY);
    }
}

}  // namespace
