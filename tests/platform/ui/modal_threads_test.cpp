// A modal popup run on a second thread over the first thread's window:
// it takes the touches and keys, the window below gets none until it ends.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/ui/wndobjects.h"
#include "platform/ui/window.h"
#include "tests/platform/ui/manual_clock_test.h"

namespace {

constexpr UINT kPopupTpl = 9201;
constexpr int kPopupOk = 1301;
constexpr int kMainButton = 78;

class MainScreen : public CWnd {
public:
    int clicks = 0;
    void OnClicked() { ++clicks; }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(MainScreen, CWnd)
ON_BN_CLICKED(kMainButton, OnClicked)
END_MESSAGE_MAP()

class Popup : public CDialog {
public:
    explicit Popup(CWnd* parent) : CDialog(kPopupTpl, parent) {}
    std::atomic<bool> okOnOwnThread{false};
    std::thread::id thread;
    // The popup's window, handed to the test thread (m_hWnd is written by the
    // popup's own thread while the dialog is created).
    std::atomic<HWND> shown{nullptr};
    BOOL OnInitDialog() override {
        shown = m_hWnd;
        return CDialog::OnInitDialog();
    }
    void OnPopupOk() {
        okOnOwnThread = std::this_thread::get_id() == thread;
        EndDialog(7);
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(Popup, CDialog)
ON_BN_CLICKED(kPopupOk, OnPopupOk)
END_MESSAGE_MAP()

// The popup thread: runs one popup modally and keeps its result.
struct PopupThread {
    Popup popup;
    std::atomic<INT_PTR> result{-99};
    std::atomic<bool> ended{false};
    std::thread thread;
    explicit PopupThread(CWnd* parent) : popup(parent) {
        std::atomic<bool> started{false};
        thread = std::thread([&] {
            popup.thread = std::this_thread::get_id();
            EnsureMessageQueue();
            started = true;
            result = popup.DoModal();
            ended = true;
        });
        while (!started)
            std::this_thread::yield();
        for (int i = 0; i < 2000 && !(popup.shown.load() && ::IsWindowVisible(popup.shown.load())); ++i) {
            ui::WaitIdle();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    void Join() {
        for (int i = 0; i < 2000 && !ended; ++i) {
            ui::WaitIdle();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        thread.join();
    }
};

struct CrossThreadModal : ManualClockTest {
    MainScreen main;
    void SetUp() override {
        DialogTemplate t;
        t.id = kPopupTpl;
        t.style = WS_POPUP | WS_BORDER | DS_CENTER | WS_VISIBLE;
        t.cx = 300, t.cy = 200;
        t.items = {{L"BUTTON", kPopupOk, L"OK", WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 100, 80, 100, 40}};
        RegisterDialogTemplate(t);
        ASSERT_TRUE(main.CreateEx(0, L"", L"Main", WS_POPUP | WS_VISIBLE, RECT{0, 0, 800, 480}, nullptr, 0));
        HWND b = ::CreateWindowEx(0, L"BUTTON", L"Main", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 10, 10, 100, 50,
                                  main.m_hWnd, kMainButton, nullptr);
        ASSERT_NE(b, nullptr);
        ui::PumpPending();
    }
    void TearDown() override { main.DestroyWindow(); }
};

TEST_F(CrossThreadModal, PopupThreadTakesTheTouchesAndKeys) {
    struct Case {
        const char* name;
        bool byKey;
        bool owned;  // the main screen is the popup's owner (disabled while it runs)
        INT_PTR result;
    };
    const Case cases[] = {{"touch on the popup's OK", false, true, 7},
                          {"escape key", true, true, IDCANCEL},
                          {"no owner: modality alone keeps the touch away", false, false, 7}};
    for (const auto& c : cases) {
        main.clicks = 0;
        PopupThread pt(c.owned ? &main : nullptr);
        ASSERT_TRUE(::IsWindowVisible(pt.popup.shown.load())) << c.name;
        EXPECT_EQ(ui::ModalTop(), pt.popup.shown.load()) << c.name;
        EXPECT_EQ(main.IsWindowEnabled(), !c.owned) << c.name << ": the owner on the first thread is disabled";
        ui::Tap(60, 35);  // the main screen's button, outside the popup
        EXPECT_EQ(main.clicks, 0) << c.name << ": the window below the popup takes no touch";
        if (c.byKey) {
            ui::InjectKey(VK_ESCAPE, true);
            ui::InjectKey(VK_ESCAPE, false);
        } else {
            RECT ok;
            ::GetWindowRect(::GetDlgItem(pt.popup.shown.load(), kPopupOk), &ok);
            ui::Tap((ok.left + ok.right) / 2, (ok.top + ok.bottom) / 2);
        }
        pt.Join();
        EXPECT_EQ(pt.result.load(), c.result) << c.name;
        if (!c.byKey) {
            EXPECT_TRUE(pt.popup.okOnOwnThread) << c.name << ": the popup's handler ran on its thread";
        }
        EXPECT_EQ(ui::ModalTop(), nullptr) << c.name;
        EXPECT_TRUE(main.IsWindowEnabled()) << c.name;
        ui::Tap(60, 35);
        EXPECT_EQ(main.clicks, 1) << c.name << ": touches reach the main screen again";
    }
}

// Two threads that wait for the popup's thread to go idle at the same time
// both see it idle: neither takes the other's token for work still queued.
TEST_F(CrossThreadModal, TwoWaitersForIdleAtOnceBothSeeTheThreadIdle) {
    PopupThread pt(&main);
    ASSERT_TRUE(::IsWindowVisible(pt.popup.shown.load()));
    std::atomic<int> idle{0};
    std::atomic<int> running{2};
    auto waiter = [&] {
        for (int i = 0; i < 20; ++i)
            idle += ui::WaitIdle(2000) ? 1 : 0;
        running.fetch_sub(1);
    };
    std::thread a(waiter), b(waiter);
    // This thread owns the main screen: it answers the waiters' tokens too.
    while (running.load() > 0) {
        WaitMessageTimeout(1);
        ui::PumpPending();
    }
    a.join();
    b.join();
    EXPECT_EQ(idle.load(), 40);
    ::PostMessage(pt.popup.shown.load(), WM_COMMAND, IDCANCEL, 0);
    pt.Join();
}

}  // namespace
