// CRC-16/X-25 check value of the bus frames: reflected polynomial 0x8408,
// initial register 0xFFFF, final complement, computed with a 256-entry table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// register := 0xFFFF
void Crc16Init(uint16_t& reg);
// For each byte b: register := (register >> 8) ^ T[(register ^ b) & 0xFF].
void Crc16Update(uint16_t& reg, std::span<const uint8_t> bytes);
// register := ~register; returns the check value (its low 16 bits).
uint16_t Crc16Final(uint16_t& reg);

// Init, Update over the bytes, Final in one call.
uint16_t Crc16(std::span<const uint8_t> bytes);
