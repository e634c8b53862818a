// Every control of every screen and popup that scripts/gallery draws answers
// a touch at its centre through the window layer's hit test: the popups,
// pickers and editors, each shown as the gallery shows it; and the running
// program against the simulated installation, reached by touch only: the
// main screen on every view, the device screens of a sensor and a bar on
// every tab and page (in settings mode too), and the System screen. The
// companion programs' windows have their own table (tests/startup).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/ostreldlg.h"
#include "devicescreen/infosettingsdlg.h"
#include "sim/simbus.h"
#include "sim/simmainunits.h"
#include "sim/simpeers.h"
#include "program_fixture.h"
#include "tests/app/mainscreen_support.h"
#include "tests/platform/ui/reachability.h"
#include "tests/support/test_link.h"
#include "tools/gallery/popup_table.h"

namespace {

using mainscreen::WaitFor;
using namespace std::chrono_literals;

// ---- the popups ------------------------------------------------------------------------------

// Runs the popup modally on a thread of its own, as the panel does, and
// returns what a touch at each control's centre misses once it is shown.
std::vector<std::string> UnreachableInPopup(CDialog& dlg) {
    std::atomic<DWORD> thread{0};
    std::thread runner([&] {
        thread.store(GetCurrentThreadId());
        dlg.DoModal();
    });
    HWND shown = nullptr;
    WaitFor(
        [&] {
            ui::WaitIdle();
            HWND top = ui::ModalTop();
            if (top && thread.load() && ::GetWindowThreadProcessId(top, nullptr) == thread.load() &&
                ::IsWindowVisible(top))
                shown = top;
            return shown != nullptr;
        },
        20000ms);
    ui::WaitIdle();
    std::vector<std::string> missed =
        shown ? reach::UnreachableControls(shown) : std::vector<std::string>{"the popup was not shown"};
    if (shown)
        ::PostMessage(shown, WM_COMMAND, IDCANCEL, 0);
    runner.join();
    ui::WaitIdle();
    return missed;
}

class GalleryReach : public ::testing::Test, protected TestLink {
protected:
    void SetUp() override {
        ui::InitClock(false);
        mainscreen::LinkPanelLibraries(root);
        mainscreen::ResetPanelObjects();
        WireUnits(link, nullptr);
    }
    void TearDown() override { mainscreen::ResetPanelObjects(); }
    TempPanelRoot root;
};

TEST_F(GalleryReach, EveryControlOfEveryPopupAnswersItsTouch) {
    for (const gallery::GalleryPopup& p : gallery::GalleryPopups(Tables)) {
        SCOPED_TRACE(p.name);
        std::vector<std::string> missed;
        p.open([&](CDialog& dlg) {
            missed = UnreachableInPopup(dlg);
            return true;
        });
        EXPECT_TRUE(missed.empty()) << reach::Join(missed);
    }
}

// ---- the program ------------------------------------------------------------------------------

class ProgramReach : public programtouch::ProgramTouchTest {};

TEST_F(ProgramReach, EveryScreenOfTheProgramAnswersItsTouches) {
    for (int view = 0; view < VIEW_COUNT; ++view) {
        HWND tab = ::GetDlgItem(main, IDC_TAB0 + view);
        if (!::IsWindowVisible(tab) || !::IsWindowEnabled(tab))
            continue;  // a view without its extension box
        Tap(main, IDC_TAB0 + view);
        ExpectEveryControlAnswers(main, "main screen, view " + std::to_string(view));
    }
    Tap(main, IDC_TAB0 + 1);  // the backplane's view: its ports on the tiles
    const struct {
        int tile;
        const char* name;
    } devices[] = {{0, "sensor"}, {1, "bar"}, {2, "charger"}};
    for (const auto& d : devices) {
        Tap(main, IDC_DEVICE1 + d.tile);
        HWND screen = ScreenOpened();
        ASSERT_NE(screen, nullptr) << d.name;
        TourScreen(screen, d.name, 2);
    }
    // The Info key, out of the backplane's window: the System screen.
    ASSERT_TRUE(WaitFor([&] { return dlg->TabInfoCountdown() <= 0; }));
    Tap(main, IDC_INFO);
    HWND system = ScreenOpened();
    ASSERT_NE(system, nullptr);
    TourScreen(system, "System screen", 3);
}

}  // namespace
