// The device objects' own link steps behind the scheduler, and stand-ins for
// the steps and timer work of the device layer that are not linked in yet.
// Each stand-in is a weak definition; the device layer's own one replaces it
// (the program links the whole device library, see app/CMakeLists.txt).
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

#define OSTREL_STAND_IN __attribute__((weak))

// No link yet: every turn ends at once without a request.
OSTREL_STAND_IN int CZTDevice::CommThread()
{
    return 1;
}

OSTREL_STAND_IN int CZTDevice::CommThreadBelIo()
{
    return 1;
}

OSTREL_STAND_IN int CZTDeviceBackplane::CommThread()
{
    return 1;
}

OSTREL_STAND_IN void CZTDeviceBackplane::TimerCommHandler()
{
    CommTimingTick(this);
}

OSTREL_STAND_IN void CZTDeviceBackplane::TimerDevHandler()
{
    CZTDevice::TimerDevHandler();
}
