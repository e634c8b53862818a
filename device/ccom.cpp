#include "device/ccom.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings.h"
#include "core/trace.h"
#include "device/devicelink.h"

void WireState::Reset() {
    for (auto* f : {&FramePending, &TxBusy, &RxFrameAvailable, &RxFrameError, &BelIoFramePending, &BelIoRxFrameAvail,
                    &BelIoRxFrameError})
        f->store(0);
    BelIoInputWord = 0;
    QlxRxFrame.Clear();
}

namespace {

// The serial debug text, the port's name and the notified window or thread,
// with the lock that only these take. They are the process's, not the port
// object's: the link steps and the trace read and clear the text by class
// (CCom::GetDebugData, TraceRxTxText) without a port in hand (a device object
// may step with none wired), and the panel has one serial port.
// Whether `part` occurs in `text`. The text is mostly received bytes in
// brackets ("[16]-[C0]-..."), so a bracket starts nearly every fourth
// character: the search looks for the part's second character and checks
// the rest around it, instead of stopping at every bracket.
bool HasText(std::wstring_view text, std::wstring_view part) {
    if (part.size() > text.size())
        return false;
    if (part.size() < 2)
        return text.find(part) != std::wstring_view::npos;
    for (std::size_t at = text.find(part[1], 1); at != std::wstring_view::npos; at = text.find(part[1], at + 1))
        if (text.substr(at - 1).starts_with(part))
            return true;
    return false;
}

// The device link's reset marker (CCom::ResetQlxLink).
constexpr wchar_t kEmptyText[] = L"[empty]";

// One of the port's markers, a literal, and whether it holds kEmptyText:
// known when the program is built, so that setting a marker (on every frame
// sent) does not look.
struct Marker {
    constexpr explicit Marker(std::wstring_view t) : text(t), hasEmpty(t.find(kEmptyText) != std::wstring_view::npos) {}
    std::wstring_view text;
    bool hasEmpty;
};
constexpr Marker kTxText{L"[tx]"};
constexpr Marker kTx1Text{L"[tx1]"};
constexpr Marker kRxText{L"Rx:"};
constexpr Marker kEmptyMarker{kEmptyText};
constexpr Marker kEmpty1Text{L"[empty1]"};
constexpr Marker kNoMarker{L""};
static_assert(kEmptyMarker.hasEmpty && !kEmpty1Text.hasEmpty && !kTxText.hasEmpty);

// Whether c can be a character of the bytes' text ("[16]-[C0][**]").
bool IsByteTextChar(wchar_t c) {
    return c == L'[' || c == L']' || c == L'-' || c == L'*' || (c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'F');
}

// The debug text: a head set as a whole (a marker such as "[tx]", or any
// text) and the bytes received since, kept as they came with their marks
// (CFrameAssembler::RX_MARK_*) and written out as text ("[16]", "-[C0]",
// "[**]") only when the text is read: most frames are never traced. At most
// COM_DEBUG_TEXT_MAX characters in all; the last byte's text may be cut
// where that is reached.
class DebugText {
public:
    // A text of the caller's: copied.
    void Set(const wchar_t* text) {
        m_ownHead.assign(text);
        m_head = m_ownHead;
        m_headHasEmpty.store(HasText(m_head, kEmptyText), std::memory_order_relaxed);
        Restart();
    }
    // One of the port's markers, a literal: kept as it is, not copied (set
    // on every frame sent).
    void SetMarker(const Marker& marker) {
        m_head = marker.text;
        m_headHasEmpty.store(marker.hasEmpty, std::memory_order_relaxed);
        Restart();
    }
    void Empty() { SetMarker(kNoMarker); }
    int Length() const { return m_length; }
    bool IsEmpty() const { return m_length == 0; }
    // Whether the whole text is this one.
    bool Is(std::wstring_view text) const { return m_count == 0 && m_head == text; }
    // Adds the texts of the marked bytes, as much of them as there is room for.
    void AddBytes(const uint8_t* bytes, const uint8_t* marks, std::size_t n) {
        if (m_length + static_cast<int>(n) * ByteTextLength(true) <= COM_DEBUG_TEXT_MAX) {
            // Room for all of them at their longest: nothing is cut. Every
            // byte is written to the next entry, which only a marked one
            // takes (the spare entry holds the last unmarked one).
            for (std::size_t i = 0; i < n; ++i) {
                m_entries[m_count] = Entry{bytes[i], marks[i]};
                m_count += marks[i] != 0 ? 1 : 0;
                m_length += kMarkChars[marks[i] & 7u];
            }
            return;
        }
        for (std::size_t i = 0; i < n; ++i)
            if (marks[i] != 0)
                AddByte(bytes[i], marks[i]);
    }
    // Whether the text holds kEmptyText: exactly when its head does, since
    // no byte's text has the marker's letters, nor begins with its closing
    // bracket. Read without the lock.
    bool HasEmptyMarker() const { return m_headHasEmpty.load(std::memory_order_relaxed); }
    CString Text() const {
        CString text(m_head);
        AppendBytes(text, m_length);
        return text;
    }
    // Whether the text holds part. The bytes' text holds only brackets,
    // dashes, stars and hex digits: a part with another character lies in
    // the head or begins in it, and only the first characters of the bytes'
    // text are written out to look.
    bool Has(std::wstring_view part) const {
        if (HasText(m_head, part))
            return true;
        if (m_count == 0 || part.empty())
            return false;
        // The part's characters up to its last one that no byte's text has
        // lie in the head.
        std::size_t inHead = part.size();
        while (inHead > 0 && IsByteTextChar(part[inHead - 1]))
            --inHead;
        if (inHead == 0)
            return HasText(Text().GetString(), part);
        if (inHead > m_head.size())
            return false;
        // A start in the head's last characters, the rest in the bytes' text.
        const std::size_t from = m_head.size() >= part.size() ? m_head.size() - part.size() + 1 : 0;
        for (std::size_t at = from; at <= m_head.size() - inHead; ++at) {
            std::size_t k = 0;
            while (k < part.size() && CharAt(at + k) == part[k])
                ++k;
            if (k == part.size())
                return true;
        }
        return false;
    }

private:
    struct Entry {
        uint8_t byte;
        uint8_t mark;
        bool Dash() const { return (mark & CFrameAssembler::RX_MARK_DASH) != 0; }
        bool Hidden() const { return (mark & CFrameAssembler::RX_MARK_HIDDEN) != 0; }
    };
    void Restart() {
        m_count = 0;
        m_length = static_cast<int>(m_head.size());
    }
    void AddByte(uint8_t byte, uint8_t mark) {
        const int room = COM_DEBUG_TEXT_MAX - m_length;
        if (room <= 0)
            return;
        const Entry e{byte, mark};
        m_entries[m_count++] = e;
        m_length += std::min(ByteTextLength(e.Dash()), room);
    }
    // Writes out the bytes' text after out's characters, up to `upTo`
    // characters in all (and never past the cut of the last byte's text).
    void AppendBytes(CString& out, int upTo) const {
        const std::size_t room = static_cast<std::size_t>(
            std::max(0, std::min(upTo - out.GetLength(), m_length - static_cast<int>(m_head.size()))));
        std::string bytes;
        for (std::size_t i = 0; i < m_count && bytes.size() < room; ++i)
            AppendByteText(m_entries[i].Dash(), m_entries[i].Hidden(), m_entries[i].byte, bytes);
        if (bytes.size() > room)
            bytes.resize(room);
        for (const char c : bytes)
            out.AppendChar(static_cast<wchar_t>(c));
    }

