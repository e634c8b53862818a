#include "sim/gallery_installation.h"

#include <cstdint>
#include <iterator>

#include "sim/demo_installation.h"
#include "sim/simmainunits.h"
#include "sim/simpeers.h"

namespace sim {

namespace {

struct GalleryDevice {
    uint8_t main;
    int port;
    uint8_t pid;
    const char* name;
    uint8_t status;  // bits 0-1 mode, 0x04 warning, 0x08 alarm
    uint32_t warnings;
    uint32_t alarms;
};

// Beside the scenario's sensor (unit 1), bars (units 2 and 7) and DREVAN
// (unit 15). The bars of extension box 1 (units 9 to 11) run with their
// remote input on and high voltage on, remote input on and high voltage off,
// and remote input off; unit 12 is the one lost and restarted.
const GalleryDevice kDevices[] = {
    {0, 3, PID_BAR, "Bar 3", 0x0A, 0, 0x00000001},        // in alarm
    {0, 4, PID_SENSOR, "Sensor 4", 0x06, 0x00000001, 0},  // in warning
    {0, 5, PID_BAR, "Bar 5", 0x00, 0, 0},                 // mode 0
    {0, 6, PID_BAR, "Bar 6", 0x03, 0, 0},                 // mode 3
    {1, 2, PID_NOZZLE, "Nozzle 8", 0x02, 0, 0},
    {1, 3, PID_EXBAR, "ExBar 9", 0x32, 0, 0},   // remote on, high voltage on
    {1, 4, PID_EXBAR, "ExBar 10", 0x12, 0, 0},  // remote on, high voltage off
    {1, 5, PID_EXBAR, "ExBar 11", 0x02, 0, 0},  // remote off
    {1, 6, PID_BAR, "Bar 12", 0x02, 0, 0},      // lost, then restarted
};
const GalleryDevice& kLostDevice = kDevices[std::size(kDevices) - 1];

SimDevice ToSimDevice(const GalleryDevice& g) {
    SimDevice dev;
    dev.pid = g.pid;
    dev.version = "V1.2.0";
    dev.name = g.name;
    dev.status = g.status;
    dev.warningMask = g.warnings;
    dev.alarmMask = g.alarms;
    dev.fixedMode = true;  // the Run and Standby the panel sends leave its mode
    return dev;
}

// Favourites positions 1 to 6.
struct Favorite {
    uint8_t pid;
    uint8_t unit;
    uint32_t position;
};
const Favorite kFavorites[] = {
    {PID_SENSOR, 1, 1}, {PID_BAR, 2, 2}, {PID_BAR, 3, 3}, {PID_SENSOR, 4, 4}, {PID_NOZZLE, 8, 5}, {PID_DREVAN, 15, 6},
};

}  // namespace

void AddGalleryInstallation(CSimMainUnits& units) {
    AddScenarioInstallation(units);
    for (const GalleryDevice& g : kDevices)
        units.AddPortDevice(g.main, g.port, ToSimDevice(g));
}

void LoseGalleryDevice(CSimMainUnits& units) {
    units.EmptyPort(kLostDevice.main, kLostDevice.port);
}

void RestartGalleryDevice(CSimMainUnits& units) {
    SimDevice dev = ToSimDevice(kLostDevice);
    AddKindData(dev);
    // Back on its port but not answering yet: the panel keeps it restarted.
    dev.silent = true;
    units.FillPort(kLostDevice.main, kLostDevice.port, dev);
}

void SetGalleryFavorites(CSimScript& script) {
    for (const Favorite& f : kFavorites)
        script.Change(f.pid, f.unit, [&](SimDevice& d) {
            for (SimParam& p : d.params)
                if (p.qid == 10)
                    p.value = f.position;
        });
}

}  // namespace sim
