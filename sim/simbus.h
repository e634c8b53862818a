// Simulated bus peers on a pseudo-terminal or on an in-process line.
//
// CSimBus owns the master side of a pty; the panel opens the slave side as
// its serial port. In-process, the bus registers a line of the serial layer
// under a device name instead, and the panel's port opens that: the same
// peers without a pseudo-terminal. Every byte the panel sends goes through the same receive
// assembly as the panel's own; every frame found is recorded with its time
// and handed to the reply function registered for its destination and
// command. Replies go out through a timed queue, so faults (a bad check
// value, noise, a frame split over several writes, a late or a missing
// reply) can be applied on the way.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "device/framerx.h"
#include "device/frames.h"

class CInProcessLine;

namespace sim {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

// One frame the panel sent, as the sim received it.
struct RecordedFrame {
    Clock::time_point time;
    bool belIo = false;    // BelIoFrame (8 bytes) rather than QlxFrame (32 bytes)
    int check = FRAME_OK;  // the frame check's result
    Bytes bytes;           // the assembled bytes (32 or 8)
    uint64_t stamp = 0;    // what the bus's stamp gave when the frame came (none: 0)
    uint8_t Dst() const { return belIo ? 0 : bytes[QLX_POS_DST]; }
    uint8_t Cmd() const { return belIo ? 0 : bytes[QLX_POS_CMD]; }
    uint8_t Unit() const { return belIo ? 0 : bytes[QLX_POS_UNIT]; }
};

// A good request handed to a reply function: the frame and its fields.
struct Request {
    QlxFrame frame{};
    uint8_t Src() const { return frame[QLX_POS_SRC]; }
    uint8_t Dst() const { return frame[QLX_POS_DST]; }
    uint8_t Unit() const { return frame[QLX_POS_UNIT]; }
    uint8_t Cmd() const { return frame[QLX_POS_CMD]; }
    uint8_t Data(std::size_t i) const { return i < QLX_DATA_SIZE ? frame[QLX_POS_DATA + i] : 0; }
};

// The reply of the addressee: source and destination swapped, same unit.
QlxFrame MakeReply(const Request& req, uint8_t cmd, const Bytes& data = {});
// Any QlxFrame from src to dst.
QlxFrame MakeFrame(uint8_t src, uint8_t dst, uint8_t unit, uint8_t cmd, const Bytes& data = {});
Bytes ToBytes(const QlxFrame& f);
// A name or version text in its 18-byte field (zero-filled).
Bytes Text18(const std::string& s);
// A 32-bit value little-endian at `at`, growing the data as needed.
void PutLE32(Bytes& b, std::size_t at, uint32_t v);
Bytes ToBytes(const BelIoFrame& f);

// A reply function returns the frames to send back (none: no reply).
using ReplyFn = std::function<std::vector<QlxFrame>(const Request&)>;
// The remote-I/O peer: given the received output word, the input word to
// send back, or none for no reply.
using BelIoFn = std::function<std::optional<uint16_t>(uint16_t outputWord)>;

enum class FaultKind {
    BadCrc,  // the reply's check value is spoiled
    Noise,   // noise bytes (none of them 0x16 or 0x07) go out before the reply
    Split,   // the reply goes out in pieces of `param` bytes, 2 ms apart
    Late,    // the reply goes out `param` ms late
    Drop,    // no reply at all
};

// A fault for the replies to frames matching dst and cmd (-1: any), applied
// `count` times (-1: until cleared).
struct FaultRule {
    FaultKind kind;
    int dst = -1;
    int cmd = -1;
    int count = 1;
    int param = 0;
};

class CSimBus {
public:
    CSimBus();
    ~CSimBus();
    CSimBus(const CSimBus&) = delete;
    CSimBus& operator=(const CSimBus&) = delete;

    // Opens a pty pair and starts the bus thread. With a link path, a
    // symbolic link to the slave is made there (replacing an old link).
    bool Open(const std::string& linkPath = {});
    // Registers an in-process line under the name (empty: a name of its
    // own) and starts the bus thread; SlavePath is then the line's name.
    bool OpenInProcess(const std::string& name = {});
    // Stops the thread and closes the pty or the line: the panel's port
    // vanishes.
    void Close();
    bool IsOpen() const { return m_master >= 0 || m_line != nullptr; }
    // The device the panel opens, e.g. /dev/pts/7 (or the in-process line's name).
    const std::string& SlavePath() const { return m_slavePath; }
    // In-process only: every byte the panel sent has been dealt with, no
    // reply is on its way, and the panel has read every byte sent to it.
    bool Quiet() const;
    // In-process only: the bytes sent to the panel that it has not read yet.
    std::size_t UnreadByPanel() const;

