// Byte streams for the receive tests: good frames and their spoiled forms.
#pragma once

#include <cstdint>
#include <vector>

#include "device/frames.h"

namespace frametest {

using Bytes = std::vector<uint8_t>;

inline Bytes QlxBytes(uint8_t src, uint8_t dst, uint8_t unit, uint8_t cmd, Bytes data = {}) {
    std::array<uint8_t, QLX_BLOCK_SIZE> block{};
    block[1] = unit;
    block[2] = cmd;
    for (std::size_t i = 0; i < data.size() && i < QLX_DATA_SIZE; ++i)
        block[3 + i] = data[i];
    QlxFrame f{};
    BuildQlxFrameFrom(src, dst, block, f);
    return {f.begin(), f.end()};
}

// A status reply from PID 0x75 at unit 1 to the panel.
inline Bytes StatusReply(uint8_t status = 0x02) {
    return QlxBytes(0x75, PID_PANEL, 1, 11, {status});
}

inline Bytes BelIoBytes(uint16_t value, uint8_t addr = 0x73) {
    BelIoFrame f{};
    BuildBelIoFrame(addr, value, f);
    return {f.begin(), f.end()};
}

inline Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Ends whatever frame the receiver may be inside and leaves it idle.
inline Bytes Resync() {
    Bytes b(40, QLX_END2);
    b.push_back(BELIO_END);
    return b;
}

}  // namespace frametest
