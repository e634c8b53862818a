// SIGTERM to the FTP server while its tray menu is open: the menu closes, the
// window closes as Exit would close it, the engine stops and the tray icon
// goes.
//
// Ending is for good in a process (nothing opens again once the end signal
// has been taken), so this program holds this one test.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "ftpserver/ftpengine.h"
#include "ftpserver/ftpwindow.h"
#include "platform/process.h"
#include "platform/ui/menu.h"
#include "platform/ui/window.h"
#include "tests/ftpserver/ftp_test_support.h"
#include "tests/support/wait_for.h"

namespace {

using testsupport::WaitFor;

void Settle() {
    for (int i = 0; i < 3; ++i)
        ui::WaitIdle();
}

TEST(FtpEndSignal, ClosesTheOpenTrayMenuAndEndsTheProgram) {
    ftptest::TempPanel panel;
    ui::InitClock(true);
    ftp::FtpConfig cfg;
    cfg.bindAddress = "127.0.0.1";
    ftp::FtpConfigure(cfg);
    auto dlg = std::make_unique<ftp::CDalFtpSvrDlg>(nullptr, 0);  // a port the system chooses
    std::atomic<INT_PTR> result{-99};
    std::atomic<bool> ended{false};
    std::thread runner([&] {
        result = dlg->DoModal();
        ended = true;
    });
    HWND hwnd = nullptr;
    const auto steps = [&] {
        ASSERT_TRUE(WaitFor([&] {
            hwnd = ::FindWindow(nullptr, L"DalFtpSvr");
            return hwnd && hwnd != HWND_FOREIGN;
        }));
        Settle();
        ui::AdvanceClock(ftp::kHideDelayMs);
        auto icons = ui::TrayIcons();
        ASSERT_EQ(icons.size(), 1u);
        const POINT at{(icons[0].rect.left + icons[0].rect.right) / 2, (icons[0].rect.top + icons[0].rect.bottom) / 2};
        // Touch and hold on the icon: the context menu.
        ui::InjectPointer(ui::Pointer::Down, at.x, at.y);
        Settle();
        ui::AdvanceClock(ui::kTrayHoldMs);
        Settle();
        ui::InjectPointer(ui::Pointer::Up, at.x, at.y);
        Settle();
        const HWND menu = ui::ActivePopupMenu();
        ASSERT_NE(menu, nullptr);

        ::kill(::getpid(), SIGTERM);
        EXPECT_TRUE(WaitFor([&] { return ended.load(); }));
        EXPECT_EQ(ui::ActivePopupMenu(), nullptr);
        EXPECT_FALSE(::IsWindow(menu));
        EXPECT_FALSE(::IsWindow(hwnd));
        EXPECT_EQ(result.load(), IDCANCEL);
        EXPECT_TRUE(ui::TrayIcons().empty());
        EXPECT_FALSE(ftp::FtpRunning());
        EXPECT_FALSE(FindWindowTitle(L"DalFtpSvr"));
    };
    steps();
    if (!ended) {
        // The test failed: the menu and the window are closed as an operator would.
        if (HWND menu = ui::ActivePopupMenu())
            ::PostMessage(menu, WM_KEYDOWN, VK_ESCAPE, 0);
        WaitFor([&] { return ui::ActivePopupMenu() == nullptr; }, std::chrono::milliseconds(2000));
        if (::IsWindow(hwnd))
            ::PostMessage(hwnd, WM_CLOSE, 0, 0);
    }
    runner.join();
    dlg.reset();
}

}  // namespace
