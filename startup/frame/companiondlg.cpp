/*
 * Runs a full-screen dialog that paints its own background and log, with a worker thread beside
 * it. InitFrame creates the drawing objects and publishes the window handle; the worker and other
 * threads post messages to that handle, so painting and timers stay on the window's own thread.
 * The worker repeats WorkerPass until the dialog stops running. When the close timer fires before
 * ReadyToClose agrees, m_bCloseDue hands the decision to the worker, which posts the close later.
 * The copy helpers write their failures to the same log.
 */
#include "startup/frame/companiondlg.h"

#include <cstdio>
#include <string>

#include "platform/clock.h"
#include "platform/cp1252.h"
#include "platform/files.h"
#include "platform/msgqueue.h"
#include "platform/paths.h"
#include "platform/tickgrid.h"
#include "platform/ui/window.h"
#include "widgets/bitmap_catalog.h"
#include "widgets/textdraw.h"

const wchar_t* const COMPANION_VERSION = L"V1.3.1";

namespace {

// Posted by any thread: the log changed (repaint) or the close timer is due.
constexpr UINT WM_COMPANION_LOG = WM_APP + 0x101;
constexpr UINT WM_COMPANION_ARM_CLOSE = WM_APP + 0x102;
constexpr UINT WM_COMPANION_CLOSE_DUE = WM_APP + 0x103;

std::atomic<const char*> g_echoPrefix{nullptr};

}  // namespace

// The buttons all start at the same spot with the same size; CreateLabelButton moves the ones in
// use to their places.
void RegisterCompanionTemplate() {
    DialogTemplate tpl;
    tpl.id = IDD_COMPANION;
    tpl.style = WS_POPUP;  // no caption bar, no border
    tpl.title = L"";
    for (int id : {1001, 1002, 1003, 1004, 1005, 1012, 1013, 1014, 1017, 1020, 1023})
        tpl.items.push_back({L"BUTTON", id, L"", BS_PUSHBUTTON | WS_TABSTOP, 0, 0, 60, 20});
    RegisterDialogTemplate(tpl);
}

BEGIN_MESSAGE_MAP(CCompanionDlg, CDialog)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_CTLCOLOR()
ON_WM_TIMER()
ON_WM_DESTROY()
ON_MESSAGE(WM_COMPANION_LOG, OnLogChanged)
ON_MESSAGE(WM_COMPANION_ARM_CLOSE, OnArmCloseTimer)
ON_MESSAGE(WM_COMPANION_CLOSE_DUE, OnCloseDue)
END_MESSAGE_MAP()

CCompanionDlg::CCompanionDlg(LPCTSTR windowTitle, LPCTSTR heading, int logSize)
    : CDialog(IDD_COMPANION, nullptr), m_title(windowTitle), m_heading(heading), m_nLogSize(logSize) {
    // Done in the constructor, so that the template is there before the dialog is created from it.
    RegisterCompanionTemplate();
}

CCompanionDlg::~CCompanionDlg() {
    // A dialog destroyed without its window (never shown) still stops its worker.
    m_bRunning.store(false, std::memory_order_release);
    if (m_worker.joinable())
        m_worker.join();
    // After OnDestroy the pointer is null and this does nothing.
    delete m_pBackground;
}

// Only the pointer is kept, so the text has to outlive the logging, as a literal does. Null turns
// the echo off. The setting holds for every dialog of the process.
void CCompanionDlg::EchoLogTo(const char* prefix) {
    g_echoPrefix.store(prefix);
}

void CCompanionDlg::InitFrame(bool show) {
    CDialog::OnInitDialog();
    if (CWinApp* app = AfxGetApp()) {
        SetIcon(app->LoadIcon(128), TRUE);
        SetIcon(app->LoadIcon(128), FALSE);
    }
    // From here on other threads can post to the window. Lines logged earlier are kept and appear
    // with the first paint.
    m_hPostWnd.store(m_hWnd, std::memory_order_release);
    SetWindowText(m_title);  // before the window shows: the others look for it by this title
    SetWindowPos(nullptr, 0, 0, SCREEN_WIDTH, SCREEN_HEIGHT, show ? SWP_SHOWWINDOW : SWP_HIDEWINDOW);
    CClientDC windowDC(this);
    m_ownDC.CreateCompatibleDC(&windowDC);
    m_ownBitmap.CreateCompatibleBitmap(&windowDC, SCREEN_WIDTH, SCREEN_HEIGHT);
    m_pBackground = new CMemBmp;
    m_pBackground->CreateMemBitmap(&windowDC, BITMAP_SPLASH_ID, 0, 0, SCREEN_WIDTH, SCREEN_HEIGHT);
    m_nTimer = 0;
}

