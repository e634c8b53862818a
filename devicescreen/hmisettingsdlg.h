// CHMISettingsDlg: the System screen, the device screen of the panel itself,
// whose device object stands for the panel and whose records are the panel's
// settings.
#pragma once

#include "core/settings.h"
#include "device/ztdevice.h"
#include "devicescreen/infosettingsdlg.h"

class CHMISettingsDlg : public CInfoSettingsDlg {
public:
    // The System screen of a link: the panel's device object is wired to it
    // (its records show the link's counters, its rescan asks the link's main
    // units); it shares the pictures of the device screens of its owner.
    CHMISettingsDlg(DeviceLink& link, DeviceScreenPictures& pictures, CWnd* parent = nullptr);
    ~CHMISettingsDlg() override;

    // Before each run: the panel device's records from the settings.
    void SetupPanelDevice(int settingsMode);
    // After each run: the records back into the settings and main.cfg.
    void ApplyPanelSettings();

    // The device object that stands for the panel.
    CZTDevice& PanelDevice() { return m_PanelDevice; }

private:
    CZTDevice m_PanelDevice;
    CSettings m_Settings;
};
