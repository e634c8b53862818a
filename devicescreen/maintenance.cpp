// The Maintenance tab's actions: device actions, service actions and the
// panel's backup and restore on a USB stick.
#include <mutex>

#include "core/catalog.h"
#include "core/settings.h"
#include "core/sysservices.h"
#include "core/trace.h"
#include "device/devicekind.h"
#include "device/devicesnapshot.h"
#include "device/globals.h"
#include "device/ztdevice.h"
#include "devicescreen/infosettingsdlg.h"
#include "devicescreen/lostdevice.h"
#include "devicescreen/panelbackup.h"
#include "devicescreen/paramedit.h"
#include "platform/files.h"
#include "popups/engineering.h"
#include "popups/messagepopup.h"
#include "popups/popupservice.h"
#include "core/productid.h"
#include "core/textids.h"

namespace {

// Carries out what the operator touches on the Maintenance tab. DoMaintenanceAction reads the
// device once through a snapshot and picks the action by page, row, device class and user level; a
// row that does not apply is dropped without a beep. Removing a device, the peak reset and the
// backup have methods of their own. Backup and restore are queued as file work: the dialog counts
// what it asked for, the work counts what it finished in m_pPanelWorkDone, and PanelWorkPending
// compares the two. TakePanelWorkDone brings a finished restore onto the screen.
constexpr uint8_t ENG_START_CALIBRATION = 1;

// The answer is read straight after OpenPopup, so this relies on that call returning once the
// operator is done. Any result other than yes counts as no. Pass 0 as second to leave out the
// second text.
bool AskYes(CWnd* parent, WORD question, WORD second) {
    CQuestionPopupDlg popup(parent);
    popup.m_strTitle = TIDStringLang(question);
    if (second != 0)
        popup.m_strSecondText = TIDStringLang(second);
    OpenPopup(popup);
    return popup.m_nValue == POPUP_RESULT_YES;
}

// The record of a device's web-voltage peak parameter, by product id; 0: none.
int PeakQid(uint8_t pid) {
    // Products may share a record: PID_BAR and PID_EXBAR use one, PID_CHARGER_82 and PID_TALMOR
    // another. A product without a case gets 0, which WebVoltagePeakReset turns into a message
    // instead of an edit, so a new product with a peak record needs a case here.
    switch (pid) {
    case PID_BAR:
    case PID_EXBAR:
        return QID_BAR_WEB_VOLTAGE_PEAK;
    case PID_DREVAN:
        return QID_DREVAN_WEB_VOLTAGE_PEAK;
    case PID_CHARGER_82:
    case PID_TALMOR:
        return QID_CHARGER_WEB_VOLTAGE_PEAK;
    default:
        return 0;
    }
}

}  // namespace

