// Shared by the main-unit sources: the texts and small helpers of the
// backplane, its messages and the remote-I/O link.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/catalog.h"
#include "core/textids.h"
#include "device/backplane.h"

namespace bpdetail {

// Disconnect countdown after every accepted message: 10 s.
constexpr uint16_t DISCONNECT_TICKS = 1000;
// Port list asked for again this long after a port was seen lost: 15 s.
constexpr uint16_t RESCAN_LOST_TICKS = 1500;

// Sets the bit of a lost mask (bits 0 to 31 only).
inline void SetMaskBit(std::atomic<uint32_t>& mask, unsigned bit) {
    if (bit < 32)
        mask.fetch_or(1u << bit);
}

}  // namespace bpdetail
