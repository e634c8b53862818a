#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <vector>

#include "ftpserver/ftpsessions.h"

namespace sessions_test {

using Admission = ftp::SessionTable::Admission;

constexpr uint32_t kA = 0x0100007F, kB = 0x0200007F, kC = 0x0300007F;  // 127.0.0.1 to 127.0.0.3

// A session's place over one end of a socket pair; the other end shows
// whether the table shut the session's input.
struct Place {
    explicit Place(uint32_t addr) {
        socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
        place = std::make_unique<ftp::SessionPlace>(fds[0], addr);
    }
    ~Place() {
        close(fds[0]);
        close(fds[1]);
    }
    bool InputShut() const {
        char c;
        return recv(fds[0], &c, 1, MSG_DONTWAIT) == 0;
    }
    int fds[2] = {-1, -1};
    std::unique_ptr<ftp::SessionPlace> place;
};

TEST(SessionTable, SessionsWithoutALoginGiveWay) {
    ftp::FtpConfig cfg;
    cfg.maxSessions = 4;
    cfg.maxSessionsPerAddress = 3;
    ftp::SessionTable table(cfg);
    std::vector<std::unique_ptr<Place>> p;
    auto admit = [&](uint32_t addr) {
        p.push_back(std::make_unique<Place>(addr));
        return table.Admit(*p.back()->place);
    };
    // B0 is the oldest, A holds the most sessions without a login: A's oldest gives way.
    for (uint32_t addr : {kB, kA, kA, kA})
        EXPECT_EQ(admit(addr), Admission::Admitted);
    EXPECT_EQ(admit(kC), Admission::Admitted);
    EXPECT_TRUE(p[1]->place->GaveWay());
    EXPECT_TRUE(p[1]->InputShut());
    EXPECT_FALSE(p[0]->place->GaveWay());
    EXPECT_FALSE(p[0]->InputShut());
    EXPECT_EQ(table.Count(), 4);
    // Sessions that logged in keep their places; the oldest of the others goes.
    table.LoggedIn(*p[2]->place);
    table.LoggedIn(*p[3]->place);
    EXPECT_EQ(admit(kA), Admission::Admitted);  // p[5]: B0 and C4 wait alone; B0 is older
    EXPECT_TRUE(p[0]->place->GaveWay());
    EXPECT_EQ(admit(kA), Admission::Admitted);  // A holds 3 now: its only waiting one, p[5], goes
    EXPECT_TRUE(p[5]->place->GaveWay());
    EXPECT_FALSE(p[4]->place->GaveWay());
    table.LoggedIn(*p[6]->place);
    EXPECT_EQ(admit(kA), Admission::AddressFull);  // all three of A logged in
    EXPECT_FALSE(p[7]->place->GaveWay());
    table.LoggedIn(*p[4]->place);
    EXPECT_EQ(admit(kB), Admission::TableFull);  // every place logged in
    EXPECT_EQ(table.Count(), 4);
    table.Leave(*p[4]->place);
    table.Leave(*p[4]->place);  // a second leave changes nothing
    table.Leave(*p[0]->place);  // gave way: already out
    EXPECT_EQ(table.Count(), 3);
    EXPECT_EQ(admit(kB), Admission::Admitted);
    EXPECT_EQ(table.Count(), 4);
}

// A session being verified keeps its place, and one that lost its place is
// never marked logged in; of the others, the worst standing goes first, then
// a silent session before one that has sent a byte, however old.
TEST(SessionTable, VerifiedKeepTheirPlaceAndTheWorstStandingGoesFirst) {
    ftp::FtpConfig cfg;
    cfg.maxSessions = 3;
    cfg.maxSessionsPerAddress = 3;
    std::map<uint32_t, int> standing{{kA, 0}, {kB, 0}, {kC, 0}};
    int gaveWay = 0;
    ftp::SessionTable table(
        cfg, [&standing](uint32_t addr) { return standing[addr]; }, [&gaveWay] { ++gaveWay; });
    std::vector<std::unique_ptr<Place>> p;
    auto admit = [&](uint32_t addr) {
        p.push_back(std::make_unique<Place>(addr));
        return table.Admit(*p.back()->place);
    };
    for (uint32_t addr : {kA, kB, kC})
        ASSERT_EQ(admit(addr), Admission::Admitted);
    // p0 (A) is the oldest but is being verified; p1 (B) has sent a byte, p2 (C) nothing.
    ASSERT_TRUE(table.Pin(*p[0]->place));
    ASSERT_EQ(send(p[1]->fds[1], "U", 1, 0), 1);
    EXPECT_EQ(admit(kA), Admission::Admitted);  // p3
    EXPECT_FALSE(p[0]->place->GaveWay());
    EXPECT_FALSE(p[1]->place->GaveWay());
    EXPECT_TRUE(p[2]->place->GaveWay());
    EXPECT_FALSE(table.LoggedIn(*p[2]->place));  // it lost its place: no 230 for it
    EXPECT_EQ(gaveWay, 1);
    // B has refusals on record: its session at work goes before A's silent p3.
    standing[kB] = 3;
    EXPECT_EQ(admit(kC), Admission::Admitted);  // p4
    EXPECT_TRUE(p[1]->place->GaveWay());
    EXPECT_FALSE(p[3]->place->GaveWay());
    // A logged in lately: C's silent p4 goes before A's p3.
    standing[kA] = -1;
    EXPECT_EQ(admit(kB), Admission::Admitted);  // p5
    EXPECT_TRUE(p[4]->place->GaveWay());
    EXPECT_FALSE(p[3]->place->GaveWay());
    // The verified p0 logs in and keeps its place; unpinned, p3 may go again.
    EXPECT_TRUE(table.LoggedIn(*p[0]->place));
    EXPECT_EQ(admit(kC), Admission::Admitted);  // p6: p5 (B, standing 3) goes
    EXPECT_TRUE(p[5]->place->GaveWay());
    EXPECT_FALSE(p[0]->place->GaveWay());
    EXPECT_EQ(table.Count(), 3);
}

}  // namespace sessions_test
