// The buffered DC, cursor counts and the wait cursor, window ordering and
// bringing a window to the front, and timers of a popup on its own thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/ui/wndobjects.h"
#include "platform/ui/buffereddc.h"
#include "platform/ui/window.h"
#include "tests/platform/ui/manual_clock_test.h"

namespace {

// Gives these tests the manual clock and emptied queue of ManualClockTest under a suite name of
// their own.
class Painted : public ManualClockTest {};

constexpr COLORREF kRed = RGB(200, 0, 0), kGreen = RGB(0, 160, 0), kBlue = RGB(0, 0, 200);

// Composes a whole new frame on each call, so it reads the state after the last pump. The point is
// in screen coordinates and indexes the row directly, so it must lie on the frame; callers add the
// window's origin to a client position.
COLORREF ScreenAt(int x, int y) {
    Surface f;
    ui::ComposeFrame(f);
    return PixelToColor(f.Row(y)[x]);
}

// Paints its background, then a square through a buffered DC.
class Buffered : public CWnd {
public:
    BOOL copyBackground = TRUE;
    bool useRect = true;
    // The order matters: the red fill comes before the buffer is made, because copying the
    // background picks it up, and the blue background colour is set by then because the buffer is
    // filled with it when nothing is copied. As buf is declared after dc, it closes first and can
    // still write to the paint DC.
    void OnPaint() {
        CPaintDC dc(this);
        dc.FillSolidRect(0, 0, 400, 300, kRed);
        dc.SetBkColor(kBlue);
        const RECT area{50, 50, 150, 150};
        CBufferedDC buf(&dc, useRect ? &area : nullptr, copyBackground);
        buf.FillSolidRect(60, 60, 20, 20, kGreen);  // the paint DC's coordinates
        // Nothing of this reaches the window before the buffered DC closes.
        EXPECT_EQ(dc.GetPixel(65, 65), kRed);
    }
    // Reports the background as erased, so the only colours on the window are those OnPaint puts
    // there.
    BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(Buffered, CWnd)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

TEST_F(Painted, BufferedDcDrawsInThePaintDcsCoordinatesAndCopiesOnce) {
    struct Case {
        const char* name;
        BOOL copy;
        bool rect;
        COLORREF around;  // inside the buffer's rectangle, outside the square
    };
    const Case cases[] = {
        {"copying the background", TRUE, true, kRed},
        {"filled with the paint DC's background colour", FALSE, true, kBlue},
    };
    // The three points tell the areas apart in client coordinates: 65 lies in the square (60 to
    // 80), 120 in the buffer (50 to 150) but outside the square, and 200 outside the buffer. The
    // 100 added is the window's origin.
    for (const auto& c : cases) {
        Buffered w;
        w.copyBackground = c.copy;
        w.useRect = c.rect;
        ASSERT_TRUE(w.CreateEx(0, L"", L"", WS_POPUP | WS_VISIBLE, RECT{100, 100, 500, 400}, nullptr, 0));
        ui::PumpPending();
        EXPECT_EQ(ScreenAt(100 + 65, 100 + 65), kGreen) << c.name;
        EXPECT_EQ(ScreenAt(100 + 120, 100 + 120), c.around) << c.name;
        EXPECT_EQ(ScreenAt(100 + 200, 100 + 200), kRed) << c.name << ": outside the buffer";
        w.DestroyWindow();
    }
    // Without a rectangle: the paint DC's clip box (here the invalidated part).
    Buffered w;
    w.useRect = false;
    w.copyBackground = FALSE;
    ASSERT_TRUE(w.CreateEx(0, L"", L"", WS_POPUP | WS_VISIBLE, RECT{100, 100, 500, 400}, nullptr, 0));
    ui::PumpPending();
    // Client point (300, 200) is outside the 50 to 150 rectangle used above, so blue here can only
    // come from a buffer that took its size from the clip box.
    EXPECT_EQ(ScreenAt(100 + 300, 100 + 200), kBlue) << "the whole client area was the buffer";
    w.DestroyWindow();
}

TEST(Cursor, ShowCountsAndWaitCursorsReturnToWhereTheyWere) {
    // All counts are compared with this starting value, so the test does not depend on what the
    // count was before it.
    const int start = ::CursorCount();
    EXPECT_EQ(::ShowCursor(FALSE), start - 1);  // the splash
    EXPECT_EQ(::ShowCursor(TRUE), start);       // a device screen opening
    EXPECT_EQ(::ShowCursor(FALSE), start - 1);  // its end of initialisation
    EXPECT_EQ(::ShowCursor(TRUE), start);
    ASSERT_FALSE(::IsWaitCursor());
    {
        CWinApp app;
        // On the heap so that it can end before the wait opened after it; wait cursors need not
        // close in reverse order.
        CWaitCursor* outer = new CWaitCursor;
        app.BeginWaitCursor();
        EXPECT_TRUE(::IsWaitCursor());
        delete outer;  // the first one ends first
        EXPECT_TRUE(::IsWaitCursor()) << "the application's wait cursor is still open";
        app.EndWaitCursor();
        EXPECT_FALSE(::IsWaitCursor());
        app.EndWaitCursor();  // one too many: nothing below where it began
        CWaitCursor inner;
        EXPECT_TRUE(::IsWaitCursor());
        app.BeginWaitCursor();  // left open: ended with the application object
    }
    // Leaving the block destroys inner first and app second, so the wait still open at that point
    // is the one app began.
    EXPECT_FALSE(::IsWaitCursor());
    // Setting the wait shape directly, with no wait object open, counts as a wait cursor too.
    HCURSOR old = ::SetCursor(::LoadCursor(nullptr, IDC_WAIT));
    EXPECT_TRUE(::IsWaitCursor());
    ::SetCursor(old);
    EXPECT_FALSE(::IsWaitCursor());
    EXPECT_EQ(::CursorCount(), start);
}

// A top-level window of one colour, for the z-order cases.
class Plain : public CWnd {
public:
    explicit Plain(COLORREF c) : colour(c) {}
    COLORREF colour;
    int clicks = 0;
    void OnPaint() {
        CPaintDC dc(this);
        RECT r;
        GetClientRect(&r);
        dc.FillSolidRect(&r, colour);
    }
    BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    // Counts presses, not releases, so one tap adds exactly one.
    void OnLButtonDown(UINT, CPoint) { ++clicks; }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(Plain, CWnd)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

TEST_F(Painted, BringingToTheFrontShowsAndTouchesTheWindow) {
    Plain a(kRed), b(kGreen), c(kBlue);
    // A and B overlap from (100, 100) to (400, 300). C covers (400, 300) but not (200, 200), so
    // one point shows the order of A and B and the other shows that C stays in front.
    ASSERT_TRUE(a.CreateEx(0, L"", L"A", WS_POPUP | WS_VISIBLE, RECT{0, 0, 400, 300}, nullptr, 0));
    ASSERT_TRUE(b.CreateEx(0, L"", L"B", WS_POPUP | WS_VISIBLE, RECT{100, 100, 500, 400}, nullptr, 0));
    ASSERT_TRUE(c.CreateEx(WS_EX_TOPMOST, L"", L"C", WS_POPUP | WS_VISIBLE, RECT{350, 250, 450, 350}, nullptr, 0));
    ui::PumpPending();
    struct Step {
        const char* name;
        void (*act)(Plain& a, Plain& b);
        COLORREF overlap;  // at (200, 200), where A and B overlap
        HWND (*wantTop)(Plain& a, Plain& b);
    };
    // The steps build on each other: each starts from the order the previous one left, and the
    // expected front window alternates between B and A. Moving or removing a step changes what the
    // next one proves.
    const Step steps[] = {
        {"the last shown is on top", [](Plain&, Plain&) {}, kGreen, [](Plain&, Plain& b) { return b.m_hWnd; }},
        {"SetForegroundWindow", [](Plain& a, Plain&) { a.SetForegroundWindow(); }, kRed,
         [](Plain& a, Plain&) { return a.m_hWnd; }},
        {"showing again brings to the front", [](Plain&, Plain& b) { b.ShowWindow(SW_SHOW); }, kGreen,
         [](Plain&, Plain& b) { return b.m_hWnd; }},
        {"BringWindowToTop", [](Plain& a, Plain&) { a.BringWindowToTop(); }, kRed,
         [](Plain& a, Plain&) { return a.m_hWnd; }},
        {"placed below the other one",
         [](Plain& a, Plain& b) { ::SetWindowPos(a.m_hWnd, b.m_hWnd, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }, kGreen,
         [](Plain&, Plain& b) { return b.m_hWnd; }},
    };
    for (const auto& s : steps) {
        s.act(a, b);
        ui::PumpPending();
        EXPECT_EQ(ScreenAt(200, 200), s.overlap) << s.name;
        HWND wantTop = s.wantTop(a, b);
        // Below the topmost window C, whatever was brought up.
        EXPECT_EQ(::GetWindow(c.m_hWnd, GW_HWNDNEXT), wantTop) << s.name;
        EXPECT_EQ(ScreenAt(400, 300), kBlue) << s.name << ": the topmost window stays in front";
        // Clicks add up over the steps, so the tap is measured against the count just before it.
        const int before = (wantTop == a.m_hWnd ? a : b).clicks;
        ui::Tap(200, 200);
        EXPECT_EQ((wantTop == a.m_hWnd ? a : b).clicks, before + 1) << s.name << ": the front window is touched";
    }
    ::SetWindowPos(a.m_hWnd, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    ui::PumpPending();
    EXPECT_EQ(ScreenAt(200, 200), kGreen) << "sent to the bottom";
    EXPECT_EQ(::GetWindow(b.m_hWnd, GW_HWNDNEXT), a.m_hWnd);

    // Children: placed at the top of their siblings.
    Plain lower(kRed), upper(kGreen);
    // Child positions are relative to B, whose origin is (100, 100): lower covers 100 to 200 on
    // the screen and upper 150 to 250, so (175, 175) is in both. WS_CLIPSIBLINGS keeps the one
    // below from painting over the one above.
    ASSERT_TRUE(lower.CreateEx(0, L"", L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, RECT{0, 0, 100, 100}, &b, 1));
    ASSERT_TRUE(upper.CreateEx(0, L"", L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, RECT{50, 50, 150, 150}, &b, 2));
    ui::PumpPending();
    EXPECT_EQ(ScreenAt(175, 175), kGreen);
    EXPECT_EQ(::GetTopWindow(b.m_hWnd), upper.m_hWnd);
    ::SetWindowPos(lower.m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    ui::PumpPending();
    EXPECT_EQ(ScreenAt(175, 175), kRed) << "the lower child brought up paints over the other";
    EXPECT_EQ(::GetTopWindow(b.m_hWnd), lower.m_hWnd);
    EXPECT_EQ(::GetWindow(lower.m_hWnd, GW_HWNDNEXT), upper.m_hWnd);
    c.DestroyWindow();
    b.DestroyWindow();
    a.DestroyWindow();
}

// A popup window on a thread of its own with its own timers.
class TimedPopup : public CWnd {
public:
    std::atomic<int> ticks{0};
    std::atomic<bool> onOwnThread{true};
    std::thread::id owner;
    void OnTimer(UINT_PTR id) {
        if (std::this_thread::get_id() != owner)
            onOwnThread = false;
        // Timer 1 adds 1 and any other adds 100, so a single sum shows how often each fired.
        ticks += id == 1 ? 1 : 100;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(TimedPopup, CWnd)
ON_WM_TIMER()
END_MESSAGE_MAP()

TEST_F(Painted, PopupTimersFireOnThePopupsThreadAndEndWithTheWindow) {
    TimedPopup popup;
    std::atomic<HWND> hwnd{nullptr};
    std::atomic<bool> quit{false};
    std::thread thread([&] {
        popup.owner = std::this_thread::get_id();
        EnsureMessageQueue();
        popup.CreateEx(0, L"", L"Timed", WS_POPUP | WS_VISIBLE, RECT{300, 200, 500, 300}, nullptr, 0);
        popup.SetTimer(1, 50);
        // Published last: once the test thread sees the handle, the owner id, the queue and timer
        // 1 are all in place.
        hwnd = popup.m_hWnd;
        MSG m;
        // The quit flag is only looked at between messages, so whoever sets it must also post a
        // message to wake GetMessage.
        while (!quit && GetMessage(&m, nullptr, 0, 0)) {
            TranslateMessage(&m);
            DispatchMessage(&m);
        }
        // A window has to be destroyed by the thread that created it, so this happens here and not
        // in the test body.
        popup.DestroyWindow();
    });
    while (!hwnd)
        std::this_thread::yield();
    ASSERT_TRUE(ui::WaitIdle());
    // A timer that another thread sets for the popup's window also fires on the popup's thread.
    ::SetTimer(hwnd, 2, 100, nullptr);
    ui::AdvanceClock(200);
    // In 200 ms the 50 ms timer fires 4 times and the 100 ms timer twice: 4 + 2 * 100.
    EXPECT_EQ(popup.ticks.load(), 4 + 200);
    EXPECT_TRUE(popup.onOwnThread.load());
    ::KillTimer(hwnd, 2);
    ui::AdvanceClock(100);
    // Another 100 ms gives timer 1 two more ticks, 6 in all, while the killed timer 2 stays at
    // 200.
    EXPECT_EQ(popup.ticks.load(), 6 + 200);
    quit = true;
    ::PostMessage(hwnd, WM_NULL, 0, 0);
    thread.join();
    // Read after the join, when the popup's thread can no longer add to it. Timer 1 was never
    // killed, so if it outlived its window the next 200 ms would bring 4 more ticks.
    const int after = popup.ticks;
    ui::AdvanceClock(200);
    EXPECT_EQ(popup.ticks.load(), after) << "no timer of a destroyed window fires";
}

}  // namespace
