/*
 * Runs the paged device list: PlaceControls sets the page state, FillPage labels and enables the
 * rows, and a touch turns row and page back into a unit number. FillPage, DrawFace and OnRow share
 * one formula, DEVICE_PICKER_ROWS * m_nPageIndex + k with k from 1, and must change together.
 * FillRow is the one step left to the concrete picker. The caller sets the inputs, such as
 * m_pTables, m_nPages and m_nValue, before opening.
 */
#include "popups/devicepicker.h"

#include <algorithm>

#include "core/catalog.h"
#include "core/sysservices.h"
#include "device/devicesnapshot.h"
#include "device/devicetables.h"
#include "device/ztdevice.h"
#include "core/textids.h"

namespace {

constexpr UINT PICKER_TEMPLATE = 157;
// A row's button and its radio face start at the same point, so these blanks keep the label clear
// of the face.
constexpr const wchar_t* kIndent = L"    ";

void RegisterPickerTemplate() {
    // The static's initializer runs on the first call only, so opening further pickers does not
    // register the template again.
    static const bool once = [] {
        RegisterPopupTemplate(PICKER_TEMPLATE, {IDC_PICKER_NONE, 1160, 1161, 1162, 1163, 1164, 1165, IDC_POPUP_CANCEL,
                                                IDC_PICKER_NEXT_PAGE, IDC_PICKER_PREV_PAGE});
        return true;
    }();
    (void)once;
}

}  // namespace

bool Unpickable(const DeviceSnapshot& d) {
    return d.pid == 0 || d.deviceClass == DEVCLASS_ANALOG_CHARGER || d.deviceClass == DEVCLASS_ANALOG_DEVICE;
}

BEGIN_MESSAGE_MAP(CDeviceListPickerDlg, CPopupDlg)
ON_BN_CLICKED(IDC_PICKER_NONE, OnNone)
ON_CONTROL_RANGE(BN_CLICKED, IDC_PICKER_ROW_FIRST, IDC_PICKER_ROW_FIRST + DEVICE_PICKER_ROWS - 1, OnRow)
ON_BN_CLICKED(IDC_PICKER_NEXT_PAGE, OnNext)
ON_BN_CLICKED(IDC_PICKER_PREV_PAGE, OnPrev)
END_MESSAGE_MAP()

CDeviceListPickerDlg::CDeviceListPickerDlg(CWnd* parent) : CPopupDlg(PICKER_TEMPLATE, 300, 452, parent) {
    RegisterPickerTemplate();
}

void CDeviceListPickerDlg::DoDataExchange(CDataExchange* dx) {
    CPopupDlg::DoDataExchange(dx);
    DDX_Control(dx, IDC_PICKER_NONE, m_btnNone);
    for (int k = 0; k < DEVICE_PICKER_ROWS; ++k)
        DDX_Control(dx, IDC_PICKER_ROW_FIRST + k, m_btnRows[k]);
    DDX_Control(dx, IDC_PICKER_NEXT_PAGE, m_btnNext);
    DDX_Control(dx, IDC_PICKER_PREV_PAGE, m_btnPrev);
}

POINT CDeviceListPickerDlg::RowPos(int k) {
    return POINT{25, 66 + 50 * k};
}

void CDeviceListPickerDlg::PlaceControls() {
    PlaceClose(240, 18);
    PlaceRowButton(m_btnPrev, 150, 18, L"", 35, 37);
    PlaceRowButton(m_btnNext, 200, 18, L"", 35, 37);
    CString none = kIndent;
    none += LoadTIDString(TID_NONE, 0, 0);
    PlaceRowButton(m_btnNone, RowPos(0).x, RowPos(0).y, none);
    m_btnNone.SetAlign(0, 1);
    for (int k = 1; k <= DEVICE_PICKER_ROWS; ++k) {
        PlaceRowButton(m_btnRows[k - 1], RowPos(k).x, RowPos(k).y, kIndent);
        m_btnRows[k - 1].SetAlign(0, 1);
    }
    // Limits the pages to 1 to 5, so 0 becomes 1 and 9 becomes 5; five pages of six rows reach
    // unit 30. The popup starts on the first page whatever m_nValue is: unit 14 shows its mark
    // after two page turns.
    m_nPageCount = std::clamp(m_nPages, 1, DEVICE_PICKER_MAX_PAGES);
    m_nPage = 1;
    m_nPageIndex = 0;
    FillPage();
}

