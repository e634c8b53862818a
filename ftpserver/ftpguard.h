// A block of a client address's logins after too many refused ones (how
// many sessions an address may hold is the session table's, ftpsessions.h).
// Thread-safe; the times are handed in, so the rules can be checked without
// waiting.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

#include "ftpserver/ftplimits.h"

namespace ftp {

// An IPv4 address (network order) in dotted form, for log records.
std::string AddressText(uint32_t addr);

class AddressGuard {
public:
    using TimePoint = FtpClock::TimePoint;

    explicit AddressGuard(const FtpConfig& config);

    // Whether the address's logins are refused at `now`.
    bool Blocked(uint32_t addr, TimePoint now);
    // Counts a refused login; true when this refusal starts a block.
    bool LoginRefused(uint32_t addr, TimePoint now);
    // Counts a login that succeeded.
    void LoginAccepted(uint32_t addr, TimePoint now);
    // How the address stands at `now`: -1 when one of its logins succeeded
    // within the window, else its refused logins on record (a blocked address
    // counts as many as a block takes). The lower, the sooner its logins are
    // verified and the later its sessions give way.
    int Standing(uint32_t addr, TimePoint now);

private:
    struct Entry {
        std::deque<TimePoint> refusals;  // within the window, oldest first
        TimePoint blockedUntil{};
        TimePoint accepted{};
        bool blocked = false;
        bool hasAccepted = false;  // `accepted` is within the window
    };
    void Expire(Entry& e, TimePoint now) const;
    void Prune(TimePoint now);
    Entry* Find(uint32_t addr, TimePoint now);  // under lock_; a new entry when there is room, else null

    const int failuresToBlock_;
    const std::chrono::seconds window_;
    const std::chrono::seconds block_;
    std::mutex lock_;
    std::unordered_map<uint32_t, Entry> entries_;
};

}  // namespace ftp
