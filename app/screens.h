// The screens the main screen opens modally: a device's own screen (from a
// tile or, through the tab-Info window, a main unit's) and the panel's
// System screen. Each runs on the calling (user-interface) thread and
// returns when the screen has closed.
#pragma once

class CZTDevice;

void OpenDeviceScreen(CZTDevice* device);
void OpenSystemScreen();
