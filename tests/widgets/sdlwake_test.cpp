// The SDL display's loop against a stream of new frames: every read-back of
// the window is answered while other threads keep composing, as the panel's
// screens do on every tick. Runs on the SDL display only (widgets_tests_sdl).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/ui/window.h"

namespace {

using namespace std::chrono_literals;

TEST(SdlDisplayWake, EveryReadBackIsAnsweredWhileFramesKeepComing) {
    ui::StartDisplay();
    if (ui::ActiveBackend() != ui::Backend::Sdl)
        GTEST_SKIP() << "needs the SDL display";
    // Wakes that meet the loop while it takes the one before them: none may
    // leave it asleep with a frame or a read-back waiting.
    std::atomic<bool> stop{false};
    std::thread composer([&] {
        while (!stop.load())
            ui::BumpFrameForDisplay();
    });
    int reads = 0, unanswered = 0;
    for (const auto end = std::chrono::steady_clock::now() + 3s; std::chrono::steady_clock::now() < end;) {
        Surface frame;
        ++reads;
        if (!ui::ReadPresentedFrame(frame)) {
            ++unanswered;
            break;  // each one unanswered costs the read-back's whole wait
        }
    }
    stop.store(true);
    composer.join();
    EXPECT_EQ(unanswered, 0) << "a read-back went unanswered after " << reads << " reads";
}

}  // namespace
