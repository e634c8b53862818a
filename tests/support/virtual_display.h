// A virtual X server of a test's own (Xvfb on a free display number), as
// long as the object lives; Name() is what DISPLAY takes to reach it.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <string>

extern char** environ;

namespace testsupport {

class VirtualDisplay {
public:
    // `screen` as Xvfb takes it: at the panel's size a window lies at 0, 0.
    explicit VirtualDisplay(const char* screen = "800x480x24") {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        // The server holds only its standard streams and the pipe (as fd 3).
        const char* argv[] = {"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp", nullptr};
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
    ~VirtualDisplay() { Kill(SIGTERM); }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // Empty when Xvfb could not be started.
    const std::string& Name() const { return display_; }
    // Ends the server at once (its clients lose their display) and waits for it.
    void Kill(int signal) {
        if (pid_ <= 0)
            return;
        ::kill(pid_, signal);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace testsupport
