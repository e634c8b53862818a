// Every button of the companion programs' windows answers a touch at its
// centre, and lies on the screen: the starter, the updater, the launcher
// with all seven programs present, and the shutdown screen.
#include <gtest/gtest.h>

#include <functional>

#include "companion_fixture.h"
#include "startup/kormast/kormastdlg.h"
#include "startup/launch/launchdlg.h"
#include "startup/shutdown/shutdowndlg.h"
#include "startup/updater/updaterdlg.h"
#include "tests/platform/ui/reachability.h"

using namespace companiontest;

namespace {

class CompanionReach : public CompanionTest {};

template <class Dialog> std::vector<std::string> UnreachableIn() {
    Running<Dialog> run;
    return reach::UnreachableControls(run.Hwnd());
}

TEST_F(CompanionReach, EveryButtonOfEveryCompanionWindowAnswersItsTouch) {
    const char* const programs[] = {
        "Flash/Taskorin_arm.exe",          "Flash/DalFtpSvr.exe",       "Flash/Ostrel.exe",
        "Flash/Ostrel_SensorCal.exe",      "Flash/Ostrel_DevCalib.exe", "Flash/Flashwick.exe",
        "HardDisk/Backplane/Flashwick.exe"};
    const struct {
        const char* name;
        std::function<std::vector<std::string>()> unreachable;
    } windows[] = {
        {"starter", UnreachableIn<CKormastDlg>},
        {"updater", UnreachableIn<COstrelUpdaterDlg>},
        {"launcher", UnreachableIn<COstrelLaunchDlg>},
        {"shutdown screen", UnreachableIn<COstrelShutdownDlg>},
    };
    for (const auto& w : windows) {
        SCOPED_TRACE(w.name);
        Panel panel;
        for (const char* p : programs)
            panel.Program(p);
        const std::vector<std::string> missed = w.unreachable();
        EXPECT_TRUE(missed.empty()) << reach::Join(missed);
    }
}

}  // namespace
