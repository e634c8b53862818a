/*
 * Edits a copy of the date and time with step keys and sets the local clock from it on OK. The
 * table kSteps drives the placing of the keys, their arrow faces and their effect. Clicks come
 * through OnStep and repeats through OnKeyRepeat; both end in Step, which changes m_Time and sets
 * m_bChanged, and that flag brings up the OK button. OnOk closes the popup only when the clock was
 * set.
 */
#include "popups/setclock.h"

#include <utility>

#include "core/catalog.h"
#include "core/sysservices.h"
#include "core/trace.h"
#include "platform/clock.h"
#include "widgets/textdraw.h"
#include "core/textids.h"

namespace {

constexpr UINT CLOCK_TEMPLATE = 173;

// One step key: the field it changes, the direction, and the field's limit
// beyond which it does nothing.
struct StepRow {
    // A member pointer lets one Step function change any of the six fields.
    WORD SYSTEMTIME::*field;
    int delta;
    int limit;  // down: steps only above it; up: steps only below it
    int x;
};

// The rows must keep the order of ClockStep, since a row's index is also its control id less
// IDC_CLOCK_STEP_FIRST and its place in m_btnSteps.
constexpr StepRow kSteps[CLOCK_STEP_COUNT] = {
    {&SYSTEMTIME::wYear, -1, 2015, 155}, {&SYSTEMTIME::wYear, +1, 2099, 155}, {&SYSTEMTIME::wMonth, -1, 1, 85},
    {&SYSTEMTIME::wMonth, +1, 12, 85},   {&SYSTEMTIME::wDay, -1, 1, 20},      {&SYSTEMTIME::wDay, +1, 31, 20},
    {&SYSTEMTIME::wHour, -1, 0, 225},    {&SYSTEMTIME::wHour, +1, 23, 225},   {&SYSTEMTIME::wMinute, -1, 0, 290},
    {&SYSTEMTIME::wMinute, +1, 59, 290}, {&SYSTEMTIME::wSecond, -1, 0, 355},  {&SYSTEMTIME::wSecond, +1, 59, 355},
};

void RegisterClockTemplate() {
    static const bool once = [] {
        int ids[2 + CLOCK_STEP_COUNT] = {IDC_POPUP_OK, IDC_POPUP_CANCEL};
        for (int i = 0; i < CLOCK_STEP_COUNT; ++i)
            ids[2 + i] = IDC_CLOCK_STEP_FIRST + i;
        RegisterPopupTemplate(CLOCK_TEMPLATE, ids, 2 + CLOCK_STEP_COUNT);
        return true;
    }();
    (void)once;
}

}  // namespace

BEGIN_MESSAGE_MAP(CSetClockDlg, CPopupDlg)
ON_BN_CLICKED(IDC_POPUP_OK, OnOk)
ON_CONTROL_RANGE(BN_CLICKED, IDC_CLOCK_STEP_FIRST, IDC_CLOCK_STEP_FIRST + CLOCK_STEP_COUNT - 1, OnStep)
END_MESSAGE_MAP()

CSetClockDlg::CSetClockDlg(CWnd* parent) : CPopupDlg(CLOCK_TEMPLATE, 500, 230, parent) {
    RegisterClockTemplate();
    m_bDrawTitle = false;
}

void CSetClockDlg::DoDataExchange(CDataExchange* dx) {
    CPopupDlg::DoDataExchange(dx);
    DDX_Control(dx, IDC_POPUP_OK, m_btnOk);
    for (int i = 0; i < CLOCK_STEP_COUNT; ++i)
        DDX_Control(dx, IDC_CLOCK_STEP_FIRST + i, m_btnSteps[i]);
}

// Both keys of a field share its x, the up key above the value line and the down key below: index
// 3, month up, stands at (85, 43).
POINT CSetClockDlg::StepPos(int index) {
    const StepRow& s = kSteps[index];
    return POINT{s.x, s.delta > 0 ? 43 : 143};
}

void CSetClockDlg::OnKeyRepeat(CCeTranspButtonST& key) {
    // The distance from the array's start is the step index, so only elements of m_btnSteps may
    // report to this listener.
    Step(static_cast<int>(&key - m_btnSteps));
}

