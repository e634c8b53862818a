// The ostrel-sim program as its own process: the panel's port opens the pty
// it prints, and the demo installation answers.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "ccom_fixture.h"
#include "tests/support/emulation.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

// Owns one run of the simulator program together with the read end of its standard output. The
// constructor returns once the first output line is in or the output has ended, so Path() does not
// change afterwards. An empty Path() means that no line came, which the test checks before it
// opens the port.
class SimProgram {
public:
    explicit SimProgram(std::vector<std::string> args) {
        const char* dir = std::getenv("OSTREL_BINARY_DIR");
        const std::string exe = std::string(dir ? dir : OSTREL_BINARY_DIR) + "/sim/ostrel-sim";
        int out[2];
        if (::pipe(out) != 0)
            return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        // The child writes its standard output into the pipe, which is how the path reaches this
        // process.
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_addclose(&fa, out[0]);
        testsupport::ProgramArgv argv(exe, args);
        if (posix_spawn(&m_pid, argv.Program(), &fa, nullptr, argv.Argv(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&fa);
        ::close(out[1]);
        // The first line is the pty's path.
        char c;
        // Takes single bytes so that nothing after the newline is consumed. The loop also ends
        // when the program exits without printing a newline: the parent's write end is already
        // closed, so read then returns 0.
        while (::read(out[0], &c, 1) == 1 && c != '\n')
            m_path += c;
        // Kept open until the destructor, because a program that prints into a pipe without a
        // reader gets SIGPIPE.
        m_out = out[0];
    }
    ~SimProgram() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            // Waiting reaps the child, so the program has ended before the destructor returns and
            // leaves no zombie.
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
        if (m_out >= 0)
            ::close(m_out);
    }
    const std::string& Path() const { return m_path; }

private:
    pid_t m_pid = -1;
    int m_out = -1;
    std::string m_path;
};

class SimProgramTest : public simtest::CComFixture {};

TEST_F(SimProgramTest, PanelPortTalksToTheSimProgram) {
    com.ClosePort();
    const std::string link = root->HostPath("com6");
    SimProgram prog({"--link", link, "--fault", "noise:1:4"});
    ASSERT_FALSE(prog.Path().empty());
    ::setenv("OSTREL_COM6", link.c_str(), 1);
    ASSERT_EQ(com.OpenComport(L"COM6", nullptr), 1);
    ResetLinkState();
    com.SendQlxFrame(sim::MakeFrame(PID_PANEL, PID_BACKPLANE, 0, sim::CMD_GET_VERSION));
    ASSERT_TRUE(Pump([&] { return Wire.RxFrameAvailable.load() == 1; }));
    EXPECT_EQ(Wire.QlxRxFrame[QLX_POS_SRC], PID_BACKPLANE);
    EXPECT_EQ(Wire.QlxRxFrame[QLX_POS_DATA], 'V');
    EXPECT_EQ(Wire.RxFrameError.load(), 0);
    com.ClosePort();
    ::unsetenv("OSTREL_COM6");
}

}  // namespace
