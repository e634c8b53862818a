// OstrelLaunch, the program launcher: a button per program of its table
// whose file is present, "Start All", and two seconds after its start the
// automatic start of the programs marked for it, in table order.
#pragma once

#include "startup/frame/companiondlg.h"
#include "startup/launch/launchtable.h"

constexpr int LAUNCH_BUTTONS = 7;
constexpr int LaunchButtonIds[LAUNCH_BUTTONS] = {1002, 1003, 1004, 1014, 1017, 1020, 1023};
constexpr int IDC_LAUNCH_EXIT = 1013;
constexpr int IDC_LAUNCH_START_ALL = 1012;
constexpr UINT_PTR LAUNCH_AUTO_TIMER = 1;
constexpr UINT LAUNCH_AUTO_MS = 2000;

class COstrelLaunchDlg : public CCompanionDlg {
public:
    COstrelLaunchDlg();
    ~COstrelLaunchDlg() override;

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    void StartEntry(int k);
    void StartAll();
    // The table row behind program button k (null: no button).
    const LaunchEntry* Slot(int k) const { return k >= 0 && k < LAUNCH_BUTTONS ? m_slots[k] : nullptr; }

protected:
    DECLARE_MESSAGE_MAP()
    void OnProgramButton(UINT id);
    void OnStartAllButton() { StartAll(); }
    void OnExitSpot() { OnOK(); }
    void OnTimer(UINT_PTR id);
    void CreateProgramButton(CCeTranspButtonST& button, int x, int y, int width, int height, LPCTSTR text,
                             int fontHeight, COLORREF colour, bool notFlat);

    CCeTranspButtonST m_btnProgram[LAUNCH_BUTTONS];
    CCeTranspButtonST m_btnExit;
    CCeTranspButtonST m_btnStartAll;
    const LaunchEntry* m_slots[LAUNCH_BUTTONS] = {};
};
