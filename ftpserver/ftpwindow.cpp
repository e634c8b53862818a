/*
 * Runs the server's dialog: it registers the templates, starts the engine as the dialog opens,
 * shows status lines and shuts the engine down when the window is destroyed. Status text may come
 * from different threads. LogToWindow appends it directly on the window's thread; from elsewhere
 * it goes into a queue, and a posted WM_STATUSLINES makes the window's thread drain it. The window
 * hides itself after opening, and the tray icon brings it back or opens the menu.
 */
#include "ftpserver/ftpwindow.h"

#include <mutex>

#include "ftpserver/ftplog.h"
#include "platform/cp1252.h"
#include "platform/process.h"
#include "platform/ui/msgbox.h"

namespace ftp {
namespace {

constexpr size_t kMaxQueued = 4 * CDalFtpSvrDlg::kMaxLogLines;  // older lines would be cut anyway
constexpr DWORD kSsIcon = 0x3;

// Guards g_dialog and stays locked for the whole of LogToWindow, so the destructor can't finish
// while another thread still uses the dialog through it. Where both locks are needed, this one is
// taken before m_queueLock.
std::mutex g_dialogLock;
CDalFtpSvrDlg* g_dialog = nullptr;  // the registered status sink

// Dialog units to pixels, for the panel's system font.
int DluX(int x) {
    return x * 3 / 2;
}
int DluY(int y) {
    return y * 13 / 8;
}

// Takes position and size in dialog units and adds the styles common to the controls, so the
// callers pass only what is particular to one.
DialogItemTemplate Item(LPCTSTR cls, int id, LPCTSTR text, DWORD style, int x, int y, int cx, int cy) {
    return DialogItemTemplate{cls, id, text, style | WS_CHILD | WS_VISIBLE, DluX(x), DluY(y), DluX(cx), DluY(cy)};
}

}  // namespace

void RegisterDalFtpSvrResources() {
    // The constructor calls this for each dialog, but the templates are registered just once per
    // process.
    static std::once_flag once;
    std::call_once(once, [] {
        DialogTemplate tpl;
        tpl.id = IDD_DALFTPSVR_DIALOG;
        tpl.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER;
        tpl.cx = DluX(228) + 6;  // 228 x 164 units of client area within the frame
        tpl.cy = DluY(164) + 29;
        tpl.title = L"";
        const DWORD tab = WS_TABSTOP;
        tpl.items = {
            Item(L"STATIC", -1, L"IP", SS_LEFT, 8, 8, 14, 10),
            Item(L"STATIC", IDC_STATIC_IP, L"000.000.000.000", SS_LEFT, 26, 8, 90, 10),
            Item(L"STATIC", -1, L"", kSsIcon, 196, 4, 21, 20),
            Item(L"STATIC", -1, L"Port No", SS_LEFT, 8, 24, 34, 10),
            Item(L"EDIT", IDC_EDIT_PORT, L"", ES_LEFT | ES_NUMBER | ES_AUTOHSCROLL | tab, 44, 22, 40, 14),
            Item(L"STATIC", -1, L"V1.3.1", SS_RIGHT, 170, 26, 48, 10),
            Item(L"EDIT", IDC_EDIT_LOG, L"", ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL | tab, 8, 42, 212,
                 92),
            Item(L"BUTTON", IDC_BTN_START, L"&Start", BS_PUSHBUTTON | tab, 8, 140, 48, 18),
            Item(L"BUTTON", IDC_BTN_STOP, L"S&top", BS_PUSHBUTTON | tab, 62, 140, 48, 18),
            Item(L"BUTTON", IDC_BTN_MINIMIZE, L"&Minimize", BS_PUSHBUTTON | tab, 116, 140, 48, 18),
            Item(L"BUTTON", IDC_BTN_UNINSTALL, L"UnInstall", BS_PUSHBUTTON | tab, 170, 140, 50, 18),
        };
        RegisterDialogTemplate(tpl);
        RegisterMenuTemplate(IDR_MENU_TRAY, {{L"EXIT", 0, {{L"Menu1", ID_MENU_MENU1}, {L"Exit", ID_MENU_EXIT}}}});
    });
}

void LogToWindow(const std::string& text) {
    std::lock_guard<std::mutex> lock(g_dialogLock);
    if (!g_dialog)
        return;
    if (g_dialog->OnWindowThread()) {
        // On the window's own thread (a start failure): in order, at once.
        g_dialog->AppendQueued();
        g_dialog->AppendLog(Cp1252ToWide(text).c_str());
    } else {
        g_dialog->QueueStatus(text);
    }
}

BEGIN_MESSAGE_MAP(CDalFtpSvrDlg, CDialog)
ON_WM_SIZE()
ON_WM_CLOSE()
ON_WM_DESTROY()
ON_WM_TIMER()
ON_BN_CLICKED(IDC_BTN_START, OnBnClickedBtnStart)
ON_BN_CLICKED(IDC_BTN_STOP, OnBnClickedBtnStop)
ON_BN_CLICKED(IDC_BTN_MINIMIZE, OnBnClickedBtnMinimize)
ON_BN_CLICKED(IDC_BTN_UNINSTALL, OnBnClickedBtnUninstall)
ON_MESSAGE(WM_TRAYNOTIFY, OnTrayNotify)
ON_COMMAND(ID_MENU_MENU1, OnMenuMenu1)
ON_COMMAND(ID_MENU_EXIT, OnMenuExit)
ON_MESSAGE(WM_STATUSLINES, OnStatusLines)
END_MESSAGE_MAP()

CDalFtpSvrDlg::CDalFtpSvrDlg(CWnd* parent, uint16_t port) : CDialog(IDD_DALFTPSVR_DIALOG, parent), m_nPort(port) {
    // The templates are registered before the dialog can be created from its id. Further down,
    // g_dialog is set before the sink is installed, so the first line through the sink already
    // finds the dialog.
    RegisterDalFtpSvrResources();
    if (CWinApp* app = AfxGetApp())
        m_hIcon = app->LoadIcon(IDR_MAINFRAME);
    {
        std::lock_guard<std::mutex> lock(g_dialogLock);
        g_dialog = this;
    }
    SetStatusSink(LogToWindow);
}

CDalFtpSvrDlg::~CDalFtpSvrDlg() {
    std::lock_guard<std::mutex> lock(g_dialogLock);
    // A dialog constructed later has taken over g_dialog, and its registration must survive the
    // end of this one.
    if (g_dialog == this)
        g_dialog = nullptr;
}

void CDalFtpSvrDlg::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_BTN_START, m_btnStart);
    DDX_Control(dx, IDC_BTN_STOP, m_btnStop);
    DDX_Control(dx, IDC_BTN_MINIMIZE, m_btnMinimize);
    DDX_Control(dx, IDC_BTN_UNINSTALL, m_btnUninstall);
    DDX_Control(dx, IDC_EDIT_PORT, m_editPort);
    DDX_Control(dx, IDC_EDIT_LOG, m_editLog);
    DDX_Control(dx, IDC_STATIC_IP, m_staticIp);
}

