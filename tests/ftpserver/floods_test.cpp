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
#include "tests/support/ftp_flood.h"
#include "core/password.h"
#include "ftpserver/ftpengine.h"

namespace floods_test {

using ftpflood::Flood;
using ftptest::Client;
using Clock = std::chrono::steady_clock;

constexpr char kGreeting[] = "220 DalFtpSvr (V1.3.01).";

// What the client's logins met.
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

    // `typing`: how long each client takes to send its password after its 331
    // (a client that asks its user for it).
    Logins LogIn(int count, std::chrono::milliseconds typing = {}) {
        Logins got;
        for (int i = 0; i < count; ++i) {
            // Each from an address of its own, new to the server: none is
            // known for a login that succeeded before.
            const std::string source = "127.0.1." + std::to_string(1 + i);
            Client c(port_, source.c_str());
            const auto t0 = Clock::now();
            std::string line = c.Line();
            if (line == kGreeting)
                line = c.Cmd("USER oper");
            if (line == "331 Password required for oper.") {
                std::this_thread::sleep_for(typing);
                line = c.Cmd("PASS operpass");
            }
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
// thread and no place, so logins from other addresses go in at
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
        Flood flood(port_, Flood::Kind::WrongLogins, k.addresses, 300, "oper");
        // The first refusals are answered: the flood holds what it can by now.
        ASSERT_TRUE(testsupport::WaitFor([&] { return flood.Opened() >= 200; }));
        const Logins got = LogIn(10);
        EXPECT_EQ(got.served, 10) << Refusals(got);
        EXPECT_EQ(got.cut, 0);
        EXPECT_LT(engine_->SessionThreads(), ftp::kMaxEndingSessionsFactor * ftp::FtpConfig().maxSessions);
    }
}

// One silent connection from each of 256 addresses, made again as soon as it
// is closed, while clients new to the server log in, each taking its time
// for the password, with a verification as long as the panel's: the silent
// ones give way first, a client's session is never given up for being the
// oldest, and none of the logins is told 230 and then cut.
TEST_F(FtpFloodTest, SilentFloodOverManyAddressesGivesWayToLogins) {
    Start(true);
    Flood flood(port_, Flood::Kind::Silent, 256);
    ASSERT_TRUE(testsupport::WaitFor([&] { return flood.Opened() >= 512; }));  // places are given up by now
    // While a client types its password, many silent sessions younger than its
    // own give way.
    const Logins got = LogIn(10, std::chrono::milliseconds(200));
    EXPECT_EQ(got.cut, 0);
    EXPECT_EQ(got.served, 10) << Refusals(got);
}

}  // namespace floods_test
