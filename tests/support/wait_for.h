// Waiting in a test for what another thread or process does.
#pragma once

#include <chrono>
#include <thread>

#include "platform/ui/window.h"

namespace testsupport {

// A guard against a hang, never a margin a test relies on: long enough for a
// loaded machine under a sanitizer.
inline constexpr std::chrono::milliseconds kWaitLimit{60000};

// Polls pred until it holds or `limit` has passed; true when it held. The
// polls come quickly at first and every 10 ms later on.
template <class Pred> bool WaitFor(Pred pred, std::chrono::milliseconds limit = kWaitLimit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    auto step = std::chrono::microseconds(100);
    while (std::chrono::steady_clock::now() < end) {
        if (pred())
            return true;
        std::this_thread::sleep_for(step);
        if (step < std::chrono::milliseconds(10))
            step *= 2;
    }
    return pred();
}

// The same, letting the window threads finish their work between polls: for
// what a window shows or does once its messages are handled.
template <class Pred> bool WaitForIdle(Pred pred, std::chrono::milliseconds limit = kWaitLimit) {
    return WaitFor(
        [&] {
            if (pred())
                return true;
            ui::WaitIdle();
            return false;
        },
        limit);
}

}  // namespace testsupport
