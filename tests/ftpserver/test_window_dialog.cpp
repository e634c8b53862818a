// The server's window driven on the headless display: the dialog runs
// modally on a thread of its own, the test touches its buttons, its tray icon
// and menu and the boxes it opens, and moves the manual clock.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "ftp_test_support.h"
#include "ftpserver/ftpapp.h"
#include "ftpserver/ftpengine.h"
#include "ftpserver/ftpwindow.h"
#include "platform/cp1252.h"
#include "platform/process.h"
#include "platform/ui/msgbox.h"

namespace {

// Waits for idle three times, so that messages posted while one round is handled get further
// rounds to be handled in.
void Settle() {
    for (int i = 0; i < 3; ++i)
        ui::WaitIdle();
}

POINT Centre(HWND w) {
    RECT r;
    ::GetWindowRect(w, &r);
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// Touches the middle of the window through the display's pointer input, in screen coordinates, as
// a user would. The window therefore has to be visible and enabled for the touch to work it.
void TapWindow(HWND w) {
    POINT p = Centre(w);
    ui::Tap(p.x, p.y);
    Settle();
}

// The top-level window of this process in front with this title.
HWND WaitForWindow(LPCTSTR title) {
    HWND top = nullptr;
    // Each poll settles first and then looks at the foreground window again, since a box opened by
    // the dialog's thread can come up at a later moment.
    testsupport::WaitFor([&] {
        Settle();
        top = ::GetForegroundWindow();
        return top && ::GetWindowTextString(top) == title;
    });
    // The title is checked once more because the wait can also end without success, with some
    // other window left in top; the caller then gets null.
    return top && ::GetWindowTextString(top) == title ? top : nullptr;
}

std::string Text(HWND w) {
    return WideToCp1252(static_cast<LPCTSTR>(::GetWindowTextString(w)));
}

// Runs the dialog on its own thread and works it from the test's thread. SetUp() sets the clock
// and configuration, the test calls Open() when it is ready, and TearDown() ends whatever is still
// running. A test that needs a particular port sets it before Open().
class FtpWindowTest : public ::testing::Test {
protected:
    ftptest::TempPanel panel;
    uint16_t port = 0;  // 0: the system chooses a free one, which Open() reads back
    std::unique_ptr<ftp::CDalFtpSvrDlg> dlg;
    std::thread thread;
    // Written by the dialog's thread, hence atomic. The start value differs from IDOK, so a dialog
    // that has not returned cannot pass for one that ended normally.
    std::atomic<INT_PTR> result{-99};
    std::atomic<bool> ended{false};
    HWND hwnd = nullptr;

    void SetUp() override {
        ui::InitClock(true);
        ftp::FtpConfig cfg;
        // Loopback keeps the server on this machine and gives the address texts checked below a
        // fixed value. The configuration is set before Open(), because opening the dialog starts
        // the engine.
        cfg.bindAddress = "127.0.0.1";
        ftp::FtpConfigure(cfg);
    }
    void Open() {
        dlg = std::make_unique<ftp::CDalFtpSvrDlg>(nullptr, port);
        thread = std::thread([this] {
            // DoModal() returns only when the dialog ends. The result is stored before the flag,
            // so whoever sees ended set can also read the result.
            result = dlg->DoModal();
            ended = true;
        });
        testsupport::WaitFor([this] {
            HWND h = ::FindWindow(nullptr, L"DalFtpSvr");
            // A null or HWND_FOREIGN answer keeps the wait going; hwnd takes only a handle that
            // can be used for the later item lookups and messages.
            if (h && h != HWND_FOREIGN)
                hwnd = h;
            return hwnd != nullptr;
        });
        ASSERT_NE(hwnd, nullptr);
        Settle();
        // With port 0 the real port is known only once the engine listens. A port chosen by the
        // test is left alone, as the engine may have failed to open it.
        if (port == 0)
            port = ftp::FtpProcessEngine().ListeningPort();
    }
    void TearDown() override {
        // Tests that end the program themselves have joined the thread already. Otherwise WM_CLOSE
        // is posted to a dialog still open, and the join comes before the dialog object is
        // released, because DoModal() runs on that object.
        if (thread.joinable()) {
            if (!ended && ::IsWindow(hwnd))
                ::PostMessage(hwnd, WM_CLOSE, 0, 0);
            thread.join();
        }
        dlg.reset();
    }
    HWND Item(int id) const { return ::GetDlgItem(hwnd, id); }
    std::string Log() const { return Text(Item(ftp::IDC_EDIT_LOG)); }
    void Click(int id) { TapWindow(Item(id)); }
    void ShowFromTray() {
        // There must be exactly one icon, as the touch goes to the centre of the first. A short
        // touch on it brings the window back.
        auto icons = ui::TrayIcons();
        ASSERT_EQ(icons.size(), 1u);
        ui::Tap((icons[0].rect.left + icons[0].rect.right) / 2, (icons[0].rect.top + icons[0].rect.bottom) / 2);
        Settle();
        ASSERT_TRUE(::IsWindowVisible(hwnd));
    }
};

TEST_F(FtpWindowTest, OpensHidesAfterHalfASecondAndLivesInTheTray) {
    Open();
    EXPECT_TRUE(ftp::FtpRunning());
    EXPECT_EQ(ftp::FtpProcessEngine().ListeningPort(), port);
    EXPECT_TRUE(::IsWindowVisible(hwnd)) << "the modal loop shows it once idle";
    // Stops 20 ms short of the delay, at 480 of 500 ms, and then moves the last 20, so that hiding
    // too early shows up as well as hiding too late.
    ui::AdvanceClock(ftp::kHideDelayMs - 20);
    EXPECT_TRUE(::IsWindowVisible(hwnd));
    ui::AdvanceClock(20);
    Settle();
    EXPECT_FALSE(::IsWindowVisible(hwnd)) << "hidden 500 ms after opening";
    ui::AdvanceClock(2000);
    EXPECT_FALSE(::IsWindowVisible(hwnd)) << "a one-shot timer";
    EXPECT_TRUE(FindWindowTitle(L"DalFtpSvr")) << "the launcher finds the hidden window";

    auto icons = ui::TrayIcons();
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0].id, ftp::TRAY_ICON_ID);
    EXPECT_EQ(icons[0].callbackMessage, 0x401u);
    EXPECT_EQ(icons[0].tip, L"DalFtpSvr");

