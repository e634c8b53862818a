// The screens the main screen opens modally: a device's own screen (from a
// tile or, through the tab-Info window, a main unit's) and the panel's
// System screen. Each runs on the calling (user-interface) thread and
// returns when the screen has closed.
#pragma once

class CZTDevice;
class CHMISettingsDlg;
class DeviceScreenPictures;

// A device screen made for this opening, run and deleted; it draws with the
// pictures of the main screen's device screens.
void OpenDeviceScreen(CZTDevice* device, DeviceScreenPictures& pictures);
// The System screen object the main screen keeps: its panel device set up
// from the settings, Standby and Run acting on all devices, run, and the
// edited settings applied (main.cfg written). Without the object only a
// trace line.
void OpenSystemScreen(CHMISettingsDlg* screen);
