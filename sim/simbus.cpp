/*
 * Plays the simulated peers' end of the bus, either on the master side of a pseudo-terminal or on
 * an in-process line. One thread, Run, turns the panel's bytes into frames; each is recorded, then
 * a readable one goes to the reply function registered for it. The replies pass the fault rules
 * and wait in a queue ordered by due time until Run writes them. Callers on other threads reach
 * the queue, rules, recordings and counters under m_mutex, and a byte on the wake pipe makes Run
 * look at new work.
 */
#include "sim/simbus.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <utility>

#include "device/framerx.h"
#include "platform/serial/inprocessline.h"

namespace sim {

namespace {

void CloseFd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Noise that never starts a frame.
Bytes NoiseBytes(int n) {
    // The table repeats when more bytes are asked for: n = 12 gives all ten, then 0x00 and 0xFF
    // again.
    static const uint8_t kNoise[] = {0x00, 0xFF, 0x0A, 0x0D, 0x04, 0x17, 0xC0, 0x55, 0x01, 0x71};
    Bytes b;
    for (int i = 0; i < n; ++i)
        b.push_back(kNoise[static_cast<std::size_t>(i) % sizeof kNoise]);
    return b;
}

// A negative dst or cmd in the rule matches every value. A count of 0 is a spent rule, while a
// negative count never runs out because QueueReply only decrements positive ones.
bool Matches(const FaultRule& r, int dst, int cmd) {
    return r.count != 0 && (r.dst < 0 || r.dst == dst) && (r.cmd < 0 || r.cmd == cmd);
}

// BelIoFrames are matched by fault rules as destination 0, command 0.
constexpr int kBelIoKey = 0;

}  // namespace

// The block's byte 0 stays 0 and the data starts at byte 3. Data shorter than QLX_DATA_SIZE is
// padded with zeros, longer data is cut without notice.
QlxFrame MakeFrame(uint8_t src, uint8_t dst, uint8_t unit, uint8_t cmd, const Bytes& data) {
    std::array<uint8_t, QLX_BLOCK_SIZE> block{};
    block[1] = unit;
    block[2] = cmd;
    std::copy_n(data.begin(), std::min(data.size(), QLX_DATA_SIZE), block.begin() + 3);
    QlxFrame f{};
    BuildQlxFrameFrom(src, dst, block, f);
    return f;
}

// Source and destination change places, so the reply comes from the addressed peer; the unit is
// kept.
QlxFrame MakeReply(const Request& req, uint8_t cmd, const Bytes& data) {
    return MakeFrame(req.Dst(), req.Src(), req.Unit(), cmd, data);
}

Bytes ToBytes(const QlxFrame& f) {
    return {f.begin(), f.end()};
}

Bytes ToBytes(const BelIoFrame& f) {
    return {f.begin(), f.end()};
}

CSimBus::CSimBus() = default;

CSimBus::~CSimBus() {
    Close();
}

bool CSimBus::Open(const std::string& linkPath) {
    Close();
    char name[128] = {};
    // The bus keeps its own slave descriptor open until Close. On Linux a master whose slave has
    // no opener reports a hang-up, which would make the poll in Run return at once again and again
    // whenever the panel closes its port.
    if (::openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0)
        return false;
    // Raw on the slave from the start, so nothing written before the panel
    // opens its port goes through a line discipline.
    termios tio{};
    if (::tcgetattr(m_slave, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(m_slave, TCSANOW, &tio);
    }
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    ::fcntl(m_master, F_SETFD, FD_CLOEXEC);
    ::fcntl(m_slave, F_SETFD, FD_CLOEXEC);
    if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        CloseFd(m_master);
        CloseFd(m_slave);
        return false;
    }
    m_slavePath = name;
    if (!linkPath.empty()) {
        ::unlink(linkPath.c_str());
        // The old entry at linkPath was removed first because symlink fails on an existing path. A
        // failed link does not fail Open, as the slave path still works; m_linkPath is set only on
        // success, so Close removes only a link made here.
        if (::symlink(m_slavePath.c_str(), linkPath.c_str()) == 0)
            m_linkPath = linkPath;
    }
    m_thread = std::thread([this] { Run(); });
    return true;
}

bool CSimBus::OpenInProcess(const std::string& name) {
    Close();
    static std::atomic<unsigned> serial{0};
    if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    // Without a name, the process id and a counter keep lines apart: process 4021 gets
    // inprocess:simbus-4021-0, then inprocess:simbus-4021-1.
    m_slavePath = !name.empty()
                      ? name
                      : "inprocess:simbus-" + std::to_string(::getpid()) + "-" + std::to_string(serial.fetch_add(1));
    m_line = std::make_shared<CInProcessLine>();
    // The receiver only stores the bytes and wakes the thread, so frames are handled on the bus
    // thread here too. It is set before the line is registered, so that whoever finds the line by
    // name can already send.
    m_line->SetReceiver([this](const uint8_t* data, std::size_t n) {
        {
            std::lock_guard lock(m_mutex);
            m_inbox.insert(m_inbox.end(), data, data + n);
        }
        Wake();
    });
    RegisterInProcessLine(m_slavePath, m_line);
    m_thread = std::thread([this] { Run(); });
    return true;
}

// Always false on a pseudo-terminal, where m_line is null. m_inboxBusy covers the time when Run
// has emptied m_inbox but is still working on its bytes; a reply waiting for its delay counts
// through m_out.
bool CSimBus::Quiet() const {
    std::lock_guard lock(m_mutex);
    return m_line && m_inbox.empty() && !m_inboxBusy && m_out.empty() && m_line->Unread() == 0;
}

std::size_t CSimBus::UnreadByPanel() const {
    std::lock_guard lock(m_mutex);
    return m_line ? m_line->Unread() : 0;
}

// May be called repeatedly, but not from a reply function: those run on the thread that is joined
// here. The thread ends first because it uses the line and descriptors without the lock, and the
// receiver is removed before the wake pipe it writes to is closed.
void CSimBus::Close() {
    if (m_thread.joinable()) {
        const char stop = 'q';
        (void)!::write(m_wake[1], &stop, 1);
        m_thread.join();
    }
    if (m_line) {
        UnregisterInProcessLine(m_slavePath);
        m_line->SetReceiver(nullptr);
        m_line->HangUp();
        m_line.reset();
    }
    CloseFd(m_wake[0]);
    CloseFd(m_wake[1]);
    CloseFd(m_master);
    CloseFd(m_slave);
    if (!m_linkPath.empty())
        ::unlink(m_linkPath.c_str());
    m_linkPath.clear();
    std::lock_guard lock(m_mutex);
    m_out.clear();
}

// A second registration for the same dst and cmd replaces the first. A cmd of -1 serves the
// commands of dst that have no entry of their own.
void CSimBus::OnRequest(uint8_t dst, int cmd, ReplyFn fn) {
    std::lock_guard lock(m_mutex);
    m_replies[{dst, cmd}] = std::move(fn);
}

void CSimBus::OnBelIo(BelIoFn fn) {
    std::lock_guard lock(m_mutex);
    m_belIo = std::move(fn);
}

void CSimBus::SetReplyDelay(std::chrono::milliseconds d) {
    std::lock_guard lock(m_mutex);
    m_replyDelay = d;
}

void CSimBus::AddFault(const FaultRule& rule) {
    std::lock_guard lock(m_mutex);
    m_faults.push_back(rule);
}

void CSimBus::ClearFaults() {
    std::lock_guard lock(m_mutex);
    m_faults.clear();
}

// The bytes bypass the reply delay and the fault rules. Inject only after opening: both open
// methods start with Close, which empties the queue.
void CSimBus::Inject(const Bytes& bytes) {
    {
        std::lock_guard lock(m_mutex);
        Schedule(Clock::now(), bytes);
    }
    Wake();
}

// The function is called with m_mutex held, unlike the reply functions, so it must not call back
// into the bus.
void CSimBus::StampFramesWith(std::function<uint64_t()> stamp) {
    std::lock_guard lock(m_mutex);
    m_stamp = std::move(stamp);
}

std::vector<RecordedFrame> CSimBus::Recorded() const {
    std::lock_guard lock(m_mutex);
    return m_recorded;
}

std::size_t CSimBus::RecordedCount() const {
    std::lock_guard lock(m_mutex);
    return m_recorded.size();
}

std::vector<RecordedFrame> CSimBus::RecordedSince(std::size_t from) const {
    std::lock_guard lock(m_mutex);
    if (from >= m_recorded.size())
        return {};
    return {m_recorded.begin() + static_cast<long>(from), m_recorded.end()};
}

void CSimBus::ClearRecorded() {
    std::lock_guard lock(m_mutex);
    m_recorded.clear();
}

// Reading and clearing under one lock means that no frame can arrive in between and be lost.
// Indexes for RecordedSince and counts for WaitForFrames start again from zero afterwards.
std::vector<RecordedFrame> CSimBus::TakeRecorded() {
    std::lock_guard lock(m_mutex);
    return std::exchange(m_recorded, {});
}

// Returns false on timeout. A frame is recorded before its reply function runs, so success does
// not mean that the answer is queued yet; AnswerTo tells that.
bool CSimBus::WaitForFrames(std::size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_mutex);
    return m_recordedCv.wait_for(lock, timeout, [&] { return m_recorded.size() >= n; });
}

