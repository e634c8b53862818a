// Limits per client address: how many sessions one address may hold, and a
// block of an address's logins after too many refused ones. Thread-safe; the
// times are handed in, so the rules can be checked without waiting.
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

    // A new session of `addr` (IPv4, network order): false when the address
    // already holds its most sessions (the session is then not counted).
    bool OpenSession(uint32_t addr);
    void CloseSession(uint32_t addr);

    // Whether the address's logins are refused at `now`.
    bool Blocked(uint32_t addr, TimePoint now);
    // Counts a refused login; true when this refusal starts a block.
    bool LoginRefused(uint32_t addr, TimePoint now);

private:
    struct Entry {
        int sessions = 0;
        std::deque<TimePoint> refusals;  // within the window, oldest first
        TimePoint blockedUntil{};
        bool blocked = false;
    };
    void Expire(Entry& e, TimePoint now) const;
    void Prune(TimePoint now);

    const int maxSessions_;
    const int failuresToBlock_;
    const std::chrono::seconds window_;
    const std::chrono::seconds block_;
    std::mutex lock_;
    std::unordered_map<uint32_t, Entry> entries_;
};

}  // namespace ftp
