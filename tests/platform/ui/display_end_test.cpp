// The end of a program on the SDL display while keys keep arriving: the
// display hands on no more input once the program ends, so nothing reads the
// window layer's tables while the process destroys them (the address and
// thread sanitizers report any such read). The display is a virtual X server
// of the test's own; the program is the test's child, ended by exit().
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "platform/ui/window.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

// Xvfb on a free display number, as long as the object lives; DISPLAY names it.
class VirtualDisplay {
public:
    VirtualDisplay() {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        // The server holds only its standard streams and the pipe (as fd 3).
        const char* argv[] = {"Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp", nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        posix_spawn_file_actions_addclosefrom_np(&actions, 4);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (::posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        // Xvfb writes its display number once it accepts clients.
        char number[16] = {};
        std::size_t got = 0;
        while (pid_ > 0 && got < sizeof number - 1) {
            const ssize_t n = ::read(fds[0], number + got, sizeof number - 1 - got);
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
            if (number[got - 1] == '\n')
                break;
        }
        ::close(fds[0]);
        if (got > 1 && number[got - 1] == '\n') {
            number[got - 1] = 0;
            display_ = std::string(":") + number;
        }
    }
    ~VirtualDisplay() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    // Empty when Xvfb could not be started.
    const std::string& Name() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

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
    // The child is a fresh run of this program (no thread of the tests so
    // far) up to the statement: it finds the parent's display named.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::unique_ptr<VirtualDisplay> display;
    if (!std::getenv(kDisplayOfTheTest)) {
        display = std::make_unique<VirtualDisplay>();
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

}  // namespace