std::size_t CSimBus::BytesSent() const {
    std::lock_guard lock(m_mutex);
    return m_bytesSent;
}

// Counts writes, not replies: a split reply adds one per piece, and a chunk the pty takes in two
// parts adds two.
std::size_t CSimBus::WritesSent() const {
    std::lock_guard lock(m_mutex);
    return m_writesSent;
}

// Once at least `frames` frames of the kind are handled, this gives the answer to the latest one,
// which may be a later frame than the caller's.
CSimBus::Answer CSimBus::AnswerTo(bool belIo, std::size_t frames) const {
    std::lock_guard lock(m_mutex);
    const int kind = belIo ? 1 : 0;
    return m_framesOfKind[kind] < frames ? Answer::NotTaken : m_lastAnswer[kind];
}

bool CSimBus::LastOfKindUnanswered(bool belIo) const {
    std::lock_guard lock(m_mutex);
    const bool handled = m_line && m_inbox.empty() && !m_inboxBusy;
    const int kind = belIo ? 1 : 0;
    return handled && m_framesOfKind[kind] > 0 && m_lastAnswer[kind] == Answer::None;
}

// The caller must hold m_mutex.
void CSimBus::Schedule(Clock::time_point due, Bytes bytes) {
    // Keep the queue in due order; equal times keep their order.
    auto it = std::upper_bound(m_out.begin(), m_out.end(), due,
                               [](Clock::time_point t, const Outgoing& o) { return t < o.due; });
    m_out.insert(it, Outgoing{due, std::move(bytes)});
}

