// The engineering pad: its grid, one pending command per device (last one
// wins), repeated commands, OK with a command still pending, no device.
#include <gtest/gtest.h>

#include <vector>

#include "device/deviceparts.h"
#include "device/programstate.h"
#include "device/ztdevice.h"
#include "editor_fixture.h"
#include "popups/engineering.h"
#include "popups/pickerbase.h"
#include "tests/support/test_program.h"

namespace {

// Opens the engineering pad modally on a manual clock, touches its buttons and reads what reached
// the device's request record. A touch stores the command number and raises a request flag there,
// and a later touch overwrites the number, so one command at most is pending. OK ends the pad and
// leaves that pending command alone.
class EngineeringPad : public ManualClockTest {
protected:
    void SetUp() override {
        PanelRootWithCatalogues();
        TestProgram().Run.AppRunning = 1;
        TestProgram().Run.AppExitRequest = 0;
    }
};

TEST_F(EngineeringPad, LastCommandWinsAndStaysPendingAfterOk) {
    struct Case {
        const char* name;
        bool device;
        std::vector<int> presses;  // command numbers; 0 = the device layer sent the pending one
        int command;               // m_nEngCommand at the end
        int request;               // m_bEngMsgReq at the end
        size_t clicks;
    };
    // In the second case the 0 clears the flag between two touches of ENG3, so the final 1 proves
    // that repeating a command raises a new request. Only the touches count as clicks, hence 2 for
    // three entries.
    const std::vector<Case> cases = {
        {"ENG5 then ENG7 before the turn", true, {5, 7}, 7, 1, 2},
        {"the same command twice after it was sent", true, {3, 0, 3}, 3, 1, 2},
        {"ENG16 in the bottom-right corner", true, {16}, 16, 1, 1},
        {"no device: only the clicks", false, {1, 2}, 0, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeyClickCounter clicks;
        // Device and pad are declared before the run, so the run is destroyed first, while the pad
        // and the device it points to still exist.
        CZTDevice device;
        CEngineeringDlg dlg;
        dlg.m_pDevice = c.device ? &device : nullptr;
        ModalRun run(dlg);
        ASSERT_TRUE(run.Shown());
        for (int n : c.presses) {
            if (n == 0) {
                EXPECT_EQ(DeviceParts::Requests(device).m_bEngMsgReq.load(), 1);
                DeviceParts::Requests(device).m_bEngMsgReq = 0;  // what the link state machine does once sent
                continue;
            }
            // Control ids follow the command numbers from 1: ENG16 is IDC_ENG_FIRST + 15.
            run.TapControl(IDC_ENG_FIRST + n - 1);
            EXPECT_FALSE(run.Done()) << "the pad stays open";
        }
        run.TapControl(IDC_POPUP_OK);
        EXPECT_EQ(run.Finish(), IDOK);
        EXPECT_EQ(DeviceParts::Requests(device).m_nEngCommand.load(), c.command);
        EXPECT_EQ(DeviceParts::Requests(device).m_bEngMsgReq.load(), c.request);
        EXPECT_EQ(clicks.Clicks(), c.clicks) << "OK makes no click";
    }
}

TEST_F(EngineeringPad, StandsAt50x55In700x370WithTheGridRowByRow) {
    CEngineeringDlg dlg;
    ModalRun run(dlg);
    const RECT pad = run.PopupRect();
    EXPECT_EQ(pad.left, 50);
    EXPECT_EQ(pad.top, 55);
    EXPECT_EQ(pad.right - pad.left, 700);
    EXPECT_EQ(pad.bottom - pad.top, 370);
    // ENG1, ENG4 and ENG13 are three corners of a grid with four buttons to a row.
    const RECT eng1 = run.ControlRect(IDC_ENG_FIRST), eng4 = run.ControlRect(IDC_ENG_FIRST + 3),
               eng13 = run.ControlRect(IDC_ENG_FIRST + 12), ok = run.ControlRect(IDC_POPUP_OK);
    EXPECT_EQ(eng1.top, eng4.top);
    EXPECT_LT(eng1.left, eng4.left);
    EXPECT_EQ(eng1.left, eng13.left);
    EXPECT_GT(eng13.top, eng1.top);
    EXPECT_GT(ok.left, eng4.right);
    EXPECT_LE(eng13.bottom, pad.bottom);
    EXPECT_EQ(std::wstring(GetWindowTextString(run.Control(IDC_ENG_FIRST + 15)).GetString()), L"ENG16");
    EXPECT_EQ(std::wstring(GetWindowTextString(run.Control(IDC_POPUP_OK)).GetString()), L"OK");
}

}  // namespace
