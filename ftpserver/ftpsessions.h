// The places of the sessions an engine serves and the rule that gives a new
// connection one: at most maxSessions sessions, and at most
// maxSessionsPerAddress of one client address. A session that has logged in
// keeps its place, and so does one whose password is being verified (a
// password that matches is never told 230 for a place it lost); any other
// gives way when a new connection finds a limit reached, so that clients
// without credentials never keep a client with them out. Of those that may
// give way, the first is
// - one of the address of the worst standing (AddressGuard::Standing): the
//   most refused logins on record; an address whose login succeeded lately
//   stands best, so a client that has shown its credentials is not given up
//   for one that has not while it waits for its greeting;
// - then one that has sent nothing yet before one that has (a session at
//   work is not given up for a silent one, however old);
// - then one of the address that holds the most sessions without a login
//   (an address that floods the server loses its own sessions before a
//   client of another address loses the one it is logging in with);
// - then the oldest.
// When the new connection's address holds its most sessions, only that
// address's sessions are asked. Thread-safe: the accept thread admits, each
// session thread marks its input, its verification and its login, and leaves.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "ftpserver/ftplimits.h"

namespace ftp {

// What the table knows of one session; owned by the session, in the table
// from Admit to Leave.
class SessionPlace {
public:
    SessionPlace(int sockCtrl, uint32_t addr) : sockCtrl_(sockCtrl), addr_(addr) {}
    SessionPlace(const SessionPlace&) = delete;
    SessionPlace& operator=(const SessionPlace&) = delete;

    // The session gave its place to a new connection: it ends at its next
    // look (its control connection no longer delivers input).
    bool GaveWay() const { return gaveWay_.load(); }
    // The client has sent a byte: the session no longer counts as silent.
    void Spoke() { spoke_.store(true, std::memory_order_relaxed); }

private:
    friend class SessionTable;
    bool Silent() const;  // nothing received, nothing waiting to be read

    const int sockCtrl_;
    const uint32_t addr_;
    uint64_t order_ = 0;     // admission order, under the table's lock
    bool loggedIn_ = false;  // under the table's lock
    bool pinned_ = false;    // under the table's lock: its password is being verified
    bool listed_ = false;    // under the table's lock
    std::atomic<bool> gaveWay_{false};
    std::atomic<bool> spoke_{false};
};

class SessionTable {
public:
    // How an address stands (AddressGuard::Standing): the higher, the
    // sooner its sessions give way. `gaveWay` is called, under the table's
    // lock, after a session was made to give way.
    using Standing = std::function<int(uint32_t addr)>;
    explicit SessionTable(const FtpConfig& config, Standing standing = {}, std::function<void()> gaveWay = {});

    enum class Admission { Admitted, TableFull, AddressFull };
    // Gives the place a session's place, when need be by having another
    // session give way (its control connection's input is shut, so that it
    // sees it at once). The place must not be in the table.
    Admission Admit(SessionPlace& place);
    // The session's password is verified now: false when it no longer holds
    // its place; otherwise it keeps it until Unpin, LoggedIn or Leave.
    bool Pin(SessionPlace& place);
    void Unpin(SessionPlace& place);
    // The session has logged in: it keeps its place from now on. False when
    // it no longer holds one (then it must not say that it logged in).
    bool LoggedIn(SessionPlace& place);
    // The session ends or waits elsewhere; before its control connection is closed.
    void Leave(SessionPlace& place);
    bool Holds(const SessionPlace& place) const;  // the place is in the table
    int Count() const;                            // sessions holding a place

private:
    SessionPlace* Yielding(uint32_t addr, bool addressFull) const;

    const int maxSessions_;
    const int maxPerAddress_;
    const Standing standing_;
    const std::function<void()> gaveWay_;
    mutable std::mutex lock_;
    std::vector<SessionPlace*> places_;  // under lock_: the sessions holding a place
    uint64_t admitted_ = 0;              // under lock_
};

}  // namespace ftp