BOOL CDalFtpSvrDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);
    m_nTimer = 0;
    // The thread id is stored before the handle is published, so by the time other threads can
    // post here, LogToWindow can already tell the window's thread from theirs.
    m_uiThread.store(std::this_thread::get_id());
    m_hWndPost.store(m_hWnd, std::memory_order_release);
    // Lines queued before the handle was published had no window to post to. QueueStatus posts
    // only when the queue was empty, so without this drain they would stay and keep later lines
    // from posting too.
    AppendQueued();

    m_nid = NOTIFYICONDATA{};
    m_nid.hWnd = m_hWnd;
    m_nid.uID = TRAY_ICON_ID;
    m_nid.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    m_nid.uCallbackMessage = WM_TRAYNOTIFY;
    m_nid.hIcon = m_hIcon;
    wcsncpy(m_nid.szTip, L"DalFtpSvr", 63);
    // m_bTrayIcon records whether the icon was really added; the code that removes it asks this
    // flag first.
    m_bTrayIcon = Shell_NotifyIcon(NIM_ADD, &m_nid);
    if (!m_bTrayIcon)
        AppendLog(L"ERROR: Unable to set tray icon");
    if (!m_menuTray.LoadMenu(IDR_MENU_TRAY))
        AppendLog(L"ERROR: Unabled to load menu");

    SetWindowPos(nullptr, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
    ShowWindow(SW_HIDE);

    // A port the system chose (0 asked for one) is the dialog's port from
    // then on: Start listens there again.
    if (FtpInit() && FtpStart(m_nPort) && m_nPort == 0)
        m_nPort = FtpProcessEngine().ListeningPort();

    // The address shown is the one the engine listens on.
    std::string address = FtpProcessEngine().Config().bindAddress;
    if (address.empty())
        address = LocalAddress();
    if (address.empty())
        address = "0.0.0.0";  // no address of its own: every interface

    SetWindowText(L"DalFtpSvr");
    // The window is hidden nearly all its life, yet the launcher must find it
    // by its title: it stays in the panel's window table while it exists.
    if (!m_nTitleEntry)
        m_nTitleEntry = PublishWindowTitle(L"DalFtpSvr");
    CString line;
    line.Format(L"\r\nDalFtpSvr setup (%S)", address.c_str());
    AppendLog(line);
    AppendLog(L"\r\nDalFtpSvr started.");
    m_staticIp.SetWindowText(Cp1252ToWide(address).c_str());
    FtpLog("[IP=%s]", address.c_str());
    CString port;
    port.Format(L"%u", static_cast<unsigned>(m_nPort));
    m_editPort.SetWindowText(port);

    // The buttons follow the engine's real state, so after a failed start Start stays enabled for
    // another try.
    const bool running = FtpRunning();
    m_btnStart.EnableWindow(!running);
    m_btnStop.EnableWindow(running);

    Minimize();
    Invalidate();
    // A one-shot timer: OnTimer hides the window once more and kills it. An m_nTimer of 0 means
    // that none is pending.
    m_nTimer = SetTimer(kHideTimer, kHideDelayMs);
    return TRUE;
}

