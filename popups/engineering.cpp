/*
 * Registers a dialog template built in code, lays an OK button and sixteen command buttons out on
 * a scaled grid, and turns a click into a numbered request to a device. The command ids run on
 * from IDC_ENG_FIRST, so the message map takes them as one range and the handler gets the number
 * back by subtraction.
 */
#include "popups/engineering.h"

#include "core/sysservices.h"
#include "device/ztdevice.h"
#include "popups/pickerbase.h"

namespace {

constexpr UINT ENG_TEMPLATE = 143;
constexpr int PAD_X = 50, PAD_Y = 55, PAD_W = 700, PAD_H = 370;
// The template's grid in dialog units (315 x 160), scaled to the pad's pixels.
constexpr int DLU_W = 315, DLU_H = 160;
constexpr int kColumns[4] = {10, 70, 130, 190};
constexpr int kRows[4] = {10, 45, 80, 115};
constexpr int BUTTON_DLU_W = 50, BUTTON_DLU_H = 30, OK_DLU_X = 250, OK_DLU_Y = 10;

// Scales both edges rather than the size, rounding down, so equal buttons can differ by a pixel.
// ENG1 at (10, 10), 50 x 30 units, becomes left 22, top 23, right 133, bottom 92.
RECT Scaled(int x, int y, int w, int h) {
    RECT r;
    r.left = x * PAD_W / DLU_W;
    r.top = y * PAD_H / DLU_H;
    r.right = (x + w) * PAD_W / DLU_W;
    r.bottom = (y + h) * PAD_H / DLU_H;
    return r;
}

void RegisterEngineeringTemplate() {
    // The static initialiser runs the lambda on the first call only, so opening more pads does not
    // register the template again.
    static const bool once = [] {
        DialogTemplate tpl;
        tpl.id = ENG_TEMPLATE;
        tpl.style = WS_POPUP | WS_BORDER;
        tpl.items.push_back({L"BUTTON", IDC_POPUP_OK, L"OK", WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 10, 10});
        for (int n = 1; n <= ENG_COMMAND_COUNT; ++n) {
            // Static storage keeps the captions valid after the lambda returns.
            static wchar_t captions[ENG_COMMAND_COUNT][8];
            swprintf(captions[n - 1], 8, L"ENG%d", n);
            tpl.items.push_back({L"BUTTON", IDC_ENG_FIRST + n - 1, captions[n - 1],
                                 WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 10, 10});
        }
        RegisterDialogTemplate(tpl);
        return true;
    }();
    (void)once;
}

}  // namespace

BEGIN_MESSAGE_MAP(CEngineeringDlg, CPopupBase)
ON_BN_CLICKED(IDC_POPUP_OK, OnOkButton)
ON_CONTROL_RANGE(BN_CLICKED, IDC_ENG_FIRST, IDC_ENG_FIRST + ENG_COMMAND_COUNT - 1, OnCommand)
END_MESSAGE_MAP()

CEngineeringDlg::CEngineeringDlg(CWnd* parent) : CPopupBase(ENG_TEMPLATE, PAD_W, PAD_H, parent) {
    RegisterEngineeringTemplate();
    m_bOwnFace = false;
    m_bShowAtOnce = true;
}

void CEngineeringDlg::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_POPUP_OK, m_btnOk);
    for (int n = 0; n < ENG_COMMAND_COUNT; ++n)
        DDX_Control(dx, IDC_ENG_FIRST + n, m_btnCommands[n]);
}

// Needs n from 1 to 16, as it indexes the tables unchecked. For n = 6, i is 5, which gives column
// 1 and row 1: units (70, 45).
RECT CEngineeringDlg::CommandRect(int n) {
    const int i = n - 1;
    return Scaled(kColumns[i % 4], kRows[i / 4], BUTTON_DLU_W, BUTTON_DLU_H);
}

RECT CEngineeringDlg::OkRect() {
    return Scaled(OK_DLU_X, OK_DLU_Y, BUTTON_DLU_W, BUTTON_DLU_H);
}

CRect CEngineeringDlg::PopupRect() const {
    return CRect(PAD_X, PAD_Y, PAD_X + PAD_W, PAD_Y + PAD_H);
}

void CEngineeringDlg::PlaceControls() {
    auto setUp = [](CCeTranspButtonST& b, const RECT& r) {
        if (!b.m_hWnd)
            return;
        b.MoveWindow(r.left, r.top, r.right - r.left, r.bottom - r.top);
        b.SetFlat(FALSE);
        b.DrawBorder(TRUE);
        b.SetFontSize(24, TRUE);
    };
    setUp(m_btnOk, OkRect());
    for (int n = 1; n <= ENG_COMMAND_COUNT; ++n)
        setUp(m_btnCommands[n - 1], CommandRect(n));
}

void CEngineeringDlg::SendEngCommand(int n) {
    // The beep confirms the press even when no device is set.
    BuzzerBeep();
    if (!m_pDevice)
        return;
    m_pDevice->RequestEngineering(static_cast<uint8_t>(n));
}

// Id 1109 gives 1109 - 1104 + 1 = 6, the button ENG6.
void CEngineeringDlg::OnCommand(UINT id) {
    const int n = static_cast<int>(id) - IDC_ENG_FIRST + 1;
    if (n >= 1 && n <= ENG_COMMAND_COUNT)
        SendEngCommand(n);
}

void CEngineeringDlg::OnOkButton() {
    OnOK();
}
