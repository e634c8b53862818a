// The link state machine's cost: steps of 30 connected port devices doing
// their idle round (decision, BUMP poll, status reply), with no serial I/O:
// the port is never opened and each reply is put where the receiver would.
#include <benchmark/benchmark.h>

#include "core/settings.h"
#include "device/ccom.h"
#include "device/deviceparts.h"
#include "device/devicetables.h"
#include "device/globals.h"
#include "device/ztdevice.h"

namespace {

void PutStatusReply(DeviceLink& link, const CZTDevice& d) {
    uint8_t block[QLX_BLOCK_SIZE] = {0, DeviceParts::Identity(d).m_nUnit, QLX_MSGID_GET_STATUS, 0x02};
    QlxFrame f{};
    BuildQlxFrameFrom(DeviceParts::Identity(d).m_nPID, PID_PANEL, std::span<const uint8_t, QLX_BLOCK_SIZE>(block), f);
    link.Wire.QlxRxFrame.Store(f);
    link.Wire.RxFrameAvailable = 1;
    link.Timing.ReplyWindowOpen = 1;
}

void BM_LinkSteps_30Devices(benchmark::State& state) {
    static ProgramState program;
    static PopupRequests requests;
    ResetDeviceGlobalsForTest(program, requests);
    ResetSettingsForTest();
    static DeviceLink link(program, requests, TheSettings(), TheUserSession(), TheServiceValues());
    static CCom com{link.Wire};  // never opened
    link.Reset();
    for (int i = 0; i < PORT_DEVICE_COUNT; ++i) {
        CZTDevice& d = link.Tables.PortDevices[i];
        d.Init();
        d.AttachLink(link);
        DeviceParts::LinkState(d).m_pCom = &com;
        DeviceParts::Identity(d).m_nUnit = static_cast<uint8_t>(i + 1);
        DeviceParts::Identity(d).m_nPID = i % 2 ? 0x76 : 0x75;
        DeviceParts::Identity(d).m_nDeviceClass = i % 2 ? DEVCLASS_NEUTRALISER : DEVCLASS_SENSOR;
        DeviceParts::Params(d).m_bParamsValid = 1;
        DeviceParts::Requests(d).m_bSetControlReq = 0;
        d.SetDevState(DEVSTATE_RUNNING);
        DeviceParts::LinkState(d).m_ThreadState = THREAD_STATE_CHECK_NEW_COMMAND;
    }
    link.Bus.FieldbusModeReadReq = 0;
    int64_t steps = 0;
    int next = 0;
    for (auto _ : state) {
        CZTDevice& d = link.Tables.PortDevices[next];
        // One device's turn: steps until it gives the bus on.
        for (int guard = 0; guard < 8; ++guard) {
            if (DeviceParts::LinkState(d).m_ThreadState == THREAD_STATE_BUMP_MSG_WAIT4REPLY)
                PutStatusReply(link, d);
            ++steps;
            if (d.CommThread() != 0)
                break;
        }
        next = (next + 1) % PORT_DEVICE_COUNT;
    }
    state.counters["steps/s"] = benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate);
    for (CZTDevice& d : link.Tables.PortDevices)
        d.Init();
    ResetDeviceGlobalsForTest(program, requests);
}
BENCHMARK(BM_LinkSteps_30Devices);

}  // namespace
