// The installation the gallery draws: the scenario installation with a
// device in each state an operator meets on the main screen (alarm,
// warning, modes 0 and 3), a nozzle, and a filled Favorites view.
#pragma once

namespace sim {

class CSimMainUnits;
class CSimScript;

// Adds the main units and port devices. Call before AddKindData.
void AddGalleryInstallation(CSimMainUnits& units);

// After AddKindData: the favourites positions of six devices.
void SetGalleryFavorites(CSimScript& script);

// Keeps the gallery's devices in their states: the Run and Standby the
// panel sends do not change their modes.
void StepGalleryInstallation(CSimScript& script);

}  // namespace sim
