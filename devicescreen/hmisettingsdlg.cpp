// The System screen: the device screen of the panel's own device object.
#include "devicescreen/hmisettingsdlg.h"

#include "core/logs.h"
#include "device/globals.h"
#include "device/sysparams.h"

CHMISettingsDlg::CHMISettingsDlg(DeviceLink& link, DeviceScreenPictures& pictures, CWnd* parent)
    : CInfoSettingsDlg(link.ServedProgram(), pictures, link.ProgramSettings(), link.OperatorSession(), parent),
      m_Settings(link.ProgramSettings()) {
    // Its start once more, now on the link: like every device object's
    // start, it asks the link for the fieldbus mode again.
    m_PanelDevice.AttachLink(link);
    m_PanelDevice.Init();
    SetSettingsMode(0);
    SetDevice(&m_PanelDevice);
    m_PanelDevice.ActionLog().SetName("System", PID_PANEL, 0);
    // Standby and Run of the System screen act on all devices.
    SetAllDevicesLink(&link);
}

// The panel's own device object is a member of this screen and ends before
// the device screen's end, which keeps the open page in the device it shows:
// there is no device left to keep it in.
CHMISettingsDlg::~CHMISettingsDlg() {
    SetDevice(nullptr);
}

void CHMISettingsDlg::SetupPanelDevice(int settingsMode) {
    SetSettingsMode(settingsMode);
    ::SetupPanelDevice(m_PanelDevice);
}

void CHMISettingsDlg::ApplyPanelSettings() {
    ::ApplyPanelSettings(m_PanelDevice);
}
