#include "app/ostreldlg.h"

#include "core/logs.h"

#include <algorithm>
#include <cstdio>

#include "app/appglobals.h"
#include "core/catalog.h"
#include "core/trace.h"
#include "device/backplane.h"
#include "device/globals.h"
#include "device/logexport.h"
#include "device/programstate.h"
#include "device/ztdevice.h"
#include "devicescreen/hmisettingsdlg.h"
#include "devicescreen/infosettingsdlg.h"
#include "platform/files.h"
#include "platform/outsiderequests.h"
#include "platform/process.h"
#include "platform/tickgrid.h"
#include "platform/utf8.h"
#include "widgets/paint_nesting.h"
#include "core/textids.h"

namespace {

// The signal of an end asked for from outside, 0 while none is (set by the
// platform's receiver, taken by the window-timer tick).
std::atomic<int> g_endSignal{0};

// ---- the threads ---------------------------------------------------------------------

// The threads' names as the system's tools show them (the poll thread is
// the device layer's).
constexpr char kPopupThreadName[] = "popup";
constexpr char kLogExportThreadName[] = "logexport";

// A thread's loop: its step while the program's run goes on.
template <int (COstrelDlg::*Step)(), const char* Name> void ThreadLoop(COstrelDlg* dlg, const ProgramRunState* run) {
    SetThreadName(Name);
    EnsureMessageQueue();
    while (!run->Ending())
        if (!(dlg->*Step)())
            break;
}

void RegisterMainTemplate() {
    DialogTemplate tpl;
    tpl.id = IDD_OSTREL_DIALOG;
    // The buttons paint their own areas from the back buffer: the screen's
    // paint leaves them out and invalidates them where the back buffer changed.
    tpl.style = WS_POPUP | WS_BORDER | WS_CLIPCHILDREN;
    tpl.title = L"Ostrel";
    const DWORD shown = WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
    tpl.items.push_back({L"BUTTON", IDOK, L"OK", WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 1, 1});  // never shown
    // Tab buttons: 0 and 1 shown, 2 to 5 hidden and disabled until their unit connects.
    const int tabX[6] = {5, 130, 198, 266, 334, 402};
    for (int i = 0; i < 6; ++i)
        tpl.items.push_back({L"BUTTON", IDC_TAB0 + i, L"Tab", i < 2 ? shown : (WS_TABSTOP | WS_DISABLED), tabX[i], 9,
                             i == 0 ? 125 : 68, i == 0 ? 59 : 60});
    tpl.items.push_back({L"BUTTON", IDC_INFO, L"Info", shown, 506, 9, 54, 54});
    tpl.items.push_back({L"BUTTON", IDC_SETTINGS, L"Settings", shown, 579, 9, 54, 54});
    tpl.items.push_back({L"BUTTON", IDC_LOGO, L"Logo", shown, 653, 14, 132, 44});
    const int tileX[3] = {15, 275, 535};
    for (int i = 0; i < TILE_COUNT; ++i)
        tpl.items.push_back({L"BUTTON", IDC_DEVICE1 + i, L"", shown, tileX[i % 3], i < 3 ? 123 : 300, 252, 159});
    RegisterDialogTemplate(tpl);
}

}  // namespace

// ---- construction ---------------------------------------------------------------------

BEGIN_MESSAGE_MAP(COstrelDlg, CDialog)
ON_WM_ERASEBKGND()
ON_WM_CTLCOLOR()
ON_WM_PAINT()
ON_WM_TIMER()
ON_WM_CLOSE()
ON_WM_DESTROY()
ON_CONTROL_RANGE(BN_CLICKED, IDC_TAB0, IDC_TAB0 + 5, OnTabClicked)
ON_BN_CLICKED(IDC_INFO, OnInfo)
ON_BN_CLICKED(IDC_SETTINGS, OnSettings)
ON_BN_CLICKED(IDC_LOGO, OnLogo)
ON_CONTROL_RANGE(BN_CLICKED, IDC_DEVICE1, IDC_DEVICE1 + 5, OnDeviceClicked)
ON_COMMAND(END_WAIT_DONE_ID, FinishEnd)
END_MESSAGE_MAP()

