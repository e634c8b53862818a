// The user menu and the login: the menu's rows, each level's password or
// code typed on the keyboard by touches, wrong and empty inputs, codes that
// are not provisioned, the Expert-password reset, cancelling, the shutdown
// row and the level names.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "device/globals.h"
#include "device/programstate.h"
#include "editor_fixture.h"
#include "login_fixture.h"
#include "tests/support/test_program.h"

namespace {

// Drives the login through its windows: a ModalSequence runs Login while the test taps menu rows
// and types on the keyboard, then Finish gives the result code. The outcome is read from that
// result, CurrentUserLevel and UserLevelChosen. The result is 1 for a login, a cancel or the
// shutdown row, and 0 for a refused input. Session, settings and program state are reached through
// global functions, so level and flag have to be set before a login starts. An unforced login
// opens the menu only while UserLevelChosen is 0.
class UserLogin : public ManualClockTest {
protected:
    // The flag is cleared along with the level: a 1 left by an earlier login would make an
    // unforced login return without its menu.
    void SetUp() override {
        TestProgram().Run.AppRunning = 1;
        TestProgram().Run.AppExitRequest = 0;
        TheUserSession().CurrentUserLevel = USER_LEVEL_NONE;
        TheUserSession().UserLevelChosen = 0;
    }
    void TearDown() override { TestProgram().Run.AppRunning = 0; }
    // A failed ASSERT_TRUE returns from this helper only: the failure is recorded, but the calling
    // test goes on. An empty text leaves the level without a password, which the reset test uses.
    static void SetPassword(PasswordSetting which, const wchar_t* text) {
        ASSERT_TRUE(SetSettingPassword(TheSettings(), which, CString(text)));
    }

