// ostrel-sim: simulated bus peers on a pseudo-terminal.
//
//   ostrel-sim [--link PATH] [--delay MS] [--log] [--data] [--fault KIND[:COUNT[:PARAM]]]...
//
// Prints the pty's slave path on the first line of standard output, then
// answers as the demo installation (a backplane with a sensor and a bar).
// KIND is badcrc, noise, split, late or drop; COUNT -1 (the default) means
// every reply. With --log every frame the panel sends is printed with its
// time in milliseconds since the start. With --data the sensor and the bar
// also have parameter lists and measured values, and answer polls with them.
// Ends on SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "device/framerx.h"
#include "sim/simbus.h"
#include "sim/simpeers.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;

void OnSignal(int) {
    g_stop = 1;
}

bool ParseFault(const char* arg, sim::FaultRule& rule) {
    static const struct {
        const char* name;
        sim::FaultKind kind;
    } kKinds[] = {{"badcrc", sim::FaultKind::BadCrc},
                  {"noise", sim::FaultKind::Noise},
                  {"split", sim::FaultKind::Split},
                  {"late", sim::FaultKind::Late},
                  {"drop", sim::FaultKind::Drop}};
    const std::string s(arg);
    const std::string kind = s.substr(0, s.find(':'));
    bool found = false;
    for (const auto& k : kKinds)
        if (kind == k.name) {
            rule.kind = k.kind;
            found = true;
        }
    if (!found)
        return false;
    rule.count = -1;
    int count = -1, param = 0;
    if (s.size() > kind.size() && std::sscanf(s.c_str() + kind.size(), ":%d:%d", &count, &param) < 1)
        return false;
    rule.count = count;
    rule.param = param;
    return true;
}

void Usage() {
    std::fprintf(stderr, "usage: ostrel-sim [--link PATH] [--delay MS] [--log] "
                         "[--data] [--fault badcrc|noise|split|late|drop[:COUNT[:PARAM]]]...\n");
}

}  // namespace

int main(int argc, char** argv) {
    std::string link;
    int delayMs = 1;
    bool log = false;
    bool data = false;  // the demo devices' parameters and measured values
    std::vector<sim::FaultRule> faults;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--link" && i + 1 < argc) {
            link = argv[++i];
        } else if (a == "--delay" && i + 1 < argc) {
            delayMs = std::atoi(argv[++i]);
        } else if (a == "--log") {
            log = true;
        } else if (a == "--data") {
            data = true;
        } else if (a == "--fault" && i + 1 < argc) {
            sim::FaultRule rule{sim::FaultKind::Drop};
            if (!ParseFault(argv[++i], rule)) {
                Usage();
                return 2;
            }
            faults.push_back(rule);
        } else {
            Usage();
            return 2;
        }
    }

    sim::CSimScript script;
    sim::CSimBus bus;  // after the peers it calls: it stops first
    sim::AddDemoInstallation(script);
    if (data)
        sim::AddDemoDeviceData(script);
    script.Install(bus);
    bus.SetReplyDelay(std::chrono::milliseconds(delayMs));
    for (const auto& f : faults)
        bus.AddFault(f);
    if (!bus.Open(link)) {
        std::fprintf(stderr, "ostrel-sim: cannot open a pseudo-terminal: %s\n", std::strerror(errno));
        return 1;
    }
    std::printf("%s\n", bus.SlavePath().c_str());
    std::fflush(stdout);

    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    const auto start = sim::Clock::now();
    std::size_t shown = 0;
    while (!g_stop) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!log)
            continue;
        const auto frames = bus.Recorded();
        for (; shown < frames.size(); ++shown) {
            const auto& f = frames[shown];
            std::string text;
            if (f.belIo)
                AppendBelIoFrameText(std::span<const uint8_t, BELIO_FRAME_SIZE>(f.bytes.data(), BELIO_FRAME_SIZE),
                                     text);
            else
                AppendQlxFrameText(std::span<const uint8_t, QLX_FRAME_SIZE>(f.bytes.data(), QLX_FRAME_SIZE), text);
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(f.time - start).count();
            std::printf("%8lld %s check=%d %s\n", static_cast<long long>(ms), f.belIo ? "BELIO" : "QLX", f.check,
                        text.c_str());
        }
        std::fflush(stdout);
    }
    bus.Close();
    return 0;
}