void CDalFtpSvrDlg::Minimize() {
    // The panel's windows have no minimised state: the window is told that it
    // was minimised, as a frame is after it shrinks to the taskbar.
    SendMessage(WM_SIZE, SIZE_MINIMIZED, 0);
}

void CDalFtpSvrDlg::OnTimer(UINT_PTR id) {
    ShowWindow(SW_HIDE);
    KillTimer(m_nTimer);
    m_nTimer = 0;
    CDialog::OnTimer(id);
}

void CDalFtpSvrDlg::OnSize(UINT type, int cx, int cy) {
    // Minimising means hiding here, and the base class is not told. Minimize() sends this message
    // itself.
    if (type == SIZE_MINIMIZED) {
        ShowWindow(SW_HIDE);
        return;
    }
    CDialog::OnSize(type, cx, cy);
}

LRESULT CDalFtpSvrDlg::OnTrayNotify(WPARAM iconId, LPARAM mouseMsg) {
    if (iconId != TRAY_ICON_ID)
        return 0;
    switch (static_cast<UINT>(mouseMsg)) {
    case WM_CONTEXTMENU:
    case WM_RBUTTONDOWN:
        ShowTrayMenu();
        break;
    // A left click shows the window when the button is released, while the right button opens the
    // menu as soon as it is pressed.
    case WM_LBUTTONUP:
        ShowWindow(SW_RESTORE);
        SetForegroundWindow();
        break;
    default:
        break;
    }
    return 0;
}

void CDalFtpSvrDlg::ShowTrayMenu() {
    // Submenu 0 is the "EXIT" popup with Menu1 and Exit. Passing this window as the owner brings
    // their commands to OnMenuMenu1 and OnMenuExit.
    CMenu* popup = m_menuTray.GetSubMenu(0);
    if (!popup)
        return;
    POINT at;
    GetCursorPos(&at);
    popup->TrackPopupMenu(TPM_LEFTALIGN | TPM_BOTTOMALIGN | TPM_RIGHTBUTTON, at.x, at.y, this);
}

void CDalFtpSvrDlg::OnBnClickedBtnStart() {
    AppendLog(L"\r\nDalFtpSvr started.");
    if (FtpRunning())
        return;
    if (FtpStart(m_nPort)) {  // the port field is only shown
        // The buttons change only after a successful start. The focus moves to Stop because the
        // Start button, just clicked, is now disabled.
        m_btnStart.EnableWindow(FALSE);
        m_btnStop.EnableWindow(TRUE);
        m_btnStop.SetFocus();
    }
}

void CDalFtpSvrDlg::OnBnClickedBtnStop() {
    AppendLog(L"\r\nDalFtpSvr stopped.");
    if (!FtpRunning())
        return;
    FtpStop();
    m_btnStop.EnableWindow(FALSE);
    m_btnStart.EnableWindow(TRUE);
    m_btnStart.SetFocus();
}

void CDalFtpSvrDlg::OnBnClickedBtnMinimize() {
    Minimize();
}

void CDalFtpSvrDlg::OnBnClickedBtnUninstall() {
    // Nothing is removed from the panel: Yes ends the program.
    if (::MessageBox(nullptr, L"Uninstall this application?", L"Uninstall", MB_YESNO | MB_ICONQUESTION) == IDYES)
        OnOK();
}

