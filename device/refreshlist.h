// The open device screen's refresh list: the records the screen shows, by
// position, with an empty entry after the last. One device screen is open at
// a time, so the program has one list (a part of its ProgramState,
// device/programstate.h): the screen builds it (release) when it lists a
// device's records and reads its rows from it; the device's poll step reads
// (acquire) the record of the row it refreshes; the device empties it with
// its own refresh state (CZTDevice::ClearRefreshList), reaching it through
// its link.
#pragma once

#include <atomic>

#include "core/paramrecord.h"

struct RefreshListState {
    std::atomic<const ParamRecord*> RefreshParamList[PARAM_RECORDS_PER_DEVICE + 1] = {};

    // The record listed at pos; null for an empty entry or a position
    // outside the list.
    const ParamRecord* At(int pos) const {
        return pos >= 0 && pos < PARAM_RECORDS_PER_DEVICE ? RefreshParamList[pos].load(std::memory_order_acquire)
                                                          : nullptr;
    }
    // Every entry empty.
    void Clear() {
        for (auto& entry : RefreshParamList)
            entry.store(nullptr, std::memory_order_relaxed);
    }
};
