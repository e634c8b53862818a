// Editing on the device screen in the running program against the simulated
// bus: the edit keys open the editors, touches choose and type, and the
// writes reach the simulated bar and read back; cancel sends nothing, two
// edits in a row both arrive, an impossible address is refused.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "app/appglobals.h"
#include "app/ostreldlg.h"
#include "core/catalog.h"
#include "core/settings.h"
#include "device/backplane.h"
#include "device/deviceparts.h"
#include "device/devicetables.h"
#include "device/globals.h"
#include "device/programstate.h"
#include "devicescreen/editdispatch.h"
#include "devicescreen/infosettingsdlg.h"
#include "platform/testroot.h"
#include "platform/ui/window.h"
#include "popups/keyboard.h"
#include "popups/messagepopup.h"
#include "popups/pickerbase.h"
#include "popups/settingpickers.h"
#include "sim/simbus.h"
#include "sim/simmainunits.h"
#include "sim/simpeers.h"
#include "tests/app/mainscreen_support.h"
#include "tests/support/panel_program.h"

namespace {

using namespace std::chrono_literals;

using mainscreen::WaitFor;

// The bar's parameters, one row each on Information page 1.
enum Row { ROW_ONOFF, ROW_NUMBER, ROW_TEXT, ROW_ADDRESS, ROW_COUNT };

class EditSimTest : public testsupport::PanelProgramTest {
protected:
    void SetUp() override {
        PreparePanel();
        sim::SimDevice bar = testsupport::SimDevice(0x76, "Bar 1", 0x01);
        const struct {
            uint8_t type;
            uint32_t max;
            uint32_t value;
            const char* text;
        } params[ROW_COUNT] = {
            {PARAM_TYPE_ONOFF, 1, 0, ""},
            {PARAM_TYPE_UINT16, 1000, 7, ""},
            {PARAM_TYPE_TEXT, 0, 0, "old"},
            {static_cast<uint8_t>(PARAM_TYPE_IPV4_ADDRESS), 0, 0x0100A8C0u, ""},
        };
        for (int i = 0; i < ROW_COUNT; ++i) {
            sim::SimParam p;
            p.qid = static_cast<uint8_t>(200 + i);  // unknown to the description library
            p.type = params[i].type;
            p.max = params[i].max;
            p.value = params[i].value;
            p.text = params[i].text;
            p.nrOfElem = params[i].type == PARAM_TYPE_TEXT ? 18 : 1;
            bar.params.push_back(p);
        }
        units.AddMainUnit(0, "Manager");
        units.AddPortDevice(0, 1, bar);
        OpenBus();
    }
    // The program with the bar's screen open in settings mode.
    void OpenSettings() {
        // Level 10: the unknown records are listed and may be edited.
        TheUserSession().CurrentUserLevel = USER_LEVEL_ENGINEERING_PLUS;
        StartProgram();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(WaitParamsValid({0}));
        Click(main, IDC_DEVICE1);
        ASSERT_TRUE(WaitFor([&] {
            screen = ::FindWindow(nullptr, INFO_SETTINGS_TITLE);
            return screen && ::IsWindowVisible(screen);
        }));
        Click(screen, IDC_DEVSCR_SETTINGS);
        ASSERT_TRUE(WaitFor([&] { return ::IsWindowVisible(::GetDlgItem(screen, IDC_DEVSCR_EDIT0 + ROW_ADDRESS)); }));
    }
    // The popup in front of the screen, once it is shown.
    HWND Popup() { return InFront(screen, 20000ms); }
    // Types on the keyboard in front of the screen.
    void Type(const std::string& text, int finish = IDC_POPUP_OK) { PanelProgramTest::Type(screen, text, finish); }
    // What the bar holds now.
    sim::SimParam BarParam(int index) {
        sim::SimParam p;
        script.Change(0x76, 1, [&](sim::SimDevice& d) { p = d.params[static_cast<std::size_t>(index)]; });
        return p;
    }
    bool WriteSent(int index) {
        for (const sim::RecordedFrame& f : bus.Recorded())
            if (!f.belIo && f.Dst() == 0x76 && f.Cmd() == QLX_MSGID_SET_PARAM && f.bytes[QLX_POS_DATA + 1] == index)
                return true;
        return false;
    }
    // The panel's record reads the bar's value again after a stale copy.
    bool ReadsBack(int index, uint32_t value) {
        CZTDevice& bar = Tables().PortDevices[0];
        {
            std::lock_guard guard(bar.ParamLock());
            bar.EditRecord(index, [value](ParamRecord& r) { r.StoreValue(value + 1); });
        }
        return WaitFor(
            [&] { return DeviceParts::Params(Tables().PortDevices[0]).m_Params[index].LoadValue() == value; }, 20000ms);
    }