    // The text's character at i, 0 past its end.
    wchar_t CharAt(std::size_t i) const {
        if (i >= static_cast<std::size_t>(m_length))
            return 0;
        if (i < m_head.size())
            return m_head[i];
        std::size_t at = i - m_head.size();
        for (std::size_t n = 0; n < m_count; ++n) {
            const Entry& e = m_entries[n];
            const std::size_t chars = static_cast<std::size_t>(ByteTextLength(e.Dash()));
            if (at < chars) {
                std::string text;
                AppendByteText(e.Dash(), e.Hidden(), e.byte, text);
                return static_cast<wchar_t>(text[at]);
            }
            at -= chars;
        }
        return 0;
    }

    std::wstring_view m_head;  // a marker, or m_ownHead
    // Whether m_head holds kEmptyText, set with the head under the lock and
    // read without it.
    std::atomic<bool> m_headHasEmpty{false};
    std::wstring m_ownHead;
    // The characters of a byte's text by its mark.
    static constexpr int kMarkChars[8] = {0, ByteTextLength(false), 0, ByteTextLength(true),
                                          0, ByteTextLength(false), 0, ByteTextLength(true)};
    // Every byte added takes at least four characters until the text is
    // full; one entry more is AddBytes' spare.
    std::array<Entry, (COM_DEBUG_TEXT_MAX + 3) / 4 + 1> m_entries{};
    std::size_t m_count = 0;
    int m_length = 0;
};

std::mutex g_textLock;
DebugText g_strDebugData;
CString g_strPortName;
HWND g_notifyWnd = nullptr;
DWORD g_notifyThread = 0;  // without a window: the thread of the first open

// The open failure last told on the terminal, for the whole process: a port
// object made again (a new main screen) traces it but does not tell it again.
std::mutex g_toldLock;
std::string g_openProblemTold;

// True when the problem is new since the last one told (and notes it).
bool TellOpenProblem(const std::string& problem) {
    std::lock_guard lock(g_toldLock);
    if (problem == g_openProblemTold)
        return false;
    g_openProblemTold = problem;
    return true;
}

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::atomic<int> g_reopenIntervalMs{CCom::kReopenIntervalMs};

// The trace switches of the given settings.
bool SerialTextLogging(const PanelSettings& settings) {
    return settings.LogRxData.load(std::memory_order_relaxed) == 1 ||
           settings.LogTxRxData.load(std::memory_order_relaxed) == 1;
}

}  // namespace

