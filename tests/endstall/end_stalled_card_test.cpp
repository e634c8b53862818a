// SIGTERM to the process while the storage card takes no write: the main
// screen goes on drawing while the end waits for the card, the end is over
// within its bound, and the lines that did not reach the card are counted
// and said.
//
// Ending is for good in a process, so this program holds this one test.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "app/appglobals.h"
#include "app/ostreldlg.h"
#include "core/logcard.h"
#include "core/logs.h"
#include "core/popuprequests.h"
#include "core/trace.h"
#include "device/deviceparts.h"
#include "device/devicetables.h"
#include "device/globals.h"
#include "device/programstate.h"
#include "platform/rundir.h"
#include "platform/ui/window.h"
#include "sim/simbus.h"
#include "sim/simmainunits.h"
#include "sim/simpeers.h"
#include "tests/app/mainscreen_support.h"
#include "tests/support/card_writes.h"
#include "tests/support/test_main_screen.h"
#include "tests/support/test_program.h"

namespace {

using namespace std::chrono_literals;
using mainscreen::WaitFor;

TEST(EndOnAStalledCard, EndsWithinItsBoundDrawingMeanwhileAndSaysWhatWasLost) {
    // Real time is used, as the test sleeps and measures how long the end takes.
    ui::InitClock(false);
    TempPanelRoot root{L"\\Flash", L"\\StorageCard"};
    mainscreen::LinkPanelLibraries(root);
    mainscreen::ResetPanelObjects();
    CreateLogFolder();
    ASSERT_EQ(ProbeStorageCard(), 1);
    // The script, units and bus are declared ahead of the dialog and its thread, so they outlive
    // both; the units also keep to the script they are given here.
    sim::CSimScript script;
    sim::CSimMainUnits units{script};
    sim::CSimBus bus;
    sim::SimDevice bar;
    bar.pid = 0x76;
    bar.version = "V1.0.7";
    bar.name = "Bar 1";
    units.AddMainUnit(0, "Manager");
    units.AddPortDevice(0, 1, bar);
    script.Install(bus);
    units.Install(bus);
    ASSERT_TRUE(bus.Open());
    ::setenv("OSTREL_COM2", bus.SlavePath().c_str(), 1);
    TheSettings().PopupOnDisconnectedBackplane = TheSettings().PopupOnDisconnectedExtBox =
        TheSettings().PopupOnDisconnectedDevice = 0;
    // Has to match the 2 in OSTREL_COM2, the variable that leads to the simulated bus, and is set
    // before the dialog starts.
    TheSettings().RS485Comport = 2;
    TestProgram().Run.GlobalRunState = 1;

    auto dlg = std::make_unique<testsupport::TestMainScreen>(TestProgram(), TestPopupRequests(), TheSettings(),
                                                             TheUserSession());
    // Written by the runner thread and polled by the test thread, hence atomic.
    std::atomic<bool> ended{false};
    std::thread runner([&] {
        dlg->DoModal();
        ended = true;
    });
    HWND main = nullptr;
    std::string err;
    std::chrono::steady_clock::duration took{};
    {
        testsupport::CardWrites writes;
        ASSERT_TRUE(WaitFor([&] {
            main = ::FindWindow(nullptr, L"Ostrel");
            return main && ::IsWindowVisible(main);
        }));
        // The device is fully read before the card is stalled, so the start-up is not itself
        // caught by the hold.
        ASSERT_TRUE(
            WaitFor([&] { return DeviceParts::Params(dlg->Link().Tables.PortDevices[0]).m_bParamsValid.load() != 0; }));
        // The hold has to outlast the whole end; a shorter one could let the lines through, and
        // there would be no loss to report.
        writes.Hold(60s);
        for (int i = 0; i < 20; ++i)
            Trace("[a line the card does not take]");
        FlushTrace();
        // Waits until a write is really stuck, so that the signal arrives during the stall and not
        // before it.
        ASSERT_TRUE(writes.WaitBegun(1));

        const auto signalled = std::chrono::steady_clock::now();
        ::kill(::getpid(), SIGTERM);
        // The screen, still shown, draws again and again while the end waits.
        const auto drawn = [&] { return ::IsWindowVisible(main) && ::GetUpdateRect(main, nullptr, FALSE) == FALSE; };
        // Each round marks the window as needing a redraw and waits until nothing is left to draw,
        // which takes a live message loop. Five pauses of 200 ms spread this over at least a
        // second of the wait.
        for (int i = 0; i < 5 && !ended; ++i) {
            std::this_thread::sleep_for(200ms);
            ::InvalidateRect(main, nullptr, FALSE);
            EXPECT_TRUE(WaitFor([&] { return ended.load() || drawn(); }));
        }
        // Had the screen closed already, the rounds above would have passed through ended without
        // showing any drawing.
        EXPECT_FALSE(ended.load()) << "the screen did not draw while the end waited";
        EXPECT_TRUE(WaitFor([&] { return ended.load(); }));
        // The thread uses the dialog until DoModal returns, so it is joined before the dialog is
        // destroyed.
        runner.join();
        dlg.reset();
        ::testing::internal::CaptureStderr();
        // Called while writes is still in scope, so the last attempt also meets the stalled card.
        // Only its own output is captured from stderr.
        FinishLogsOnCard();
        took = std::chrono::steady_clock::now() - signalled;
        err = ::testing::internal::GetCapturedStderr();
    }
    std::printf("[ stalled card ] the end took %.2f s after SIGTERM (its bound %d ms): %s",
                std::chrono::duration<double>(took).count(), END_CARD_WAIT_MS, err.c_str());
    // The time runs from just before the signal to the return of FinishLogsOnCard; the 3000 ms on
    // top of the bound leave room for the rest of the shutdown.
    EXPECT_LT(took, std::chrono::milliseconds(END_CARD_WAIT_MS + 3000));
    // Matched from the blank behind the number, because other trace lines may be lost along with
    // the twenty written here.
    EXPECT_NE(err.find(" trace lines did not reach the storage card before the end"), std::string::npos) << err;
    std::string note;
    // The loss is also left as a run note, so it can be read apart from stderr.
    EXPECT_TRUE(TakeRunNote("lines-not-kept", note));
    EXPECT_NE(note.find(" did not reach the storage card before the end"), std::string::npos) << note;
    ::unsetenv("OSTREL_COM2");
    mainscreen::ResetPanelObjects();
}

}  // namespace
