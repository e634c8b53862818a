// The installation the gallery draws: the scenario installation with a
// device in each state an operator meets on the main screen (alarm,
// warning, modes 0 and 3, each remote-input state, lost and restarted), a
// nozzle, and a filled Favorites view.
#pragma once

namespace sim {

class CSimMainUnits;
class CSimScript;

// Adds the main units and port devices. Call before AddKindData.
void AddGalleryInstallation(CSimMainUnits& units);

// After AddKindData: the favourites positions of six devices.
void SetGalleryFavorites(CSimScript& script);

// The device to be lost leaves its port (its box reports the port empty),
// and comes back on it restarted: there, but not answering yet.
void LoseGalleryDevice(CSimMainUnits& units);
void RestartGalleryDevice(CSimMainUnits& units);

// Keeps the gallery's devices in their states: the Run and Standby the
// panel sends do not change their modes.
void StepGalleryInstallation(CSimScript& script);

}  // namespace sim
