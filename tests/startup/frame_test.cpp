// The frame the starter, the updater and the launcher share: background,
// title and version, the spots in the top corners and the on-screen log.
#include <gtest/gtest.h>

#include <mutex>

#include "companion_fixture.h"
#include "startup/kormast/kormastdlg.h"
#include "startup/updater/updaterdlg.h"

using namespace companiontest;

namespace {

// Checks the frame that the companion dialogs draw, in two ways. The log tests fill dialogs that
// are never shown and read their lines back. The frame tests run the starter's dialog on its own
// thread, catch the texts of a repaint through the text hook and read single pixels of the
// composed screen. They stay on the manual clock and never advance it, so the starter does nothing
// by timeout while they look.
class CompanionLog : public CompanionTest {};
class CompanionFrame : public CompanionTest {};

// The texts drawn while the window repaints.
std::vector<TextDrawRecord> TextsOfRepaint(HWND hwnd) {
    // The hook runs on the thread that paints, the dialog's own, while the test's thread waits
    // here.
    std::mutex lock;
    std::vector<TextDrawRecord> texts;
    SetTextDrawHook([&](const TextDrawRecord& r) {
        std::lock_guard<std::mutex> g(lock);
        texts.push_back(r);
    });
    ::InvalidateRect(hwnd, nullptr, FALSE);
    // The repaint must be over before the hook goes, or its later texts would be missing.
    ui::WaitIdle();
    // The hook holds references to lock and texts, so it must be gone before they leave scope.
    SetTextDrawHook(nullptr);
    std::lock_guard<std::mutex> g(lock);
    return texts;
}

// Gives the first match, or null. The pointer leads into texts, which must outlive it, so don't
// pass a temporary.
const TextDrawRecord* Find(const std::vector<TextDrawRecord>& texts, const std::wstring& text, COLORREF colour) {
    for (const auto& t : texts)
        if (t.text == text && t.color == colour)
            return &t;
    return nullptr;
}

COLORREF ScreenAt(int x, int y) {
    Surface frame;
    ui::ComposeFrame(frame);
    return PixelToColor(frame.Row(y)[x]);
}

TEST_F(CompanionLog, FullLogDropsItsOldestLine) {
    struct Case {
        const char* program;
        std::function<std::vector<CString>(int)> fill;  // adds lines "0".."n-1", gives the log
        int size;
    } cases[] = {
        {"starter",
         [](int n) {
             // A new dialog for each fill, never run modally: its log holds only the lines added
             // here.
             CKormastDlg d;
             for (int i = 0; i < n; ++i)
                 d.AddLogLine(CString(std::to_wstring(i)));
             return d.LogLines();
         },
         KORMAST_LOG_LINES},
        {"updater",
         [](int n) {
             COstrelUpdaterDlg d;
             for (int i = 0; i < n; ++i)
                 d.AddLogLine(CString(std::to_wstring(i)));
             return d.LogLines();
         },
         UPDATER_LOG_LINES},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        auto one = c.fill(1);
        ASSERT_EQ(one.size(), 1u);
        EXPECT_EQ(std::wstring(one[0]), L"0");
        auto full = c.fill(c.size);
        ASSERT_EQ(full.size(), static_cast<std::size_t>(c.size));
        EXPECT_EQ(std::wstring(full.back()), std::to_wstring(c.size - 1));
        // With 20 lines, "0" to "20" are added: "0" drops out, the front is "1" and the back "20".
        auto over = c.fill(c.size + 1);  // the 21st line of the updater is written into line 19
        ASSERT_EQ(over.size(), static_cast<std::size_t>(c.size));
        EXPECT_EQ(std::wstring(over.front()), L"1");
        EXPECT_EQ(std::wstring(over.back()), std::to_wstring(c.size));
    }
}

TEST_F(CompanionFrame, PaintsPictureTitleVersionAndLog) {
    Panel panel;  // no stick: the starter waits
    Running<CKormastDlg> run;
    const auto texts = TextsOfRepaint(run.Hwnd());
    const auto* title = Find(texts, L"Ostrel Manager - System Starter", COMPANION_YELLOW);
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->x, 10);
    EXPECT_EQ(title->y, 5);
    EXPECT_EQ(title->height, 14);
    EXPECT_EQ(title->weight, FW_NORMAL);
    const auto* version = Find(texts, L"V1.3.1", COMPANION_YELLOW);
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->x, 740);
    EXPECT_EQ(version->y, 5);
    const auto* line = Find(texts, L"Wait for HardDisk...", COMPANION_LIGHT_CYAN);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->x, 15);
    EXPECT_EQ(line->y, 30);
    // The splash picture fills the screen behind the texts (not the black of
    // an unfilled bitmap).
    EXPECT_NE(ScreenAt(400, 300), RGB(0, 0, 0));
    EXPECT_TRUE(::IsWindowVisible(run.Hwnd()));
    RECT r;
    ::GetWindowRect(run.Hwnd(), &r);
    EXPECT_EQ(r.right - r.left, SCREEN_WIDTH);
    EXPECT_EQ(r.bottom - r.top, SCREEN_HEIGHT);
    DumpGallery("Kormast");
}

TEST_F(CompanionFrame, WithoutThePictureTheTextsStandOnAnUnfilledFace) {
    Panel panel;
    // Must go before the dialog starts; the Panel constructor has just put it there.
    fs::remove(panel.Host("Flash/OstrelPIDHMI.dll"));
    Running<CKormastDlg> run;
    const auto texts = TextsOfRepaint(run.Hwnd());
    EXPECT_NE(Find(texts, L"Ostrel Manager - System Starter", COMPANION_YELLOW), nullptr);
    EXPECT_EQ(ScreenAt(400, 300), RGB(0, 0, 0));
}

TEST_F(CompanionFrame, TopRightSpotClosesTopLeftSpotStartsTheNextStage) {
    Panel panel;
    panel.Program("Flash/OstrelLaunch.exe");
    // The mark is taken before the dialog runs, so that its starts are counted.
    StartsSince starts;
    Running<CKormastDlg> run;
    EXPECT_EQ(std::wstring(::GetWindowTextString(run.Item(IDC_KORMAST_EXIT))), L"");
    const RECT exit = run.Rect(IDC_KORMAST_EXIT);
    EXPECT_EQ(exit.left, 735);
    EXPECT_EQ(exit.top, 2);
    EXPECT_EQ(exit.right - exit.left, 60);
    EXPECT_EQ(exit.bottom - exit.top, 20);
    ui::Tap(10, 10);  // the Start spot, long before the stick wait is over
    ui::WaitIdle();
    ASSERT_TRUE(panel.WaitStarted(1));
    // The clock has not moved, so the tap alone brought this start.
    EXPECT_EQ(starts.Titles(), std::vector<std::wstring>{L"OstrelLaunch"});
    // Starting the next stage leaves the dialog open; only the next tap ends it.
    EXPECT_FALSE(run.Ended());
    // Just inside the exit spot, which spans 735 to 795 across and 2 to 22 down.
    ui::Tap(790, 20);
    EXPECT_TRUE(run.WaitEnded());
}

}  // namespace
