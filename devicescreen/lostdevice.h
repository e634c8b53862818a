// Removing a lost device from the installation: its parameters optionally
// kept in the storage card's parameter folder, its events, a fresh start of
// its object and its bit in the lost mask cleared.
#pragma once

#include <cstdint>

class CZTDevice;

// Does nothing (false, traced) when the device is no longer lost - it came
// back while the operator was asked, or was removed meanwhile: the event log
// says why, and *why (when given) is the text id that tells the operator.
// With saveParams its parameter file is written first; "Device params
// stored" is an event only when that worked.
bool RemoveLostDevice(CZTDevice& device, bool saveParams, uint16_t* why = nullptr);
