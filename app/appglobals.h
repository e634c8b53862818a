// Process-wide values of the application and its main screen that other
// threads and screens read or raise: the popup state and the main screen's
// state.
// The device layer's own flags and masks are in device/globals.h.
//
// Every value other threads share is one atomic word: a request or repaint
// flag is set by its producers and cleared only by its one consumer.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/popuprequests.h"
#include "device/priority.h"

class COstrelDlg;
class CZTDevice;

// ---- popups ------------------------------------------------------------------------
// The start-up and the main screen post their popup requests
// (POPUP_REQUEST_NO_STORAGE_CARD, POPUP_REQUEST_INVALID_SHUTDOWN) to the
// program's PopupRequests (COstrelApp::m_PopupRequests) like every other
// part of the panel. The lost masks and their seen copies are the
// program's (device/programstate.h).

// ---- the main screen's state ---------------------------------------------------------
constexpr int VIEW_COUNT = 6;
constexpr int TILE_COUNT = 6;
constexpr int REPAINT_TAB0 = 0;  // tab buttons 0-5: 0..5
constexpr int REPAINT_INFO = 6;
constexpr int REPAINT_SETTINGS = 7;
constexpr int REPAINT_TILE1 = 8;  // tiles 1-6: 8..13
constexpr int REPAINT_BUTTON_COUNT = 14;

// What the main screen shares with the threads and screens around it: the
// repaint flags (set by any thread, cleared by the window timer), the dialog
// itself, its counters, whether a device screen opened from a tile runs, and
// the devices of the Favorites view.
// The main screen is given it when it is made; the openers of the device and
// system screens read the unit count from it.
struct MainScreenState {
    std::atomic<int32_t> DialogRepaintFlag{1};
    std::atomic<int32_t> ButtonRepaintFlags[REPAINT_BUTTON_COUNT] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    std::atomic<COstrelDlg*> MainDlg{nullptr};
    // 1 + the highest main unit seen connected; never decreases.
    std::atomic<int32_t> UnitCount{0};
    // Paints counted for the poll thread's idle processing.
    std::atomic<int32_t> IdleCleanupRequests{0};
    // Raised around the body of the window-timer handler.
    std::atomic<int32_t> OnTimerBusy{0};
    // Set while a device screen opened from a tile runs.
    std::atomic<int32_t> DeviceScreenOpen{0};
    // Set (release) by the popup thread while a popup of the lost,
    // parameters-not-copied or restore requests is open; the window timer
    // raises no lost popup meanwhile.
    std::atomic<int32_t> PopupActive{0};
    // Slots 1-6: the devices of the Favorites view's tiles; slot 0 is unused.
    // User-interface thread: built by the main screen, read by the device
    // and system screens' editors.
    CZTDevice* Favorites[TILE_COUNT + 1] = {};

    // Sets the repaint flags of tiles 1-6 and of the dialog.
    void RepaintAllTiles();
    // Every value back to its start value (tests).
    void Reset();
};

// The main screen's state of the process.
MainScreenState& MainScreen();

// ---- priority hand-over between the device screen and the scheduler ------------------
// PrioDev, PrioDevPending, PrioDevRelease and the screen's request word are
// the hand-over's of device/priority.h.

// Every value above back to its start value, and the start-up's popup
// requests in requests withdrawn (tests).
void ResetAppGlobalsForTest(PopupRequests& requests);
