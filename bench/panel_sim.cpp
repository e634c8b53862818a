// ostrel-panel-sim: a whole installation on a simulated bus, for the demo
// and the panel benchmark.
//
//   ostrel-panel-sim [--devices N | --gallery] [--link PATH] [--lose-backplane SECONDS] [--tell-lists]
//
// Without --devices: a backplane and extension boxes 1 and 2 with a sensor,
// bars and a DREVAN. With --devices N (1 to 30): the backplane and as many
// extension boxes as N devices need, their ports filled in order with a mix
// of sensors, bars, nozzles and DREVANs. Every device has the parameter
// list and the measured values of its kind, every main unit its parameter
// list, the backplane's remote input is
// the bars' run source, and now and then a device raises a warning and
// clears it (sim/demo_installation.h). With --lose-backplane (30 s or
// more), every SECONDS seconds the backplane falls silent for 12 s, and a line
// on standard output tells when each loss began and when the panel was back
// (sim/simlosses.h), for the soak (bench/panel-soak). With --gallery: the
// installation the gallery draws, a device in each state of the main screen,
// with fixed values and no warnings that come and go
// (sim/gallery_installation.h); there SIGUSR1 takes its lost device off its
// port and SIGUSR2 puts it back restarted. With --tell-lists, a line
// "parameter lists read: N of M" each time one more of the M units and
// devices has answered the end of its parameter list for the first time
// (the panel's start-up is over at M of M; bench/panel-instructions).
// Prints the pty's slave path on the first line of standard output; ends
// on SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "sim/demo_installation.h"
#include "sim/gallery_installation.h"
#include "sim/simbus.h"
#include "sim/simlosses.h"
#include "sim/simmainunits.h"
#include "sim/simpeers.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;

void OnSignal(int) {
    g_stop = 1;
}

// The gallery's device to lose (1) or to restart (2), until the loop has seen it.
volatile std::sig_atomic_t g_galleryStep = 0;

void OnGallerySignal(int signal) {
    g_galleryStep = signal == SIGUSR1 ? 1 : 2;
}

void AddDevices(sim::CSimMainUnits& units, int count) {
    static const uint8_t kPids[] = {0x75, 0x76, 0x77, 0x78};
    static const char* const kNames[] = {"SENSOR", "BAR", "NOZZLE", "DREVAN"};
    const int boxes = (count + 5) / 6;
    units.AddMainUnit(0, "Manager");
    for (int b = 1; b < boxes; ++b)
        units.AddMainUnit(static_cast<uint8_t>(b), "Box " + std::to_string(b));
    for (int i = 0; i < count; ++i) {
        sim::SimDevice dev;
        dev.pid = kPids[i % 4];
        dev.name = std::string(kNames[i % 4]) + " " + std::to_string(i + 1);
        dev.status = 0x02;
        units.AddPortDevice(static_cast<uint8_t>(i / 6), i % 6 + 1, dev);
    }
}

}  // namespace

int main(int argc, char** argv) {
    int devices = 0;
    bool lose = false;
    bool gallery = false;
    bool tellLists = false;
    double losePeriod = 0;
    std::string link;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--devices") && i + 1 < argc)
            devices = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--gallery"))
            gallery = true;
        else if (!std::strcmp(argv[i], "--tell-lists"))
            tellLists = true;
        else if (!std::strcmp(argv[i], "--link") && i + 1 < argc)
            link = argv[++i];
        else if (!std::strcmp(argv[i], "--lose-backplane") && i + 1 < argc) {
            lose = true;
            losePeriod = std::atof(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: ostrel-panel-sim [--devices 1..30 | --gallery] [--link PATH] "
                                 "[--lose-backplane SECONDS] [--tell-lists]\n");
            return 2;
        }
    }
    if (lose && !(losePeriod >= 30)) {
        std::fprintf(stderr, "ostrel-panel-sim: --lose-backplane takes 30 seconds or more\n");
        return 2;
    }
    if (devices < 0 || devices > 30) {
        std::fprintf(stderr, "ostrel-panel-sim: --devices takes 1 to 30\n");
        return 2;
    }
    sim::CSimScript script;
    sim::CSimMainUnits units(script);
    sim::CSimBus bus;  // after the peers it calls: it stops first
    if (devices)
        AddDevices(units, devices);
    else if (gallery)
        sim::AddGalleryInstallation(units);
    if (devices || gallery) {
        script.ForEach([](sim::SimDevice& d) { sim::AddKindData(d); });
        sim::AddMainUnitData(units);
        script.SetRemoteInputWord(sim::kDemoRemoteInputWord);
    } else {
        sim::AddPanelDemoInstallation(units, script);
    }
    if (gallery)
        sim::SetGalleryFavorites(script);
    script.Install(bus);
    units.Install(bus);
    if (!bus.Open(link)) {
        std::fprintf(stderr, "ostrel-panel-sim: cannot open a pseudo-terminal\n");
        return 1;
    }
    std::printf("%s\n", bus.SlavePath().c_str());
    std::fflush(stdout);
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    if (gallery) {
        std::signal(SIGUSR1, OnGallerySignal);
        std::signal(SIGUSR2, OnGallerySignal);
    }
    sim::CSimBackplaneLosses losses(bus, script, units, sim::CSimBackplaneLosses::Seconds(losePeriod));
    const auto start = std::chrono::steady_clock::now();
    int listsTold = 0;
    while (!g_stop) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (tellLists) {
            int read = units.MainUnitListsRead(), all = units.MainUnitsPresent();
            script.ForEach([&](const sim::SimDevice& d) {
                ++all;
                read += d.listEndsSent > 0 ? 1 : 0;
            });
            if (read != listsTold) {
                listsTold = read;
                std::printf("parameter lists read: %d of %d\n", read, all);
                std::fflush(stdout);
            }
        }
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        if (!gallery)  // the gallery's installation stands still
            sim::StepDemoInstallation(script, elapsed.count());
        if (gallery) {
            if (const int step = g_galleryStep; step != 0) {
                g_galleryStep = 0;
                if (step == 1)
                    sim::LoseGalleryDevice(units);
                else
                    sim::RestartGalleryDevice(units);
            }
        }
        if (!lose)
            continue;
        const std::string line = losses.Step(elapsed);
        if (!line.empty()) {
            std::printf("%s\n", line.c_str());
            std::fflush(stdout);
        }
    }
    bus.Close();
    return 0;
}
