// The installation the gallery draws: the scenario installation with a
// device in each state an operator meets on the main screen (alarm,
// warning, modes 0 and 3, each remote-input state, lost and restarted), a
// nozzle, and a filled Favorites view. Nothing in it moves with time: its
// devices keep their modes whatever the panel sends, and its measured values
// stay as AddKindData sets them, so that two gallery runs draw the same
// pictures.
#pragma once

namespace sim {

class CSimMainUnits;
class CSimScript;

// Adds the main units and port devices. Call before AddKindData and
// AddMainUnitData.
void AddGalleryInstallation(CSimMainUnits& units);

// After AddKindData: the favourites positions of six devices.
void SetGalleryFavorites(CSimScript& script);

// The device to be lost leaves its port (its box reports the port empty),
// and comes back on it restarted: there, but not answering yet.
void LoseGalleryDevice(CSimMainUnits& units);
void RestartGalleryDevice(CSimMainUnits& units);

}  // namespace sim
