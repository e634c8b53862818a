// The clock setting: the fields' limits without wrap or carry, held steps,
// OK only after a change, impossible dates refused before the clock is set,
// and the clock as the platform keeps it afterwards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/sysservices.h"
#include "device/programstate.h"
#include "editor_fixture.h"
#include "platform/clock.h"
#include "popups/setclock.h"
#include "tests/support/test_program.h"

namespace {

// Drives the clock popup by touch and compares three things: the time held in its fields, whether
// OK is enabled, and the local clock afterwards. A table of start times and steps runs through one
// loop, in which each row sets the manual clock, opens a popup on its own thread, taps or holds
// step keys and then touches OK. A refused date has to leave the popup open and the clock as it
// was, until a step back makes the date real. A second test checks the layout and that the close
// button discards a changed field.
SYSTEMTIME Time(int y, int mo, int d, int h, int mi, int s) {
    SYSTEMTIME t{};
    t.wYear = static_cast<WORD>(y);
    t.wMonth = static_cast<WORD>(mo);
    t.wDay = static_cast<WORD>(d);
    t.wHour = static_cast<WORD>(h);
    t.wMinute = static_cast<WORD>(mi);
    t.wSecond = static_cast<WORD>(s);
    return t;
}

class SetClock : public ManualClockTest {
protected:
    void SetUp() override {
        PanelRootWithCatalogues();
        TestProgram().Run.AppRunning = 1;
        TestProgram().Run.AppExitRequest = 0;
        // Reset here and again in TearDown, because an accepted OK sets the clock and the next
        // test must not start from it.
        ResetSoftClock();
    }
    void TearDown() override { ResetSoftClock(); }
};

// Plain numbers in the order year to second, so a row can also hold a date that does not exist,
// such as 2024-04-31.
struct Field {
    int y, mo, d, h, mi, s;
};

TEST_F(SetClock, StepsStopAtTheirLimitsAndOkSetsOnlyARealDate) {
    // Rows are filled by position, so one without a held key still writes -1 and 0 to reach the
    // fields after them. Taps run before the hold.
    struct Case {
        const char* name;
        Field start;
        std::vector<int> taps;  // step indexes
        int holdIndex = -1;     // a step key held for holdMs
        DWORD holdMs = 0;
        Field shown;
        // When false, shown is the impossible date the fields display, not what the clock ends up
        // with.
        bool accepted;
    };
    // Each row needs at least one step that changes a field, or OK would stay disabled. In the
    // first, day up at 31 changes nothing, so minute up follows and takes 0 to 1.
    const std::vector<Case> cases = {
        {"day up at 31 only clicks",
         {2024, 5, 31, 10, 0, 0},
         {CLOCK_DAY_UP, CLOCK_MINUTE_UP},
         -1,
         0,
         {2024, 5, 31, 10, 1, 0},
         true},
        {"month down at 1, no carry",
         {2024, 1, 15, 0, 0, 0},
         {CLOCK_MONTH_DOWN, CLOCK_HOUR_DOWN, CLOCK_SECOND_UP},
         -1,
         0,
         {2024, 1, 15, 0, 0, 1},
         true},
        {"31 April refused", {2024, 4, 30, 12, 0, 0}, {CLOCK_DAY_UP}, -1, 0, {2024, 4, 31, 12, 0, 0}, false},
        {"29 February outside a leap year refused",
         {2023, 2, 28, 8, 30, 0},
         {CLOCK_DAY_UP},
         -1,
         0,
         {2023, 2, 29, 8, 30, 0},
         false},
        {"29 February of a leap year", {2024, 2, 28, 8, 30, 0}, {CLOCK_DAY_UP}, -1, 0, {2024, 2, 29, 8, 30, 0}, true},
        {"held year up stops at 2099", {2096, 6, 1, 0, 0, 0}, {}, CLOCK_YEAR_UP, 5000, {2099, 6, 1, 0, 0, 0}, true},
        {"release of a held key adds no step",
         {2030, 6, 1, 0, 59, 0},
         {},
         CLOCK_MINUTE_DOWN,
         600,
         {2030, 6, 1, 0, 58, 0},
         true},
        {"a year below the range only steps up",
         {2010, 6, 1, 0, 0, 0},
         {CLOCK_YEAR_DOWN, CLOCK_YEAR_UP},
         -1,
         0,
         {2011, 6, 1, 0, 0, 0},
         true},
        {"top limits",
         {2099, 12, 31, 23, 59, 59},
         {CLOCK_YEAR_UP, CLOCK_MONTH_UP, CLOCK_HOUR_UP, CLOCK_MINUTE_UP, CLOCK_SECOND_UP, CLOCK_SECOND_DOWN},
         -1,
         0,
         {2099, 12, 31, 23, 59, 58},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetManualClock(Time(c.start.y, c.start.mo, c.start.d, c.start.h, c.start.mi, c.start.s));
        KeyClickCounter clicks;
        // Declared before run, which keeps a reference to it: on an early exit run is destroyed
        // first, cancelling the popup and joining its thread while the dialog still exists.
        CSetClockDlg dlg;
        ModalRun run(dlg);
        ASSERT_TRUE(run.Shown());
        EXPECT_FALSE(::IsWindowEnabled(run.Control(IDC_POPUP_OK))) << "OK waits for the first change";
        for (int i : c.taps)
            run.TapControl(IDC_CLOCK_STEP_FIRST + i);
        if (c.holdIndex >= 0)
            HoldAt(RectCentre(run.ControlRect(IDC_CLOCK_STEP_FIRST + c.holdIndex)), c.holdMs);
        // Taken before OK is touched, so the fields are checked apart from what the clock accepts.
        const SYSTEMTIME t = dlg.m_Time;
        EXPECT_EQ(t.wYear, c.shown.y);
        EXPECT_EQ(t.wMonth, c.shown.mo);
        EXPECT_EQ(t.wDay, c.shown.d);
        EXPECT_EQ(t.wHour, c.shown.h);
        EXPECT_EQ(t.wMinute, c.shown.mi);
        EXPECT_EQ(t.wSecond, c.shown.s);
        ASSERT_TRUE(::IsWindowEnabled(run.Control(IDC_POPUP_OK)));
        const size_t before = clicks.Clicks();
        run.TapControl(IDC_POPUP_OK);
        SYSTEMTIME now{};
        if (c.accepted) {
            EXPECT_EQ(run.Finish(), IDOK);
            GetLocalTime(&now);
            EXPECT_EQ(now.wYear, c.shown.y);
            EXPECT_EQ(now.wMonth, c.shown.mo);
            EXPECT_EQ(now.wDay, c.shown.d);
            EXPECT_EQ(now.wMinute, c.shown.mi);
        } else {
            ui::AdvanceClock(200);  // the pause before the second click
            EXPECT_FALSE(run.Done()) << "the popup stays open for a correction";
            // One click belongs to the touch on OK, the other to the refusal.
            EXPECT_EQ(clicks.Clicks() - before, 2u) << "a second click follows the refusal";
            GetLocalTime(&now);
            EXPECT_EQ(now.wDay, c.start.d) << "the clock is not touched";
            EXPECT_EQ(now.wMonth, c.start.mo);
            run.TapControl(IDC_CLOCK_STEP_FIRST + CLOCK_DAY_DOWN);
            run.TapControl(IDC_POPUP_OK);
            EXPECT_EQ(run.Finish(), IDOK);
            GetLocalTime(&now);
            // April 31 was refused, day down gives 30, and OK now sets that: 31 - 1.
            EXPECT_EQ(now.wDay, c.shown.d - 1);
        }
    }
}

TEST_F(SetClock, CloseLeavesTheClockAndTheLineShowsTheFields) {
    SetManualClock(Time(2025, 3, 7, 9, 5, 4));
    FaceTextWatch watch(FACE_WHITE);
    CSetClockDlg dlg;
    ModalRun run(dlg);
    EXPECT_EQ(run.PopupRect().left, 150);
    EXPECT_EQ(run.PopupRect().top, 125);
    // Day 7, month 3 and hour 9 appear without a leading zero, minute 5 and second 4 as 05 and 04.
    EXPECT_EQ(watch.Last().text, L" 7  -   3 -  2025     9  :  05  .  04");
    EXPECT_EQ(watch.Last().x, 35);
    EXPECT_EQ(watch.Last().y, 93);
    // Control rectangles are in screen coordinates; subtracting the client origin gives places
    // within the popup.
    POINT client{0, 0};
    ::ClientToScreen(run.Window(), &client);
    EXPECT_EQ(run.ControlRect(IDC_CLOCK_STEP_FIRST + CLOCK_DAY_UP).left - client.x, 20);
    EXPECT_EQ(run.ControlRect(IDC_CLOCK_STEP_FIRST + CLOCK_YEAR_DOWN).top - client.y, 143);
    // Moves the month field from 3 to 4, so the last check would notice if closing stored the
    // fields.
    run.TapControl(IDC_CLOCK_STEP_FIRST + CLOCK_MONTH_UP);
    run.TapControl(IDC_POPUP_CANCEL);
    EXPECT_EQ(run.Finish(), IDCANCEL);
    SYSTEMTIME now{};
    GetLocalTime(&now);
    EXPECT_EQ(now.wMonth, 3);
}

}  // namespace