    EXPECT_EQ(Text(Item(ftp::IDC_STATIC_IP)), "127.0.0.1");
    EXPECT_EQ(Text(Item(ftp::IDC_EDIT_PORT)), std::to_string(port));
    // Every entry carries its line break in front, so the log starts with one and has none at the
    // end. No client has connected yet, so these are the only lines.
    EXPECT_EQ(Log(), "\r\nDalFtpSvr setup (127.0.0.1)\r\nDalFtpSvr started.");
    EXPECT_FALSE(::IsWindowEnabled(Item(ftp::IDC_BTN_START)));
    EXPECT_TRUE(::IsWindowEnabled(Item(ftp::IDC_BTN_STOP)));
    EXPECT_EQ(Text(Item(ftp::IDC_BTN_START)), "&Start");
    EXPECT_EQ(Text(Item(ftp::IDC_BTN_STOP)), "S&top");
    EXPECT_EQ(Text(Item(ftp::IDC_BTN_MINIMIZE)), "&Minimize");
    EXPECT_EQ(Text(Item(ftp::IDC_BTN_UNINSTALL)), "UnInstall");

    ShowFromTray();  // a touch on the icon shows the window
    Click(ftp::IDC_BTN_MINIMIZE);
    EXPECT_FALSE(::IsWindowVisible(hwnd));
    EXPECT_EQ(ftp::FtpProcessEngine().LiveSessions(), 0);
    EXPECT_NE(panel.Read("StorageCard/LogFiles/FtpSrv.log").find("\r\n: [IP=127.0.0.1]"), std::string::npos);
}

