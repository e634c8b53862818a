// Trace calls per second: into the 32 KiB buffer (the normal case), and with
// the buffer written to the card after every line.
#include <benchmark/benchmark.h>

#include "core/trace.h"
#include "platform/testroot.h"

namespace {

void StartTrace() {
    ResetTraceForTest();
    CreateLogFolder();
    ProbeStorageCard();
    TheLogState().TraceOpenAllowed = 1;
    OpenTraceFile();
}

void BM_TraceBuffered(benchmark::State& state) {
    TempPanelRoot root({L"\\Flash", L"\\StorageCard"});
    StartTrace();
    uint32_t n = 0;
    for (auto _ : state)
        TraceInst("[CZTDevice::CommThread][STATE=%u][%S]", 12, ++n, L"BUMP");
    CloseTraceFile();
    ResetTraceForTest();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TraceBuffered);

void BM_TraceFlushEachLine(benchmark::State& state) {
    TempPanelRoot root({L"\\Flash", L"\\StorageCard"});
    StartTrace();
    uint32_t n = 0;
    for (auto _ : state) {
        TraceInst("[CZTDevice::CommThread][STATE=%u][%S]", 12, ++n, L"BUMP");
        FlushTrace();
    }
    CloseTraceFile();
    ResetTraceForTest();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TraceFlushEachLine);

// The cost of a line while no storage card was found.
void BM_TraceWithoutCard(benchmark::State& state) {
    ResetTraceForTest();
    uint32_t n = 0;
    for (auto _ : state)
        TraceInst("[CZTDevice::CommThread][STATE=%u][%S]", 12, ++n, L"BUMP");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TraceWithoutCard);

}  // namespace
