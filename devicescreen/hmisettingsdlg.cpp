#include "devicescreen/hmisettingsdlg.h"

CHMISettingsDlg::CHMISettingsDlg(CWnd* parent) : CInfoSettingsDlg(parent)
{
    m_bSettingsMode = 0;
    m_pDevice = &m_PanelDevice;
}

CHMISettingsDlg::~CHMISettingsDlg() = default;

void CHMISettingsDlg::SetupPanelDevice(int settingsMode)
{
    m_bSettingsMode = settingsMode;
}

void CHMISettingsDlg::ApplyPanelSettings() {}
