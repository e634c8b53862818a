// The main screen's popup requests: the lost-mask rule of the window timer
// and the popup thread's order of service.
#include <gtest/gtest.h>

#include "app/appglobals.h"
#include "app/ostreldlg.h"
#include "core/catalog.h"
#include "core/usbexport.h"
#include "device/backplane.h"
#include "device/globals.h"
#include "platform/testroot.h"

namespace {

class PopupRequestTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetAppGlobalsForTest();
        ResetDeviceGlobalsForTest();
        SeenLostBackplaneMask = SeenLostExtBoxMask = SeenLostDeviceMask = 0;
        UsbPopupRequest = 0;
        ClearRecordedPopups();
        AppRunning = 1;
        AppExitRequest = 0;
    }
    void TearDown() override
    {
        AppRunning = 0;
        ResetAppGlobalsForTest();
        ResetDeviceGlobalsForTest();
        SeenLostBackplaneMask = SeenLostExtBoxMask = SeenLostDeviceMask = 0;
    }
    TempPanelRoot root;
};

TEST_F(PopupRequestTest, OneLostMaskPerTickAndARequestOnlyForANonZeroChange)
{
    COstrelDlg dlg;
    LostBackplaneMask = 1;
    LostDeviceMask = 0x4;
    dlg.UpdateStates();
    EXPECT_EQ(BackplaneLostPopupRequest.load(), 1);
    EXPECT_EQ(DeviceLostPopupRequest.load(), 0);  // one mask a tick
    dlg.UpdateStates();
    EXPECT_EQ(DeviceLostPopupRequest.load(), 1);

    // A further change while the request is still set raises nothing new;
    // going back to zero only updates the seen copy.
    DeviceLostPopupRequest = 0;
    LostDeviceMask = 0;
    dlg.UpdateStates();
    EXPECT_EQ(SeenLostDeviceMask.load(), 0u);
    EXPECT_EQ(DeviceLostPopupRequest.load(), 0);

    // Nothing is looked at while a popup of the lost kind is open.
    PopupActive = 1;
    LostExtBoxMask = 0x2;
    dlg.UpdateStates();
    EXPECT_EQ(SeenLostExtBoxMask.load(), 0u);
    EXPECT_EQ(ExtBoxLostPopupRequest.load(), 0);
    PopupActive = 0;
    dlg.UpdateStates();
    EXPECT_EQ(ExtBoxLostPopupRequest.load(), 1);
}

TEST_F(PopupRequestTest, PopupThreadServesOneRequestAPassInOrderOfPriority)
{
    COstrelDlg dlg;
    RestorePromptUnit = 3;
    RestorePromptName[0] = 'B';
    RestorePromptName[1] = 0;
    RestoreFromMemPopupRequest = 1;
    ParamsNotCopiedPopupRequest = 1;
    DeviceLostPopupRequest = 1;
    ConfigRestoredPopupRequest = 1;
    NoStorageCardPopupRequest = 1;
    for (int i = 0; i < 6; ++i)
        dlg.PopupThreadStep();
    const std::wstring port = LoadTIDString(1334, 0, 0).GetString();
    const std::vector<std::wstring> expected = {
        LoadTIDString(1318, 0, 0).GetString(),
        L"Config files restored.",
        LoadTIDString(1903, 0, 0).GetString(),
        L"Parameters not copied!!! | " + port + L" 3.",
        std::wstring(LoadTIDString(1328, 0, 0).GetString()) + L" | " + port + L" 3 (B).",
    };
    EXPECT_EQ(RecordedPopups(), expected);
    // Until the question popup exists the device keeps its own parameters.
    EXPECT_EQ(RestorePopupAnswer.load(), RESTORE_ANSWER_NO);
    EXPECT_EQ(NoStorageCardPopupRequest.load() + ConfigRestoredPopupRequest.load() + DeviceLostPopupRequest.load() +
                  ParamsNotCopiedPopupRequest.load() + RestoreFromMemPopupRequest.load(),
              0);
    EXPECT_EQ(PopupActive.load(), 0);
    EXPECT_EQ(dlg.m_nModalOpen.load(), 0);
}

TEST_F(PopupRequestTest, WhileALostPopupIsOpenOnlyTheFirstFiveRequestsAreServed)
{
    COstrelDlg dlg;
    PopupActive = 1;
    BackplaneLostPopupRequest = 1;
    ConfigCopiedPopupRequest = 1;
    dlg.PopupThreadStep();
    dlg.PopupThreadStep();
    const auto shown = RecordedPopups();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], L"Config files copied.");
    EXPECT_EQ(BackplaneLostPopupRequest.load(), 1);
}

}  // namespace