void CInfoSettingsDlg::DoMaintenanceAction(int row) {
    if (!m_pDevice || row < 0 || row >= ROWS_PER_PAGE)
        return;
    CZTDevice& d = *m_pDevice;
    // One snapshot serves the tests below, so class, product, state and options belong to the same
    // moment. DisconnectDevice takes its own, because the state may have changed by then.
    const DeviceSnapshot shown = d.Snapshot();
    const int32_t kind = shown.deviceClass;
    const uint8_t pid = shown.pid;
    const int32_t state = shown.devState;
    const int32_t level = m_UserSession.CurrentUserLevel.load();
    const bool panel = IsPanelClass(kind);

    if (m_nPage == MAINTENANCE_PAGE_DEVICE) {
        switch (row) {
        case 0:
            // A restarted device is no longer lost: the touch is told so
            // (its key may still have been drawn an instant ago).
            if ((state == DEVSTATE_LOST || state == DEVSTATE_RESTARTED) && !panel && kind != DEVCLASS_ANALOG_DEVICE) {
                BuzzerBeep();
                DisconnectDevice();
            }
            return;
        case 1:
            if (!panel) {
                BuzzerBeep();
                if (AskYes(this, TID_CLEAR_ACTIONLOG_QUESTION, 0))
                    d.ActionLog().ClearRecentLines();
            }
            return;
        case 2:
            if (kind != DEVCLASS_BACKPLANE && !panel && kind != DEVCLASS_ANALOG_DEVICE) {
                BuzzerBeep();
                if (AskYes(this, TID_CLEAR_DATALOG_QUESTION, 0))
                    d.DataLog().ClearRecentLines();
            }
            return;
        case 3:
            if (kind != DEVCLASS_BACKPLANE && !panel && kind != DEVCLASS_ANALOG_DEVICE) {
                BuzzerBeep();
                WebVoltagePeakReset();
            }
            return;
        case 4:
            // The device's own option bit decides here, not its class, so the panel too must have
            // it set before its defaults are loaded.
            if ((shown.options & DEVICE_OPTION_FACTORY_RESTORE) == 0)
                return;
            BuzzerBeep();
            if (pid == PID_PANEL) {
                // Saved into main.cfg when the System screen closes.
                LoadDefaultSettings(m_PanelSettings);
                // Must follow LoadDefaultSettings, so that the reload comes after m_PanelSettings
                // has changed; TakePanelWorkDone does the same reload after a restore.
                d.LoadSysParams();
                m_btnPrevPageBig.Invalidate(FALSE);
                m_btnNextPageBig.Invalidate(FALSE);
                Invalidate(FALSE);
            } else {
                d.RequestRestoreFactory();
            }
            return;
        case 5:
            if (pid == PID_PANEL) {
                BuzzerBeep();
                // On the panel this row starts a rescan; on a bar it starts a calibration.
                // DrawMaintenanceRows chooses the row's text with tests of its own, so a change to
                // these conditions has to be made there as well.
                d.Link().RequestRescanAllUnits();
            } else if (IsBarOrExBar(pid) && state != DEVSTATE_LOST && state != DEVSTATE_RESTARTED &&
                       level >= USER_LEVEL_ADVANCED) {
                BuzzerBeep();
                d.RequestEngineering(ENG_START_CALIBRATION);
                d.AddEvent(EVENT_DBG, TIDStringDefault(TID_CALIBRATION_STARTED));
                m_btnPrevPageBig.Invalidate(FALSE);
                m_btnNextPageBig.Invalidate(FALSE);
                Invalidate(FALSE);
            }
            return;
        default:
            return;
        }
    }

    if (m_nPage == MAINTENANCE_PAGE_SERVICE) {
        switch (row) {
        case 0:
            if (!panel) {
                BuzzerBeep();
                d.RequestReboot();
            }
            return;
        case 2:
            if ((kind == DEVCLASS_SENSOR || IsBarOrExBar(pid)) && level >= USER_LEVEL_FACTORY) {
                BuzzerBeep();
                CEngineeringDlg pad(this);
                pad.m_pDevice = &d;
                OpenPopup(pad);
            }
            return;
        case 3:
            if (level >= USER_LEVEL_FACTORY) {
                BuzzerBeep();
                d.RequestResetSystemIdent();
            }
            return;
        case 4:
            // Only the panel's screen shows this row.
            if (panel && level >= USER_LEVEL_SERVICE) {
                BuzzerBeep();
                Trace("[REREAD_VERSIONS...]");
                // Unit numbers start at 1 and the last one is included; a unit for which no device
                // is found is skipped.
                for (int unit = 1; unit <= PORT_DEVICE_COUNT; ++unit)
                    if (CZTDevice* port = d.FindPortDeviceByUnit(unit))
                        port->RequestRereadVersion();
            }
            return;
        default:
            return;
        }
    }

    // Without the disk flag a touch on this page does nothing, even if the row texts are on the
    // screen.
    if (m_nPage == MAINTENANCE_PAGE_BACKUP && panel && m_bBackupDiskPresent) {
        if (row == 0) {
            BuzzerBeep();
            SaveHmiSettings();
        } else if (row == 1) {
            BuzzerBeep();
            RestoreHmiSettings();
        }
    }
}

