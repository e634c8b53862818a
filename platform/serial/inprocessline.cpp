/*
 * Joins a port to a far end in the same process. Bytes for the port queue in m_toPort until Read
 * takes them, while Write passes bytes straight to the receiver. Callbacks are copied under
 * m_mutex and run after it is released, so they may read the line; m_notifyLock stays held
 * meanwhile and is taken before m_mutex. A map guarded by its own lock finds lines by device name.
 */
#include "platform/serial/inprocessline.h"

#include <algorithm>
#include <map>
#include <utility>

void CInProcessLine::SetReceiver(Receiver fn) {
    std::lock_guard lock(m_receiverLock);
    m_receiver = std::move(fn);
}

void CInProcessLine::SendToPort(const uint8_t* data, std::size_t n) {
    if (n == 0)
        return;
    std::lock_guard notify(m_notifyLock);
    Notify arrival;
    {
        std::lock_guard lock(m_mutex);
        if (m_hungUp)
            return;
        // Queued even with no port attached: the bytes wait for the next one, and Detach does not
        // drop them.
        m_toPort.insert(m_toPort.end(), data, data + n);
        if (m_attached)
            arrival = m_onArrival;
    }
    if (arrival)
        arrival();
}

void CInProcessLine::HangUp() {
    std::lock_guard notify(m_notifyLock);
    Notify hangUp;
    {
        std::lock_guard lock(m_mutex);
        if (m_hungUp)
            return;
        // Nothing resets this, so a line that hung up stays dead and its unread bytes are gone.
        m_hungUp = true;
        m_toPort.clear();
        if (m_attached)
            hangUp = m_onHangUp;
    }
    if (hangUp)
        hangUp();
}

std::size_t CInProcessLine::Unread() const {
    std::lock_guard lock(m_mutex);
    return m_toPort.size();
}

// Does not look at the hang-up flag; CSerial::OpenLine checks that first.
bool CInProcessLine::Attach() {
    std::lock_guard lock(m_mutex);
    if (m_attached)
        return false;
    m_attached = true;
    return true;
}

void CInProcessLine::SetNotify(Notify onArrival, Notify onHangUp) {
    // Waits for a callback that runs now.
    std::lock_guard notify(m_notifyLock);
    std::lock_guard lock(m_mutex);
    m_onArrival = std::move(onArrival);
    m_onHangUp = std::move(onHangUp);
}

void CInProcessLine::Detach() {
    // Waits for a callback that runs now: none runs after this returns.
    std::lock_guard notify(m_notifyLock);
    std::lock_guard lock(m_mutex);
    m_attached = false;
    m_onArrival = nullptr;
    m_onHangUp = nullptr;
}

bool CInProcessLine::Read(uint8_t* buffer, std::size_t size, std::size_t* got) {
    std::lock_guard lock(m_mutex);
    *got = 0;
    if (m_hungUp)
        return false;
    // With 4 bytes waiting and room for 10, 4 are taken; an empty queue gives 0 and still returns
    // true.
    const std::size_t n = std::min(size, m_toPort.size());
    std::copy_n(m_toPort.begin(), n, buffer);
    m_toPort.erase(m_toPort.begin(), m_toPort.begin() + static_cast<long>(n));
    *got = n;
    return true;
}

bool CInProcessLine::Write(const uint8_t* data, std::size_t n) {
    if (HungUp())
        return false;
    // The receiver runs under this lock, so it may call SendToPort but not Write or SetReceiver.
    // Without a receiver the bytes are dropped and the write succeeds.
    std::lock_guard lock(m_receiverLock);
    if (m_receiver)
        m_receiver(data, n);
    return true;
}

bool CInProcessLine::HungUp() const {
    std::lock_guard lock(m_mutex);
    return m_hungUp;
}

namespace {

std::mutex g_linesLock;

// Built on first use; callers hold g_linesLock.
std::map<std::string, std::shared_ptr<CInProcessLine>>& Lines() {
    static std::map<std::string, std::shared_ptr<CInProcessLine>> lines;
    return lines;
}

}  // namespace

void RegisterInProcessLine(const std::string& device, std::shared_ptr<CInProcessLine> line) {
    std::lock_guard lock(g_linesLock);
    Lines()[device] = std::move(line);
}

void UnregisterInProcessLine(const std::string& device) {
    std::lock_guard lock(g_linesLock);
    Lines().erase(device);
}

std::shared_ptr<CInProcessLine> FindInProcessLine(const std::string& device) {
    std::lock_guard lock(g_linesLock);
    const auto it = Lines().find(device);
    return it == Lines().end() ? nullptr : it->second;
}
