#include "app/screens.h"

#include "app/tiledevicedlg.h"
#include "core/trace.h"

void OpenDeviceScreen(CZTDevice* device)
{
    auto* dlg = new CTileDeviceDlg;
    dlg->m_pDevice = device;
    dlg->DoModal();
    delete dlg;
}

void OpenSystemScreen()
{
    Trace("[COstrelDlg::OnInfo][SYSTEM_SCREEN_MISSING]");
}
