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
#include "device/globals.h"
#include "device/programstate.h"
#include "devicescreen/infosettingsdlg.h"
#include "devicescreen/priority.h"
#include "platform/testroot.h"
#include "platform/ui/window.h"
#include "sim/simbus.h"
#include "sim/simmainunits.h"
#include "sim/simpeers.h"
#include "tests/app/mainscreen_support.h"
#include "tests/support/clock_driver.h"

namespace {

using namespace std::chrono_literals;

using mainscreen::WaitFor;

constexpr int kRecords = 14;  // three Information pages

class DeviceScreenSimTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::InitClock(true);
        mainscreen::LinkPanelLibraries(root);
        savedLevel = TheUserSession().CurrentUserLevel.load();
        mainscreen::ResetPanelObjects();

        sim::SimDevice bar;
        bar.pid = 0x76;
        bar.version = "V1.0.7";
        bar.name = "Bar 1";
        bar.status = 0x01;
        for (int i = 0; i < kRecords; ++i) {
            sim::SimParam p;
            p.qid = static_cast<uint8_t>(200 + i);  // unknown to the description library
            p.type = PARAM_TYPE_UINT16;
            p.max = 1000;
            p.value = static_cast<uint32_t>(i);
            bar.params.push_back(p);
        }
        units.AddMainUnit(0, "Manager");
        units.AddPortDevice(0, 1, bar);
        script.Install(bus);
        units.Install(bus);
        ASSERT_TRUE(bus.OpenInProcess());
        ::setenv("OSTREL_COM2", bus.SlavePath().c_str(), 1);
        clock.Start();
    }
    void TearDown() override {
        if (runner.joinable()) {
            if (main)
                ::PostMessage(main, WM_COMMAND, IDCANCEL, 0);
            runner.join();
        }
        clock.Stop();
        dlg.reset();
        ui::InitClock(false);
        ::unsetenv("OSTREL_COM2");
        TheUserSession().CurrentUserLevel = savedLevel;
        mainscreen::ResetPanelObjects();
    }
    void Start() {
        dlg = std::make_unique<COstrelDlg>();
        TheSettings().PopupOnDisconnectedBackplane = TheSettings().PopupOnDisconnectedExtBox =
            TheSettings().PopupOnDisconnectedDevice = 0;
        TheSettings().RS485Comport = 2;
        ProgramRun().GlobalRunState = 1;
        runner = std::thread([this] { dlg->DoModal(); });
        ASSERT_TRUE(WaitFor([this] {
            main = ::FindWindow(nullptr, L"Ostrel");
            return main && ::IsWindowVisible(main);
        }));
        ASSERT_TRUE(WaitFor([] { return PortDevices[0].m_bParamsValid.load() != 0; }));
    }
    static void Click(HWND window, int id) {
        ::PostMessage(window, WM_COMMAND, static_cast<WPARAM>((BN_CLICKED << 16) | id),
                      reinterpret_cast<LPARAM>(::GetDlgItem(window, id)));
        ui::WaitIdle();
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

    TempPanelRoot root;
    sim::CSimScript script;
    sim::CSimMainUnits units{script};
    sim::CSimBus bus;
    testsupport::ClockDriver clock{[this] { return bus.Quiet(); }};
    std::unique_ptr<COstrelDlg> dlg;
    HWND main = nullptr;
    std::thread runner;
    int32_t savedLevel = 0;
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
    ASSERT_TRUE(WaitFor([] { return DevicePriority().PrioDev.load() == &PortDevices[0]; }));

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
        ASSERT_TRUE(WaitFor([&] { return PortDevices[0].m_nRefreshPage.load() == page - 1; }));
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
