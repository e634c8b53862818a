// The device screen run modally on a thread of its own, as the main screen
// runs it, and reached only by touch: keys and popup buttons are tapped at
// the centre of their rectangles, so every touch goes through the window
// layer's hit test. Popups the screen opens run on the screen's thread; the
// test finds them in front and taps them too.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "popups/keyboard.h"
#include "popups/messagepopup.h"
#include "popups/pickerbase.h"
#include "screen_fixture.h"
#include "tests/platform/ui/reachability.h"
#include "tests/support/test_program.h"
#include "tests/support/test_screen_pictures.h"

class TouchScreenTest : public ScreenTest {
protected:
    void TearDown() override {
        CloseModal();
        ScreenTest::TearDown();
    }

    // Runs the screen modally on its own thread until it is shown; the
    // fixture keeps it until the run has ended.
    void RunModal(std::unique_ptr<CInfoSettingsDlg> screen) {
        CloseModal();
        shown = std::move(screen);
        runner = std::thread([this] {
            thread.store(GetCurrentThreadId());
            shown->DoModal();
        });
        for (int i = 0; i < 5000 && !window; ++i) {
            ui::WaitIdle();
            HWND w = ::FindWindow(nullptr, INFO_SETTINGS_TITLE);
            if (w && ::IsWindowVisible(w) && ::GetWindowThreadProcessId(w, nullptr) == thread.load())
                window = w;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_NE(window, nullptr);
    }
    // Ends the modal run: popups in front are cancelled, then Home is tapped.
    void CloseModal() {
        if (!runner.joinable())
            return;
        for (int i = 0; i < 4; ++i) {
            HWND front = ui::ModalTop();
            if (!front || front == window || ::GetWindowThreadProcessId(front, nullptr) != thread.load())
                break;
            ::PostMessage(front, WM_COMMAND, IDCANCEL, 0);
            for (int n = 0; n < 2000 && ::IsWindow(front) && ::IsWindowVisible(front); ++n)
                ui::WaitIdle();
        }
        if (window && ::IsWindow(window))
            ::PostMessage(window, WM_COMMAND, IDCANCEL, 0);
        runner.join();
        ui::WaitIdle();
        window = nullptr;
        shown.reset();
    }

    static POINT Centre(HWND w) {
        RECT r{};
        ::GetWindowRect(w, &r);
        return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    // A touch at the centre of a control of the given window.
    static void TapItem(HWND in, int id) {
        HWND key = ::GetDlgItem(in, id);
        ASSERT_NE(key, nullptr) << id;
        const POINT p = Centre(key);
        ui::Tap(p.x, p.y);
        ui::WaitIdle();
    }
    // The device screen of a device.
    void RunScreen(CZTDevice& d) {
        auto screen = std::make_unique<CInfoSettingsDlg>(TestProgram(), TestScreenPictures(), TheSettings(),
                                                         TheUserSession(), nullptr);
        screen->SetDevice(&d);
        RunModal(std::move(screen));
    }
    void TapKey(int id) { TapItem(window, id); }
    bool Shows(int id) const { return ::IsWindowVisible(::GetDlgItem(window, id)) != FALSE; }

    // The popup the screen's thread runs modally in front of it, or null
    // when none comes.
    HWND Popup() const {
        for (int i = 0; i < 2000; ++i) {
            ui::WaitIdle();
            HWND w = ui::ModalTop();
            if (w && w != window && ::IsWindowVisible(w) && ::GetWindowThreadProcessId(w, nullptr) == thread.load())
                return w;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return nullptr;
    }
    // No popup stands in front of the screen.
    bool NoPopup() const {
        ui::WaitIdle();
        return ui::ModalTop() == window;
    }
    // Answers the question in front; false when none was asked.
    bool Answer(bool yes) {
        HWND q = Popup();
        if (!q)
            return false;
        TapItem(q, yes ? IDC_POPUP_MSG_YES : IDC_POPUP_MSG_NO);
        for (int i = 0; i < 2000 && ::IsWindow(q) && ::IsWindowVisible(q); ++i)
            ui::WaitIdle();
        return true;
    }
    // Types on the keyboard in front, its input cleared first, and ends it
    // with the given key (OK or Cancel).
    void Type(const std::string& text, int finish = IDC_POPUP_OK) {
        HWND kb = Popup();
        ASSERT_NE(kb, nullptr);
        TapItem(kb, IDC_KEYB_CLR);
        CKeybDlg keys;  // only asked which key types a character
        for (char ch : text) {
            const int id = keys.KeyFor(ch);
            ASSERT_NE(id, 0) << ch;
            TapItem(kb, id);
        }
        TapItem(kb, finish);
        for (int i = 0; i < 2000 && ::IsWindow(kb) && ::IsWindowVisible(kb); ++i)
            ui::WaitIdle();
    }

    // Whether a text was drawn since the text log was last cleared (a
    // popup draws its question into its face).
    static bool Drawn(const std::wstring& text) {
        ui::WaitIdle();
        for (const TextDrawRecord& r : ui::TextLog())
            if (r.text == text)
                return true;
        return false;
    }

    // The tab, then the given page of it, by touch (the small page key).
    void ShowTab(int tabKey, int page = 1) {
        TapKey(tabKey);
        for (int i = 1; i < page; ++i)
            TapKey(IDC_DEVSCR_NEXT_PAGE);
    }

    std::unique_ptr<CInfoSettingsDlg> shown;
    HWND window = nullptr;
    std::thread runner;
    std::atomic<DWORD> thread{0};
};
