// The device name of a device object's identity, under its lock.
#include "device/deviceidentity.h"

#include <cstring>

void DeviceIdentity::CopyName(char (&out)[DEVICE_NAME_CHARS]) const {
    std::lock_guard guard(m_NameLock);
    std::memset(out, 0, sizeof out);
    std::memcpy(out, m_szDeviceName, strnlen(m_szDeviceName, DEVICE_NAME_CHARS - 1));
}

void DeviceIdentity::StoreName(const char* text) {
    char name[DEVICE_NAME_CHARS] = {};
    if (text)
        std::memcpy(name, text, strnlen(text, DEVICE_NAME_CHARS - 1));
    std::lock_guard guard(m_NameLock);
    std::memcpy(m_szDeviceName, name, sizeof name);
}
