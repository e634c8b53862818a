#include "startup/kormast/kormastdlg.h"

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/ui/window.h"
#include "startup/frame/programstart.h"

const wchar_t KORMAST_PREVIOUS_UPDATER[] = L"\\Flash\\OstrelUpdater.prev";

namespace {

const wchar_t kStickUpdate[] = L"\\HardDisk\\Update";
const wchar_t kStickUpdater[] = L"\\HardDisk\\Update\\OstrelUpdater.exe";
const wchar_t kFlashUpdater[] = L"\\Flash\\OstrelUpdater.exe";
const wchar_t kFlashLauncher[] = L"\\Flash\\OstrelLaunch.exe";

}  // namespace

BEGIN_MESSAGE_MAP(CKormastDlg, CCompanionDlg)
ON_BN_CLICKED(IDC_KORMAST_START, OnStartSpot)
ON_BN_CLICKED(IDC_KORMAST_EXIT, OnExitSpot)
END_MESSAGE_MAP()

// Looked up by nobody: the window needs no title.
CKormastDlg::CKormastDlg() : CCompanionDlg(L"", L"Ostrel Manager - System Starter", KORMAST_LOG_LINES) {}

CKormastDlg::~CKormastDlg() = default;

void CKormastDlg::DoDataExchange(CDataExchange* dx) {
    CCompanionDlg::DoDataExchange(dx);
    DDX_Control(dx, IDC_KORMAST_START, m_btnStart);
    DDX_Control(dx, IDC_KORMAST_EXIT, m_btnExit);
}

BOOL CKormastDlg::OnInitDialog() {
    InitFrame(true);
    CreateLabelButton(m_btnStart, 5, 2, L"", 18);
    CreateLabelButton(m_btnExit, 735, 2, L"", 18);
    AddLogLine(L"Wait for HardDisk...");
    m_startTick = GetTickCount();
    StartWorker();
    m_nTimer = SetTimer(COMPANION_CLOSE_TIMER, COMPANION_CLOSE_MS);
    return TRUE;
}

void CKormastDlg::WorkStep() {
    if (!m_bCleaned) {
        // Copies cut off by a power cut or a kill are never finished: their
        // temporary files would stay in "\Flash" for good.
        m_bCleaned = true;
        if (const int removed = RemoveUnfinishedCopies(L"\\Flash", 0)) {
            CString line;
            line.Format(L"Removed %d unfinished copies", removed);
            AddLogLine(line);
        }
    }
    if (!m_bStickFound && PanelPatternMatches(L"\\HardDisk\\*.*")) {
        AddLogLine(L"HardDisk found...");
        if (PanelEntryExists(kStickUpdater)) {
            AddLogLine(L"Copy OstrelUpdater...");
            CopyStickUpdater();
        }
        m_bStickFound = true;
        StartNextStage();
    } else if (!m_bStageStarted.load(std::memory_order_acquire) &&
               GetTickCount() - m_startTick >= KORMAST_STICK_WAIT_MS) {
        StartNextStage();  // no stick in time
    }
    WatchUpdater();
}

bool CKormastDlg::ReadyToClose() const {
    // Not while a start or a pass of the watch runs (it holds the lock): a
    // close then would end the worker between a start and its watch. The
    // close follows a yes, so from then on no stage starts.
    std::unique_lock<std::mutex> lock(m_stageLock, std::try_to_lock);
    if (!lock.owns_lock() || !m_bStageStarted.load(std::memory_order_acquire) ||
        m_bWatching.load(std::memory_order_acquire))
        return false;
    m_bClosing = true;
    return true;
}

void CKormastDlg::CopyStickUpdater() {
    // The updater in use is kept until the stick's one has shown that it runs
    // (a kept one of an earlier boot is the last that ran: it stays).
    if (PanelEntryExists(kFlashUpdater) && !PanelEntryExists(KORMAST_PREVIOUS_UPDATER))
        CopyWhole(kFlashUpdater, KORMAST_PREVIOUS_UPDATER, L"Keep OstrelUpdater");
    InstallFromStick(kStickUpdate, L"\\OstrelUpdater.exe", kFlashUpdater, L"Copy OstrelUpdater");
}

