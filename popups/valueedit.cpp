/*
 * Lets the user change one number with two keys and a slider, working in 64-bit values so that
 * signed and unsigned 32-bit ranges fit the same code. PlaceControls loads the limits and the
 * value from the record; key steps and slider moves then update m_nCurrent and redraw. DrawFace
 * and OnOk both take the value from the slider's position, which is an int, so values pass through
 * ToSlider on the way in and FromSlider on the way out.
 */
#include "popups/valueedit.h"

#include <algorithm>
#include <cstdlib>

#include "core/settings.h"
#include "core/sysservices.h"
#include "widgets/textdraw.h"

namespace {

constexpr UINT VALUE_TEMPLATE = 148;
constexpr int VALUE_W = 330, VALUE_H = 175;
// Shifts the unsigned 32-bit range onto that of an int: 0 becomes position -2147483648 and
// 4294967295 becomes 2147483647.
constexpr int64_t SLIDER_BIAS = int64_t{1} << 31;

// The static initialiser runs on the first call only, so the template is registered once however
// many popups are built. The 10 by 10 sizes are placeholders that PlaceControls replaces.
void RegisterValueTemplate() {
    static const bool once = [] {
        DialogTemplate tpl;
        tpl.id = VALUE_TEMPLATE;
        tpl.style = WS_POPUP | WS_BORDER;
        for (int id : {IDC_POPUP_OK, IDC_POPUP_CANCEL, IDC_VALUE_DEC, IDC_VALUE_INC})
            tpl.items.push_back({L"BUTTON", id, L"", WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 10, 10});
        tpl.items.push_back({L"STATIC", IDC_VALUE_SLIDER, L"", WS_VISIBLE | SS_NOTIFY, 0, 0, 10, 10});
        RegisterDialogTemplate(tpl);
        return true;
    }();
    (void)once;
}

struct ViewFormat {
    int viewAs;
    int divisor;
    int digits;  // fraction digits
};
constexpr ViewFormat kFormats[] = {{4, 10, 1}, {5, 100, 2}, {6, 1000, 3}};

// A view code that is not in the table gives divisor 1 and no fraction digits, which ValueText
// prints as a whole number.
ViewFormat FormatFor(int viewAs) {
    for (const ViewFormat& f : kFormats)
        if (f.viewAs == viewAs)
            return f;
    return ViewFormat{viewAs, 1, 0};
}

}  // namespace

BEGIN_MESSAGE_MAP(CValueEditDlg, CPopupDlg)
ON_BN_CLICKED(IDC_POPUP_OK, OnOk)
ON_BN_CLICKED(IDC_VALUE_DEC, OnDec)
ON_BN_CLICKED(IDC_VALUE_INC, OnInc)
ON_MESSAGE(WM_BITMAPSLIDER_MOVING, OnSliderMoved)
ON_MESSAGE(WM_BITMAPSLIDER_MOVED, OnSliderMoved)
END_MESSAGE_MAP()

CValueEditDlg::CValueEditDlg(CWnd* parent) : CPopupDlg(VALUE_TEMPLATE, VALUE_W, VALUE_H, parent) {
    RegisterValueTemplate();
    // DrawFace draws the title itself, with a colon after it.
    m_bDrawTitle = false;
}

void CValueEditDlg::DoDataExchange(CDataExchange* dx) {
    CPopupDlg::DoDataExchange(dx);
    DDX_Control(dx, IDC_POPUP_OK, m_btnOk);
    DDX_Control(dx, IDC_VALUE_DEC, m_btnDec);
    DDX_Control(dx, IDC_VALUE_INC, m_btnInc);
    DDX_Control(dx, IDC_VALUE_SLIDER, m_slider);
}

bool CValueEditDlg::Unsigned32() const {
    if (!m_pRecord)
        return false;
    const int32_t t = m_pRecord->TYPE;
    return t == PARAM_TYPE_UINT32 || t == PARAM_TYPE_NEG_UINT32 || t == PARAM_TYPE_POS_UINT32;
}

int CValueEditDlg::ToSlider(int64_t value) const {
    return static_cast<int>(Unsigned32() ? value - SLIDER_BIAS : value);
}

int64_t CValueEditDlg::FromSlider(int position) const {
    return Unsigned32() ? int64_t{position} + SLIDER_BIAS : int64_t{position};
}

void CValueEditDlg::PlaceControls() {
    PlaceClose(250, 43);
    PlaceCloseButton(m_btnOk, 250, 93);
    ShowOkFace(250, 93);
    for (CCeTranspButtonST* b : {&m_btnDec, &m_btnInc}) {
        PlaceCloseButton(*b, b == &m_btnDec ? 25 : 200, 43);
        b->MoveWindow(b == &m_btnDec ? 25 : 200, 43, 35, 37);
        b->m_bAutoRepeat = 1;
    }
    m_btnDec.m_pRepeatListener = this;
    m_btnInc.m_pRepeatListener = this;
    if (m_slider.m_hWnd) {
        m_slider.MoveWindow(25, 93, 207, 34);
        m_slider.ShowWindow(SW_SHOW);
    }

    if (m_pRecord) {
        m_nMin = m_pRecord->Min();
        m_nMax = m_pRecord->Max();
        // m_nValue carries raw 32 bits that the record reads by its type: -1 in an unsigned 32-bit
        // record stands for 4294967295.
        m_nCurrent = m_pRecord->Number(static_cast<uint32_t>(m_nValue));
    } else {
        m_nMin = m_nMax = m_nCurrent = m_nValue;
    }
    // std::clamp is undefined when the lower bound exceeds the upper one, so such limits are
    // caught first.
    m_nCurrent = m_nMax < m_nMin ? m_nMin : std::clamp(m_nCurrent, m_nMin, m_nMax);
    m_slider.SetRange(ToSlider(m_nMin), ToSlider(m_nMax), FALSE);
    m_slider.SetPos(ToSlider(m_nCurrent));
    m_slider.SetBitmapChannel(IDB_SLIDER_CHANNEL, 0, TRUE, SLIDER_KEY_FROM_PIXEL, 0, 0);
    m_slider.SetBitmapThumb(IDB_SLIDER_THUMB, 0, TRUE, SLIDER_KEY_FROM_PIXEL, 0, 0);
    if (m_slider.m_hWnd)
        m_slider.Invalidate(FALSE);
}

