// Removing a lost device from the installation: its parameters optionally
// kept in the storage card's parameter folder, its events, a fresh start of
// its object and its bit in the lost mask cleared.
#pragma once

class CZTDevice;

// Does nothing (false, traced) when the device is no longer lost - it came
// back while the operator was asked. With saveParams its parameter file is
// written first; "Device params stored" is an event only when that worked.
bool RemoveLostDevice(CZTDevice& device, bool saveParams);
