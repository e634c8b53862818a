// The screen a tile opens: the device's name, kind, state and a Back button.
// The full device screen replaces it once it exists.
#pragma once

#include "platform/ui/afxwin.h"
#include "widgets/transpbutton.h"

class CZTDevice;

constexpr UINT IDD_TILE_DEVICE = 131;
constexpr int IDC_TILE_DEVICE_BACK = 1300;

class CTileDeviceDlg : public CDialog {
public:
    CTileDeviceDlg();
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    void OnPaint();
    BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    void OnBack();

    CZTDevice* m_pDevice = nullptr;

protected:
    DECLARE_MESSAGE_MAP()

private:
    CCeTranspButtonST m_btnBack;
};
