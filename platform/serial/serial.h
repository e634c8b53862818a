// Serial ports: CSerial opens, sets up, reads and writes a port;
// CSerialEx adds a listener thread that reports serial events through the
// virtual OnEvent. The window-notifying form is platform/serial/serialwnd.h.
//
// "COM<n>" or "COM<n>:" opens the device named by the environment variable
// OSTREL_COM<n>, else /dev/ttyS<n-1>; no other name is accepted. A device
// name registered as an in-process line (platform/serial/inprocessline.h)
// opens that line instead of a host device. Reads never
// block. Events (the low 16 bits of the notification) and errors (the high
// 16 bits) have fixed values that the device layer tests (EEvent*, EError*).
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>

#include "platform/types.h"

class CInProcessLine;

// Result codes (Windows error numbers).
constexpr LONG SERIAL_OK = 0;                   // ERROR_SUCCESS
constexpr LONG SERIAL_ERR_FILE_NOT_FOUND = 2;   // no such port
constexpr LONG SERIAL_ERR_ACCESS_DENIED = 5;    // in use or not permitted
constexpr LONG SERIAL_ERR_INVALID_HANDLE = 6;   // port not open
constexpr LONG SERIAL_ERR_GEN_FAILURE = 31;     // the device failed
constexpr LONG SERIAL_ERR_WRITE_FAULT = 29;     // a write failed or was short
constexpr LONG SERIAL_ERR_READ_FAULT = 30;      // a read failed (port vanished)
constexpr LONG SERIAL_ERR_INVALID_PARAM = 87;   // a setting the port cannot take
constexpr LONG SERIAL_ERR_ALREADY_OPEN = 4319;  // Open on an open port

class CSerial {
public:
    enum EEvent : WORD {
        EEventNone = 0,
        EEventRecv = 0x0001,   // EV_RXCHAR: bytes have arrived
        EEventRcvEv = 0x0002,  // EV_RXFLAG
        EEventSend = 0x0004,   // EV_TXEMPTY: the last write has gone out
        EEventCTS = 0x0008,
        EEventDSR = 0x0010,
        EEventRLSD = 0x0020,
        EEventBreak = 0x0040,
        EEventError = 0x0080,  // EV_ERR: line error, see EError
        EEventRing = 0x0100,
    };
    enum EError : WORD {
        EErrorNone = 0,
        EErrorRxOver = 0x0001,   // CE_RXOVER: input buffer overflow
        EErrorOverrun = 0x0002,  // CE_OVERRUN
        EErrorParity = 0x0004,   // CE_RXPARITY
        EErrorFrame = 0x0008,    // CE_FRAME
        EErrorBreak = 0x0010,    // CE_BREAK
        EErrorTxFull = 0x0100,   // CE_TXFULL
        EErrorIOE = 0x0400,      // CE_IOE: the device failed or vanished
        EErrorMode = 0x8000,     // CE_MODE
    };
    enum EBaudrate : DWORD {
        EBaud9600 = 9600,
        EBaud19200 = 19200,
        EBaud38400 = 38400,
        EBaud57600 = 57600,
        EBaud115200 = 115200
    };
    enum EDataBits { EData7 = 7, EData8 = 8 };
    enum EParity { EParNone, EParOdd, EParEven };
    enum EStopBits { EStop1, EStop2 };
    enum EHandshake { EHandshakeOff, EHandshakeHardware, EHandshakeSoftware };
    enum EReadTimeout { EReadTimeoutNonblocking };

    // Bytes a single read takes at most, as the panel reads.
    static constexpr DWORD kMaxRead = 100;

    CSerial();
    virtual ~CSerial();
    CSerial(const CSerial&) = delete;
    CSerial& operator=(const CSerial&) = delete;

    // The host device for a port name, or empty when the name is not "COM<n>[:]".
    static std::string DeviceForPort(LPCTSTR port);

    virtual LONG Open(LPCTSTR port, DWORD inQueue = 0, DWORD outQueue = 0);
    virtual LONG Close();
    bool IsOpen() const {
        return m_fd.load(std::memory_order_acquire) >= 0 || m_inProcess.load(std::memory_order_acquire);
    }

    // Raw line at the given rate and framing (no echo, no line editing).
    LONG Setup(EBaudrate baud = EBaud115200, EDataBits data = EData8, EParity parity = EParNone,
               EStopBits stop = EStop1);
    LONG SetupHandshaking(EHandshake handshake);
    LONG SetupReadTimeouts(EReadTimeout timeout);
    // Events that are reported (EEvent bits); all others are not. Bytes that
    // wait to be read when EEventRecv joins the mask are reported then.
    LONG SetMask(DWORD mask);
    // Sequentially consistent: an arrival and a new mask each look at the other.
    DWORD GetEventMask() const { return m_mask.load(); }

