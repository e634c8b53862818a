// The partner parameters of the other devices kept consistent with a
// changed pairing of the shown device (a sensor and the bars it supervises,
// or a bar and its sensor).
#pragma once

#include <cstdint>

class CZTDevice;

// oldUnit loses the shown device as its partner, newUnit gains it; a device
// that newUnit had as its single partner before loses newUnit (in a partner
// list only when keepPreviousList is 0). Units outside 1 to 30 and units
// without a device are skipped. Every partner record that was changed goes to
// its device as a parameter write; a device without a partner parameter is
// traced and left alone.
void ChangePairedDevicePorts(CZTDevice& shown, uint8_t oldUnit, uint8_t newUnit, int keepPreviousList);