// A write that fails because the pipe is full does no harm, since the bytes already in it make
// poll return.
void CSimBus::Wake() {
    const char w = 'w';
    if (m_wake[1] >= 0)
        (void)!::write(m_wake[1], &w, 1);
}

// Applies every matching rule in the order added, once per reply rather than per request. Drop
// returns at once, so rules after it keep their counts. With a delay of 1 ms, a Late rule of 50
// makes the reply due after 51 ms.
CSimBus::Answer CSimBus::QueueReply(uint8_t dst, uint8_t cmd, Bytes reply) {
    std::lock_guard lock(m_mutex);
    auto due = Clock::now() + m_replyDelay;
    int splitSize = 0;
    Answer answer = Answer::OnTime;
    for (auto& rule : m_faults) {
        if (!Matches(rule, dst, cmd))
            continue;
        if (rule.count > 0)
            --rule.count;
        switch (rule.kind) {
        case FaultKind::Drop:
            return Answer::None;
        case FaultKind::BadCrc:
            // The low check byte sits two before the end in both frame kinds.
            reply[reply.size() - (reply.size() == QLX_FRAME_SIZE ? 3 : 2)] ^= 0x5A;
            break;
        case FaultKind::Noise: {
            Bytes noise = NoiseBytes(rule.param > 0 ? rule.param : 5);
            reply.insert(reply.begin(), noise.begin(), noise.end());
            break;
        }
        case FaultKind::Split:
            splitSize = rule.param > 0 ? rule.param : 1;
            break;
        case FaultKind::Late:
            due += std::chrono::milliseconds(rule.param);
            if (rule.param > 0)
                answer = Answer::Late;
            break;
        }
    }
    if (splitSize <= 0) {
        Schedule(due, std::move(reply));
        return answer;
    }
    // Pieces go out 2 ms apart: 10 bytes with a split size of 4 become 4, 4 and 2 bytes, due at 0,
    // 2 and 4 ms after the first.
    for (std::size_t pos = 0; pos < reply.size(); pos += static_cast<std::size_t>(splitSize)) {
        const auto end = std::min(reply.size(), pos + static_cast<std::size_t>(splitSize));
        Schedule(due, Bytes(reply.begin() + static_cast<long>(pos), reply.begin() + static_cast<long>(end)));
        due += std::chrono::milliseconds(2);
    }
    return answer;
}