TEST_F(FtpWindowTest, StartAndStopButtonsAndTheLogOfEngineLines) {
    Open();
    {
        ftptest::Client c(port);
        EXPECT_EQ(c.Line(), "220 DalFtpSvr (V1.3.01).");
    }
    // Polls because the line arrives from another thread: the accept thread posts it, and the
    // dialog's thread adds it to the log when it handles the message.
    EXPECT_TRUE(testsupport::WaitFor([this] {
        Settle();
        return Log().find("\r\naccepting(1)") != std::string::npos;
    })) << "posted from the accept thread";

    ShowFromTray();
    std::string before = Log();
    ::SendMessage(Item(ftp::IDC_BTN_START), BM_CLICK, 0, 0);  // disabled for touches: the engine runs
    Settle();
    EXPECT_EQ(Log(), before + "\r\nDalFtpSvr started.") << "Start while running only adds the line";

    ::SetWindowText(Item(ftp::IDC_EDIT_PORT), L"2121");  // the field is never read
    Click(ftp::IDC_BTN_STOP);
    EXPECT_FALSE(ftp::FtpRunning());
    EXPECT_TRUE(::IsWindowEnabled(Item(ftp::IDC_BTN_START)));
    EXPECT_FALSE(::IsWindowEnabled(Item(ftp::IDC_BTN_STOP)));
    // The focus moves to the button that can be used next, since the one just touched is now
    // disabled.
    EXPECT_EQ(::GetFocus(), Item(ftp::IDC_BTN_START));
    Click(ftp::IDC_BTN_START);
    EXPECT_TRUE(ftp::FtpRunning());
    EXPECT_FALSE(::IsWindowEnabled(Item(ftp::IDC_BTN_START)));
    EXPECT_EQ(::GetFocus(), Item(ftp::IDC_BTN_STOP));
    // The dialog was built with port 0, yet the restart listens on the port chosen at first:
    // neither a new one nor the 2121 written into the field.
    EXPECT_EQ(ftp::FtpProcessEngine().ListeningPort(), port);
    ftptest::Client again(port);
    EXPECT_EQ(again.Line(), "220 DalFtpSvr (V1.3.01).");
    const std::string log = Log();
    EXPECT_NE(log.find("\r\nDalFtpSvr stopped.\r\nDalFtpSvr started."), std::string::npos);
}

TEST_F(FtpWindowTest, LogKeepsAbout200LinesTheNewestInArrivalOrder) {
    Open();
    std::vector<std::thread> threads;
    // Four threads with 100 lines each give 400 lines, well above the limit, so old lines have to
    // be dropped while new ones come in from several threads.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 100; ++i)
                ftp::LogToWindow("\r\nline " + std::to_string(t) + "." + std::to_string(i));
        });
    for (auto& th : threads)
        th.join();
    Settle();
    HWND edit = Item(ftp::IDC_EDIT_LOG);
    EXPECT_EQ(::SendMessage(edit, EM_GETLINECOUNT, 0, 0), ftp::CDalFtpSvrDlg::kMaxLogLines);
    const std::string text = Log();
    std::vector<int> lastSeen(4, -1);
    int shown = 0;
    // Stepping over the two characters of the line break keeps the search from finding the same
    // line again.
    for (size_t pos = 0; (pos = text.find("\r\nline ", pos)) != std::string::npos; pos += 2) {
        int t = 0, i = 0;
        ASSERT_EQ(std::sscanf(text.c_str() + pos, "\r\nline %d.%d", &t, &i), 2);
        EXPECT_GT(i, lastSeen[static_cast<size_t>(t)]) << "each thread's lines in order";
        lastSeen[static_cast<size_t>(t)] = i;
        ++shown;
    }
    EXPECT_EQ(shown, ftp::CDalFtpSvrDlg::kMaxLogLines - 1);  // behind the first, partial line
    // The threads mix freely, but the last line to arrive must be the last of some thread, and
    // each thread's last line has number 99.
    EXPECT_EQ(text.substr(text.size() - 3), ".99") << "the newest line stays";
    EXPECT_EQ(text.find("DalFtpSvr setup"), std::string::npos) << "the oldest went first";
}

