#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ftpserver/ftpturns.h"

namespace {

// Turns go round the addresses: a login from a second address waits for one
// verification of the first address, not for all that address has waiting.
TEST(VerifyQueue, TurnsGoRoundTheAddresses) {
    ftp::VerifyQueue queue;
    constexpr uint32_t kBusy = 1, kOther = 2;
    std::mutex lock;
    std::vector<std::string> order;
    std::vector<std::thread> threads;
    {
        ftp::VerifyQueue::Turn held(queue, kBusy);
        auto ask = [&](uint32_t addr, std::string name) {
            const size_t before = queue.Waiting();
            threads.emplace_back([&queue, &lock, &order, addr, name] {
                ftp::VerifyQueue::Turn turn(queue, addr);
                std::lock_guard<std::mutex> g(lock);
                order.push_back(name);
            });
            while (queue.Waiting() == before)
                std::this_thread::yield();  // this thread waits for its turn now
        };
        ask(kBusy, "busy1");
        ask(kBusy, "busy2");
        ask(kBusy, "busy3");
        ask(kOther, "other");
        EXPECT_TRUE(order.empty());
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(order, (std::vector<std::string>{"busy1", "other", "busy2", "busy3"}));
    EXPECT_EQ(queue.Taken(), 5u);
    EXPECT_EQ(queue.Waiting(), 0u);
}

// Of the addresses waiting, the best standing goes first (one that logged in
// lately, then one without a record, then one with refusals); a login that
// gives up leaves the queue at once, and the turns go on without it.
TEST(VerifyQueue, BestStandingFirstAndGivingUpLeavesTheQueue) {
    constexpr uint32_t kFailing = 1, kFresh = 2, kKnown = 3, kLeaving = 4;
    ftp::VerifyQueue queue([](uint32_t addr) { return addr == kFailing ? 5 : addr == kKnown ? -1 : 0; });
    std::mutex lock;
    std::vector<std::string> order;
    std::vector<std::thread> threads;
    std::atomic<bool> leave{false};
    {
        ftp::VerifyQueue::Turn held(queue, kFresh);
        auto ask = [&](uint32_t addr, std::string name) {
            const size_t before = queue.Waiting();
            threads.emplace_back([&queue, &lock, &order, &leave, addr, name] {
                ftp::VerifyQueue::Turn turn(queue, addr, [&leave, addr] { return addr == kLeaving && leave.load(); });
                std::lock_guard<std::mutex> g(lock);
                order.push_back(turn.Granted() ? name : name + " gave up");
            });
            while (queue.Waiting() == before)
                std::this_thread::yield();
        };
        ask(kFailing, "failing");
        ask(kLeaving, "leaving");
        ask(kFresh, "fresh");
        ask(kKnown, "known");
        leave.store(true);
        queue.Wake();
        threads[1].join();
        EXPECT_EQ(queue.Waiting(), 3u);
    }
    for (size_t i = 0; i < threads.size(); ++i)
        if (threads[i].joinable())
            threads[i].join();
    EXPECT_EQ(order, (std::vector<std::string>{"leaving gave up", "known", "fresh", "failing"}));
    EXPECT_EQ(queue.Waiting(), 0u);
}

}  // namespace
