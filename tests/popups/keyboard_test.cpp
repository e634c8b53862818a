// The on-screen keyboard: where its keys stand, what each mode lets the
// operator type, the length limits, the password line, OK and Cancel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "device/programstate.h"
#include "editor_fixture.h"
#include "popups/keyboard.h"
#include "popups/pickerbase.h"
#include "tests/support/test_program.h"

namespace {

// Drives the on-screen keyboard by touches and checks its layout, the keys each mode disables, and
// the text left in the dialog's input buffer. Each test fills the dialog's fields first and then
// starts the modal run, as the mode flags and the initial text must be in place when the keyboard
// opens. Touches then edit the buffer, and OK or Cancel ends the run, after which the buffer and
// its length are read.
class Keyboard : public ManualClockTest {
protected:
    void SetUp() override {
        PanelRootWithCatalogues();
        TestProgram().Run.AppRunning = 1;
        TestProgram().Run.AppExitRequest = 0;
    }
    // Sets up a keyboard as a caller would, before it runs. strncpy adds a terminator only when
    // the text is shorter than KEYB_INPUT_CHARS, and the strlen that sets both lengths needs one,
    // so keep initial texts below that size.
    static void Open(CKeybDlg& dlg, const char* text, int maxLength) {
        std::strncpy(dlg.m_szInput, text, KEYB_INPUT_CHARS);
        dlg.m_nLength = dlg.m_nShownLength = static_cast<int>(std::strlen(dlg.m_szInput));
        dlg.m_nMaxLength = maxLength;
        dlg.m_strPrompt = L"Device name";
    }
};

constexpr int kCaseKey = IDC_KEYB_CASE;

TEST_F(Keyboard, StandsCentredWithEveryKeyOnItsGridPlace) {
    CKeybDlg dlg;
    Open(dlg, "", 18);
    ModalRun run(dlg);
    ASSERT_TRUE(run.Shown());
    const RECT popup = run.PopupRect();
    // Centred on an 800 x 480 screen: 54 + 692 + 54 = 800 and 76 + 328 + 76 = 480.
    EXPECT_EQ(popup.left, 54);
    EXPECT_EQ(popup.top, 76);
    EXPECT_EQ(popup.right - popup.left, 692);
    EXPECT_EQ(popup.bottom - popup.top, 328);
    struct Place {
        int id;
        int x, y;
        const wchar_t* caption;
    };
    // Places are in client coordinates on a grid with a step of 50 from x = 15, so 44-pixel keys
    // leave gaps of 6. OK at 465 is column 9, counted from 0. Letter ids run alphabetically and
    // not by position: q is 1048 + 16 = 1064, yet it stands first in its row.
    const std::vector<Place> places = {
        {IDC_POPUP_OK, 465, 50, L""},     {IDC_KEYB_SHW, 565, 50, L"SHW"},
        {IDC_POPUP_CANCEL, 615, 50, L""}, {1079, 15, 100, L"1"},
        {IDC_KEYB_BS, 615, 100, L"BS"},   {1064, 15, 150, L"q"},
        {1093, 615, 150, L"\\"},          {1048, 15, 200, L"a"},
        {1215, 515, 200, L"'"},           {kCaseKey, 15, 250, L"Upr"},
        {IDC_KEYB_SPC, 415, 250, L"SPC"}, {IDC_KEYB_CLR, 615, 250, L"CLR"},
    };
    // Control rectangles come in screen coordinates, so the client area's origin is taken off
    // before comparing.
    POINT client{0, 0};
    ::ClientToScreen(run.Window(), &client);
    for (const Place& p : places) {
        SCOPED_TRACE(p.id);
        const RECT r = run.ControlRect(p.id);
        EXPECT_EQ(r.left - client.x, p.x);
        EXPECT_EQ(r.top - client.y, p.y);
        EXPECT_EQ(r.right - r.left, 44);
        EXPECT_EQ(std::wstring(GetWindowTextString(run.Control(p.id)).GetString()), p.caption);
    }
}

// Which keys each mode leaves enabled, in lower and in upper case.
TEST_F(Keyboard, ModesDisableTheirKeysAndRestrictedUpperCaseAlsoRefusesStarAndAngles) {
    struct Case {
        const char* name;
        int numeric, restricted, password;
        bool upper;
        std::vector<int> enabled, disabled;
    };
    // Ids 1048 to 1073 are the letters a to z. The lists are samples; the next test goes through
    // the whole keyboard. In the last case 1079 stays enabled because "!" is accepted, while 1086
    // goes off because its upper case is "*".
    const std::vector<Case> cases = {
        {"text", 0, 0, 0, false, {1048, 1215, 1216, 1214, 1086, kCaseKey}, {IDC_KEYB_SHW}},
        {"password", 0, 0, 1, false, {IDC_KEYB_SHW, 1048}, {}},
        {"numeric",
         1,
         0,
         0,
         false,
         {1079, 1088, 1078, 1216, 1217, IDC_KEYB_BS, IDC_KEYB_CLR},
         {1048, 1073, IDC_KEYB_SPC, kCaseKey, IDC_KEYB_SHW, 1215, 1093, 1091, 1092, 1090, 1214, 1218}},
        {"restricted lower",
         0,
         1,
         0,
         false,
         // The comma (1216) is typed in a device name ("Coater 1, left"): only its
         // upper-case "<" is refused, so it is enabled in lower case (it stood
         // among the disabled keys here by mistake).
         {1048, 1086, 1216, 1217, 1078, IDC_KEYB_SPC},
         {1215, 1093, 1091, 1092, 1090, 1214, 1218}},
        {"restricted upper", 0, 1, 0, true, {1048, 1078, 1079}, {1086, 1216, 1217, 1214}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CKeybDlg dlg;
        Open(dlg, "", 18);
        dlg.m_bNumeric = c.numeric;
        dlg.m_bRestricted = c.restricted;
        dlg.m_bPassword = c.password;
        ModalRun run(dlg);
        // The case key needs an open keyboard, and the enabled states are read only after it,
        // since the touch itself changes them in restricted mode.
        if (c.upper)
            run.TapControl(kCaseKey);
        for (int id : c.enabled)
            EXPECT_TRUE(::IsWindowEnabled(run.Control(id))) << id;
        for (int id : c.disabled)
            EXPECT_FALSE(::IsWindowEnabled(run.Control(id))) << id;
    }
}

// Every key in every mode and case, by touch: which keys are enabled, and
// that a touch on each character key types its character exactly when the
// key is enabled. The lists are the keyboard's rules: outside password mode
// SHW is off; numeric mode leaves the digits, minus, comma, full stop, BS,
// CLR, OK and Cancel; restricted mode refuses apostrophe, backslash, both
// brackets, equals, semicolon and slash, and in upper case also 8, comma and
// full stop ("*", "<", ">").
TEST_F(Keyboard, EveryKeyInEveryModeAndCaseIsEnabledAndTypesAsItsRulesSay) {
    struct Key {
        int id;
        char lower, upper;
    };
    // Both characters of every typing key, 21 here and 26 letters added below, 47 in all. Space
    // types the same in either case.
    std::vector<Key> chars = {{1079, '1', '!'},        {1080, '2', '@'}, {1081, '3', '#'},  {1082, '4', '$'},
                              {1083, '5', '%'},        {1084, '6', '^'}, {1085, '7', '&'},  {1086, '8', '*'},
                              {1087, '9', '('},        {1088, '0', ')'}, {1215, '\'', '"'}, {1093, '\\', '|'},
                              {1091, '[', '{'},        {1092, ']', '}'}, {1216, ',', '<'},  {1090, '=', '+'},
                              {1078, '-', '_'},        {1217, '.', '>'}, {1214, ';', ':'},  {1218, '/', '?'},
                              {IDC_KEYB_SPC, ' ', ' '}};
    for (int i = 0; i < 26; ++i)
        chars.push_back({1048 + i, static_cast<char>('a' + i), static_cast<char>('A' + i)});
    const std::vector<int> others = {IDC_POPUP_OK, IDC_POPUP_CANCEL, IDC_KEYB_BS, kCaseKey, IDC_KEYB_SHW, IDC_KEYB_CLR};
    // Apostrophe, backslash, the two brackets, equals, semicolon and slash: off in numeric and in
    // restricted mode alike.
    const std::vector<int> sevenSymbols = {1215, 1093, 1091, 1092, 1090, 1214, 1218};
    std::vector<int> numericOff = sevenSymbols;
    numericOff.insert(numericOff.end(), {IDC_KEYB_SPC, kCaseKey, IDC_KEYB_SHW});
    for (int i = 0; i < 26; ++i)
        numericOff.push_back(1048 + i);
    // 8, comma and full stop, refused only for their upper-case characters.
    const std::vector<int> upperOff = {1086, 1216, 1217};

    struct Mode {
        const char* name;
        int numeric, restricted, password;
    };
    const Mode modes[] = {{"normal", 0, 0, 0},   {"restricted", 0, 1, 0},          {"numeric", 1, 0, 0},
                          {"password", 0, 0, 1}, {"restricted password", 0, 1, 1}, {"restricted numeric", 1, 1, 0}};
    for (const Mode& m : modes)
        for (const bool upper : {false, true}) {
            SCOPED_TRACE(std::string(m.name) + (upper ? " upper" : " lower"));
            // Numeric mode has no case key: a touch on it leaves lower case.
            const bool upperShown = upper && !m.numeric;
            // The disabled keys are added up rule by rule, so combined modes need no list of their
            // own. Restricted numeric adds the seven symbols twice, which does no harm because the
            // list is only searched.
            std::vector<int> off;
            if (!m.password)
                off.push_back(IDC_KEYB_SHW);
            if (m.numeric)
                off.insert(off.end(), numericOff.begin(), numericOff.end());
            if (m.restricted)
                off.insert(off.end(), sevenSymbols.begin(), sevenSymbols.end());
            // Tests the case really shown, not the one asked for: restricted numeric stays in
            // lower case, so its comma and full stop must remain enabled.
            if (m.restricted && upperShown)
                off.insert(off.end(), upperOff.begin(), upperOff.end());
            const auto isOff = [&off](int id) { return std::find(off.begin(), off.end(), id) != off.end(); };

            // The character keys in two halves, each typed into a keyboard of its own (35 at most).
            std::string enabledText;
            // Indices 0 to 23 go to the first keyboard and 24 to 46, from "d" on, to the second.
            // Typing all 47 into one would pass the limit of 35, and a character dropped for
            // length would look like one refused by its key.
            for (std::size_t from = 0; from < chars.size(); from += 24) {
                CKeybDlg dlg;
                Open(dlg, "", 35);
                dlg.m_bNumeric = m.numeric;
                dlg.m_bRestricted = m.restricted;
                dlg.m_bPassword = m.password;
                ModalRun run(dlg);
                ASSERT_TRUE(run.Shown());
                // Touched in numeric mode too, where the key is disabled, to prove that the touch
                // changes nothing.
                if (upper)
                    run.TapControl(kCaseKey);
                // The keys that type nothing are the same on both keyboards, so they are checked
                // on the first only.
                if (from == 0) {
                    for (int id : others)
                        EXPECT_EQ(::IsWindowEnabled(run.Control(id)) != FALSE, !isOff(id)) << id;
                }
                std::string expected;
                for (std::size_t i = from; i < chars.size() && i < from + 24; ++i) {
                    const Key& k = chars[i];
                    // The state is read before the touch, and the touch is made even on a disabled
                    // key: if it typed anyway, the extra character would show up in the final
                    // text.
                    EXPECT_EQ(::IsWindowEnabled(run.Control(k.id)) != FALSE, !isOff(k.id)) << k.id;
                    run.TapControl(k.id);
                    if (!isOff(k.id))
                        expected += upperShown ? k.upper : k.lower;
                }
                run.TapControl(IDC_POPUP_OK);
                ASSERT_EQ(run.Finish(), IDOK);
                // One comparison of the whole text catches a missing, an extra and a misplaced
                // character.
                EXPECT_EQ(std::string(dlg.m_szInput), expected);
                enabledText += expected;
            }
            // A guard against lists that are wrong in the same way as the keyboard: restricted
            // mode must still type a comma in lower case and an underscore in upper case, whatever
            // the lists above say.
            if (m.restricted && !m.numeric) {
                EXPECT_NE(enabledText.find(upperShown ? '_' : ','), std::string::npos) << enabledText;
            }
        }
}

// Typing by touches: the text returned, whatever the limits.
TEST_F(Keyboard, TypedTextStopsAtTheLimitAndBackspaceClearAndCaseEditIt) {
    struct Case {
        const char* name;
        const char* initial;
        int maxLength;
        std::vector<int> keys;
        bool ok;
        const char* result;
    };
    // Limits at work: "abcd" with a limit of 5 takes "v" (1069) and refuses the next two letters.
    // The 18-letter name refuses "a", so the backspace removes its own R. With a limit of 99 the
    // buffer itself stops the typing: 34 digits and one letter make 35, and the last two letters
    // are lost.
    const std::vector<Case> cases = {
        {"append", "ab", 18, {1050, IDC_KEYB_SPC, 1079}, true, "abc 1"},
        {"upper case and back", "", 18, {kCaseKey, 1048, 1079, 1086, kCaseKey, 1048}, true, "A!*a"},
        {"limit of the record", "abcd", 5, {1069, 1070, 1071}, true, "abcdv"},
        {"name already at the width", "ABCDEFGHIJKLMNOPQR", 18, {1048, IDC_KEYB_BS}, true, "ABCDEFGHIJKLMNOPQ"},
        {"buffer limit over the record's",
         "0123456789012345678901234567890123",
         99,
         {1048, 1049, 1050},
         true,
         "0123456789012345678901234567890123a"},
        {"backspace on empty", "", 18, {IDC_KEYB_BS, IDC_KEYB_BS, 1048}, true, "a"},
        {"clear then OK", "old", 18, {IDC_KEYB_CLR}, true, ""},
        {"cancel keeps the typing in the buffer", "x", 18, {1049}, false, "xb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeyClickCounter clicks;
        CKeybDlg dlg;
        Open(dlg, c.initial, c.maxLength);
        ModalRun run(dlg);
        for (int id : c.keys)
            run.TapControl(id);
        run.TapControl(c.ok ? IDC_POPUP_OK : IDC_POPUP_CANCEL);
        EXPECT_EQ(run.Finish(), c.ok ? IDOK : IDCANCEL);
        EXPECT_STREQ(dlg.m_szInput, c.result);
        // The length field has to follow each edit, refused keys and backspaces on an empty line
        // included, or it would disagree with the terminated text.
        EXPECT_EQ(dlg.m_nLength, static_cast<int>(std::strlen(c.result)));
        // The extra one is the closing OK or Cancel, which clicks here.
        EXPECT_EQ(clicks.Clicks(), c.keys.size() + 1) << "every key clicks, refused or not";
    }
}

TEST_F(Keyboard, PasswordLineShowsStarsUntilShowAndTheKeyRelabelsItself) {
    // The watch is set up before the keyboard opens, and Last gives the newest text drawn, so each
    // check follows the touch that redraws the line.
    FaceTextWatch watch(FACE_WHITE);
    CKeybDlg dlg;
    Open(dlg, "", 20);
    dlg.m_bPassword = 1;
    ModalRun run(dlg);
    // 1064 and 1070 are q and w, shown as one star for each character.
    run.TapControl(1064);
    run.TapControl(1070);
    EXPECT_EQ(watch.Last().text, L"**");
    EXPECT_EQ(watch.Last().x, 20);
    EXPECT_EQ(watch.Last().y, 57);
    // The caption names what the next touch will do: HID while the text is readable, SHW while it
    // is starred. The switch changes only the display, as the same two characters return as stars.
    run.TapControl(IDC_KEYB_SHW);
    EXPECT_EQ(watch.Last().text, L"qw");
    EXPECT_EQ(std::wstring(GetWindowTextString(run.Control(IDC_KEYB_SHW)).GetString()), L"HID");
    run.TapControl(IDC_KEYB_SHW);
    EXPECT_EQ(watch.Last().text, L"**");
    EXPECT_EQ(std::wstring(GetWindowTextString(run.Control(IDC_KEYB_SHW)).GetString()), L"SHW");
}

// The block makes both keyboards end before the last check. The first has closed but still exists
// when the face is found loaded, and it overlaps the second, so the shared face is never without
// an owner until both are destroyed.
TEST_F(Keyboard, FaceIsComposedOnceAndReleasedWithTheLastKeyboard) {
    {
        CKeybDlg first;
        Open(first, "", 18);
        { ModalRun run(first); }
        EXPECT_TRUE(CKeybDlg::BitmapsLoaded());
        CKeybDlg second;
        Open(second, "", 18);
        ModalRun run(second);
        EXPECT_TRUE(run.Shown());
    }
    EXPECT_FALSE(CKeybDlg::BitmapsLoaded());
}

}  // namespace
