// The splash window: the picture over the whole screen, closed by its timer,
// the pointer cursor hidden for the object's life.
#include <gtest/gtest.h>

#include <string>

#include "platform/paths.h"
#include "platform/library.h"
#include "platform/ui/gdi.h"
#include "platform/ui/resource.h"
#include "platform/ui/window.h"
#include "tests/platform/ui/manual_clock_test.h"
#include "widgets/splashwnd.h"

namespace {

struct SplashFixture : ManualClockTest {
    void TearDown() override { SetPanelRoot(""); }
};

// Shows a splash in the given panel root and checks where it is, what it
// shows, and that it closes after one second.
void RunSplash(const std::string& root, bool wantPicture) {
    SetPanelRoot(root);
    const int cursorBefore = ::CursorCount();
    {
        CSplashWnd splash;
        EXPECT_EQ(::CursorCount(), cursorBefore - 1);
        splash.Show();
        ui::PumpPending();
        ASSERT_TRUE(::IsWindow(splash.m_hWnd));
        EXPECT_TRUE(::IsWindowVisible(splash.m_hWnd));
        RECT r;
        ::GetWindowRect(splash.m_hWnd, &r);
        EXPECT_EQ(r.left, 0);
        EXPECT_EQ(r.top, 0);
        EXPECT_EQ(r.right, 800);
        EXPECT_EQ(r.bottom, 480);
        HWND picture = ::GetDlgItem(splash.m_hWnd, IDC_SPLASH_PICTURE);
        ASSERT_NE(picture, nullptr);
        // Drawn at once, the decoded picture is given back: the window keeps
        // what it drew.
        EXPECT_EQ(::SendMessage(picture, STM_GETIMAGE, IMAGE_BITMAP, 0), 0);

        Surface frame(800, 480);
        ui::ComposeFrame(frame);
        if (wantPicture) {
            // The screen shows the library's picture pixel for pixel.
            HMODULE lib = LoadLibrary(L"\\Flash\\OstrelPIDHMI.dll");
            ASSERT_NE(lib, nullptr);
            auto want = static_cast<HBITMAP>(LoadImage(lib, L"IDB_BITMAP_SPLASH", IMAGE_BITMAP, 0, 0, 0));
            ASSERT_NE(want, nullptr);
            ASSERT_EQ(want->surface.Pixels().size(), frame.Pixels().size());
            std::size_t differ = 0;
            for (std::size_t i = 0; i < frame.Pixels().size(); ++i)
                differ += (frame.Pixels()[i] & 0xFFFFFFu) != (want->surface.Pixels()[i] & 0xFFFFFFu);
            EXPECT_EQ(differ, 0u);
            DeleteObject(want);
            FreeLibrary(lib);
        } else {
            // An empty window of one colour.
            std::size_t differ = 0;
            for (std::uint32_t p : frame.Pixels())
                differ += p != frame.Pixels()[0];
            EXPECT_EQ(differ, 0u);
        }

        ui::AdvanceClock(990);
        ui::PumpPending();
        EXPECT_TRUE(::IsWindow(splash.m_hWnd));
        Surface later(800, 480);
        ui::ComposeFrame(later);
        EXPECT_TRUE(later.Pixels() == frame.Pixels()) << "the splash shows the same for its second";
        ui::AdvanceClock(20);
        ui::PumpPending();
        EXPECT_FALSE(::IsWindow(splash.m_hWnd));
        // Still hidden after the window has gone: only the object shows it again.
        EXPECT_EQ(::CursorCount(), cursorBefore - 1);
    }
    EXPECT_EQ(::CursorCount(), cursorBefore);
}

TEST_F(SplashFixture, ShowsThePictureFullScreenForOneSecond) {
    RunSplash(std::string(OSTREL_BINARY_DIR) + "/test-panels/splash", true);
}

TEST_F(SplashFixture, WithoutTheLibraryTheWindowIsEmpty) {
    RunSplash(std::string(OSTREL_BINARY_DIR) + "/test-panels/no-such-panel", false);
}

// The main screen is built and shown while the splash is up: the splash
// stays in front for its second, then the main screen is seen; while it is
// wholly covered it holds no surface of its own.
TEST_F(SplashFixture, StaysInFrontOfTheMainScreenForItsSecond) {
    SetPanelRoot(std::string(OSTREL_BINARY_DIR) + "/test-panels/splash");
    const std::size_t before = ui::WindowSurfaceBytes();
    CSplashWnd splash;
    splash.Show();
    ui::PumpPending();
    Surface frame;
    ui::ComposeFrame(frame);
    const std::uint32_t splashPixel = frame.Row(240)[400];
    CWnd main;
    ASSERT_TRUE(main.CreateEx(0, L"", L"Main", WS_POPUP | WS_VISIBLE, RECT{0, 0, 800, 480}, nullptr, 0));
    ui::PumpPending();
    ui::ComposeFrame(frame);
    EXPECT_EQ(frame.Row(240)[400], splashPixel);
    EXPECT_EQ(ui::WindowSurfaceBytes() - before, 800u * 480 * 4) << "the splash's surface only";
    const std::uint32_t mainFace = ColorToPixel(GetSysColor(COLOR_BTNFACE));
    ASSERT_NE(splashPixel, mainFace);
    ui::AdvanceClock(1010);
    ui::PumpPending();
    EXPECT_FALSE(::IsWindow(splash.m_hWnd));
    ui::ComposeFrame(frame);
    EXPECT_EQ(frame.Row(240)[400], mainFace) << "the main screen, once the splash has gone";
    main.DestroyWindow();
}

TEST_F(SplashFixture, ObjectDestroyedBeforeTheTimerClosesTheWindow) {
    SetPanelRoot(std::string(OSTREL_BINARY_DIR) + "/test-panels/splash");
    const int cursorBefore = ::CursorCount();
    HWND h = nullptr;
    {
        CSplashWnd splash;
        splash.Show();
        h = splash.m_hWnd;
        ASSERT_TRUE(::IsWindow(h));
    }
    EXPECT_FALSE(::IsWindow(h));
    EXPECT_EQ(::CursorCount(), cursorBefore);
    ui::AdvanceClock(1100);  // no timer of a gone window fires
    ui::PumpPending();
}

}  // namespace
