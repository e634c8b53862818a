// The flag of the device object's parts: an int32 holding 0 or 1, shared
// between the poll thread and the user-interface thread without a lock.
#pragma once

#include <atomic>
#include <cstdint>

using AFlag = std::atomic<int32_t>;