COstrelDlg::COstrelDlg(CDeviceLayer& devices, CWnd* parent, MainScreenState& state)
    : CDialog(IDD_OSTREL_DIALOG, parent), m_Devices(devices), m_Link(devices.Link()),
      m_PanelSettings(m_Link.ProgramSettings()), m_UserSession(m_Link.OperatorSession()), m_Screen(state),
      m_Run(m_Link.ServedProgram().Run), m_Lost(m_Link.ServedProgram().Lost) {
    RegisterMainTemplate();
    // The settings member has read main.cfg by now: the logs' default CSV
    // header follows its DateFormat (comma form for 1), so a comma-separated
    // log never carries a semicolon header.
    ChooseDefaultCsvHeader();
    m_Screen.MainDlg.store(this, std::memory_order_release);
    for (auto*& f : m_Screen.Favorites)
        f = nullptr;
    m_nSelectedTab = 1;
}

COstrelDlg::~COstrelDlg() {
    // A dialog that never ran its teardown (tests) still ends its threads.
    m_Run.AppExitRequest.store(1);
    ClosePopupOfPopupThread();
    JoinThreads();
    m_Devices.SetAllDevicesListener(nullptr);
    COstrelDlg* me = this;
    m_Screen.MainDlg.compare_exchange_strong(me, nullptr);
    delete m_pInfoSettingsDlg;
    delete m_pHMISettingsDlg;
}

void COstrelDlg::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    for (int i = 0; i < VIEW_COUNT; ++i)
        DDX_Control(dx, IDC_TAB0 + i, m_btnTab[i]);
    DDX_Control(dx, IDC_INFO, m_btnInfo);
    DDX_Control(dx, IDC_SETTINGS, m_btnSettings);
    DDX_Control(dx, IDC_LOGO, m_btnLogo);
    for (int i = 0; i < TILE_COUNT; ++i)
        DDX_Control(dx, IDC_DEVICE1 + i, m_btnDevice[i]);
}

void COstrelDlg::PlaceButtons() {
    static const wchar_t* const kTabCaptions[VIEW_COUNT] = {nullptr, nullptr, L"1", L"2", L"3", L"4"};
    for (int i = 0; i < VIEW_COUNT; ++i) {
        CString caption = i == 0   ? LoadTIDString(TID_FAVORITES, 1, 0)
                          : i == 1 ? LoadTIDString(TID_M, 0, 0)
                                   : CString(kTabCaptions[i]);
        PlaceButton(m_btnTab[i], MainLayout[LAYOUT_TAB0 + i], caption, 18, false);
    }
    PlaceButton(m_btnInfo, MainLayout[LAYOUT_INFO], nullptr, 0, false);
    PlaceButton(m_btnSettings, MainLayout[LAYOUT_SETTINGS], nullptr, 0, false);
    PlaceButton(m_btnLogo, MainLayout[LAYOUT_LOGO], nullptr, 0, false);
    for (int i = 0; i < TILE_COUNT; ++i) {
        m_btnDevice[i].SetTile(this, i);
        PlaceButton(m_btnDevice[i], MainLayout[LAYOUT_TILE1 + i], nullptr, 20, true);
    }
}

void COstrelDlg::OnCancel() {
    CDialog::OnCancel();
}

// ---- OnInitDialog ------------------------------------------------------------------------

