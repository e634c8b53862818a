// The bus traffic of the main screen over a fixed run, frame for frame, for a
// comparison of two builds: the demo installation on the in-process bus and
// the manual clock, the start-up (every unit found and its list read) and
// the idle polling after it, each frame the panel sent with the manual
// clock's time from the first frame on when the bus took it. With
// OSTREL_FRAME_SEQUENCE naming a file, the test writes the sequence there,
// one frame a line ("<ms> <kind> <check> <bytes>"), to be compared with
// another build's: the requests and their order are the same in every run,
// the times move by a tick or two between runs (the clock driver's bound on
// a step), and the clock-setting frames carry the soft clock's seconds.
// Without it the test is skipped: it is a probe, not a check.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/clock.h"
#include "sim/demo_installation.h"
#include "tests/support/panel_program.h"

namespace {

using mainscreen::WaitFor;

class FrameSequenceProbe : public testsupport::PanelProgramTest {};

// The frame's line, its time from the run's first frame on.
std::string FrameLine(const sim::RecordedFrame& f, uint64_t start) {
    std::string line =
        std::to_string(f.stamp - start) + (f.belIo ? " belio " : " qlx ") + std::to_string(f.check) + " ";
    for (const uint8_t b : f.bytes) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", b);
        line += hex;
    }
    return line;
}

TEST_F(FrameSequenceProbe, DemoInstallationFirstMinute) {
    const char* out = std::getenv("OSTREL_FRAME_SEQUENCE");
    if (out == nullptr || *out == '\0')
        GTEST_SKIP() << "set OSTREL_FRAME_SEQUENCE to a file to record the frame sequence";
    PrepareDemoPanel();
    sim::AddPanelDemoInstallation(units, script);
    bus.StampFramesWith([] { return static_cast<uint64_t>(GetTickCount64()); });
    OpenBus();
    // The time stands still until the main screen is up: the run starts at
    // the same time of the manual clock in every build.
    clock.Stop();
    SetManualClock(SYSTEMTIME{2026, 5, 5, 8, 9, 0, 0, 0});
    StartProgram();
    clock.Start();
    // A minute of the panel's time: the start-up and the idle polling.
    ASSERT_TRUE(WaitFor([&] { return bus.RecordedCount() > 0; }));
    const uint64_t start = bus.Recorded().front().stamp;
    ASSERT_TRUE(WaitFor([&] { return GetTickCount64() - start >= 60000; }, std::chrono::milliseconds(600000)));
    clock.Stop();
    std::ofstream file(out, std::ios::binary);
    for (const sim::RecordedFrame& f : bus.Recorded())
        if (f.stamp - start < 60000)
            file << FrameLine(f, start) << "\n";
    ASSERT_TRUE(file.good());
}

}  // namespace
