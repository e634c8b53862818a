/*
 * Remembers refused and accepted logins per client address and blocks an address after too many
 * refusals. No timer runs: each lookup first passes the entry through Expire, so the answer is
 * current at the caller's time. Only reported logins create entries; the queries leave unknown
 * addresses unrecorded. The public methods take the lock, while Expire, Prune and Find count on it
 * being held.
 */
#include "ftpserver/ftpguard.h"

#include <arpa/inet.h>

namespace ftp {

std::string AddressText(uint32_t addr) {
    in_addr a{};
    a.s_addr = addr;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

AddressGuard::AddressGuard(const FtpConfig& config)
    : failuresToBlock_(config.addressFailuresToBlock), window_(config.addressFailureWindowSec),
      block_(config.addressBlockSec) {}

void AddressGuard::Expire(Entry& e, TimePoint now) const {
    // With a 600 s window a refusal at second 0 still counts at 599 and is dropped at 600. Popping
    // at the front is enough because the oldest comes first.
    while (!e.refusals.empty() && now - e.refusals.front() >= window_)
        e.refusals.pop_front();
    if (e.blocked && now >= e.blockedUntil)
        e.blocked = false;
    if (e.hasAccepted && now - e.accepted >= window_)
        e.hasAccepted = false;
}

void AddressGuard::Prune(TimePoint now) {
    for (auto it = entries_.begin(); it != entries_.end();) {
        Expire(it->second, now);
        if (it->second.refusals.empty() && !it->second.blocked && !it->second.hasAccepted)
            it = entries_.erase(it);
        else
            ++it;
    }
}

bool AddressGuard::Blocked(uint32_t addr, TimePoint now) {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = entries_.find(addr);
    if (it == entries_.end())
        return false;
    Expire(it->second, now);
    return it->second.blocked;
}

int AddressGuard::Standing(uint32_t addr, TimePoint now) {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = entries_.find(addr);
    if (it == entries_.end())
        return 0;
    Entry& e = it->second;
    Expire(e, now);
    // Tested before hasAccepted, so a recent success does not give a blocked address -1.
    if (e.blocked)
        return failuresToBlock_;
    return e.hasAccepted ? -1 : static_cast<int>(e.refusals.size());
}

AddressGuard::Entry* AddressGuard::Find(uint32_t addr, TimePoint now) {
    if (entries_.size() >= kMaxTrackedAddresses && !entries_.count(addr)) {
        Prune(now);
        // Still full: the oldest records of many addresses are worth less than
        // the memory; forget them rather than grow without bound.
        if (entries_.size() >= kMaxTrackedAddresses)
            return nullptr;
    }
    Entry& e = entries_[addr];
    Expire(e, now);
    return &e;
}

void AddressGuard::LoginAccepted(uint32_t addr, TimePoint now) {
    std::lock_guard<std::mutex> guard(lock_);
    if (Entry* e = Find(addr, now)) {
        e->accepted = now;
        e->hasAccepted = true;
    }
}

bool AddressGuard::LoginRefused(uint32_t addr, TimePoint now) {
    std::lock_guard<std::mutex> guard(lock_);
    Entry* found = Find(addr, now);
    if (!found)
        return false;
    Entry& e = *found;
    // Refusals during a block are not counted, so they do not extend it.
    if (e.blocked)
        return false;
    e.refusals.push_back(now);
    if (static_cast<int>(e.refusals.size()) < failuresToBlock_)
        return false;
    // Emptied so that the address starts from zero again once the block ends.
    e.refusals.clear();
    e.blocked = true;
    e.blockedUntil = now + block_;
    return true;
}

}  // namespace ftp
