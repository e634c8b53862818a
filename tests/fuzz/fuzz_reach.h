// How far a fuzz target's inputs got into the code it is named for, counted
// by the target itself (lines taken, frames ended, replies taken, ...). The
// plain replay (replay_main.cpp) judges the count: its pseudo-random streams
// must reach at least the target's stream floor, and every seed file of a
// corpus must add to it, so a harness that stops reaching its parser fails
// its tests. The libFuzzer binaries count as well and never look.
#pragma once

#include <cstddef>

struct FuzzReach {
    const char* what;         // what is counted, as the replay names it
    std::size_t streamFloor;  // the least count over the replay's streams
    std::size_t count = 0;
};

// Defined by each target that counts; the replay runs a target without one
// and says that it judged nothing.
extern FuzzReach g_fuzzReach __attribute__((weak));
