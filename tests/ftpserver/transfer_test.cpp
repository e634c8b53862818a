/*
 * Checks that the pauses between the chunks of a transfer follow a running schedule, so that work
 * and late wake-ups do not add up. Each case feeds its chunk costs to a TransferPacer whose clock
 * reads and moves a virtual time. No real time passes, and the totals can be compared exactly.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "ftpserver/ftptransfer.h"

namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using TimePoint = ftp::FtpClock::TimePoint;

// A clock that only moves by the sleeps (each overshooting by `overshoot`)
// and by the work the test says a chunk costs.
struct VirtualClock {
    TimePoint now{};
    microseconds overshoot{0};
    std::vector<TimePoint> sleeps;
    // Both functions hold a pointer to this object, so it must outlive the clock and the pacer
    // using it. A sleep until a time already past moves nothing.
    ftp::FtpClock Clock() {
        ftp::FtpClock c;
        c.now = [this] { return now; };
        c.sleepUntil = [this](TimePoint t) {
            sleeps.push_back(t);
            if (t > now)
                now = t + overshoot;
        };
        return c;
    }
};

// Chunks of the given cost; the time after the last chunk's pause.
TEST(TransferPacer, PausesKeepARunningSchedule) {
    // In the slow-chunk case the second chunk ends at 6000 with its pause due at 2000. The chunks
    // due at 3000 to 6000 go without sleeping, and the seventh waits until 7000.
    struct Case {
        const char* what;
        int pauseMs;
        microseconds overshoot;
        std::vector<microseconds> work;
        microseconds total;
    } cases[] = {
        {"free chunks", 1, microseconds(0), std::vector<microseconds>(100, microseconds(0)), microseconds(100000)},
        {"work and overshoot do not add up", 1, microseconds(80), std::vector<microseconds>(100, microseconds(30)),
         microseconds(100000 + 80)},
        {"sleeps that overshoot by more than a pause are made up", 1, microseconds(1500),
         std::vector<microseconds>(100, microseconds(0)),
         microseconds(99000 + 1500)},  // every other sleep; the last at chunk 99
        {"a slow chunk is made up by the next pauses",
         1,
         microseconds(0),
         {microseconds(0), microseconds(5000), microseconds(0), microseconds(0), microseconds(0), microseconds(0),
          microseconds(0)},
         microseconds(7000)},
        {"a stall of more than twenty pauses starts the schedule afresh",
         1,
         microseconds(0),
         {microseconds(0), microseconds(30000), microseconds(0)},
         microseconds(1000 + 30000 + 1000 + 1000)},
        {"no pause", 0, microseconds(0), std::vector<microseconds>(10, microseconds(7)), microseconds(70)},
    };
    for (const auto& c : cases) {
        VirtualClock vc;
        vc.overshoot = c.overshoot;
        ftp::FtpClock clock = vc.Clock();
        ftp::TransferPacer pacer(c.pauseMs, clock);
        for (auto w : c.work) {
            vc.now += w;
            pacer.AfterChunk();
        }
        EXPECT_EQ(vc.now - TimePoint{}, c.total) << c.what;
    }
}

}  // namespace
