#include "ftpserver/ftpturns.h"

namespace ftp {

VerifyQueue::Turn::Turn(VerifyQueue& queue, uint32_t addr) : queue_(queue) {
    queue_.Acquire(addr);
}

VerifyQueue::Turn::~Turn() {
    queue_.Release();
}

void VerifyQueue::Acquire(uint32_t addr) {
    std::unique_lock<std::mutex> lock(lock_);
    if (!busy_) {
        busy_ = true;
        ++taken_;
        return;
    }
    const uint64_t ticket = ++lastTicket_;
    auto& mine = tickets_[addr];
    if (mine.empty())
        ring_.push_back(addr);
    mine.push_back(ticket);
    ++waiting_;
    granted_.wait(lock, [&] { return grantedTicket_ == ticket; });
}

void VerifyQueue::Release() {
    std::lock_guard<std::mutex> lock(lock_);
    if (ring_.empty()) {
        busy_ = false;
        return;
    }
    // The next address in turn hands its oldest ticket the turn and, with
    // more waiting, goes to the back of the ring.
    const uint32_t addr = ring_.front();
    ring_.pop_front();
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

uint64_t VerifyQueue::Taken() const {
    std::lock_guard<std::mutex> lock(lock_);
    return taken_;
}

size_t VerifyQueue::Waiting() const {
    std::lock_guard<std::mutex> lock(lock_);
    return waiting_;
}

}  // namespace ftp
