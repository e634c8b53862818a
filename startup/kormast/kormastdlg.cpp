#include "startup/kormast/kormastdlg.h"

#include "startup/frame/programstart.h"

namespace {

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
    StartWorker();
    m_nTimer = SetTimer(COMPANION_CLOSE_TIMER, COMPANION_CLOSE_MS);
    return TRUE;
}

void CKormastDlg::WorkStep() {
    if (!m_bStickFound && PanelPatternMatches(L"\\HardDisk\\*.*")) {
        AddLogLine(L"HardDisk found...");
        if (PanelEntryExists(kStickUpdater)) {
            AddLogLine(L"Copy OstrelUpdater...");
            CopyWhole(kStickUpdater, kFlashUpdater, L"Copy OstrelUpdater");
        }
        m_bStickFound = true;
        m_nStepCounter = KORMAST_STICK_WAIT_PASSES;
    }
    if (m_nStepCounter == KORMAST_STICK_WAIT_PASSES)
        StartNextStage();
}

void CKormastDlg::StartNextStage() {
    std::lock_guard<std::mutex> lock(m_stageLock);
    if (PanelEntryExists(kFlashUpdater)) {
        AddLogLine(L"Start OstrelUpdater...");
        if (StartProgram(L"OstrelUpdater", kFlashUpdater, SW_SHOWNORMAL) != StartResult::Failed)
            return;
        AddLogLine(L"OstrelUpdater did not start");
    }
    if (PanelEntryExists(kFlashLauncher)) {
        AddLogLine(L"Start OstrelLaunch...");
        if (StartProgram(L"OstrelLaunch", kFlashLauncher, SW_SHOWNORMAL) == StartResult::Failed)
            AddLogLine(L"OstrelLaunch did not start");
    }
}
