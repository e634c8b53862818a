// The editing of one parameter of the Information page: the editor chosen
// by the record's type and display type, and the write-back to the device
// (devicescreen/paramedit.cpp); here the screen's side of it.
#include "core/sysservices.h"
#include "device/ztdevice.h"
#include "devicescreen/infosettingsdlg.h"
#include "devicescreen/pairing.h"
#include "devicescreen/paramedit.h"

void CInfoSettingsDlg::EditParam(int row) {
    if (!m_pDevice)
        return;
    const ParamRecord* record = RowRecord(row);
    if (!record || !record->IsWritable())
        return;
    BuzzerBeep();
    m_pDevice->SetEditRow(row);

    ParamEditContext ctx(m_PanelSettings, m_UserSession);
    ctx.device = m_pDevice;
    ctx.favorites = m_pFavorites;
    ctx.unitCount = m_nUnitCount;
    ctx.parent = this;
    const ParamEditResult result = EditParamRecord(ctx, *record);
    if (result.delayedRedraw > 0)
        m_nDelayedRedraw = result.delayedRedraw;
    if (result.rebuildList)
        BuildVisibleParamList();
    if (result.written) {
        m_btnPrevPageBig.Invalidate(FALSE);
        m_btnNextPageBig.Invalidate(FALSE);
        Invalidate(FALSE);
    }

    // The panel's language shows at once, also after a cancelled picker (the
    // texts follow the record's value). The Information tab keeps the
    // settings-mode caption while settings mode is on.
    if (ApplyPanelLanguage(m_PanelSettings, *m_pDevice, *record)) {
        SetTabCaptions();
        m_btnInfo.Invalidate(FALSE);
        m_btnGraphics.Invalidate(FALSE);
        m_btnActionLog.Invalidate(FALSE);
        m_btnDataLog.Invalidate(FALSE);
        m_btnMaintenance.Invalidate(FALSE);
        m_btnPrevPageBig.Invalidate(FALSE);
        m_btnNextPageBig.Invalidate(FALSE);
        Invalidate(FALSE);
    }
    m_pDevice->SetEditRow(-1);
}

void CInfoSettingsDlg::ChangePairedDevicePorts(uint8_t oldUnit, uint8_t newUnit, int keepPreviousList) {
    if (m_pDevice)
        ::ChangePairedDevicePorts(*m_pDevice, oldUnit, newUnit, keepPreviousList);
}
