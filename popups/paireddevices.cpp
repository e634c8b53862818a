/*
 * Lets the operator edit up to four partner units of a device through four slot buttons and a
 * picker. A slot click opens the picker through ChoosePartner, which stores the chosen unit in
 * m_Paired and calls Refresh to tidy the list and relabel the buttons. FillRow decides which
 * devices the picker offers, partly from that same list. The edited list stays in m_Paired, sorted
 * when OK ends the dialog; the pack and unpack functions convert such a list to and from a 32-bit
 * value.
 */
#include "popups/paireddevices.h"

#include "core/catalog.h"
#include "core/sysservices.h"
#include "core/trace.h"
#include "device/devicesnapshot.h"
#include "device/ztdevice.h"
#include "popups/popupservice.h"
#include "core/textids.h"

namespace {

constexpr UINT PAIRED_TEMPLATE = 174;
constexpr int MAX_UNIT = 30;

bool IsPartner(uint8_t unit) {
    return unit >= 1 && unit <= MAX_UNIT;
}

void RegisterPairedTemplate() {
    // The ids 1160 to 1163 must match IDC_PAIRED_SLOT_FIRST + i, which DoDataExchange binds to the
    // slot buttons.
    static const bool once = [] {
        RegisterPopupTemplate(PAIRED_TEMPLATE, {1160, 1161, 1162, 1163, IDC_POPUP_OK, IDC_POPUP_CANCEL});
        return true;
    }();
    (void)once;
}

}  // namespace