// Needs InitFrame first, because the button is given the off-screen DC and bitmap created there.
void CCompanionDlg::CreateLabelButton(CCeTranspButtonST& button, int x, int y, LPCTSTR text, int fontHeight) {
    button.SetWindowPos(nullptr, x, y, 60, 20, SWP_NOZORDER | SWP_SHOWWINDOW);
    button.DrawBorder(FALSE);
    button.SetText(text);
    button.SetBk(m_ownDC.GetSafeHdc(), static_cast<HBITMAP>(m_ownBitmap.m_hObject));
    button.SetFontSize(fontHeight, TRUE);
}

void CCompanionDlg::AddLogLine(LPCTSTR text) {
    {
        std::lock_guard<std::mutex> lock(m_logLock);
        // With no room for lines the call ends here, so nothing is echoed either.
        if (m_nLogSize <= 0)
            return;
        // The oldest line makes room: with a size of 3 and lines A, B, C, adding D leaves B, C, D.
        if (static_cast<int>(m_log.size()) >= m_nLogSize)
            m_log.erase(m_log.begin());
        m_log.emplace_back(text ? text : L"");
    }
    // Printed after the lock is released, so a slow output does not hold up painting or other
    // threads that log.
    if (const char* prefix = g_echoPrefix.load()) {
        std::printf("[%s] %s\n", prefix, WideToCp1252(text ? text : L"").c_str());
        std::fflush(stdout);
    }
    // The window's own thread repaints it; painting reads the lines under the lock.
    if (HWND h = m_hPostWnd.load(std::memory_order_acquire))
        ::PostMessage(h, WM_COMPANION_LOG, 0, 0);
}

// Returns a copy, so the caller can draw the lines while other threads go on logging.
std::vector<CString> CCompanionDlg::LogLines() const {
    std::lock_guard<std::mutex> lock(m_logLock);
    return m_log;
}

LRESULT CCompanionDlg::OnLogChanged(WPARAM, LPARAM) {
    Invalidate(FALSE);
    return 0;
}

// Line i starts at y = 30 + 18 * i, so the third is at 66. An empty line is not drawn but keeps
// its row as a gap.
void CCompanionDlg::PaintFace(HDC dc) {
    m_pBackground->Draw(dc);
    DrawText(dc, 10, 5, 14, m_heading, 0, COMPANION_YELLOW);
    DrawText(dc, 740, 5, 14, COMPANION_VERSION, 0, COMPANION_YELLOW);
    const std::vector<CString> lines = LogLines();
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (!lines[i].IsEmpty())
            DrawText(dc, 15, 30 + 18 * static_cast<int>(i), 14, lines[i], 0, COMPANION_LIGHT_CYAN);
}

void CCompanionDlg::OnPaint() {
    CPaintDC dc(this);
    // A paint can arrive before InitFrame has made the background. The CPaintDC above is built
    // even then, because it validates the window; without it the paint message would keep coming
    // back.
    if (!m_pBackground)
        return;
    // Raw handles: the text drawing releases the temporary wrappers.
    HGDIOBJ previous = ::SelectObject(m_ownDC.GetSafeHdc(), m_ownBitmap.m_hObject);
    PaintFace(m_ownDC.GetSafeHdc());
    // The finished face goes to the screen in one copy.
    CRect client;
    GetClientRect(&client);
    CDC buffer;
    CBitmap bufferBitmap;
    buffer.CreateCompatibleDC(&dc);
    bufferBitmap.CreateCompatibleBitmap(&dc, client.Width(), client.Height());
    // The previous bitmap is remembered and selected back at the end, since a bitmap still
    // selected into a DC cannot be deleted.
    HGDIOBJ bufferPrevious = ::SelectObject(buffer.GetSafeHdc(), bufferBitmap.m_hObject);
    buffer.BitBlt(0, 0, client.Width(), client.Height(), &m_ownDC, 0, 0, SRCCOPY);
    dc.BitBlt(0, 0, client.Width(), client.Height(), &buffer, 0, 0, SRCCOPY);
    ::SelectObject(buffer.GetSafeHdc(), bufferPrevious);
    ::SelectObject(m_ownDC.GetSafeHdc(), previous);
}

// Reports the background as erased without touching it; OnPaint covers the whole client area, and
// erasing first would flicker.
BOOL CCompanionDlg::OnEraseBkgnd(CDC*) {
    return TRUE;
}

// With a transparent text mode and an empty brush the controls leave the painted face visible
// behind them.
HBRUSH CCompanionDlg::OnCtlColor(CDC* dc, CWnd*, UINT) {
    dc->SetBkMode(TRANSPARENT);
    return static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH));
}

void CCompanionDlg::OnTimer(UINT_PTR id) {
    if (id != COMPANION_CLOSE_TIMER)
        return;
    if (ReadyToClose())
        OnOK();
    else
        m_bCloseDue.store(true, std::memory_order_release);  // the worker closes when ready
    // The timer works once, whether the dialog closes now or the worker takes over.
    KillTimer(COMPANION_CLOSE_TIMER);
    m_nTimer = 0;
}

