// Shared by the main-unit sources: the texts and small helpers of the
// backplane, its messages and the remote-I/O link.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/catalog.h"
#include "device/backplane.h"

namespace bpdetail {

// Default-catalogue texts.
constexpr WORD TID_BACKPLANE_DISCONNECTED = 1901;
constexpr WORD TID_DEVICE_FOUND = 1902;
constexpr WORD TID_DEVICE_DISCONNECTED = 1903;
constexpr WORD TID_REMOTE_ON = 1904;
constexpr WORD TID_REMOTE_OFF = 1905;
constexpr WORD TID_DISCONNECTED = 1915;
constexpr WORD TID_ENTERED_STANDBY = 1916;
constexpr WORD TID_ENTERED_RUN = 1917;
constexpr WORD TID_WARNINGS_CLEARED = 1921;
constexpr WORD TID_ALARMS_CLEARED = 1922;
constexpr WORD TID_EXTBOX_DISCONNECTED = 1929;
constexpr WORD TID_BACKPLANE_COMM_LOST = 1930;
constexpr WORD TID_EXTBOX_COMM_LOST = 1931;
constexpr WORD TID_DEVICE_COMM_LOST = 1932;
constexpr WORD TID_DEVICE_COMM_REESTABLISHED = 1936;
constexpr WORD TID_BP_PREFIX = 2220;
constexpr WORD TID_BP_ALARM = 2222;
constexpr WORD TID_BP_WARNING_NAMED = 2223;
constexpr WORD TID_BP_WARNING_MASK = 2224;

// Disconnect countdown after every accepted message: 10 s.
constexpr uint16_t DISCONNECT_TICKS = 1000;
// Port list asked for again this long after a port was seen lost: 15 s.
constexpr uint16_t RESCAN_LOST_TICKS = 1500;

// One tick of a 16-bit countdown (no change at 0); true when this tick took
// it to 0. A value the other thread stores meanwhile is never lost.
inline bool CountDown(std::atomic<uint16_t>& counter) {
    uint16_t v = counter.load(std::memory_order_relaxed);
    while (v != 0 && !counter.compare_exchange_weak(v, static_cast<uint16_t>(v - 1), std::memory_order_relaxed)) {
    }
    return v == 1;
}

// Sets the bit of a lost mask (bits 0 to 31 only).
inline void SetMaskBit(std::atomic<uint32_t>& mask, unsigned bit) {
    if (bit < 32)
        mask.fetch_or(1u << bit);
}

}  // namespace bpdetail
