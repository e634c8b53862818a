// Kormast, the system starter: waits a few seconds for a USB stick, brings
// the stick's updater into "\Flash", starts the updater when one is
// installed, else the launcher, and closes six seconds after its start.
#pragma once

#include <mutex>

#include "startup/frame/companiondlg.h"

constexpr int IDC_KORMAST_START = 1001;
constexpr int IDC_KORMAST_EXIT = 1002;
constexpr int KORMAST_LOG_LINES = 10;
// Passes of the worker (10 ms of sleep each) before the next stage starts
// without a stick.
constexpr int KORMAST_STICK_WAIT_PASSES = 400;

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
    void OnStartSpot() { StartNextStage(); }
    void OnExitSpot() { OnOK(); }

    CCeTranspButtonST m_btnStart;
    CCeTranspButtonST m_btnExit;
    bool m_bStickFound = false;  // worker only
    std::mutex m_stageLock;      // the worker and the Start spot
};
