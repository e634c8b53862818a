#include <gtest/gtest.h>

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

}  // namespace
