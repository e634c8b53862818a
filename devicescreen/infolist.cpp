// The Information list (which records the shown device lists, in which
// order) and the 100 ms supervision of the device screen.
#include <algorithm>
#include <span>

#include "core/settings.h"
#include "device/backplane.h"
#include "device/devicesnapshot.h"
#include "device/globals.h"
#include "device/refreshlist.h"
#include "device/ztdevice.h"
#include "devicescreen/infosettingsdlg.h"
#include "platform/files.h"
#include "core/productid.h"

namespace {

// Records hidden by the value of the device's QID 32 record (its mode).
struct ModeHiding {
    uint8_t pid;
    uint32_t mode;
    uint16_t qids[4];  // 0: no more
};
constexpr ModeHiding ModeHidingTable[] = {
    {PID_CHARGER_81, 0, {15, 16}},         {PID_CHARGER_81, 1, {14, 17}},         {PID_CHARGER_82, 0, {15, 16, 71}},
    {PID_CHARGER_82, 1, {14, 17, 71, 89}}, {PID_CHARGER_82, 2, {14, 15, 17, 89}}, {PID_TALMOR, 0, {15, 16, 71}},
    {PID_TALMOR, 1, {14, 17, 71, 89}},     {PID_TALMOR, 2, {14, 15, 17, 89}},
};

bool HiddenByMode(uint8_t pid, const ParamRecord* mode, uint32_t qid) {
    if (!mode)
        return false;
    // 0x89 compares both in their low 16 bits; the others whole.
    const bool low16 = pid == PID_TALMOR;
    const uint32_t whole = mode->LoadValue();
    const uint32_t value = low16 ? (whole & 0xFFFF) : whole;
    const uint32_t key = low16 ? (qid & 0xFFFF) : qid;
    for (const auto& row : ModeHidingTable) {
        if (row.pid != pid || row.mode != value)
            continue;
        for (uint16_t hidden : row.qids)
            if (hidden != 0 && hidden == key)
                return true;
    }
    return false;
}

constexpr uint8_t STATUS_STANDBY = 0x01;
constexpr uint8_t STATUS_RUN = 0x02;

}  // namespace

const ParamRecord* CInfoSettingsDlg::RowRecord(int row) const {
    if (row < 0 || row >= ROWS_PER_PAGE || m_nPage < 1)
        return nullptr;
    return m_Program.Refresh.At((m_nPage - 1) * ROWS_PER_PAGE + row);
}

void CInfoSettingsDlg::BuildVisibleParamList() {
    if (!m_pDevice)
        return;
    CZTDevice& d = *m_pDevice;
    const int level = std::max(m_UserSession.CurrentUserLevel.load(), 2);
    d.StartRefresh(static_cast<uint8_t>(std::max(m_nPage - 1, 0)));

    const uint8_t pid = d.Snapshot().pid;
    // The records' properties are stored by the poll thread under the lock.
    std::unique_lock records_guard(d.ParamLock());
    const ParamRecord* mode = d.GetParamByQid(QID_OPERATION_MODE);
    const std::span<const ParamRecord> records = d.Records();
    int listed = 0;
    for (int j = 0; j < static_cast<int>(records.size()); ++j) {
        const ParamRecord& r = records[j];
        int view = 2;
        int edit = 2;
        bool known = d.Catalogue().GetSecurityLevels(static_cast<uint16_t>(r.QID & 0xFFFF), r.RD_WR, view, edit);
        if (level >= 8)
            known = true;
        const bool shown = known && view <= level && !HiddenByMode(pid, mode, r.QID);
        d.EditRecord(static_cast<size_t>(j), [view, edit, shown, j](ParamRecord& rec) {
            rec.USER_VIEW = static_cast<uint32_t>(view);
            rec.USER_EDIT = static_cast<uint32_t>(edit);
            // A record's index is its place in the records; it is written
            // only when it changes, because the poll thread may still be
            // reading it through an entry of the list built before.
            if (shown && rec.INDEX != static_cast<uint8_t>(j))
                rec.INDEX = static_cast<uint8_t>(j);
        });
        if (!shown)
            continue;
        // The entry after it is already empty (the list was cleared); the
        // entry is published before it is counted.
        m_Program.Refresh.RefreshParamList[listed].store(&r, std::memory_order_release);
        ++listed;
        d.SetRefreshCount(static_cast<uint16_t>(listed));
    }
    records_guard.unlock();

    m_nInfoPages = listed > 0 ? (listed - 1) / ROWS_PER_PAGE + 1 : 1;
    if (m_nTab == TAB_INFORMATION) {
        m_nPageCount = m_nInfoPages;
        // A shorter list never leaves the page (or the device's refresh)
        // behind its last page.
        if (m_nPage > m_nPageCount)
            m_nPage = m_nPageCount;
    }
    d.LimitRefreshPage(static_cast<uint8_t>(m_nInfoPages - 1));

    m_btnPrevPage.Invalidate(FALSE);
    m_btnNextPage.Invalidate(FALSE);
    m_btnPrevPageBig.Invalidate(FALSE);
    m_btnNextPageBig.Invalidate(FALSE);
    m_nRefreshTick = m_nRedrawTick = 0;
}