void CDalFtpSvrDlg::OnMenuMenu1() {
    ::MessageBox(m_hWnd, L"You have Clicked Menu1", L"DalFtpSvr", MB_OK);
}

void CDalFtpSvrDlg::OnMenuExit() {
    // Exit ends the program, as UnInstall does after Yes; the tray icon goes first.
    if (m_bTrayIcon)
        Shell_NotifyIcon(NIM_DELETE, &m_nid);
    // Keeps OnDestroy from deleting the icon a second time.
    m_bTrayIcon = false;
    EndDialog(IDOK);
}

void CDalFtpSvrDlg::OnClose() {
    CDialog::OnClose();
}

void CDalFtpSvrDlg::OnDestroy() {
    CDialog::OnDestroy();
    // From here on other threads find no window to post to. Engine threads may still log until
    // FtpRelease returns, and their lines merely collect in the queue.
    m_hWndPost.store(nullptr, std::memory_order_release);
    if (m_nTimer)
        KillTimer(m_nTimer);
    m_nTimer = 0;
    if (m_bTrayIcon)
        Shell_NotifyIcon(NIM_DELETE, &m_nid);
    m_bTrayIcon = false;
    m_menuTray.DestroyMenu();
    if (m_nTitleEntry)
        WithdrawWindowTitle(m_nTitleEntry);
    m_nTitleEntry = 0;
    // The order matters: the engine is stopped and its threads are waited for while the sink is
    // still installed. Only then is the sink removed and the queue emptied.
    FtpStop();
    FtpRelease();  // waits until no engine thread uses the engine
    SetStatusSink(nullptr);
    std::lock_guard<std::mutex> lock(m_queueLock);
    m_queue.clear();
}

void CDalFtpSvrDlg::QueueStatus(const std::string& text) {
    bool wasEmpty = false;
    {
        std::lock_guard<std::mutex> lock(m_queueLock);
        // A full queue loses its oldest line, so a window that doesn't keep up costs a bounded
        // amount of memory.
        if (m_queue.size() >= kMaxQueued)
            m_queue.pop_front();
        // Only the line that finds the queue empty posts: of three lines arriving before the
        // window reacts, the first posts and the other two just join the queue.
        wasEmpty = m_queue.empty();
        m_queue.push_back(text);
    }
    // One message for a run of lines: the window takes all that wait.
    if (wasEmpty)
        if (HWND h = m_hWndPost.load(std::memory_order_acquire))
            ::PostMessage(h, WM_STATUSLINES, 0, 0);
}

void CDalFtpSvrDlg::AppendQueued() {
    std::deque<std::string> lines;
    {
        std::lock_guard<std::mutex> lock(m_queueLock);
        // Swapping takes all the lines at once, so the slow work on the edit control runs without
        // m_queueLock and threads that log don't wait for it.
        lines.swap(m_queue);
    }
    for (const auto& l : lines)
        AppendLog(Cp1252ToWide(l).c_str());
}

LRESULT CDalFtpSvrDlg::OnStatusLines(WPARAM, LPARAM) {
    AppendQueued();
    return 0;
}

void CDalFtpSvrDlg::AppendLog(LPCTSTR text) {
    // The echo comes before the window check, so it receives lines even while there is no edit
    // control.
    if (m_logEcho)
        m_logEcho(text);
    if (!m_editLog.m_hWnd)
        return;
    // One call cuts at most one line, the oldest, when the log already holds kMaxLogLines lines.
    if (m_editLog.GetLineCount() > kMaxLogLines - 1) {
        m_editLog.SetRedraw(FALSE);
        int selStart = 0, selEnd = 0;
        m_editLog.GetSel(selStart, selEnd);
        // The 2 covers the CR LF behind the first line: with 20 characters in it, 22 go, and a
        // selection of 30..35 becomes 8..13.
        const int cut = m_editLog.LineLength(0) + 2;
        m_editLog.SetSel(0, cut, TRUE);
        m_editLog.ReplaceSel(L"");
        m_editLog.SetSel(std::max(0, selStart - cut), std::max(0, selEnd - cut), TRUE);
        m_editLog.SendMessage(EM_SCROLLCARET);
        m_editLog.SetRedraw(TRUE);
    }
    const int end = m_editLog.GetWindowTextLength();
    m_editLog.SetSel(end, end);  // the caret at the end, scrolled into view
    // With an empty selection at the end this appends. No line break is added, so a text that
    // needs its own line brings "\r\n" with it.
    m_editLog.ReplaceSel(text);
    m_editLog.SendMessage(EM_SCROLLCARET);
}

}  // namespace ftp
