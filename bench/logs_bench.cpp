// Text lookups, parameter-definition lookups and CSV log lines per second.
//
// The catalogue benchmarks run over the delivered libraries of this build,
// copied into a panel folder of the benchmark's own; the log benchmark writes
// real files there.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "core/catalog.h"
#include "core/logs.h"
#include "core/param.h"
#include "core/settings.h"
#include "core/trace.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/testroot.h"

namespace {

namespace fs = std::filesystem;

// A panel folder with a storage card and the catalogues, for the whole run.
class BenchPanel {
public:
    BenchPanel() {
        root_ = MakeTempFolder("ostrel-bench-");
        fs::create_directories(root_ / "Flash");
        fs::create_directories(root_ / "StorageCard" / "LogFiles");
        SetPanelRoot(root_.string());
#ifdef OSTREL_TEXT_DIR
        for (const char* f : {"OstrelTID.dll", "OstrelTID_NL.dll"})
            Copy(fs::path(OSTREL_TEXT_DIR) / f);
        for (const auto& e : fs::directory_iterator(OSTREL_PARAM_DIR))
            Copy(e.path());
        catalogues_ = true;
#endif
        SYSTEMTIME st{};
        st.wYear = 2026;
        st.wMonth = 12;
        st.wDay = 13;
        st.wHour = 12;
        UseManualClock(st);
        TheLogState().StorageCardPresent = 1;
    }
    ~BenchPanel() {
        TheLogState().StorageCardPresent = 0;
        std::error_code ec;
        fs::remove_all(root_, ec);
        SetPanelRoot("");
    }
    bool Catalogues() const {
        return catalogues_;
    }

private:
    void Copy(const fs::path& from) {
        std::error_code ec;
        fs::copy_file(from, root_ / "Flash" / from.filename(), fs::copy_options::overwrite_existing, ec);
    }
    fs::path root_;
    bool catalogues_ = false;
};

BenchPanel& Panel() {
    static BenchPanel panel;
    return panel;
}

// TIDs in the Dutch catalogue, only in the default one, and in neither.
void BM_LoadTIDString(benchmark::State& state) {
    if (!Panel().Catalogues()) {
        state.SkipWithError("catalogue libraries not built");
        return;
    }
    TheSettings().Language = 5;
    CParam holder;
    const WORD tids[] = {1316, 1000, 10002, 1088, 11116, 4242};
    size_t i = 0;
    for (auto _ : state) {
        CString text = LoadTIDString(tids[i++ % std::size(tids)], static_cast<int>(state.range(0)), 0);
        benchmark::DoNotOptimize(text);
    }
    state.SetItemsProcessed(state.iterations());
    TheSettings().Language = 0;
}
BENCHMARK(BM_LoadTIDString)->Arg(0)->Arg(1)->ArgName("upper");

// What the device screen asks for each record it shows: levels and names.
void BM_CParamLookup(benchmark::State& state) {
    if (!Panel().Catalogues()) {
        state.SkipWithError("catalogue libraries not built");
        return;
    }
    CParam param;
    param.Init(3, 0x75, nullptr, 0);
    const uint16_t qids[] = {4, 32, 40, 64, 120, 207, 250};
    size_t i = 0;
    for (auto _ : state) {
        const uint16_t qid = qids[i++ % std::size(qids)];
        int view = 2, edit = 2, flag = 0;
        CString name, unit;
        benchmark::DoNotOptimize(param.GetSecurityLevels(qid, 0x03, view, edit));
        benchmark::DoNotOptimize(param.IsCalibParam(qid, flag));
        benchmark::DoNotOptimize(param.GetQIDNameAndUnit(qid, name, unit, TRUE));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CParamLookup);

void BM_CParamFindParam(benchmark::State& state) {
    CParam param;
    auto records = std::make_unique<ParamRecord[]>(PARAM_RECORDS_PER_DEVICE);
    for (int i = 0; i < PARAM_RECORDS_PER_DEVICE; ++i) {
        records[i].Clear();
        records[i].QID = static_cast<uint32_t>(i + 1);
    }
    param.Init(3, 0x75, records.get(), PARAM_RECORDS_PER_DEVICE);
    uint16_t qid = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(param.FindParam(static_cast<uint16_t>(qid++ % 160 + 1)));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CParamFindParam);

// A device's action log and the system log, as the panel runs them.
struct BenchLogs {
    uint8_t systemBuffer[SYSTEM_LOG_BUFFER_SIZE];
    uint8_t deviceBuffer[ACTION_LOG_BUFFER_SIZE];
    CActionLog system;
    CActionLog device;
    std::atomic<int> valid{1};
    BenchLogs() {
        Panel();
        TheLogState().SystemLog.store(&system);
        StartSystemLog(system, systemBuffer);
        device.Init(3, deviceBuffer, sizeof(deviceBuffer), &valid);
        device.SetName("Bench bar", 0x75, 3);
    }
    ~BenchLogs() {
        device.Close();
        StopSystemLog(system);
        TheLogState().SystemLog.store(nullptr);
    }
};
const wchar_t kBenchLine[] = L"13-12-2026;12:00:00;3;3;Bench bar;Run;120;3;Warning 7: Bar dirty\r\n";

// One action line of a device: into its buffer and copied into the system log,
// with the buffers reaching the file whenever they are full.
void BM_LogWriteLine(benchmark::State& state) {
    auto logs = std::make_unique<BenchLogs>();
    for (auto _ : state) {
        logs->device.WriteLine(kBenchLine);
        logs->device.AddRecentLine(kBenchLine);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(std::wcslen(kBenchLine)) * 2);
}
BENCHMARK(BM_LogWriteLine);

// The export's flush of a log that got one line since the last flush: the
// buffer goes to the file, which is synced to the storage (the log and the
// system log). A log with nothing new costs no sync.
void BM_LogFlushAfterLine(benchmark::State& state) {
    auto logs = std::make_unique<BenchLogs>();
    const bool idle = state.range(0) == 0;
    for (auto _ : state) {
        if (!idle)
            logs->device.WriteLine(kBenchLine);
        logs->device.Flush();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogFlushAfterLine)->Arg(0)->Arg(1)->ArgName("lines");

}  // namespace