    HWND screen = nullptr;  // the bar's device screen
};

TEST_F(EditSimTest, EditsReachTheBarAndReadBackCancelSendsNothingAndAnImpossibleAddressIsRefused) {
    OpenSettings();
    if (HasFatalFailure())
        return;

    {
        SCOPED_TRACE("on/off picker");
        Click(screen, IDC_DEVSCR_EDIT0 + ROW_ONOFF);
        HWND picker = Popup();
        ASSERT_NE(picker, nullptr);
        Tap(picker, COnOffDlg::TheLayout().rows[1].id);  // On
        ASSERT_TRUE(Closed(picker));
        EXPECT_TRUE(WaitFor([&] { return BarParam(ROW_ONOFF).value == 1; }, 20000ms));
        EXPECT_TRUE(ReadsBack(ROW_ONOFF, 1));
    }
    {
        SCOPED_TRACE("cancelled keyboard");
        bus.ClearRecorded();
        Click(screen, IDC_DEVSCR_EDIT0 + ROW_NUMBER);
        Type("999", IDC_POPUP_CANCEL);
        EXPECT_EQ(DeviceParts::Requests(Tables().PortDevices[0]).m_bSetParamReq.load(), 0);
        // Some refresh rounds later nothing was written.
        EXPECT_TRUE(ReadsBack(ROW_NUMBER, 7));
        EXPECT_FALSE(WriteSent(ROW_NUMBER));
        EXPECT_EQ(BarParam(ROW_NUMBER).value, 7u);
    }
    {
        SCOPED_TRACE("two edits in a row");
        Click(screen, IDC_DEVSCR_EDIT0 + ROW_NUMBER);
        Type("250");
        Click(screen, IDC_DEVSCR_EDIT0 + ROW_TEXT);
        Type("new name");
        EXPECT_TRUE(WaitFor([&] { return BarParam(ROW_NUMBER).value == 250 && BarParam(ROW_TEXT).text == "new name"; },
                            20000ms));
        EXPECT_TRUE(ReadsBack(ROW_NUMBER, 250));
    }
    {
        SCOPED_TRACE("number past the limit");
        bus.ClearRecorded();
        Click(screen, IDC_DEVSCR_EDIT0 + ROW_NUMBER);
        Type("1001");
        HWND message = Popup();
        ASSERT_NE(message, nullptr);
        Tap(message, IDC_POPUP_MSG_OK);
        ASSERT_TRUE(Closed(message));
        EXPECT_TRUE(ReadsBack(ROW_NUMBER, 250));
        EXPECT_FALSE(WriteSent(ROW_NUMBER));
    }
    {
        SCOPED_TRACE("address");
        bus.ClearRecorded();
        Click(screen, IDC_DEVSCR_EDIT0 + ROW_ADDRESS);
        Type("10.0.300.4");
        HWND message = Popup();
        ASSERT_NE(message, nullptr);
        Tap(message, IDC_POPUP_MSG_OK);
        ASSERT_TRUE(Closed(message));
        EXPECT_EQ(DeviceParts::Requests(Tables().PortDevices[0]).m_bSetParamReq.load(), 0);
        EXPECT_EQ(BarParam(ROW_ADDRESS).value, 0x0100A8C0u);
        Click(screen, IDC_DEVSCR_EDIT0 + ROW_ADDRESS);
        Type("10.0.44.4");
        EXPECT_TRUE(WaitFor([&] { return BarParam(ROW_ADDRESS).value == 0x042C000Au; }, 20000ms));
    }
}

}  // namespace