// The count rises only after the replies are queued, so a caller who sees it in AnswerTo also sees
// the matching result.
void CSimBus::HandleFrame(bool belIo, int check, const uint8_t* bytes, std::size_t n) {
    const Answer answer = AnswerFrame(belIo, check, bytes, n);
    std::lock_guard lock(m_mutex);
    const int kind = belIo ? 1 : 0;
    ++m_framesOfKind[kind];
    m_lastAnswer[kind] = answer;
}

CSimBus::Answer CSimBus::AnswerFrame(bool belIo, int check, const uint8_t* bytes, std::size_t n) {
    ReplyFn fn;
    BelIoFn belFn;
    {
        std::lock_guard lock(m_mutex);
        m_recorded.push_back(
            RecordedFrame{Clock::now(), belIo, check, Bytes(bytes, bytes + n), m_stamp ? m_stamp() : 0});
        m_recordedCv.notify_all();
        if (check != FRAME_OK)
            return Answer::None;  // a peer does not answer a frame it cannot read
        if (belIo) {
            belFn = m_belIo;
        } else {
            // An entry for the exact command wins over the peer's -1 entry. The function is copied
            // out so that it can be called after the lock is released, even if OnRequest replaces
            // it meanwhile.
            auto it = m_replies.find({bytes[QLX_POS_DST], bytes[QLX_POS_CMD]});
            if (it == m_replies.end())
                it = m_replies.find({bytes[QLX_POS_DST], -1});
            if (it != m_replies.end())
                fn = it->second;
        }
    }
    // Reply functions run without the lock: they may call back into the bus.
    if (belIo) {
        if (!belFn)
            return Answer::None;
        const auto input = belFn(static_cast<uint16_t>(bytes[BELIO_POS_VALUE_HI] << 8 | bytes[BELIO_POS_VALUE_LO]));
        if (!input)
            return Answer::None;
        BelIoFrame f{};
        BuildBelIoFrame(PID_BACKPLANE, *input, f);
        return QueueReply(kBelIoKey, kBelIoKey, ToBytes(f));
    }
    if (!fn)
        return Answer::None;
    Request req;
    std::copy_n(bytes, QLX_FRAME_SIZE, req.frame.begin());
    // The answer is the most timely of the replies (the order of Answer).
    Answer answer = Answer::None;
    for (const QlxFrame& reply : fn(req))
        answer = std::max(answer, QueueReply(req.Dst(), req.Cmd(), ToBytes(reply)));
    return answer;
}

// The assembler belongs to Run and lives across calls, so a frame may arrive spread over several
// reads.
void CSimBus::Receive(CFrameAssembler& rx, const uint8_t* buf, std::size_t n) {
    std::string text;
    for (std::size_t i = 0; i < n; ++i) {
        text.clear();
        const auto r = rx.Feed(buf[i], text);
        switch (r.event) {
        case CFrameAssembler::RX_QLX_GOOD:
        case CFrameAssembler::RX_QLX_BAD:
            HandleFrame(false, r.code, rx.QlxFrameBuffer().data(), QLX_FRAME_SIZE);
            break;
        case CFrameAssembler::RX_BELIO_GOOD:
        case CFrameAssembler::RX_BELIO_BAD:
            HandleFrame(true, r.code, rx.BelIoFrameBuffer().data(), BELIO_FRAME_SIZE);
            break;
        case CFrameAssembler::RX_NONE:
            break;
        }
    }
}