// ---- the debug text -------------------------------------------------------------

CString CCom::GetDebugData() {
    std::lock_guard lock(g_textLock);
    return g_strDebugData.Text();
}

bool CCom::DebugDataHas(LPCTSTR part) {
    if (part == nullptr)
        return false;
    std::lock_guard lock(g_textLock);
    return g_strDebugData.Has(part);
}

bool CCom::DebugDataHasEmptyMarker() {
    return g_strDebugData.HasEmptyMarker();
}

void CCom::SetDebugData(LPCTSTR text) {
    std::lock_guard lock(g_textLock);
    g_strDebugData.Set(text != nullptr ? text : L"");
}

CString CCom::TakeDebugData() {
    std::lock_guard lock(g_textLock);
    CString text = g_strDebugData.Text();
    g_strDebugData.Empty();
    return text;
}

CString CCom::GetPortName() {
    std::lock_guard lock(g_textLock);
    return g_strPortName;
}

// ---- CCom -----------------------------------------------------------------------

CCom::CCom(WireState& wire) : m_Wire(wire) {}

CCom::CCom(WireState& wire, const LinkTiming& timing) : m_Wire(wire), m_pTiming(&timing) {}

CCom::CCom(WireState& wire, const LinkTiming& timing, QlxSecretTest secret)
    : m_Wire(wire), m_pTiming(&timing), m_Rx(secret) {}

DWORD CCom::NewsMaxDelayMs(WORD events) const {
    const DWORD own = CSerialWnd::NewsMaxDelayMs(events);
    if (m_pTiming == nullptr || (events & COM_EV_RXCHAR) == 0 || (events & ~(COM_EV_RXCHAR | COM_EV_TXEMPTY)) != 0)
        return own;
    // A request of the device link is out and its countdown leaves the
    // window shut after the next tick: the reply waits for that tick's wake.
    const bool replyWaits = m_Wire.FramePending.load(std::memory_order_relaxed) != 0 &&
                            m_Wire.BelIoFramePending.load(std::memory_order_relaxed) == 0 &&
                            m_pTiming->QlxTurnActive.load(std::memory_order_relaxed) != 0 &&
                            m_pTiming->ReplyWindowOpen.load(std::memory_order_relaxed) == 0 &&
                            m_pTiming->CommScanDevCntr.load(std::memory_order_relaxed) > REPLY_WINDOW_BELOW;
    return replyWaits ? kSendNewsMaxDelayMs : own;
}

CCom::~CCom() {
    if (IsPortOpen())
        ClosePort();
    StopListener();
}

int CCom::OpenComport(LPCTSTR portName, HWND notifyWnd) {
    if (notifyWnd == nullptr)
        EnsureMessageQueue();  // the events come to this thread
    return OpenPort(portName != nullptr ? portName : L"", notifyWnd, GetCurrentThreadId());
}

