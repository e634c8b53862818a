// Tests that user-mode emulation cannot run. The armhf test run executes the
// test programs under qemu-user and names the emulator in OSTREL_EMULATOR
// (the panel's own starts of programs go through it). What such a run cannot
// do: start a program by its file alone (a death test's re-run of its own
// program, exec of a test binary), see a process under its own name or
// /proc/<pid>/exe (both name the emulator), or count the pages the system
// maps for the program (the emulator maps the program's memory its own way),
// or show SDL2's X11 display (it crashes inside the dynamic loader).
// Each test that needs one of these says so and is skipped, by name.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/process.h"

namespace testsupport {

inline bool UnderUserEmulation() {
    const char* e = std::getenv("OSTREL_EMULATOR");
    return e && *e;
}

// The argv of a program file at a host path with its arguments, started as
// the panel starts programs (ProgramCommand: through the emulator when there
// is one).
class ProgramArgv {
public:
    explicit ProgramArgv(const std::string& exe, const std::vector<std::string>& args = {})
        : words_(ProgramCommand(exe)) {
        words_.insert(words_.end(), args.begin(), args.end());
        for (auto& w : words_)
            argv_.push_back(w.data());
        argv_.push_back(nullptr);
    }
    ProgramArgv(const ProgramArgv&) = delete;
    ProgramArgv& operator=(const ProgramArgv&) = delete;
    const char* Program() const { return argv_[0]; }
    char** Argv() { return argv_.data(); }

private:
    std::vector<std::string> words_;
    std::vector<char*> argv_;
};

// Replaces this (forked) process with the program file at a host path.
// Returns only when the start fails.
inline void ExecProgram(const std::string& exe) {
    ProgramArgv argv(exe);
    execv(argv.Program(), argv.Argv());
}

// The reasons, one per thing the emulation cannot do.
constexpr const char* kReRunsItsOwnProgram =
    "the death test runs its statement in a fresh run of this program, which only the emulator can start";
constexpr const char* kFindsAProgramByName =
    "a process is found by its name or /proc/<pid>/exe, which name the emulator";
constexpr const char* kBrokenProgramStarts =
    "a program file the system cannot load is started by the emulator, which then ends (exit 127): the start does "
    "not fail";
constexpr const char* kSdlDisplayCrashes =
    "SDL2's X11 display ends the program with SIGSEGV inside the dynamic loader under qemu-user 7.2";
constexpr const char* kCountsMappedPages = "the emulator maps the program's memory and files its own way";

}  // namespace testsupport

// Skips the running test, with the reason, when it runs under user emulation.
#define SKIP_UNDER_USER_EMULATION(why)                                                                                 \
    do {                                                                                                               \
        if (::testsupport::UnderUserEmulation())                                                                       \
            GTEST_SKIP() << "skipped under user emulation (qemu-user): " << (why);                                     \
    } while (0)
