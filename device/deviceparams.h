// DeviceParams: a device object's parameter records, its catalogue holder
// and the state of the transfer of the records to and from the device.
//
// Writers: the poll thread reads the records from the device and writes
// them back (the cursors and flags here are its own); the screens edit
// single records. Every copy or edit of a record is made under the device's
// ParamLock.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/param.h"
#include "core/paramrecord.h"
#include "device/deviceflag.h"
#include "device/statewatch.h"

struct DeviceParams {
    AFlag m_bRestoreFromMem{0};
    AFlag m_bRestoreFromFile{0};
    WatchedAtomic<int32_t> m_bParamsRestoring{0};
    std::atomic<uint16_t> m_nWriteIndex{0};
    std::atomic<uint16_t> m_nGetParamsSub{0};
    std::atomic<uint16_t> m_nParamIndex{0};
    std::atomic<uint16_t> m_nParams{0};
    WatchedAtomic<int32_t> m_bParamsValid{0};  // also the enable flag of both logs
    AFlag m_bParamErrorLogged{0};
    AFlag m_bParamsTakenOver{0};
    // The records have no initialiser: the device object's constructor
    // clears them, except in the link's device tables, whose storage starts
    // zeroed; their pages there stay untouched until a device uses them.
    ParamRecord m_Params[PARAM_RECORDS_PER_DEVICE];
    CParam m_Param;
};