BOOL COstrelDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    m_nTimerId = 0;
    m_nTickCount = 0;
    m_nDrawBusy = 0;
    m_nModalDone = 0;
    m_nModalOpen = 0;
    m_nTimerTickCount = 0;
    m_bAllDevicesOk = 0;

    CheckMarkerFile();
    BuzzerInit(m_PanelSettings.BuzzerFrequency.load(), 50);
    m_nMemStatCountdown = 1;
    m_nMemLogCountdown = 100;
    m_nTabInfoCountdown = 0;
    m_nLogoCountdown = 0;
    m_nLogoState = 0;

    for (int l = 0; l < VIEW_COUNT; ++l) {
        Views[l].visible = 0;
        Views[l].unit = l == 0 ? nullptr : m_Devices.Unit(l - 1);
    }
    SetViewTitles();
    SetWindowPos(nullptr, 0, 0, SCREEN_WIDTH, SCREEN_HEIGHT, SWP_SHOWWINDOW);
    SetWindowText(L"Ostrel");

    // The main screen's pictures. The device screen's and the System
    // screen's objects are made here; their shared pictures, the screen
    // pictures, the keyboard's pictures and the popups' shared set come when
    // a screen or popup first opens (an idle panel never holds them).
    {
        CClientDC dc(this);
        LoadBitmaps(&dc);
        if (!m_pInfoSettingsDlg)
            m_pInfoSettingsDlg = new CInfoSettingsDlg(m_Link.ServedProgram(), m_DeviceScreenPictures, m_PanelSettings,
                                                      m_UserSession, nullptr);
        if (!m_pHMISettingsDlg)
            m_pHMISettingsDlg = new CHMISettingsDlg(m_Link, m_DeviceScreenPictures);
    }
    m_Screen.IdleCleanupRequests.fetch_add(1, std::memory_order_relaxed);
    PlaceButtons();
    SetViewTitles();

    Views[0].visible = Views[1].visible = 1;
    for (int i = 0; i < VIEW_COUNT; ++i) {
        if (CWnd* tab = GetDlgItem(IDC_TAB0 + i)) {
            tab->ShowWindow(i < 2 ? SW_SHOW : SW_HIDE);
            tab->EnableWindow(i < 2 ? TRUE : FALSE);
        }
    }
    if (CWnd* ok = GetDlgItem(IDOK))
        ok->ShowWindow(SW_HIDE);
    m_nTileRefreshCountdown = 0;
    m_nLostPopupRefreshCountdown = 0;
    for (int& p : m_bTileRedrawPending)
        p = 0;

    m_Devices.SetAllDevicesListener(this);
    // The loops run from here until the teardown.
    m_Run.AppExitRequest.store(0);
    m_Run.AppRunning.store(1);
    // The poll thread's 10 ms ticks fall due on the grid from the first
    // point at least one period after now.
    m_nTickBase.store(AlignToTickGrid(GetTickCount64() + kTickGridMs, kTickGridMs) - kTickGridMs);
    m_nTicksCounted = 0;
    StartThreads();
    m_nTimerId = SetTimer(MAIN_TIMER_ID, 10);
    m_Screen.DialogRepaintFlag.store(1, std::memory_order_relaxed);
    return TRUE;
}

void COstrelDlg::CheckMarkerFile() {
    if (FileExists(HMILOCK_FILE)) {
        Trace("[ERROR][HMILOCK-FILE EXIST::INVALID_SHUTDOWN]");
        m_Link.ProgramPopups().PostPopupRequest(POPUP_REQUEST_INVALID_SHUTDOWN);
    }
    // Without a storage card there is no folder to create it in: nothing is reported.
    HANDLE h = CreateFile(HMILOCK_FILE, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(h, "OK", 2, &written, nullptr);
        CloseHandle(h);
    }
}

void COstrelDlg::StartThreads() {
    // The device layer opens its port and starts its poll thread, which runs
    // this screen's pass: its ticks, the idle work and the layer's scheduler.
    m_Devices.Start(this);
    struct Start {
        std::thread* thread;
        void (*proc)(COstrelDlg*, const ProgramRunState*);
    };
    const Start starts[] = {
        {&m_PopupThread, &ThreadLoop<&COstrelDlg::PopupThreadStep, kPopupThreadName>},
        {&m_LogExportThread, &ThreadLoop<&COstrelDlg::LogExportThreadStep, kLogExportThreadName>},
    };
    for (const Start& s : starts) {
        try {
            *s.thread = std::thread(s.proc, this, &m_Run);
        } catch (const std::system_error& e) {
            if (s.thread == &m_LogExportThread)
                Trace("[COstrelDlg::OnInitDialog][CREATE_THREAD2_FAILED(%d)]", e.code().value());
            else
                Trace("[COstrelDlg::OnInitDialog][CREATE_THREAD_FAILED(%d)]", e.code().value());
        }
    }
}

