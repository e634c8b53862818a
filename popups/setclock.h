// CSetClockDlg: sets the panel's date and time - day, month, year, hour,
// minute and second with an up and a down key for each, repeating while
// held, no wrap-around and no carry; OK, enabled after the first change,
// sets the clock. It starts from one consistent snapshot of the soft clock
// and refuses an impossible date (31 April, 29 February outside leap years)
// itself before it asks the platform to set the clock, which would
// otherwise roll it over into the next month.
//
// Repeats of a held key run on the popup's own thread (the button's timer
// only posts), so m_Time is only ever written by that thread.
#pragma once

#include "platform/types.h"
#include "popups/popupdlg.h"

constexpr int CLOCK_STEP_COUNT = 12;
constexpr int IDC_CLOCK_STEP_FIRST = 1230;  // 1230 + index, in the order of ClockStep

// The step keys by index: year, month, day, hour, minute, second, each down then up.
enum ClockStep : int {
    CLOCK_YEAR_DOWN = 0,
    CLOCK_YEAR_UP,
    CLOCK_MONTH_DOWN,
    CLOCK_MONTH_UP,
    CLOCK_DAY_DOWN,
    CLOCK_DAY_UP,
    CLOCK_HOUR_DOWN,
    CLOCK_HOUR_UP,
    CLOCK_MINUTE_DOWN,
    CLOCK_MINUTE_UP,
    CLOCK_SECOND_DOWN,
    CLOCK_SECOND_UP,
};

class CSetClockDlg : public CPopupDlg, private CKeyRepeatListener {
public:
    explicit CSetClockDlg(CWnd* parent = nullptr);

    void DoDataExchange(CDataExchange* dx) override;
    // Runs the handler of step key index (0 to 11); other values do nothing.
    void Step(int index);
    // Where step key index stands on the popup.
    static POINT StepPos(int index);
    // The date and time line as drawn.
    CString TimeLine() const;

    CCeTranspButtonST m_btnOk;
    CCeTranspButtonST m_btnSteps[CLOCK_STEP_COUNT];
    SYSTEMTIME m_Time{};
    int m_bChanged = 0;

protected:
    DECLARE_MESSAGE_MAP()
    void PlaceControls() override;
    void DrawFace(HDC dc) override;
    void OnStep(UINT id);
    void OnOk();

private:
    // A held step key steps again.
    void OnKeyRepeat(CCeTranspButtonST& key) override;
};
