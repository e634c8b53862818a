// The data of the demo installation: every port device gets the parameter
// list, measured values and sensor data of its kind, the bars take their run
// command from the remote input that the backplane reports on, and now and
// then a bar raises a warning and clears it again.
#pragma once

#include <cstdint>

namespace sim {

class CSimMainUnits;
class CSimScript;
struct SimDevice;

// Gives a sensor (0x75), bar (0x76), extended bar (0x77), DREVAN (0x78) or
// nozzle (0x85) the parameter list, measured values and poll answers of its
// kind; devices of other PIDs keep what they have.
void AddKindData(SimDevice& dev);

// Gives every main unit of the installation (backplane and extension boxes)
// the parameter list a main unit reports: its name, firmware, unit number
// and the backplane's settings.
void AddMainUnitData(CSimMainUnits& units);

// The demo's installation: the scenario installation (AddScenarioInstallation)
// with the data of every kind, the main units' lists and the bars' remote
// input, at the start of its activity cycle.
void AddPanelDemoInstallation(CSimMainUnits& units, CSimScript& script);

// The input word the demo's backplane sends back on the remote-I/O link:
// REMOTE1 on, the run source (Remote) of the demo's bars.
constexpr uint16_t kDemoRemoteInputWord = 0x0004;

// The demo's activity cycle: the warnings its devices raise and clear, and
// the drift of their measured values.
constexpr int kDemoCycleSeconds = 60;

// Brings the devices of the script to their state `seconds` after the start
// of the demo: the warnings of the schedule set or cleared, the measured
// values drifted.
void StepDemoInstallation(CSimScript& script, double seconds);

}  // namespace sim
