#include "ftpserver/ftpparking.h"

#include <linux/sockios.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <system_error>

#include "ftpserver/ftpengine.h"
#include "ftpserver/ftplimits.h"
#include "ftpserver/session.h"

namespace ftp {

namespace {

// Reply bytes the client's window has not let out yet; -1 when the kernel
// does not tell them apart from bytes sent and not yet acknowledged.
int UnsentBytes(int fd) {
    int unsent = 0;
    return ioctl(fd, SIOCOUTQNSD, &unsent) == 0 ? unsent : -1;
}

// Whether the client has still not taken replies when its connection's
// drain ends: bytes unsent, or, where those cannot be told apart, bytes it
// has not acknowledged after the whole drain.
bool RepliesLeft(int fd) {
    if (const int unsent = UnsentBytes(fd); unsent >= 0)
        return unsent > 0;
    int unacked = 0;
    return ioctl(fd, SIOCOUTQ, &unacked) == 0 && unacked > 0;
}

// A connection whose replies a client does not take is reset: closed
// gracefully, it would wait behind them for as long as the client holds it.
void CloseWithReset(int fd) {
    linger reset{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    close(fd);
}

// The end of a graceful close.
void CloseAfterDrain(int fd) {
    if (RepliesLeft(fd))
        CloseWithReset(fd);
    else
        close(fd);
}

}  // namespace

Parking::Parking(FtpEngine& engine) : engine_(engine) {}

Parking::~Parking() {
    Join();
    if (epollFd_ >= 0)
        close(epollFd_);
    if (wakeFd_ >= 0)
        close(wakeFd_);
}

bool Parking::Start() {
    std::lock_guard<std::mutex> lock(lock_);
    if (running_)
        return true;
    if (thread_.joinable())
        thread_.join();  // ended with an earlier release of its engine
    for (int* fd : {&epollFd_, &wakeFd_})
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
    epollFd_ = epoll_create1(EPOLL_CLOEXEC);
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (epollFd_ < 0 || wakeFd_ < 0)
        return false;
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = wakeFd_;
    epoll_ctl(epollFd_, EPOLL_CTL_ADD, wakeFd_, &ev);
    try {
        thread_ = std::thread([this] { Main(); });
    } catch (const std::system_error&) {
        return false;
    }
    running_ = true;
    return true;
}

void Parking::Wake() {
    if (wakeFd_ < 0)
        return;
    uint64_t one = 1;
    ssize_t n = write(wakeFd_, &one, sizeof one);
    (void)n;
}

void Parking::Join() {
    Wake();
    if (thread_.joinable())
        thread_.join();
}

void Parking::Watch(int fd, unsigned events) {
    epoll_event ev{};
    ev.events = events;
    ev.data.fd = fd;
    epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &ev);
}

void Parking::Forget(int fd) {
    epoll_ctl(epollFd_, EPOLL_CTL_DEL, fd, nullptr);
}

std::unique_ptr<Session> Parking::Park(std::unique_ptr<Session> session, Time due) {
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (!running_ || parked_.size() >= kMaxParkedSessions)
            return session;
        const int fd = session->ControlSocket();
        auto it = dues_.emplace(due, fd);
        parked_.emplace(fd, ParkedSession{std::move(session), it});
        // Only the client's close matters while it waits: what it sends
        // meanwhile is read after the answer.
        Watch(fd, EPOLLRDHUP);
    }
    Wake();
    return nullptr;
}

size_t Parking::Parked() const {
    std::lock_guard<std::mutex> lock(lock_);
    return parked_.size();
}

void Parking::Close(int fd) {
    // Replies that a client which does not read never took would hold the
    // connection open behind them: it is reset.
    if (UnsentBytes(fd) > 0) {
        CloseWithReset(fd);
        return;
    }
    // A graceful close: bytes the client still sends are read and dropped
    // for a moment, so that its last replies are not lost to a reset.
    shutdown(fd, SHUT_WR);
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (running_) {
            auto it =
                closes_.emplace(std::chrono::steady_clock::now() + std::chrono::milliseconds(kClosingDrainMs), fd);
            draining_.emplace(fd, it);
            Watch(fd, EPOLLIN | EPOLLRDHUP);
            return;
        }
    }
    for (int waited = 0; waited < kClosingDrainMs; waited += 100) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            break;
        char tmp[512];
        if (recv(fd, tmp, sizeof tmp, MSG_DONTWAIT) <= 0)
            break;
    }
    CloseAfterDrain(fd);
}

void Parking::EndDraining(int fd) {
    auto it = draining_.find(fd);
    if (it == draining_.end())
        return;
    Forget(fd);
    closes_.erase(it->second);
    draining_.erase(it);
    CloseAfterDrain(fd);
}

void Parking::Main() {
    epoll_event events[256];
    for (;;) {
        std::vector<std::unique_ptr<Session>> ended, due;
        const bool released = engine_.Released();
        int timeoutMs = 1000;
        {
            std::lock_guard<std::mutex> lock(lock_);
            const auto now = std::chrono::steady_clock::now();
            for (const auto* next : {dues_.empty() ? nullptr : &dues_.begin()->first,
                                     closes_.empty() ? nullptr : &closes_.begin()->first}) {
                if (!next)
                    continue;
                const auto ms = std::chrono::ceil<std::chrono::milliseconds>(*next - now).count();
                timeoutMs = std::min<int>(timeoutMs, static_cast<int>(std::max<long long>(ms, 0)));
            }
            if (released)
                running_ = false;
        }
        const int n = released ? 0 : epoll_wait(epollFd_, events, 256, timeoutMs);
        {
            std::lock_guard<std::mutex> lock(lock_);
            for (int i = 0; i < n; ++i) {
                const int fd = events[i].data.fd;
                if (fd == wakeFd_) {
                    uint64_t drained;
                    while (read(wakeFd_, &drained, sizeof drained) > 0) {
                    }
                    continue;
                }
                if (auto it = parked_.find(fd); it != parked_.end()) {
                    Forget(fd);  // the client closed while it waited
                    dues_.erase(it->second.due);
                    ended.push_back(std::move(it->second.session));
                    parked_.erase(it);
                    continue;
                }
                if (draining_.count(fd)) {
                    char tmp[4096];
                    ssize_t got;
                    while ((got = recv(fd, tmp, sizeof tmp, MSG_DONTWAIT)) > 0) {
                    }
                    if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                        EndDraining(fd);
                }
            }
            const auto now = std::chrono::steady_clock::now();
            const bool dropAll = released || engine_.StopRequested();
            while (!dues_.empty() && (dropAll || dues_.begin()->first <= now)) {
                const int fd = dues_.begin()->second;
                dues_.erase(dues_.begin());
                Forget(fd);
                auto it = parked_.find(fd);
                (dropAll ? ended : due).push_back(std::move(it->second.session));
                parked_.erase(it);
            }
            while (!closes_.empty() && (released || closes_.begin()->first <= now))
                EndDraining(closes_.begin()->second);
        }
        ended.clear();  // their connections close through Close()
        for (auto& s : due)
            if (s->AnswerRefusal())
                engine_.Resume(std::move(s));
        due.clear();
        if (released)
            return;
    }
}

}  // namespace ftp
