// One 10-ms tick of the device layer: the shared reply countdowns and the
// timer work of the 5 main units and the 30 port devices, all connected and
// running with the parameters the timer work looks up.
#include <benchmark/benchmark.h>

#include <vector>

#include "device/backplane.h"
#include "device/deviceparts.h"
#include "device/devicetables.h"
#include "device/globals.h"
#include "device/programstate.h"
#include "device/ztdevice.h"

namespace {

void AddParam(CZTDevice& d, uint32_t qid, uint32_t value) {
    d.EditRecord(DeviceParts::Params(d).m_nParams, [&](ParamRecord& r) {
        r.Clear();
        r.QID = qid;
        r.VALUE = value;
    });
    d.SetRecordCount(static_cast<uint16_t>(DeviceParts::Params(d).m_nParams + 1));
}

void SetUpUnits(DeviceLink& link) {
    WireUnits(link, nullptr);
    link.Program.Run.SystemReady = 1;
    link.MainUnits.Backplane0Online = 1;
    link.MainUnits.Backplane0PortsKnown = 1;
    for (int i = 0; i < PORT_DEVICE_COUNT; ++i) {
        CZTDevice& d = link.Tables.PortDevices[i];
        DeviceParts::Identity(d).m_nPID = 0x76;
        DeviceParts::Identity(d).m_nDeviceClass = DEVCLASS_NEUTRALISER;
        d.SetDevState(DEVSTATE_RUNNING);
        DeviceParts::Status(d).m_StatusByte = 0x32;
        DeviceParts::Requests(d).m_ControlByte = 0x02;
        DeviceParts::Params(d).m_bParamsValid = 1;
        d.SetRecordCount(0);
        // Fill the records so the look-ups scan a realistic list.
        for (uint32_t q = 30; q < 100; ++q)
            AddParam(d, q, 1);
        AddParam(d, QID_DATA_LOGGING, 0);
        AddParam(d, QID_REMOTE_CHECK, 1);
        AddParam(d, QID_GRAPHIC_REFRESH, 20);
        DeviceParts::LinkState(d).m_nSnapshotCntr = 60000;
        DeviceParts::LinkState(d).m_nDataLogCntr = 300000;
    }
    for (CZTDeviceBackplane& m : link.Tables.MainDevices) {
        m.SetDevState(DEVSTATE_RUNNING);
        DeviceParts::Params(m).m_bParamsValid = 1;
    }
    ArmReplyTimeout(link.Timing);
}

void OneTick(DeviceLink& link) {
    CommTimingTick(&link.Tables.MainDevices[0]);
    for (int m = 0; m < MAIN_UNIT_COUNT; ++m) {
        static_cast<CZTDevice&>(link.Tables.MainDevices[m]).TimerDevHandler();
        for (int p = 1; p <= PORTS_PER_UNIT; ++p)
            if (CZTDevice* d = link.Tables.MainDevices[m].Child(p))
                d->TimerDevHandler();
    }
    if (link.Timing.CommScanDevCntr.load() == 0)
        ArmReplyTimeout(link.Timing);
    benchmark::DoNotOptimize(link.IoWords.OutputWord.load());
}

void BM_DeviceLayerTick(benchmark::State& state) {
    static ProgramState program;
    static PopupRequests requests;
    static DeviceLink link(program, requests, TheSettings(), TheUserSession(),
                           TheServiceValues());  // the devices stay with it after the run
    link.Reset();
    SetUpUnits(link);
    for (auto _ : state)
        OneTick(link);
}
BENCHMARK(BM_DeviceLayerTick);

// The same tick as the idle panel meets it: 10 ms of other work between two
// ticks have pushed the devices out of the caches (a walk over 16 MB, not
// timed, before each tick).
void BM_DeviceLayerTickColdCaches(benchmark::State& state) {
    static ProgramState program;
    static PopupRequests requests;
    static DeviceLink link(program, requests, TheSettings(), TheUserSession(), TheServiceValues());
    link.Reset();
    SetUpUnits(link);
    static std::vector<uint8_t> other(16u << 20);
    uint8_t sum = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (size_t i = 0; i < other.size(); i += 64)
            sum = static_cast<uint8_t>(sum + ++other[i]);
        state.ResumeTiming();
        OneTick(link);
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_DeviceLayerTickColdCaches);

}  // namespace