void CInfoSettingsDlg::DisconnectDevice() {
    if (!m_pDevice)
        return;
    // Asked only while the device is lost; the answer is carried out only
    // while it still is, and otherwise the operator is told why not.
    const bool save = m_pDevice->Snapshot().devState == DEVSTATE_LOST &&
                      AskYes(this, TID_DEVICE_WILL_BE_REMOVED, TID_SAVE_PARAMETERS);
    // The answer to the question decides just whether the parameters are saved; removal is
    // attempted either way. When the device is not in the lost state no question appears, save is
    // false, and RemoveLostDevice makes the final check and fills in why.
    uint16_t why = 0;
    if (!RemoveLostDevice(*m_pDevice, save, &why))
        ShowRefusedValue(this, TIDStringLang(TID_DISCONNECT_DEVICE), TIDStringLang(why));
    Invalidate(FALSE);
}

void CInfoSettingsDlg::WebVoltagePeakReset() {
    if (!m_pDevice)
        return;
    CZTDevice& d = *m_pDevice;
    const int qid = PeakQid(d.Snapshot().pid);
    if (qid == 0) {
        TellOperator(m_hWnd, L"'Web voltage peak reset' not supported yet!!!");
        return;
    }
    if (const ParamRecord* r = d.GetParamByQid(qid)) {
        // Minimum and maximum are cleared in one edit under the parameter lock, so code that takes
        // the same lock cannot see one of them reset and the other still old.
        std::lock_guard guard(d.ParamLock());
        d.EditRecord(*r, [](ParamRecord& rec) {
            rec.VALUE_MIN = 0;
            rec.VALUE_MAX = 0;
        });
    }
    d.AddEvent(EVENT_DBG, TIDStringDefault(TID_PEAK_VALUES_RESET));
}

// The screen goes on while the stick is written or read: the files are the
// file layer's work, the popup of the result comes when it is done.
void CInfoSettingsDlg::SaveHmiSettings() {
    if (!m_pDevice)
        return;
    m_pDevice->StoreSysParams();  // the backup holds what the screen shows
    // Counted before the work is queued. Were it counted afterwards, the work could finish first
    // and PanelWorkPending would see a done count ahead of the asked one.
    ++m_nBackupsAsked;
    RunFileWorkLater(
        [panel = m_pDevice, done = m_pPanelWorkDone] {
            BackupPanelConfigFiles(*panel);
            done->backups.fetch_add(1);
        },
        0);
}

void CInfoSettingsDlg::RestoreHmiSettings() {
    if (!m_pDevice)
        return;
    ++m_nRestoresAsked;
    // The work gets the settings and the device as pointers, so both must outlive it. It does not
    // touch the screen itself; TakePanelWorkDone does that once the count has moved.
    RunFileWorkLater(
        [panel = m_pDevice, settings = &m_PanelSettings, done = m_pPanelWorkDone] {
            RestorePanelConfigFiles(*settings, *panel);
            done->restores.fetch_add(1);
        },
        0);
}

void CInfoSettingsDlg::TakePanelWorkDone() {
    // Compares totals, not single events: if two restores end between two calls, the count goes
    // from 0 to 2 and one reload covers both. The value is loaded once, so a restore ending after
    // this line is picked up by the next call.
    const int restored = m_pPanelWorkDone->restores.load();
    if (restored == m_nRestoresTaken)
        return;
    m_nRestoresTaken = restored;
    if (m_pDevice)
        m_pDevice->LoadSysParams();
    BuildVisibleParamList();
    Invalidate(FALSE);
}

bool CInfoSettingsDlg::PanelWorkPending() const {
    // With two backups asked and one done, 2 differs from 1 and the work is still pending. Backups
    // and restores are compared separately, so one kind cannot make up for the other.
    return m_pPanelWorkDone->backups.load() != m_nBackupsAsked || m_pPanelWorkDone->restores.load() != m_nRestoresAsked;
}
