// The floor under the idle panel's CPU figure on this machine: three threads
// that do nothing but wake every 10 ms on the common grid (the panel's
// user-interface and poll threads must; the third is the multimedia timer
// thread the panel once had, kept so the figures stay comparable). Run
// beside the panel by bench/panel-cpu, so both see the same load; prints
// the share of one core it took over SECONDS.
//   ostrel-wake-floor SECONDS
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/tickgrid.h"

int main(int argc, char** argv) {
    const int secs = argc > 1 ? std::atoi(argv[1]) : 60;
    if (secs <= 0)
        return 2;
    std::atomic<bool> run{true};
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i)
        threads.emplace_back([&] {
            while (run.load(std::memory_order_relaxed))
                SleepToNextTickGridPoint();
        });
    rusage start{};
    getrusage(RUSAGE_SELF, &start);
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(secs));
    rusage end{};
    getrusage(RUSAGE_SELF, &end);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    run.store(false);
    for (auto& t : threads)
        t.join();
    auto seconds = [](const rusage& u) {
        return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
    };
    std::printf("%.2f %.1f\n", 100 * (seconds(end) - seconds(start)) / wall,
                static_cast<double>(end.ru_nvcsw - start.ru_nvcsw) / wall);
    return 0;
}
