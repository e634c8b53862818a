// Two operator's paths by mouse clicks in a real SDL2 window (a virtual X
// server in CI: ctest app_tests_sdl) against the simulated bus on a
// pseudo-terminal: "Start calibration" on a bar that answers the command
// once with a reply that does not fit still reaches the bar, and a device
// named "Coater 1, left" on the keyboard keeps its name across a restart of
// the panel. Each click is a left-button event pushed into SDL's own event
// queue. Skipped without the SDL display.
#include <gtest/gtest.h>

#include <string>

#include "app/ostreldlg.h"
#include "device/deviceparts.h"
#include "device/devicetables.h"
#include "device/programstate.h"
#include "device/refreshlist.h"
#include "devicescreen/infosettingsdlg.h"
#include "mainscreen_support.h"
#include "platform/ui/window.h"
#include "popups/keyboard.h"
#include "sim/simbus.h"
#include "sim/simmainunits.h"
#include "sim/simpeers.h"
#include "tests/support/panel_program.h"

namespace {

using mainscreen::WaitFor;
using namespace std::chrono_literals;
using testsupport::DeviceCentre;
using testsupport::LayoutCentre;

// The bar on port 1: its name record, its remote check off (as delivered)
// and its type version 1 (a calibration runs 130 s).
sim::SimDevice NamedBar() {
    sim::SimDevice d = testsupport::SimDevice(0x76, "Bar 1", 0x02);
    sim::SimParam name;
    name.qid = 1;
    name.type = PARAM_TYPE_TEXT;
    name.rdwr = 3;
    name.nrOfElem = 18;
    name.text = "Bar 1";
    d.params.push_back(name);
    sim::SimParam check;
    check.qid = 9;
    check.type = PARAM_TYPE_UINT8;
    check.max = 1;
    d.params.push_back(check);
    sim::SimParam version;
    version.qid = 4;
    version.type = PARAM_TYPE_UINT8;
    version.rdwr = 1;
    version.value = 1;
    d.params.push_back(version);
    return d;
}

class XvfbPanelOperator : public testsupport::PanelProgramTest {
protected:
    XvfbPanelOperator() : PanelProgramTest(Clock::Host, Line::Terminal) {}
    void SetUp() override {
        StartSdlDisplayOrSkip();
        if (IsSkipped())
            return;
        PreparePanel();
        units.AddMainUnit(0, "Manager");
        units.AddPortDevice(0, 1, NamedBar());
        OpenBus();
        if (HasFatalFailure())
            return;
        TheUserSession().CurrentUserLevel = USER_LEVEL_FACTORY;
        StartProgram();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(WaitParamsValid({0}));
    }

    void Click(POINT p) { SdlTouchHandled(p); }
    void ClickItem(HWND popup, int id) {
        RECT r{};
        ASSERT_TRUE(::GetWindowRect(::GetDlgItem(popup, id), &r)) << id;
        Click(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    }
    static HWND InFront(HWND under) { return PanelProgramTest::InFront(under, 30000ms); }
    template <class Fn> void AtBar(Fn fn) {
        script.ForEach([&](sim::SimDevice& d) {
            if (d.pid == 0x76)
                fn(d);
        });
    }
    int SentCount(uint8_t cmd) const {
        int n = 0;
        for (const sim::RecordedFrame& f : bus.Recorded())
            n += !f.belIo && f.Dst() == 0x76 && f.Cmd() == cmd ? 1 : 0;
        return n;
    }
    // The bar's screen from its tile, once it is in front.
    HWND OpenBar() {
        Click(LayoutCentre(MainLayout[LAYOUT_TILE1]));
        return InFront(main);
    }
    void Home() {
        Click(DeviceCentre(ROW_HOME));
        ASSERT_TRUE(WaitFor([&] { return ui::ModalTop() == main; })) << "Home did not close the screen";
    }
    // Types by clicks on the keyboard in front of `under` (cleared first),
    // with the case key where a character is of the other case, then OK.
    void TypeByClicks(HWND under, const std::string& text) {
        HWND kb = InFront(under);
        ASSERT_NE(kb, nullptr) << "no keyboard";
        ASSERT_NE(::GetDlgItem(kb, IDC_KEYB_BS), nullptr) << "no keyboard";
        ClickItem(kb, IDC_KEYB_CLR);
        for (int id : KeysFor(text)) {
            ASSERT_NE(id, 0) << text;
            ClickItem(kb, id);
        }
        ClickItem(kb, IDC_POPUP_OK);
        ASSERT_TRUE(WaitFor([&] { return ui::ModalTop() == under; }));
    }
};

TEST_F(XvfbPanelOperator, StartCalibrationReachesABarThatAnsweredItOnceWithAReplyThatDoesNotFit) {
    AtBar([](sim::SimDevice& d) {
        d.wrongReplies = 1;
        d.wrongReplyCmd = QLX_MSGID_ENGINEERING;
        d.lastEngCommand = 0;
    });
    HWND screen = OpenBar();
    ASSERT_NE(screen, nullptr) << "no device screen";
    Click(DeviceCentre(ROW_TAB_MAINTENANCE));
    bus.ClearRecorded();
    Click(DeviceCentre(ROW_ACTION0 + 5));  // "Start calibration"
    uint8_t reached = 0;
    EXPECT_TRUE(WaitFor(
        [&] {
            AtBar([&](const sim::SimDevice& d) { reached = d.lastEngCommand; });
            return reached == 1;
        },
        30000ms))
        << "the calibration never reached the bar";
    EXPECT_EQ(SentCount(QLX_MSGID_ENGINEERING), 2) << "once answered wrongly, once taken";
    EXPECT_GT(Tables().PortDevices[0].Snapshot().calibCountdown, 0) << "the screen shows no calibration";
    Home();
}

TEST_F(XvfbPanelOperator, ADeviceNamedCoater1LeftKeepsItsNameAcrossARestart) {
    const std::string name = "Coater 1, left";
    HWND screen = OpenBar();
    ASSERT_NE(screen, nullptr) << "no device screen";
    Click(DeviceCentre(ROW_SETTINGS));
    // The name record's row among the listed records, on the first page.
    int row = -1;
    ASSERT_TRUE(WaitFor([&] {
        for (int pos = 0; pos < ROWS_PER_PAGE; ++pos)
            if (const ParamRecord* r = TestProgram().Refresh.At(pos); r && r->QID == 1)
                row = pos;
        return row >= 0;
    }));
    Click(DeviceCentre(ROW_EDIT0 + row));
    TypeByClicks(screen, name);
    std::string kept;
    EXPECT_TRUE(WaitFor(
        [&] {
            AtBar([&](const sim::SimDevice& d) {
                for (const sim::SimParam& p : d.params)
                    if (p.qid == 1)
                        kept = p.text;
            });
            return kept == name;
        },
        30000ms))
        << kept;
    Home();

    // The panel starts again and reads the bar anew.
    StopProgram();
    dlg.reset();
    mainscreen::ResetPanelObjects();
    StartProgram();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(WaitParamsValid({0}));
    EXPECT_STREQ(DeviceParts::Identity(Tables().PortDevices[0]).m_szDeviceName, name.c_str());
    const std::wstring wide(name.begin(), name.end());
    EXPECT_TRUE(WaitFor([&] {
        return std::wstring(::GetWindowTextString(::GetDlgItem(main, IDC_DEVICE1)).GetString()) == wide;
    })) << "the tile's caption";
}

}  // namespace
