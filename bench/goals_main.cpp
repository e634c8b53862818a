// The main of a Google Benchmark program with goals (goals.h): the library's
// own main, then the report of the goals and an exit status that says
// whether every goal was met.
#include <benchmark/benchmark.h>

#include "bench/goals.h"

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return ReportGoals() ? 0 : 1;
}
