/*
 * Computes the check value one byte at a time through a table built at compile time, with the
 * register held by the caller: Init once, Update over the pieces in order, then Final.
 */
#include "device/crc16.h"

#include <array>

namespace {

constexpr uint16_t kPolyReflected = 0x8408;

constexpr std::array<uint16_t, 256> MakeTable() {
    std::array<uint16_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
        uint16_t r = static_cast<uint16_t>(i);
        for (int bit = 0; bit < 8; ++bit)
            r = (r & 1u) ? static_cast<uint16_t>((r >> 1) ^ kPolyReflected) : static_cast<uint16_t>(r >> 1);
        t[i] = r;
    }
    return t;
}

constexpr std::array<uint16_t, 256> kTable = MakeTable();

}  // namespace

void Crc16Init(uint16_t& reg) {
    reg = 0xFFFF;
}

void Crc16Update(uint16_t& reg, std::span<const uint8_t> bytes) {
    uint16_t r = reg;
    for (uint8_t b : bytes)
        r = static_cast<uint16_t>((r >> 8) ^ kTable[(r ^ b) & 0xFFu]);
    reg = r;
}

// The complement is stored back into the register, so further bytes need a new Init first.
uint16_t Crc16Final(uint16_t& reg) {
    reg = static_cast<uint16_t>(~reg);
    return reg;
}

uint16_t Crc16(std::span<const uint8_t> bytes) {
    uint16_t reg;
    Crc16Init(reg);
    Crc16Update(reg, bytes);
    return Crc16Final(reg);
}