// Returns 0 when nothing was written, which Run takes as a full pty. The in-process line takes the
// whole chunk.
std::size_t CSimBus::Put(const Bytes& bytes) {
    if (m_line) {
        m_line->SendToPort(bytes.data(), bytes.size());
        return bytes.size();
    }
    const ssize_t put = ::write(m_master, bytes.data(), bytes.size());
    return put > 0 ? static_cast<std::size_t>(put) : 0;
}

void CSimBus::Run() {
    CFrameAssembler rx;
    Bytes pending;  // the part of the head chunk not yet written
    for (;;) {
        int timeoutMs = -1;
        bool wantWrite = false;
        {
            std::lock_guard lock(m_mutex);
            if (!pending.empty()) {
                wantWrite = true;
            } else if (!m_inbox.empty()) {
                timeoutMs = 0;
            } else if (!m_out.empty()) {
                // Rounding up avoids waking too early and spinning: 0.3 ms left becomes 1 ms. An
                // overdue chunk gives a negative wait, raised to 0.
                const auto wait = std::chrono::ceil<std::chrono::milliseconds>(m_out.front().due - Clock::now());
                timeoutMs = static_cast<int>(std::max<long>(0, wait.count()));
            }
        }
        // In-process there is no pty: poll ignores the negative descriptor.
        pollfd fds[2] = {{m_wake[0], POLLIN, 0}, {m_master, static_cast<short>(POLLIN | (wantWrite ? POLLOUT : 0)), 0}};
        const int rc = ::poll(fds, 2, timeoutMs);
        // After EINTR the revents are still the zeros set above, so the pass reads no descriptor.
        if (rc < 0 && errno != EINTR)
            return;
        if (fds[0].revents & POLLIN) {
            char c[64];
            const ssize_t got = ::read(m_wake[0], c, sizeof c);
            // A stop byte counts wherever it stands among the wake bytes, and replies still queued
            // are then not sent. A failed read gives -1, clamped to an empty search.
            if (std::find(c, c + std::max<ssize_t>(got, 0), 'q') != c + std::max<ssize_t>(got, 0))
                return;
        }
        if (m_master >= 0 && (fds[1].revents & POLLIN)) {
            uint8_t buf[256];
            const ssize_t got = ::read(m_master, buf, sizeof buf);
            if (got > 0)
                Receive(rx, buf, static_cast<std::size_t>(got));
        }
        if (m_line) {
            Bytes in;
            {
                std::lock_guard lock(m_mutex);
                in.swap(m_inbox);
                m_inboxBusy = !in.empty();
            }
            Receive(rx, in.data(), in.size());
        }
        // Write what is due, in order.
        for (;;) {
            if (pending.empty()) {
                std::lock_guard lock(m_mutex);
                if (m_out.empty() || m_out.front().due > Clock::now())
                    break;
                pending = std::move(m_out.front().bytes);
                m_out.pop_front();
            }
            const std::size_t put = Put(pending);
            if (put == 0)
                break;  // the pty is full: wait for POLLOUT
            {
                std::lock_guard lock(m_mutex);
                m_bytesSent += put;
                ++m_writesSent;
            }
            // After a partial write, say 6 of 10 bytes, the other 4 stay in pending and go out
            // before any later chunk, so chunks never mix.
            pending.erase(pending.begin(), pending.begin() + static_cast<long>(put));
            if (!pending.empty())
                break;
        }
        if (m_line) {
            std::lock_guard lock(m_mutex);
            m_inboxBusy = false;
        }
    }
}

// Text of 18 bytes or more fills the field without a terminator, and the excess is cut.
Bytes Text18(const std::string& s) {
    Bytes b(s.begin(), s.end());
    b.resize(18, 0);  // NUL-terminated when shorter than the field
    return b;
}

// Grows b with zeros when needed: 0x12345678 at 2 in an empty b gives 00 00 78 56 34 12.
void PutLE32(Bytes& b, std::size_t at, uint32_t v) {
    if (b.size() < at + 4)
        b.resize(at + 4, 0);
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<std::size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace sim
