// The device objects' own link steps behind the scheduler.
#include "app/scheduler.h"
#include "device/backplane.h"
#include "device/ztdevice.h"

int CPollSteps::UnitStep(CZTDeviceBackplane& unit)
{
    return unit.CommThread();
}

int CPollSteps::PortStep(CZTDevice& device)
{
    return device.CommThread();
}

void CPollSteps::BelIoStep(CZTDevice& unit0)
{
    unit0.CommThreadBelIo();
}
