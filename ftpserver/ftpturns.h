// The verifications of logins, one at a time and taken in turn by client
// address: while one address has many logins waiting, a login from another
// address waits for at most one verification of each address before it, not
// for all of them. Of the addresses waiting, the one of the best standing
// goes first (AddressGuard::Standing: an address whose login succeeded lately
// before one without a record, and that before one that keeps failing). One at a time, because each verification takes
// a few MiB. A login that gives up (its session gave way) leaves the queue at once.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <unordered_map>

namespace ftp {

class VerifyQueue {
public:
    // How an address stands (IPv4, network order): the lower, the sooner its
    // turn; empty: every address alike.
    using Standing = std::function<int(uint32_t addr)>;
    explicit VerifyQueue(Standing standing = {});

    // Waits for a turn of `addr` and holds it while it lives, or gives up
    // waiting once `gaveUp` answers true (it is asked whenever the queue is
    // woken, Wake()).
    class Turn {
    public:
        Turn(VerifyQueue& queue, uint32_t addr, const std::function<bool()>& gaveUp = {});
        ~Turn();
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        bool Granted() const { return granted_; }

    private:
        VerifyQueue& queue_;
        bool granted_;
    };

    void Wake();             // every login waiting asks its gaveUp again
    uint64_t Taken() const;  // turns granted so far
    size_t Waiting() const;  // turns asked for and not yet granted

private:
    bool Acquire(uint32_t addr, const std::function<bool()>& gaveUp);
    void Release();
    void Withdraw(uint32_t addr, uint64_t ticket);  // under lock_

    const Standing standing_;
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