void CSetClockDlg::PlaceControls() {
    PlaceClose(430, 43);
    PlaceCloseButton(m_btnOk, 430, 93);
    for (int i = 0; i < CLOCK_STEP_COUNT; ++i) {
        CCeTranspButtonST& b = m_btnSteps[i];
        const POINT p = StepPos(i);
        PlaceRowButton(b, p.x, p.y, L"", 57, 40);
        b.m_bAutoRepeat = 1;
        b.m_pRepeatListener = this;
    }
    // OK stays disabled until Step really changes a field, so an untouched popup cannot set the
    // clock.
    if (m_btnOk.m_hWnd)
        m_btnOk.EnableWindow(FALSE);
    m_bChanged = 0;
    // One consistent reading of the soft clock; the host clock before its first tick.
    m_Time = TheServiceValues().SoftClock.Get();
    if (m_Time.wYear == 0)
        GetLocalTime(&m_Time);
}

CString CSetClockDlg::TimeLine() const {
    CString line;
    line.Format(L"%2u  -  %2u -  %4u    %2u  :  %02u  .  %02u", unsigned{m_Time.wDay}, unsigned{m_Time.wMonth},
                unsigned{m_Time.wYear}, unsigned{m_Time.wHour}, unsigned{m_Time.wMinute}, unsigned{m_Time.wSecond});
    return line;
}

void CSetClockDlg::DrawFace(HDC dc) {
    // The base paints the OK face before it calls DrawFace, so the place set here counts from the
    // next paint; the draw below shows the face in this one.
    ShowOkFace(m_bChanged ? 430 : -1, 93);
    if (m_bChanged)
        DrawSharedTransp(PICKER_BMP_OK, dc, 430, 93);
    for (int i = 0; i < CLOCK_STEP_COUNT; ++i) {
        const POINT p = StepPos(i);
        DrawSharedTransp(kSteps[i].delta > 0 ? PICKER_BMP_UP : PICKER_BMP_DOWN, dc, p.x, p.y);
    }
    DrawTextBlue(dc, 30, 18, 18, LoadTIDString(TID_SET_CLOCK, 0, 0) + L":");
    // The white date and time on a dark field between the steps' arrows.
    DrawValueField(dc, RECT{22, 88, 412, 128});
    DrawTextWhite(dc, 35, 93, 24, TimeLine());
}

void CSetClockDlg::Step(int index) {
    if (index < 0 || index >= CLOCK_STEP_COUNT)
        return;
    CCeTranspButtonST& button = m_btnSteps[index];
    // A call that finds the flag set only clears it, without beep or step; the next call steps
    // again.
    if (button.m_bIgnoreClick) {
        button.m_bIgnoreClick = 0;
        return;
    }
    BuzzerBeep();
    const StepRow& s = kSteps[index];
    WORD& field = m_Time.*(s.field);
    // The comparison is strict, so hour 22 steps up to 23 and stays there, and minute 0 never goes
    // below zero in its unsigned field. Days go up to 31 in any month; OnOk checks the whole date.
    const bool room = s.delta > 0 ? field < s.limit : field > s.limit;
    if (room) {
        field = static_cast<WORD>(field + s.delta);
        m_bChanged = 1;
        if (m_btnOk.m_hWnd) {
            m_btnOk.EnableWindow(TRUE);
            m_btnOk.Invalidate(TRUE);
        }
        Invalidate(FALSE);
    }
    button.m_bIgnoreClick = 0;
}

void CSetClockDlg::OnStep(UINT id) {
    Step(static_cast<int>(id) - IDC_CLOCK_STEP_FIRST);
}

void CSetClockDlg::OnOk() {
    BuzzerBeep();
    SYSTEMTIME wanted = m_Time;
    wanted.wMilliseconds = 0;
    if (IsValidSystemTime(wanted) && SetLocalTime(&wanted)) {
        Trace("[SET_CLOCK]");
        OnOK();
        return;
    }
    // On failure the popup stays open with m_Time as entered, and a second beep after a short wait
    // tells the user that the time was not accepted.
    WaitPumping(100);
    BuzzerBeep();
}
