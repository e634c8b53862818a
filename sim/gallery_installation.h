// The installation the gallery draws: the scenario installation with a
// device in each state an operator meets on the main screen (alarm,
// warning, modes 0 and 3), a nozzle, and a filled Favorites view. Nothing
// in it moves with time: its devices keep their modes whatever the panel
// sends, and its measured values stay as AddKindData sets them, so that two
// gallery runs draw the same pictures.
#pragma once

namespace sim {

class CSimMainUnits;
class CSimScript;

// Adds the main units and port devices. Call before AddKindData.
void AddGalleryInstallation(CSimMainUnits& units);

// After AddKindData: the favourites positions of six devices.
void SetGalleryFavorites(CSimScript& script);

}  // namespace sim
