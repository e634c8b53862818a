/*
 * Edits a list of port assignments in a working copy, m_Ports, with one button per entry.
 * OnInitDialog loads the copy from the record and derives the grid and popup size from the entry
 * count; EntryPos and NumberPos then turn an entry index into a place. Touching an entry runs
 * ChooseDevice, which opens the device picker and, when it is accepted, updates both m_Ports and
 * the record. The record, tables and unit count must be set before opening.
 */
#include "popups/deviceports.h"

#include <algorithm>

#include "core/catalog.h"
#include "core/productid.h"
#include "core/sysservices.h"
#include "device/devicetables.h"
#include "device/ztdevice.h"
#include "popups/devicepicker.h"
#include "popups/popupservice.h"
#include "widgets/textdraw.h"
#include "core/textids.h"

namespace {

constexpr UINT PORTS_TEMPLATE = 181;
constexpr int MAX_UNIT = 30;
// Seven rows in one column make the popup 7 * 50 + 97 = 447 high; twelve entries in two columns
// need only 397.
constexpr int ONE_COLUMN_MAX = 7;

struct PortList {
    uint32_t qid;
    uint8_t pid;
};
constexpr PortList kPortLists[] = {{82, PID_SENSOR}, {83, PID_BAR}, {84, PID_DREVAN}, {85, PID_TALMOR}};

void RegisterPortsTemplate() {
    static const bool once = [] {
        int ids[DEVICE_PORTS_MAX + 2];
        for (int j = 0; j < DEVICE_PORTS_MAX; ++j)
            ids[j] = IDC_PORT_ENTRY_FIRST + j;
        ids[DEVICE_PORTS_MAX] = IDC_POPUP_OK;
        ids[DEVICE_PORTS_MAX + 1] = IDC_POPUP_CANCEL;
        RegisterPopupTemplate(PORTS_TEMPLATE, ids, DEVICE_PORTS_MAX + 2);
        return true;
    }();
    (void)once;
}

}  // namespace

// For an unlisted QID the result 0 makes the device picker refuse each device, which leaves None
// as the only choice.
uint8_t PortListProductId(uint32_t qid) {
    for (const PortList& l : kPortLists)
        if (l.qid == qid)
            return l.pid;
    return 0;
}

BEGIN_MESSAGE_MAP(CDevicePortsDlg, CPopupDlg)
ON_BN_CLICKED(IDC_POPUP_OK, OnOkButton)
ON_CONTROL_RANGE(BN_CLICKED, IDC_PORT_ENTRY_FIRST, IDC_PORT_ENTRY_FIRST + DEVICE_PORTS_MAX - 1, OnEntry)
END_MESSAGE_MAP()

CDevicePortsDlg::CDevicePortsDlg(CWnd* parent) : CPopupDlg(PORTS_TEMPLATE, 325, 97, parent) {
    RegisterPortsTemplate();
}

void CDevicePortsDlg::DoDataExchange(CDataExchange* dx) {
    CPopupDlg::DoDataExchange(dx);
    for (int j = 0; j < DEVICE_PORTS_MAX; ++j)
        DDX_Control(dx, IDC_PORT_ENTRY_FIRST + j, m_btnEntries[j]);
    DDX_Control(dx, IDC_POPUP_OK, m_btnOk);
}

BOOL CDevicePortsDlg::OnInitDialog() {
    // The clamp keeps the copy within m_Ports, whatever count the record holds. Without a record
    // the list is empty and the popup is 97 high.
    m_nCount = m_pRecord ? std::clamp<int32_t>(m_pRecord->NR_OF_ELEM, 0, DEVICE_PORTS_MAX) : 0;
    for (int i = 0; i < m_nCount; ++i)
        m_Ports[i] = m_pRecord->TEXTVALUE[i];
    m_nColumns = m_nCount > ONE_COLUMN_MAX ? 2 : 1;
    // Rounds up: nine entries give two columns and (9 + 1) / 2 = 5 rows, so the popup becomes 625
    // x 347.
    m_nRows = (m_nCount + m_nColumns - 1) / m_nColumns;
    SetPopupSize(300 * m_nColumns + 25, m_nRows * 50 + 97);
    m_byPid = m_pRecord ? PortListProductId(m_pRecord->QID) : 0;
    return CPopupDlg::OnInitDialog();
}

