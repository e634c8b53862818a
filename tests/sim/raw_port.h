// The panel's side of a pty opened with plain POSIX calls, for tests that
// talk to the simulated bus without the serial layer.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace simtest {

class RawPort {
public:
    explicit RawPort(const std::string& path) {
        m_fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    }
    ~RawPort() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    RawPort(const RawPort&) = delete;
    RawPort& operator=(const RawPort&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    bool Write(const std::vector<uint8_t>& b) {
        return ::write(m_fd, b.data(), b.size()) == static_cast<ssize_t>(b.size());
    }

    // Reads until n bytes came or the time is up.
    std::vector<uint8_t> Read(std::size_t n, std::chrono::milliseconds timeout) {
        std::vector<uint8_t> got;
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (got.size() < n) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                break;
            uint8_t buf[256];
            const ssize_t r = ::read(m_fd, buf, sizeof buf);
            if (r <= 0)
                break;
            got.insert(got.end(), buf, buf + r);
        }
        return got;
    }

private:
    int m_fd = -1;
};

}  // namespace simtest
