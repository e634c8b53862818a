// Helpers of the login tests: a panel folder of its own (the login writes
// main.cfg and service.cfg) with the built pictures and text catalogues, the
// provisioning of the tests' own codes, and Login run on a thread of its own
// with the menu, the keyboard and the question popup touched in turn.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "core/catalog.h"
#include "core/password.h"
#include "core/service_codes.h"
#include "core/settings.h"
#include "platform/testroot.h"
#include "platform/ui/window.h"
#include "popups/keyboard.h"
#include "popups/messagepopup.h"
#include "popups/userlogin.h"
#include "popup_fixture.h"

// The codes these tests provision (in the forms the login accepts).
struct TestCodes {
    const char* serviceAccess = "qwertyuio";
    const char* maker[6] = {"4711", "12345678", "2468AB", "k1357", "87654321", "11223344"};
    const char* expertReset = "246810";
};
inline const TestCodes kCodes;

// A fresh panel folder whose Flash folder links the built libraries.
class LoginPanel {
public:
    LoginPanel() {
        for (const char* lib : {"OstrelTID.dll", "OstrelPID.dll", "OstrelBmps0.dll", "OstrelBmps1.dll",
                                "OstrelBmps2.dll", "OstrelBmps3.dll"})
            if (std::filesystem::exists(std::string(OSTREL_BINARY_DIR) + "/Flash/" + lib))
                std::filesystem::create_symlink(std::string(OSTREL_BINARY_DIR) + "/Flash/" + lib,
                                                root.HostPath(std::string("Flash/") + lib));
        ReloadCatalogues();
        std::filesystem::create_directories(root.HostPath("Flash/Config"));
    }
    // service.cfg as the panel is provisioned: plain values, hashed at the next read.
    void Provision(const std::string& lines) const {
        std::ofstream(root.HostPath("Flash/Config/service.cfg"), std::ios::binary) << lines;
    }
    void ProvisionTestCodes() const {
        std::string text = std::string("ServiceAccessCode=") + kCodes.serviceAccess + "\r\n";
        for (int i = 0; i < 6; ++i)
            text += "MakerAccessCode" + std::to_string(i + 1) + "=" + kCodes.maker[i] + "\r\n";
        text += std::string("ExpertResetCode=") + kCodes.expertReset + "\r\n";
        Provision(text);
    }
    std::string MainCfg() const {
        std::ifstream f(root.HostPath("Flash/Config/main.cfg"), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }

    TempPanelRoot root;
};

// The control that types ch on the keyboard in lower case (0: none); upper
// case letters are typed through the case key.
inline int KeyOf(char ch) {
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (c >= 'a' && c <= 'z')
        return 1048 + (c - 'a');
    if (c == '0')
        return 1088;
    if (c >= '1' && c <= '9')
        return 1079 + (c - '1');
    if (c == '-')
        return 1078;
    return 0;
}

// Runs Login (or any modal sequence) on its own thread; the popups it opens
// are found as the front window of that thread.
class ModalSequence {
public:
    template <class Fn> explicit ModalSequence(Fn fn) {
        thread_ = std::thread([this, fn] {
            threadId_.store(GetCurrentThreadId());
            result_.store(fn());
            done_.store(true);
        });
        while (threadId_.load() == 0)
            std::this_thread::yield();
    }
    ~ModalSequence() {
        for (int i = 0; i < 20 && !done_.load(); ++i) {
            if (HWND w = Front())
                ::PostMessage(w, WM_COMMAND, IDCANCEL, 0);
            ui::WaitIdle();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (thread_.joinable())
            thread_.join();
    }
    ModalSequence(const ModalSequence&) = delete;
    ModalSequence& operator=(const ModalSequence&) = delete;

    HWND Front() const {
        HWND w = ::GetForegroundWindow();
        if (!w || ::GetWindowThreadProcessId(w, nullptr) != threadId_.load() || !::IsWindowVisible(w))
            return nullptr;
        return w;
    }
    // Waits until the front window holds the control (the popup that has it
    // is shown); false when the sequence ended first.
    bool WaitFor(int id) const {
        for (int i = 0; i < 20000; ++i) {
            HWND w = Front();
            if (w && ::GetDlgItem(w, id))
                return true;
            if (done_.load())
                return false;
            ui::WaitIdle();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    bool Shows(int id) const {
        ui::WaitIdle();
        HWND w = Front();
        return w && ::GetDlgItem(w, id);
    }
    HWND Control(int id) const { return ::GetDlgItem(Front(), id); }
    RECT ControlRect(int id) const {
        RECT r{};
        ::GetWindowRect(Control(id), &r);
        return r;
    }
    void Tap(int id) const {
        const RECT r = ControlRect(id);
        ui::Tap((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
    // Types the text on the keyboard by touches, then OK.
    void Type(const std::string& text) const {
        for (char ch : text) {
            const bool upper = std::isupper(static_cast<unsigned char>(ch)) != 0;
            if (upper)
                Tap(IDC_KEYB_CASE);
            Tap(KeyOf(ch));
            if (upper)
                Tap(IDC_KEYB_CASE);
        }
        Tap(IDC_POPUP_OK);
    }
    bool Done() const {
        ui::WaitIdle();
        return done_.load();
    }
    int Finish() {
        if (thread_.joinable())
            thread_.join();
        return result_.load();
    }

private:
    std::thread thread_;
    std::atomic<DWORD> threadId_{0};
    std::atomic<int> result_{-99};
    std::atomic<bool> done_{false};
};

// The user level, the chosen flag, the passwords and the codes as a test
// found them, put back when it ends.
class LoginStateGuard {
public:
    LoginStateGuard()
        : level_(TheUserSession().CurrentUserLevel.load()), chosen_(TheUserSession().UserLevelChosen.load()),
          advanced_(TheSettings().AdvancedPassword), expert_(TheSettings().ExpertPassword) {
        TheSettings().AdvancedPassword[0] = TheSettings().ExpertPassword[0] = 0;
        ResetServiceCodesForTest();
    }
    ~LoginStateGuard() {
        TheUserSession().CurrentUserLevel = level_;
        TheUserSession().UserLevelChosen = chosen_;
        std::snprintf(TheSettings().AdvancedPassword, sizeof TheSettings().AdvancedPassword, "%s", advanced_.c_str());
        std::snprintf(TheSettings().ExpertPassword, sizeof TheSettings().ExpertPassword, "%s", expert_.c_str());
        ResetServiceCodesForTest();
    }

private:
    int32_t level_;
    int32_t chosen_;
    std::string advanced_;
    std::string expert_;
};
