/*
 * Passes a single verification slot from login to login. A Turn takes the slot in its constructor
 * and gives it back in its destructor; Acquire either finds it free or queues a ticket and sleeps.
 * Release hands the slot straight to a chosen ticket through grantedTicket_, leaving busy_ set so
 * that no newcomer slips in between. Under lock_, an address is in ring_ once exactly while
 * tickets_ holds a ticket for it.
 */
#include "ftpserver/ftpturns.h"

#include <algorithm>

namespace ftp {

VerifyQueue::VerifyQueue(Standing standing) : standing_(std::move(standing)) {}

VerifyQueue::Turn::Turn(VerifyQueue& queue, uint32_t addr, const std::function<bool()>& gaveUp)
    : queue_(queue), granted_(queue.Acquire(addr, gaveUp)) {}

VerifyQueue::Turn::~Turn() {
    if (granted_)
        queue_.Release();
}

bool VerifyQueue::Acquire(uint32_t addr, const std::function<bool()>& gaveUp) {
    std::unique_lock<std::mutex> lock(lock_);
    if (gaveUp && gaveUp())
        return false;
    if (!busy_) {
        busy_ = true;
        ++taken_;
        return true;
    }
    const uint64_t ticket = ++lastTicket_;
    auto& mine = tickets_[addr];
    if (mine.empty())
        ring_.push_back(addr);
    mine.push_back(ticket);
    ++waiting_;
    // gaveUp runs with lock_ held, so it must not call back into this queue.
    granted_.wait(lock, [&] { return grantedTicket_ == ticket || (gaveUp && gaveUp()); });
    // The grant counts before gaveUp: a ticket that already owns the slot must return true, or no
    // Turn would release it and busy_ would stay set.
    if (grantedTicket_ == ticket)
        return true;
    Withdraw(addr, ticket);
    return false;
}

void VerifyQueue::Withdraw(uint32_t addr, uint64_t ticket) {
    auto it = tickets_.find(addr);
    if (it == tickets_.end())
        return;
    auto& mine = it->second;
    mine.erase(std::remove(mine.begin(), mine.end(), ticket), mine.end());
    if (mine.empty()) {
        tickets_.erase(it);
        ring_.erase(std::remove(ring_.begin(), ring_.end(), addr), ring_.end());
    }
    --waiting_;
}

void VerifyQueue::Release() {
    std::lock_guard<std::mutex> lock(lock_);
    if (ring_.empty()) {
        busy_ = false;
        return;
    }
    // The address of the best standing, the first in turn of those alike,
    // hands its oldest ticket the turn and, with more waiting, goes to the
    // back of the ring.
    auto next = ring_.begin();
    if (standing_) {
        int best = standing_(*next);
        // Only a strictly lower standing replaces the choice, so equals keep ring order: 1, 0, 0
        // picks the second. The search ends early at -1 or below.
        for (auto it = std::next(ring_.begin()); it != ring_.end() && best > -1; ++it) {
            const int s = standing_(*it);
            if (s < best) {
                best = s;
                next = it;
            }
        }
    }
    const uint32_t addr = *next;
    ring_.erase(next);
    auto it = tickets_.find(addr);
    grantedTicket_ = it->second.front();
    it->second.pop_front();
    if (it->second.empty())
        tickets_.erase(it);
    else
        ring_.push_back(addr);
    --waiting_;
    ++taken_;
    granted_.notify_all();
}

void VerifyQueue::Wake() {
    std::lock_guard<std::mutex> lock(lock_);
    granted_.notify_all();
}

uint64_t VerifyQueue::Taken() const {
    std::lock_guard<std::mutex> lock(lock_);
    return taken_;
}

size_t VerifyQueue::Waiting() const {
    std::lock_guard<std::mutex> lock(lock_);
    return waiting_;
}

}  // namespace ftp
