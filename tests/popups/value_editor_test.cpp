// The numeric value editor: the value text by display format and type, steps
// by touch and by a held key, drags of the slider, the limits (also empty,
// inverted, the int32 extremes and unsigned 32-bit), and the value returned.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "core/settings.h"
#include "device/programstate.h"
#include "editor_fixture.h"
#include "popups/valueedit.h"
#include "tests/support/test_program.h"

namespace {

// Opens the value editor on a parameter record, works it by touches and compares the text shown,
// the closing code and the value left in m_nValue. Record builds the type, display format and
// limits. Tap, Hold and DragTo return actions that a table can store and a test later plays on the
// open dialog. The text is read from a FaceTextWatch on the white face, which has to exist before
// the dialog draws. The decimal sign comes from the shared DateFormat setting, so the fixture
// saves it and puts it back.
class ValueEditor : public ManualClockTest {
protected:
    void SetUp() override {
        PanelRootWithCatalogues();
        UseProgramPictures();
        TestProgram().Run.AppRunning = 1;
        TestProgram().Run.AppExitRequest = 0;
        savedFormat_ = TheSettings().DateFormat.load();
    }
    void TearDown() override { TheSettings().DateFormat = savedFormat_; }
    uint8_t savedFormat_ = 0;
};

// Limits come in as 64-bit values so that INT_MIN and 0xFFFFFFFF both fit. They are stored as
// unsigned 32-bit patterns: -100 becomes 4294967196, and the record's type decides whether it is
// read as negative again.
ParamRecord Record(int32_t type, int32_t viewAs, int64_t min, int64_t max) {
    ParamRecord r{};
    r.TYPE = type;
    r.VIEW_AS = viewAs;
    r.VALUE_MIN = static_cast<uint32_t>(min);
    r.VALUE_MAX = static_cast<uint32_t>(max);
    return r;
}

using Action = std::function<void(ModalRun<CValueEditDlg>&)>;

// The id is captured by value, because the action runs long after this function has returned.
Action Tap(int id) {
    return [id](ModalRun<CValueEditDlg>& run) { run.TapControl(id); };
}
Action Hold(int id, DWORD ms) {
    return [id, ms](ModalRun<CValueEditDlg>& run) { HoldAt(RectCentre(run.ControlRect(id)), ms); };
}
// A drag of the thumb from its place to a channel x (screen pixels from the channel's left).
Action DragTo(int channelX) {
    return [channelX](ModalRun<CValueEditDlg>& run) {
        const RECT r = run.ControlRect(IDC_VALUE_SLIDER);
        const int y = (r.top + r.bottom) / 2;
        // The touch goes down in the middle of the 207 pixel channel, passes a halfway point and
        // ends at the target: for 206 that is 103, 154, 206. With 103 all three points coincide,
        // which makes it a plain tap.
        DragThrough(y, {r.left + 103, r.left + (103 + channelX) / 2, r.left + channelX});
    };
}

TEST_F(ValueEditor, TextLimitsStepsDragsAndTheValueReturned) {
    struct Case {
        const char* name;
        ParamRecord record;
        int32_t value;
        uint8_t dateFormat;  // 1: full stop, else comma
        const wchar_t* unit;
        const wchar_t* opened;  // the value text when it opens
        std::vector<Action> actions;
        bool ok;
        // Kept apart from the shown text because the two can differ: an unsigned byte of 300 still
        // shows 300 but returns 300 - 256 = 44, and a cancelled edit shows 9 while the value stays
        // 7.
        int32_t result;
        const wchar_t* shown;  // the value text at the end
    };
    // Formats 4, 5 and 6 place one, two and three decimals, and 11 shows the plain number: 2468
    // under format 6 reads 2.468. Type 24 puts a minus in front of the text only, so 15 shows as
    // -1.5 and returns 15. With inverted limits the minimum wins, hence 9 for 9 to 3. The unsigned
    // 32-bit cases pass their value as an int32 with the same bits, so -1 stands for 4294967295
    // and INC must not wrap it to 0.
    const std::vector<Case> cases = {
        {"hundredths, negative, comma", Record(7, 5, -100, 100), -5, 0, L"", L"-0,05", {}, true, -5, L"-0,05"},
        {"always negative type", Record(24, 4, 0, 1000), 15, 1, L"", L"-1.5", {}, true, 15, L"-1.5"},
        {"thousandths with a unit",
         Record(6, 6, 0, 9999),
         2468,
         1,
         L"kV",
         L"2.468 kV",
         {Tap(IDC_VALUE_INC)},
         true,
         2469,
         L"2.469 kV"},
        {"int8 cut with its sign", Record(3, 11, -128, 127), 0, 1, L"", L"0", {Tap(IDC_VALUE_DEC)}, true, -1, L"-1"},
        {"uint8 cut to its byte", Record(4, 11, 0, 400), 300, 1, L"", L"300", {}, true, 44, L"300"},
        {"INC at the maximum only clicks",
         Record(6, 11, 0, 10),
         10,
         1,
         L"",
         L"10",
         {Tap(IDC_VALUE_INC)},
         true,
         10,
         L"10"},
        {"held INC stops at the maximum",
         Record(6, 11, 0, 100),
         95,
         1,
         L"",
         L"95",
         {Hold(IDC_VALUE_INC, 4000)},
         true,
         100,
         L"100"},
        {"release of a held key adds no step",
         Record(6, 11, 0, 100),
         10,
         1,
         L"",
         L"10",
         {Hold(IDC_VALUE_INC, 600)},
         true,
         11,
         L"11"},
        {"value above the maximum opens clamped", Record(7, 11, -5, 5), 50, 1, L"", L"5", {}, true, 5, L"5"},
        {"value below the minimum opens clamped", Record(7, 11, -5, 5), -50, 1, L"", L"-5", {}, true, -5, L"-5"},
        {"minimum above the maximum",
         Record(7, 11, 9, 3),
         5,
         1,
         L"",
         L"9",
         {Tap(IDC_VALUE_INC), Tap(IDC_VALUE_DEC), DragTo(200)},
         true,
         9,
         L"9"},
        {"equal limits", Record(7, 11, 4, 4), 4, 1, L"", L"4", {Tap(IDC_VALUE_INC), DragTo(200)}, true, 4, L"4"},
        {"int32 extremes, dragged to the right end",
         Record(7, 11, INT_MIN, INT_MAX),
         0,
         1,
         L"",
         L"0",
         {DragTo(206)},
         true,
         INT_MAX,
         L"2147483647"},
        {"int32 extremes, dragged to the left end",
         Record(7, 11, INT_MIN, INT_MAX),
         0,
         1,
         L"",
         L"0",
         {DragTo(0)},
         true,
         INT_MIN,
         L"-2147483648"},
        {"uint32 above 2^31 stays positive",
         Record(8, 11, 0, 0xFFFFFFFFLL),
         static_cast<int32_t>(0x80000005u),
         1,
         L"",
         L"2147483653",
         {Tap(IDC_VALUE_INC)},
         true,
         static_cast<int32_t>(0x80000006u),
         L"2147483654"},
        {"uint32 at its top",
         Record(8, 11, 0, 0xFFFFFFFFLL),
         -1,
         1,
         L"",
         L"4294967295",
         {Tap(IDC_VALUE_INC)},
         true,
         -1,
         L"4294967295"},
        {"slider tap far from the thumb", Record(6, 11, 0, 100), 0, 1, L"", L"0", {DragTo(103)}, true, 50, L"50"},
        {"close after changes",
         Record(6, 11, 0, 100),
         7,
         1,
         L"",
         L"7",
         {Tap(IDC_VALUE_INC), Tap(IDC_VALUE_INC)},
         false,
         7,
         L"9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Has to be set before the dialog opens, since the first text already uses it.
        TheSettings().DateFormat = c.dateFormat;
        FaceTextWatch watch(FACE_WHITE);
        // The dialog takes a pointer to a record that is not const, so each case works on its own
        // copy, which lives until the dialog has closed.
        ParamRecord record = c.record;
        CValueEditDlg dlg;
        dlg.m_strTitle = L"Setpoint";
        dlg.m_strUnit = c.unit;
        dlg.m_nValue = c.value;
        dlg.m_pRecord = &record;
        ModalRun run(dlg);
        ASSERT_TRUE(run.Shown());
        EXPECT_EQ(watch.Last().text, c.opened);
        // A unit needs room behind the number, so the text starts 30 pixels further left. The test
        // looks at the first character, so a case without a unit gives an empty text, not a null
        // pointer.
        EXPECT_EQ(watch.Last().x, *c.unit ? 90 : 120);
        EXPECT_EQ(watch.Last().y, 43);
        for (const Action& a : c.actions)
            a(run);
        // Read before the closing tap, while the last text is still the one the actions produced.
        EXPECT_EQ(watch.Last().text, c.shown);
        run.TapControl(c.ok ? IDC_POPUP_OK : IDC_POPUP_CANCEL);
        EXPECT_EQ(run.Finish(), c.ok ? IDOK : IDCANCEL);
        // OK stores the edited value, while cancel leaves m_nValue as it was passed in.
        EXPECT_EQ(dlg.m_nValue, c.result);
    }
}

// On -30..30 a drag shows the value nearer zero of the thumb's place, the value returned.
TEST_F(ValueEditor, DragsOverASignedRangeShowTheValueTruncatedTowardZero) {
    struct Case {
        int x;
        int32_t value;
        const wchar_t* shown;
    };
    // The drag starts at 103, where 0 stands, so targets below it give negative values and 150 a
    // positive one. Rounding down would differ only on the negative side: a place between -3 and
    // -2 would give -3 in place of -2.
    for (const Case& c : std::vector<Case>{{21, -29, L"-29"},
                                           {40, -22, L"-22"},
                                           {60, -15, L"-15"},
                                           {80, -8, L"-8"},
                                           {95, -2, L"-2"},
                                           {150, 16, L"16"}}) {
        SCOPED_TRACE(c.x);
        FaceTextWatch watch(FACE_WHITE);
        ParamRecord record = Record(7, 11, -30, 30);
        CValueEditDlg dlg;
        dlg.m_strTitle = L"Setpoint";
        dlg.m_nValue = 0;
        dlg.m_pRecord = &record;
        ModalRun run(dlg);
        ASSERT_TRUE(run.Shown());
        // DragTo only builds the action; the second pair of brackets runs it on the open dialog.
        DragTo(c.x)(run);
        EXPECT_EQ(watch.Last().text, c.shown);
        run.TapControl(IDC_POPUP_OK);
        EXPECT_EQ(run.Finish(), IDOK);
        EXPECT_EQ(dlg.m_nValue, c.value);
    }
}

TEST_F(ValueEditor, PlacesItsControlsAndClicksOncePerStepOfAHeldKey) {
    ParamRecord record = Record(6, 11, 0, 100);
    KeyClickCounter clicks;
    CValueEditDlg dlg;
    dlg.m_strTitle = L"Setpoint";
    dlg.m_nValue = 50;
    dlg.m_pRecord = &record;
    ModalRun run(dlg);
    const RECT popup = run.PopupRect();
    EXPECT_EQ(popup.left, 235);
    EXPECT_EQ(popup.top, 152);
    POINT client{0, 0};
    ::ClientToScreen(run.Window(), &client);
    struct Place {
        int id, x, y, w, h;
    };
    // Places are relative to the client area. The slider ends at 25 + 207 = 232, clear of the two
    // buttons that start at 250.
    for (const Place& p : std::vector<Place>{{IDC_POPUP_CANCEL, 250, 43, 44, 44},
                                             {IDC_POPUP_OK, 250, 93, 44, 44},
                                             {IDC_VALUE_DEC, 25, 43, 35, 37},
                                             {IDC_VALUE_INC, 200, 43, 35, 37},
                                             {IDC_VALUE_SLIDER, 25, 93, 207, 34}}) {
        const RECT r = run.ControlRect(p.id);
        EXPECT_EQ(r.left - client.x, p.x) << p.id;
        EXPECT_EQ(r.top - client.y, p.y) << p.id;
        EXPECT_EQ(r.right - r.left, p.w) << p.id;
        EXPECT_EQ(r.bottom - r.top, p.h) << p.id;
    }
    // The channel's key-coloured corner shows the popup's face behind the slider.
    const RECT slider = run.ControlRect(IDC_VALUE_SLIDER);
    // Painting must be finished before a pixel is read from the screen, or the comparison could
    // see the popup half drawn.
    ui::WaitIdle();
    // The bitmap has to be selected into its memory DC for GetPixel to read it. The point 25, 93
    // is the slider's corner in client pixels, the same spot that is then read from the screen.
    dlg.m_pBackBmp->Select();
    const COLORREF face = ::GetPixel(dlg.m_pBackBmp->GetMemDC(), 25, 93);
    dlg.m_pBackBmp->DeSelect();
    EXPECT_EQ(ScreenPixel(slider.left, slider.top), face);

    // Only the difference is checked, so clicks from opening the dialog do not count.
    const size_t before = clicks.Clicks();
    HoldAt(RectCentre(run.ControlRect(IDC_VALUE_DEC)), 1000);  // repeats at 500 and 950 ms
    // Two repeats take 50 to 48. The press and the release add neither a step nor a click,
    // otherwise the value would be 47 or lower.
    EXPECT_EQ(dlg.Current(), 48);
    EXPECT_EQ(clicks.Clicks() - before, 2u);
}

}  // namespace
