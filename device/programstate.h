// What the whole program shares about its own run and about the units it
// lost: the run flags and the global run state, and the lost masks with the
// copies the main screen saw of them; with the device screen's refresh list
// they make the program's state (ProgramState).
//
// Each program makes one ProgramState (Ostrel.exe: its application object; a
// tool or a test: its own) and gives it to the main screen, the bus link and
// the device screens when they are made; the main screen passes its parts on
// to its threads and the popups it opens, and the device layer reaches them
// through its link. Every value is one atomic word; relaxed unless noted.
#pragma once

#include <atomic>
#include <cstdint>

#include "device/refreshlist.h"

constexpr int32_t GLOBAL_RUN_ALL_STANDBY = 0;
constexpr int32_t GLOBAL_RUN_INDIVIDUAL = 1;
constexpr int32_t GLOBAL_RUN_ALL_RUN = 2;

// The program's run. The main screen starts and ends it (AppRunning,
// AppExitRequest) and raises SystemReady once every device is ready; the
// main units' fieldbus controls and the screens' commands for all devices
// set GlobalRunState, which the devices' run-mode requests follow.
struct ProgramRunState {
    // All devices ready after the backplane came online (set with release).
    std::atomic<int32_t> SystemReady{0};
    // Worker loops and the 10-ms timer run while set.
    std::atomic<int32_t> AppRunning{0};
    // Set when the main screen is being destroyed.
    std::atomic<int32_t> AppExitRequest{0};
    // 0 all standby, 1 individual, 2 all run.
    std::atomic<int32_t> GlobalRunState{GLOBAL_RUN_ALL_RUN};

    // The program is ending (AppExitRequest set or AppRunning clear): the
    // popups close, so that none keeps its thread from ending.
    bool Ending() const {
        return AppExitRequest.load(std::memory_order_relaxed) != 0 || AppRunning.load(std::memory_order_relaxed) == 0;
    }
    // Every value back to its start value.
    void Reset();
};

// The units lost from the bus: backplane bit = unit; extension boxes and
// port devices bit = unit - 1. The links set a bit when a unit is given up
// and clear it when the unit is found again; the main screen compares each
// mask with the copy it saw last (CheckLostMasks) and the lost popups watch
// both.
struct LostMaskState {
    std::atomic<uint32_t> LostBackplaneMask{0};
    std::atomic<uint32_t> LostExtBoxMask{0};
    std::atomic<uint32_t> LostDeviceMask{0};
    std::atomic<uint32_t> SeenLostBackplaneMask{0};
    std::atomic<uint32_t> SeenLostExtBoxMask{0};
    std::atomic<uint32_t> SeenLostDeviceMask{0};

    // Any unit lost.
    bool AnyLost() const { return LostBackplaneMask.load() || LostExtBoxMask.load() || LostDeviceMask.load(); }
    // Every mask and seen copy back to 0.
    void Reset();
};

// The state one program makes once and hands to those that use it.
struct ProgramState {
    ProgramRunState Run;
    LostMaskState Lost;
    RefreshListState Refresh;

    // Every part back to its start value (tests and the benchmark).
    void Reset();
};
