// The main screen of a test with a device layer of its own: the layer is made
// for the program it is given and handed to the screen, and goes after it.
#pragma once

#include "app/ostreldlg.h"
#include "core/sysservices.h"
#include "device/devicelayer.h"

namespace testsupport {

// Made before the screen it serves (a base class comes first).
struct TestDeviceLayer {
    TestDeviceLayer(ProgramState& program, PopupRequests& requests, PanelSettings& settings, UserSession& session)
        : layer(program, requests, settings, session, TheServiceValues()) {}
    CDeviceLayer layer;
};

class TestMainScreen : private TestDeviceLayer, public COstrelDlg {
public:
    TestMainScreen(ProgramState& program, PopupRequests& requests, PanelSettings& settings, UserSession& session)
        : TestDeviceLayer(program, requests, settings, session), COstrelDlg(layer) {}
};

}  // namespace testsupport
