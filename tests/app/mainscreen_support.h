// What the tests of the main screen against the simulated installation
// share: waiting for a condition, the panel's libraries in a test's panel
// folder, and the device objects back to program start.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "app/appglobals.h"
#include "core/catalog.h"
#include "core/popuprequests.h"
#include "core/usbexport.h"
#include "device/backplane.h"
#include "device/globals.h"
#include "device/programstate.h"
#include "platform/testroot.h"
#include "tests/app/panel_folder.h"
#include "tests/support/wait_for.h"
#include "tests/support/test_program.h"

namespace mainscreen {

using namespace std::chrono_literals;

using testsupport::WaitFor;

// The built text, parameter and picture libraries, linked into the panel
// folder's Flash, and the catalogue holders reloaded from there.
inline void LinkPanelLibraries(const TempPanelRoot& root) {
    LinkBuiltLibraries(root);
}

// The globals of the application and the device layer and the USB popup
// request as at program start (each main screen makes its own devices).
inline void ResetPanelObjects() {
    ResetAppGlobalsForTest(TestPopupRequests());
    ResetDeviceGlobalsForTest(TestProgram(), TestPopupRequests());
    TestProgram().Lost.SeenLostBackplaneMask = TestProgram().Lost.SeenLostExtBoxMask =
        TestProgram().Lost.SeenLostDeviceMask = 0;
    TestPopupRequests().UsbPopupRequest = 0;
}

}  // namespace mainscreen