// Sign and magnitude are formatted apart: -5 with one decimal splits into 0 and 5 and still shows
// its minus, which a signed quotient of 0 would lose. The remainder is padded with zeros to the
// digit count, so 1005 with three decimals reads 1, the decimal character, 005.
CString CValueEditDlg::ValueText(int64_t position) const {
    const int32_t type = m_pRecord ? m_pRecord->TYPE : 0;
    const bool negative = (IsSignedParamType(type) && position < 0) || IsNegativeParamType(type);
    const ViewFormat f = FormatFor(m_pRecord ? m_pRecord->VIEW_AS : 0);
    const uint64_t magnitude = static_cast<uint64_t>(position < 0 ? -position : position);
    CString text;
    const wchar_t* sign = negative ? L"-" : L"";
    if (f.digits == 0) {
        text.Format(L"%s%I64u", sign, magnitude);
    } else {
        const wchar_t point = static_cast<wchar_t>(GetDecimalChar());
        text.Format(L"%s%I64u%c%0*I64u", sign, magnitude / static_cast<uint64_t>(f.divisor), point, f.digits,
                    magnitude % static_cast<uint64_t>(f.divisor));
    }
    return text;
}

void CValueEditDlg::DrawFace(HDC dc) {
    DrawSharedTransp(PICKER_BMP_PREV_PAGE2, dc, 25, 43);
    DrawSharedTransp(PICKER_BMP_NEXT_PAGE2, dc, 200, 43);
    DrawTextBlue(dc, 25, 18, 18, m_strTitle + L":");
    CString text = ValueText(FromSlider(m_slider.GetPos()));
    if (!m_strUnit.IsEmpty())
        text += L" " + m_strUnit;
    // The white value on a dark field between the two arrows.
    DrawValueField(dc, RECT{64, 40, 196, 76});
    DrawTextWhite(dc, m_strUnit.IsEmpty() ? 120 : 90, 43, 24, text);
}

void CValueEditDlg::StepBy(CCeTranspButtonST& button, int delta) {
    // A flagged button has this one step dropped without a beep, and the flag is cleared so that
    // the next step counts.
    if (button.m_bIgnoreClick) {
        button.m_bIgnoreClick = 0;
        return;
    }
    BuzzerBeep();
    // At a limit the key still beeps but the value stays. With a minimum of 10 and a maximum of 5
    // the value opens at 10 and neither direction has room.
    const bool room = delta < 0 ? m_nMin < m_nCurrent : m_nCurrent < m_nMax;
    if (room) {
        m_nCurrent = FromSlider(m_slider.GetPos()) + delta;
        m_slider.SetPos(ToSlider(m_nCurrent));
        Invalidate(TRUE);
    }
    button.m_bIgnoreClick = 0;
}

void CValueEditDlg::OnDec() {
    StepBy(m_btnDec, -1);
}

void CValueEditDlg::OnInc() {
    StepBy(m_btnInc, +1);
}

void CValueEditDlg::Step(int direction) {
    if (direction == 0)
        OnDec();
    else if (direction == 1)
        OnInc();
}

void CValueEditDlg::OnKeyRepeat(CCeTranspButtonST& key) {
    Step(&key == &m_btnDec ? 0 : 1);
}

// Serves both the moving and the moved message, so the text follows the thumb during a drag.
LRESULT CValueEditDlg::OnSliderMoved(WPARAM id, LPARAM position) {
    if (static_cast<int>(id) != IDC_VALUE_SLIDER)
        return 0;
    m_nCurrent = FromSlider(static_cast<int>(position));
    Invalidate(TRUE);
    return 0;
}

// Cuts the value to the record's width: -5 as a signed 8-bit type keeps the low byte 0xFB, which
// is sign-extended back to -5. An unsigned 3000000000 is stored as -1294967296, the same 32 bits.
void CValueEditDlg::OnOk() {
    BuzzerBeep();
    const int64_t p = FromSlider(m_slider.GetPos());
    const uint32_t raw = static_cast<uint32_t>(p);
    switch (m_pRecord ? m_pRecord->TYPE : 0) {
    case PARAM_TYPE_INT8:
        m_nValue = static_cast<int8_t>(raw & 0xFF);
        break;
    case PARAM_TYPE_UINT8:
    case PARAM_TYPE_NEG_UINT8:
    case PARAM_TYPE_POS_UINT8:
        m_nValue = static_cast<int32_t>(raw & 0xFF);
        break;
    case PARAM_TYPE_UINT16:
    case PARAM_TYPE_NEG_UINT16:
    case PARAM_TYPE_POS_UINT16:
        m_nValue = static_cast<int32_t>(raw & 0xFFFF);
        break;
    case PARAM_TYPE_INT16:
    case PARAM_TYPE_INT32:
    case PARAM_TYPE_UINT32:
    case PARAM_TYPE_NEG_UINT32:
    case PARAM_TYPE_POS_UINT32:
        m_nValue = static_cast<int32_t>(raw);
        break;
    // Without a record m_nValue stays as it was.
    default:
        break;
    }
    OnOK();
}
