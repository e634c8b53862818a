// Frame handling: building and checking frames, the receive assembly, and
// the round trip of a request and its reply over a pty to the simulated bus.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <random>

#include "device/ccom.h"
#include "device/crc16.h"
#include "device/devicelink.h"
#include "device/framerx.h"
#include "device/frames.h"
#include "platform/testroot.h"
#include "sim/simbus.h"
#include "sim/simpeers.h"
#include "platform/msgqueue.h"

namespace {

// Zeroed apart from bytes 1 and 2. The benches that need varying input change byte 3 and leave
// these two alone.
std::array<uint8_t, QLX_BLOCK_SIZE> StatusBlock() {
    std::array<uint8_t, QLX_BLOCK_SIZE> b{};
    b[1] = 1;
    b[2] = 11;
    return b;
}

void BM_Crc16_26Bytes(benchmark::State& state) {
    uint8_t data[26] = {1, 0x71, 0x75, 0, 1, 11};
    for (auto _ : state) {
        benchmark::DoNotOptimize(Crc16(data));
        // A new last byte on each pass keeps the checksum from being computed once and reused. The
        // uint8_t wraps from 255 to 0, so it can run for any number of iterations.
        data[25]++;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 26);
}
BENCHMARK(BM_Crc16_26Bytes);

void BM_BuildQlxFrame(benchmark::State& state) {
    auto block = StatusBlock();
    QlxFrame f{};
    for (auto _ : state) {
        BuildQlxFrameFrom(PID_PANEL, 0x75, block, f);
        benchmark::DoNotOptimize(f);
        // Byte 3 differs from one pass to the next, so no two successive frames are built from the
        // same block.
        block[3]++;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BuildQlxFrame);

void BM_CheckQlxFrame(benchmark::State& state) {
    QlxFrame f{};
    // Built once, outside the timed loop, so that only the check is measured.
    BuildQlxFrameFrom(PID_PANEL, 0x75, StatusBlock(), f);
    for (auto _ : state)
        benchmark::DoNotOptimize(CheckQlxFrame(f));
    state.SetItemsProcessed(state.iterations());  // frames checked per second
}
BENCHMARK(BM_CheckQlxFrame);

void BM_CheckBelIoFrame(benchmark::State& state) {
    BelIoFrame f{};
    BuildBelIoFrame(PID_PANEL, 0x2000, f);
    for (auto _ : state)
        benchmark::DoNotOptimize(CheckBelIoFrame(f));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CheckBelIoFrame);

// A stream of good frames with noise between them, as the bus carries it.
std::vector<uint8_t> BusStream(std::size_t frames) {
    std::vector<uint8_t> s;
    // The fixed seed gives the same bytes in every run, which keeps the figures comparable between
    // runs.
    std::mt19937 rng(5);
    for (std::size_t i = 0; i < frames; ++i) {
        QlxFrame f{};
        auto block = StatusBlock();
        block[3] = static_cast<uint8_t>(rng());
        // The two ids are swapped compared with BM_BuildQlxFrame, so these frames run the opposite
        // way.
        BuildQlxFrameFrom(0x75, PID_PANEL, block, f);
        s.insert(s.end(), f.begin(), f.end());
        // Every fourth frame is followed by a BelIo frame: 256 frames give i = 0, 4, ... 252, so
        // 64 of them.
        if (i % 4 == 0) {
            BelIoFrame b{};
            BuildBelIoFrame(PID_BACKPLANE, static_cast<uint16_t>(rng()), b);
            s.insert(s.end(), b.begin(), b.end());
        }
        s.push_back(0x00);  // idle noise
    }
    return s;
}

void BM_ReceiveAssembly(benchmark::State& state) {
    const auto stream = BusStream(256);
    // One assembler serves all passes, so its state carries over from the end of the stream to its
    // start. The stream ends with a noise byte after a whole frame.
    CFrameAssembler rx;
    std::string text;
    std::size_t good = 0;
    for (auto _ : state) {
        for (uint8_t b : stream) {
            text.clear();
            // The comparison adds 1 for a good Qlx frame and 0 for anything else. The BelIo frames
            // therefore count in the bytes processed but not in frames/s.
            good += rx.Feed(b, text).event == CFrameAssembler::RX_QLX_GOOD;
        }
    }
    benchmark::DoNotOptimize(good);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
    // kIsRate divides by the elapsed time, so good must be the total over all iterations, not the
    // count of one pass.
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(good), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReceiveAssembly);

// The demo installation on a pty, answering at once.
bool StartDemoBus(benchmark::State& state, sim::CSimBus& bus, sim::CSimScript& script, const std::string& link = {}) {
    sim::AddDemoInstallation(script);
    script.Install(bus);
    bus.SetReplyDelay(std::chrono::milliseconds(0));
    if (bus.Open(link))
        return true;
    // The state is already marked as skipped when this returns false, so the caller only has to
    // return.
    state.SkipWithError("no pty");
    return false;
}

// One request to the simulated bus and its reply, over a pty, plain POSIX.
void BM_PtyRoundTrip(benchmark::State& state) {
    sim::CSimScript script;
    sim::CSimBus bus;  // after the peers it calls: it stops first
    if (!StartDemoBus(state, bus, script))
        return;
    const int fd = ::open(bus.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    const auto request = sim::ToBytes(sim::MakeFrame(PID_PANEL, 0x75, 1, sim::CMD_GET_STATUS));
    CFrameAssembler rx;
    std::string text;
    for (auto _ : state) {
        // A short write counts as a failure too, since the peer would wait for the rest of the
        // request.
        if (::write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size())) {
            state.SkipWithError("write failed");
            break;
        }
        bool done = false;
        while (!done) {
            // The one-second limit applies to each wait for data, not to the whole reply.
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 1000) <= 0) {
                state.SkipWithError("no reply");
                break;
            }
            uint8_t buf[100];
            // A read may bring only part of the reply. rx keeps what it has between reads, and the
            // loop polls again until a frame is complete.
            const ssize_t n = ::read(fd, buf, sizeof buf);
            for (ssize_t i = 0; i < n; ++i)
                done |= rx.Feed(buf[i], text).event == CFrameAssembler::RX_QLX_GOOD;
            text.clear();
        }
        // The break after a failed poll leaves only the inner loop; this one ends the timed loop.
        if (!done)
            break;
    }
    ::close(fd);
    bus.Close();
}
BENCHMARK(BM_PtyRoundTrip)->Unit(benchmark::kMicrosecond);

