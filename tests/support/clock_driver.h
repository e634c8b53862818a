// The manual clock run on for a program under test, as fast as the program
// keeps up: a thread moves the clock in 10 ms steps (firing the timers that
// fall due) and before each next step waits until the step's work is done:
// every thread that runs passes on the 10 ms grid is asleep again, the given
// condition holds (the simulated bus has nothing on its way), and the
// windows' threads are idle. The program sees the time of a long run while
// the test waits for what it expects as before; a step whose work does not
// settle goes on after a bound, so a stuck thread slows the run and never
// hangs it.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <utility>

#include "platform/tickgrid.h"
#include "platform/ui/window.h"

namespace testsupport {

class ClockDriver {
public:
    // settled: what else must hold before the next step (none: nothing).
    explicit ClockDriver(std::function<bool()> settled = {}) : m_settled(std::move(settled)) {}
    ~ClockDriver() { Stop(); }
    ClockDriver(const ClockDriver&) = delete;
    ClockDriver& operator=(const ClockDriver&) = delete;

    // The manual clock must be on.
    void Start() {
        if (m_thread.joinable())
            return;
        m_stop.store(false);
        m_thread = std::thread([this] {
            while (!m_stop.load())
                Step();
        });
    }
    void Stop() {
        m_stop.store(true);
        if (m_thread.joinable())
            m_thread.join();
    }
    // Steps taken so far.
    unsigned Steps() const { return m_steps.load(); }

private:
    void Step() {
        ui::AdvanceClock(10);
        m_steps.fetch_add(1);
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
        while (!m_stop.load() && std::chrono::steady_clock::now() < end) {
            const bool passes = WaitTickGridPassesDone(20);
            if (!Settled()) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                continue;
            }
            ui::WaitIdle();
            // What the windows did may have started new work: look again.
            if (passes && WaitTickGridPassesDone(0) && Settled())
                return;
        }
    }
    bool Settled() const { return !m_settled || m_settled(); }

    std::function<bool()> m_settled;
    std::atomic<bool> m_stop{false};
    std::atomic<unsigned> m_steps{0};
    std::thread m_thread;
};

}  // namespace testsupport