// The end's thread (within the end's bound), the log-export thread, then the
// poll thread, then the popup thread.
void COstrelDlg::JoinThreads() {
    if (m_EndThread.joinable())
        m_EndThread.join();
    if (m_LogExportThread.joinable())
        m_LogExportThread.join();
    m_Devices.JoinPollThread();
    if (m_PopupThread.joinable())
        m_PopupThread.join();
}

// ---- the window timer ------------------------------------------------------------------------

void COstrelDlg::OnTimer(UINT_PTR id) {
    if (id == HIDDEN_EXIT_TIMER_ID) {
        KillTimer(HIDDEN_EXIT_TIMER_ID);
        BuzzerBeep();
        EndDialog(IDOK);
        return;
    }
    if (m_Run.AppExitRequest.load() || !m_Run.AppRunning.load()) {
        if (m_nTimerId)
            KillTimer(MAIN_TIMER_ID);
        m_nTimerId = 0;
        return;
    }
    // A process end asked for from outside closes the screen as a shutdown
    // does, once the end's wait for the card is over (the screens go on
    // drawing meanwhile). The screens, popups and editors open over it, on
    // this thread and on the popup thread, are cancelled then: their loops
    // would keep this one from ending.
    if (const int s = g_endSignal.exchange(0, std::memory_order_acq_rel); s > 0) {
        Trace("[COstrelDlg::OnTimer][END_SIGNAL(%d)]", s);
        m_bEndAllLoops = true;
        BeginEnd(false);
    }

    m_Screen.OnTimerBusy.fetch_add(1);
    UpdateStates();
    if (++m_nTimerTickCount > 5 && m_nDrawBusy.load() == 0) {
        m_nTimerTickCount = 0;
        static const int ids[REPAINT_BUTTON_COUNT] = {
            IDC_TAB0,        IDC_TAB0 + 1,    IDC_TAB0 + 2,    IDC_TAB0 + 3,   IDC_TAB0 + 4,
            IDC_TAB0 + 5,    IDC_INFO,        IDC_SETTINGS,    IDC_DEVICE1,    IDC_DEVICE1 + 1,
            IDC_DEVICE1 + 2, IDC_DEVICE1 + 3, IDC_DEVICE1 + 4, IDC_DEVICE1 + 5};
        for (int i = 0; i < REPAINT_BUTTON_COUNT; ++i) {
            if (!m_Screen.ButtonRepaintFlags[i].load(std::memory_order_relaxed))
                continue;
            if (HWND button = ::GetDlgItem(m_hWnd, ids[i]))
                ::InvalidateRect(button, nullptr, TRUE);
            m_Screen.ButtonRepaintFlags[i].store(0, std::memory_order_relaxed);
            m_Screen.DialogRepaintFlag.store(1, std::memory_order_relaxed);
        }
        if (m_Screen.DialogRepaintFlag.exchange(0, std::memory_order_relaxed))
            InvalidateChangedAreas();
    }
    m_Screen.OnTimerBusy.fetch_sub(1);
}

int COstrelDlg::AllDevicesOk() {
    return m_Devices.AllDevicesOk() ? 1 : 0;
}

void COstrelDlg::RaiseLostPopupRequest() {
    if (CheckLostMasks(m_Lost, m_Link.ProgramPopups(), 0) >= 0)
        m_Screen.DialogRepaintFlag.store(1, std::memory_order_relaxed);
}

