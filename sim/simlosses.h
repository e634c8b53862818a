// Backplane losses on a schedule, for a soak of a running panel. First the
// bus is watched until the panel is up, that is until it has polled every
// device of the installation and uses the remote-I/O link; 10 s later, and
// from then on every period, the backplane of the CSimMainUnits
// installation falls silent for a while (a cable fault, a power dip), then
// answers again, and the bus is watched until the panel is back in the same
// way. Driven by the program's own loop with the time since its start.
#pragma once

#include <chrono>
#include <cstdint>
#include <set>
#include <string>
#include <utility>

#include "sim/simbus.h"
#include "sim/simmainunits.h"
#include "sim/simpeers.h"

namespace sim {

class CSimBackplaneLosses {
public:
    using Seconds = std::chrono::duration<double>;

    CSimBackplaneLosses(CSimBus& bus, CSimScript& script, CSimMainUnits& units, Seconds period,
                        Seconds silence = Seconds(12))
        : m_bus(bus), m_script(script), m_units(units), m_period(period), m_silence(silence) {}

    // One look at `now` (the time since the start). Returns a line to report
    // when the panel was up, when a loss began, and when the panel came back
    // after one (or was not back when the next was due); empty otherwise.
    std::string Step(Seconds now);

    int Losses() const { return m_losses; }
    int Recoveries() const { return m_recoveries; }

private:
    enum class Phase { Starting, Waiting, Silent, Watching };

    void StartWatching();
    bool Watch();  // true once the panel is back

    CSimBus& m_bus;
    CSimScript& m_script;
    CSimMainUnits& m_units;
    Seconds m_period;
    Seconds m_silence;
    Phase m_phase = Phase::Starting;
    bool m_watchStarted = false;
    Seconds m_lossAt{0};
    Seconds m_nextLoss{0};
    int m_losses = 0;
    int m_recoveries = 0;
    std::set<std::pair<uint8_t, uint8_t>> m_notPolled;  // PID and unit
    bool m_belIoSeen = false;
};

}  // namespace sim