    // Reads what is there, at most size bytes; *read is 0 when nothing is.
    virtual LONG Read(void* buffer, DWORD size, DWORD* read);
    // Writes all bytes; a write that fails or is short is an error.
    virtual LONG Write(const void* data, DWORD size, DWORD* written = nullptr);

    LONG GetLastError() const { return m_lastError.load(std::memory_order_relaxed); }
    // Why the last Open failed, naming the variable and the device, e.g.
    // "OSTREL_COM2=/dev/ttyUSB0: no such file"; empty after a successful one.
    std::string OpenProblem() const;

protected:
    int Fd() const { return m_fd.load(std::memory_order_acquire); }
    // The in-process line the port opened, or null (a host device or closed).
    std::shared_ptr<CInProcessLine> Line() const;
    // Hooks for the listener of CSerialEx, called outside the port's locks
    // except BeforeRead: BeforeRead just before the bytes are taken,
    // AfterRead with whether the read filled the buffer (so more may wait),
    // AfterWrite after a successful write with whether the output queue was
    // already empty when the write returned.
    virtual void BeforeRead() {}
    virtual void AfterRead(bool /*filled*/) {}
    virtual void AfterWrite(bool /*drained*/) {}
    // After SetMask, with the events it added to the mask.
    virtual void AfterMaskChange(DWORD /*added*/) {}

private:
    LONG Fail(LONG code);
    LONG FailOpen(LONG code, LPCTSTR port, const std::string& device, const char* reason);

    LONG OpenLine(LPCTSTR port, const std::string& device, std::shared_ptr<CInProcessLine> line);

    std::atomic<int> m_fd{-1};
    std::atomic<bool> m_inProcess{false};
    std::shared_ptr<CInProcessLine> m_line;  // guarded by m_fdLock
    std::atomic<DWORD> m_mask{0};
    std::atomic<LONG> m_lastError{SERIAL_OK};
    std::mutex m_writeLock;  // writes from several threads stay whole
    // Reads and writes hold it shared, Open and Close alone: a descriptor is
    // never closed (and its number reused) under a read or write.
    mutable std::shared_mutex m_fdLock;
    mutable std::mutex m_problemLock;
    std::string m_openProblem;  // guarded by m_problemLock
};

// A port with a listener thread that reports events through OnEvent, on the
// listener thread. EEventRecv is reported once per arrival until the next
// Read; EEventSend once after every successful write, when the bytes have
// left the output queue; EEventError with the line errors the device counts
// and with EErrorIOE once when the device fails or the peer goes away.
// The listener sleeps until bytes arrive or a write leaves bytes queued: a
// write whose bytes are gone when it returns reports its EEventSend itself,
// on the writing thread, and a read wakes the listener only when it filled
// its buffer.
class CSerialEx : public CSerial {
public:
    CSerialEx();
    ~CSerialEx() override;

    LONG Close() override;
    LONG StartListener();
    LONG StopListener();
    bool IsListening() const { return m_thread.joinable() || m_lineListening.load(); }

protected:
    virtual void OnEvent(EEvent event, EError error) = 0;
    void BeforeRead() override;
    void AfterRead(bool filled) override;
    void AfterWrite(bool drained) override;
    void AfterMaskChange(DWORD added) override;

private:
    void Listen(unsigned readsSeen, unsigned writesDone);
    // Bytes came on an in-process line.
    void LineArrival();
    // The listener (or the line) looks at what waits to be read again.
    void LookAgain();
    void Wake();
    // OnEvent with the events of the mask, when any are left; returns them.
    WORD Report(WORD events, WORD errors);

    std::thread m_thread;
    std::mutex m_wakeLock;  // the wake pipe is closed only under it
    int m_wake[2] = {-1, -1};
    std::atomic<bool> m_stop{false};
    std::atomic<unsigned> m_reads{0};          // Read calls so far (counted before the bytes are taken)
    std::atomic<unsigned> m_writes{0};         // successful writes that left bytes queued, so far
    std::atomic<bool> m_lineListening{false};  // an in-process line reports to OnEvent
    std::atomic<bool> m_lineRxPosted{false};   // an EEventRecv of the line waits for the reader
};
