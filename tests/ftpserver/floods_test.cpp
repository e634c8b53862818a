// Floods of connections without credentials beside a client with them, over
// real sockets from many loopback addresses: whatever the flood, the client's
// logins are served, and a client told 230 is never cut.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ftp_test_support.h"
#include "core/password.h"
#include "ftpserver/ftpengine.h"

namespace floods_test {

using ftptest::Client;
using Clock = std::chrono::steady_clock;

constexpr char kGreeting[] = "220 DalFtpSvr (V1.3.01).";

// The loopback address number i of a flood (127.0.<8 + i / 250>.<1 + i % 250>),
// apart from the client's 127.0.0.1.
std::string FloodAddress(int i) {
    return "127.0." + std::to_string(8 + i / 250) + "." + std::to_string(1 + i % 250);
}

// Connections from `addresses` loopback addresses, on a thread of their own.
// A wrong-login flood opens `perSecond` connections a second, each sending a
// wrong USER/PASS at once and waiting for its answer; a silent flood holds
// one connection per address that never sends a byte and is made again as
// soon as the server closes it.
class Flood {
public:
    enum class Kind { WrongLogins, Silent };
    Flood(uint16_t port, Kind kind, int addresses, int perSecond = 0) : port_(port), kind_(kind) {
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
        // The next connection waits until the server took this one (its
        // greeting or its close has come): faster, the connections would
        // overflow the server's backlog, and those overflowing retry a second later.
        pollfd p{fd, POLLIN, 0};
        poll(&p, 1, 100);
        if (kind_ == Kind::WrongLogins) {
            const std::string login = "USER oper\r\nPASS wrong\r\n";
            ssize_t n = send(fd, login.data(), login.size(), MSG_NOSIGNAL);
            (void)n;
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
        const auto t0 = Clock::now();
        long due = 0;
        size_t next = 0;
        while (!stop_.load()) {
            if (kind_ == Kind::WrongLogins) {
                const auto elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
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
    std::vector<std::string> sources_;
    std::vector<unsigned> nextPort_;  // the flood thread's
    std::vector<Conn> open_;          // the flood thread's
    std::atomic<bool> stop_{false};
    std::atomic<long> opened_{0};
    std::thread thread_;
};

// What the client's logins from 127.0.0.1 met.
struct Logins {
    int served = 0;  // 230, then PWD answered
    int cut = 0;     // 230, then anything else
    std::vector<std::string> refusals;
};

// The program's engine (its refusal delay, its limits) on 127.0.0.1, with the
// configured account oper / operpass.
class FtpFloodTest : public ::testing::Test {
protected:
    void Start(bool slowHash) {
        std::string hash;
        if (slowHash) {
            // A verification as long as the panel's: a session is verified
            // long enough for others to arrive meanwhile.
            SetPasswordHashCost(PasswordHashCost::Production);
            hash = HashPassword("operpass");
            SetPasswordHashCost(PasswordHashCost::Test);
        } else {
            hash = HashPassword("operpass");
        }
        panel_.Write("Flash/Config/main.cfg", "RemoteUsername=oper\nRemotePassword=" + hash + "\n");
        ftp::FtpConfig cfg;
        cfg.bindAddress = "127.0.0.1";
        engine_ = std::make_unique<ftp::FtpEngine>(cfg);
        ASSERT_TRUE(engine_->Init());
        ASSERT_TRUE(engine_->Start(0));
        port_ = engine_->ListeningPort();
    }
    void TearDown() override { engine_.reset(); }

    Logins LogIn(int count) {
        Logins got;
        for (int i = 0; i < count; ++i) {
            Client c(port_);
            const auto t0 = Clock::now();
            std::string line = c.Line();
            if (line == kGreeting)
                line = c.Cmd("USER oper");
            if (line == "331 Password required for oper.")
                line = c.Cmd("PASS operpass");
            if (line == "230 User oper logged in.") {
                line = c.Cmd("PWD");
                if (line == "257 \"/\" is current directory." && Clock::now() - t0 < std::chrono::seconds(5))
                    ++got.served;
                else
                    ++got.cut;
            }
            if (line != "257 \"/\" is current directory.")
                got.refusals.push_back(line.empty() ? "<no answer>" : line);
            c.Cmd("QUIT");
        }
        return got;
    }
    std::string Refusals(const Logins& l) {
        std::string all;
        for (const auto& r : l.refusals)
            all += r + "\n";
        return all;
    }

    ftptest::TempPanel panel_;
    std::unique_ptr<ftp::FtpEngine> engine_;
    uint16_t port_ = 0;
};

// About 300 wrong logins a second, from one address or spread over 256: each
// is answered a second after its PASS, and while it waits it holds no session
// thread and no place, so the client's logins from another address go in at
// once. A refusal that held its thread for that second would have the flood
// hold every session thread the server allows.
TEST_F(FtpFloodTest, WrongLoginFloodsKeepNoLoginOut) {
    struct Case {
        const char* name;
        int addresses;
    } cases[] = {{"one address", 1}, {"256 addresses", 256}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Start(false);
        Flood flood(port_, Flood::Kind::WrongLogins, k.addresses, 300);
        // The first refusals are answered: the flood holds what it can by now.
        ASSERT_TRUE(testsupport::WaitFor([&] { return flood.Opened() >= 200; }));
        const Logins got = LogIn(10);
        EXPECT_EQ(got.served, 10) << Refusals(got);
        EXPECT_EQ(got.cut, 0);
        EXPECT_LT(engine_->SessionThreads(), ftp::kMaxEndingSessionsFactor * ftp::FtpConfig().maxSessions);
    }
}

// One silent connection from each of 256 addresses, made again as soon as it
// is closed, while the client logs in with a verification as long as the
// panel's: the silent ones give way first, the client's session is never
// given up for being the oldest, and none of its logins is told 230 and then cut.
TEST_F(FtpFloodTest, SilentFloodOverManyAddressesGivesWayToLogins) {
    Start(true);
    Flood flood(port_, Flood::Kind::Silent, 256);
    ASSERT_TRUE(testsupport::WaitFor([&] { return flood.Opened() >= 512; }));  // places are given up by now
    const Logins got = LogIn(20);
    EXPECT_EQ(got.cut, 0);
    EXPECT_EQ(got.served, 20) << Refusals(got);
}

}  // namespace floods_test