    // Reply functions, by destination and command (-1: every command of
    // that destination); the exact command wins over -1.
    void OnRequest(uint8_t dst, int cmd, ReplyFn fn);
    void OnBelIo(BelIoFn fn);
    // Reply delay for every reply (the peer's turn-around), default 1 ms.
    void SetReplyDelay(std::chrono::milliseconds d);

    void AddFault(const FaultRule& rule);
    void ClearFaults();

    // Sends bytes to the panel now, unasked (frames, noise, anything).
    void Inject(const Bytes& bytes);

    // Each frame recorded from now on carries what stamp gives when it
    // comes (a test on the manual clock: its time); before the bus runs.
    void StampFramesWith(std::function<uint64_t()> stamp);
    // Every frame the panel sent so far, in order.
    std::vector<RecordedFrame> Recorded() const;
    // How many there are, and those from index `from` on (for a long run,
    // where copying the whole record each time would cost the most).
    std::size_t RecordedCount() const;
    std::vector<RecordedFrame> RecordedSince(std::size_t from) const;
    void ClearRecorded();
    // The record so far, taken out at once: the bus starts a new one.
    std::vector<RecordedFrame> TakeRecorded();
    // Waits until at least n frames were recorded, or the timeout passed.
    bool WaitForFrames(std::size_t n, std::chrono::milliseconds timeout) const;
    // Bytes that went out to the panel so far, and the writes that took them
    // (a reply in pieces takes one a piece, however late the bus is).
    std::size_t BytesSent() const;
    std::size_t WritesSent() const;
    // What the bus made of the panel's last frame of one kind (QlxFrame or
    // BelIoFrame), for a test that steps the panel on its own clock and waits
    // between steps for an answer that is on time. Ordered from no answer to
    // the most timely one: of several replies to one frame, the most timely
    // counts.
    enum class Answer {
        NotTaken,  // the bus has not received and dealt with every frame yet
        None,      // no answer: a silent peer, a dropped reply, a frame it could not read
        Late,      // the answer was made late on purpose by a fault rule
        OnTime,    // the answer goes out after the normal reply delay
    };
    // The answer to the panel's last frame of that kind, once the bus has
    // dealt with `frames` frames of it in all.
    Answer AnswerTo(bool belIo, std::size_t frames) const;
    // In-process only: every byte the panel sent has been dealt with, and
    // the last frame of the kind (a BelIoFrame or a QlxFrame) was left
    // unanswered: no reply to it is on its way, however long one waits.
    bool LastOfKindUnanswered(bool belIo) const;

private:
    struct Outgoing {
        Clock::time_point due;
        Bytes bytes;
    };

    void Run();
    // Bytes from the panel through the receive assembly.
    void Receive(CFrameAssembler& rx, const uint8_t* buf, std::size_t n);
    // Bytes out to the panel; how many went (a full pty takes fewer).
    std::size_t Put(const Bytes& bytes);
    void HandleFrame(bool belIo, int check, const uint8_t* bytes, std::size_t n);
    // Records the frame and queues its replies: the answer it gave.
    Answer AnswerFrame(bool belIo, int check, const uint8_t* bytes, std::size_t n);
    // None when a fault dropped the reply, Late when one delayed it.
    Answer QueueReply(uint8_t dst, uint8_t cmd, Bytes reply);
    void Schedule(Clock::time_point due, Bytes bytes);  // m_mutex held
    void Wake();

    int m_master = -1;
    std::shared_ptr<CInProcessLine> m_line;  // in-process instead of the pty
    int m_slave = -1;                        // kept open so the pty lives while the panel reopens
    int m_wake[2] = {-1, -1};
    std::string m_slavePath;
    std::string m_linkPath;
    std::thread m_thread;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_recordedCv;
    std::map<std::pair<uint8_t, int>, ReplyFn> m_replies;
    BelIoFn m_belIo;
    std::chrono::milliseconds m_replyDelay{1};
    std::vector<FaultRule> m_faults;
    std::vector<RecordedFrame> m_recorded;
    std::function<uint64_t()> m_stamp;
    std::deque<Outgoing> m_out;  // ordered by due time
    std::size_t m_bytesSent = 0;
    std::size_t m_writesSent = 0;
    std::size_t m_framesOfKind[2] = {0, 0};  // QlxFrames, BelIoFrames; never cleared
    Answer m_lastAnswer[2] = {Answer::None, Answer::None};
    Bytes m_inbox;             // in-process: bytes from the panel not yet taken
    bool m_inboxBusy = false;  // in-process: taken bytes still being dealt with
};

}  // namespace sim
