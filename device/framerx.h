// Finding QlxFrames and BelIoFrames in the received byte stream.
//
// Between frames every byte but the two start bytes (0x16, 0x07) is skipped;
// inside a frame start bytes are data; a frame ends only at its end byte at or
// after its nominal last position (0x0A at 31 or later, 0x04 at 7 or later)
// and is then checked on its first 32 (or 8) bytes. There is no time-out on an
// incomplete frame. Each byte also adds its debug text: "[%02X]", with "-"
// before QlxFrame bytes 2, 7, 28 and 30 and BelIoFrame bytes 1, 4, 5 and 7.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "device/frames.h"

// Tells whether the value bytes of a QlxFrame are secret (a password
// parameter): given the source, destination, unit, command and data bytes 0
// and 1, true hides data bytes 2 to 19 and the check value in every debug
// text as "[**]". Each port has its own (its link's password records, see
// PasswordFrameTest); an empty test hides nothing.
struct QlxSecretTest {
    using Test = bool (*)(const void* context, uint8_t src, uint8_t dst, uint8_t unit, uint8_t cmd, uint8_t data0,
                          uint8_t data1);
    Test test = nullptr;
    const void* context = nullptr;  // handed to test: what it looks the records up in

    // Asks about a frame whose first bytes up to data byte 1 are in place.
    bool operator()(const uint8_t* frame) const;
};
bool IsQlxFrameSecret(std::span<const uint8_t, QLX_FRAME_SIZE> frame, const QlxSecretTest& secret);

// The debug text of a whole frame, as the receiver writes it byte by byte;
// a secret frame's value bytes as "[**]".
void AppendQlxFrameText(std::span<const uint8_t, QLX_FRAME_SIZE> frame, std::string& text, bool secret = false);
void AppendBelIoFrameText(std::span<const uint8_t, BELIO_FRAME_SIZE> frame, std::string& text);
// One byte's debug text ("[16]", "-[C0]", "[**]"), and its length.
void AppendByteText(bool dash, bool hidden, uint8_t byte, std::string& text);
constexpr int ByteTextLength(bool dash) {
    return dash ? 5 : 4;
}

class CFrameAssembler {
public:
    CFrameAssembler() = default;
    // An assembler whose debug text hides what secret calls secret.
    explicit CFrameAssembler(QlxSecretTest secret) : m_Secret(secret) {}
    const QlxSecretTest& SecretTest() const { return m_Secret; }
    // Between frames only (the thread that feeds it).
    void SetSecretTest(QlxSecretTest secret) { m_Secret = secret; }

    enum Event {
        RX_NONE,        // byte taken (or dropped), no frame ended
        RX_QLX_GOOD,    // a QlxFrame ended and passed its check: QlxFrameBuffer()
        RX_QLX_BAD,     // a QlxFrame ended and failed: code
        RX_BELIO_GOOD,  // a BelIoFrame ended and passed: BelIoFrameBuffer()
        RX_BELIO_BAD,   // a BelIoFrame ended and failed: code
    };
    struct Result {
        Event event = RX_NONE;
        int code = FRAME_OK;
        // The byte's debug text: whether it has one, with a "-" before it,
        // as "[**]" instead of its value.
        bool shown = false;
        bool dash = false;
        bool hidden = false;
    };

    // Takes one byte; appends its debug text (if any) to text.
    Result Feed(uint8_t byte, std::string& text);
    // The same, the byte's debug text only told in the result.
    Result Feed(uint8_t byte);

    // The debug text of a byte taken by FeedRun: 0 (none), or RX_MARK_SHOWN
    // with RX_MARK_DASH and RX_MARK_HIDDEN as Result's dash and hidden.
    static constexpr uint8_t RX_MARK_SHOWN = 0x01;
    static constexpr uint8_t RX_MARK_DASH = 0x02;
    static constexpr uint8_t RX_MARK_HIDDEN = 0x04;
    // Takes the bytes up to and including the first that ends a frame (all
    // of them when none does), as Feed would one by one: marks[i] gets byte
    // i's debug text, `ended` the event and code of the last byte taken (its
    // shown, dash and hidden are not set). Returns how many were taken, at
    // least one when bytes is not empty.
    std::size_t FeedRun(std::span<const uint8_t> bytes, uint8_t* marks, Result& ended);

    bool QlxRxActive() const { return m_bQlxRxActive; }
    bool BelIoRxActive() const { return m_bBelIoRxActive; }
    // Index of the next byte within the frame being assembled (saturates).
    uint32_t Position() const { return m_nPos; }
    const QlxFrame& QlxFrameBuffer() const { return m_QlxBuf; }
    const BelIoFrame& BelIoFrameBuffer() const { return m_BelIoBuf; }

private:
    void Advance();
    void AdvanceBy(std::size_t count);
    void Start(uint8_t byte);  // a start byte between frames
    std::size_t TakeQlxRun(std::span<const uint8_t> bytes, uint8_t* marks, Result& ended);
    std::size_t TakeBelIoRun(std::span<const uint8_t> bytes, uint8_t* marks, Result& ended);

    QlxFrame m_QlxBuf{};
    BelIoFrame m_BelIoBuf{};
    uint32_t m_nPos = 0;
    bool m_bQlxRxActive = false;
    bool m_bBelIoRxActive = false;
    bool m_bSecret = false;
    QlxSecretTest m_Secret;
};
