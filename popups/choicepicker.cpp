/*
 * Runs a popup that offers one choice out of a list, with its rows, positions and ids all taken
 * from a ChoicePickerLayout. The constructor registers the control ids, DoDataExchange ties them
 * to button members, and PlaceControls then labels and positions those buttons. DrawFace marks the
 * row whose code equals m_nValue, and a click on a row stores that row's code there and ends the
 * dialog through OnOK.
 */
#include "popups/choicepicker.h"

#include <vector>

#include "core/catalog.h"
#include "core/sysservices.h"

namespace {

void RegisterLayoutTemplate(const ChoicePickerLayout& layout) {
    std::vector<int> ids{IDC_POPUP_CANCEL};
    for (int n = 0; n < layout.rowCount; ++n)
        ids.push_back(layout.rows[n].id);
    RegisterPopupTemplate(layout.templateId, ids.data(), static_cast<int>(ids.size()), layout.hiddenIds,
                          layout.hiddenCount);
}

}  // namespace

// One handler serves the whole id range; a row id outside 1000 to 1999 would not reach OnButton
// through this map.
BEGIN_MESSAGE_MAP(CChoicePickerDlg, CPopupDlg)
ON_CONTROL_RANGE(BN_CLICKED, 1000, 1999, OnButton)
END_MESSAGE_MAP()

CChoicePickerDlg::CChoicePickerDlg(const ChoicePickerLayout& layout, CWnd* parent)
    : CPopupDlg(layout.templateId, layout.width, layout.height, parent), m_layout(layout) {
    RegisterLayoutTemplate(layout);
    m_nTitleWrap = layout.titleWrap;
}

void CChoicePickerDlg::DoDataExchange(CDataExchange* dx) {
    CPopupDlg::DoDataExchange(dx);
    for (int n = 0; n < m_layout.rowCount && n < CHOICE_MAX_ROWS; ++n)
        DDX_Control(dx, m_layout.rows[n].id, m_btnRows[n]);
    for (int n = 0; n < m_layout.hiddenCount && n < CHOICE_MAX_HIDDEN; ++n)
        DDX_Control(dx, m_layout.hiddenIds[n], m_btnHidden[n]);
}

// Rows fill a column downwards before the next begins: with rowsPerColumn 5, n = 7 is column 1,
// row 2. Zero or less means a single column and also keeps the divisor from being zero.
POINT CChoicePickerDlg::RowButtonPos(int n) const {
    const int perColumn = m_layout.rowsPerColumn > 0 ? m_layout.rowsPerColumn : CHOICE_MAX_ROWS;
    const int column = n / perColumn, row = n % perColumn;
    return POINT{m_layout.rowX + m_layout.columnStep * column, CHOICE_ROW_Y0 + CHOICE_ROW_STEP * row};
}

POINT CChoicePickerDlg::RowPicturePos(int n) const {
    POINT p = RowButtonPos(n);
    // pictureX is given for the first column; its distance from rowX is kept in the others. With
    // rowX 100 and pictureX 60, each picture sits 40 left of its button.
    p.x += m_layout.pictureX - m_layout.rowX;
    return p;
}

void CChoicePickerDlg::PlaceControls() {
    PlaceClose(m_layout.closeX, m_layout.closeY);
    for (int n = 0; n < m_layout.rowCount && n < CHOICE_MAX_ROWS; ++n) {
        const ChoiceRow& row = m_layout.rows[n];
        // A row may have fixed text, a catalog string or both; the fixed text then comes first.
        CString label = row.text ? row.text : L"";
        if (row.tid)
            label += LoadTIDString(row.tid, 0, 0);
        const POINT p = RowButtonPos(n);
        PlaceRowButton(m_btnRows[n], p.x, p.y, label);
    }
    for (int n = 0; n < m_layout.hiddenCount && n < CHOICE_MAX_HIDDEN; ++n) {
        if (!m_btnHidden[n].m_hWnd)
            continue;
        m_btnHidden[n].ShowWindow(SW_HIDE);
        // Hiding a window does not disable it, so both are done.
        m_btnHidden[n].EnableWindow(FALSE);
    }
}

void CChoicePickerDlg::DrawFace(HDC dc) {
    for (int n = 0; n < m_layout.rowCount; ++n) {
        const POINT p = RowPicturePos(n);
        // Matched by code, not by row index: a value no row has leaves every radio picture off.
        const bool chosen = m_nValue == m_layout.rows[n].code;
        DrawSharedTransp(chosen ? PICKER_BMP_RADIO_ON_250 : PICKER_BMP_RADIO_OFF_250, dc, p.x, p.y);
    }
}

void CChoicePickerDlg::OnButton(UINT id) {
    if (static_cast<int>(id) == IDC_POPUP_CANCEL) {
        OnBnClickedClose();
        return;
    }
    for (int n = 0; n < m_layout.rowCount; ++n) {
        if (m_layout.rows[n].id != static_cast<int>(id))
            continue;
        BuzzerBeep();
        // Stored before OnOK, so the choice is in place when the dialog ends. An id that matches
        // no row changes nothing and gives no beep.
        m_nValue = m_layout.rows[n].code;
        OnOK();
        return;
    }
}