void COstrelDlg::ShowUnitTabs(int unit, bool connected) {
    if (connected) {
        for (int v = 1; v <= unit + 1; ++v) {
            Views[v].visible = 1;
            if (CWnd* tab = GetDlgItem(IDC_TAB0 + v))
                tab->ShowWindow(SW_SHOW);
        }
    }
    if (CWnd* tab = GetDlgItem(IDC_TAB0 + unit + 1))
        tab->EnableWindow(connected ? TRUE : FALSE);
}

void COstrelDlg::UpdateStates() {
    // When the devices' readiness changes: the system becomes ready once
    // every device is and the backplane's ports are known, and the
    // favourites are built anew.
    const int allOk = AllDevicesOk();
    if (allOk != m_bAllDevicesOk) {
        m_bAllDevicesOk = allOk;
        if (!m_Run.SystemReady.load() && allOk && m_Link.BackplaneReady())
            m_Run.SystemReady.store(1, std::memory_order_release);
        BuildFavorites();
        // The Favorites view shown follows the rebuilt slots at once.
        if (m_nSelectedTab == 0) {
            UpdateTileCaptions();
            DrawTiles();
        }
        m_Screen.ButtonRepaintFlags[REPAINT_INFO] = 1;
        m_Screen.RepaintAllTiles();
    }
    // The USB export's busy picture on the Info key.
    const int busy = m_UsbExport.m_bExporting.load();
    if (busy != m_nLastUsbBusy) {
        m_nLastUsbBusy = busy;
        m_Screen.ButtonRepaintFlags[REPAINT_INFO] = 1;
        m_Screen.DialogRepaintFlag = 1;
    }
    // From the service level on, the tiles show each device's time-out count.
    if (m_UserSession.CurrentUserLevel.load() >= USER_LEVEL_SERVICE) {
        bool changed = false;
        for (int i = 0; i < TILE_COUNT; ++i) {
            const CZTDevice* d = TileDevice(i);
            if (!d)
                continue;
            const uint8_t count = d->TimeoutCount();
            if (count != m_LastTimeoutCount[i]) {
                m_LastTimeoutCount[i] = count;
                m_Screen.ButtonRepaintFlags[REPAINT_TILE1 + i] = 1;
                changed = true;
            }
        }
        if (changed)
            m_Screen.DialogRepaintFlag = 1;
    }
    // A lost unit or device raises its popup once no popup is open.
    if (!m_Screen.PopupActive.load(std::memory_order_acquire))
        RaiseLostPopupRequest();
    // With a real-time refresh set, the tabs and the tiles whose devices
    // changed are drawn at that interval instead of at each change.
    bool drawn = false;
    const uint32_t refresh = m_PanelSettings.RealtimeScreenRefresh.load();
    if (refresh > 0) {
        if (m_nTileRefreshCountdown > 0)
            --m_nTileRefreshCountdown;
        if (m_nTileRefreshCountdown == 0) {
            m_nTileRefreshCountdown = static_cast<uint16_t>(std::min<uint32_t>(refresh * 100, 0xFFFF));
            // What changed of the tabs and the tiles' faces is drawn and
            // repainted; the figures over the tiles are looked at anew.
            const bool tabsDrawn = DrawTabs();
            for (int i = 0; i < TILE_COUNT; ++i) {
                if (tabsDrawn)
                    m_Screen.ButtonRepaintFlags[REPAINT_TAB0 + i] = 1;
                if (m_bTileRedrawPending[i]) {
                    if (DrawTile(i, TileDevice(i)))
                        m_Screen.ButtonRepaintFlags[REPAINT_TILE1 + i] = 1;
                    m_bTileRedrawPending[i] = 0;
                }
            }
            drawn = true;
        }
    }
    // The tiles are repainted a while after a lost popup opened.
    if (uint16_t c = m_nLostPopupRefreshCountdown.load(); c > 0) {
        m_nLostPopupRefreshCountdown.store(--c);
        if (c == 0)
            m_Screen.RepaintAllTiles();
    }
    // The tick of the link's timing, then every unit's and device's timer work.
    m_Devices.TimerTick();
    // A main unit that changed shows or hides its view tab and redraws its tiles.
    bool unitChanged = false;
    for (int i = 0; i < MAIN_UNIT_COUNT; ++i) {
        CZTDeviceBackplane* unit = m_Devices.Unit(i);
        if (!unit)
            continue;
        // Looked at before they are taken: a tick without news writes nothing.
        if (unit->TakeNotices(NOTICE_STATE | NOTICE_STATUS) == 0)
            continue;
        unitChanged = true;
        const bool connected = unit->Snapshot().devState != DEVSTATE_NOT_CONNECTED;
        if (connected) {
            int32_t count = m_Screen.UnitCount.load();
            while (count < i + 1 && !m_Screen.UnitCount.compare_exchange_weak(count, i + 1)) {
            }
        }
        ShowUnitTabs(i, connected);
        DrawTabs();
        for (int t = 0; t < 6; ++t)
            m_Screen.ButtonRepaintFlags[REPAINT_TAB0 + t] = 1;
        // On the Favorites view each tile follows its own device's unit.
        if (m_nSelectedTab == 0 || m_nSelectedTab == i + 1) {
            for (int t = 0; t < TILE_COUNT; ++t) {
                if (UnitOfTile(t) != i)
                    continue;
                if (CWnd* tile = GetDlgItem(IDC_DEVICE1 + t))
                    tile->EnableWindow(connected ? TRUE : FALSE);
                m_bTileRedrawPending[t] = 1;
            }
        }
    }
    // A tile whose device changed is drawn again (at the real-time refresh
    // interval when one is set).
    for (int i = 0; i < TILE_COUNT; ++i) {
        CZTDevice* d = TileDevice(i);
        if (!d)
            continue;
        const unsigned taken = d->TakeNotices(TILE_NOTICES);
        if (taken == 0 && refresh == 0)
            continue;
        if ((taken & NOTICE_NAME) != 0)
            UpdateTileCaption(i);
        if (refresh > 0) {
            m_bTileRedrawPending[i] = 1;
        } else {
            DrawTile(i, d);
            m_Screen.ButtonRepaintFlags[REPAINT_TILE1 + i] = 1;
            drawn = true;
        }
    }
    // Whatever was drawn is composed at the next repaint.
    if (drawn || unitChanged)
        m_Screen.DialogRepaintFlag = 1;
}

