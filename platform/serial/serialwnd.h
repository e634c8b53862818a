// The window-notifying serial port: the listener thread posts every event
// as a message to the notified window (or, without one, to the queue of the
// thread that opened the port; platform/msgqueue.h), with the event bits in
// the low and the error bits in the high 16 bits of wParam and the caller's
// lParam. The message is by default the registered message
// "CSerialWnd_DefaultComMsg".
#pragma once

#include "platform/msgqueue.h"
#include "platform/serial/serial.h"

class CSerialWnd : public CSerialEx {
public:
    // The longest an EEventSend alone waits for a receiver that sleeps to
    // its next timer; other events wake the receiver at once, unless a
    // derived port says they may wait too (NewsMaxDelayMs).
    static constexpr DWORD kSendNewsMaxDelayMs = 10;

    // The registered message "CSerialWnd_DefaultComMsg".
    static UINT DefaultComMsg();

    CSerialWnd();
    ~CSerialWnd() override;

    // Opens the port and starts the listener; events go to the window hwnd
    // (null: the calling thread's queue) as message msg (0: the default).
    LONG Open(LPCTSTR port, HWND hwnd, UINT msg = 0, LPARAM lParam = 0, DWORD inQueue = 0, DWORD outQueue = 0);
    // The same with the events going to the queue of the thread threadId
    // (which must have one), whichever thread opens.
    LONG OpenForThread(LPCTSTR port, DWORD threadId, UINT msg = 0, LPARAM lParam = 0);
    LONG Close() override;

    HWND NotifyWnd() const { return m_hwnd.load(std::memory_order_relaxed); }
    DWORD NotifyThread() const { return m_notifyThread.load(std::memory_order_relaxed); }
    UINT ComMsg() const { return m_msg.load(std::memory_order_relaxed); }

    // How long the news of these events (EEvent bits) may wait for a
    // receiver that sleeps to its next timer (INFINITE: it is woken at once).
    virtual DWORD NewsMaxDelayMs(WORD events) const;

protected:
    void OnEvent(EEvent event, EError error) override;

private:
    using CSerialEx::Open;
    LONG OpenPort(LPCTSTR port, HWND hwnd, DWORD threadId, UINT msg, LPARAM lParam);

    std::atomic<HWND> m_hwnd{nullptr};
    std::atomic<DWORD> m_notifyThread{0};
    std::atomic<UINT> m_msg{0};
    std::atomic<LPARAM> m_lParam{0};
    HeldThreadQueue m_notifyQueue;  // the notified thread's queue, looked up once
};
