// DeviceIdentity: what a device object's unit is and where it sits on the
// bus: instance, class, PID, unit numbers, system identity, version, name
// and option bits.
//
// Writers: the main screen's wiring sets m_nParent and m_nUnit once, before
// the poll thread starts; the poll thread's connection steps and reply
// interpreters write the rest, and the re-initialisation forgets the PID
// and class (on the poll thread, or on the user-interface thread when the
// device screen removes a lost device); the System screen fills the panel's
// own device object. The name is written and read from other threads only
// through CopyName and StoreName.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "device/statewatch.h"

constexpr int DEVICE_VERSION_CHARS = 21;  // with the terminator
constexpr int DEVICE_NAME_CHARS = 19;     // 18 characters and the terminator

struct DeviceIdentity {
    explicit DeviceIdentity(uint16_t instance) : m_nInstance(instance) {}
    DeviceIdentity(const DeviceIdentity&) = delete;
    DeviceIdentity& operator=(const DeviceIdentity&) = delete;

    // The device name is written by the poll thread (a name reply, a
    // takeover, a file) and by the user-interface thread (an edited name
    // parameter), and read by both and by the screens: every write and every
    // reading from another thread goes through these two, under m_NameLock.
    void CopyName(char (&out)[DEVICE_NAME_CHARS]) const;
    void StoreName(const char* text);  // at most 18 characters are kept

    uint16_t m_nInstance = 0;
    std::atomic<int32_t> m_nDeviceClass{0};
    std::atomic<uint32_t> m_nSystemIdent{0};
    std::atomic<uint8_t> m_nParent{0};
    WatchedAtomic<uint8_t> m_nPID{0};
    std::atomic<uint8_t> m_nUnit{0};
    std::atomic<uint8_t> m_nStoredUnit{0};
    char m_szVersion[DEVICE_VERSION_CHARS] = {};
    char m_szDeviceName[DEVICE_NAME_CHARS] = {};
    std::atomic<uint32_t> m_nOptions{0};
    std::atomic<uint16_t> m_nSegmentMask{0};

private:
    mutable std::mutex m_NameLock;  // innermost: nothing else is taken while it is held
};
