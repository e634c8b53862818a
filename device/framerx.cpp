#include "device/framerx.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// An endless frame (no end byte) keeps counting without wrapping around.
constexpr uint32_t kMaxPosition = 0x7FFFFFFF;

constexpr bool QlxDashBefore(std::size_t pos) {
    return pos == QLX_POS_TYPE || pos == QLX_POS_CMD || pos == QLX_POS_CRC_HI || pos == QLX_POS_END1;
}

constexpr bool BelIoDashBefore(std::size_t pos) {
    return pos == BELIO_POS_ADDR || pos == BELIO_POS_SEP || pos == BELIO_POS_CRC_HI || pos == BELIO_POS_END;
}

// Data bytes 2..19 and the check value carry the secret.
constexpr bool QlxSecretPosition(std::size_t pos) {
    return pos >= QLX_POS_DATA + 2 && pos <= QLX_POS_CRC_LO;
}

constexpr uint8_t Mark(bool dash, bool hidden) {
    return static_cast<uint8_t>(CFrameAssembler::RX_MARK_SHOWN | (dash ? CFrameAssembler::RX_MARK_DASH : 0) |
                                (hidden ? CFrameAssembler::RX_MARK_HIDDEN : 0));
}

// The debug-text marks of the positions of a frame, as Feed gives them.
constexpr std::array<uint8_t, QLX_FRAME_SIZE> QlxMarks(bool secret) {
    std::array<uint8_t, QLX_FRAME_SIZE> marks{};
    for (std::size_t pos = 0; pos < QLX_FRAME_SIZE; ++pos)
        marks[pos] = Mark(QlxDashBefore(pos), secret && QlxSecretPosition(pos));
    return marks;
}
constexpr std::array<uint8_t, QLX_FRAME_SIZE> kQlxMarks = QlxMarks(false);
constexpr std::array<uint8_t, QLX_FRAME_SIZE> kQlxSecretMarks = QlxMarks(true);
constexpr std::array<uint8_t, BELIO_FRAME_SIZE> kBelIoMarks = [] {
    std::array<uint8_t, BELIO_FRAME_SIZE> marks{};
    for (std::size_t pos = 0; pos < BELIO_FRAME_SIZE; ++pos)
        marks[pos] = Mark(BelIoDashBefore(pos), false);
    return marks;
}();

// The bytes up to and including the first `value`, or all of them.
std::size_t UpToAndWith(std::span<const uint8_t> bytes, uint8_t value) {
    const void* at = std::memchr(bytes.data(), value, bytes.size());
    return at == nullptr ? bytes.size() : static_cast<std::size_t>(static_cast<const uint8_t*>(at) - bytes.data()) + 1;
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
    } else if (byte == QLX_START || byte == BELIO_START) {
        Start(byte);
        r.shown = true;
    }
    return r;
}

void CFrameAssembler::Start(uint8_t byte) {
    if (byte == QLX_START) {
        m_bQlxRxActive = true;
        m_bSecret = false;
        m_QlxBuf[0] = byte;
    } else {
        m_bBelIoRxActive = true;
        m_BelIoBuf[0] = byte;
    }
    m_nPos = 1;
}

// ---- a run of bytes at a time ------------------------------------------------------
// FeedRun does what Feed does byte by byte, with the work that is the same
// for a whole stretch done once: between frames it looks for the next start
// byte (every other byte is skipped without a text); inside a frame the bytes
// before its last position cannot end it (an end byte counts only at or after
// that position), so they are copied as a whole and their marks taken from
// the positions' table (the secret test asked, as by Feed, once the bytes it
// reads are in); from the last position on it looks for the end byte, and
// only the last position itself lies in the buffer.

void CFrameAssembler::AdvanceBy(std::size_t count) {
    m_nPos = count >= kMaxPosition - m_nPos ? kMaxPosition : m_nPos + static_cast<uint32_t>(count);
}

std::size_t CFrameAssembler::FeedRun(std::span<const uint8_t> bytes, uint8_t* marks, Result& ended) {
    ended = Result{};
    std::size_t taken = 0;
    while (taken < bytes.size() && ended.event == RX_NONE) {
        const std::span<const uint8_t> rest = bytes.subspan(taken);
        if (m_bQlxRxActive) {
            taken += TakeQlxRun(rest, marks + taken, ended);
        } else if (m_bBelIoRxActive) {
            taken += TakeBelIoRun(rest, marks + taken, ended);
        } else {
            std::size_t skipped = 0;
            while (skipped < rest.size() && rest[skipped] != QLX_START && rest[skipped] != BELIO_START)
                marks[taken + skipped++] = 0;
            taken += skipped;
            if (skipped < rest.size()) {
                Start(rest[skipped]);
                marks[taken++] = RX_MARK_SHOWN;
            }
        }
    }
    return taken;
}

std::size_t CFrameAssembler::TakeQlxRun(std::span<const uint8_t> bytes, uint8_t* marks, Result& ended) {
    if (m_nPos < QLX_POS_END2) {
        const std::size_t from = m_nPos;
        const std::size_t run = std::min(bytes.size(), QLX_POS_END2 - from);
        std::copy_n(bytes.data(), run, m_QlxBuf.data() + from);
        if (from <= QLX_POS_DATA + 2 && QLX_POS_DATA + 2 < from + run)
            m_bSecret = m_Secret(m_QlxBuf.data());
        std::copy_n((m_bSecret ? kQlxSecretMarks : kQlxMarks).data() + from, run, marks);
        m_nPos += static_cast<uint32_t>(run);
        return run;
    }
    const std::size_t run = UpToAndWith(bytes, QLX_END2);
    if (m_nPos < QLX_FRAME_SIZE)
        m_QlxBuf[m_nPos] = bytes[0];
    std::fill_n(marks, run, RX_MARK_SHOWN);
    AdvanceBy(run);
    if (bytes[run - 1] == QLX_END2) {
        ended.code = CheckQlxFrame(m_QlxBuf);
        ended.event = ended.code == FRAME_OK ? RX_QLX_GOOD : RX_QLX_BAD;
        m_bQlxRxActive = false;
    }
    return run;
}

std::size_t CFrameAssembler::TakeBelIoRun(std::span<const uint8_t> bytes, uint8_t* marks, Result& ended) {
    if (m_nPos < BELIO_POS_END) {
        const std::size_t from = m_nPos;
        const std::size_t run = std::min(bytes.size(), BELIO_POS_END - from);
        std::copy_n(bytes.data(), run, m_BelIoBuf.data() + from);
        std::copy_n(kBelIoMarks.data() + from, run, marks);
        m_nPos += static_cast<uint32_t>(run);
        return run;
    }
    const std::size_t run = UpToAndWith(bytes, BELIO_END);
    std::fill_n(marks, run, RX_MARK_SHOWN);
    if (m_nPos < BELIO_FRAME_SIZE) {
        m_BelIoBuf[m_nPos] = bytes[0];
        marks[0] = kBelIoMarks[m_nPos];
    }
    AdvanceBy(run);
    if (bytes[run - 1] == BELIO_END) {
        ended.code = CheckBelIoFrame(m_BelIoBuf);
        ended.event = ended.code == FRAME_OK ? RX_BELIO_GOOD : RX_BELIO_BAD;
        m_bBelIoRxActive = false;
    }
    return run;
}
