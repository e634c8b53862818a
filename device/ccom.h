// CCom: the panel's one serial port on the RS-485 bus.
//
// It opens the port, writes the frames the link engine builds, and turns the
// received byte stream into checked frames. What it hands on is the wire's
// part of its link's state (WireState, device/devicelink.h): a few flags, the
// last good QlxFrame, the input word of the last good BelIoFrame; and a debug
// text of the wire.
//
// Threads: OnSerialMsg runs on the user-interface thread (the thread whose
// queue gets the serial message); the sends and resets on the poll thread.
// Each flag is one atomic word; the receiver stores a good frame before it
// raises RxFrameAvailable. The debug text has one lock of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>

#include "device/framerx.h"
#include "device/frames.h"
#include "platform/cstring.h"
#include "platform/serial/serialwnd.h"

struct LinkTiming;
struct PanelSettings;
struct WireState;

// Serial event and error bits of the notification's wParam.
constexpr WORD COM_EV_RXCHAR = 0x0001;
constexpr WORD COM_EV_TXEMPTY = 0x0004;
constexpr WORD COM_EV_ERR = 0x0080;
constexpr DWORD COM_EVENT_MASK = COM_EV_RXCHAR | COM_EV_TXEMPTY | COM_EV_ERR;  // 0x85
constexpr WORD COM_CE_RXOVER = 0x0001;
constexpr WORD COM_CE_OVERRUN = 0x0002;
constexpr WORD COM_CE_FRAME = 0x0008;
constexpr WORD COM_CE_BREAK = 0x0010;
constexpr WORD COM_CE_TXFULL = 0x0100;
constexpr WORD COM_CE_IOE = 0x0400;
constexpr WORD COM_CE_MODE = 0x8000;

// Longest debug text kept: what one trace line can carry.
constexpr int COM_DEBUG_TEXT_MAX = 1535;
// Bytes one read takes.
constexpr DWORD COM_READ_SIZE = 100;

class CCom : public CSerialWnd {
public:
    // The port of a link: it writes the wire's part of the link's state.
    explicit CCom(WireState& wire);
    // The same for a port that also follows the link's turns (timing), so
    // that the news of a reply that cannot be taken yet waits for the
    // receiver's next timer (NewsMaxDelayMs).
    CCom(WireState& wire, const LinkTiming& timing);
    // The port of a whole link: it also hides the values of the link's
    // password parameters in its debug text and in the trace lines of the
    // frames its devices send (PasswordFrameTest).
    CCom(WireState& wire, const LinkTiming& timing, QlxSecretTest secret);
    ~CCom() override;

    // Opens "<portName>:" at 115200 8N1 without handshake, events to the
    // window (null: the calling thread's queue). 1 on success, 0 on failure
    // (traced).
    int OpenComport(LPCTSTR portName, HWND notifyWnd);
    int ClosePort();
    // Closes and opens again with the last name and window.
    int ReopenComport();

    // The handler of the serial message: wParam = events | errors << 16.
    // 0, or 1 when a read failed.
    int OnSerialMsg(WPARAM wParam, LPARAM lParam);

    // Sends a request frame; 1 when written, 0 when the write failed (then
    // TxBusy is clear again so the reply time-out runs).
    int SendQlxFrame(std::span<const uint8_t, QLX_FRAME_SIZE> frame);
    int SendBelIoFrame(std::span<const uint8_t, BELIO_FRAME_SIZE> frame);
    void ResetQlxLink();
    void ResetBelIoLink();

    bool IsPortOpen() const { return m_bPortOpen.load(std::memory_order_acquire) != 0; }

    // Received bytes may wait for the receiver's next timer (up to
    // kSendNewsMaxDelayMs) while the device link's reply window stays shut
    // for at least one more tick: a reply is never taken before the window
    // opens, and the window opens in the receiver's timer, after the news
    // that waited for it. While a remote-I/O frame is out, or once the
    // window is about to open, the news wakes the receiver at once.
    DWORD NewsMaxDelayMs(WORD events) const override;
    bool QlxRxActive() const { return m_Rx.QlxRxActive(); }
    bool BelIoRxActive() const { return m_Rx.BelIoRxActive(); }
    // What this port's texts hide; set before the poll thread sends.
    const QlxSecretTest& SecretTest() const { return m_Rx.SecretTest(); }
    void SetSecretTest(QlxSecretTest secret) { m_Rx.SetSecretTest(secret); }

    // ---- the serial debug text, one per process, under its lock ----
    static CString GetDebugData();
    // True when the debug text holds `part`; looks under the lock without
    // copying the text (asked on every received frame).
    static bool DebugDataHas(LPCTSTR part);
    // DebugDataHas(L"[empty]"), the device link's reset marker, without the
    // lock: the link steps ask it of every received frame, and the text
    // keeps the answer in an atomic word set whenever its head is.
    static bool DebugDataHasEmptyMarker();
    static void SetDebugData(LPCTSTR text);
    // Returns the text and empties it.
    static CString TakeDebugData();
    static CString GetPortName();

    // After a failed read or write, or a vanished device, the port is
    // reopened by the next send once this long has passed since the last try.
    static constexpr int kReopenIntervalMs = 2000;
    static void SetReopenIntervalForTest(int ms);

private:
    int OpenPort(const CString& name, HWND wnd, DWORD thread);
    int WriteFrame(const uint8_t* data, DWORD size, const char* what);
    // Assembles the bytes of one read and adds their texts; the debug text
    // when it grew past 512 characters since it was grownFrom long.
    CString FeedBytes(const uint8_t* data, DWORD n, int grownFrom);
    void MarkPortFailed();
    void TryRecover();

    WireState& m_Wire;
    const LinkTiming* m_pTiming = nullptr;  // the turns the port follows (none: every arrival wakes)
    std::atomic<int> m_bPortOpen{0};
    CFrameAssembler m_Rx;             // the receive assembly (user-interface thread only)
    std::recursive_mutex m_portLock;  // open, close, read and write of the descriptor
    std::string m_openProblemTold;    // the open failure last reported (m_portLock)
    std::atomic<int> m_bPortFailed{0};
    std::atomic<int> m_bWriteFailTraced{0};
    std::atomic<int64_t> m_lastReopenMs{0};
};

// ---- trace lines of the wire, for the device objects ------------------------
// While the settings' LogTxRxData is 1: one trace line " Tx:" (or " FwdTx:")
// under the instance with the frame's bytes as in the debug text (the values
// of a frame the port's secret test calls secret hidden). The settings are
// those of the sending device's link.
void TraceTxQlxFrame(const PanelSettings& settings, uint16_t instance, std::span<const uint8_t, QLX_FRAME_SIZE> frame,
                     bool forwarded = false, const QlxSecretTest& secret = {});
void TraceTxBelIoFrame(const PanelSettings& settings, uint16_t instance,
                       std::span<const uint8_t, BELIO_FRAME_SIZE> frame);
// When force is non-zero or the settings' LogRxData or LogTxRxData is 1, and
// the debug text is not empty: one trace line " %S" with it under the
// instance, then the text is emptied.
void TraceRxTxText(const PanelSettings& settings, uint16_t instance, int force);
