// A flood of connections without credentials from many loopback addresses
// (any address of 127.0.0.0/8 names this host), for the FTP server's tests
// and its benchmark.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace ftpflood {

// The loopback address number i of a flood (127.0.<8 + i / 250>.<1 + i % 250>),
// apart from the client's 127.0.0.1.
inline std::string FloodAddress(int i) {
    return "127.0." + std::to_string(8 + i / 250) + "." + std::to_string(1 + i % 250);
}

// Connections from `addresses` loopback addresses, on a thread of their own.
// A wrong-login flood opens `perSecond` connections a second, each sending a
// wrong USER (the name `user`) and PASS at once and waiting for its answer
// (530) or its close; a silent flood holds
// one connection per address that never sends a byte and is made again as
// soon as the server closes it.
class Flood {
public:
    enum class Kind { WrongLogins, Silent };
    Flood(uint16_t port, Kind kind, int addresses, int perSecond = 0, const std::string& user = "")
        : port_(port), kind_(kind), login_("USER " + user + "\r\nPASS wrong\r\n") {
        for (int i = 0; i < addresses; ++i)
            sources_.push_back(FloodAddress(i));
        nextPort_.assign(sources_.size(), 0);
        thread_ = std::thread([this, perSecond] { Main(perSecond); });
    }
    ~Flood() {
        stop_.store(true);
        thread_.join();
        for (const auto& c : open_)
            close(c.fd);
    }
    long Opened() const { return opened_.load(); }

private:
    struct Conn {
        int fd;
        size_t source;
    };
    void Open(size_t source) {
        const int fd = Connect(source);
        if (fd < 0)
            return;
        if (kind_ == Kind::WrongLogins) {
            ssize_t n = send(fd, login_.data(), login_.size(), MSG_NOSIGNAL);
            (void)n;
        } else {
            // The next silent connection waits until the server took this one
            // (its greeting or its close has come): faster, they would
            // overflow the server's backlog, and those overflowing retry a
            // second later.
            pollfd p{fd, POLLIN, 0};
            poll(&p, 1, 100);
        }
        open_.push_back({fd, source});
        opened_.fetch_add(1);
    }
    // A connection from the source's next port of its own: a port the
    // system hands out again at once may meet the server's wait on the
    // connection before (the server closes first), and its connect would
    // wait a second for the retry.
    int Connect(size_t source) {
        for (int tries = 0; tries < 100; ++tries) {
            int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in s{};
            s.sin_family = AF_INET;
            inet_pton(AF_INET, sources_[source].c_str(), &s.sin_addr);
            s.sin_port = htons(static_cast<uint16_t>(20000 + (nextPort_[source]++ % 40000)));
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(port_);
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (bind(fd, reinterpret_cast<sockaddr*>(&s), sizeof s) == 0 &&
                connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
                return fd;
            close(fd);
        }
        return -1;
    }
    void Main(int perSecond) {
        if (kind_ == Kind::Silent)
            for (size_t i = 0; i < sources_.size(); ++i)
                Open(i);
        const auto t0 = std::chrono::steady_clock::now();
        long due = 0;
        size_t next = 0;
        while (!stop_.load()) {
            if (kind_ == Kind::WrongLogins) {
                const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
                for (; due < static_cast<long>(elapsed * perSecond); ++due, next = (next + 1) % sources_.size())
                    Open(next);
            }
            // A connection ends when the server closes it or, for a wrong
            // login, answers it; a silent one is made again at once.
            std::vector<size_t> reopen;
            for (size_t i = 0; i < open_.size();) {
                char tmp[512];
                const ssize_t n = recv(open_[i].fd, tmp, sizeof tmp, MSG_DONTWAIT);
                const bool closed = n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
                const bool answered =
                    n > 0 && kind_ == Kind::WrongLogins && std::string(tmp, n).find("530 ") != std::string::npos;
                if (closed || answered) {
                    close(open_[i].fd);
                    if (kind_ == Kind::Silent)
                        reopen.push_back(open_[i].source);
                    open_[i] = open_.back();
                    open_.pop_back();
                } else {
                    ++i;
                }
            }
            for (size_t source : reopen)
                Open(source);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    const uint16_t port_;
    const Kind kind_;
    const std::string login_;
    std::vector<std::string> sources_;
    std::vector<unsigned> nextPort_;  // the flood thread's
    std::vector<Conn> open_;          // the flood thread's
    std::atomic<bool> stop_{false};
    std::atomic<long> opened_{0};
    std::thread thread_;
};

}  // namespace ftpflood