TEST_F(FtpWindowTest, AStartThatFailsAtOpeningIsLoggedInOrder) {
    // The port the dialog is given is one a listener of the test holds.
    int blocker = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(blocker, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(blocker, 1), 0);
    socklen_t len = sizeof a;
    // The blocker was bound with port 0, so the number the system chose is read back here. It is
    // then given to the dialog, whose own bind has to fail.
    ASSERT_EQ(getsockname(blocker, reinterpret_cast<sockaddr*>(&a), &len), 0);
    port = ntohs(a.sin_port);
    Open();
    // A reverse search limited to position 0 tests whether the log starts with this text: the
    // failure stands ahead of the setup line.
    EXPECT_EQ(Log().rfind("\r\nbind failed(", 0), 0u) << Log();
    EXPECT_NE(Log().find(")\r\nDalFtpSvr setup (127.0.0.1)\r\nDalFtpSvr started."), std::string::npos);
    // No stop was requested: the buttons show a running engine; Stop, then Start retries.
    EXPECT_FALSE(::IsWindowEnabled(Item(ftp::IDC_BTN_START)));
    EXPECT_TRUE(::IsWindowEnabled(Item(ftp::IDC_BTN_STOP)));
    // Releasing the port is what lets the restart succeed below; Stop comes first because Start is
    // disabled until then.
    close(blocker);
    ShowFromTray();
    Click(ftp::IDC_BTN_STOP);
    Click(ftp::IDC_BTN_START);
    EXPECT_EQ(ftp::FtpProcessEngine().ListeningPort(), port);
}

TEST_F(FtpWindowTest, TrayMenuMenu1BoxAndExitEndsTheProgram) {
    Open();
    ui::AdvanceClock(ftp::kHideDelayMs);
    auto icons = ui::TrayIcons();
    ASSERT_EQ(icons.size(), 1u);
    const POINT at{(icons[0].rect.left + icons[0].rect.right) / 2, (icons[0].rect.top + icons[0].rect.bottom) / 2};
    // Opens the context menu by a long touch: press, let the hold time pass with the pointer down,
    // then release. The release must not choose anything, as the menu is returned still open.
    auto openMenu = [&]() -> HWND {
        ui::InjectPointer(ui::Pointer::Down, at.x, at.y);
        Settle();
        ui::AdvanceClock(ui::kTrayHoldMs);  // touch and hold: the context menu
        Settle();
        ui::InjectPointer(ui::Pointer::Up, at.x, at.y);
        Settle();
        return ui::ActivePopupMenu();
    };
    HWND menu = openMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_FALSE(::IsWindowVisible(hwnd)) << "the menu opens over the hidden window";
    RECT mr;
    ::GetWindowRect(menu, &mr);
    EXPECT_EQ(mr.bottom, at.y) << "its bottom edge at the touch";
    EXPECT_LE(mr.left, at.x);
    RECT client;
    ::GetClientRect(menu, &client);
    // The menu has two rows, so a quarter and three quarters of its height are their middles: with
    // a height of 40, 10 and 30. Touches need screen coordinates, hence the conversion.
    POINT row0{client.right / 2, client.bottom / 4}, row1{client.right / 2, client.bottom * 3 / 4};
    ::ClientToScreen(menu, &row0);
    ::ClientToScreen(menu, &row1);

    ui::Tap(row0.x, row0.y);  // "Menu1"
    Settle();
    EXPECT_EQ(ui::ActivePopupMenu(), nullptr);
    HWND box = WaitForWindow(L"DalFtpSvr");
    ASSERT_NE(box, nullptr);
    // The box has the same title as the main window, so finding the title alone does not prove
    // that a box opened.
    ASSERT_NE(box, hwnd);
    bool textShown = false;
    for (HWND c : ::GetChildren(box))
        textShown |= Text(c) == "You have Clicked Menu1";
    EXPECT_TRUE(textShown);
    TapWindow(::GetDlgItem(box, IDOK));
    EXPECT_FALSE(::IsWindow(box));
    EXPECT_FALSE(ended);

    menu = openMenu();
    ASSERT_NE(menu, nullptr);
    ui::Tap(at.x - 300, at.y - 200);  // a touch outside leaves the menu
    Settle();
    EXPECT_EQ(ui::ActivePopupMenu(), nullptr);
    EXPECT_FALSE(ended);

    menu = openMenu();
    ASSERT_NE(menu, nullptr);
    // The point worked out from the first menu still fits, because each menu is opened by a touch
    // at the same place.
    ui::Tap(row1.x, row1.y);  // "Exit"
    // Returns once DoModal() has ended, so the checks below see the final state. TearDown() then
    // finds nothing left to join.
    thread.join();
    EXPECT_EQ(result.load(), IDOK);
    EXPECT_TRUE(ui::TrayIcons().empty());
    EXPECT_FALSE(ftp::FtpRunning());
    EXPECT_FALSE(FindWindowTitle(L"DalFtpSvr"));
}

