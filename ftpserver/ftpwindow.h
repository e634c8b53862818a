// The FTP server's window: a dialog that starts the engine when it opens,
// hides itself within half a second and lives as a tray icon; it shows the
// panel's address and the port, keeps the on-screen log of the engine's
// status lines (at most about kMaxLogLines, the oldest line goes first) and
// offers Start, Stop, Minimize and UnInstall.
//
// The dialog is the engine's status sink: lines from engine threads are
// queued and posted to the window's thread, which appends them in arrival
// order; no engine thread waits for the window.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "ftpserver/ftpengine.h"
#include "platform/ui/wndobjects.h"
#include "platform/ui/edit.h"
#include "platform/ui/menu.h"
#include "platform/ui/tray.h"

namespace ftp {

// Resources of the program.
constexpr UINT IDD_DALFTPSVR_DIALOG = 102;
constexpr UINT IDR_MAINFRAME = 128;  // the program's icon
constexpr UINT IDR_MENU_TRAY = 129;
constexpr UINT TRAY_ICON_ID = 105;
constexpr int IDC_BTN_START = 1000;
constexpr int IDC_BTN_STOP = 1001;
constexpr int IDC_BTN_MINIMIZE = 1002;
constexpr int IDC_BTN_UNINSTALL = 1003;
constexpr int IDC_EDIT_PORT = 1004;
constexpr int IDC_EDIT_LOG = 1005;
constexpr int IDC_STATIC_IP = 1009;
constexpr UINT ID_MENU_MENU1 = 32771;
constexpr UINT ID_MENU_EXIT = 32772;
constexpr UINT WM_TRAYNOTIFY = WM_USER + 1;
constexpr UINT WM_STATUSLINES = WM_APP + 0x101;  // queued status lines wait
constexpr UINT_PTR kHideTimer = 1;
constexpr UINT kHideDelayMs = 500;
constexpr UINT SIZE_MINIMIZED = 1;

// Registers dialog template 102 and menu 129 (once).
void RegisterDalFtpSvrResources();

// The status sink: hands the text to the registered dialog; dropped when none.
void LogToWindow(const std::string& text);

class CDalFtpSvrDlg : public CDialog {
public:
    static constexpr int kMaxLogLines = 200;

    // Registers the dialog as the engine's status sink. port: where the engine
    // listens (FTP_PORT; tests choose another, or 0: one the system chooses).
    explicit CDalFtpSvrDlg(CWnd* parent = nullptr, uint16_t port = FTP_PORT);
    ~CDalFtpSvrDlg() override;

    void AppendLog(LPCTSTR text);
    // Every text appended to the log is also handed here (the headless
    // program mirrors its log on the standard output).
    void SetLogEcho(std::function<void(LPCTSTR)> echo) { m_logEcho = std::move(echo); }
    // From any thread: queued for the window's thread, never waits for it.
    void QueueStatus(const std::string& text);

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnSize(UINT type, int cx, int cy);
    void OnClose();
    void OnDestroy();
    void OnTimer(UINT_PTR id);
    void OnBnClickedBtnStart();
    void OnBnClickedBtnStop();
    void OnBnClickedBtnMinimize();
    void OnBnClickedBtnUninstall();
    LRESULT OnTrayNotify(WPARAM iconId, LPARAM mouseMsg);
    void OnMenuMenu1();
    void OnMenuExit();
    LRESULT OnStatusLines(WPARAM, LPARAM);
    void ShowTrayMenu();
    DECLARE_MESSAGE_MAP()

private:
    friend void LogToWindow(const std::string& text);
    void Minimize();
    void AppendQueued();
    bool OnWindowThread() const { return m_uiThread.load() == std::this_thread::get_id(); }

    uint16_t m_nPort;
    HICON m_hIcon = nullptr;
    CMenu m_menuTray;
    NOTIFYICONDATA m_nid;
    bool m_bTrayIcon = false;
    UINT_PTR m_nTimer = 0;
    int m_nTitleEntry = 0;
    CButton m_btnStart;
    CButton m_btnStop;
    CButton m_btnMinimize;
    CButton m_btnUninstall;
    CEdit m_editPort;
    CEdit m_editLog;
    CStatic m_staticIp;
    std::function<void(LPCTSTR)> m_logEcho;

    std::atomic<HWND> m_hWndPost{nullptr};
    std::atomic<std::thread::id> m_uiThread{};
    std::mutex m_queueLock;
    std::deque<std::string> m_queue;
};

}  // namespace ftp
