/*
 * Toggles the bits of a segment mask on a grid of buttons. Opening places and enables the buttons
 * in PlaceControls, a click flips one bit of m_nValue and asks for a repaint, and DrawFace reads
 * the same bits back to choose the radio faces. As m_nValue is edited in place, a copy taken on
 * opening lets the close button undo the toggles.
 */
#include "popups/segments.h"

#include "core/catalog.h"
#include "core/sysservices.h"
#include "core/textids.h"

namespace {

constexpr UINT SEGMENTS_TEMPLATE = 158;
constexpr int SEGMENT_W = 166;

void RegisterSegmentsTemplate() {
    static const bool once = [] {
        int ids[2 + SEGMENT_COUNT] = {IDC_POPUP_OK, IDC_POPUP_CANCEL};
        for (int n = 0; n < SEGMENT_COUNT; ++n)
            ids[2 + n] = IDC_SEGMENT_FIRST + n;
        RegisterPopupTemplate(SEGMENTS_TEMPLATE, ids, 2 + SEGMENT_COUNT);
        return true;
    }();
    (void)once;
}

}  // namespace

BEGIN_MESSAGE_MAP(CSegmentsDlg, CPopupDlg)
ON_BN_CLICKED(IDC_POPUP_OK, OnBnClickedOk)
ON_BN_CLICKED(IDC_POPUP_CANCEL, OnClose)
ON_CONTROL_RANGE(BN_CLICKED, IDC_SEGMENT_FIRST, IDC_SEGMENT_FIRST + SEGMENT_COUNT - 1, OnSegment)
END_MESSAGE_MAP()

CSegmentsDlg::CSegmentsDlg(CWnd* parent) : CPopupDlg(SEGMENTS_TEMPLATE, 789, 302, parent) {
    RegisterSegmentsTemplate();
}

void CSegmentsDlg::DoDataExchange(CDataExchange* dx) {
    CPopupDlg::DoDataExchange(dx);
    DDX_Control(dx, IDC_POPUP_OK, m_btnOk);
    for (int n = 0; n < SEGMENT_COUNT; ++n)
        DDX_Control(dx, IDC_SEGMENT_FIRST + n, m_btnSegments[n]);
}

// Segments run down a column before the next one starts: n = 6 gives column 1, row 1, so (210,
// 120).
POINT CSegmentsDlg::SegmentPos(int n) {
    const int column = (n - 1) / 4, row = (n - 1) % 4;
    return POINT{25 + 185 * column, 70 + 50 * row};
}

void CSegmentsDlg::PlaceControls() {
    PlaceCloseButton(m_btnOk, 654, 18);
    ShowOkFace(654, 18);
    PlaceClose(709, 18);
    const CString word = LoadTIDString(TID_SEGMENT, 0, 0);
    // Copied before the mask cuts the value, so that cancelling also gives back bits outside the
    // mask: with 0x13 and mask 0x0F the popup edits 0x03, but closing returns 0x13.
    m_nGivenValue = m_nValue;
    if (m_wSegmentMask != 0)
        m_nValue &= m_wSegmentMask;
    for (int n = 1; n <= SEGMENT_COUNT; ++n) {
        CCeTranspButtonST& button = m_btnSegments[n - 1];
        if (!button.m_hWnd)
            continue;
        CString label;
        label.Format(L"    %s %d", word.GetString(), n);
        const POINT p = SegmentPos(n);
        PlaceRowButton(button, p.x, p.y, label, SEGMENT_W, PICKER_ROW_HEIGHT);
        button.SetAlign(0, 1);
        // A mask takes precedence over a count, which is looked at only when the mask is 0.
        BOOL enabled = TRUE;
        if (m_wSegmentMask != 0)
            enabled = (m_wSegmentMask & (1u << (n - 1))) != 0;
        else if (m_wSegmentCount != 0)
            enabled = n <= m_wSegmentCount;
        button.EnableWindow(enabled);
    }
}

void CSegmentsDlg::DrawFace(HDC dc) {
    for (int n = 1; n <= SEGMENT_COUNT; ++n) {
        const POINT p = SegmentPos(n);
        const bool on = (static_cast<uint32_t>(m_nValue) & (1u << (n - 1))) != 0;
        DrawSharedTransp(on ? PICKER_BMP_RADIO_ON_166 : PICKER_BMP_RADIO_OFF_166, dc, p.x, p.y);
    }
}

void CSegmentsDlg::OnBnClickedOk() {
    BuzzerBeep();
    OnOK();
}

// The value is put back before the popup ends, because the opener reads m_nValue afterwards.
void CSegmentsDlg::OnClose() {
    m_nValue = m_nGivenValue;
    OnBnClickedClose();
}

void CSegmentsDlg::OnSegment(UINT id) {
    const int n = static_cast<int>(id) - IDC_SEGMENT_FIRST + 1;
    if (n < 1 || n > SEGMENT_COUNT)
        return;
    ToggleSegment(m_btnSegments[n - 1], int32_t{1} << (n - 1));
}

void CSegmentsDlg::ToggleSegment(CCeTranspButtonST& button, int32_t bit) {
    BuzzerBeep();
    // XOR changes this one segment only: value 5 with bit 4 becomes 1, and a second click makes it
    // 5 again.
    m_nValue ^= bit;
    button.Invalidate();
    Invalidate(TRUE);
}
