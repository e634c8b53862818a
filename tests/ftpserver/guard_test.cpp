#include <gtest/gtest.h>

#include <chrono>

#include "ftpserver/ftpguard.h"

namespace {

using std::chrono::seconds;

constexpr uint32_t kA = 0x0100007F, kB = 0x0200007F;  // 127.0.0.1, 127.0.0.2

TEST(AddressGuard, AddressText) {
    EXPECT_EQ(ftp::AddressText(kB), "127.0.0.2");
}

// Refused logins at the given seconds; whether the address is blocked after each.
TEST(AddressGuard, RefusedLoginsWithinTheWindowBlock) {
    struct Case {
        const char* what;
        std::vector<int> refusals;
        int askAt;
        bool blocked;
    } cases[] = {
        {"nine refusals", {0, 1, 2, 3, 4, 5, 6, 7, 8}, 10, false},
        {"ten refusals", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 10, true},
        {"still blocked", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 9 + 599, true},
        {"block over", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 9 + 600, false},
        {"spread over more than the window", {0, 100, 200, 300, 400, 500, 600, 700, 800, 900}, 901, false},
        {"ten within the window at the end", {0, 1, 500, 501, 502, 503, 504, 505, 506, 507, 508, 509}, 510, true},
    };
    for (const auto& c : cases) {
        ftp::AddressGuard guard{ftp::FtpConfig{}};
        const auto t0 = std::chrono::steady_clock::time_point{} + seconds(1000);
        int starts = 0;
        for (int t : c.refusals)
            starts += guard.LoginRefused(kA, t0 + seconds(t));
        EXPECT_EQ(guard.Blocked(kA, t0 + seconds(c.askAt)), c.blocked) << c.what;
        EXPECT_EQ(starts, c.blocked || std::string(c.what) == "block over" ? 1 : 0) << c.what;
        EXPECT_FALSE(guard.Blocked(kB, t0 + seconds(c.askAt))) << c.what;
    }
}

TEST(AddressGuard, AfterABlockTheCountStartsAgain) {
    ftp::AddressGuard guard{ftp::FtpConfig{}};
    const auto t0 = std::chrono::steady_clock::time_point{} + seconds(1000);
    for (int i = 0; i < 10; ++i)
        guard.LoginRefused(kA, t0);
    EXPECT_FALSE(guard.LoginRefused(kA, t0 + seconds(1)));  // refusals while blocked count for nothing
    EXPECT_TRUE(guard.Blocked(kA, t0 + seconds(599)));
    EXPECT_FALSE(guard.LoginRefused(kA, t0 + seconds(600)));
    EXPECT_FALSE(guard.Blocked(kA, t0 + seconds(600)));
}

}  // namespace
