// The device screen's key handlers: tabs, Home, the run keys, Settings, the
// page keys and the key over the chart.
#include "core/param.h"
#include "core/settings.h"
#include "core/sysservices.h"
#include "device/devicesnapshot.h"
#include "device/globals.h"
#include "device/programstate.h"
#include "device/ztdevice.h"
#include "devicescreen/recordedit.h"
#include "devicescreen/infosettingsdlg.h"
#include "popups/popupservice.h"
#include "popups/segments.h"

namespace {

constexpr int VIEW_AS_SEGMENTS = 12;

}  // namespace

void CInfoSettingsDlg::OnTabInfo() {
    SelectPage(TAB_INFORMATION, 0);
}
void CInfoSettingsDlg::OnTabGraphics() {
    SelectPage(TAB_GRAPHICS, 0);
}
void CInfoSettingsDlg::OnTabActionLog() {
    SelectPage(TAB_ACTION_LOG, 0);
}
void CInfoSettingsDlg::OnTabDataLog() {
    SelectPage(TAB_DATA_LOG, 0);
}
void CInfoSettingsDlg::OnTabMaintenance() {
    SelectPage(TAB_MAINTENANCE, 0);
}
void CInfoSettingsDlg::OnTabOutputs() {}

void CInfoSettingsDlg::OnHome() {
    BuzzerBeep();
    // A backup or restore of the panel ends first: closing the screen writes
    // the settings it shows, which a restore still running would then undo;
    // a restore done reloads what the screen shows first.
    TakePanelWorkDone();
    if (PanelWorkPending())
        return;
    EndDialog(IDOK);
}

void CInfoSettingsDlg::OnStandby() {
    RunCommand(0);
}
void CInfoSettingsDlg::OnRun() {
    RunCommand(1);
}

void CInfoSettingsDlg::RunCommand(int run) {
    // While the fieldbus has control the key does nothing, not even click.
    if (FieldbusHasControl(m_pDevice))
        return;
    BuzzerBeep();
    if (!m_pAllDevicesLink)
        return;
    SetStateAllDevices(*m_pAllDevicesLink, run);
    m_Program.Run.GlobalRunState = run ? GLOBAL_RUN_ALL_RUN : GLOBAL_RUN_ALL_STANDBY;
    if (m_nTab == TAB_INFORMATION || m_nTab == TAB_ACTION_LOG) {
        CCeTranspButtonST& pressed = run ? m_btnRun : m_btnStandby;
        CCeTranspButtonST& other = run ? m_btnStandby : m_btnRun;
        pressed.EnableWindow(FALSE);
        other.EnableWindow(TRUE);
        pressed.Invalidate(FALSE);
        other.Invalidate(FALSE);
        Invalidate(FALSE);
    }
}

void CInfoSettingsDlg::OnStandbyRun() {
    if (FieldbusHasControl(m_pDevice))
        return;
    BuzzerBeep();
    if (m_pDevice) {
        const bool running = (m_pDevice->Snapshot().status & 0x02) != 0;
        m_pDevice->SetRunMode(running ? 0 : 1, 0, 0);
        m_Program.Run.GlobalRunState = GLOBAL_RUN_INDIVIDUAL;
    }
    m_btnStandbyRun.Invalidate(FALSE);
    Invalidate(FALSE);
}

void CInfoSettingsDlg::OnSettings() {
    BuzzerBeep();
    ToggleSettings();
}

void CInfoSettingsDlg::ToggleSettings() {
    if (!m_pDevice)
        return;
    BuildVisibleParamList();
    const int level = m_UserSession.CurrentUserLevel.load();
    m_btnMaintenance.EnableWindow(level >= 4);
    if (m_nTab == TAB_INFORMATION) {
        // Read-only users (levels 8 and 9) never enter settings mode.
        m_bSettingsMode = (level == 8 || level == 9) ? 0 : !m_bSettingsMode;
        SetTabCaptions();
        m_btnInfo.Invalidate(FALSE);
    } else if (m_nTab == TAB_GRAPHICS && m_pDevice->Snapshot().deviceClass == DEVCLASS_SENSOR) {
        UpdateEditButtons();
        // The segment picker edits a record as the edit keys do, by the
        // same rule (the list above has just set its edit level).
        const ParamRecord* r = m_pDevice->GetParamByQid(QID_ACTIVE_SEGMENTS);
        if (r && r->VIEW_AS == VIEW_AS_SEGMENTS && UserMayEdit(m_UserSession, *r)) {
            CString name;
            CString unit;
            m_pDevice->Catalogue().GetParamNameAndUnit(*r, name, unit, TRUE);
            CSegmentsDlg picker;
            picker.m_strTitle = name;
            picker.m_nValue = static_cast<int32_t>(r->LoadValue() & 0xFFFF);
            picker.m_wSegmentCount = m_pDevice->GetHighestSegment();
            if (OpenPopup(picker) == IDOK) {
                const auto chosen = static_cast<uint32_t>(picker.m_nValue);
                WriteRecordBack(*m_pDevice, *r, [chosen](ParamRecord& rec) { rec.StoreValue(chosen); });
            }
        }
    }
    UpdateEditButtons();
    m_btnSettings.Invalidate(FALSE);
}

void CInfoSettingsDlg::PageMoved() {
    if (m_nTab == TAB_INFORMATION && m_pDevice) {
        m_pDevice->SetRefreshPage(static_cast<uint8_t>(m_nPage - 1));
        if (m_bSettingsMode)
            UpdateEditButtons();
    } else if (m_nTab == TAB_MAINTENANCE) {
        for (auto& key : m_btnAction)
            key.Invalidate(FALSE);
    }
    m_btnPrevPage.Invalidate(FALSE);
    m_btnNextPage.Invalidate(FALSE);
    m_btnPrevPageBig.Invalidate(FALSE);
    m_btnNextPageBig.Invalidate(FALSE);
    Invalidate(FALSE);
}

void CInfoSettingsDlg::OnPrevPage() {
    if (m_nPage <= 1)
        return;
    BuzzerBeep();
    --m_nPage;
    PageMoved();
}

void CInfoSettingsDlg::OnNextPage() {
    if (m_nPage >= m_nPageCount)
        return;
    BuzzerBeep();
    ++m_nPage;
    PageMoved();
}

void CInfoSettingsDlg::OnGraphicsArea() {
    BuzzerBeep();
    m_bChartHold = !m_bChartHold;
    m_btnGraphicsArea.Invalidate(FALSE);
    Invalidate(FALSE);
}
