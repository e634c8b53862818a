#include "device/devicelink.h"

#include "device/backplane.h"

DeviceLink::~DeviceLink() {
    for (CZTDevice& d : MainDevices)
        d.DetachLink(*this);
    for (CZTDevice& d : PortDevices)
        d.DetachLink(*this);
}

void DeviceLink::Reset() {
    Wire.Reset();
    Timing.Reset();
    Counters.Reset();
    IoWords.Reset();
    RemoteIo.Reset();
    Bus.Reset();
    Fieldbus.Reset();
    MainUnits.Reset();
}