// The same through the panel's own path: CCom writes, the listener posts
// the serial message, OnSerialMsg reads and checks the reply.
void BM_CComRoundTrip(benchmark::State& state) {
    sim::CSimScript script;
    sim::CSimBus bus;  // after the peers it calls: it stops first
    // The process id keeps the link names of two runs at the same time apart.
    const std::string link = SystemTempFolder() + "/ostrel-bench-com4-" + std::to_string(::getpid());
    if (!StartDemoBus(state, bus, script, link))
        return;
    ::setenv("OSTREL_COM4", link.c_str(), 1);
    // Declared before com, so it is destroyed after it. The loop below watches RxFrameAvailable
    // here to learn that a reply has come.
    WireState wire;
    CCom com{wire};
    if (!com.OpenComport(L"COM4", nullptr)) {
        state.SkipWithError("port did not open");
        return;
    }
    const QlxFrame request = sim::MakeFrame(PID_PANEL, 0x75, 1, sim::CMD_GET_STATUS);
    for (auto _ : state) {
        // Each pass has to start with RxFrameAvailable at 0, or the wait below would end at once
        // on the previous reply.
        com.ResetQlxLink();
        com.SendQlxFrame(request);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        // Waits in slices of at most 100 ms, so the flag and the deadline are looked at again even
        // when no message comes.
        while (wire.RxFrameAvailable.load() == 0 && std::chrono::steady_clock::now() < end) {
            WaitMessageTimeout(100);
            MSG msg{};
            while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
                if (msg.message == CSerialWnd::DefaultComMsg())
                    com.OnSerialMsg(msg.wParam, msg.lParam);
        }
        // Tests the flag and not the clock, so a reply handled just as the deadline passes still
        // counts.
        if (wire.RxFrameAvailable.load() == 0) {
            state.SkipWithError("no reply");
            break;
        }
    }
    // The panel's end is closed before the bus that serves the other end of the pty.
    com.ClosePort();
    bus.Close();
    ::unsetenv("OSTREL_COM4");
}
BENCHMARK(BM_CComRoundTrip)->Unit(benchmark::kMicrosecond);

}  // namespace
