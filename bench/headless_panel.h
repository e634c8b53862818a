// What the screen benchmarks share: the program on the headless display over
// the build tree's panel folder without a bus, and the plain 800 x 480
// framebuffer copy that each screen's timings are read against. Included by
// one source of each benchmark program.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

const bool g_headlessPanelEnv = [] {
    ::setenv("OSTREL_DISPLAY", "headless", 0);
    ::setenv("OSTREL_ROOT", OSTREL_BINARY_DIR, 0);  // <build>/Flash holds the picture libraries
    ::setenv("OSTREL_COM2", "/nonexistent-port", 1);
    return true;
}();

void BM_FramebufferCopy(benchmark::State& state) {
    std::vector<std::uint32_t> a(800 * 480, 0x123456), b(800 * 480);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size() * 4);
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FramebufferCopy);

}  // namespace
