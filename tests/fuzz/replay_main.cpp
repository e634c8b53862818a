// Runs a fuzz target without libFuzzer: on the files named on the command
// line, or on a fixed set of pseudo-random streams rich in frame bytes. It
// fails when the target's count of what it reached (fuzz_reach.h) stays
// below the target's floor over the streams, or a file adds nothing to it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "tests/fuzz/fuzz_reach.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size);

namespace {

constexpr int kStreams = 2000;

int ReplayFiles(int count, char** paths, FuzzReach* reach) {
    int bare = 0;  // files that reached nothing
    for (int i = 0; i < count; ++i) {
        std::ifstream in(paths[i], std::ios::binary);
        if (!in) {
            std::printf("fuzz replay: %s cannot be read\n", paths[i]);
            return 1;
        }
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::size_t before = reach ? reach->count : 0;
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
        if (!reach)
            continue;
        const std::size_t reached = reach->count - before;
        std::printf("  %s: %zu %s\n", paths[i], reached, reach->what);
        bare += reached == 0;
    }
    if (!reach) {
        std::printf("fuzz replay: %d files; the target counts nothing it reached, so none is judged\n", count);
        return 0;
    }
    std::printf("fuzz replay: %d files, %zu %s; %d of them reached nothing (goal: none): %s\n", count, reach->count,
                reach->what, bare, bare == 0 ? "met" : "missed");
    return bare == 0 ? 0 : 1;
}

int ReplayStreams(FuzzReach* reach) {
    static const uint8_t kSpecial[] = {0x16, 0xC0, 0x01, 0x0D, 0x0A, 0x07, 0x17, 0x04, 0x71, 0x73};
    std::mt19937 rng(20261215);
    for (int round = 0; round < kStreams; ++round) {
        std::vector<uint8_t> bytes(rng() % 512);
        for (auto& b : bytes)
            b = (rng() % 3) ? kSpecial[rng() % sizeof kSpecial] : static_cast<uint8_t>(rng());
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }
    if (!reach) {
        std::printf("fuzz replay: %d streams; the target counts nothing it reached, so none is judged\n", kStreams);
        return 0;
    }
    if (reach->streamFloor == 0) {
        std::printf("fuzz replay: %d streams, %zu %s (not judged: random bytes seldom get that far; the seeds do)\n",
                    kStreams, reach->count, reach->what);
        return 0;
    }
    const bool met = reach->count >= reach->streamFloor;
    std::printf("fuzz replay: %d streams, %zu %s (goal: at least %zu): %s\n", kStreams, reach->count, reach->what,
                reach->streamFloor, met ? "met" : "missed");
    return met ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    FuzzReach* reach = &g_fuzzReach;  // null for a target that counts nothing
    return argc > 1 ? ReplayFiles(argc - 1, argv + 1, reach) : ReplayStreams(reach);
}
