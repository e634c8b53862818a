// The end of a program on the SDL display while keys keep arriving: the
// display hands on no more input once the program ends, so nothing reads the
// window layer's tables while the process destroys them (the address and
// thread sanitizers report any such read). The display is a virtual X server
// of the test's own; the program is the test's child, ended by exit(). And
// the end of such a program when its display goes away.
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "platform/ui/window.h"
#include "tests/support/virtual_display.h"
#include "tests/support/emulation.h"

namespace {

using namespace std::chrono_literals;

using testsupport::VirtualDisplay;

// Set once the display refuses a key: it has stopped.
std::atomic<bool> g_displayStopped{false};

// The rest of a program's end, after the window layer's tables are gone:
// built before them (this file's objects come first), it is destroyed after
// them, and keys keep arriving meanwhile until the display has stopped (or
// 5 s have passed, time enough for a sanitizer to report a read of what is
// gone and end the process).
struct RestOfTheEnd {
    ~RestOfTheEnd() {
        const auto give_up = std::chrono::steady_clock::now() + 5s;
        while (!g_displayStopped.load() && std::chrono::steady_clock::now() < give_up)
            std::this_thread::yield();
    }
} g_restOfTheEnd;

// The program: a window on the SDL display, keys pushed into the window
// system's queue every millisecond from a thread of their own, and the end
// of the process (static objects destroyed) once the window has taken one.
[[noreturn]] void EndWhileKeysArrive() {
    ::setenv("OSTREL_DISPLAY", "sdl", 1);
    ui::StartDisplay();
    if (ui::ActiveBackend() != ui::Backend::Sdl) {
        std::fprintf(stderr, "no SDL display\n");
        std::_Exit(3);
    }
    HWND window = ::CreateWindowEx(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 0, 800, 480, nullptr, 0, nullptr);
    ::SetFocus(window);
    std::thread([] {
        for (bool down = true;; down = !down) {
            if (!ui::PushSdlKey('A', down)) {
                g_displayStopped = true;
                return;
            }
            std::this_thread::sleep_for(1ms);
        }
    }).detach();
    const auto give_up = std::chrono::steady_clock::now() + 20s;
    MSG m;
    while (std::chrono::steady_clock::now() < give_up) {
        if (!::PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
            std::this_thread::sleep_for(1ms);
            continue;
        }
        if (m.message == WM_KEYDOWN)
            std::exit(0);
        ::DispatchMessage(&m);
    }
    std::fprintf(stderr, "no key arrived\n");
    std::_Exit(4);
}

// The display the test's child uses: the parent's virtual display.
constexpr const char* kDisplayOfTheTest = "OSTREL_TEST_XVFB_DISPLAY";

TEST(DisplayEnd, AProgramEndsCleanlyWhileKeysArrive) {
    SKIP_UNDER_USER_EMULATION(testsupport::kReRunsItsOwnProgram);
    // The child is a fresh run of this program (no thread of the tests so
    // far) up to the statement: it finds the parent's display named.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::unique_ptr<VirtualDisplay> display;
    if (!std::getenv(kDisplayOfTheTest)) {
        display = std::make_unique<VirtualDisplay>("1024x768x24");
        if (display->Name().empty())
            GTEST_SKIP() << "Xvfb cannot be started";
        ::setenv(kDisplayOfTheTest, display->Name().c_str(), 1);
    }
    ::setenv("DISPLAY", std::getenv(kDisplayOfTheTest), 1);
    // The window and SDL's own objects stay until the process has gone (the
    // end of a program does not close them): no leak report in a sanitizer
    // build. A read of freed memory is still reported, and fails the run.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    const std::string saved = sanitizer ? sanitizer : "";
    ::setenv("ASAN_OPTIONS", (saved + (saved.empty() ? "" : ":") + "detect_leaks=0").c_str(), 1);
    // Several ends, each at another moment of the key stream.
    for (int run = 0; run < 3; ++run)
        EXPECT_EXIT(EndWhileKeysArrive(), ::testing::ExitedWithCode(0), "") << "run " << run;
    ::unsetenv("DISPLAY");
    ::unsetenv(kDisplayOfTheTest);
    if (sanitizer)
        ::setenv("ASAN_OPTIONS", saved.c_str(), 1);
    else
        ::unsetenv("ASAN_OPTIONS");
}

// A program that does not take the end signals itself loses its display: it
// ends by the end signal's own action, with the signal blocked too (as a
// program started by one that blocks the end signals inherits the mask).
// The child starts and kills a virtual display of its own.
[[noreturn]] void LoseTheDisplay(bool endSignalBlocked) {
    if (endSignalBlocked) {
        sigset_t term;
        sigemptyset(&term);
        sigaddset(&term, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &term, nullptr);
    }
    VirtualDisplay own;
    ::setenv("DISPLAY", own.Name().c_str(), 1);
    ::setenv("OSTREL_DISPLAY", "sdl", 1);
    ui::StartDisplay();
    if (own.Name().empty() || ui::ActiveBackend() != ui::Backend::Sdl) {
        std::fprintf(stderr, "no SDL display\n");
        std::_Exit(3);
    }
    ::CreateWindowEx(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 0, 800, 480, nullptr, 0, nullptr);
    own.Kill(SIGKILL);
    // The display's thread finds the connection gone at once.
    std::this_thread::sleep_for(20s);
    std::fprintf(stderr, "the program did not end\n");
    std::_Exit(4);
}

TEST(DisplayEnd, AProgramWithoutItsOwnEndEndsByTheEndSignalWhenItsDisplayIsLost) {
    SKIP_UNDER_USER_EMULATION(testsupport::kReRunsItsOwnProgram);
    if (std::system("command -v Xvfb >/dev/null") != 0)
        GTEST_SKIP() << "Xvfb is not installed";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (bool blocked : {false, true})
        EXPECT_EXIT(LoseTheDisplay(blocked), ::testing::KilledBySignal(SIGTERM), "the X display is gone")
            << (blocked ? "end signal blocked" : "end signal open");
}

}  // namespace