// ---- the poll thread -------------------------------------------------------------------------------

// The 10 ms grid points passed since the last pass join the ticks still to
// handle, so a pass that came late leaves a backlog for the next passes.
void COstrelDlg::CountTicks() {
    const ULONGLONG now = GetTickCount64();
    const ULONGLONG base = m_nTickBase.load();
    if (now < base)
        return;
    const ULONGLONG due = (now - base) / kTickGridMs;
    const ULONGLONG counted = m_nTicksCounted.load();
    if (due <= counted)
        return;
    // The backlog first, then the count: a reader that sees every grid point
    // counted also sees its ticks waiting.
    m_nTickCount.fetch_add(static_cast<int32_t>(due - counted));
    m_nTicksCounted.store(due);
}

bool COstrelDlg::TicksWorkedOff() const {
    const ULONGLONG now = GetTickCount64();
    const ULONGLONG base = m_nTickBase.load();
    const ULONGLONG due = now < base ? 0 : (now - base) / kTickGridMs;
    return m_nTicksCounted.load() >= due && m_nTickCount.load() == 0;
}

int COstrelDlg::PollThreadStep() {
    CountTicks();
    if (m_nTickCount.load() > 0) {
        OnTick();
        m_nTickCount.fetch_sub(1);
    }
    IdleAfterModal();
    ScheduleDevicePoll();
    // The next pass at the next point of the 10 ms grid, where the window
    // timer falls due too.
    SleepToNextTickGridPoint();
    return m_Run.AppRunning.load();
}

