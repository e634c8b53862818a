// The Maintenance tab's actions: device actions, service actions and the
// panel's backup and restore on a USB stick.
#include "devicescreen/infosettingsdlg.h"

void CInfoSettingsDlg::DoMaintenanceAction(int) {}

void CInfoSettingsDlg::DisconnectDevice() {}

void CInfoSettingsDlg::WebVoltagePeakReset() {}

void CInfoSettingsDlg::SaveHmiSettings() {}

void CInfoSettingsDlg::RestoreHmiSettings() {}