void CKormastDlg::StartNextStage() {
    std::lock_guard<std::mutex> lock(m_stageLock);
    if (m_bClosing)
        return;  // the dialog closes: nothing would follow what starts now
    StartStage();
    // Told last: the close waits until the stage has been started and the
    // watch of a started updater is in place. Told before, a close due while
    // the updater starts would end the dialog (and its worker) before the
    // watch, and a launcher that should follow would never start.
    m_bStageStarted.store(true, std::memory_order_release);
}

void CKormastDlg::StartStage() {
    if (PanelEntryExists(kFlashUpdater)) {
        AddLogLine(L"Start OstrelUpdater...");
        DWORD pid = 0;
        // The wait for its window counts from before the start: the program
        // may run (and time pass) before the start call returns.
        const DWORD since = GetTickCount();
        const StartResult r = StartProgram(L"OstrelUpdater", kFlashUpdater, SW_SHOWNORMAL, &pid);
        if (r == StartResult::Started) {
            m_watchPid = pid;
            m_watchSince = since;
            m_bWatching.store(true, std::memory_order_release);
            return;
        }
        if (r != StartResult::Failed)
            return;  // it runs already
        AddLogLine(L"OstrelUpdater did not start");
        RestorePreviousUpdater();
    }
    StartLauncher();
}

void CKormastDlg::WatchUpdater() {
    std::lock_guard<std::mutex> lock(m_stageLock);
    if (!m_bWatching.load(std::memory_order_acquire))
        return;
    if (::FindWindow(nullptr, L"OstrelUpdater")) {
        DeleteFile(KORMAST_PREVIOUS_UPDATER);  // the new one runs
        m_bWatching.store(false, std::memory_order_release);
        return;
    }
    if (IsStartedProgramRunning(m_watchPid)) {
        if (GetTickCount() - m_watchSince < KORMAST_UPDATER_SHOW_MS)
            return;
        AddLogLine(L"OstrelUpdater shows no window");
    } else {
        AddLogLine(L"OstrelUpdater ended without its window");
    }
    RestorePreviousUpdater();
    StartLauncher();
    m_bWatching.store(false, std::memory_order_release);
}

void CKormastDlg::RestorePreviousUpdater() {
    if (!PanelEntryExists(KORMAST_PREVIOUS_UPDATER))
        return;
    if (CopyWhole(KORMAST_PREVIOUS_UPDATER, kFlashUpdater, L"Restore OstrelUpdater")) {
        DeleteFile(KORMAST_PREVIOUS_UPDATER);
        AddLogLine(L"Previous OstrelUpdater restored");
    }
}

void CKormastDlg::StartLauncher() {
    if (!PanelEntryExists(kFlashLauncher))
        return;
    AddLogLine(L"Start OstrelLaunch...");
    if (StartProgram(L"OstrelLaunch", kFlashLauncher, SW_SHOWNORMAL) == StartResult::Failed)
        AddLogLine(L"OstrelLaunch did not start");
}

int CKormastDlg::RemoveUnfinishedCopies(const CString& folder, int depth) {
    int removed = RemoveStaleAtomicTemps(folder);
    if (depth >= KORMAST_CLEAN_DEPTH)
        return removed;
    CString pattern;
    pattern.Format(L"%s\\*.*", static_cast<LPCTSTR>(folder));
    WIN32_FIND_DATA data;
    HANDLE find = FindFirstFile(pattern, &data);
    if (find == INVALID_HANDLE_VALUE)
        return removed;
    do {
        // A link is never listed as a folder: nothing outside "\Flash" is touched.
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            continue;
        CString sub;
        sub.Format(L"%s\\%s", static_cast<LPCTSTR>(folder), data.cFileName);
        removed += RemoveUnfinishedCopies(sub, depth + 1);
    } while (FindNextFile(find, &data) && Running());
    FindClose(find);
    return removed;
}
