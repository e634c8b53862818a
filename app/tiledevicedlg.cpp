/*
 * Shows one device on a screen-sized dialog whose template is built in code. The constructor
 * registers that template before the dialog can be run, and OnPaint reads the device's values
 * afresh at each repaint. The device pointer is borrowed, never deleted here.
 */
#include "app/tiledevicedlg.h"

#include "core/sysservices.h"
#include "device/ztdevice.h"
#include "widgets/paint_nesting.h"
#include "widgets/textdraw.h"

namespace {

void RegisterTileDeviceTemplate()
{
    DialogTemplate tpl;
    tpl.id = IDD_TILE_DEVICE;
    tpl.style = WS_POPUP | WS_BORDER;
    tpl.title = L"Device";
    tpl.items.push_back({L"BUTTON", IDC_TILE_DEVICE_BACK, L"Back", WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 600,
                         400, 180, 60});
    RegisterDialogTemplate(tpl);
}

}  // namespace

BEGIN_MESSAGE_MAP(CTileDeviceDlg, CDialog)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_BN_CLICKED(IDC_TILE_DEVICE_BACK, OnBack)
END_MESSAGE_MAP()

CTileDeviceDlg::CTileDeviceDlg() : CDialog(IDD_TILE_DEVICE, nullptr)
{
    RegisterTileDeviceTemplate();
}

void CTileDeviceDlg::DoDataExchange(CDataExchange* dx)
{
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_TILE_DEVICE_BACK, m_btnBack);
}

BOOL CTileDeviceDlg::OnInitDialog()
{
    // The base call runs DoDataExchange, which attaches m_btnBack to its window; the button calls
    // below rely on that.
    CDialog::OnInitDialog();
    SetWindowPos(nullptr, 0, 0, SCREEN_WIDTH, SCREEN_HEIGHT, SWP_SHOWWINDOW);
    m_btnBack.SetFontSize(22, TRUE);
    m_btnBack.SetText(L"Back");
    return TRUE;
}

void CTileDeviceDlg::OnPaint()
{
    PaintNestingScope nesting;
    CPaintDC paint(this);
    // Must cover the whole window, as OnEraseBkgnd erases nothing. Colours are 0x00BBGGRR: here
    // red 0x20, green 0x30, blue 0x40.
    paint.FillSolidRect(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT, 0x00403020);
    CString name;
    CString line;
    // With no device set, both strings stay empty and only the background and button show.
    if (m_pDevice) {
        m_pDevice->GetDeviceName(name, 1);
        line.Format(L"Unit %u  class %d  state %d", static_cast<unsigned>(m_pDevice->m_nUnit.load()),
                    static_cast<int>(m_pDevice->m_nDeviceClass.load()), static_cast<int>(m_pDevice->m_DevState.load()));
    }
    DrawTextNormal(paint.m_hDC, 30, 30, 32, name, 0x00FFFFFF);
    DrawTextNormal(paint.m_hDC, 30, 90, 20, line, 0x0000FFFF);
}

void CTileDeviceDlg::OnBack()
{
    BuzzerBeep();
    EndDialog(IDOK);
}
