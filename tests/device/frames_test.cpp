/*
 * Tests the building and checking of both frame kinds without the receiver. Builders fill a whole
 * frame and its check value; the tests compare it with known bytes or spoil it and look at the
 * code the checker returns. The order of the checks is part of what is tested, so several cases
 * spoil two things at once and expect the code of the earlier check.
 */
#include "device/frames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// Makes the part of a QlxFrame that the caller supplies, which lands at frame bytes 5 to 27. Short
// data is padded with zeros and anything beyond 20 bytes is dropped.
std::array<uint8_t, QLX_BLOCK_SIZE> Block(uint8_t unit, uint8_t cmd, std::vector<uint8_t> data = {},
                                          uint8_t reserved = 0) {
    std::array<uint8_t, QLX_BLOCK_SIZE> b{};
    b[0] = reserved;
    b[1] = unit;
    b[2] = cmd;
    std::copy_n(data.begin(), std::min<std::size_t>(data.size(), QLX_DATA_SIZE), b.begin() + 3);
    return b;
}

QlxFrame StatusRequest() {
    QlxFrame f{};
    // EXPECT is needed here because the ASSERT macros return without a value and so do not compile
    // in a function that returns a frame.
    EXPECT_EQ(BuildQlxFrameFrom(PID_PANEL, 0x75, Block(1, 11), f), 0);
    return f;
}

TEST(QlxFrameBuild, StatusRequestToPid75Unit1) {
    const QlxFrame f = StatusRequest();
    // The bytes not listed are zero, which covers the 20 data bytes. The check value 0x2B5C is
    // stored high byte first, at 28 and 29.
    QlxFrame expected{0x16, 0xC0, 0x01, 0x71, 0x75, 0x00, 0x01, 0x0B};
    expected[28] = 0x2B;
    expected[29] = 0x5C;
    expected[30] = 0x0D;
    expected[31] = 0x0A;
    EXPECT_EQ(f, expected);
    EXPECT_EQ(CheckQlxFrame(f), FRAME_OK);
}

TEST(QlxFrameBuild, UsesGivenSourceAddressAndCopiesBlock) {
    QlxFrame f{};
    f.fill(0xEE);  // every byte is written
    std::vector<uint8_t> data(20);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(0xA0 + i);
    // The block values are all different from each other and from the filler, so a field copied to
    // the wrong place cannot pass by chance.
    BuildQlxFrameFrom(0x9D, ADDR_BROADCAST, Block(3, 0x99, data, 0x5A), f);
    EXPECT_EQ(f[QLX_POS_SRC], 0x9D);
    EXPECT_EQ(f[QLX_POS_DST], 0xFF);
    EXPECT_EQ(f[QLX_POS_RESERVED], 0x5A);
    EXPECT_EQ(f[QLX_POS_UNIT], 3);
    EXPECT_EQ(f[QLX_POS_CMD], 0x99);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), f.begin() + QLX_POS_DATA));
    EXPECT_EQ(CheckQlxFrame(f), FRAME_OK);
}

// The order is start, header, type, first end byte, second end byte, check value. Changing it
// would change the reported code for frames with several faults.
TEST(QlxFrameCheck, FirstFailingTestWins) {
    struct Case {
        const char* what;
        // The lambdas capture nothing, so they convert to plain function pointers.
        void (*spoil)(QlxFrame&);
        int expected;
    } cases[] = {
        {"start", [](QlxFrame& f) { f[0] = 0x17; }, FRAME_ERR_START},
        {"start and check value",
         [](QlxFrame& f) {
             f[0] = 0;
             f[28] ^= 0xFF;
         },
         FRAME_ERR_START},
        {"header", [](QlxFrame& f) { f[1] = 0xC1; }, FRAME_ERR_HEADER},
        {"header and end",
         [](QlxFrame& f) {
             f[1] = 0;
             f[31] = 0;
         },
         FRAME_ERR_HEADER},
        {"type", [](QlxFrame& f) { f[2] = 0x02; }, FRAME_ERR_TYPE},
        {"end 1", [](QlxFrame& f) { f[30] = 0x0A; }, FRAME_ERR_END1},
        {"end 1 and end 2",
         [](QlxFrame& f) {
             f[30] = 0;
             f[31] = 0;
         },
         FRAME_ERR_END1},
        {"end 2", [](QlxFrame& f) { f[31] = 0x0D; }, FRAME_ERR_END2},
        {"check value bytes swapped", [](QlxFrame& f) { std::swap(f[28], f[29]); }, FRAME_ERR_CRC},
        {"data byte", [](QlxFrame& f) { f[27] ^= 0x01; }, FRAME_ERR_CRC},
        {"reserved byte", [](QlxFrame& f) { f[5] = 0x33; }, FRAME_ERR_CRC},
        {"source", [](QlxFrame& f) { f[3] = 0x73; }, FRAME_ERR_CRC},
    };
    for (const auto& c : cases) {
        // Built anew for each case, so the damage of one case does not reach the next.
        QlxFrame f = StatusRequest();
        c.spoil(f);
        EXPECT_EQ(CheckQlxFrame(f), c.expected) << c.what;
    }
}

