// An in-process serial line: the far end of a port lives in this process
// (the simulated bus of the tests) instead of behind a device. A line is
// registered under a device name; a port whose OSTREL_COM<n> names it opens
// the line in place of a host device and keeps the port's behaviour: reads
// never block, writes are whole, and the events come as from a real line
// (arrival, transmit empty, and EErrorIOE when the far end goes away).
//
// Bytes the port writes reach the far end's receiver at once, on the
// writing thread; bytes the far end sends wait in the line until the port
// reads them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CInProcessLine {
public:
    using Receiver = std::function<void(const uint8_t* data, std::size_t n)>;
    using Notify = std::function<void()>;

    // ---- the far end ----
    // Where the port's writes go (called without the line's lock held).
    void SetReceiver(Receiver fn);
    // Bytes to the port; the port hears of their arrival at once.
    void SendToPort(const uint8_t* data, std::size_t n);
    // The far end goes away: the port's reads fail from now on.
    void HangUp();
    // Bytes sent to the port that it has not read yet.
    std::size_t Unread() const;

    // ---- the port ----
    // One port at a time; false when another holds the line.
    bool Attach();
    void Detach();
    // What the port's listener is told: onArrival when bytes come (on the
    // sender's thread), onHangUp once when the far end goes away. Neither
    // runs any more once a later SetNotify or Detach has returned.
    void SetNotify(Notify onArrival, Notify onHangUp);
    // Takes at most size bytes; false when the far end has gone.
    bool Read(uint8_t* buffer, std::size_t size, std::size_t* got);
    // Hands the bytes to the far end; false when it has gone.
    bool Write(const uint8_t* data, std::size_t n);
    bool HungUp() const;

private:
    mutable std::mutex m_mutex;
    std::mutex m_receiverLock;  // the receiver is called under it, never under m_mutex
    Receiver m_receiver;
    Notify m_onArrival;  // guarded by m_mutex, called under m_notifyLock
    Notify m_onHangUp;
    std::mutex m_notifyLock;  // held while a port callback runs, so Detach can wait for it
    bool m_attached = false;
    bool m_hungUp = false;
    std::vector<uint8_t> m_toPort;
};

// The lines by device name (as OSTREL_COM<n> names them). Registering a name
// again replaces the line; a port already open keeps the line it opened.
void RegisterInProcessLine(const std::string& device, std::shared_ptr<CInProcessLine> line);
void UnregisterInProcessLine(const std::string& device);
std::shared_ptr<CInProcessLine> FindInProcessLine(const std::string& device);
