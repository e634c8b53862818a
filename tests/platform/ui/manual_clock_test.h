// A test that runs on the manual clock of the window layer: set when the
// test object is made (at 2026-01-05 08:00), the host clock again when it is
// gone, after the fixture's own windows.
#pragma once

#include <gtest/gtest.h>

#include "platform/ui/window.h"

class ManualClockTest : public ::testing::Test {
 protected:
  ManualClockTest() { ui::InitClock(true); }
  ~ManualClockTest() override { ui::InitClock(false); }
};
