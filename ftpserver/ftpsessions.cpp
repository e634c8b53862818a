#include "ftpserver/ftpsessions.h"

#include <sys/socket.h>

#include <algorithm>

namespace ftp {

SessionTable::SessionTable(const FtpConfig& config)
    : maxSessions_(config.maxSessions), maxPerAddress_(config.maxSessionsPerAddress) {}

SessionPlace* SessionTable::Yielding(uint32_t addr, bool addressFull) const {
    // How many sessions without a login an address holds.
    auto waiting = [this](uint32_t a) {
        return std::count_if(places_.begin(), places_.end(),
                             [a](const SessionPlace* p) { return p->addr_ == a && !p->loggedIn_; });
    };
    SessionPlace* best = nullptr;
    long bestCount = 0;
    for (SessionPlace* p : places_) {
        if (p->loggedIn_ || (addressFull && p->addr_ != addr))
            continue;
        const long count = addressFull ? 0 : waiting(p->addr_);
        if (!best || count > bestCount || (count == bestCount && p->order_ < best->order_)) {
            best = p;
            bestCount = count;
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
        // this lock): its input ends, which wakes the session wherever it waits.
        shutdown(yielding->sockCtrl_, SHUT_RD);
    }
    place.order_ = ++admitted_;
    place.listed_ = true;
    places_.push_back(&place);
    return Admission::Admitted;
}

void SessionTable::LoggedIn(SessionPlace& place) {
    std::lock_guard<std::mutex> guard(lock_);
    place.loggedIn_ = true;
}

void SessionTable::Leave(SessionPlace& place) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!place.listed_)
        return;
    places_.erase(std::find(places_.begin(), places_.end(), &place));
    place.listed_ = false;
}

int SessionTable::Count() const {
    std::lock_guard<std::mutex> guard(lock_);
    return static_cast<int>(places_.size());
}

}  // namespace ftp
