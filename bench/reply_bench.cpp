// Interpreting one reply of a port device: a status reply equal to the last
// one (the common poll answer), a status reply that alternates between two
// states, a measured-data reply and a parameter value reply. The device holds
// a realistic parameter list, so the QID look-ups scan it.
#include <benchmark/benchmark.h>

#include <array>

#include "device/ccom.h"
#include "device/deviceparts.h"
#include "device/globals.h"
#include "device/ztdevice.h"

namespace {

// Times InterpretRxQlxMsg on four kinds of reply. Reply packs a command and its data into a frame,
// and Bar supplies a running device with 80 parameter records. Each benchmark builds its own Bar,
// stores a frame in the link's QlxRxFrame and calls the interpreter, which takes no argument and
// returns a result kept alive by DoNotOptimize.
QlxFrame Reply(uint8_t cmd, std::initializer_list<uint8_t> data) {
    std::array<uint8_t, QLX_BLOCK_SIZE> block{};
    block[1] = 2;
    block[2] = cmd;
    // Data follows the command from index 3: six bytes fill 3 to 8 and the rest stay zero. The
    // list may hold at most QLX_BLOCK_SIZE - 3 bytes.
    std::size_t i = 3;
    for (uint8_t b : data)
        block[i++] = b;
    QlxFrame f{};
    BuildQlxFrameFrom(0x76, PID_PANEL, block, f);
    return f;
}

struct Bar {
    ProgramState program;
    PopupRequests requests;
    // Declared after program and requests, which it is built from, and before dev, so dev is
    // destroyed while its link still exists.
    DeviceLink link{program, requests, TheSettings(), TheUserSession(), TheServiceValues()};
    CZTDevice dev;
    Bar() {
        dev.AttachLink(link);
        DeviceParts::Identity(dev).m_nPID = 0x76;
        DeviceParts::Identity(dev).m_nUnit = 2;
        DeviceParts::Identity(dev).m_nDeviceClass = DEVCLASS_NEUTRALISER;
        dev.SetDevState(DEVSTATE_RUNNING);
        for (uint16_t i = 0; i < 80; ++i) {
            dev.EditRecord(i, [&](ParamRecord& r) {
                r.Clear();
                r.INDEX = static_cast<uint8_t>(i);
                r.QID = 100u + i;
                r.TYPE = PARAM_TYPE_UINT16;
            });
        }
        // Only QID changes here, from 179 to 32; INDEX and TYPE keep the loop's values. A scan
        // from the front passes 79 other records first.
        dev.EditRecord(79, [&](ParamRecord& rec) { rec.QID = 32; });  // the operation mode, last in the list
        dev.SetRecordCount(80);
        DeviceParts::LinkState(dev).m_TxFrame[QLX_POS_CMD] = QLX_MSGID_BUMP;
    }
};

void BM_StatusReplyUnchanged(benchmark::State& state) {
    Bar bar;
    bar.link.Wire.QlxRxFrame.Store(Reply(QLX_MSGID_GET_STATUS, {0x32}));
    // One untimed call first, so that even the first timed reply repeats the one before.
    bar.dev.InterpretRxQlxMsg();
    for (auto _ : state)
        benchmark::DoNotOptimize(bar.dev.InterpretRxQlxMsg());
}
BENCHMARK(BM_StatusReplyUnchanged);

void BM_StatusReplyModeChange(benchmark::State& state) {
    Bar bar;
    const QlxFrame run = Reply(QLX_MSGID_GET_STATUS, {0x32});
    const QlxFrame standby = Reply(QLX_MSGID_GET_STATUS, {0x31});
    bool toggle = false;
    for (auto _ : state) {
        // toggle starts false, so the first pass stores run (0x32), the next standby (0x31). The
        // Store is part of the measured time.
        bar.link.Wire.QlxRxFrame.Store((toggle = !toggle) ? run : standby);
        benchmark::DoNotOptimize(bar.dev.InterpretRxQlxMsg());
    }
}
BENCHMARK(BM_StatusReplyModeChange);

void BM_MeasuredDataReply(benchmark::State& state) {
    Bar bar;
    bar.link.Wire.QlxRxFrame.Store(
        Reply(QLX_MSGID_GET_MEASURED_DATA_NEG,
              {0xFF, 0x06, 0x01, 0x00, 0xFF, 0x00, 0x01, 0x20, 40, 24, 7, 90, 0x03, 0xE8, 0, 0, 0, 0, 0xFD}));
    for (auto _ : state)
        benchmark::DoNotOptimize(bar.dev.InterpretRxQlxMsg());
}
BENCHMARK(BM_MeasuredDataReply);

void BM_ParamValueReply(benchmark::State& state) {
    Bar bar;
    // Replaces the command Bar left in the sent frame, so that it matches the reply's.
    DeviceParts::LinkState(bar.dev).m_TxFrame[QLX_POS_CMD] = QLX_MSGID_GET_PARAM;
    bar.link.Wire.QlxRxFrame.Store(Reply(QLX_MSGID_GET_PARAM, {0, 40, 0x34, 0x12, 0, 0}));
    for (auto _ : state)
        benchmark::DoNotOptimize(bar.dev.InterpretRxQlxMsg());
}
BENCHMARK(BM_ParamValueReply);

}  // namespace
