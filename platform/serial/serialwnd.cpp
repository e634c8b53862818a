#include "platform/serial/serialwnd.h"

UINT CSerialWnd::DefaultComMsg() {
    static const UINT msg = RegisterWindowMessage(_T("CSerialWnd_DefaultComMsg"));
    return msg;
}

CSerialWnd::CSerialWnd() = default;

CSerialWnd::~CSerialWnd() {
    StopListener();  // OnEvent belongs to this class: no event after this
}

LONG CSerialWnd::Open(LPCTSTR port, HWND hwnd, UINT msg, LPARAM lParam, DWORD, DWORD) {
    if (hwnd == nullptr)
        EnsureMessageQueue();  // the events come to this thread
    return OpenPort(port, hwnd, GetCurrentThreadId(), msg, lParam);
}

LONG CSerialWnd::OpenForThread(LPCTSTR port, DWORD threadId, UINT msg, LPARAM lParam) {
    return OpenPort(port, nullptr, threadId, msg, lParam);
}

LONG CSerialWnd::OpenPort(LPCTSTR port, HWND hwnd, DWORD threadId, UINT msg, LPARAM lParam) {
    m_hwnd.store(hwnd, std::memory_order_relaxed);
    m_notifyThread.store(threadId, std::memory_order_relaxed);
    m_msg.store(msg != 0 ? msg : DefaultComMsg(), std::memory_order_relaxed);
    m_lParam.store(lParam, std::memory_order_relaxed);
    const LONG rc = CSerialEx::Open(port);
    if (rc != SERIAL_OK)
        return rc;
    const LONG started = StartListener();
    if (started != SERIAL_OK)
        CSerial::Close();
    return started;
}

LONG CSerialWnd::Close() {
    return CSerialEx::Close();
}

DWORD CSerialWnd::NewsMaxDelayMs(WORD events) const {
    // "Sent" alone is the least urgent news: it may wait for the receiver's
    // next timer (a reply usually arrives before and brings it along), which
    // saves the receiver a wake-up per frame sent.
    return events == EEventSend ? kSendNewsMaxDelayMs : INFINITE;
}

void CSerialWnd::OnEvent(EEvent event, EError error) {
    const WPARAM wParam = MAKELONG(static_cast<WORD>(event), static_cast<WORD>(error));
    const LPARAM lParam = m_lParam.load(std::memory_order_relaxed);
    const DWORD within = NewsMaxDelayMs(static_cast<WORD>(event));
    if (HWND hwnd = NotifyWnd(); hwnd != nullptr)
        PostMessageWithin(hwnd, ComMsg(), wParam, lParam, within);
    else
        m_notifyQueue.PostWithin(NotifyThread(), ComMsg(), wParam, lParam, within);
}
