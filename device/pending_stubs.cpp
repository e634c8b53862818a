// Placeholder bodies of device-object operations that other parts of the
// device layer provide (the reply interpreters, the main units, the measured
// values and Data log, the parameter files). Each is a weak definition: the
// real one replaces it as soon as it is linked in, and its owner deletes the
// placeholder here when it lands.
#include "core/trace.h"
#include "device/ztdevice.h"

#define OSTREL_PLACEHOLDER __attribute__((weak))

// Data log: named and opened without a header until the columns exist.
OSTREL_PLACEHOLDER void CZTDevice::OpenDataLog()
{
    char name[DEVICE_NAME_CHARS] = {};
    for (int i = 0; i < DEVICE_NAME_CHARS - 1 && m_szDeviceName[i] != 0; ++i)
        name[i] = m_szDeviceName[i];
    m_DataLog.SetName(name, m_nPID, m_nUnit);
}

OSTREL_PLACEHOLDER void CZTDevice::PushSnapshot() {}
OSTREL_PLACEHOLDER void CZTDevice::WriteSensorRecord() {}
OSTREL_PLACEHOLDER void CZTDevice::WriteBarRecord() {}
OSTREL_PLACEHOLDER void CZTDevice::GetDailyParamLine(CString& out)
{
    out.Empty();
}