TEST_F(FtpWindowTest, UninstallAsksAndYesEndsTheProgram) {
    Open();
    // Stays connected through both answers to the question, so the test can see that No leaves the
    // engine running and that Yes closes the connection.
    ftptest::Client client(port);
    EXPECT_EQ(client.Line(), "220 DalFtpSvr (V1.3.01).");
    ShowFromTray();
    Click(ftp::IDC_BTN_UNINSTALL);
    HWND box = WaitForWindow(L"Uninstall");
    ASSERT_NE(box, nullptr);
    bool textShown = false;
    for (HWND c : ::GetChildren(box))
        textShown |= Text(c) == "Uninstall this application?";
    EXPECT_TRUE(textShown);
    TapWindow(::GetDlgItem(box, IDNO));
    EXPECT_FALSE(::IsWindow(box));
    EXPECT_FALSE(ended);
    EXPECT_TRUE(ftp::FtpRunning());

    Click(ftp::IDC_BTN_UNINSTALL);
    box = WaitForWindow(L"Uninstall");
    ASSERT_NE(box, nullptr);
    TapWindow(::GetDlgItem(box, IDYES));
    thread.join();
    EXPECT_EQ(result.load(), IDOK);
    EXPECT_FALSE(ftp::FtpRunning());
    EXPECT_TRUE(client.ClosedWithin(3000)) << "ending the program closes every connection";
    EXPECT_TRUE(ui::TrayIcons().empty());
    EXPECT_FALSE(FindWindowTitle(L"DalFtpSvr"));
}

TEST(FtpProgram, WithoutAStorageCardEndsAtOnceWithoutATrayIcon) {
    ftptest::TempPanel panel;
    // The card's folder is removed before the program starts. InitInstance() must then refuse
    // without leaving an icon, a window or a new folder behind.
    std::filesystem::remove_all(panel.Card());
    ftp::CDalFtpSvrApp app;
    EXPECT_FALSE(app.InitInstance());
    EXPECT_TRUE(ui::TrayIcons().empty());
    EXPECT_FALSE(::FindWindow(nullptr, L"DalFtpSvr"));
    EXPECT_FALSE(std::filesystem::exists(panel.Card())) << "no folder made";
}

}  // namespace
