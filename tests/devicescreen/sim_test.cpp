// The device screen in the running program against the simulated bus: a
// tile opens it on the main screen's thread, the shown device takes the
// priority turn and re-reads exactly the values of the shown page, its
// Standby_Run key sends the device's own set-control, Home hands the turn back.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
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
#include "devicescreen/infosettingsdlg.h"
#include "device/priority.h"
#include "platform/testroot.h"
#include "platform/ui/window.h"
#include "sim/simbus.h"
#include "sim/simmainunits.h"
#include "sim/simpeers.h"
#include "tests/app/mainscreen_support.h"
#include "tests/support/panel_program.h"

namespace {

using namespace std::chrono_literals;

using mainscreen::WaitFor;

constexpr int kRecords = 14;  // three Information pages

class DeviceScreenSimTest : public testsupport::PanelProgramTest {
protected:
    void SetUp() override {
        PreparePanel();
        units.AddMainUnit(0, "Manager");
        units.AddPortDevice(0, 1, testsupport::SimDevice(0x76, "Bar 1", 0x01, kRecords));
        OpenBus();
    }
    void Start() {
        StartProgram();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(WaitParamsValid({0}));
    }
    // The value indexes the panel asks the bar for while fn waits.
    std::set<int> ValueReads(const std::function<bool(const std::set<int>&)>& enough) {
        std::set<int> seen;
        WaitFor(
            [&] {
                seen.clear();
                for (const sim::RecordedFrame& f : bus.Recorded())
                    if (!f.belIo && f.Dst() == 0x76 && f.Cmd() == QLX_MSGID_GET_PARAM && f.bytes[QLX_POS_DATA] == 0)
                        seen.insert(f.bytes[QLX_POS_DATA + 1]);
                return enough(seen);
            },
            20000ms);
        return seen;
    }
};

TEST_F(DeviceScreenSimTest, ATileOpensTheScreenWhoseDeviceTakesTheTurnAndReReadsOnlyItsShownPage) {
    TheUserSession().CurrentUserLevel = 8;  // records the library does not know are listed from level 8
    Start();
    Click(main, IDC_DEVICE1);  // runs the device screen modally on the main screen's thread
    HWND screen = nullptr;
    ASSERT_TRUE(WaitFor([&] {
        screen = ::FindWindow(nullptr, INFO_SETTINGS_TITLE);
        return screen && ::IsWindowVisible(screen);
    }));
    ASSERT_TRUE(WaitFor([this] { return DevicePriority().PrioDev.load() == &Tables().PortDevices[0]; }));

    auto pageReads = [&](int first) {
        // From the first read of the page on; a read asked for before the
        // page changed may still be on the bus until then.
        ValueReads([&](const std::set<int>& s) { return !s.empty() && *s.rbegin() >= first; });
        bus.ClearRecorded();
        const std::set<int> seen = ValueReads([&](const std::set<int>& s) {
            for (int i = first; i < std::min(first + 6, kRecords); ++i)
                if (!s.count(i))
                    return false;
            return true;
        });
        std::set<int> expected;
        for (int i = first; i < std::min(first + 6, kRecords); ++i)
            expected.insert(i);
        return std::pair{seen, expected};
    };
    {
        SCOPED_TRACE("page 1");
        auto [seen, expected] = pageReads(0);
        EXPECT_EQ(seen, expected);
    }
    for (int page : {2, 3}) {
        SCOPED_TRACE(page);
        Click(screen, IDC_DEVSCR_NEXT_PAGE);
        ASSERT_TRUE(
            WaitFor([&] { return DeviceParts::Requests(Tables().PortDevices[0]).m_nRefreshPage.load() == page - 1; }));
        auto [seen, expected] = pageReads((page - 1) * 6);
        EXPECT_EQ(seen, expected);
    }

    // Standby_Run of the bar in standby: its own set-control, asking for run.
    bus.ClearRecorded();
    TheUserSession().CurrentUserLevel = 2;
    Click(screen, IDC_DEVSCR_STANDBY_RUN);
    EXPECT_TRUE(WaitFor(
        [&] {
            for (const sim::RecordedFrame& f : bus.Recorded())
                if (!f.belIo && f.Cmd() == QLX_MSGID_SET_CONTROL && f.Dst() == 0x76 && f.Unit() == 1 &&
                    (f.bytes[QLX_POS_DATA] & CONTROL_MODE_MASK) == CONTROL_MODE_RUN)
                    return true;
            return false;
        },
        20000ms));
    for (const sim::RecordedFrame& f : bus.Recorded())
        EXPECT_FALSE(!f.belIo && f.Cmd() == QLX_MSGID_SET_CONTROL && f.Dst() == 0xFF) << "a broadcast";

    // Home closes the screen and hands the turn back.
    Click(screen, IDC_DEVSCR_HOME);
    EXPECT_TRUE(WaitFor([] { return ::FindWindow(nullptr, INFO_SETTINGS_TITLE) == nullptr; }));
    EXPECT_TRUE(WaitFor([] { return DevicePriority().PrioDev.load() == nullptr; }));
    EXPECT_EQ(DevicePriority().PrioDevPending.load(), nullptr);
}

}  // namespace
