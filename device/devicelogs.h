// DeviceLogs: a device object's Action log and Data log with their line
// buffers. The device object's constructor numbers both logs from its
// instance and enables them with its m_bParamsValid.
//
// Writers: both threads, through the device's AddEvent and its record
// writers; the logs guard their own buffers.
#pragma once

#include <cstdint>

#include "core/logs.h"

struct DeviceLogs {
    // The line buffers come first so they outlive the logs. They have no
    // initialiser: the device object's constructor clears them, except in
    // the link's device tables, whose storage starts zeroed.
    uint8_t m_ActionLogBuffer[ACTION_LOG_BUFFER_SIZE];
    uint8_t m_DataLogBuffer[DATA_LOG_BUFFER_SIZE];
    CActionLog m_ActionLog;
    CDataLog m_DataLog;
};
