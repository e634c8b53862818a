// The verifications of logins, one at a time and taken in turn by client
// address: while one address has many logins waiting, a login from another
// address waits for at most one verification of each address before it, not
// for all of them. One at a time, because each verification takes a few MiB.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <unordered_map>

namespace ftp {

class VerifyQueue {
public:
    // Waits for a turn of `addr` (IPv4, network order) and holds it while it lives.
    class Turn {
    public:
        Turn(VerifyQueue& queue, uint32_t addr);
        ~Turn();
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;

    private:
        VerifyQueue& queue_;
    };

    uint64_t Taken() const;  // turns granted so far
    size_t Waiting() const;  // turns asked for and not yet granted

private:
    void Acquire(uint32_t addr);
    void Release();

    mutable std::mutex lock_;
    std::condition_variable granted_;
    bool busy_ = false;
    uint64_t lastTicket_ = 0;
    uint64_t grantedTicket_ = 0;
    uint64_t taken_ = 0;
    size_t waiting_ = 0;
    std::deque<uint32_t> ring_;                                   // addresses with waiters, in turn order
    std::unordered_map<uint32_t, std::deque<uint64_t>> tickets_;  // per address, oldest first
};

}  // namespace ftp
