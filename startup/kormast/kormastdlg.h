// Kormast, the system starter: waits a few seconds for a USB stick, brings
// the stick's updater into "\Flash", starts the updater when one is
// installed, else the launcher, and closes six seconds after its start.
#pragma once

#include <atomic>
#include <mutex>

#include "startup/frame/companiondlg.h"

constexpr int IDC_KORMAST_START = 1001;
constexpr int IDC_KORMAST_EXIT = 1002;
constexpr int KORMAST_LOG_LINES = 10;
// How long after the start the next stage starts without a stick.
constexpr DWORD KORMAST_STICK_WAIT_MS = 4000;
// How long a started updater has to show its window; one that ends first or
// shows none by then did not run, and the launcher starts instead.
constexpr DWORD KORMAST_UPDATER_SHOW_MS = 8000;
// Where the updater a stick replaces is kept until the new one has shown
// its window; an updater that did not run is replaced by it again.
extern const wchar_t KORMAST_PREVIOUS_UPDATER[];
// Folders deeper than this under "\Flash" are not searched for unfinished
// copies.
constexpr int KORMAST_CLEAN_DEPTH = 16;

class CKormastDlg : public CCompanionDlg {
public:
    CKormastDlg();
    ~CKormastDlg() override;

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    // Starts the updater when "\Flash" holds one, else the launcher; when the
    // updater cannot be started, the launcher.
    void StartNextStage();

protected:
    DECLARE_MESSAGE_MAP()
    void WorkStep() override;
    // The dialog stays until the next stage has been started and a started
    // updater has shown its window or been given up; once it may close, no
    // stage starts any more.
    bool ReadyToClose() const override;
    void OnStartSpot() { StartNextStage(); }
    void OnExitSpot() { OnOK(); }

    CCeTranspButtonST m_btnStart;
    CCeTranspButtonST m_btnExit;

private:
    void CopyStickUpdater();
    // The start itself, under m_stageLock.
    void StartStage();
    // Follows a started updater: its window shown, the previous updater goes;
    // ended or late, the previous one comes back and the launcher starts.
    void WatchUpdater();
    void RestorePreviousUpdater();
    void StartLauncher();
    // Removes the temporary files of copies that a process which ended left
    // in the folder and the folders below it; returns how many went.
    int RemoveUnfinishedCopies(const CString& folder, int depth);

    bool m_bStickFound = false;  // worker only
    bool m_bCleaned = false;     // worker only
    DWORD m_startTick = 0;
    mutable std::mutex m_stageLock;   // the worker and the Start spot; guards the watch below
    mutable bool m_bClosing = false;  // under m_stageLock: the close is decided
    std::atomic<bool> m_bStageStarted{false};
    std::atomic<bool> m_bWatching{false};
    DWORD m_watchPid = 0;
    DWORD m_watchSince = 0;
};
