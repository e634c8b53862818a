// Helpers of the FTP server tests: a temporary panel root, a raw control
// connection and an active-mode data listener on loopback.
#pragma once

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/paths.h"
#include "platform/testroot.h"
#include "tests/support/wait_for.h"

namespace ftptest {

namespace fs = std::filesystem;

// A panel root with "StorageCard" and "Flash/Config", set as OSTREL_ROOT.
class TempPanel {
public:
    TempPanel() {
        root_ = MakeTempFolder("ftptest.");
        fs::create_directories(root_ / "StorageCard" / "LogFiles");
        fs::create_directories(root_ / "Flash" / "Config");
        SetPanelRoot(root_.string());
    }
    ~TempPanel() {
        std::error_code ec;
        fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
        for (auto& e : fs::recursive_directory_iterator(root_, ec))
            fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(root_, ec);
        SetPanelRoot("");
    }
    const fs::path& Root() const { return root_; }
    fs::path Card() const { return root_ / "StorageCard"; }
    void Write(const fs::path& rel, const std::string& content) const {
        fs::create_directories((root_ / rel).parent_path());
        std::ofstream(root_ / rel, std::ios::binary) << content;
    }
    std::string Read(const fs::path& rel) const {
        std::ifstream in(root_ / rel, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    bool Exists(const fs::path& rel) const { return fs::exists(fs::symlink_status(root_ / rel)); }

private:
    fs::path root_;
};

// Connects to the port on 127.0.0.1 from the loopback address `source`
// (any address of 127.0.0.0/8 names this host, so tests can play several clients).
inline int ConnectLoopback(uint16_t port, const char* ip = "127.0.0.1", const char* source = nullptr) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (source) {
        sockaddr_in s{};
        s.sin_family = AF_INET;
        inet_pton(AF_INET, source, &s.sin_addr);
        if (bind(fd, reinterpret_cast<sockaddr*>(&s), sizeof s) != 0) {
            close(fd);
            return -1;
        }
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, ip, &a.sin_addr);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// True once the peer's system has acknowledged every byte sent on fd.
inline bool SentBytesAcknowledged(int fd) {
    int unacked = -1;
    return ioctl(fd, SIOCOUTQ, &unacked) == 0 && unacked == 0;
}

// Ends the sending side of fd and waits until the peer's system has taken
// the end (the connection waits for the peer's own end then).
inline bool HalfCloseAcknowledged(int fd) {
    shutdown(fd, SHUT_WR);
    return testsupport::WaitFor([fd] {
        tcp_info info{};
        socklen_t len = sizeof info;
        return getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) == 0 &&
               (info.tcpi_state == TCP_FIN_WAIT2 || info.tcpi_state == TCP_TIME_WAIT || info.tcpi_state == TCP_CLOSE);
    });
}

// Waits until the peer has closed its side of fd (what it sent is read and
// dropped); false on a guard's time-out.
inline bool PeerClosed(int fd) {
    return testsupport::WaitFor([fd] {
        char tmp[4096];
        const ssize_t n = recv(fd, tmp, sizeof tmp, MSG_DONTWAIT);
        return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
    });
}

// Waits until the peer has ended the connection, by a close or a reset,
// without reading what it sent; false on a guard's time-out.
inline bool PeerEndedUnread(int fd) {
    return testsupport::WaitFor([fd] {
        tcp_info info{};
        socklen_t len = sizeof info;
        return getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) == 0 &&
               (info.tcpi_state == TCP_CLOSE_WAIT || info.tcpi_state == TCP_CLOSE);
    });
}

// A raw control connection.
class Client {
public:
    explicit Client(uint16_t port, const char* source = nullptr) : fd_(ConnectLoopback(port, "127.0.0.1", source)) {}
    ~Client() { Close(); }
    bool Connected() const { return fd_ >= 0; }
    void Close() {
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
    }
    void SendRaw(const std::string& bytes) {
        if (fd_ >= 0) {
            ssize_t n = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            (void)n;
        }
    }
    // One reply line without CR LF; "" on time-out, "<closed>" when the server closed.
    std::string Line(int timeoutMs = 5000) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            size_t eol = buf_.find("\r\n");
            if (eol != std::string::npos) {
                std::string line = buf_.substr(0, eol);
                buf_.erase(0, eol + 2);
                return line;
            }
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return "";
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
                return "";
            char tmp[4096];
            ssize_t n = recv(fd_, tmp, sizeof tmp, 0);
            if (n <= 0)
                return "<closed>";
            buf_.append(tmp, static_cast<size_t>(n));
        }
    }
    std::string Cmd(const std::string& line, int timeoutMs = 5000) {
        SendRaw(line + "\r\n");
        return Line(timeoutMs);
    }
    // True when the server closes the connection within the time.
    bool ClosedWithin(int timeoutMs) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 50) > 0) {
                char tmp[4096];
                ssize_t n = recv(fd_, tmp, sizeof tmp, 0);
                if (n <= 0)
                    return true;
                buf_.append(tmp, static_cast<size_t>(n));
            }
        }
        return false;
    }
    int Fd() const { return fd_; }

private:
    int fd_;
    std::string buf_;
};

// Listens on 127.0.0.1 for the server's data connection and gives the PORT
// argument; Receive() collects what the server sends, Send() sends bytes.
class DataPort {
public:
    DataPort() {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(fd_, 1);
        socklen_t len = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~DataPort() { close(fd_); }
    std::string PortCommand(const char* host = "127,0,0,1") const {
        char text[64];
        std::snprintf(text, sizeof text, "PORT %s,%u,%u", host, port_ / 256, port_ % 256);
        return text;
    }
    // Accepts one connection within the time; -1 when none came.
    int Accept(int timeoutMs = 3000) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0)
            return -1;
        return accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    }
    bool Receive(std::string& out, int timeoutMs = 5000) {
        int c = Accept(timeoutMs);
        if (c < 0)
            return false;
        char tmp[65536];
        for (;;) {
            ssize_t n = recv(c, tmp, sizeof tmp, 0);
            if (n <= 0)
                break;
            out.append(tmp, static_cast<size_t>(n));
        }
        close(c);
        return true;
    }
    bool Send(const std::string& bytes, int timeoutMs = 5000) {
        int c = Accept(timeoutMs);
        if (c < 0)
            return false;
        size_t off = 0;
        while (off < bytes.size()) {
            ssize_t n = send(c, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            off += static_cast<size_t>(n);
        }
        close(c);
        return off == bytes.size();
    }

private:
    int fd_;
    uint16_t port_;
};

}  // namespace ftptest