void COstrelDlg::OnTick() {
    SoftClockTick();
    if (m_PanelSettings.LogMemUse.load() && m_nMemLogCountdown > 0 && --m_nMemLogCountdown == 0) {
        m_nMemLogCountdown = 60000;
        LogMemoryStatus(L"OnTimer", static_cast<unsigned>(m_nModalOpen.load()));
    }
    if (--m_nMemStatCountdown <= 0) {
        m_nMemStatCountdown = 200;
        WORD load = 0;
        DWORD total = 0, used = 0, avail = 0;
        GetMemoryStatus(&load, &total, &used, &avail);
        const DWORD heap = GetHeapBytesUsed(0);
        TheServiceValues().MemoryStats.Set(
            MemoryStatistics{load, heap, static_cast<uint16_t>(heap / 1024), total, used, avail});
        if (m_PanelSettings.ShowMemUse.load()) {
            m_Screen.ButtonRepaintFlags[REPAINT_TILE1 + 5] = 1;
            m_Screen.DialogRepaintFlag = 1;
        }
    }
    for (int n = m_nTabInfoCountdown.load(); n > 0 && !m_nTabInfoCountdown.compare_exchange_weak(n, n - 1);) {
    }
    // The logo window runs out: the sequence starts again.
    for (int n = m_nLogoCountdown.load(); n > 0;) {
        if (m_nLogoCountdown.compare_exchange_weak(n, n - 1)) {
            if (n == 1)
                m_nLogoState.store(0);
            break;
        }
    }
}

void COstrelDlg::IdleAfterModal() {
    if (m_Screen.IdleCleanupRequests.load() > 0 || m_nModalDone.load() > 0)
        RunIdleProcessing();
}

// The window layer keeps no temporary wrappers to free, so the idle work only
// takes the counts once no drawing is in progress.
int COstrelDlg::RunIdleProcessing() {
    if (PaintNesting.load() != 0 || m_nDrawBusy.load() != 0)
        return 0;
    m_Screen.IdleCleanupRequests.store(0);
    m_nModalDone.store(0);
    return 1;
}

// ---- the log-export thread ------------------------------------------------------------------------

int COstrelDlg::LogExportThreadStep() {
    const bool before = m_Link.ProgramPopups().PopupRequestPending(POPUP_REQUEST_USB);
    ::LogExportThreadStep(m_UsbExport, m_Link.Devices(), m_Link.ProgramPopups());
    if (!before && m_Link.ProgramPopups().PopupRequestPending(POPUP_REQUEST_USB))
        m_Screen.DialogRepaintFlag = 1;
    return m_Run.AppRunning.load();
}

// ---- teardown --------------------------------------------------------------------------------------

void COstrelDlg::OnDestroy() {
    CDialog::OnDestroy();
    m_Run.AppExitRequest.store(1);
    m_Run.AppRunning.store(0);
    // An open popup ends its modal loop, so the popup thread can end too.
    ClosePopupOfPopupThread();
    // Every worker thread ends within one pass; all are joined here so that
    // none runs on into freed screens or catalogue libraries.
    JoinThreads();
    // The devices' action and data logs keep their lines in memory until a
    // flush; the device layer's end writes them out now, while the files and
    // the system log are open. No thread of the bus runs any more: this one
    // waits for the card.
    m_Devices.Stop();
    m_Devices.SetAllDevicesListener(nullptr);
    // The screens' objects and pictures are released with the screens.
    FreeBitmaps();
    // The last device screen object frees the device screens' pictures.
    delete m_pInfoSettingsDlg;
    delete m_pHMISettingsDlg;
    m_pInfoSettingsDlg = nullptr;
    m_pHMISettingsDlg = nullptr;
    if (m_nTimerId) {
        KillTimer(MAIN_TIMER_ID);
        m_nTimerId = 0;
    }
    BuzzerExit();
    DeleteFile(HMILOCK_FILE);
    m_Screen.MainDlg.store(nullptr, std::memory_order_release);
}

void COstrelDlg::ListenForEndRequests() {
    HandleOutsideRequests([](OutsideRequest request, int signal) {
        if (request == OutsideRequest::End)
            g_endSignal.store(signal, std::memory_order_release);
    });
}
