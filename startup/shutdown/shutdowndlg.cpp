/*
 * Paints the ready-to-shut-down screen and, on Restart, brings the main program back before
 * closing itself. A tap on Restart either goes straight to StartMainAndClose or first polls with
 * the wait timer until the old instance has let go of its named mutex. StartMainAndClose then arms
 * the close timer, whose tick ends the dialog.
 */
#include "startup/shutdown/shutdowndlg.h"

#include "platform/files.h"
#include "platform/instance.h"
#include "startup/frame/companiondlg.h"
#include "startup/frame/programstart.h"

namespace {

const wchar_t kMainProgram[] = L"\\Flash\\Ostrel.exe";

}  // namespace

void DrawScreenText(CDC* dc, int x, int y, int height, COLORREF colour, LPCTSTR text) {
    CFont font;
    font.CreateFont(-height, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                    DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"Arial");
    CFont* oldFont = dc->SelectObject(&font);
    const COLORREF oldColour = dc->SetTextColor(colour);
    const int oldMode = dc->SetBkMode(TRANSPARENT);
    dc->TextOut(x, y, CString(text));
    dc->SetBkMode(oldMode);
    dc->SetTextColor(oldColour);
    // The old font goes back before the local one is destroyed: GDI does not free a font still
    // selected into a DC.
    dc->SelectObject(oldFont);
}

bool MainProgramInstanceHeld() {
    // The name is free when we can take it; it is given back at once.
    HANDLE h = CreateMutex(nullptr, FALSE, L"Ostrel Manager");
    // GetLastError has to be read before another call can change it. A failed CreateMutex gives
    // null and counts as not held.
    const bool held = h && GetLastError() == ERROR_ALREADY_EXISTS;
    // Without the close this process would itself keep the name alive, and each later poll would
    // find it held.
    if (h)
        CloseHandle(h);
    return held;
}

BEGIN_MESSAGE_MAP(COstrelShutdownDlg, CDialog)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_CTLCOLOR()
ON_WM_TIMER()
ON_WM_DESTROY()
ON_BN_CLICKED(IDC_SHUTDOWN_RESTART, OnBnClickedRestart)
ON_BN_CLICKED(IDC_SHUTDOWN_EXIT, OnExit)
END_MESSAGE_MAP()

COstrelShutdownDlg::COstrelShutdownDlg() : CDialog(IDD_SHUTDOWN, nullptr) {
    RegisterCompanionTemplate();
}

COstrelShutdownDlg::~COstrelShutdownDlg() = default;

void COstrelShutdownDlg::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_SHUTDOWN_RESTART, m_btnRestart);
    DDX_Control(dx, IDC_SHUTDOWN_UPDATE, m_btnUpdate);
    DDX_Control(dx, IDC_SHUTDOWN_EXIT, m_btnExit);
}

BOOL COstrelShutdownDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    if (CWinApp* app = AfxGetApp()) {
        SetIcon(app->LoadIcon(128), TRUE);
        SetIcon(app->LoadIcon(128), FALSE);
    }
    m_nTimer = 0;
    m_brush.CreateSolidBrush(SHUTDOWN_BLUE);
    SetWindowText(L"OstrelShutdown.exe");
    m_btnRestart.SetWindowText(L"Restart");
    m_btnUpdate.SetWindowText(L"Update");
    m_btnExit.SetWindowText(L"Exit");
    SetWindowPos(nullptr, 0, 0, SCREEN_WIDTH, SCREEN_HEIGHT, SWP_SHOWWINDOW);
    m_btnUpdate.SetWindowPos(nullptr, 680, 430, 50, 30, SWP_NOZORDER | SWP_HIDEWINDOW);
    m_btnExit.SetWindowPos(nullptr, 740, 430, 50, 30, SWP_NOZORDER | SWP_SHOWWINDOW);
    m_btnRestart.SetWindowPos(nullptr, 350, 370, 100, 40, SWP_NOZORDER | SWP_SHOWWINDOW);
    return TRUE;
}

void COstrelShutdownDlg::OnPaint() {
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    dc.FillSolidRect(&client, SHUTDOWN_BLUE);
    DrawScreenText(&dc, 142, 202, 32, 0, L"OSTREL IS READY TO SHUTDOWN");
    DrawScreenText(&dc, 140, 200, 32, SHUTDOWN_YELLOW, L"OSTREL IS READY TO SHUTDOWN");
}

HBRUSH COstrelShutdownDlg::OnCtlColor(CDC* dc, CWnd*, UINT) {
    dc->SetBkMode(TRANSPARENT);
    return static_cast<HBRUSH>(m_brush.m_hObject);
}

void COstrelShutdownDlg::OnBnClickedRestart() {
    m_btnRestart.EnableWindow(FALSE);  // a second tap does nothing
    m_btnUpdate.EnableWindow(FALSE);
    m_nWaited = 0;
    // A main program still tearing down holds its lock without a window: a
    // start now would end at once, so the start waits until the lock is free.
    if (!::FindWindow(nullptr, L"Ostrel") && MainProgramInstanceHeld()) {
        SetTimer(SHUTDOWN_WAIT_TIMER, SHUTDOWN_WAIT_STEP_MS);
        return;
    }
    StartMainAndClose();
}

// The result of the start is not looked at: with a main program already shown or a failed start,
// the dialog closes just the same.
void COstrelShutdownDlg::StartMainAndClose() {
    StartProgram(L"Ostrel", kMainProgram, SW_SHOWNORMAL);
    m_nTimer = SetTimer(SHUTDOWN_CLOSE_TIMER, SHUTDOWN_CLOSE_MS);
}

void COstrelShutdownDlg::OnTimer(UINT_PTR id) {
    if (id == SHUTDOWN_WAIT_TIMER) {
        m_nWaited += SHUTDOWN_WAIT_STEP_MS;
        // Three things end the wait: the window appears, the mutex is free, or the time runs out;
        // in the last case the start is tried anyway. m_nWaited adds up timer steps, not measured
        // time.
        if (::FindWindow(nullptr, L"Ostrel") || !MainProgramInstanceHeld() || m_nWaited >= SHUTDOWN_WAIT_MS) {
            KillTimer(SHUTDOWN_WAIT_TIMER);
            StartMainAndClose();
        }
        return;
    }
    if (id != SHUTDOWN_CLOSE_TIMER)
        return;
    OnOK();
    KillTimer(SHUTDOWN_CLOSE_TIMER);
    m_nTimer = 0;
}

void COstrelShutdownDlg::OnDestroy() {
    CDialog::OnDestroy();
    if (m_nTimer)
        KillTimer(SHUTDOWN_CLOSE_TIMER);
    m_nTimer = 0;
    // m_nTimer stands for the close timer alone, so the wait timer is killed without a check; the
    // window may go while a wait still runs.
    KillTimer(SHUTDOWN_WAIT_TIMER);
}
