#include "platform/wakeword.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/clock.h"
#include "platform/msgqueue.h"

namespace {

// Two threads hand a turn back and forth, each asleep without a time limit
// until the other bumps its word: a single lost wake-up hangs the test.
TEST(WakeWord, NoWakeUpIsLostBetweenTwoSleepers) {
    constexpr int kTurns = 20000;
    WakeWord toB;
    WakeWord toA;
    std::atomic<int> turn{0};  // even: A's turn, odd: B's
    auto play = [&](int parity, WakeWord& mine, WakeWord& theirs) {
        for (int i = 0; i < kTurns; ++i) {
            for (;;) {
                const std::uint32_t seen = mine.Seen();
                if (turn.load() % 2 == parity)
                    break;
                mine.WaitFor(seen, INFINITE);
            }
            turn.fetch_add(1);
            theirs.Bump();
        }
    };
    std::thread b([&] { play(1, toB, toA); });
    play(0, toA, toB);
    b.join();
    EXPECT_EQ(turn.load(), 2 * kTurns);
}

TEST(WakeWord, WaitsEndWhenTheCountHasMoved) {
    WakeWord w;
    const std::uint32_t seen = w.Seen();
    w.Bump();
    EXPECT_NE(w.Seen(), seen);
    // Already moved: neither wait sleeps (a sleep here would hang the test).
    w.WaitFor(seen, INFINITE);
    w.WaitUntil(seen, ~0ull / 2);
}

// A wait that nobody ends lasts its whole time, to the millisecond: the time
// reaches the system in the layout it reads on every target (64-bit seconds
// and nanoseconds on a 32-bit one too).
TEST(WakeWord, AnUnendedWaitLastsItsTime) {
    struct Case {
        const char* what;
        void (*wait)(const WakeWord&, std::uint32_t seen, DWORD ms);
    };
    const Case cases[] = {
        {"for a time", [](const WakeWord& w, std::uint32_t seen, DWORD ms) { w.WaitFor(seen, ms); }},
        {"until a deadline",
         [](const WakeWord& w, std::uint32_t seen, DWORD ms) { w.WaitUntil(seen, GetTickCount64() + ms); }},
    };
    constexpr DWORD kMs = 120;
    for (const Case& c : cases) {
        WakeWord w;
        const ULONGLONG began = GetTickCount64();
        c.wait(w, w.Seen(), kMs);
        EXPECT_GE(GetTickCount64() - began, kMs) << c.what;
    }
}

}  // namespace
