#include "device/crc16.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Bit-at-a-time form of the same check value, independent of the table.
uint16_t BitwiseX25(const std::vector<uint8_t>& bytes) {
    uint16_t r = 0xFFFF;
    for (uint8_t b : bytes) {
        r ^= b;
        for (int i = 0; i < 8; ++i)
            r = (r & 1) ? static_cast<uint16_t>((r >> 1) ^ 0x8408) : static_cast<uint16_t>(r >> 1);
    }
    return static_cast<uint16_t>(~r);
}

std::vector<uint8_t> Bytes(const std::string& s) {
    return {s.begin(), s.end()};
}

TEST(Crc16, KnownVectors) {
    struct Case {
        std::vector<uint8_t> input;
        uint16_t expected;
    } cases[] = {
        {Bytes("123456789"), 0x906E},  // the standard's published check value
        {{}, 0x0000},                  // nothing covered: 0xFFFF complemented
        // The covered bytes of the status request to PID 0x75 at unit 1.
        {{0x01, 0x71, 0x75, 0x00, 0x01, 0x0B, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0x2B5C},
        // The covered bytes of the remote-I/O frame carrying 0x2000.
        {{0x07, 0x71, 0x20, 0x00, 0x17}, 0xDE50},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Crc16(c.input), c.expected) << "input size " << c.input.size();
        EXPECT_EQ(BitwiseX25(c.input), c.expected) << "input size " << c.input.size();
    }
}

TEST(Crc16, IncrementalUpdatesEqualOneShot) {
    const auto data = Bytes("123456789");
    for (std::size_t cut = 0; cut <= data.size(); ++cut) {
        uint16_t reg = 0;
        Crc16Init(reg);
        EXPECT_EQ(reg, 0xFFFF);
        Crc16Update(reg, std::span(data).first(cut));
        Crc16Update(reg, std::span(data).subspan(cut));
        EXPECT_EQ(Crc16Final(reg), 0x906E) << "cut at " << cut;
        EXPECT_EQ(reg, 0x906E);  // Final leaves the complemented register
    }
}

TEST(Crc16, TableMatchesBitwiseOnRandomData) {
    std::mt19937 rng(1234);
    for (int round = 0; round < 200; ++round) {
        std::vector<uint8_t> data(rng() % 64);
        for (auto& b : data)
            b = static_cast<uint8_t>(rng());
        ASSERT_EQ(Crc16(data), BitwiseX25(data));
    }
}

TEST(Crc16, ResidueAfterAppendedCheckValue) {
    // Appending the check value low byte first (HDLC order) leaves the fixed
    // residue of this polynomial: 0xF0B8 before the final complement.
    auto data = Bytes("any bus frame");
    const uint16_t crc = Crc16(data);
    data.push_back(static_cast<uint8_t>(crc & 0xFF));
    data.push_back(static_cast<uint8_t>(crc >> 8));
    EXPECT_EQ(Crc16(data), static_cast<uint16_t>(~0xF0B8));
}

}  // namespace
