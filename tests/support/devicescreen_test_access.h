// What the device screen's tests read and set of its state beyond its
// interface: the page they draw without pressing the keys, the Information
// tab's page count, the settings mode, the summaries of the other units, the
// calibration progress, the shown status and warnings and the USB stick's
// presence. CInfoSettingsDlg names this struct its friend.
#pragma once

#include <cstdint>

#include "devicescreen/infosettingsdlg.h"

struct DeviceScreenTestAccess {
    // The tab, its page and the tab's page count, as the keys leave them.
    static int& Tab(CInfoSettingsDlg& s) { return s.m_nTab; }
    static int& Page(CInfoSettingsDlg& s) { return s.m_nPage; }
    static int& PageCount(CInfoSettingsDlg& s) { return s.m_nPageCount; }
    static int InfoPages(const CInfoSettingsDlg& s) { return s.m_nInfoPages; }
    static int SettingsMode(const CInfoSettingsDlg& s) { return s.m_bSettingsMode; }
    // The summaries of the main units and the other port devices.
    static int MainAlarm(const CInfoSettingsDlg& s) { return s.m_bMainAlarm; }
    static int MainWarning(const CInfoSettingsDlg& s) { return s.m_bMainWarning; }
    static int OtherAlarm(const CInfoSettingsDlg& s) { return s.m_bOtherAlarm; }
    static int& OtherWarning(CInfoSettingsDlg& s) { return s.m_bOtherWarning; }
    // The calibration progress in percent.
    static uint8_t& CalibProgress(CInfoSettingsDlg& s) { return s.m_nCalibProgress; }
    // The status byte and warnings the keys show.
    static uint8_t ShownStatus(const CInfoSettingsDlg& s) { return s.m_nShownStatus; }
    static uint32_t ShownWarnings(const CInfoSettingsDlg& s) { return s.m_nShownWarnings; }
    static int BackupDiskPresent(const CInfoSettingsDlg& s) { return s.m_bBackupDiskPresent; }
};
