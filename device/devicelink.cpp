#include "device/devicelink.h"

#include "device/backplane.h"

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