// ---- the 100 ms supervision -----------------------------------------------------------------

void CInfoSettingsDlg::UpdateSummaries() {
    bool mainAlarm = false;
    bool mainWarning = false;
    for (int u = 0; u < MAIN_UNIT_COUNT; ++u) {
        const auto* unit = dynamic_cast<const CZTDeviceBackplane*>(m_pDevice->UnitTableDevice(u));
        if (!unit)
            continue;
        const MainUnitAlerts alerts = unit->Alerts();
        if (alerts.alarm) {
            mainAlarm = true;
            break;
        }
        if (alerts.warning)
            mainWarning = true;
    }
    bool otherAlarm = false;
    bool otherWarning = false;
    const uint8_t shown = m_pDevice->Snapshot().unit;
    for (int e = MAIN_UNIT_COUNT; e < UNIT_TABLE_SIZE; ++e) {
        const CZTDevice* d = m_pDevice->UnitTableDevice(e);
        if (!d || d == m_pDevice)
            continue;
        const DeviceSnapshot other = d->Snapshot();
        if (other.unit == shown)
            continue;
        const int state = other.devState;
        const uint8_t status = other.status;
        if (state == DEVSTATE_LOST) {
            otherAlarm = true;
            break;
        }
        if (state == DEVSTATE_RESTARTED) {
            otherWarning = true;
            break;
        }
        if (status & STATUS_ALARM) {
            otherAlarm = true;
            break;
        }
        if (status & STATUS_WARNING)
            otherWarning = true;
    }
    if (mainAlarm != (m_bMainAlarm != 0) || otherAlarm != (m_bOtherAlarm != 0)) {
        m_bMainAlarm = mainAlarm;
        m_bOtherAlarm = otherAlarm;
        m_btnHome.Invalidate(FALSE);
        Invalidate(FALSE);
    } else if (mainWarning != (m_bMainWarning != 0) || otherWarning != (m_bOtherWarning != 0)) {
        m_bMainWarning = mainWarning;
        m_bOtherWarning = otherWarning;
        m_btnHome.Invalidate(FALSE);
        Invalidate(FALSE);
    }
}

void CInfoSettingsDlg::UpdateCalibProgress() {
    CZTDevice& d = *m_pDevice;
    const DeviceSnapshot shown = d.Snapshot();
    const int countdown = shown.calibCountdown;
    if (countdown == 0)
        return;
    const uint8_t pid = shown.pid;
    int progress = m_nCalibProgress / 10;
    if (pid == PID_BAR) {
        if (const ParamRecord* type = d.GetParamByQid(QID_TYPE_VERSION)) {
            if (d.IsCountryV2())
                progress = (1500 - countdown) / 200;
            else if (type->LoadValue() == 1)
                progress = (13000 - countdown) / 1300;
            else
                progress = (25000 - countdown) / 2500;
        }
    } else if (pid == PID_EXBAR) {
        progress = (1500 - countdown) / 200;
    } else {
        return;
    }
    m_nCalibProgress = static_cast<uint8_t>(progress * 10);
    if (m_nCalibProgress != m_nShownCalibProgress) {
        m_nShownCalibProgress = m_nCalibProgress;
        m_btnPrevPageBig.Invalidate(FALSE);
        m_btnNextPageBig.Invalidate(FALSE);
        Invalidate(FALSE);
    }
}