    // Members are destroyed in reverse order of declaration, so the state guard ends first, while
    // the panel still exists.
    LoginPanel panel;
    LoginStateGuard state;
};

TEST_F(UserLogin, MenuStandsCentredWithItsFiveRowsAndTheShutdownRowOnlyWhenForced) {
    // The forced pass ends with a cancel that leaves UserLevelChosen at 1, so the reset below is
    // what lets the unforced pass show its menu.
    for (int force : {1, 0}) {
        SCOPED_TRACE(force);
        TheUserSession().UserLevelChosen = 0;
        ModalSequence login([force] { return Login(TheUserSession(), TheSettings(), force); });
        ASSERT_TRUE(login.WaitFor(IDC_USER_BASIC));
        RECT menu{};
        ::GetWindowRect(login.Front(), &menu);
        // A menu of 304 by 350 at 248, 65 has its middle at 248 + 152 = 400 and 65 + 175 = 240,
        // the centre of an 800 by 480 screen.
        EXPECT_EQ(menu.left, 248);
        EXPECT_EQ(menu.top, 65);
        EXPECT_EQ(menu.right - menu.left, 304);
        EXPECT_EQ(menu.bottom - menu.top, 350);
        struct Row {
            int id;
            int y;
            const wchar_t* label;
        };
        // Rows are 50 pixels apart and 45 high, which leaves a gap of 5: Basic ends at 68 + 45 =
        // 113 and Advanced starts at 118.
        const Row rows[] = {{IDC_USER_BASIC, 68, L"Basic"},
                            {IDC_USER_ADVANCED, 118, L"Advanced"},
                            {IDC_USER_EXPERT, 168, L"Expert"},
                            {IDC_USER_SERVICE, 218, L"Service"},
                            {IDC_USER_SHUTDOWN, 268, L"Save data & shutdown"}};
        // Window rectangles are in screen pixels. Subtracting the client area's origin keeps the
        // row checks independent of the menu's place and frame.
        POINT client{0, 0};
        ::ClientToScreen(login.Front(), &client);
        for (const Row& row : rows) {
            const RECT r = login.ControlRect(row.id);
            EXPECT_EQ(r.left - client.x, 27) << row.id;
            EXPECT_EQ(r.top - client.y, row.y) << row.id;
            EXPECT_EQ(r.right - r.left, 250);
            EXPECT_EQ(r.bottom - r.top, 45);
            EXPECT_EQ(std::wstring(GetWindowTextString(login.Control(row.id)).GetString()), row.label);
            EXPECT_TRUE(::IsWindowVisible(login.Control(row.id)));
        }
        EXPECT_EQ(::IsWindowEnabled(login.Control(IDC_USER_SHUTDOWN)) != 0, force == 1);
        // A touch on the disabled row chooses nothing.
        if (!force) {
            // The login must still be running here, so that the cancel below is what ends it and
            // gives the result 1.
            login.Tap(IDC_USER_SHUTDOWN);
            EXPECT_FALSE(login.Done());
        }
        login.Tap(IDC_POPUP_CANCEL);
        EXPECT_EQ(login.Finish(), 1);
        EXPECT_EQ(TheUserSession().CurrentUserLevel.load(), USER_LEVEL_NONE);
        // A cancel counts as a choice too, so the next unforced login does not ask again.
        EXPECT_EQ(TheUserSession().UserLevelChosen.load(), 1);
    }
}

TEST_F(UserLogin, EachLevelLogsInWithItsPasswordOrCodeTypedOnTheKeyboard) {
    panel.ProvisionTestCodes();
    SetPassword(PasswordSetting::Advanced, L"abcdefghij0123456789");  // the full 20 characters
    SetPassword(PasswordSetting::Expert, L"Exp3rt-Pw");
    struct Case {
        int row;
        std::string typed;  // empty: no keyboard
        const wchar_t* prompt;
        int32_t level;
    };
    // The Service row has no level of its own: the code typed decides it. The six maker codes give
    // 8, 9, 5, 6, 7 and 10 in index order, so the level cannot be worked out from the index.
    const std::vector<Case> cases = {
        {IDC_USER_BASIC, "", nullptr, USER_LEVEL_BASIC},
        {IDC_USER_ADVANCED, "abcdefghij0123456789", L"Advanced password:", USER_LEVEL_ADVANCED},
        {IDC_USER_EXPERT, "Exp3rt-Pw", L"Expert password:", USER_LEVEL_EXPERT},
        {IDC_USER_SERVICE, kCodes.serviceAccess, L"Service password:", USER_LEVEL_SERVICE},
        {IDC_USER_SERVICE, kCodes.maker[0], L"Service password:", 8},
        {IDC_USER_SERVICE, kCodes.maker[1], L"Service password:", 9},
        {IDC_USER_SERVICE, kCodes.maker[2], L"Service password:", 5},
        {IDC_USER_SERVICE, kCodes.maker[3], L"Service password:", 6},
        {IDC_USER_SERVICE, kCodes.maker[4], L"Service password:", 7},
        {IDC_USER_SERVICE, kCodes.maker[5], L"Service password:", 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Without this reset a case could pass on the level of the one before it, as the level
        // stays in the session between logins.
        TheUserSession().CurrentUserLevel = USER_LEVEL_NONE;
        TheUserSession().UserLevelChosen = 0;
        // Created before the login starts, so that the prompt is recorded when the keyboard first
        // draws it.
        FaceTextWatch prompts(FACE_BLUE);
        ModalSequence login([] { return Login(TheUserSession(), TheSettings(), 1); });
        ASSERT_TRUE(login.WaitFor(IDC_USER_BASIC));
        login.Tap(c.row);
        if (c.prompt) {
            // The backspace key belongs to the keyboard, so its presence shows that the keyboard
            // has replaced the menu as the place for touches.
            ASSERT_TRUE(login.WaitFor(IDC_KEYB_BS));
            login.Type(c.typed);
            bool prompted = false;
            // Every recorded text is searched, not just the last, because the prompt need not be
            // the last thing drawn in this colour.
            for (const TextDrawRecord& r : prompts.All())
                prompted = prompted || r.text == c.prompt;
            EXPECT_TRUE(prompted) << "prompt";
        }
        EXPECT_EQ(login.Finish(), 1);
        EXPECT_EQ(TheUserSession().CurrentUserLevel.load(), c.level);
        EXPECT_EQ(TheUserSession().UserLevelChosen.load(), 1);
    }
    // The provisioned plain values were written back as hashes only.
    std::ifstream f(panel.root.HostPath("Flash/Config/service.cfg"), std::ios::binary);
    const std::string cfg((std::istreambuf_iterator<char>(f)), {});
    // An empty file would pass this check and the next one as well. The search for the hash
    // further down gives them meaning, since it fails when nothing was written.
    EXPECT_EQ(cfg.find(kCodes.serviceAccess), std::string::npos);
    EXPECT_EQ(cfg.find(std::string("=") + kCodes.maker[1]), std::string::npos);
    // Names in the file count from 1 and the array from 0, so MakerAccessCode2 holds the hash of
    // maker[1], the code checked just above.
    EXPECT_NE(cfg.find("MakerAccessCode2=$argon2id$"), std::string::npos);
}

// Wrong, empty and misplaced inputs: result 0 and level none, whatever the
// level was; the chosen flag stays as it was.
TEST_F(UserLogin, AWrongOrEmptyInputGivesZeroAndTakesTheLevelAway) {
    SetPassword(PasswordSetting::Advanced, L"abcdefghij0123456789");
    SetPassword(PasswordSetting::Expert, L"Exp3rt-Pw");
    struct Case {
        const char* name;
        bool provisioned;
        int row;
        std::string typed;
    };
    // Several inputs are valid elsewhere: a maker code or the reset code works only after the
    // Service row, and the Expert password only after the Expert row. The first case types 19 of
    // the 20 characters, so a comparison that stops at the end of the input would be caught.
    const std::vector<Case> cases = {
        {"one character short", true, IDC_USER_ADVANCED, "abcdefghij012345678"},
        {"other case", true, IDC_USER_EXPERT, "exp3rt-pw"},
        {"empty against a password", true, IDC_USER_EXPERT, ""},
        {"maker code after Advanced", true, IDC_USER_ADVANCED, kCodes.maker[0]},
        {"reset code after Expert", true, IDC_USER_EXPERT, kCodes.expertReset},
        {"Expert password after Service", true, IDC_USER_SERVICE, "Exp3rt-Pw"},
        {"empty code", true, IDC_USER_SERVICE, ""},
        {"empty code, nothing provisioned", false, IDC_USER_SERVICE, ""},
        {"a code that is not provisioned", false, IDC_USER_SERVICE, kCodes.serviceAccess},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Provisioning is done for each case, because the last two need the codes absent while
        // those before them need them present.
        if (c.provisioned)
            panel.ProvisionTestCodes();
        else
            panel.Provision("ServiceAccessCode=\r\nMakerAccessCode1=\r\nExpertResetCode=\r\n");
        // Both values are tried because one alone could not tell a flag left untouched from a flag
        // overwritten with that same value.
        for (int32_t chosen : {0, 1}) {
            // Starting from Expert makes the loss visible: a refused input takes away even a level
            // that was held before the login.
            TheUserSession().CurrentUserLevel = USER_LEVEL_EXPERT;
            TheUserSession().UserLevelChosen = chosen;
            ModalSequence login([] { return Login(TheUserSession(), TheSettings(), 1); });
            ASSERT_TRUE(login.WaitFor(IDC_USER_BASIC));
            login.Tap(c.row);
            // The Service row asks even while no access code is provisioned.
            ASSERT_TRUE(login.WaitFor(IDC_KEYB_BS));
            login.Type(c.typed);
            EXPECT_EQ(login.Finish(), 0);
            EXPECT_EQ(TheUserSession().CurrentUserLevel.load(), USER_LEVEL_NONE);
            EXPECT_EQ(TheUserSession().UserLevelChosen.load(), chosen);
        }
    }
}

// No password is set here, so both must be empty when the test starts. The flag needs no reset
// between the two rows, as a forced login shows the menu whatever its value.
TEST_F(UserLogin, AdvancedAndExpertWithoutAPasswordOpenAtOnce) {
    for (int row : {IDC_USER_ADVANCED, IDC_USER_EXPERT}) {
        ModalSequence login([] { return Login(TheUserSession(), TheSettings(), 1); });
        ASSERT_TRUE(login.WaitFor(IDC_USER_BASIC));
        login.Tap(row);
        EXPECT_EQ(login.Finish(), 1);
        EXPECT_EQ(TheUserSession().CurrentUserLevel.load(),
                  row == IDC_USER_ADVANCED ? USER_LEVEL_ADVANCED : USER_LEVEL_EXPERT);
    }
}

TEST_F(UserLogin, TheResetCodeOffersToClearTheExpertPasswordOnlyWhenOneIsSet) {
    struct Case {
        const char* name;
        const wchar_t* expert;  // the password before
        int answer;             // the question's button, 0: no question
        int32_t level;
        bool cleared;
    };
    // In the third case there is nothing to clear, so no question comes and the reset code gives
    // Basic, the same level as answering No. Its cleared is true because the password was empty
    // from the start.
    const Case cases[] = {
        {"yes", L"Exp3rt-Pw", IDC_POPUP_MSG_YES, USER_LEVEL_EXPERT, true},
        {"no", L"Exp3rt-Pw", IDC_POPUP_MSG_NO, USER_LEVEL_BASIC, false},
        {"no password", L"", 0, USER_LEVEL_BASIC, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        panel.ProvisionTestCodes();
        SetPassword(PasswordSetting::Expert, c.expert);
        // With the file gone before the login, its presence afterwards proves that the login saved
        // the settings, and its absence that it did not.
        std::filesystem::remove(panel.root.HostPath("Flash/Config/main.cfg"));
        TheUserSession().UserLevelChosen = 0;
        std::vector<std::wstring> texts;
        ModalSequence login([] { return Login(TheUserSession(), TheSettings(), 1); });
        ASSERT_TRUE(login.WaitFor(IDC_USER_BASIC));
        login.Tap(IDC_USER_SERVICE);
        ASSERT_TRUE(login.WaitFor(IDC_KEYB_BS));
        {
            // The watch has to exist before the code is typed, since the question appears as soon
            // as the code is accepted. It ends with this block, so the texts are copied out for
            // the check below.
            FaceTextWatch red(0x000000FF);
            login.Type(kCodes.expertReset);
            if (c.answer) {
                ASSERT_TRUE(login.WaitFor(IDC_POPUP_MSG_YES));
                for (const TextDrawRecord& r : red.All())
                    texts.push_back(r.text);
                login.Tap(c.answer);
            }
        }
        EXPECT_EQ(login.Finish(), 1);
        EXPECT_EQ(TheUserSession().CurrentUserLevel.load(), c.level);
        EXPECT_EQ(TheUserSession().UserLevelChosen.load(), 1);
        EXPECT_EQ(IsSettingPasswordEmpty(TheSettings(), PasswordSetting::Expert), c.cleared);
        if (c.answer) {
            EXPECT_NE(std::find(texts.begin(), texts.end(), L"Do you want to reset the Expert password?"), texts.end());
        }
        if (c.answer == IDC_POPUP_MSG_YES) {
            EXPECT_NE(panel.MainCfg().find("\r\nExpertPassword=\r\n"), std::string::npos);
        } else {
            // Without a Yes nothing may be saved, neither after a No nor when no question was
            // asked.
            EXPECT_FALSE(std::filesystem::exists(panel.root.HostPath("Flash/Config/main.cfg")));
        }
        if (!c.cleared) {
            // After a No the old password must still open the level, which says more than the
            // setting not being empty.
            EXPECT_TRUE(VerifySettingPassword(TheSettings(), PasswordSetting::Expert, CString(c.expert)));
        }
    }
}

// Cancel on the menu or on the keyboard: the level stays, no message (result 1).
TEST_F(UserLogin, CancelOnTheMenuOrTheKeyboardKeepsTheLevel) {
    SetPassword(PasswordSetting::Expert, L"Exp3rt-Pw");
    for (bool onKeyboard : {false, true}) {
        SCOPED_TRACE(onKeyboard);
        TheUserSession().CurrentUserLevel = USER_LEVEL_ADVANCED;
        TheUserSession().UserLevelChosen = 0;
        ModalSequence login([] { return Login(TheUserSession(), TheSettings(), 1); });
        ASSERT_TRUE(login.WaitFor(IDC_USER_BASIC));
        if (onKeyboard) {
            login.Tap(IDC_USER_EXPERT);
            ASSERT_TRUE(login.WaitFor(IDC_KEYB_BS));
            // One character is typed first, so the cancel has to drop a started input and not just
            // close an untouched keyboard.
            login.Tap(KeyOf('x'));
        }
        // The same control id serves both windows. On the keyboard one tap ends the whole login
        // and does not lead back to the menu.
        login.Tap(IDC_POPUP_CANCEL);
        EXPECT_EQ(login.Finish(), 1);
        EXPECT_EQ(TheUserSession().CurrentUserLevel.load(), USER_LEVEL_ADVANCED);
        EXPECT_EQ(TheUserSession().UserLevelChosen.load(), 1);
    }
}

TEST_F(UserLogin, TheShutdownRowSetsLevelOneAndClearsTheChoiceAndUnforcedLoginsWaitForIt) {
    TheUserSession().UserLevelChosen = 1;
    // Without force, a level already chosen shows nothing.
    {
        // Finish is called without any tap: the login must return by itself. The block ends this
        // sequence before the next one starts.
        ModalSequence login([] { return Login(TheUserSession(), TheSettings(), 0); });
        EXPECT_EQ(login.Finish(), 1);
        EXPECT_EQ(TheUserSession().CurrentUserLevel.load(), USER_LEVEL_NONE);
    }
    ModalSequence login([] { return Login(TheUserSession(), TheSettings(), 1); });
    ASSERT_TRUE(login.WaitFor(IDC_USER_SHUTDOWN));
    login.Tap(IDC_USER_SHUTDOWN);
    EXPECT_EQ(login.Finish(), 1);
    EXPECT_EQ(TheUserSession().CurrentUserLevel.load(), USER_LEVEL_SHUTDOWN);
    // Shutdown is the one successful row that leaves the flag at 0, and this is why the unforced
    // login below asks again.
    EXPECT_EQ(TheUserSession().UserLevelChosen.load(), 0);
    // Now an unforced login shows the menu again.
    ModalSequence again([] { return Login(TheUserSession(), TheSettings(), 0); });
    EXPECT_TRUE(again.WaitFor(IDC_USER_BASIC));
}

TEST_F(UserLogin, LevelNamesFollowTheTableAndUnknownLevelsAreUpperCased) {
    // Levels 0 and 2 share a name, as do 8 and 9, so a name cannot be turned back into a level.
    // The values 11 and -1 lie just outside the table at either end.
    const std::pair<int32_t, const wchar_t*> names[] = {
        {0, L"Basic"},
        {1, L"Shutdown"},
        {2, L"Basic"},
        {3, L"Advanced"},
        {4, L"Expert"},
        {5, L"Dalvo Service"},
        {6, L"Dalvo Factory"},
        {7, L"Dalvo Engineering"},
        {8, L"Dalvo Read-Only"},
        {9, L"Dalvo Read-Only"},
        {10, L"Dalvo Engineering++"},
        {11, L"UNKNOWN"},
        {-1, L"UNKNOWN"},
    };
    for (const auto& [level, name] : names) {
        CString out;
        UserLevelName(level, out);
        EXPECT_EQ(std::wstring(out.GetString()), name) << level;
    }
}

}  // namespace
