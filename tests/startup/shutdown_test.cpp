// The shutdown screen: its text with the shadow, Restart and its wait for
// the old main program's end, the hidden Update button.
#include <gtest/gtest.h>

#include <mutex>

#include "companion_fixture.h"
#include "platform/files.h"
#include "platform/instance.h"
#include "platform/process.h"
#include "startup/shutdown/shutdowndlg.h"

using namespace companiontest;

namespace {

// Runs the shutdown dialog on a simulated panel with a clock the tests move by hand, so its delays
// are checked to within 10 ms without real waiting. The Restart tests first set up the main
// program's state: a named mutex stands for its lock, a published title for its window. With the
// lock alone Restart waits, with the window shown it starts nothing and closes, and once the lock
// is gone it starts the program and closes later.
class Shutdown : public CompanionTest {};

TEST_F(Shutdown, BlueScreenWithShadowedTextAndTwoButtons) {
    Panel panel;
    std::mutex lock;
    std::vector<TextDrawRecord> texts;
    // Hooked before the dialog exists, so that its first paint is recorded too.
    SetTextDrawHook([&](const TextDrawRecord& r) {
        std::lock_guard<std::mutex> g(lock);
        texts.push_back(r);
    });
    Running<COstrelShutdownDlg> run;
    ::InvalidateRect(run.Hwnd(), nullptr, FALSE);
    ui::WaitIdle();
    // Unhooked once drawing has settled: the code below reads texts without the lock, and the hook
    // holds references to locals of this test.
    SetTextDrawHook(nullptr);
    EXPECT_EQ(std::wstring(::GetWindowTextString(run.Hwnd())), L"OstrelShutdown.exe");
    std::vector<std::tuple<int, int, COLORREF>> message;
    for (const auto& t : texts)
        if (t.text == L"OSTREL IS READY TO SHUTDOWN") {
            message.emplace_back(t.x, t.y, t.color);
            EXPECT_EQ(t.height, 32);
            EXPECT_EQ(t.weight, FW_NORMAL);
        }
    // The first paint and the forced one can each add a pair, so only the last two records are
    // compared.
    ASSERT_GE(message.size(), 2u);
    // The black copy first, two pixels down and right: the yellow one's shadow.
    EXPECT_EQ(message[message.size() - 2], std::make_tuple(142, 202, COLORREF{0}));
    EXPECT_EQ(message.back(), std::make_tuple(140, 200, SHUTDOWN_YELLOW));
    Surface frame;
    ui::ComposeFrame(frame);
    EXPECT_EQ(PixelToColor(frame.Row(20)[20]), SHUTDOWN_BLUE);
    EXPECT_FALSE(::IsWindowVisible(run.Item(IDC_SHUTDOWN_UPDATE)));
    EXPECT_TRUE(::IsWindowVisible(run.Item(IDC_SHUTDOWN_RESTART)));
    EXPECT_TRUE(::IsWindowVisible(run.Item(IDC_SHUTDOWN_EXIT)));
    const RECT restart = run.Rect(IDC_SHUTDOWN_RESTART);
    EXPECT_EQ(restart.left, 350);
    EXPECT_EQ(restart.top, 370);
    EXPECT_EQ(std::wstring(::GetWindowTextString(run.Item(IDC_SHUTDOWN_RESTART))), L"Restart");
    DumpGallery("OstrelShutdown");
    run.TapItem(IDC_SHUTDOWN_EXIT);
    EXPECT_TRUE(run.WaitEnded());
}

TEST_F(Shutdown, RestartWaitsForTheOldMainProgramToEndThenStartsItOnce) {
    Panel panel;
    panel.Program("Flash/Ostrel.exe");
    StartsSince starts;
    // The old main program is tearing down: its window is gone, its lock held.
    HANDLE old = CreateMutex(nullptr, FALSE, L"Ostrel Manager");
    ASSERT_NE(old, nullptr);
    Running<COstrelShutdownDlg> run;
    run.TapItem(IDC_SHUTDOWN_RESTART);
    EXPECT_FALSE(::IsWindowEnabled(run.Item(IDC_SHUTDOWN_RESTART)));
    ui::AdvanceClock(2000);
    EXPECT_TRUE(starts.Records().empty()) << "not while the old program still holds its lock";
    EXPECT_FALSE(run.Ended());
    run.TapItem(IDC_SHUTDOWN_RESTART);  // disabled: nothing
    CloseHandle(old);                   // the old program has ended
    // Closing the last handle destroys the mutex, and one wait step must be enough for the dialog
    // to notice.
    ui::AdvanceClock(SHUTDOWN_WAIT_STEP_MS);
    ASSERT_EQ(starts.Titles(), std::vector<std::wstring>{L"Ostrel"});
    EXPECT_EQ(std::wstring(starts.Records()[0].path), L"\\Flash\\Ostrel.exe");
    ASSERT_TRUE(panel.WaitStarted(1));
    EXPECT_EQ(panel.Started(), std::vector<std::string>{"Ostrel.exe 1 "});
    // The closing delay counts from the program's start, not from the tap, which is already more
    // than 2000 ms back.
    ui::AdvanceClock(SHUTDOWN_CLOSE_MS - 10);
    EXPECT_FALSE(run.Ended());
    ui::AdvanceClock(10);
    EXPECT_TRUE(run.WaitEnded());
    EXPECT_EQ(starts.Records().size(), 1u);
}

TEST_F(Shutdown, RestartWhileTheMainProgramShowsItsWindowStartsNothing) {
    Panel panel;
    panel.Program("Flash/Ostrel.exe");
    StartsSince starts;
    HANDLE running = CreateMutex(nullptr, FALSE, L"Ostrel Manager");
    const int shown = PublishWindowTitle(L"Ostrel");
    Running<COstrelShutdownDlg> run;
    run.TapItem(IDC_SHUTDOWN_RESTART);
    // The lock is held here as well, but the shown window decides: no waiting, just the closing
    // delay from the tap.
    ui::AdvanceClock(SHUTDOWN_CLOSE_MS);
    EXPECT_TRUE(run.WaitEnded());
    EXPECT_TRUE(starts.Records().empty());
    WithdrawWindowTitle(shown);
    CloseHandle(running);
}

}  // namespace
