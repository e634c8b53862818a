// An edit of a device's record handed to the link: the record is changed
// and copied under the device's record lock (so a reply storing into it at
// the same time can neither tear the copy nor be torn by the edit), and the
// copy is queued as a parameter write.
#pragma once

#include <mutex>

#include "device/ztdevice.h"

// Runs edit on the device's record under the lock (CZTDevice::EditRecord)
// and queues the result; false when the device's write queue refused it (the
// record keeps the edit).
template <class Edit> bool WriteRecordBack(CZTDevice& device, const ParamRecord& record, Edit edit) {
    ParamRecord copy;
    {
        std::lock_guard guard(device.ParamLock());
        device.EditRecord(record, edit);
        copy = record;
    }
    return device.QueueParamWrite(copy);
}

// A copy of a record taken under the lock.
inline ParamRecord CopyRecord(const CZTDevice& device, const ParamRecord& record) {
    std::lock_guard guard(device.ParamLock());
    return record;
}