int CCom::OpenPort(const CString& name, HWND wnd, DWORD thread) {
    Trace("[CCom::OpenComport(%S)]", name);
    {
        std::lock_guard lock(g_textLock);
        g_strPortName = name;
        g_notifyWnd = wnd;
        g_notifyThread = thread;
    }
    std::lock_guard portLock(m_portLock);
    m_bPortOpen.store(0, std::memory_order_release);
    CString device = name;
    device += L":";
    const LONG rc = wnd != nullptr ? Open(device.GetString(), wnd, DefaultComMsg())
                                   : OpenForThread(device.GetString(), thread, DefaultComMsg());
    if (rc != SERIAL_OK) {
        Trace("[CCom::OpenComport][Unable to open the serial port (%S)!]", name);
        // Which device and why, once for each new reason (the opening is retried).
        const std::string problem = OpenProblem();
        if (!problem.empty() && problem != m_openProblemTold) {
            m_openProblemTold = problem;
            Trace("[CCom::OpenComport][%S: %hs]", name, problem.c_str());
            if (TellOpenProblem(problem))
                std::fprintf(stderr, "Ostrel: serial port %ls: %s\n", name.GetString(), problem.c_str());
        }
        return 0;
    }
    m_openProblemTold.clear();
    TellOpenProblem(std::string());  // a failure after this one is told again
    // A port that cannot be set up is closed again rather than left half open.
    if (Setup(EBaud115200, EData8, EParNone, EStop1) != SERIAL_OK) {
        Trace("[CCom::OpenComport][Unable to setup port parameters]");
        Close();
        return 0;
    }
    if (SetMask(COM_EVENT_MASK) != SERIAL_OK) {
        Trace("[CCom::OpenComport][Unable to setup events]");
        Close();
        return 0;
    }
    if (SetupHandshaking(EHandshakeOff) != SERIAL_OK) {
        Trace("[CCom::OpenComport][Unable to setup handshaking]");
        Close();
        return 0;
    }
    SetupReadTimeouts(EReadTimeoutNonblocking);
    m_bPortFailed.store(0, std::memory_order_relaxed);
    m_bWriteFailTraced.store(0, std::memory_order_relaxed);
    m_bPortOpen.store(1, std::memory_order_release);
    return 1;
}

int CCom::ClosePort() {
    std::lock_guard portLock(m_portLock);
    Close();
    m_bPortOpen.store(0, std::memory_order_release);
    return 0;
}

int CCom::ReopenComport() {
    CString name;
    HWND wnd = nullptr;
    DWORD thread = 0;
    {
        std::lock_guard lock(g_textLock);
        name = g_strPortName;
        wnd = g_notifyWnd;
        thread = g_notifyThread;
    }
    std::lock_guard portLock(m_portLock);
    ClosePort();
    return OpenPort(name, wnd, thread);
}

void CCom::SetReopenIntervalForTest(int ms) {
    g_reopenIntervalMs.store(ms, std::memory_order_relaxed);
}

void CCom::MarkPortFailed() {
    m_bPortFailed.store(1, std::memory_order_relaxed);
}

void CCom::TryRecover() {
    // A port that failed (device removed, peer gone) is opened again, at most
    // once per interval, so the link comes back when the device does.
    if (!m_bPortFailed.load(std::memory_order_relaxed))
        return;
    const int64_t now = NowMs();
    if (now - m_lastReopenMs.load(std::memory_order_relaxed) < g_reopenIntervalMs.load(std::memory_order_relaxed))
        return;
    m_lastReopenMs.store(now, std::memory_order_relaxed);
    if (ReopenComport())
        Trace("[CCom::ReopenComport][Serial port open again]");
}

