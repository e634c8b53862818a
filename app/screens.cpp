#include "app/screens.h"

#include "app/appglobals.h"
#include "app/ostreldlg.h"

#include "core/trace.h"
#include "device/devicelink.h"
#include "device/globals.h"
#include "devicescreen/hmisettingsdlg.h"
#include "devicescreen/infosettingsdlg.h"

void OpenDeviceScreen(CZTDevice* device, DeviceScreenPictures& pictures) {
    // The screen belongs to the program whose link the device is wired to,
    // and works on that link's settings and session.
    DeviceLink& link = device->Link();
    auto* dlg =
        new CInfoSettingsDlg(link.ServedProgram(), pictures, link.ProgramSettings(), link.OperatorSession(), nullptr);
    dlg->SetDevice(device);
    // The device pickers of the editors offer the favourites and the units.
    dlg->SetEditorInputs(MainScreen().Favorites, MainScreen().UnitCount.load());
    dlg->DoModal();
    delete dlg;
}

void OpenSystemScreen(CHMISettingsDlg* screen) {
    if (!screen) {
        Trace("[COstrelDlg::OnInfo][SYSTEM_SCREEN_MISSING]");
        return;
    }
    screen->SetupPanelDevice(0);
    screen->SetEditorInputs(MainScreen().Favorites, MainScreen().UnitCount.load());
    screen->DoModal();
    screen->ApplyPanelSettings();
}
