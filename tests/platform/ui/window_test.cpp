/*
 * Drives dialogs, buttons, timers, painting and window look-ups with injected input and a clock
 * that moves when a test advances it. The dialog tests register their templates and then start a
 * UiThread, which runs the modal loop while the test thread taps, posts and waits for idle before
 * it reads what the handlers recorded. The button and timer tests keep their window on the test's
 * own thread, so they must pump or advance the clock themselves to get input and timers handled.
 * The rest read composed pixels or compare look-ups with what separate calls give.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "platform/ui/wndobjects.h"
#include "platform/mmtimer.h"
#include "platform/process.h"
#include "platform/testroot.h"
#include "platform/ui/window.h"
#include "tests/platform/ui/manual_clock_test.h"

namespace {

// The window tests: on the manual clock, in a panel root of their own.
class WindowTest : public ManualClockTest {
protected:
    // As a fixture member it is built before SetUp and destroyed after TearDown, so it outlasts
    // the windows of derived fixtures.
    TempPanelRoot root;
};
class Dialog : public WindowTest {};
class WindowDC : public WindowTest {};

// Registered templates stay for the life of the process, so these ids must not be used again with
// other contents.
constexpr UINT kDialogTpl = 9001;
constexpr UINT kInnerTpl = 9002;
constexpr int kBtnA = 1101;
constexpr int kBtnB = 1102;
constexpr int kBtnInner = 1103;

// Each dialog test calls this. Repeating it is fine as long as the contents stay the same, since
// an equal template keeps the stored one.
void RegisterTemplates() {
    DialogTemplate outer;
    outer.id = kDialogTpl;
    outer.style = WS_POPUP | WS_BORDER;
    outer.x = 0, outer.y = 0, outer.cx = 800, outer.cy = 480;
    outer.title = L"Outer";
    // The STATIC has no WS_VISIBLE, and the tree dump test counts on finding it hidden.
    outer.items = {{L"BUTTON", kBtnA, L"Alpha", WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 20, 20, 100, 40},
                   {L"BUTTON", kBtnB, L"Beta", WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 200, 20, 100, 40},
                   {L"STATIC", 1104, L"hidden", SS_LEFT, 20, 100, 100, 20}};
    RegisterDialogTemplate(outer);
    DialogTemplate inner;
    inner.id = kInnerTpl;
    inner.style = WS_POPUP | WS_BORDER | DS_CENTER;
    inner.cx = 300, inner.cy = 200;
    inner.title = L"Inner";
    inner.items = {{L"BUTTON", kBtnInner, L"OK", WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 20, 20, 100, 40}};
    RegisterDialogTemplate(inner);
}

POINT CentreOf(HWND h) {
    RECT r;
    GetWindowRect(h, &r);
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// The touch goes to a screen position, not to h itself, so a disabled window is tested the way a
// finger would meet it. A failed wait ends this helper only, not the test that called it.
void Tap(HWND h) {
    POINT p = CentreOf(h);
    ui::Tap(p.x, p.y);
    ASSERT_TRUE(ui::WaitIdle());
}

// Ends with 5 from its timer and with 6 from its button, so the result tells which of the two
// closed it.
class InnerDlg : public CDialog {
public:
    InnerDlg() : CDialog(kInnerTpl) {}
    BOOL OnInitDialog() override {
        SetTimer(7, 50);
        return TRUE;
    }
    void OnTimer(UINT_PTR) {
        // Stopped before the dialog ends, so the timer acts once.
        KillTimer(7);
        EndDialog(5);
    }
    void OnInner() { EndDialog(6); }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(InnerDlg, CDialog)
ON_WM_TIMER()
ON_BN_CLICKED(kBtnInner, OnInner)
END_MESSAGE_MAP()

class OuterDlg : public CDialog {
public:
    OuterDlg() : CDialog(kDialogTpl) {}
    std::vector<int> clicks;
    // Atomic because the test thread reads the count while the UI thread owns the timer. The plain
    // fields beside it are read after the UI thread has been waited for or has answered.
    std::atomic<int> ticks{0};
    INT_PTR innerResult = 0;
    std::thread::id postedOn;
    std::atomic<bool> posted{false};
    CButton m_btnA;
    CButton m_btnB;

    void DoDataExchange(CDataExchange* dx) override {
        DDX_Control(dx, kBtnA, m_btnA);
        DDX_Control(dx, kBtnB, m_btnB);
    }
    BOOL OnInitDialog() override {
        // The base call runs the data exchange that binds m_btnA and m_btnB to their windows.
        CDialog::OnInitDialog();
        SetTimer(1, 10);
        return TRUE;
    }
    void OnA() {
        clicks.push_back(kBtnA);
        InnerDlg inner;
        // DoModal runs a second message loop inside this click handler, so innerResult stays 0
        // until the inner dialog ends. The outer dialog's messages are handled by that inner loop
        // meanwhile.
        innerResult = inner.DoModal();
    }
    void OnB() {
        clicks.push_back(kBtnB);
        EndDialog(3);
    }
    void OnTimer(UINT_PTR) { ++ticks; }
    LRESULT OnSent(WPARAM w, LPARAM) {
        sentOn = std::this_thread::get_id();
        // Adding one tells a real answer from an echoed argument or a default of 0: 41 comes back
        // as 42.
        return static_cast<LRESULT>(w) + 1;
    }
    std::thread::id sentOn;
    LRESULT OnPosted(WPARAM, LPARAM) {
        postedOn = std::this_thread::get_id();
        // Set after postedOn, so a thread that sees the flag also sees the thread id.
        posted = true;
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(OuterDlg, CDialog)
ON_BN_CLICKED(kBtnA, OnA)
ON_BN_CLICKED(kBtnB, OnB)
ON_WM_TIMER()
ON_MESSAGE(WM_APP + 1, OnPosted)
ON_MESSAGE(WM_APP + 2, OnSent)
END_MESSAGE_MAP()

// Runs a dialog modally on a thread of its own, as the panel's screens run.
struct UiThread {
    OuterDlg dlg;
    std::thread thread;
    std::thread::id id;
    // The start value is none of the results the tests expect, so a dialog that has not ended
    // can't pass for one that has.
    std::atomic<INT_PTR> result{-99};
    std::atomic<bool> ready{false};
    UiThread() {
        // Comes before the thread, because the dialog sets a timer as soon as it is initialised.
        ui::InitClock(true);
        // Started in the constructor's body, when the members declared after the thread, such as
        // result, ready and hwnd, are already initialised. Starting it in the member's own
        // initialiser would let it run ahead of them.
        thread = std::thread([this] {
            id = std::this_thread::get_id();
            // The id is stored first, so once the constructor sees ready it can be read without a
            // race.
            ready = true;
            result = dlg.DoModal();
        });
        while (!ready)
            std::this_thread::yield();
        // The dialog's m_hWnd is written by the UI thread while it creates the
        // window: wait through the window layer, which the UI thread has left by
        // the time the window shows.
        for (int i = 0; i < 1000; ++i) {
            // Tries up to 1000 times with a short sleep between. If the dialog never shows, hwnd
            // stays null.
            HWND found = ::FindWindow(nullptr, L"Outer");
            if (found && ::IsWindowVisible(found)) {
                hwnd = found;
                break;
            }
            ui::WaitIdle();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ui::WaitIdle();
    }
    ~UiThread() {
        // A test that has joined the thread itself leaves nothing to do here. Otherwise the cancel
        // command ends the modal loop; without it the join would wait for a dialog that nobody
        // closes.
        if (thread.joinable()) {
            if (hwnd)
                ::PostMessage(hwnd, WM_COMMAND, IDCANCEL, 0);
            thread.join();
        }
    }
    HWND hwnd = nullptr;  // the shown dialog
};

TEST_F(Dialog, TemplateButtonsClicksAndResult) {
    RegisterTemplates();
    UiThread ui;
    ASSERT_TRUE(ui.dlg.IsWindowVisible()) << "shown once the modal loop went idle";
    HWND a = ::GetDlgItem(ui.dlg.m_hWnd, kBtnA);
    HWND b = ::GetDlgItem(ui.dlg.m_hWnd, kBtnB);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(CWnd::FromHandlePermanent(a), &ui.dlg.m_btnA) << "bound by DoDataExchange";
    std::string tree = ui::DumpWindowTree();
    EXPECT_NE(tree.find("id=1101"), std::string::npos);
    EXPECT_NE(tree.find("text=\"Beta\" visible enabled"), std::string::npos);
    EXPECT_NE(tree.find("text=\"hidden\" hidden"), std::string::npos);
    EXPECT_EQ(::FindWindow(nullptr, L"Outer"), ui.dlg.m_hWnd);
    EXPECT_TRUE(FindWindowTitle(L"Outer")) << "listed for the panel's other programs";
    Tap(b);
    // The join waits for DoModal to return, after which result, clicks and the dialog's window
    // handle can be read from this thread.
    ui.thread.join();
    EXPECT_EQ(ui.result.load(), 3);
    EXPECT_EQ(ui.dlg.clicks, std::vector<int>{kBtnB});
    EXPECT_EQ(::FindWindow(nullptr, L"Outer"), nullptr);
    EXPECT_FALSE(FindWindowTitle(L"Outer"));
    EXPECT_EQ(ui.dlg.m_hWnd, nullptr) << "window destroyed after the loop";
}

TEST_F(Dialog, NestedModalLoopReturnsItsResultWhileTimersRun) {
    RegisterTemplates();
    UiThread ui;
    HWND a = ::GetDlgItem(ui.dlg.m_hWnd, kBtnA);
    // Tap returns although OnA is still running: the UI thread counts as idle once the nested loop
    // waits for messages.
    Tap(a);  // opens the inner dialog from the handler
    HWND inner = ::FindWindow(nullptr, L"Inner");
    ASSERT_NE(inner, nullptr);
    EXPECT_TRUE(::IsWindowVisible(inner));
    EXPECT_FALSE(::IsWindowEnabled(ui.dlg.m_hWnd)) << "the owner is disabled while the inner one runs";
    // A touch on the disabled owner reaches nothing.
    Tap(::GetDlgItem(ui.dlg.m_hWnd, kBtnB));
    EXPECT_EQ(ui.dlg.clicks, std::vector<int>{kBtnA});
    // The outer timer is due every 10 ms, so 40 ms give four ticks, while the inner dialog's 50 ms
    // are not yet over.
    const int before = ui.dlg.ticks;
    ui::AdvanceClock(40);
    EXPECT_EQ(ui.dlg.ticks, before + 4) << "the outer dialog's timer fires inside the nested loop";
    EXPECT_TRUE(::IsWindow(inner));
    // That makes 60 ms in all, past the inner timer's 50.
    ui::AdvanceClock(20);  // the inner dialog's 50 ms timer ends it
    EXPECT_FALSE(::IsWindow(inner));
    EXPECT_EQ(ui.dlg.innerResult, 5);
    EXPECT_TRUE(::IsWindowEnabled(ui.dlg.m_hWnd));
    // The same tap that did nothing above now ends the outer dialog with 3, as the owner is
    // enabled again.
    Tap(::GetDlgItem(ui.dlg.m_hWnd, kBtnB));
    ui.thread.join();
    EXPECT_EQ(ui.result.load(), 3);
}

TEST_F(Dialog, PostFromAnotherThreadRunsOnTheOwnersThread) {
    RegisterTemplates();
    // The test leaves the dialog open; the destructor cancels it.
    UiThread ui;
    LRESULT sentResult = 0;
    std::thread other([&] {
        ::PostMessage(ui.dlg.m_hWnd, WM_APP + 1, 0, 0);
        // Blocks until the handler on the UI thread has returned, so sentResult and sentOn are set
        // once the other thread is joined.
        sentResult = ::SendMessage(ui.dlg.m_hWnd, WM_APP + 2, 41, 0);
    });
    other.join();
    EXPECT_EQ(sentResult, 42) << "a message sent from another thread returns the handler's result";
    EXPECT_EQ(ui.dlg.sentOn, ui.id);
    // The posting thread doesn't wait for its posted message, so the test has to before it looks
    // at the flag.
    ASSERT_TRUE(ui::WaitIdle());
    ASSERT_TRUE(ui.dlg.posted);
    EXPECT_EQ(ui.dlg.postedOn, ui.id);
}

TEST_F(Dialog, EscapeCancelsAndMissingTemplateFails) {
    RegisterTemplates();
    {
        UiThread ui;
        ::SetFocus(::GetDlgItem(ui.dlg.m_hWnd, kBtnA));
        // The key goes to the focused button, and the dialog must still take Escape as cancel.
        ui::InjectKey(VK_ESCAPE, true);
        ui::InjectKey(VK_ESCAPE, false);
        ui.thread.join();
        EXPECT_EQ(ui.result.load(), IDCANCEL);
    }
    // No template is registered under this id. DoModal fails before any loop starts, so it can be
    // called on the test's own thread.
    CDialog none(4242);
    EXPECT_EQ(none.DoModal(), -1);
}

// A plain top-level window with one button, on the test's own thread.
class Host : public CWnd {
public:
    int clicks = 0;
    int otherClicks = 0;
    std::vector<std::pair<UINT_PTR, DWORD>> timers;
    void OnClicked() { ++clicks; }
    void OnOtherClicked() { ++otherClicks; }
    // Keeps the clock's time with each timer id, so that a test can check both the order and the
    // moment of firing.
    void OnTimer(UINT_PTR id) { timers.push_back({id, ui::Now()}); }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(Host, CWnd)
ON_BN_CLICKED(77, OnClicked)
ON_BN_CLICKED(78, OnOtherClicked)
ON_WM_TIMER()
END_MESSAGE_MAP()

struct HostFixture : WindowTest {
    Host host;
    CButton button;
    void SetUp() override {
        ui::InitClock(true);
        // Switched on before the windows exist, so the first drawing of the caption is logged.
        ui::KeepTextLog(true);
        ASSERT_TRUE(host.CreateEx(0, L"", L"Host", WS_POPUP | WS_VISIBLE, RECT{100, 100, 500, 400}, nullptr, 0));
        // The host has no border, so the button covers 110 to 210 across and 110 to 160 down on
        // the screen. The touches at 150, 130 land on it.
        ASSERT_TRUE(button.Create(L"Press", WS_VISIBLE | BS_PUSHBUTTON, RECT{10, 10, 110, 60}, &host, 77));
        ui::PumpPending();
    }
    void TearDown() override {
        host.DestroyWindow();
        ui::KeepTextLog(false);
    }
    bool Pushed() { return button.GetState() & BST_PUSHED; }
};

TEST_F(HostFixture, ButtonPressDragOutAndRelease) {
    struct Case {
        const char* name;
        std::vector<std::pair<ui::Pointer, POINT>> steps;
        int clicks;
    };
    // The outside point is off the button but still within the host window.
    const POINT inside{150, 130}, outside{400, 300};
    const Case cases[] = {
        {"tap", {{ui::Pointer::Down, inside}, {ui::Pointer::Up, inside}}, 1},
        {"drag out and release outside",
         {{ui::Pointer::Down, inside}, {ui::Pointer::Move, outside}, {ui::Pointer::Up, outside}},
         0},
        {"drag out and back in",
         {{ui::Pointer::Down, inside},
          {ui::Pointer::Move, outside},
          {ui::Pointer::Move, inside},
          {ui::Pointer::Up, inside}},
         1},
        {"press outside, release inside", {{ui::Pointer::Down, outside}, {ui::Pointer::Up, inside}}, 0},
    };
    for (const auto& c : cases) {
        host.clicks = 0;
        for (const auto& [kind, p] : c.steps) {
            ui::InjectPointer(kind, p.x, p.y);
            // Pumped after each step, so the pushed state can be checked in the middle of a
            // gesture.
            ui::PumpPending();
            // The cases use two points only, so comparing x is enough to tell them apart.
            if (kind == ui::Pointer::Down && p.x == inside.x) {
                EXPECT_TRUE(Pushed()) << c.name;
            }
            if (kind == ui::Pointer::Move) {
                // The button holds the capture during the drag: it pops up when the pointer leaves
                // it and goes down again when the pointer returns.
                EXPECT_EQ(Pushed(), p.x == inside.x) << c.name;
            }
        }
        EXPECT_FALSE(Pushed()) << c.name;
        // A capture left behind would send the next case's touches to this button.
        EXPECT_EQ(::GetCapture(), nullptr) << c.name;
        EXPECT_EQ(host.clicks, c.clicks) << c.name;
    }
}

// Touches that arrive while the thread is still busy with the one before go
// to the window that takes them when the thread gets to them: the second key
// of a quick pair is not lost to the capture the first key still holds.
TEST_F(HostFixture, QuickTouchesOnTwoKeysClickBoth) {
    CButton other;
    // On the screen this key covers 300 to 400 across, so the touches at 350, 130 are for it.
    ASSERT_TRUE(other.Create(L"Other", WS_VISIBLE | BS_PUSHBUTTON, RECT{200, 10, 300, 60}, &host, 78));
    ui::PumpPending();
    ui::InjectPointer(ui::Pointer::Down, 150, 130);
    // Handled on its own, so the first key holds the capture before the next three touches are
    // queued.
    ui::PumpPending();
    ASSERT_EQ(::GetCapture(), button.m_hWnd);
    ui::InjectPointer(ui::Pointer::Up, 150, 130);
    ui::InjectPointer(ui::Pointer::Down, 350, 130);
    ui::InjectPointer(ui::Pointer::Up, 350, 130);
    // One pump takes the three in order: the release frees the capture, and the second press then
    // finds the other key.
    ui::PumpPending();
    EXPECT_EQ(host.clicks, 1);
    EXPECT_EQ(host.otherClicks, 1);
    EXPECT_EQ(::GetCapture(), nullptr);
}

TEST_F(HostFixture, DisabledButtonIgnoresTouches) {
    button.EnableWindow(FALSE);
    ui::InjectPointer(ui::Pointer::Down, 150, 130);
    ui::InjectPointer(ui::Pointer::Up, 150, 130);
    ui::PumpPending();
    EXPECT_EQ(host.clicks, 0);
}

TEST_F(HostFixture, WindowTimersFireInDeadlineOrder) {
    host.SetTimer(1, 30);
    host.SetTimer(2, 50);
    const DWORD t0 = ui::Now();
    ui::AdvanceClock(100);
    // Timers repeat, and one due exactly at the end of the advance still fires. Each entry has its
    // own deadline as its time, not t0 + 100, so the clock must stop at each deadline on its way.
    std::vector<std::pair<UINT_PTR, DWORD>> want = {
        {1, t0 + 30}, {2, t0 + 50}, {1, t0 + 60}, {1, t0 + 90}, {2, t0 + 100}};
    EXPECT_EQ(host.timers, want);
    host.KillTimer(1);
    host.KillTimer(2);
    // Cleared after both timers are stopped, so anything recorded later comes from a stopped
    // timer.
    host.timers.clear();
    ui::AdvanceClock(100);
    EXPECT_TRUE(host.timers.empty());
}

TEST_F(HostFixture, FramebufferShowsTheWindowAndPngDump) {
    ui::PumpPending();
    Surface frame;
    ui::ComposeFrame(frame);
    // Rows are indexed by y and then x, in screen coordinates. 300, 300 lies in the host beside
    // the button, 50, 50 lies outside the host, and 110, 110 is the button's top left corner.
    ASSERT_EQ(frame.width, 800);
    // The plain window is erased in the button-face colour, the button drawn on it.
    EXPECT_EQ(PixelToColor(frame.Row(300)[300]), GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(PixelToColor(frame.Row(50)[50]), 0u) << "no window there";
    EXPECT_EQ(PixelToColor(frame.Row(110)[110]), GetSysColor(COLOR_BTNHIGHLIGHT)) << "raised button edge";
    std::string path = ::testing::TempDir() + "frame.png";
    EXPECT_TRUE(ui::DumpFramePng(path));
    std::remove(path.c_str());
    bool logged = false;
    for (const auto& r : ui::TextLog())
        logged = logged || (r.text == L"Press" && r.window == button.m_hWnd);
    EXPECT_TRUE(logged) << "the caption is in the log of text draws";
}

}  // namespace

namespace {

class Painted : public CWnd {
public:
    int paints = 0;
    void OnPaint() {
        // Constructing the paint DC marks the window as painted; without it the paint message
        // would keep coming back.
        CPaintDC dc(this);
        ++paints;
        dc.FillSolidRect(0, 0, 20, 20, RGB(0, 128, 0));
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(Painted, CWnd)
ON_WM_PAINT()
END_MESSAGE_MAP()

TEST_F(WindowDC, PaintClientAndScreenDCs) {
    Painted w;
    // The one-pixel border puts the client area's origin at 11, 11 on the screen.
    ASSERT_TRUE(w.CreateEx(0, L"", L"", WS_POPUP | WS_BORDER | WS_VISIBLE, RECT{10, 10, 110, 110}, nullptr, 0));
    ui::PumpPending();
    EXPECT_EQ(w.paints, 1);
    Surface frame;
    ui::ComposeFrame(frame);
    EXPECT_EQ(PixelToColor(frame.Row(15)[15]), RGB(0, 128, 0)) << "client area starts inside the border";
    EXPECT_EQ(PixelToColor(frame.Row(10)[10]), 0x404040u) << "the border";
    {
        // Draws outside a paint message; the scope releases the DC before the next frame is
        // composed.
        CClientDC dc(&w);
        dc.FillSolidRect(30, 30, 5, 5, RGB(200, 0, 0));
    }
    ui::ComposeFrame(frame);
    // Client position 30 plus the origin at 11 gives 41, the first pixel of the red square.
    EXPECT_EQ(PixelToColor(frame.Row(41)[41]), RGB(200, 0, 0));
    {
        CClientDC screen(nullptr);
        CBitmap bmp;
        ASSERT_TRUE(bmp.CreateCompatibleBitmap(&screen, 4, 4));
        BITMAP bm;
        bmp.GetBitmap(&bm);
        EXPECT_EQ(bm.bmBitsPixel, 32) << "compatible with the screen: colour";
        CDC mem;
        mem.CreateCompatibleDC(&screen);
        CBitmap mono;
        // A new memory DC starts with a one-bit bitmap selected, and a compatible bitmap follows
        // what is selected. That is why code wanting colour must pass the screen DC.
        mono.CreateCompatibleBitmap(&mem, 4, 4);
        mono.GetBitmap(&bm);
        EXPECT_EQ(bm.bmBitsPixel, 1) << "compatible with a fresh memory DC: monochrome";
    }
    // ShowCursor returns a display count, not a flag: hiding takes it from 0 to -1, and showing
    // brings it back, so the pair leaves it as it was.
    EXPECT_EQ(ShowCursor(FALSE), -1);
    EXPECT_EQ(ShowCursor(TRUE), 0);
    {
        CWaitCursor wait;
        EXPECT_TRUE(IsWaitCursor());
    }
    EXPECT_FALSE(IsWaitCursor());
    w.DestroyWindow();
}

}  // namespace

// A window's place in its parent's (or owner's) client area with its styles,
// in one look-up, is what the separate calls give.
TEST_F(WindowTest, PlaceInParentIsTheWindowRectInTheParentsClientArea) {
    HWND frame =
        ::CreateWindowEx(0, L"STATIC", L"", WS_POPUP | WS_BORDER | WS_VISIBLE, 100, 50, 400, 300, nullptr, 0, nullptr);
    // The extended style gives the ex output a value other than 0 to match.
    HWND child =
        ::CreateWindowEx(WS_EX_CLIENTEDGE, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 10, 20, 150, 50, frame, 7, nullptr);
    HWND owned = ::CreateWindowEx(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 300, 200, 80, 40, frame, 0, nullptr);
    HWND alone = ::CreateWindowEx(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 30, 40, 50, 60, nullptr, 0, nullptr);
    for (HWND h : {child, owned, alone}) {
        RECT want;
        ASSERT_TRUE(GetWindowRect(h, &want));
        // GetParent gives the owner of an owned popup and null for the lone window, whose place
        // stays in screen coordinates.
        if (HWND parent = GetParent(h)) {
            POINT o{0, 0};
            // Mapping the screen's origin into the parent gives the shift to apply. The bordered
            // frame's client area starts at 101, 51, so the shift is -101, -51 and the owned
            // window at 300, 200 is expected at 199, 149.
            ScreenToClient(parent, &o);
            OffsetRect(&want, o.x, o.y);
        }
        RECT got{};
        DWORD style = 0, ex = 0;
        ASSERT_TRUE(GetWindowPlaceInParent(h, &got, &style, &ex));
        EXPECT_TRUE(EqualRect(&got, &want)) << got.left << "," << got.top << " want " << want.left << "," << want.top;
        EXPECT_EQ(style, static_cast<DWORD>(GetWindowLong(h, GWL_STYLE)));
        EXPECT_EQ(ex, static_cast<DWORD>(GetWindowLong(h, GWL_EXSTYLE)));
    }
    RECT childPlace{};
    DWORD style = 0, ex = 0;
    ASSERT_TRUE(GetWindowPlaceInParent(child, &childPlace, &style, &ex));
    EXPECT_EQ(childPlace.left, 10);
    EXPECT_EQ(childPlace.top, 20);
    DestroyWindow(alone);
    // A destroyed handle must be refused, not answered from an earlier look-up.
    EXPECT_FALSE(GetWindowPlaceInParent(alone, &childPlace, &style, &ex));
    // Goes before its owner, since destroying the frame would destroy it too.
    DestroyWindow(owned);
    DestroyWindow(frame);
}

// Windows made and destroyed in turn, many more than the look-ups keep in
// mind: each handle finds its own window while it lives, and nothing once it
// is destroyed, also after other windows were looked up in between.
TEST_F(WindowTest, EachHandleFindsItsOwnWindowUntilItIsDestroyed) {
    HWND frame = ::CreateWindowEx(0, L"STATIC", L"", WS_POPUP, 0, 0, 800, 480, nullptr, 0, nullptr);
    struct Made {
        HWND hwnd;
        int id;
        bool alive;
    };
    // Entries stay after their window is destroyed, so later rounds ask for the old handles again.
    std::vector<Made> made;
    auto checkAll = [&](const char* when) {
        for (const Made& m : made) {
            EXPECT_EQ(IsWindow(m.hwnd) != FALSE, m.alive) << when << ", window " << m.id;
            // A destroyed handle has to give 0. An id belonging to another window would mean that
            // the look-up found whatever took its place.
            EXPECT_EQ(GetDlgCtrlID(m.hwnd), m.alive ? m.id : 0) << when << ", window " << m.id;
        }
    };
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 150; ++i) {
            // Rounds start at 1000, 2000 and 3000, and the replacements made below lie above 9000,
            // so no two windows share an id.
            const int id = 1000 * (round + 1) + i;
            HWND h = ::CreateWindowEx(0, L"STATIC", L"", WS_CHILD, i, 0, 5, 5, frame, id, nullptr);
            ASSERT_NE(h, nullptr);
            made.push_back({h, id, true});
            EXPECT_EQ(GetDlgCtrlID(h), id);  // looked up right after it is made
        }
        checkAll("made");
        // Destroy some, each right after a look-up of it, and make another
        // window (likely where the destroyed one lay in memory) before the
        // destroyed one is asked for again.
        for (std::size_t k = round, n = made.size(); k < n; k += 3 + round) {
            // The stride of 3, 4 or 5 can meet windows destroyed in an earlier round: index 9 goes
            // in the first and comes up again in the second.
            if (!made[k].alive)
                continue;
            EXPECT_EQ(GetDlgCtrlID(made[k].hwnd), made[k].id);
            ::DestroyWindow(made[k].hwnd);
            made[k].alive = false;
            const int id = 9000 + static_cast<int>(made.size());
            made.push_back({::CreateWindowEx(0, L"STATIC", L"", WS_CHILD, 0, 0, 5, 5, frame, id, nullptr), id, true});
            // Reached through the index, because the push_back above may have moved the vector's
            // elements.
            EXPECT_FALSE(IsWindow(made[k].hwnd));
        }
        checkAll("some destroyed");
    }
    ::DestroyWindow(frame);
    // Destroying the frame destroys its children with it, so the entries still alive are now dead
    // as well.
    for (Made& m : made)
        m.alive = false;
    checkAll("all destroyed");
}