// 0x00000C05 unpacks to {5, 12, 0, 0}.
void UnpackPairedList(uint32_t value, uint8_t list[PAIRED_SLOTS]) {
    for (int i = 0; i < PAIRED_SLOTS; ++i)
        list[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t PackPairedList(const uint8_t list[PAIRED_SLOTS]) {
    uint32_t value = 0;
    // Each byte is widened to 32 bits unsigned before the shift; as a plain int, a top byte of 128
    // or more would be shifted into the sign bit.
    for (int i = 0; i < PAIRED_SLOTS; ++i)
        value |= uint32_t{list[i]} << (8 * i);
    return value;
}

bool CPairedDevicePickerDlg::FillRow(int unit, CZTDevice* device, CString& label) {
    if (!device) {
        label.Empty();
        return false;
    }
    // The name is fetched before the checks, so a refused device still has its label.
    device->GetDeviceName(label, 1);
    if (!m_pDevice)
        return false;
    const DeviceSnapshot self = m_pDevice->Snapshot();
    const DeviceSnapshot row = device->Snapshot();
    const bool selfSensor = self.deviceClass == DEVCLASS_SENSOR;
    const bool rowSensor = row.deviceClass == DEVCLASS_SENSOR;
    if (selfSensor == rowSensor)
        return false;
    // ChoosePartner passes the whole list, so the edited slot's present partner is refused too.
    if (m_pList)
        for (int i = 0; i < PAIRED_SLOTS; ++i)
            if (m_pList[i] == unit)
                return false;
    return !Unpickable(row) && row.pid != self.pid;
}

BEGIN_MESSAGE_MAP(CPairedDevicesDlg, CPopupDlg)
ON_BN_CLICKED(IDC_POPUP_OK, OnOkButton)
ON_CONTROL_RANGE(BN_CLICKED, IDC_PAIRED_SLOT_FIRST, IDC_PAIRED_SLOT_FIRST + PAIRED_SLOTS - 1, OnSlot)
END_MESSAGE_MAP()

CPairedDevicesDlg::CPairedDevicesDlg(CWnd* parent) : CPopupDlg(PAIRED_TEMPLATE, 300, 307, parent) {
    RegisterPairedTemplate();
}

void CPairedDevicesDlg::DoDataExchange(CDataExchange* dx) {
    CPopupDlg::DoDataExchange(dx);
    for (int i = 0; i < PAIRED_SLOTS; ++i)
        DDX_Control(dx, IDC_PAIRED_SLOT_FIRST + i, m_btnSlots[i]);
    DDX_Control(dx, IDC_POPUP_OK, m_btnOk);
}

void CPairedDevicesDlg::PlaceControls() {
    PlaceCloseButton(m_btnOk, 190, 18);
    ShowOkFace(190, 18);
    PlaceClose(240, 18);
    for (int i = 0; i < PAIRED_SLOTS; ++i) {
        CCeTranspButtonST& b = m_btnSlots[i];
        PlaceRowButton(b, 25, 71 + 50 * i, L"");
        if (!b.m_hWnd)
            continue;
        b.SetFlat(FALSE);
        b.DrawBorder(TRUE);
        b.SetAlign(0, 1);
    }
    Refresh();
}

void CPairedDevicesDlg::Refresh() {
    // The earlier slot keeps the unit: {4, 4, 6, 0} becomes {4, 0, 6, 0}, and the gap pass below
    // makes it {4, 6, 0, 0}.
    for (int i = 0; i < PAIRED_SLOTS - 1; ++i)
        for (int j = i + 1; j < PAIRED_SLOTS; ++j)
            if (m_Paired[i] == m_Paired[j]) {
                Trace("[LOAD][RemovedDouble][%u/%u][%u]", static_cast<unsigned>(i), static_cast<unsigned>(j),
                      static_cast<unsigned>(m_Paired[j]));
                m_Paired[j] = 0;
            }
    // Walking upwards lets one gap travel to the end: {3, 0, 5, 7} becomes {3, 5, 0, 7}, then {3,
    // 5, 7, 0}.
    for (int i = 0; i < PAIRED_SLOTS - 1; ++i)
        if (m_Paired[i] == 0 && m_Paired[i + 1] != 0) {
            m_Paired[i] = m_Paired[i + 1];
            m_Paired[i + 1] = 0;
        }
    for (int i = 0; i < PAIRED_SLOTS; ++i) {
        CString label;
        CZTDevice* device =
            m_pDevice && IsPartner(m_Paired[i]) ? m_pDevice->FindPortDeviceByUnit(m_Paired[i]) : nullptr;
        if (device)
            device->GetDeviceName(label, 1);
        else
            label = LoadTIDString(TID_NONE, 0, 0);
        CCeTranspButtonST& b = m_btnSlots[i];
        if (!b.m_hWnd)
            continue;
        b.SetText(label);
        // This reads the neighbour's unit, so it has to follow the tidying passes above.
        b.EnableWindow(i == 0 || IsPartner(m_Paired[i - 1]) ? TRUE : FALSE);
        b.Invalidate();
    }
}

void CPairedDevicesDlg::ChoosePartner(int slot) {
    if (slot < 0 || slot >= PAIRED_SLOTS)
        return;
    CPairedDevicePickerDlg picker;
    picker.m_strTitle = LoadTIDString(TID_PAIRED_DEVICE, 0, 0);
    picker.m_nPages = m_nUnitCount;
    picker.m_pList = m_Paired;
    picker.m_nValue = m_Paired[slot];
    picker.m_pDevice = m_pDevice;
    picker.m_pTables = m_pDevice ? m_pDevice->LinkTables() : nullptr;
    // Anything but IDOK leaves the slot as it was. A new partner may still move one slot forward
    // in Refresh.
    if (OpenPopup(picker) == IDOK)
        m_Paired[slot] = static_cast<uint8_t>(picker.m_nValue);
    Refresh();
    Invalidate(TRUE);
}

void CPairedDevicesDlg::OnSlot(UINT id) {
    BuzzerBeep();
    ChoosePartner(static_cast<int>(id) - IDC_PAIRED_SLOT_FIRST);
}

void CPairedDevicesDlg::OnOkButton() {
    BuzzerBeep();
    // Sorting comes before OnOK, so the opener finds the sorted list once the dialog has ended.
    SortPairedList(m_Paired);
    OnOK();
}
