// The two fixed-length frames of the RS-485 bus.
//
// QlxFrame (32 bytes): 0x16 0xC0 0x01 src dst reserved unit cmd data[20]
//                      crcHi crcLo 0x0D 0x0A; the check value covers bytes 2..27.
// BelIoFrame (8 bytes): 0x07 addr valueHi valueLo 0x17 crcHi crcLo 0x04;
//                      the check value covers bytes 0..4.
// Check values are stored high byte first. Every function works on
// caller-owned buffers of exactly the frame's size and never allocates.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/productid.h"

// A device's bus address is its product id (core/productid.h); these two are
// the fieldbus gateway's and the broadcast address.
constexpr uint8_t ADDR_FIELDBUS = 0x9D;
constexpr uint8_t ADDR_BROADCAST = 0xFF;

constexpr std::size_t QLX_FRAME_SIZE = 32;
constexpr std::size_t QLX_BLOCK_SIZE = 23;  // reserved, unit, command, 20 data bytes
constexpr std::size_t QLX_DATA_SIZE = 20;
constexpr std::size_t BELIO_FRAME_SIZE = 8;

// QlxFrame byte positions.
constexpr std::size_t QLX_POS_START = 0;
constexpr std::size_t QLX_POS_HEADER = 1;
constexpr std::size_t QLX_POS_TYPE = 2;
constexpr std::size_t QLX_POS_SRC = 3;
constexpr std::size_t QLX_POS_DST = 4;
constexpr std::size_t QLX_POS_RESERVED = 5;
constexpr std::size_t QLX_POS_UNIT = 6;
constexpr std::size_t QLX_POS_CMD = 7;
constexpr std::size_t QLX_POS_DATA = 8;
constexpr std::size_t QLX_POS_CRC_HI = 28;
constexpr std::size_t QLX_POS_CRC_LO = 29;
constexpr std::size_t QLX_POS_END1 = 30;
constexpr std::size_t QLX_POS_END2 = 31;

constexpr uint8_t QLX_START = 0x16;
constexpr uint8_t QLX_HEADER = 0xC0;
constexpr uint8_t QLX_TYPE = 0x01;
constexpr uint8_t QLX_END1 = 0x0D;
constexpr uint8_t QLX_END2 = 0x0A;

// BelIoFrame byte positions.
constexpr std::size_t BELIO_POS_START = 0;
constexpr std::size_t BELIO_POS_ADDR = 1;
constexpr std::size_t BELIO_POS_VALUE_HI = 2;
constexpr std::size_t BELIO_POS_VALUE_LO = 3;
constexpr std::size_t BELIO_POS_SEP = 4;
constexpr std::size_t BELIO_POS_CRC_HI = 5;
constexpr std::size_t BELIO_POS_CRC_LO = 6;
constexpr std::size_t BELIO_POS_END = 7;

constexpr uint8_t BELIO_START = 0x07;
constexpr uint8_t BELIO_SEP = 0x17;
constexpr uint8_t BELIO_END = 0x04;

// Results of CheckQlxFrame / CheckBelIoFrame: the first failing test.
enum FrameCheck : int {
    FRAME_OK = 0,
    FRAME_ERR_START = 1,      // QlxFrame byte 0 is not 0x16
    FRAME_ERR_HEADER = 2,     // byte 1 is not 0xC0
    FRAME_ERR_TYPE = 3,       // byte 2 is not 0x01
    FRAME_ERR_END1 = 4,       // byte 30 is not 0x0D
    FRAME_ERR_END2 = 5,       // byte 31 is not 0x0A
    FRAME_ERR_CRC = 6,        // check value differs (both frame kinds)
    FRAME_ERR_BEL_START = 7,  // BelIoFrame byte 0 is not 0x07
    FRAME_ERR_BEL_SEP = 8,    // byte 4 is not 0x17
    FRAME_ERR_BEL_END = 9,    // byte 7 is not 0x04
};

using QlxFrame = std::array<uint8_t, QLX_FRAME_SIZE>;
using BelIoFrame = std::array<uint8_t, BELIO_FRAME_SIZE>;

// Fills the frame from the source and destination addresses and the 23-byte
// block (reserved byte, unit, command, 20 data bytes). The panel's frames
// come from PID_PANEL; a simulated peer gives its own address. Returns 0.
int BuildQlxFrameFrom(uint8_t source, uint8_t destination, std::span<const uint8_t, QLX_BLOCK_SIZE> block,
                      std::span<uint8_t, QLX_FRAME_SIZE> frame);
// Returns FRAME_OK or the first failing test (1..6).
int CheckQlxFrame(std::span<const uint8_t, QLX_FRAME_SIZE> frame);

// Fills the 8-byte remote-I/O frame. Returns 0.
int BuildBelIoFrame(uint8_t address, uint16_t value, std::span<uint8_t, BELIO_FRAME_SIZE> frame);
// Returns FRAME_OK or the first failing test (7, 8, 9, then 6).
int CheckBelIoFrame(std::span<const uint8_t, BELIO_FRAME_SIZE> frame);
