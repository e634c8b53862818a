#include "ftpserver/ftpsessions.h"

#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <tuple>
#include <unordered_map>

namespace ftp {

bool SessionPlace::Silent() const {
    if (spoke_.load(std::memory_order_relaxed))
        return false;
    // Bytes that arrived and the session has not read yet count as spoken too.
    int pending = 0;
    return ioctl(sockCtrl_, FIONREAD, &pending) != 0 || pending == 0;
}

SessionTable::SessionTable(const FtpConfig& config, Standing standing, std::function<void()> gaveWay)
    : maxSessions_(config.maxSessions), maxPerAddress_(config.maxSessionsPerAddress), standing_(std::move(standing)),
      gaveWay_(std::move(gaveWay)) {}

SessionPlace* SessionTable::Yielding(uint32_t addr, bool addressFull) const {
    // Per address: its standing and how many sessions without a login it holds.
    std::unordered_map<uint32_t, std::pair<int, int>> ofAddress;
    for (const SessionPlace* p : places_)
        if (!p->loggedIn_) {
            auto [it, fresh] = ofAddress.try_emplace(p->addr_, 0, 0);
            if (fresh && standing_)
                it->second.first = standing_(p->addr_);
            ++it->second.second;
        }
    // The smallest key gives way: the worst standing first, then silent
    // before at work, the most sessions of its address, the oldest.
    using Key = std::tuple<int, bool, int, uint64_t>;
    SessionPlace* best = nullptr;
    Key bestKey{};
    for (SessionPlace* p : places_) {
        if (p->loggedIn_ || p->pinned_ || (addressFull && p->addr_ != addr))
            continue;
        const auto& [standing, waiting] = ofAddress.at(p->addr_);
        const Key key{-standing, !p->Silent(), -waiting, p->order_};
        if (!best || key < bestKey) {
            best = p;
            bestKey = key;
        }
    }
    return best;
}

SessionTable::Admission SessionTable::Admit(SessionPlace& place) {
    std::lock_guard<std::mutex> guard(lock_);
    const auto ofAddress = std::count_if(places_.begin(), places_.end(),
                                         [&place](const SessionPlace* p) { return p->addr_ == place.addr_; });
    const bool addressFull = ofAddress >= maxPerAddress_;
    if (addressFull || static_cast<int>(places_.size()) >= maxSessions_) {
        SessionPlace* yielding = Yielding(place.addr_, addressFull);
        if (!yielding)
            return addressFull ? Admission::AddressFull : Admission::TableFull;
        places_.erase(std::find(places_.begin(), places_.end(), yielding));
        yielding->listed_ = false;
        yielding->gaveWay_.store(true);
        // The session's socket stays open until it has left the table (under
        // this lock): its input ends, which wakes the session wherever it
        // waits for input; a wait for a verification turn is woken by gaveWay_.
        shutdown(yielding->sockCtrl_, SHUT_RD);
        if (gaveWay_)
            gaveWay_();
    }
    place.order_ = ++admitted_;
    place.listed_ = true;
    place.pinned_ = false;
    place.gaveWay_.store(false);
    places_.push_back(&place);
    return Admission::Admitted;
}

bool SessionTable::Pin(SessionPlace& place) {
    std::lock_guard<std::mutex> guard(lock_);
    place.pinned_ = place.listed_;
    return place.listed_;
}

void SessionTable::Unpin(SessionPlace& place) {
    std::lock_guard<std::mutex> guard(lock_);
    place.pinned_ = false;
}

bool SessionTable::LoggedIn(SessionPlace& place) {
    std::lock_guard<std::mutex> guard(lock_);
    place.pinned_ = false;
    if (place.listed_)
        place.loggedIn_ = true;
    return place.listed_;
}

void SessionTable::Leave(SessionPlace& place) {
    std::lock_guard<std::mutex> guard(lock_);
    place.pinned_ = false;
    if (!place.listed_)
        return;
    places_.erase(std::find(places_.begin(), places_.end(), &place));
    place.listed_ = false;
}

bool SessionTable::Holds(const SessionPlace& place) const {
    std::lock_guard<std::mutex> guard(lock_);
    return place.listed_;
}

int SessionTable::Count() const {
    std::lock_guard<std::mutex> guard(lock_);
    return static_cast<int>(places_.size());
}

}  // namespace ftp
