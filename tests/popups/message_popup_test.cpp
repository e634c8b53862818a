// The message and question popups: layouts by width, the title's wrap, the
// results of their buttons, the count-down, the watched value, the blinking
// icon, the way back in front and the end of the program.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "device/programstate.h"
#include "popup_fixture.h"
#include "popups/messagepopup.h"
#include "widgets/textdraw.h"
#include "tests/support/test_program.h"

namespace {

// Opens message and question popups on a manual clock and checks their layout, their texts and
// each way they close. Time moves only when a test advances it, and the popups do their periodic
// work in ticks of 500 ms: blinking, counting down, looking at watched values and at the program's
// exit request. Everything a popup watches is attached before the modal run starts. The modal
// result is IDOK whether a button or a tick closed the popup, so the answer has to be read from
// m_nValue.
class MessagePopups : public ManualClockTest {
protected:
    // Auto-close is switched off here because it is a process-wide setting that some tests turn
    // on; those that need it set it themselves.
    void SetUp() override {
        PanelRootWithCatalogues();
        TestProgram().Run.AppRunning = 1;
        TestProgram().Run.AppExitRequest = 0;
        TheSettings().AutoClosePopup = 0;
    }
    // The run state is shared by the whole process, so an exit request raised by a test must not
    // reach the next one.
    void TearDown() override {
        TestProgram().Run.AppRunning = 1;
        TestProgram().Run.AppExitRequest = 0;
    }
};

// The red texts drawn into a popup's face while it opens, with their y.
template <class Dlg> std::vector<std::pair<std::wstring, int>> FaceTexts(Dlg& dlg) {
    // Collected in drawing order: first the title's lines from top to bottom, then the second text
    // if there is one.
    std::vector<std::pair<std::wstring, int>> texts;
    // Guards the list, since the hook may be called on another thread than the one that reads it.
    std::mutex lock;
    SetTextDrawHook([&](const TextDrawRecord& r) {
        std::lock_guard g(lock);
        // Colours are stored as 0x00BBGGRR, so this is pure red. A null window marks drawing into
        // the face's bitmap; text drawn straight to a window is left out.
        if (r.color == 0x000000FF && r.window == nullptr) {
            EXPECT_EQ(r.height, 22);
            EXPECT_EQ(r.weight, FW_BOLD);
            texts.emplace_back(r.text, r.y);
        }
    });
    { ModalRun run(dlg); }
    // The hook refers to this function's locals, so it has to be removed before they go out of
    // scope.
    SetTextDrawHook(nullptr);
    std::lock_guard g(lock);
    return texts;
}

TEST_F(MessagePopups, PlacesAndButtonsByKindAndWidth) {
    struct Case {
        int width;  // 0: the centred 226-pixel popup; -1: the question popup
        RECT popup;
        std::vector<std::pair<int, POINT>> buttons;  // control, client place (166 x 38)
    };
    // All are centred across 800 pixels: (800 - 226) / 2 = 287 and (800 - 270) / 2 = 265. The
    // default popup is also centred in height, (480 - 250) / 2 = 115, while those given a width
    // start at 155. The single OK button is centred in its popup: (270 - 166) / 2 = 52.
    const std::vector<Case> cases = {
        {0, {287, 115, 513, 365}, {{IDC_POPUP_MSG_OK, {30, 168}}}},
        {270, {265, 155, 535, 405}, {{IDC_POPUP_MSG_OK, {52, 168}}}},
        {300, {250, 155, 550, 405}, {{IDC_POPUP_MSG_OK, {67, 168}}}},
        {350, {225, 155, 575, 405}, {{IDC_POPUP_MSG_OK, {92, 168}}}},
        {-1, {152, 118, 648, 361}, {{IDC_POPUP_MSG_YES, {50, 153}}, {IDC_POPUP_MSG_NO, {250, 153}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        std::unique_ptr<CNoticePopupDlg> dlg;
        if (c.width == -1)
            dlg = std::make_unique<CQuestionPopupDlg>();
        else if (c.width == 0)
            dlg = std::make_unique<CMessagePopupDlg>();
        else
            dlg = std::make_unique<CMessagePopupDlg>(c.width, nullptr);
        dlg->m_strTitle = L"Title";
        // No result is set before the popup runs, so a popup closed without an answer can be told
        // from an answered one.
        EXPECT_EQ(dlg->m_nValue, POPUP_RESULT_NONE);
        ModalRun run(*dlg);
        ASSERT_TRUE(run.Shown());
        const RECT r = run.PopupRect();
        EXPECT_TRUE(EqualRect(&r, &c.popup)) << r.left << "," << r.top << " " << r.right << "," << r.bottom;
        for (const auto& [id, place] : c.buttons) {
            // ClientToScreen changes the point in place, so it works on a copy of the case's
            // constant.
            POINT p = place;
            ::ClientToScreen(run.Window(), &p);
            const RECT b = run.ControlRect(id);
            EXPECT_EQ(b.left, p.x) << id;
            EXPECT_EQ(b.top, p.y) << id;
            EXPECT_EQ(b.right - b.left, 166) << id;
            EXPECT_EQ(b.bottom - b.top, 38) << id;
            EXPECT_TRUE(::IsWindowVisible(run.Control(id))) << id;
        }
        for (int hidden : {IDC_POPUP_MSG_CANCEL})
            EXPECT_FALSE(::IsWindowVisible(run.Control(hidden)));
    }
}

TEST_F(MessagePopups, ButtonsAnswerWithAKeyClickAndTheOkEnding) {
    KeyClickCounter clicks;
    struct Case {
        bool question;
        int button;
        int32_t result;
    };
    for (const Case& c :
         {Case{false, IDC_POPUP_MSG_OK, POPUP_RESULT_OK}, Case{true, IDC_POPUP_MSG_YES, POPUP_RESULT_YES},
          Case{true, IDC_POPUP_MSG_NO, POPUP_RESULT_NO}}) {
        SCOPED_TRACE(c.button);
        std::unique_ptr<CNoticePopupDlg> dlg;
        if (c.question)
            dlg = std::make_unique<CQuestionPopupDlg>();
        else
            dlg = std::make_unique<CMessagePopupDlg>(300, nullptr);
        ModalRun run(*dlg);
        // One counter serves all three popups, so each case compares with its own starting count.
        const size_t before = clicks.Clicks();
        run.TapControl(c.button);
        EXPECT_EQ(run.Finish(), IDOK);
        EXPECT_EQ(dlg->m_nValue, c.result);
        EXPECT_EQ(clicks.Clicks(), before + 1);
    }
}

TEST_F(MessagePopups, TitleWrapsByItsMeasuredWidthAndThePopupGrowsWithinTheScreen) {
    struct Case {
        int width;
        std::wstring title, second;
        int lines;     // of the title, at least
        int minWidth;  // of the popup as shown
    };
    // Line counts and widths are lower limits, because they depend on the measured width of the
    // font. The one-word title cannot be broken, so the popup of 226 has to grow to 300 or more.
    const std::vector<Case> cases = {
        {226, L"Invalid shutdown!", L"", 1, 226},
        {226, L"Invalid shutdown!", L"Port 3.", 1, 226},
        {300, L"SD-Card not found, logs are off", L"", 2, 300},
        {350, L"Parameters not copied!!!", L"Port 7.", 1, 350},
        // Upper-cased bold words are wide: more lines, never a cut.
        {300, L"DATEIEN AUF USB KOPIERT, BITTE USB-STICK ENTFERNEN", L"", 3, 300},
        {300, L"BESTANDEN NAAR USB GEKOPIEERD", L"", 2, 300},
        // A word wider than the popup widens it.
        {226, L"PARAMETERSICHERUNGSDATEIEN", L"", 1, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.title.begin(), c.title.end()) + " " + std::to_string(c.width));
        CMessagePopupDlg dlg(c.width, nullptr);
        dlg.m_strTitle = c.title.c_str();
        dlg.m_strSecondText = c.second.c_str();
        const auto texts = FaceTexts(dlg);
        ASSERT_FALSE(texts.empty());
        // The second text is drawn as one entry after the title, so what remains is the number of
        // title lines.
        const int lines = static_cast<int>(texts.size()) - (c.second.empty() ? 0 : 1);
        EXPECT_GE(lines, c.lines);
        EXPECT_GE(dlg.m_nWidth, c.minWidth);
        EXPECT_LE(dlg.m_nWidth, SCREEN_WIDTH);
        EXPECT_LE(dlg.m_nHeight, SCREEN_HEIGHT);
        std::wstring joined;
        // At a width of 300 a line may measure up to 260, with 20 kept free on each side. Lines
        // stand 25 apart, and the second text continues that spacing below the title.
        for (std::size_t i = 0; i < texts.size(); ++i) {
            // Every line fits inside the popup with the left margin on its right too.
            EXPECT_LE(20 + TextWidth(22, 1, texts[i].first.c_str()), dlg.m_nWidth - 20) << i;
            if (i > 0) {
                EXPECT_EQ(texts[i].second, texts[i - 1].second + 25) << i;
            }
            // Wrapping replaces the space between two words, so joining the title's lines with
            // spaces must give back the title exactly.
            if (static_cast<int>(i) < lines)
                joined += (i ? L" " : L"") + texts[i].first;
        }
        EXPECT_EQ(joined, c.title) << "no word is dropped or cut";
        // A title of several lines starts 15 higher to make room: three lines stand at 80, 105 and
        // 130.
        EXPECT_EQ(texts.front().second, lines == 1 ? 95 : 80);
    }
}

TEST_F(MessagePopups, QuestionTextsAreNeverWrapped) {
    CQuestionPopupDlg dlg;
    dlg.m_strTitle = L"Load params from previous device?";
    dlg.m_strSecondText = L"Port 3 (BAR).";
    // Comparing the whole list also fixes the number of lines: a wrapped title would add a third
    // entry.
    const std::vector<std::pair<std::wstring, int>> want = {{L"Load params from previous device?", 85},
                                                            {L"Port 3 (BAR).", 110}};
    EXPECT_EQ(FaceTexts(dlg), want);
}

TEST_F(MessagePopups, CountDownClosesWithNoResult) {
    CMessagePopupDlg dlg;
    // 6 x 500 ms = 3000 ms, so the popup is still open at 2900 and closed at 3100. It ends with
    // IDOK but without a result, unlike a touch on OK.
    dlg.m_nCountdown = 6;  // ticks of 500 ms: 3 s
    ModalRun run(dlg);
    ui::AdvanceClock(2 * 1000 + 900);
    EXPECT_FALSE(run.Done());
    ui::AdvanceClock(200);
    EXPECT_EQ(run.Finish(), IDOK);
    EXPECT_EQ(dlg.m_nValue, POPUP_RESULT_NONE);
}

TEST_F(MessagePopups, WatchedValueShownAndClosingOnZeroOnlyWithAutoClose) {
    struct Case {
        uint32_t start;
        uint32_t later;
        int32_t autoClose;
        bool closes;
        const wchar_t* shown;  // the value text after the change
    };
    const Case cases[] = {
        {0x4, 0, 1, true, nullptr},
        {0x4, 0, 0, false, L"00000000"},
        {0x4, 0x6, 1, false, L"00000006"},
        {0, 0, 1, false, L"00000000"},  // zero from the start: no change, never closes
    };
    for (const Case& c : cases) {
        // Packs the case into one number: the first gives 4 x 100 + 0 + 1 = 401, the third 461.
        SCOPED_TRACE(c.start * 100 + c.later * 10 + c.autoClose);
        TheSettings().AutoClosePopup = c.autoClose;
        // The popup keeps the address and reads the value on its ticks, so the mask is declared
        // first and outlives both popup and run.
        std::atomic<uint32_t> mask{c.start};
        CMessagePopupDlg dlg(270, nullptr);
        dlg.Watch(&mask, TheSettings());
        std::vector<std::wstring> yellow;
        std::mutex lock;
        SetTextDrawHook([&](const TextDrawRecord& r) {
            std::lock_guard g(lock);
            // Yellow in 0x00BBGGRR order, the colour of the watched value; the red title is
            // ignored.
            if (r.color == 0x0000FFFF)
                yellow.push_back(r.text);
        });
        ModalRun run(dlg);
        mask = c.later;
        // The value is looked at on a tick, so the change shows only after 500 ms; the next 10 ms
        // take the clock just past it.
        ui::AdvanceClock(500);
        ui::AdvanceClock(10);
        EXPECT_EQ(run.Closed(), c.closes);
        if (c.closes) {
            EXPECT_EQ(run.Finish(), IDOK);
            EXPECT_EQ(dlg.m_nValue, POPUP_RESULT_OK);
        } else {
            std::lock_guard g(lock);
            // The last yellow text is the one on show, as earlier entries hold the value before
            // the change.
            ASSERT_FALSE(yellow.empty());
            EXPECT_EQ(yellow.back(), c.shown);
        }
        // Removed in each round, because the hook refers to this round's list and lock.
        SetTextDrawHook(nullptr);
    }
}

// The watch closes by the AutoClosePopup of the settings it was given, not
// by the process's.
TEST_F(MessagePopups, AutoCloseFollowsTheGivenSettings) {
    const struct {
        int32_t given;
        int32_t process;
        bool closes;
    } cases[] = {{1, 0, true}, {0, 1, false}};
    // The two settings are opposite in both cases, so a popup reading the wrong one would fail
    // either way.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        auto settings = std::make_unique<PanelSettings>();
        settings->AutoClosePopup = c.given;
        TheSettings().AutoClosePopup = c.process;
        std::atomic<uint32_t> mask{0x4};
        CMessagePopupDlg dlg(300, nullptr);
        dlg.Watch(&mask, *settings);
        ModalRun run(dlg);
        mask = 0;
        ui::AdvanceClock(500);
        ui::AdvanceClock(10);
        EXPECT_EQ(run.Closed(), c.closes);
        if (c.closes) {
            EXPECT_EQ(run.Finish(), IDOK);
        }
    }
    // TearDown leaves this setting alone, so it is put back here.
    TheSettings().AutoClosePopup = 0;
}

// A mask that changes between the request and the popup's first tick.
TEST_F(MessagePopups, ChangeWhileThePopupIsCreatedIsSeen) {
    TheSettings().AutoClosePopup = 1;
    std::atomic<uint32_t> mask{0x1};
    CMessagePopupDlg dlg(300, nullptr);
    dlg.Watch(&mask, TheSettings());
    // Watch must already have noted the 1. If the starting value were read only when the popup
    // opens, it would be 0 from the start, which counts as no change, and the popup would stay
    // open.
    mask = 0;  // the device came back before the popup was even shown
    ModalRun run(dlg);
    ui::AdvanceClock(510);
    EXPECT_EQ(run.Finish(), IDOK);
    EXPECT_EQ(dlg.m_nValue, POPUP_RESULT_OK);
}

TEST_F(MessagePopups, IconBlinksHalfASecondOnHalfASecondOff) {
    for (bool question : {false, true}) {
        SCOPED_TRACE(question);
        std::unique_ptr<CNoticePopupDlg> dlg;
        if (question)
            dlg = std::make_unique<CQuestionPopupDlg>();
        else
            dlg = std::make_unique<CMessagePopupDlg>();
        ModalRun run(*dlg);
        // The middle of the 45 x 45 icon at (20, 27).
        POINT p{20 + 22, 27 + 22};
        ::ClientToScreen(run.Window(), &p);
        // The icon is lit when the popup opens. Only a difference between the two states is
        // required, not particular colours.
        const COLORREF on = ScreenPixel(p.x, p.y);
        ui::AdvanceClock(500);
        const COLORREF off = ScreenPixel(p.x, p.y);
        EXPECT_NE(on, off);
        ui::AdvanceClock(500);
        EXPECT_EQ(ScreenPixel(p.x, p.y), on);
        ui::AdvanceClock(500);
        EXPECT_EQ(ScreenPixel(p.x, p.y), off);
    }
}

TEST_F(MessagePopups, MessagePopupComesBackInFrontOfAnotherWindow) {
    CMessagePopupDlg dlg;
    ModalRun run(dlg);
    CWnd other;
    // A window over the full 800 x 480 screen, which takes the foreground from the popup.
    ASSERT_TRUE(other.CreateEx(0, L"", L"Other", WS_POPUP | WS_VISIBLE, RECT{0, 0, 800, 480}, nullptr, 0));
    ui::WaitIdle();
    // Makes sure the popup really lost the front; without this the check after the tick would pass
    // even if nothing had brought it back.
    EXPECT_EQ(::GetForegroundWindow(), other.m_hWnd);
    ui::AdvanceClock(500);
    EXPECT_EQ(::GetForegroundWindow(), run.Window());
    other.DestroyWindow();
}

TEST_F(MessagePopups, ProgramEndClosesAnOpenPopupOnItsNextTick) {
    for (bool question : {false, true}) {
        SCOPED_TRACE(question);
        std::unique_ptr<CNoticePopupDlg> dlg;
        if (question)
            dlg = std::make_unique<CQuestionPopupDlg>();
        else
            dlg = std::make_unique<CMessagePopupDlg>();
        // The popup learns of the program's end only through the run state handed to it here,
        // before it opens.
        dlg->FollowRun(TestProgram().Run);
        ModalRun run(*dlg);
        TestProgram().Run.AppExitRequest = 1;
        ui::AdvanceClock(500);
        EXPECT_EQ(run.Finish(), IDOK);
        EXPECT_EQ(dlg->m_nValue, POPUP_RESULT_NONE);
        // Cleared before the next round, or the question popup would open with the end already
        // requested.
        TestProgram().Run.AppExitRequest = 0;
    }
}

TEST_F(MessagePopups, QuestionClosesWithoutAnswerWhenItsWatchedSerialChanges) {
    std::atomic<uint32_t> serial{7};
    CQuestionPopupDlg dlg;
    // The 7 is the serial the question belongs to. A tick that still finds 7 keeps it open; the 8
    // makes the question out of date, so it closes with no answer instead of a No.
    dlg.CloseWhenChanged(&serial, 7);
    ModalRun run(dlg);
    ui::AdvanceClock(500);
    EXPECT_FALSE(run.Done());
    serial = 8;
    ui::AdvanceClock(500);
    EXPECT_EQ(run.Finish(), IDOK);
    EXPECT_EQ(dlg.m_nValue, POPUP_RESULT_NONE);
}

}  // namespace
