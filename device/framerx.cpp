#include "device/framerx.h"

namespace {

// An endless frame (no end byte) keeps counting without wrapping around.
constexpr uint32_t kMaxPosition = 0x7FFFFFFF;

bool QlxDashBefore(uint32_t pos) {
    return pos == QLX_POS_TYPE || pos == QLX_POS_CMD || pos == QLX_POS_CRC_HI || pos == QLX_POS_END1;
}

bool BelIoDashBefore(uint32_t pos) {
    return pos == BELIO_POS_ADDR || pos == BELIO_POS_SEP || pos == BELIO_POS_CRC_HI || pos == BELIO_POS_END;
}

// Data bytes 2..19 and the check value carry the secret.
bool QlxSecretPosition(uint32_t pos) {
    return pos >= QLX_POS_DATA + 2 && pos <= QLX_POS_CRC_LO;
}

}  // namespace

void AppendByteText(bool dash, bool hidden, uint8_t byte, std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    if (dash)
        text += '-';
    if (hidden) {
        text += "[**]";
        return;
    }
    const char b[4] = {'[', kHex[byte >> 4], kHex[byte & 0x0F], ']'};
    text.append(b, 4);
}

bool QlxSecretTest::operator()(const uint8_t* f) const {
    return test != nullptr && test(context, f[QLX_POS_SRC], f[QLX_POS_DST], f[QLX_POS_UNIT], f[QLX_POS_CMD],
                                   f[QLX_POS_DATA], f[QLX_POS_DATA + 1]);
}

bool IsQlxFrameSecret(std::span<const uint8_t, QLX_FRAME_SIZE> frame, const QlxSecretTest& secret) {
    return secret(frame.data());
}

void AppendQlxFrameText(std::span<const uint8_t, QLX_FRAME_SIZE> frame, std::string& text, bool secret) {
    for (uint32_t i = 0; i < QLX_FRAME_SIZE; ++i)
        AppendByteText(QlxDashBefore(i), secret && QlxSecretPosition(i), frame[i], text);
}

void AppendBelIoFrameText(std::span<const uint8_t, BELIO_FRAME_SIZE> frame, std::string& text) {
    for (uint32_t i = 0; i < BELIO_FRAME_SIZE; ++i)
        AppendByteText(BelIoDashBefore(i), false, frame[i], text);
}

void CFrameAssembler::Advance() {
    if (m_nPos < kMaxPosition)
        ++m_nPos;
}

CFrameAssembler::Result CFrameAssembler::Feed(uint8_t byte, std::string& text) {
    const Result r = Feed(byte);
    if (r.shown)
        AppendByteText(r.dash, r.hidden, byte, text);
    return r;
}

CFrameAssembler::Result CFrameAssembler::Feed(uint8_t byte) {
    Result r;
    if (m_bQlxRxActive) {
        if (m_nPos < QLX_FRAME_SIZE)
            m_QlxBuf[m_nPos] = byte;
        if (m_nPos == QLX_POS_DATA + 2)
            m_bSecret = m_Secret(m_QlxBuf.data());
        r.shown = true;
        r.dash = QlxDashBefore(m_nPos);
        r.hidden = m_bSecret && QlxSecretPosition(m_nPos);
        if (m_nPos >= QLX_POS_END2 && byte == QLX_END2) {
            r.code = CheckQlxFrame(m_QlxBuf);
            r.event = r.code == FRAME_OK ? RX_QLX_GOOD : RX_QLX_BAD;
            m_bQlxRxActive = false;
        }
        Advance();
    } else if (m_bBelIoRxActive) {
        if (m_nPos < BELIO_FRAME_SIZE)
            m_BelIoBuf[m_nPos] = byte;
        r.shown = true;
        r.dash = BelIoDashBefore(m_nPos);
        if (m_nPos >= BELIO_POS_END && byte == BELIO_END) {
            r.code = CheckBelIoFrame(m_BelIoBuf);
            r.event = r.code == FRAME_OK ? RX_BELIO_GOOD : RX_BELIO_BAD;
            m_bBelIoRxActive = false;
        }
        Advance();
    } else if (byte == QLX_START) {
        m_bQlxRxActive = true;
        m_bSecret = false;
        m_QlxBuf[0] = byte;
        m_nPos = 1;
        r.shown = true;
    } else if (byte == BELIO_START) {
        m_bBelIoRxActive = true;
        m_BelIoBuf[0] = byte;
        m_nPos = 1;
        r.shown = true;
    }
    return r;
}