// Fills the first column downwards before the second. With five rows, entry 6 lands in column 1,
// row 1, at 345, 121. The minimum of 1 avoids a division by zero when the list is empty.
POINT CDevicePortsDlg::EntryPos(int j) const {
    const int rows = std::max(1, m_nRows);
    return POINT{55 + 290 * (j / rows), 71 + 50 * (j % rows)};
}

POINT CDevicePortsDlg::NumberPos(int j) const {
    const int rows = std::max(1, m_nRows);
    return POINT{20 + 290 * (j / rows), 76 + 50 * (j % rows)};
}

void CDevicePortsDlg::PlaceControls() {
    PlaceCloseButton(m_btnOk, m_nWidth - 110, 18);
    ShowOkFace(m_nWidth - 110, 18);
    PlaceClose(m_nWidth - 60, 18);
    // Hides all the buttons first, because the loop after this one reaches only those below
    // m_nCount.
    for (CCeTranspButtonST& b : m_btnEntries)
        if (b.m_hWnd)
            b.ShowWindow(SW_HIDE);
    for (int j = 0; j < m_nCount; ++j) {
        CCeTranspButtonST& b = m_btnEntries[j];
        const POINT p = EntryPos(j);
        PlaceRowButton(b, p.x, p.y, L"");
        if (!b.m_hWnd)
            continue;
        b.EnableWindow(TRUE);
        b.SetFlat(FALSE);
        b.DrawBorder(TRUE);
        b.SetAlign(0, 1);
    }
    UpdateLabels();
}

void CDevicePortsDlg::UpdateLabels() {
    for (int j = 0; j < m_nCount; ++j) {
        CString label;
        // Units outside 1 to 30 are not looked up. An entry without a device reads None, so that
        // label does not prove that the stored unit is 0.
        CZTDevice* device = m_pTables && m_Ports[j] >= 1 && m_Ports[j] <= MAX_UNIT
                                ? m_pTables->FindPortDeviceByUnit(m_Ports[j])
                                : nullptr;
        if (device)
            device->GetDisplayName(label);
        else
            label = LoadTIDString(TID_NONE, 0, 0);
        if (m_btnEntries[j].m_hWnd) {
            m_btnEntries[j].SetText(label);
            m_btnEntries[j].Invalidate();
        }
    }
}

void CDevicePortsDlg::DrawFace(HDC dc) {
    for (int j = 0; j < m_nCount; ++j) {
        CString number;
        number.Format(L"#%u", static_cast<unsigned>(j + 1));
        const POINT p = NumberPos(j);
        DrawText(dc, p.x, p.y, 16, number, 0, 0x00FF0000);
    }
}

void CDevicePortsDlg::ChooseDevice(int j) {
    if (j < 0 || j >= m_nCount)
        return;
    CDevicePickerDlg picker;
    picker.m_strTitle = L"Device Port";
    picker.m_nValue = m_Ports[j];
    picker.m_byPid = m_byPid;
    // The picker reads this very array, entry j included, so the entry's present unit appears
    // marked but cannot be picked again. The array is changed only after the picker has closed.
    picker.m_pList = m_Ports;
    picker.m_nListCount = m_nCount;
    picker.m_nPages = m_nUnitCount;
    picker.m_pTables = m_pTables;
    if (OpenPopup(picker) == IDOK) {
        // The picker returns 0 to 30, which fits the byte.
        m_Ports[j] = static_cast<uint8_t>(picker.m_nValue);
        // Cancelling this popup later does not take these bytes back, so the opener must go by the
        // popup's result before using its copy.
        if (m_pRecord)
            for (int i = 0; i < m_nCount; ++i)
                m_pRecord->TEXTVALUE[i] = m_Ports[i];
    }
    UpdateLabels();
    Invalidate(TRUE);
}

void CDevicePortsDlg::OnEntry(UINT id) {
    const int j = static_cast<int>(id) - IDC_PORT_ENTRY_FIRST;
    BuzzerBeep();
    ChooseDevice(j);
}

// Copies nothing, since ChooseDevice has already put each accepted choice into the record.
void CDevicePortsDlg::OnOkButton() {
    BuzzerBeep();
    OnOK();
}
