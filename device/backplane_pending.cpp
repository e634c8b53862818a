// Placeholder bodies of the operations the main units call that other parts
// of the device layer provide (the link step, the status interpreter). Each
// is weak: the real one replaces it once linked in, and this file loses the
// entry when it lands.
#include "device/ztdevice.h"

#define OSTREL_PLACEHOLDER __attribute__((weak))

// The link step: the turn is over at once.
OSTREL_PLACEHOLDER int CZTDevice::CommThread()
{
    return 1;
}

// Status of one device: the byte is kept.
OSTREL_PLACEHOLDER int CZTDevice::InterpretRxStatusMsg(uint8_t status)
{
    m_StatusByte = status;
    return 1;
}
