// Shared helpers of the popup tests: the build tree as the panel root (its
// Flash folder holds the picture libraries and the text catalogues), a popup
// run modally on a thread of its own (as the panel's screens and the popup
// thread run them) and touches on its controls.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "core/catalog.h"
#include "core/settings.h"
#include "device/globals.h"
#include "core/sysservices.h"
#include "platform/paths.h"
#include "platform/sound.h"
#include "platform/ui/wndobjects.h"
#include "platform/ui/window.h"
#include "tests/platform/ui/manual_clock_test.h"

// The catalogue libraries loaded again from the panel root now set (a
// static holder may have loaded them from elsewhere).
inline void ReloadCatalogues() {
    const int holders = CCatalogLibs::InstanceCount();
    for (int i = 0; i < holders; ++i)
        CCatalogLibs::Release();
    for (int i = 0; i < holders; ++i)
        CCatalogLibs::Acquire();
    static bool own = (CCatalogLibs::Acquire(), true);  // one holder of the tests' own
    (void)own;
}

// The build tree becomes the panel root, with its catalogue libraries.
inline void PanelRootWithCatalogues() {
    SetPanelRoot(OSTREL_BINARY_DIR);
    ReloadCatalogues();
}

// Every popup test runs on the manual clock (ManualClockTest sets it for
// the test and restores the host clock after it).

// Runs dlg.DoModal() on its own thread; the constructor returns once the
// popup is shown. Touches go through the display's input injection.
template <class Dlg> class ModalRun {
public:
    explicit ModalRun(Dlg& dlg) : dlg_(dlg) {
        thread_ = std::thread([this] {
            threadId_.store(GetCurrentThreadId());
            result_.store(dlg_.DoModal());
            done_.store(true);
        });
        for (int i = 0; i < 2000 && !Shown() && !done_.load(); ++i) {
            ui::WaitIdle();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ui::WaitIdle();
    }
    ~ModalRun() {
        if (!thread_.joinable())
            return;
        if (HWND w = Window())
            ::PostMessage(w, WM_COMMAND, IDCANCEL, 0);
        thread_.join();
    }
    ModalRun(const ModalRun&) = delete;
    ModalRun& operator=(const ModalRun&) = delete;

    // The popup's window: the front window of the popup's thread when it
    // was first seen.
    HWND Window() const {
        if (HWND known = hwnd_.load())
            return ::IsWindow(known) ? known : nullptr;
        HWND w = ::GetForegroundWindow();
        if (!w || ::GetWindowThreadProcessId(w, nullptr) != threadId_.load())
            return nullptr;
        hwnd_.store(w);
        return w;
    }
    bool Shown() const { return Window() != nullptr && ::IsWindowVisible(Window()); }
    bool Done() const { return done_.load(); }
    // Whether the popup has closed: its window is gone and DoModal has
    // returned. The window goes within the clock step that closes it (the
    // step's WaitIdle ends once the popup's thread owns no window); DoModal's
    // return follows on that thread at the thread's own pace, without the
    // clock, so it is waited for on the host clock (at most 5 s). An open
    // popup answers false at once.
    bool Closed() const {
        if (HWND w = hwnd_.load(); w && ::IsWindow(w))
            return false;
        for (int i = 0; i < 5000 && !done_.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return done_.load();
    }
    HWND Control(int id) const { return ::GetDlgItem(Window(), id); }
    // Screen rectangle of a control (empty when there is none).
    RECT ControlRect(int id) const {
        RECT r{};
        if (HWND c = Control(id))
            ::GetWindowRect(c, &r);
        return r;
    }
    RECT PopupRect() const {
        RECT r{};
        ::GetWindowRect(Window(), &r);
        return r;
    }
    // A touch in the middle of a control.
    void TapControl(int id) const {
        const RECT r = ControlRect(id);
        ui::Tap((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
    // Waits for the modal loop to end and returns DoModal's result.
    INT_PTR Finish() {
        if (thread_.joinable())
            thread_.join();
        return result_.load();
    }

private:
    Dlg& dlg_;
    std::thread thread_;
    std::atomic<DWORD> threadId_{0};
    std::atomic<INT_PTR> result_{-99};
    std::atomic<bool> done_{false};
    mutable std::atomic<HWND> hwnd_{nullptr};
};

// The key click of the buzzer, counted by the sound model.
struct KeyClickCounter {
    KeyClickCounter() {
        TheSettings().Buzzer = 1;
        TheSettings().BuzzerBeepLength = 1;
        BuzzerInit(2000, 50);
        sound::ClearRecordedTones();
    }
    ~KeyClickCounter() {
        BuzzerExit();
        TheSettings().Buzzer = 0;
    }
    size_t Clicks() const { return sound::RecordedTones().size(); }
};

// The colour on screen at a point.
inline COLORREF ScreenPixel(int x, int y) {
    Surface frame;
    ui::ComposeFrame(frame);
    return PixelToColor(frame.Row(y)[x]);
}
