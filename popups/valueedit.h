// CValueEditDlg: edits one numeric parameter between its limits - the value
// as text with its decimals and unit, DEC and INC keys that step by one unit
// of the last decimal and repeat while held, and a slider over the whole
// range. OK hands the value back cut to the record's type; the close button
// leaves it unchanged.
//
// Inputs: m_strTitle (the parameter's name), m_strUnit, m_nValue (its VALUE)
// and m_pRecord (TYPE, VIEW_AS, VALUE_MIN, VALUE_MAX are read).
//
// Values are read by the record's type: signed for 3, 5 and 7, unsigned
// otherwise, so 32-bit unsigned limits of 2^31 and above stay positive (the
// slider then runs on positions shifted by 2^31). A value outside the limits
// opens clamped to them; limits with the minimum above the maximum open at
// the minimum and step nowhere.
//
// Repeats of a held key run on the popup's own thread (the button's timer
// only posts), so the value is only ever written by that thread.
#pragma once

#include <cstdint>

#include "core/paramrecord.h"
#include "popups/popupdlg.h"
#include "widgets/bitmapslider.h"

constexpr int IDC_VALUE_SLIDER = 1149;
constexpr int IDC_VALUE_DEC = 1150;
constexpr int IDC_VALUE_INC = 1151;

class CValueEditDlg : public CPopupDlg, private CKeyRepeatListener {
public:
    explicit CValueEditDlg(CWnd* parent = nullptr);

    void DoDataExchange(CDataExchange* dx) override;

    // 0 steps down, 1 up, anything else nothing (the repeat callbacks' entry).
    void Step(int direction);
    // The value text as drawn (without the unit), for a position.
    CString ValueText(int64_t position) const;
    int64_t Current() const { return m_nCurrent; }

    CCeTranspButtonST m_btnOk;
    CCeTranspButtonST m_btnDec;
    CCeTranspButtonST m_btnInc;
    CBitmapSlider m_slider;
    CString m_strUnit;
    ParamRecord* m_pRecord = nullptr;
    int64_t m_nCurrent = 0;  // the value shown, in units of the last decimal
    int64_t m_nMin = 0;
    int64_t m_nMax = 0;

protected:
    DECLARE_MESSAGE_MAP()
    void PlaceControls() override;
    void DrawFace(HDC dc) override;
    void OnDec();
    void OnInc();
    void OnOk();
    LRESULT OnSliderMoved(WPARAM id, LPARAM position);

private:
    bool Unsigned32() const;
    int ToSlider(int64_t value) const;
    int64_t FromSlider(int position) const;
    void StepBy(CCeTranspButtonST& button, int delta);
    // A held DEC or INC key steps again.
    void OnKeyRepeat(CCeTranspButtonST& key) override;
};
