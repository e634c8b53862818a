// The main screen's popup requests: the lost-mask rule of the window timer,
// and the popup thread serving them as real popups - its order of service,
// one popup at a time, PopupActive, the lost popups' masks, and the restore
// question's answer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/appglobals.h"
#include "app/ostreldlg.h"
#include "core/catalog.h"
#include "core/popuprequests.h"
#include "core/settings.h"
#include "core/usbexport.h"
#include "device/backplane.h"
#include "device/globals.h"
#include "device/programstate.h"
#include "platform/msgqueue.h"
#include "platform/testroot.h"
#include "tests/app/panel_folder.h"
#include "platform/ui/window.h"
#include "popups/messagepopup.h"
#include "tests/support/mainscreen_test_access.h"
#include "tests/support/test_program.h"
#include "tests/support/test_main_screen.h"

namespace {

// One pass of the popup thread, run on a thread of its own as the main
// screen runs it. The constructor returns once the pass shows a popup or
// has ended without one; Texts() are the popup's red texts.
class PopupPass {
public:
    explicit PopupPass(COstrelDlg& dlg) {
        SetTextDrawHook([this](const TextDrawRecord& r) {
            if (r.color != 0x000000FF || r.window != nullptr)
                return;
            std::lock_guard g(lock_);
            texts_.push_back(r.text.c_str());
        });
        thread_ = std::thread([this, &dlg] {
            EnsureMessageQueue();
            threadId_.store(GetCurrentThreadId());
            dlg.PopupThreadStep();
            done_.store(true);
        });
        while (!done_.load() && !Popup()) {
            ui::WaitIdle();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ui::WaitIdle();
    }
    ~PopupPass() {
        if (HWND p = Popup())
            ::PostMessage(p, WM_COMMAND, IDCANCEL, 0);
        Join();
    }
    HWND Popup() const {
        HWND w = ::GetForegroundWindow();
        if (!w || threadId_.load() == 0 || ::GetWindowThreadProcessId(w, nullptr) != threadId_.load() ||
            !::IsWindowVisible(w))
            return nullptr;
        return w;
    }
    // The popup's texts, joined by " | ".
    std::wstring Texts() {
        std::lock_guard g(lock_);
        std::wstring all;
        for (const std::wstring& t : texts_)
            all += (all.empty() ? L"" : L" | ") + t;
        return all;
    }
    void Tap(int id) {
        RECT r{};
        ::GetWindowRect(::GetDlgItem(Popup(), id), &r);
        ui::Tap((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
    void Join() {
        if (thread_.joinable())
            thread_.join();
        SetTextDrawHook(nullptr);
    }
    bool Done() const { return done_.load(); }

private:
    std::thread thread_;
    std::atomic<DWORD> threadId_{0};
    std::atomic<bool> done_{false};
    std::mutex lock_;
    std::vector<std::wstring> texts_;
};

class PopupRequestTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The texts and pictures of the build.
        LinkBuiltLibraries(
            root, {"OstrelTID.dll", "OstrelBmps0.dll", "OstrelBmps1.dll", "OstrelBmps2.dll", "OstrelBmps3.dll"});
        ResetAppGlobalsForTest(popups);
        ResetDeviceGlobalsForTest(TestProgram(), popups);
        TestProgram().Lost.SeenLostBackplaneMask = TestProgram().Lost.SeenLostExtBoxMask =
            TestProgram().Lost.SeenLostDeviceMask = 0;
        popups.UsbPopupRequest = 0;
        TheSettings().AutoClosePopup = 0;
        TestProgram().Run.AppRunning = 1;
        TestProgram().Run.AppExitRequest = 0;
    }
    void TearDown() override {
        TestProgram().Run.AppRunning = 0;
        ResetAppGlobalsForTest(popups);
        ResetDeviceGlobalsForTest(TestProgram(), popups);
        TestProgram().Lost.SeenLostBackplaneMask = TestProgram().Lost.SeenLostExtBoxMask =
            TestProgram().Lost.SeenLostDeviceMask = 0;
    }
    static std::wstring Tid(WORD tid) { return LoadTIDString(tid, 0, 0).GetString(); }
    TempPanelRoot root;
    PopupRequests popups;  // the test program's popup requests, given to its main screen
};

TEST_F(PopupRequestTest, OneLostMaskPerTickAndARequestOnlyForANonZeroChange) {
    testsupport::TestMainScreen dlg(TestProgram(), popups, TheSettings(), TheUserSession());
    TestProgram().Lost.LostBackplaneMask = 1;
    TestProgram().Lost.LostDeviceMask = 0x4;
    dlg.UpdateStates();
    EXPECT_EQ(popups.BackplaneLostPopupRequest.load(), 1);
    EXPECT_EQ(popups.DeviceLostPopupRequest.load(), 0);  // one mask a tick
    dlg.UpdateStates();
    EXPECT_EQ(popups.DeviceLostPopupRequest.load(), 1);

    // A further change while the request is still set raises nothing new;
    // going back to zero only updates the seen copy.
    popups.DeviceLostPopupRequest = 0;
    TestProgram().Lost.LostDeviceMask = 0;
    dlg.UpdateStates();
    EXPECT_EQ(TestProgram().Lost.SeenLostDeviceMask.load(), 0u);
    EXPECT_EQ(popups.DeviceLostPopupRequest.load(), 0);

    // Nothing is looked at while a popup of the lost kind is open.
    MainScreen().PopupActive = 1;
    TestProgram().Lost.LostExtBoxMask = 0x2;
    dlg.UpdateStates();
    EXPECT_EQ(TestProgram().Lost.SeenLostExtBoxMask.load(), 0u);
    EXPECT_EQ(popups.ExtBoxLostPopupRequest.load(), 0);
    MainScreen().PopupActive = 0;
    dlg.UpdateStates();
    EXPECT_EQ(popups.ExtBoxLostPopupRequest.load(), 1);
}

TEST_F(PopupRequestTest, PopupThreadShowsOnePopupAPassInOrderOfPriority) {
    testsupport::TestMainScreen dlg(TestProgram(), popups, TheSettings(), TheUserSession());
    std::strcpy(popups.RestorePromptName, "B");
    popups.RestorePromptUnit = 3;
    popups.RaiseParamsNotCopied(5);
    popups.RestoreFromMemPopupRequest = 1;
    popups.DeviceLostPopupRequest = 1;
    popups.ConfigRestoredPopupRequest = 1;
    popups.NoStorageCardPopupRequest = 1;
    popups.UsbPopupRequest = 1;
    MainScreenTestAccess::UsbExport(dlg).m_nResult = 3;
    const std::wstring port = Tid(1334);
    struct Shown {
        std::wstring texts;
        int button;
    };
    const std::vector<Shown> expected = {
        {Tid(1318), IDC_POPUP_MSG_OK},
        {L"Config files restored.", IDC_POPUP_MSG_OK},
        {std::wstring(LoadTIDString(1326, 1, 0).GetString()), IDC_POPUP_MSG_OK},  // the USB result, upper-cased
        {Tid(1903), IDC_POPUP_MSG_OK},
        {L"Parameters not copied!!! | " + port + L" 5.", IDC_POPUP_MSG_OK},
        {Tid(1328) + L" | " + port + L" 3 (B).", IDC_POPUP_MSG_YES},
    };
    for (const Shown& want : expected) {
        PopupPass pass(dlg);
        ASSERT_NE(pass.Popup(), nullptr) << "a popup for every request";
        EXPECT_EQ(pass.Texts(), want.texts);
        EXPECT_EQ(MainScreenTestAccess::ModalOpen(dlg), 1);
        pass.Tap(want.button);
        pass.Join();
    }
    EXPECT_EQ(popups.RestorePopupAnswer.load(), RESTORE_ANSWER_YES);
    EXPECT_EQ(popups.NoStorageCardPopupRequest.load() + popups.ConfigRestoredPopupRequest.load() +
                  popups.DeviceLostPopupRequest.load() + popups.ParamsNotCopiedPopupRequest.load() +
                  popups.RestoreFromMemPopupRequest.load() + popups.UsbPopupRequest.load(),
              0);
    EXPECT_EQ(MainScreen().PopupActive.load(), 0);
    EXPECT_EQ(MainScreenTestAccess::ModalOpen(dlg), 0);
    PopupPass idle(dlg);
    EXPECT_EQ(idle.Popup(), nullptr) << "a pass without requests only waits";
}

TEST_F(PopupRequestTest, WhileALostPopupIsOpenOnlyTheFirstFiveRequestsAreServed) {
    testsupport::TestMainScreen dlg(TestProgram(), popups, TheSettings(), TheUserSession());
    TestProgram().Lost.LostBackplaneMask = 1;
    TestProgram().Lost.SeenLostBackplaneMask = 1;
    popups.BackplaneLostPopupRequest = 1;
    PopupPass lost(dlg);
    ASSERT_NE(lost.Popup(), nullptr);
    EXPECT_EQ(lost.Texts(), Tid(1901));
    EXPECT_EQ(MainScreen().PopupActive.load(), 1);
    EXPECT_EQ(MainScreenTestAccess::LostPopupRefreshCountdown(dlg), 100)
        << "the tiles are repainted once more 1 s later";

    // While it is open the window timer raises no new lost request.
    TestProgram().Lost.LostDeviceMask = 0x8;
    dlg.UpdateStates();
    EXPECT_EQ(popups.DeviceLostPopupRequest.load(), 0);

    // A popup thread pass meanwhile (the first five requests only):
    popups.ConfigCopiedPopupRequest = 1;
    popups.ParamsNotCopiedPopupRequest = 1;
    lost.Tap(IDC_POPUP_MSG_OK);
    lost.Join();
    EXPECT_EQ(MainScreen().PopupActive.load(), 0);
    MainScreen().PopupActive = 1;  // as if the lost popup were still open
    {
        PopupPass copied(dlg);
        EXPECT_EQ(copied.Texts(), L"Config files copied.");
        copied.Tap(IDC_POPUP_MSG_OK);
    }
    {
        PopupPass none(dlg);
        EXPECT_EQ(none.Popup(), nullptr);
    }
    EXPECT_EQ(popups.ParamsNotCopiedPopupRequest.load(), 1);
    MainScreen().PopupActive = 0;

    // After it closed, the next tick sees the device mask and the lost device follows.
    dlg.UpdateStates();
    EXPECT_EQ(popups.DeviceLostPopupRequest.load(), 1);
    PopupPass device(dlg);
    EXPECT_EQ(device.Texts(), Tid(1903));
}

TEST_F(PopupRequestTest, LostPopupClosesByItselfWhenItsMaskReturnsToZero) {
    TheSettings().AutoClosePopup = 1;
    testsupport::TestMainScreen dlg(TestProgram(), popups, TheSettings(), TheUserSession());
    TestProgram().Lost.LostDeviceMask = 0x4;
    dlg.UpdateStates();
    ASSERT_EQ(popups.DeviceLostPopupRequest.load(), 1);
    PopupPass pass(dlg);
    ASSERT_NE(pass.Popup(), nullptr);
    TestProgram().Lost.LostDeviceMask = 0;  // the device came back
    pass.Join();                            // closes on its next tick
    EXPECT_EQ(MainScreen().PopupActive.load(), 0);
    EXPECT_EQ(MainScreenTestAccess::ModalOpen(dlg), 0);
}

TEST_F(PopupRequestTest, RestoreQuestionAnswersNoForNoAndForAnyOtherEnding) {
    testsupport::TestMainScreen dlg(TestProgram(), popups, TheSettings(), TheUserSession());
    for (bool tapNo : {true, false}) {
        SCOPED_TRACE(tapNo);
        popups.RestorePopupAnswer = 0;
        popups.RestoreFromFilePopupRequest = 1;
        PopupPass pass(dlg);
        ASSERT_NE(pass.Popup(), nullptr);
        if (tapNo)
            pass.Tap(IDC_POPUP_MSG_NO);
        else
            ::PostMessage(pass.Popup(), WM_COMMAND, IDCANCEL, 0);
        pass.Join();
        EXPECT_EQ(popups.RestorePopupAnswer.load(), RESTORE_ANSWER_NO);
    }
}

// The question's device went away while it was open: the popup closes and
// its answer reaches nobody.
TEST_F(PopupRequestTest, ReleasedRestoreQuestionClosesItsPopupWithoutAnAnswer) {
    testsupport::TestMainScreen dlg(TestProgram(), popups, TheSettings(), TheUserSession());
    popups.RestoreFromMemPopupRequest = 1;
    PopupPass pass(dlg);
    ASSERT_NE(pass.Popup(), nullptr);
    popups.RestoreQuestionSerial.fetch_add(1);  // released, and the next device asks
    pass.Join();
    EXPECT_EQ(popups.RestorePopupAnswer.load(), 0);
    EXPECT_EQ(MainScreen().PopupActive.load(), 0);
}

TEST_F(PopupRequestTest, InvalidShutdownPopupIsTheCentredOne) {
    testsupport::TestMainScreen dlg(TestProgram(), popups, TheSettings(), TheUserSession());
    popups.InvalidShutdownPopupRequest = 1;
    PopupPass pass(dlg);
    ASSERT_NE(pass.Popup(), nullptr);
    EXPECT_EQ(pass.Texts(), Tid(1300));
    RECT r{};
    ::GetWindowRect(pass.Popup(), &r);
    EXPECT_EQ(r.left, (800 - 226) / 2) << "the centred 226-pixel popup";
    EXPECT_EQ(r.top, (480 - 250) / 2);
}

TEST_F(PopupRequestTest, ProgramEndClosesTheOpenPopupAndThePopupThreadEnds) {
    testsupport::TestMainScreen dlg(TestProgram(), popups, TheSettings(), TheUserSession());
    popups.NoStorageCardPopupRequest = 1;
    popups.RestoreFromMemPopupRequest = 1;
    PopupPass pass(dlg);
    ASSERT_NE(pass.Popup(), nullptr);
    TestProgram().Run.AppExitRequest = 1;  // the teardown's exit request: the popup ends on its next tick
    pass.Join();
    EXPECT_TRUE(pass.Done());
    EXPECT_EQ(MainScreenTestAccess::ModalOpen(dlg), 0);
}

}  // namespace