LRESULT CCompanionDlg::OnCloseDue(WPARAM, LPARAM) {
    OnOK();
    return 0;
}

// Can be called from any thread, as the window's own thread sets the timer when the message
// arrives. Without a window the request is dropped.
void CCompanionDlg::ArmCloseTimer() {
    if (HWND h = m_hPostWnd.load(std::memory_order_acquire))
        ::PostMessage(h, WM_COMPANION_ARM_CLOSE, 0, 0);
}

// Arming again while the timer runs starts the full interval anew, because the id is the same.
LRESULT CCompanionDlg::OnArmCloseTimer(WPARAM, LPARAM) {
    m_nTimer = SetTimer(COMPANION_CLOSE_TIMER, COMPANION_CLOSE_MS);
    return 0;
}

void CCompanionDlg::OnDestroy() {
    CDialog::OnDestroy();
    // The order matters: first the handle goes, so that new posts stop, then the worker is told to
    // stop and joined, and only then are the drawing objects released. The join waits for a work
    // step in progress to finish.
    m_hPostWnd.store(nullptr, std::memory_order_release);
    m_bRunning.store(false, std::memory_order_release);
    if (m_worker.joinable())
        m_worker.join();
    delete m_pBackground;
    m_pBackground = nullptr;
    m_ownDC.DeleteDC();
    m_ownBitmap.DeleteObject();
}

void CCompanionDlg::StartWorker() {
    // A worker that has ended stays joinable until it is joined, so a second call starts nothing
    // even then.
    if (m_worker.joinable())
        return;
    m_worker = std::thread([this] {
        while (Running() && WorkerPass()) {
        }
    });
}

int CCompanionDlg::WorkerPass() {
    WorkStep();
    if (m_bCloseDue.load(std::memory_order_acquire) && ReadyToClose()) {
        // Cleared before posting, so that later passes do not post the close again while the
        // window is still handling it.
        m_bCloseDue.store(false, std::memory_order_relaxed);
        if (HWND h = m_hPostWnd.load(std::memory_order_acquire))
            ::PostMessage(h, WM_COMPANION_CLOSE_DUE, 0, 0);
    }
    MSG msg;
    // Takes at most one message per pass, from the worker's own queue; the window's messages
    // belong to the other thread.
    if (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
        ::DispatchMessage(&msg);
    // On the 10 ms grid of the panel's clock: a test that moves the manual
    // clock moves the passes with it.
    SleepToNextTickGridPoint();
    ++m_nStepCounter;
    return Running() ? 1 : 0;
}

// Time already spent since `since` counts: if that was 30 ms ago and ms is 100, about 70 ms
// remain. A false result means the dialog is stopping and the caller should give up its work.
bool CCompanionDlg::PauseWorker(DWORD ms, DWORD since) {
    while (Running() && ui::Now() - since < ms)
        SleepToNextTickGridPoint();
    return Running();
}

bool CCompanionDlg::CopyWhole(LPCTSTR from, LPCTSTR to, LPCTSTR label) {
    if (CopyFileWhole(from, to))
        return true;
    CString line;
    // The error code is read before AddLogLine, whose own calls could overwrite it.
    line.Format(L"%s failed (error %u), old file kept", label, static_cast<unsigned>(GetLastError()));
    AddLogLine(line);
    return false;
}

bool CCompanionDlg::InstallFromStick(LPCTSTR base, LPCTSTR relative, LPCTSTR to, LPCTSTR label) {
    CString from;
    from.Format(L"%s%s", base, relative);
    std::wstring folder, name;
    SplitPanelPath(to, folder, name);
    ULONGLONG size = 0;
    ULARGE_INTEGER avail{};
    // The check refuses only when both sizes are known; otherwise the copy is tried and reports
    // its own error. The reserve is compared before it is subtracted, because the numbers are
    // unsigned: with 4 bytes free and a reserve of 10, 4 - 10 would wrap to a huge number and let
    // the file through.
    if (GetFileSizeByPath(from, &size) && GetDiskFreeSpaceEx(folder.c_str(), &avail, nullptr, nullptr) &&
        (avail.QuadPart < COMPANION_KEEP_FREE_BYTES || size > avail.QuadPart - COMPANION_KEEP_FREE_BYTES)) {
        CString line;
        // The file size is rounded up and the free space down, so neither looks better than it is:
        // 1025 bytes show as 2 KB needed but 1 KB free.
        line.Format(L"%s refused: %I64u KB, %I64u KB free", label, (size + 1023) / 1024, avail.QuadPart / 1024);
        AddLogLine(line);
        return false;
    }
    if (CopyFileWholeWithin(base, relative, to))
        return true;
    CString line;
    line.Format(L"%s failed (error %u), old file kept", label, static_cast<unsigned>(GetLastError()));
    AddLogLine(line);
    return false;
}
