// The device objects' own link steps behind the scheduler.
#include "device/scheduler.h"
#include "device/ztdevice.h"

int CPollSteps::Step(CZTDevice& device) {
    return device.CommThread();
}

void CPollSteps::BelIoStep(CZTDevice& unit0) {
    unit0.CommThreadBelIo();
}