void CDeviceListPickerDlg::FillPage() {
    for (int k = 1; k <= DEVICE_PICKER_ROWS; ++k) {
        // Page index 2, row 3 gives unit 6 * 2 + 3 = 15.
        const int unit = DEVICE_PICKER_ROWS * m_nPageIndex + k;
        CString name;
        const bool enabled = FillRow(unit, m_pTables ? m_pTables->FindPortDeviceByUnit(unit) : nullptr, name);
        CCeTranspButtonST& row = m_btnRows[k - 1];
        if (!row.m_hWnd)
            continue;
        row.SetText(CString(kIndent) + name);
        row.EnableWindow(enabled ? TRUE : FALSE);
        row.Invalidate();
    }
}

void CDeviceListPickerDlg::DrawFace(HDC dc) {
    // The page keys' faces where their keys stand (a long title moves them right).
    if (m_nPage > 1)
        DrawSharedTransp(PICKER_BMP_PREV_PAGE, dc, ControlPlace(m_btnPrev).x, 18);
    if (m_nPage < m_nPageCount)
        DrawSharedTransp(PICKER_BMP_NEXT_PAGE, dc, ControlPlace(m_btnNext).x, 18);
    for (int k = 0; k <= DEVICE_PICKER_ROWS; ++k) {
        // None compares with 0 on each page, so its mark stays put while paging.
        const int32_t code = k == 0 ? 0 : DEVICE_PICKER_ROWS * m_nPageIndex + k;
        const POINT p = RowPos(k);
        DrawSharedTransp(m_nValue == code ? PICKER_BMP_RADIO_ON_250 : PICKER_BMP_RADIO_OFF_250, dc, p.x, p.y);
    }
}

void CDeviceListPickerDlg::OnNone() {
    BuzzerBeep();
    m_nValue = 0;
    OnOK();
}

void CDeviceListPickerDlg::OnRow(UINT id) {
    // Reverses FillPage's formula: id 1163 is row 4, which on page index 1 stands for unit 10.
    const int k = static_cast<int>(id) - IDC_PICKER_ROW_FIRST + 1;
    if (k < 1 || k > DEVICE_PICKER_ROWS)
        return;
    BuzzerBeep();
    m_nValue = DEVICE_PICKER_ROWS * m_nPageIndex + k;
    OnOK();
}

// Does not check the range; OnNext and OnPrev do. Both page counters must move before FillPage,
// which reads m_nPageIndex. The whole popup is repainted because DrawFace paints the radio and
// page-key faces.
void CDeviceListPickerDlg::TurnPage(int delta) {
    BuzzerBeep();
    m_nPage += delta;
    m_nPageIndex = m_nPage - 1;
    FillPage();
    m_btnNext.Invalidate();
    m_btnPrev.Invalidate();
    Invalidate(TRUE);
}

void CDeviceListPickerDlg::OnNext() {
    // On the last page only the key's face is missing, so a touch can still arrive; it is dropped
    // before the beep.
    if (m_nPage >= m_nPageCount)
        return;
    TurnPage(+1);
}

void CDeviceListPickerDlg::OnPrev() {
    if (m_nPage < 2)
        return;
    TurnPage(-1);
}

// Fills in the name before any test, so a refused device is still shown, only disabled. Zeros in
// m_pList match nothing, as units start at 1.
bool CDevicePickerDlg::FillRow(int unit, CZTDevice* device, CString& label) {
    if (!device) {
        label.Empty();
        return false;
    }
    device->GetDisplayName(label);
    if (m_pList)
        for (int i = 0; i < m_nListCount; ++i)
            if (m_pList[i] == unit)
                return false;
    const DeviceSnapshot row = device->Snapshot();
    // With m_byPid 0 no device passes, since Unpickable already refuses product id 0.
    return !Unpickable(row) && row.pid == m_byPid;
}
