// Cost of the formatter on the lines the trace and the logs write most.
#include <benchmark/benchmark.h>

#include "platform/cstring.h"
#include "platform/format.h"

namespace {

// Times two formatters on fixed arguments: narrow text written into a stack buffer, and a wide
// CString that lives outside the loop, so each pass formats into the same object.
void BM_FormatNarrowTraceLine(benchmark::State& state) {
    char buf[1536];
    for (auto _ : state) {
        // The format is narrow, so the wide L"Bar 1" needs %S, while %s takes the narrow thread
        // name.
        const int n = FormatNarrow(buf, sizeof buf, "\r\n%02u-%02u-%04u %02u:%02u:%02u.%02u: [INST=%u][%s][0x%02X] %S",
                                   3u, 12u, 2026u, 9u, 5u, 7u, 4u, 199u, "CZTDevice::CommThread", 0x99u, L"Bar 1");
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_FormatNarrowTraceLine);

void BM_CStringFormatCsvLine(benchmark::State& state) {
    CString s;
    for (auto _ : state) {
        s.Format(L"%s;%s;%u;%u;%s;%s;%d;%s;%s\r\n", L"03-12-2026", L"09:05:07", 3u, 12u, L"Bar 1", L"Run", 150, L"INF",
                 L"Device connected");
        benchmark::DoNotOptimize(s.GetString());
    }
}
BENCHMARK(BM_CStringFormatCsvLine);

}  // namespace
