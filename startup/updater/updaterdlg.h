// OstrelUpdater: when a USB stick appears within a few seconds, installs the
// tree of its folder "\HardDisk\Update" into "\Flash" (its own file left
// out), then starts the launcher and closes six seconds later.
#pragma once

#include "startup/frame/companiondlg.h"

constexpr int IDC_UPDATER_START = 1003;
constexpr int IDC_UPDATER_EXIT = 1004;
constexpr int UPDATER_LOG_LINES = 20;
constexpr int UPDATER_STICK_WAIT_PASSES = 400;
constexpr DWORD UPDATER_STICK_PAUSE_MS = 2000;
// Folders deeper than this under the update folder are not installed.
constexpr int UPDATER_MAX_DEPTH = 16;

// True for the names the install leaves out: the updater's own file in any
// letter case (the panel's file names are case-insensitive, so this is the
// running program's file however the stick spells it).
bool IsUpdaterOwnFile(LPCTSTR name);

class COstrelUpdaterDlg : public CCompanionDlg {
public:
    COstrelUpdaterDlg();
    ~COstrelUpdaterDlg() override;

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    // Copies source root + relative path into destination root + relative
    // path; returns how many files were installed. Links, names that are no
    // plain names and the updater's own file are skipped with a log line.
    int InstallTree(const CString& relative, int depth = 0);
    void StartLauncher();

protected:
    DECLARE_MESSAGE_MAP()
    void WorkStep() override;
    void OnStartSpot() { StartLauncher(); }
    void OnExitSpot() { OnOK(); }

    CCeTranspButtonST m_btnStart;
    CCeTranspButtonST m_btnExit;
    bool m_bStickFound = false;  // worker only
};