void CInfoSettingsDlg::UpdateStatusButtons() {
    const DeviceSnapshot d = m_pDevice->Snapshot();
    const uint8_t status = d.status;
    const uint32_t warnings = d.warningMask;
    const uint32_t alarms = d.alarmMask;
    if (status == m_nShownStatus && warnings == m_nShownWarnings && alarms == m_nShownAlarms)
        return;
    m_nShownStatus = status;
    m_nShownWarnings = warnings;
    m_nShownAlarms = alarms;
    m_btnStandbyRun.Invalidate(FALSE);
    const int state = d.devState;
    const bool shown =
        (status & (STATUS_STANDBY | STATUS_RUN)) != 0 || state == DEVSTATE_LOST || state == DEVSTATE_RESTARTED;
    for (CWnd* key :
         {static_cast<CWnd*>(&m_btnSettings), static_cast<CWnd*>(&m_btnPrevPage), static_cast<CWnd*>(&m_btnNextPage),
          static_cast<CWnd*>(&m_btnPrevPageBig), static_cast<CWnd*>(&m_btnNextPageBig)}) {
        key->ShowWindow(shown ? SW_SHOW : SW_HIDE);
        key->Invalidate(FALSE);
    }
    Invalidate(FALSE);
}

void CInfoSettingsDlg::UpdateBackupDiskPresent() {
    m_bBackupDiskPresent = 0;
    if (!m_pDevice || !IsPanelClass(m_pDevice->Snapshot().deviceClass))
        return;
    WIN32_FIND_DATA found{};
    HANDLE search = ::FindFirstFile(L"\\HardDisk\\*.*", &found);
    if (search != INVALID_HANDLE_VALUE) {
        ::FindClose(search);
        m_bBackupDiskPresent = 1;
    }
}

void CInfoSettingsDlg::OnTimer(UINT_PTR id) {
    CDialog::OnTimer(id);
    if (!m_pDevice || id != DEVICE_SCREEN_TIMER)
        return;
    TakePanelWorkDone();
    CZTDevice& d = *m_pDevice;
    // The summaries, the calibration progress and the status keys follow the
    // device on every tick.
    UpdateSummaries();
    UpdateCalibProgress();
    UpdateStatusButtons();
    // The stick's presence for the panel's backup sub-page, looked up here
    // and cached, never while painting.
    if (m_nTab == TAB_MAINTENANCE && IsPanelClass(d.Snapshot().deviceClass)) {
        const int before = m_bBackupDiskPresent;
        UpdateBackupDiskPresent();
        if (before != m_bBackupDiskPresent && m_nPage == MAINTENANCE_PAGE_BACKUP) {
            DrawButtons();
            Invalidate(FALSE);
        }
    }
    const bool valid = d.Snapshot().paramsValid;
    // A redraw put off (by a tab change or an edit) comes at its tick once the
    // parameters are valid; the Information tab rebuilds its rows first.
    if (valid && m_nDelayedRedraw > 0 && --m_nDelayedRedraw == 0) {
        if (m_nTab == TAB_INFORMATION)
            BuildVisibleParamList();
        DrawButtons();
        m_btnPrevPageBig.Invalidate(FALSE);
        m_btnNextPageBig.Invalidate(FALSE);
        Invalidate(FALSE);
    }
    // The Information page: a redraw every 1.1 s and one value re-read
    // every 300 ms; nothing while an editor is open over the page.
    if (m_nTab == TAB_INFORMATION && valid && d.EditRow() < 0) {
        if (++m_nRedrawTick > 10) {
            m_nRedrawTick = 0;
            m_btnPrevPageBig.Invalidate(FALSE);
            m_btnNextPageBig.Invalidate(FALSE);
            Invalidate(FALSE);
        }
        if (m_nRefreshTick == 0)
            d.RequestRefresh();
        if (++m_nRefreshTick > 2)
            m_nRefreshTick = 0;
    }
    // The Graphics tab follows new measurements unless on hold.
    if (m_nTab == TAB_GRAPHICS && !m_bChartHold && d.TakeNotices(NOTICE_GRAPH) != 0) {
        Invalidate(FALSE);
    }
}