// Flips bytes 3 to 29, so the two check value bytes are included. The type byte is covered as well
// but left out, because its own test comes first and gives another code. A CRC detects any single
// flipped bit.
TEST(QlxFrameCheck, EveryCoveredBitFlipFailsTheCheckValue) {
    const QlxFrame good = StatusRequest();
    for (std::size_t pos = QLX_POS_TYPE + 1; pos < QLX_POS_END1; ++pos) {
        for (int bit = 0; bit < 8; ++bit) {
            QlxFrame f = good;
            f[pos] ^= static_cast<uint8_t>(1u << bit);
            ASSERT_EQ(CheckQlxFrame(f), FRAME_ERR_CRC) << "byte " << pos << " bit " << bit;
        }
    }
}

// The reserved byte has no test of its own, but it is covered by the check value. It may differ
// only if the frame is built with it, not if it is changed afterwards.
TEST(QlxFrameCheck, ReservedByteMayHoldAnyValue) {
    for (int v : {0x00, 0x01, 0x7F, 0xFF}) {
        QlxFrame f{};
        BuildQlxFrameFrom(PID_PANEL, 0x73, Block(0, 0x40, {}, static_cast<uint8_t>(v)), f);
        EXPECT_EQ(CheckQlxFrame(f), FRAME_OK) << v;
    }
}

TEST(BelIoFrameBuild, OutputWord2000) {
    BelIoFrame f{};
    EXPECT_EQ(BuildBelIoFrame(0x71, 0x2000, f), 0);
    // The check value 0xDE50 covers the first five bytes, start and separator included, and is
    // stored high byte first as in a QlxFrame.
    EXPECT_EQ(f, (BelIoFrame{0x07, 0x71, 0x20, 0x00, 0x17, 0xDE, 0x50, 0x04}));
    EXPECT_EQ(CheckBelIoFrame(f), FRAME_OK);
}

// The checker does not look at the address itself, so choosing which addresses to accept is left
// to its callers.
TEST(BelIoFrameCheck, AnyAddressPassesWhenCovered) {
    for (int addr : {0x00, 0x71, 0x73, 0xFF}) {
        BelIoFrame f{};
        BuildBelIoFrame(static_cast<uint8_t>(addr), 0x1234, f);
        EXPECT_EQ(f[BELIO_POS_VALUE_HI], 0x12);
        EXPECT_EQ(f[BELIO_POS_VALUE_LO], 0x34);
        EXPECT_EQ(CheckBelIoFrame(f), FRAME_OK) << addr;
    }
}

// The order here is start, separator, end, check value. The end byte lies behind the check value
// but is tested before it, so a frame with both wrong reports the end.
TEST(BelIoFrameCheck, FirstFailingTestWins) {
    struct Case {
        const char* what;
        void (*spoil)(BelIoFrame&);
        int expected;
    } cases[] = {
        {"start", [](BelIoFrame& f) { f[0] = 0x16; }, FRAME_ERR_BEL_START},
        {"start and separator",
         [](BelIoFrame& f) {
             f[0] = 0;
             f[4] = 0;
         },
         FRAME_ERR_BEL_START},
        {"separator", [](BelIoFrame& f) { f[4] = 0x18; }, FRAME_ERR_BEL_SEP},
        {"separator and end",
         [](BelIoFrame& f) {
             f[4] = 0;
             f[7] = 0;
         },
         FRAME_ERR_BEL_SEP},
        {"end", [](BelIoFrame& f) { f[7] = 0x0A; }, FRAME_ERR_BEL_END},
        {"end and check value",
         [](BelIoFrame& f) {
             f[7] = 0;
             f[5] = 0;
         },
         FRAME_ERR_BEL_END},
        {"address changed", [](BelIoFrame& f) { f[1] = 0x72; }, FRAME_ERR_CRC},
        {"value changed", [](BelIoFrame& f) { f[3] = 0x01; }, FRAME_ERR_CRC},
        {"check value bytes swapped", [](BelIoFrame& f) { std::swap(f[5], f[6]); }, FRAME_ERR_CRC},
    };
    for (const auto& c : cases) {
        BelIoFrame f{};
        // Gives the check value bytes 0xDE and 0x50. They differ, so swapping them is a real
        // change.
        BuildBelIoFrame(0x71, 0x2000, f);
        c.spoil(f);
        EXPECT_EQ(CheckBelIoFrame(f), c.expected) << c.what;
    }
}

}  // namespace