int CCom::OnSerialMsg(WPARAM wParam, LPARAM) {
    const WORD events = LOWORD(wParam);
    const WORD errors = HIWORD(wParam);

    if (errors != 0 && errors != COM_CE_BREAK && errors != COM_CE_FRAME) {
        Trace("[CComm::OnSerialMsg][An internal error occurred(%u)]", static_cast<unsigned>(errors));
        static const struct {
            WORD bit;
            const char* text;
        } kErrors[] = {{COM_CE_BREAK, "[CE_BREAK]"},  {COM_CE_FRAME, "[CE_FRAME]"},     {COM_CE_IOE, "[CE_IOE]"},
                       {COM_CE_MODE, "[CE_MODE]"},    {COM_CE_OVERRUN, "[CE_OVERRUN]"}, {COM_CE_RXOVER, "[CE_RXOVER]"},
                       {COM_CE_TXFULL, "[CE_TXFULL]"}};
        for (const auto& e : kErrors)
            if (errors & e.bit)
                Trace("%s", e.text);
        if (errors & COM_CE_IOE)
            MarkPortFailed();
    }

    if (events & COM_EV_TXEMPTY)
        m_Wire.TxBusy.store(0, std::memory_order_release);

    int grownFrom = -1;
    if (events & (COM_EV_TXEMPTY | COM_EV_RXCHAR)) {
        std::lock_guard lock(g_textLock);
        if (events & COM_EV_TXEMPTY)
            g_strDebugData.SetMarker(kRxText);
        if (events & COM_EV_RXCHAR) {
            if (g_strDebugData.IsEmpty() || g_strDebugData.Is(kEmptyText))
                g_strDebugData.SetMarker(kRxText);
            grownFrom = g_strDebugData.Length();
        }
    }
    if (grownFrom < 0)
        return 0;

    // Traced when the text grew past 512 in this event (an endless frame is
    // capped, so this does not repeat on every event).
    CString longText;
    {
        std::lock_guard portLock(m_portLock);
        for (;;) {
            uint8_t buf[COM_READ_SIZE];
            DWORD got = 0;
            if (Read(buf, COM_READ_SIZE, &got) != SERIAL_OK) {
                Trace("[CComm::OnSerialMsg][Unable to read from Comport]");
                MarkPortFailed();
                return 1;
            }
            if (got == 0)
                break;
            longText = FeedBytes(buf, got, grownFrom);
            if (got != COM_READ_SIZE)
                break;
        }
    }
    if (!longText.IsEmpty())
        Trace("[CComm::OnSerialMsg][sm_strDebugData>512][%S]", longText);
    return 0;
}

CString CCom::FeedBytes(const uint8_t* data, DWORD n, int grownFrom) {
    // A run of bytes at a time, up to the end of a frame: the run's text
    // goes to the debug text before the frame is handed to the link, so the
    // link, which traces the text once it has taken the frame, finds the
    // whole reply there (handed first, the link could take the reply and
    // send its next request, whose marker starts the text anew, before the
    // reply's text was added: the reply's line was lost).
    uint8_t marks[COM_READ_SIZE];
    const std::size_t count = std::min<std::size_t>(n, COM_READ_SIZE);
    std::size_t at = 0;
    while (at < count) {
        CFrameAssembler::Result r;
        const std::size_t from = at;
        at += m_Rx.FeedRun(std::span<const uint8_t>(data + at, count - at), marks + at, r);
        {
            std::lock_guard lock(g_textLock);
            g_strDebugData.AddBytes(data + from, marks + from, at - from);
        }
        switch (r.event) {
        case CFrameAssembler::RX_NONE:
            break;
        case CFrameAssembler::RX_QLX_GOOD:
            m_Wire.QlxRxFrame.Store(m_Rx.QlxFrameBuffer());
            m_Wire.RxFrameAvailable.store(1, std::memory_order_release);
            break;
        case CFrameAssembler::RX_QLX_BAD:
            Trace("[CComm::OnSerialMsg]>>[FRAME_ERROR(%02X)]", r.code);
            m_Wire.RxFrameError.store(1, std::memory_order_release);
            break;
        case CFrameAssembler::RX_BELIO_GOOD: {
            const BelIoFrame& f = m_Rx.BelIoFrameBuffer();
            m_Wire.BelIoInputWord.store(static_cast<uint16_t>(f[BELIO_POS_VALUE_HI] * 256 + f[BELIO_POS_VALUE_LO]),
                                        std::memory_order_relaxed);
            m_Wire.BelIoRxFrameAvail.store(1, std::memory_order_release);
            break;
        }
        case CFrameAssembler::RX_BELIO_BAD:
            Trace("[CComm::OnSerialMsg]>>[BEL_FRAME_ERROR(%02X)]", r.code);
            m_Wire.BelIoRxFrameError.store(1, std::memory_order_release);
            break;
        }
    }
    std::lock_guard lock(g_textLock);
    if (g_strDebugData.Length() > 512 && g_strDebugData.Length() > grownFrom)
        return g_strDebugData.Text();
    return {};
}

