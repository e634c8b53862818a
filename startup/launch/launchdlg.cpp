/*
 * Shows one button per table row whose file is present, and starts programs from a tap, from
 * "Start All" or once from a timer. OnInitDialog packs the rows found into m_slots, and from then
 * on slot k, not the table row, ties a button to its program. The three ways in all end in
 * StartEntry, which leaves the guard against double starts to StartProgram.
 */
#include "startup/launch/launchdlg.h"

#include <algorithm>
#include <cstdio>

#include "platform/cp1252.h"
#include "startup/frame/programstart.h"

BEGIN_MESSAGE_MAP(COstrelLaunchDlg, CCompanionDlg)
// "Start All" and Exit lie inside the range of the program buttons: their
// own entries come first.
ON_BN_CLICKED(IDC_LAUNCH_START_ALL, OnStartAllButton)
ON_BN_CLICKED(IDC_LAUNCH_EXIT, OnExitSpot)
ON_CONTROL_RANGE(BN_CLICKED, 1002, 1023, OnProgramButton)
ON_WM_TIMER()
END_MESSAGE_MAP()

COstrelLaunchDlg::COstrelLaunchDlg() : CCompanionDlg(L"OstrelLaunch", L"Ostrel Manager - Program Launcher", 0) {}

COstrelLaunchDlg::~COstrelLaunchDlg() = default;

void COstrelLaunchDlg::DoDataExchange(CDataExchange* dx) {
    CCompanionDlg::DoDataExchange(dx);
    for (int k = 0; k < LAUNCH_BUTTONS; ++k)
        DDX_Control(dx, LaunchButtonIds[k], m_btnProgram[k]);
    DDX_Control(dx, IDC_LAUNCH_EXIT, m_btnExit);
    DDX_Control(dx, IDC_LAUNCH_START_ALL, m_btnStartAll);
}

BOOL COstrelLaunchDlg::OnInitDialog() {
    InitFrame(false);
    CreateProgramButton(m_btnExit, 735, 2, 60, 20, L"", 18, COMPANION_YELLOW, false);
    m_nTimer = 0;
    for (auto& button : m_btnProgram) {
        button.ShowWindow(SW_HIDE);
        button.EnableWindow(FALSE);
    }
    int k = 0;
    // k counts only the rows found: if just the Ostrel row and one Flashwick row have a file, they
    // get slots 0 and 1 at y 100 and 150. It cannot pass the end of the arrays while
    // LAUNCH_TABLE_ROWS equals LAUNCH_BUTTONS (both 7); more rows than buttons could write beyond
    // m_slots.
    for (const LaunchEntry& row : LaunchTable) {
        if (!PanelEntryExists(row.path))
            continue;  // no button; the rows below move up
        m_slots[k] = &row;
        CreateProgramButton(m_btnProgram[k], 570, 100 + 50 * k, 210, 40, row.label, 18,
                            row.autoStart == 1 ? COMPANION_LIGHT_CYAN : COMPANION_BLUE, true);
        m_btnProgram[k].ShowWindow(SW_SHOW);
        m_btnProgram[k].EnableWindow(TRUE);
        ++k;
    }
    // Below the last program button, but never past the screen's bottom edge
    // (below seven buttons it would start at 450 and end 10 pixels off it).
    constexpr int kStartAllHeight = 40;
    const int startAllTop = std::min(100 + 50 * k, SCREEN_HEIGHT - kStartAllHeight);
    CreateProgramButton(m_btnStartAll, 570, startAllTop, 210, kStartAllHeight, L"Start All", 18, COMPANION_YELLOW,
                        true);
    m_nTimer = SetTimer(LAUNCH_AUTO_TIMER, LAUNCH_AUTO_MS);
    ShowWindow(SW_SHOWNORMAL);
    Invalidate(FALSE);
    return TRUE;
}

// Needs InitFrame to have run: unless the text is blue, the face behind the button is taken from
// m_ownDC and m_ownBitmap.
void COstrelLaunchDlg::CreateProgramButton(CCeTranspButtonST& button, int x, int y, int width, int height, LPCTSTR text,
                                           int fontHeight, COLORREF colour, bool notFlat) {
    button.SetWindowPos(nullptr, x, y, width, height, SWP_NOZORDER | SWP_SHOWWINDOW);
    if (notFlat)
        button.SetFlat(FALSE);
    else
        button.DrawBorder(FALSE);  // flat and without border: cannot be seen
    button.SetColor(BTNST_COLOR_FG_IN, colour);
    button.SetColor(BTNST_COLOR_FG_OUT, colour);
    button.SetColor(BTNST_COLOR_FG_FOCUS, colour);
    button.SetText(text);
    if (colour == COMPANION_BLUE) {
        // Blue does not read on the dark splash: such a key gets a light face.
        button.SetColor(BTNST_COLOR_BK_IN, RGB(0xE8, 0xEC, 0xF0));
        button.SetColor(BTNST_COLOR_BK_OUT, RGB(0xE8, 0xEC, 0xF0));
        button.SetColor(BTNST_COLOR_BK_FOCUS, RGB(0xE8, 0xEC, 0xF0));
    } else {
        button.SetBk(m_ownDC.GetSafeHdc(), static_cast<HBITMAP>(m_ownBitmap.m_hObject));
    }
    button.SetFontSize(fontHeight, TRUE);
}

void COstrelLaunchDlg::OnProgramButton(UINT id) {
    // The message range also covers ids without a program button, such as 1005; those match
    // nothing here and are ignored.
    for (int k = 0; k < LAUNCH_BUTTONS; ++k)
        if (LaunchButtonIds[k] == static_cast<int>(id))
            StartEntry(k);
}

void COstrelLaunchDlg::StartEntry(int k) {
    const LaunchEntry* row = Slot(k);
    // Checked again at each start, since a file on "\HardDisk" can go after its button was made.
    if (!row || !PanelEntryExists(row->path))
        return;
    const StartResult r = StartProgram(row->windowTitle, row->path, row->showCommand);
    if (r == StartResult::Started) {
        std::printf("[OstrelLaunch] Start %s\n", WideToCp1252(row->label).c_str());
        std::fflush(stdout);
    }
}

void COstrelLaunchDlg::StartAll() {
    for (int k = 0; k < LAUNCH_BUTTONS; ++k)
        if (m_slots[k] && m_slots[k]->autoStart == 1)
            StartEntry(k);
}

// The timer id equals COMPANION_CLOSE_TIMER (both 1). This handler does not pass the tick on to
// the frame, and it kills the timer first so that the automatic start happens once.
void COstrelLaunchDlg::OnTimer(UINT_PTR id) {
    if (id != LAUNCH_AUTO_TIMER)
        return;
    KillTimer(LAUNCH_AUTO_TIMER);
    m_nTimer = 0;
    StartAll();
}
