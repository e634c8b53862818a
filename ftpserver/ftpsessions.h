// The places of the sessions an engine serves and the rule that gives a new
// connection one: at most maxSessions sessions, and at most
// maxSessionsPerAddress of one client address. A session that has logged in
// keeps its place; one that has not gives way when a new connection finds a
// limit reached, so that clients without credentials never keep a client
// with them out:
// - the new connection's address holds its most sessions: that address's
//   oldest session without a login gives way;
// - every place is taken: the oldest session without a login of the address
//   that holds the most such sessions gives way (an address that floods the
//   server loses its own sessions before a client of another address loses
//   the one it is logging in with).
// Thread-safe: the accept thread admits, each session thread marks its login
// and leaves.
#pragma once

#include <atomic>
#include <cstdint>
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

private:
    friend class SessionTable;
    const int sockCtrl_;
    const uint32_t addr_;
    uint64_t order_ = 0;     // admission order, under the table's lock
    bool loggedIn_ = false;  // under the table's lock
    bool listed_ = false;    // under the table's lock
    std::atomic<bool> gaveWay_{false};
};

class SessionTable {
public:
    explicit SessionTable(const FtpConfig& config);

    enum class Admission { Admitted, TableFull, AddressFull };
    // Gives the place a session's place, when need be by having a session
    // without a login give way (its control connection's input is shut, so
    // that it sees it at once).
    Admission Admit(SessionPlace& place);
    // The session has logged in: it keeps its place from now on.
    void LoggedIn(SessionPlace& place);
    // The session ends; before its control connection is closed.
    void Leave(SessionPlace& place);
    int Count() const;  // sessions holding a place

private:
    SessionPlace* Yielding(uint32_t addr, bool addressFull) const;

    const int maxSessions_;
    const int maxPerAddress_;
    mutable std::mutex lock_;
    std::vector<SessionPlace*> places_;  // under lock_: the sessions holding a place
    uint64_t admitted_ = 0;              // under lock_
};

}  // namespace ftp
