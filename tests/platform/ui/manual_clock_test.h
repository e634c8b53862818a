// A test that runs on the manual clock of the window layer: set when the
// test object is made (at 2026-01-05 08:00), the host clock again when it is
// gone, after the fixture's own windows. What those windows left in the test
// thread's queue (a paint, a timer) is handled first, so the next test starts
// on an empty queue.
#pragma once

#include <gtest/gtest.h>

#include "platform/ui/window.h"

class ManualClockTest : public ::testing::Test {
protected:
    ManualClockTest() { ui::InitClock(true); }
    ~ManualClockTest() override {
        ui::PumpPending();
        ui::InitClock(false);
    }
};
