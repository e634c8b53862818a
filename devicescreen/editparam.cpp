// The editing of one parameter of the Information page: the editor chosen
// by the record's type and display type, and the write-back to the device.
#include "devicescreen/infosettingsdlg.h"

void CInfoSettingsDlg::EditParam(int) {}

void CInfoSettingsDlg::ChangePairedDevicePorts(uint8_t, uint8_t, int) {}
