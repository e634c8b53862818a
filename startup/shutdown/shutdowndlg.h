// OstrelShutdown: the screen after "Save data & shutdown". It says that the
// panel may be switched off and offers Restart, which starts the main
// program again.
#pragma once

#include "platform/ui/wndobjects.h"

constexpr UINT IDD_SHUTDOWN = 102;
constexpr int IDC_SHUTDOWN_RESTART = 1003;
constexpr int IDC_SHUTDOWN_EXIT = 1004;
constexpr int IDC_SHUTDOWN_UPDATE = 1005;
constexpr UINT_PTR SHUTDOWN_CLOSE_TIMER = 1;
constexpr UINT SHUTDOWN_CLOSE_MS = 1000;
// While the old main program still holds its single-instance lock (its
// teardown), Restart looks again every SHUTDOWN_WAIT_STEP_MS, at most
// SHUTDOWN_WAIT_MS in all, before it starts the main program.
constexpr UINT_PTR SHUTDOWN_WAIT_TIMER = 2;
constexpr UINT SHUTDOWN_WAIT_STEP_MS = 100;
constexpr UINT SHUTDOWN_WAIT_MS = 10000;
constexpr COLORREF SHUTDOWN_BLUE = 0x00FF0000;
constexpr COLORREF SHUTDOWN_YELLOW = 0x0000FFFF;

// One line of text at (x, y): "Arial", the height in pixels, weight 400.
void DrawScreenText(CDC* dc, int x, int y, int height, COLORREF colour, LPCTSTR text);
// True while some program holds the main program's single-instance lock.
bool MainProgramInstanceHeld();

class COstrelShutdownDlg : public CDialog {
public:
    COstrelShutdownDlg();
    ~COstrelShutdownDlg() override;

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    void OnBnClickedRestart();

protected:
    DECLARE_MESSAGE_MAP()
    void OnPaint();
    BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT type);
    void OnTimer(UINT_PTR id);
    void OnDestroy();
    void OnExit() { OnOK(); }
    // Starts the main program (unless its window is shown) and arms the close timer.
    void StartMainAndClose();

    CButton m_btnRestart;
    CButton m_btnUpdate;
    CButton m_btnExit;
    CBrush m_brush;
    UINT_PTR m_nTimer = 0;
    UINT m_nWaited = 0;
};
