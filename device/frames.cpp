/*
 * Builds and checks the two fixed-size frame kinds, QlxFrame with 32 bytes and BelIoFrame with 8.
 * Both carry a CRC-16 stored high byte first, computed by the builders once the covered bytes are
 * in place and recomputed by the checks. CFrameAssembler hands its buffers to the checks when an
 * end byte closes a frame.
 */
#include "device/frames.h"

#include <algorithm>

#include "device/crc16.h"

namespace {

// The check value over the covered bytes against the stored high/low bytes.
bool CrcMatches(std::span<const uint8_t> covered, uint8_t storedHi, uint8_t storedLo) {
    const uint16_t crc = Crc16(covered);
    return static_cast<uint8_t>(crc >> 8) == storedHi && static_cast<uint8_t>(crc & 0xFF) == storedLo;
}

}  // namespace

int BuildQlxFrameFrom(uint8_t source, uint8_t destination, std::span<const uint8_t, QLX_BLOCK_SIZE> block,
                      std::span<uint8_t, QLX_FRAME_SIZE> frame) {
    frame[QLX_POS_START] = QLX_START;
    frame[QLX_POS_HEADER] = QLX_HEADER;
    frame[QLX_POS_TYPE] = QLX_TYPE;
    frame[QLX_POS_SRC] = source;
    frame[QLX_POS_DST] = destination;
    std::copy(block.begin(), block.end(), frame.begin() + QLX_POS_RESERVED);
    // The check value covers bytes 2 to 27, from the type to the end of the block, so source,
    // destination and block must be written before it. The start and header bytes are not covered.
    const uint16_t crc = Crc16(frame.subspan<QLX_POS_TYPE, QLX_POS_CRC_HI - QLX_POS_TYPE>());
    frame[QLX_POS_CRC_HI] = static_cast<uint8_t>(crc >> 8);
    frame[QLX_POS_CRC_LO] = static_cast<uint8_t>(crc & 0xFF);
    frame[QLX_POS_END1] = QLX_END1;
    frame[QLX_POS_END2] = QLX_END2;
    return 0;
}

// The fixed bytes are compared before the CRC and the first mismatch decides the code. A received
// frame whose end byte came late, say at position 40, fails with FRAME_ERR_END2 if its earlier
// fixed bytes are right, as byte 31 was something else.
int CheckQlxFrame(std::span<const uint8_t, QLX_FRAME_SIZE> frame) {
    if (frame[QLX_POS_START] != QLX_START)
        return FRAME_ERR_START;
    if (frame[QLX_POS_HEADER] != QLX_HEADER)
        return FRAME_ERR_HEADER;
    if (frame[QLX_POS_TYPE] != QLX_TYPE)
        return FRAME_ERR_TYPE;
    if (frame[QLX_POS_END1] != QLX_END1)
        return FRAME_ERR_END1;
    if (frame[QLX_POS_END2] != QLX_END2)
        return FRAME_ERR_END2;
    if (!CrcMatches(frame.subspan<QLX_POS_TYPE, QLX_POS_CRC_HI - QLX_POS_TYPE>(), frame[QLX_POS_CRC_HI],
                    frame[QLX_POS_CRC_LO]))
        return FRAME_ERR_CRC;
    return FRAME_OK;
}

int BuildBelIoFrame(uint8_t address, uint16_t value, std::span<uint8_t, BELIO_FRAME_SIZE> frame) {
    frame[BELIO_POS_START] = BELIO_START;
    frame[BELIO_POS_ADDR] = address;
    frame[BELIO_POS_VALUE_HI] = static_cast<uint8_t>(value >> 8);
    frame[BELIO_POS_VALUE_LO] = static_cast<uint8_t>(value & 0xFF);
    frame[BELIO_POS_SEP] = BELIO_SEP;
    // Unlike in a QlxFrame, the start byte is covered too: bytes 0 to 4.
    const uint16_t crc = Crc16(frame.subspan<0, BELIO_POS_CRC_HI>());
    frame[BELIO_POS_CRC_HI] = static_cast<uint8_t>(crc >> 8);
    frame[BELIO_POS_CRC_LO] = static_cast<uint8_t>(crc & 0xFF);
    frame[BELIO_POS_END] = BELIO_END;
    return 0;
}

// Address and value are not judged here, and a CRC mismatch gives the same code as for a QlxFrame.
int CheckBelIoFrame(std::span<const uint8_t, BELIO_FRAME_SIZE> frame) {
    if (frame[BELIO_POS_START] != BELIO_START)
        return FRAME_ERR_BEL_START;
    if (frame[BELIO_POS_SEP] != BELIO_SEP)
        return FRAME_ERR_BEL_SEP;
    if (frame[BELIO_POS_END] != BELIO_END)
        return FRAME_ERR_BEL_END;
    if (!CrcMatches(frame.subspan<0, BELIO_POS_CRC_HI>(), frame[BELIO_POS_CRC_HI], frame[BELIO_POS_CRC_LO]))
        return FRAME_ERR_CRC;
    return FRAME_OK;
}