int CCom::WriteFrame(const uint8_t* data, DWORD size, const char* what) {
    std::lock_guard portLock(m_portLock);
    DWORD written = 0;
    const LONG rc = Write(data, size, &written);
    if (rc == SERIAL_OK) {
        m_bWriteFailTraced.store(0, std::memory_order_relaxed);
        return 1;
    }
    // No transmit-empty event follows a failed write: TxBusy is cleared here
    // so the reply countdown runs and the link's time-out and retry apply.
    m_Wire.TxBusy.store(0, std::memory_order_release);
    if (!m_bWriteFailTraced.exchange(1, std::memory_order_relaxed))
        Trace("[CCom::%s][Unable to write to Comport(%ld)][%lu of %lu bytes]", what, static_cast<long>(rc),
              static_cast<unsigned long>(written), static_cast<unsigned long>(size));
    if (IsPortOpen())
        MarkPortFailed();
    return 0;
}

namespace {

// The flags of one of the two links, set by a send and cleared by a reset.
struct LinkFlags {
    std::atomic<int32_t>& pending;
    std::atomic<int32_t>& available;
    std::atomic<int32_t>& error;
};
LinkFlags QlxLinkFlags(WireState& wire) {
    return {wire.FramePending, wire.RxFrameAvailable, wire.RxFrameError};
}
LinkFlags BelIoLinkFlags(WireState& wire) {
    return {wire.BelIoFramePending, wire.BelIoRxFrameAvail, wire.BelIoRxFrameError};
}

// Send (pending 1, TxBusy 1) or reset (both 0); the receive flags are
// cleared either way, and so is QlxRxFrame (by both links).
void SetLinkState(WireState& wire, const LinkFlags& link, int32_t active, const Marker& marker) {
    link.pending.store(active, std::memory_order_relaxed);
    wire.TxBusy.store(active, std::memory_order_relaxed);
    link.available.store(0, std::memory_order_relaxed);
    link.error.store(0, std::memory_order_relaxed);
    wire.QlxRxFrame.Clear();
    std::lock_guard lock(g_textLock);
    g_strDebugData.SetMarker(marker);
}

}  // namespace

int CCom::SendQlxFrame(std::span<const uint8_t, QLX_FRAME_SIZE> frame) {
    TryRecover();
    SetLinkState(m_Wire, QlxLinkFlags(m_Wire), 1, kTxText);
    return WriteFrame(frame.data(), QLX_FRAME_SIZE, "SendQlxFrame");
}

int CCom::SendBelIoFrame(std::span<const uint8_t, BELIO_FRAME_SIZE> frame) {
    TryRecover();
    SetLinkState(m_Wire, BelIoLinkFlags(m_Wire), 1, kTx1Text);
    return WriteFrame(frame.data(), BELIO_FRAME_SIZE, "SendBelIoFrame");
}

void CCom::ResetQlxLink() {
    SetLinkState(m_Wire, QlxLinkFlags(m_Wire), 0, kEmptyMarker);
}

void CCom::ResetBelIoLink() {
    SetLinkState(m_Wire, BelIoLinkFlags(m_Wire), 0, kEmpty1Text);
}

// ---- trace lines of the wire ------------------------------------------------------

void TraceTxQlxFrame(const PanelSettings& settings, uint16_t instance, std::span<const uint8_t, QLX_FRAME_SIZE> frame,
                     bool forwarded, const QlxSecretTest& secret) {
    if (settings.LogTxRxData.load(std::memory_order_relaxed) != 1)
        return;
    std::string text;
    AppendQlxFrameText(frame, text, IsQlxFrameSecret(frame, secret));
    if (forwarded)
        TraceInst(" FwdTx:%s", instance, text);
    else
        TraceInst(" Tx:%s", instance, text);
}

void TraceTxBelIoFrame(const PanelSettings& settings, uint16_t instance,
                       std::span<const uint8_t, BELIO_FRAME_SIZE> frame) {
    if (settings.LogTxRxData.load(std::memory_order_relaxed) != 1)
        return;
    std::string text;
    AppendBelIoFrameText(frame, text);
    TraceInst(" Tx:%s", instance, text);
}

void TraceRxTxText(const PanelSettings& settings, uint16_t instance, int force) {
    if (!force && !SerialTextLogging(settings))
        return;
    CString text;
    {
        std::lock_guard lock(g_textLock);
        if (g_strDebugData.IsEmpty())
            return;
        text = g_strDebugData.Text();
        g_strDebugData.Empty();
    }
    TraceInst(" %S", instance, text);
}
