// The device screen's frame: the template, the keys and their places, the
// life cycle, the switching of tabs and pages and the buttons' states.
#include "devicescreen/infosettingsdlg.h"

#include "core/catalog.h"
#include "core/settings.h"
#include "core/sysservices.h"
#include "device/devicesnapshot.h"
#include "device/globals.h"
#include "device/programstate.h"
#include "device/ztdevice.h"
#include "device/priority.h"
#include "widgets/paint_nesting.h"
#include "core/textids.h"

namespace {

// Control ids in the keys' declaration order. A key made later lies above
// the keys made before it, so the two big page keys, which cover the page
// area, come before the Action keys that sit on that area.
constexpr int KeyIds[] = {IDC_DEVSCR_TAB_INFO,      IDC_DEVSCR_TAB_GRAPHICS,    IDC_DEVSCR_TAB_ACTIONLOG,
                          IDC_DEVSCR_TAB_DATALOG,   IDC_DEVSCR_TAB_MAINTENANCE, IDC_DEVSCR_TAB_OUTPUTS,
                          IDC_DEVSCR_HOME,          IDC_DEVSCR_STANDBY,         IDC_DEVSCR_RUN,
                          IDC_DEVSCR_STANDBY_RUN,   IDC_DEVSCR_SETTINGS,        IDC_DEVSCR_PREV_PAGE_BIG,
                          IDC_DEVSCR_NEXT_PAGE_BIG, IDC_DEVSCR_ACTION0,         IDC_DEVSCR_ACTION0 + 1,
                          IDC_DEVSCR_ACTION0 + 2,   IDC_DEVSCR_ACTION0 + 3,     IDC_DEVSCR_ACTION0 + 4,
                          IDC_DEVSCR_ACTION0 + 5,   IDC_DEVSCR_EDIT0,           IDC_DEVSCR_EDIT0 + 1,
                          IDC_DEVSCR_EDIT0 + 2,     IDC_DEVSCR_EDIT0 + 3,       IDC_DEVSCR_EDIT0 + 4,
                          IDC_DEVSCR_EDIT0 + 5,     IDC_DEVSCR_PREV_PAGE,       IDC_DEVSCR_PAGE_NR,
                          IDC_DEVSCR_NEXT_PAGE,     IDC_DEVSCR_GRAPHICS_AREA};
// DoDataExchange pairs this table with the key members by index, so a new id needs its member at
// the same position there.
static_assert(std::size(KeyIds) == 29);

// Every screen's constructor calls this, and the lookup keeps the template from being registered
// twice. The keys all start as the same small box; OnInitDialog gives them their places.
void RegisterInfoSettingsTemplate() {
    if (FindDialogTemplate(IDD_INFO_SETTINGS))
        return;
    DialogTemplate tpl;
    tpl.id = IDD_INFO_SETTINGS;
    tpl.style = WS_POPUP;
    tpl.title = INFO_SETTINGS_TITLE;
    for (int id : KeyIds)
        tpl.items.push_back({L"BUTTON", id, L"", WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 10, 10});
    RegisterDialogTemplate(tpl);
}

// The text ids of the tab captions, in tab order.
constexpr WORD TabCaptionTids[DEVICE_SCREEN_TABS] = {TID_INFORMATION, TID_GRAPHICS, TID_ACTIONLOG, TID_DATALOG,
                                                     TID_MAINTENANCE};

// Leaves the enabled state alone, unlike ShowEnable, so a key disabled for the user level stays
// disabled when it is shown again.
void Show(CWnd& key, bool shown) {
    key.ShowWindow(shown ? SW_SHOW : SW_HIDE);
}

void ShowEnable(CWnd& key, bool on) {
    key.ShowWindow(on ? SW_SHOW : SW_HIDE);
    key.EnableWindow(on ? TRUE : FALSE);
}

}  // namespace

// Only level 0 is raised to 2; level 1 stays 1.
int EffectiveUserLevel(const UserSession& session) {
    const int level = session.CurrentUserLevel.load(std::memory_order_relaxed);
    return level == 0 ? 2 : level;
}

// The small and the big page keys share their handlers. The Edit and Action keys arrive as id
// ranges, so each group's six ids must stay consecutive.
BEGIN_MESSAGE_MAP(CInfoSettingsDlg, CDialog)
ON_WM_ERASEBKGND()
ON_WM_CTLCOLOR()
ON_WM_PAINT()
ON_WM_DESTROY()
ON_WM_TIMER()
ON_BN_CLICKED(IDC_DEVSCR_TAB_INFO, OnTabInfo)
ON_BN_CLICKED(IDC_DEVSCR_TAB_GRAPHICS, OnTabGraphics)
ON_BN_CLICKED(IDC_DEVSCR_TAB_ACTIONLOG, OnTabActionLog)
ON_BN_CLICKED(IDC_DEVSCR_TAB_DATALOG, OnTabDataLog)
ON_BN_CLICKED(IDC_DEVSCR_TAB_MAINTENANCE, OnTabMaintenance)
ON_BN_CLICKED(IDC_DEVSCR_TAB_OUTPUTS, OnTabOutputs)
ON_BN_CLICKED(IDC_DEVSCR_HOME, OnHome)
ON_BN_CLICKED(IDC_DEVSCR_STANDBY, OnStandby)
ON_BN_CLICKED(IDC_DEVSCR_RUN, OnRun)
ON_BN_CLICKED(IDC_DEVSCR_STANDBY_RUN, OnStandbyRun)
ON_BN_CLICKED(IDC_DEVSCR_SETTINGS, OnSettings)
ON_BN_CLICKED(IDC_DEVSCR_PREV_PAGE, OnPrevPage)
ON_BN_CLICKED(IDC_DEVSCR_PREV_PAGE_BIG, OnPrevPage)
ON_BN_CLICKED(IDC_DEVSCR_NEXT_PAGE, OnNextPage)
ON_BN_CLICKED(IDC_DEVSCR_NEXT_PAGE_BIG, OnNextPage)
ON_BN_CLICKED(IDC_DEVSCR_GRAPHICS_AREA, OnGraphicsArea)
ON_CONTROL_RANGE(BN_CLICKED, IDC_DEVSCR_EDIT0, IDC_DEVSCR_EDIT0 + 5, OnEditClicked)
ON_CONTROL_RANGE(BN_CLICKED, IDC_DEVSCR_ACTION0, IDC_DEVSCR_ACTION0 + 5, OnActionClicked)
END_MESSAGE_MAP()

// ---- life cycle ----------------------------------------------------------------------------

CInfoSettingsDlg::CInfoSettingsDlg(ProgramState& program, DeviceScreenPictures& pictures, PanelSettings& settings,
                                   UserSession& session, CWnd* parent)
    : CDialog(IDD_INFO_SETTINGS, parent), m_Program(program), m_Pictures(pictures), m_PanelSettings(settings),
      m_UserSession(session) {
    RegisterInfoSettingsTemplate();
    // ScreenMade is paired with ScreenGone in the destructor and counts the object's life;
    // ScreenOpened and ScreenClosed in OnInitDialog and OnDestroy follow the window's life.
    m_Pictures.ScreenMade();
}

// Leaves the open tab in the device, where OnInitDialog finds it next time. The page is stored
// only for Information, because SelectPage chooses the page of the other tabs itself. The device
// must still exist here, or have been taken away with SetDevice(nullptr).
CInfoSettingsDlg::~CInfoSettingsDlg() {
    if (m_pDevice && m_pDevice->Snapshot().devState != DEVSTATE_NOT_CONNECTED) {
        m_pDevice->SetScreenTab(m_nTab);
        if (m_nTab == TAB_INFORMATION)
            m_pDevice->SetInfoPage(m_nPage);
    }
    m_Pictures.ScreenGone();
}

void CInfoSettingsDlg::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    // The order must be that of KeyIds. The assertion below catches a different length but not two
    // swapped entries, which would tie a key to another key's handler.
    CCeTranspButtonST* keys[] = {
        &m_btnInfo,        &m_btnGraphics,  &m_btnActionLog, &m_btnDataLog,    &m_btnMaintenance, &m_btnOutputs,
        &m_btnHome,        &m_btnStandby,   &m_btnRun,       &m_btnStandbyRun, &m_btnSettings,    &m_btnPrevPageBig,
        &m_btnNextPageBig, &m_btnAction[0], &m_btnAction[1], &m_btnAction[2],  &m_btnAction[3],   &m_btnAction[4],
        &m_btnAction[5],   &m_btnEdit[0],   &m_btnEdit[1],   &m_btnEdit[2],    &m_btnEdit[3],     &m_btnEdit[4],
        &m_btnEdit[5],     &m_btnPrevPage,  &m_btnPageNr,    &m_btnNextPage,   &m_btnGraphicsArea};
    static_assert(std::size(keys) == std::size(KeyIds));
    for (size_t i = 0; i < std::size(keys); ++i)
        DDX_Control(dx, KeyIds[i], *keys[i]);
}

// Runs when the screen opens and again when the panel's language changes. The place rows from
// ROW_TAB_INFO on must follow the order of the tab numbers.
void CInfoSettingsDlg::SetTabCaptions() {
    CCeTranspButtonST* tabs[DEVICE_SCREEN_TABS] = {&m_btnInfo, &m_btnGraphics, &m_btnActionLog, &m_btnDataLog,
                                                   &m_btnMaintenance};
    for (int t = 0; t < DEVICE_SCREEN_TABS; ++t) {
        const WORD tid = t == TAB_INFORMATION && m_bSettingsMode ? TID_SETTINGS_CAPTION : TabCaptionTids[t];
        PlaceButton(*tabs[t], ROW_TAB_INFO + t, TIDStringLang(tid), 20);
    }
}

// Places the keys, takes the tab and page from the device, builds the list, selects the tab and
// only then settles the page counts. The steps depend on this order, because the list and the page
// limits use m_nPage and m_nTab.
BOOL CInfoSettingsDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    m_Pictures.ScreenOpened();
    {
        // The block gives the window's DC back as soon as the bitmaps are loaded.
        CClientDC dc(this);
        LoadSharedBitmaps(&dc);
    }
    SetWindowPos(nullptr, 0, 0, SCREEN_WIDTH, SCREEN_HEIGHT, SWP_SHOWWINDOW);

    SetTabCaptions();
    m_btnOutputs.ShowWindow(SW_HIDE);
    const CString none;
    PlaceButton(m_btnHome, ROW_HOME, none, 0);
    PlaceButton(m_btnStandby, ROW_STANDBY, none, 0);
    PlaceButton(m_btnRun, ROW_RUN, none, 0);
    PlaceButton(m_btnStandbyRun, ROW_STANDBY_RUN, none, 0);
    PlaceButton(m_btnSettings, ROW_SETTINGS, none, 0);
    PlaceButton(m_btnPrevPage, ROW_PREV_PAGE, none, 0);
    PlaceButton(m_btnPageNr, ROW_PAGE_NR, none, 0);
    PlaceButton(m_btnNextPage, ROW_NEXT_PAGE, none, 0);
    PlaceButton(m_btnPrevPageBig, ROW_PREV_PAGE_BIG, none, 0);
    PlaceButton(m_btnNextPageBig, ROW_NEXT_PAGE_BIG, none, 0);
    for (int i = 0; i < ROWS_PER_PAGE; ++i) {
        PlaceButton(m_btnAction[i], ROW_ACTION0 + i, none, 0);
        PlaceButton(m_btnEdit[i], ROW_EDIT0 + i, none, 0);
    }
    PlaceImageButton(m_btnGraphicsArea, ROW_GRAPHICS_AREA);
    // The page number is only a display, so its key never takes a click.
    m_btnPageNr.EnableWindow(FALSE);
    m_btnPageNr.ShowWindow(SW_HIDE);

    if (m_pDevice) {
        const int kind = m_pDevice->Snapshot().deviceClass;
        m_nMaintenancePages = IsPanelClass(kind) ? 3 : 2;
        // A stored tab outside the known range falls back to Information.
        m_nTab = m_pDevice->ScreenTab();
        if (m_nTab < 0 || m_nTab >= DEVICE_SCREEN_TABS)
            m_nTab = TAB_INFORMATION;
        // Read before the list is built, because BuildVisibleParamList starts the device's refresh
        // at this page.
        m_nPage = m_pDevice->InfoPage();
        if (m_nPage < 1)
            m_nPage = 1;
        // This tests the raw level, so level 0 is locked out here as well.
        if (m_UserSession.CurrentUserLevel.load() < 4)
            m_btnMaintenance.EnableWindow(FALSE);
        if (kind == DEVCLASS_BACKPLANE || IsPanelClass(kind) || kind == DEVCLASS_ANALOG_DEVICE) {
            m_btnGraphics.EnableWindow(FALSE);
            m_btnDataLog.EnableWindow(FALSE);
        }
        // Opening asks with variant 1. The forced SelectPage below does not ask again, but gives
        // the turn back when the screen opens on a tab other than Information.
        if (TakesPriority())
            TakePriority(1);
        // The present state counts as already shown, so the first tick of UpdateStatusButtons
        // redraws only if something has changed since.
        const DeviceSnapshot shown = m_pDevice->Snapshot();
        m_nShownStatus = shown.status;
        m_nShownWarnings = shown.warningMask;
        m_nShownAlarms = shown.alarmMask;
        m_nShownCalibProgress = 0;
    }

    if (m_bSettingsMode) {
        // The flag is cleared first so that the toggle starts from settings mode off.
        m_bSettingsMode = 0;
        ToggleSettings();
    } else {
        BuildVisibleParamList();
    }

    UpdateButtons();
    UpdateEditButtons();
    // Forced, because the tab is already in m_nTab and an unforced call would beep and return
    // without setting anything up.
    SelectPage(m_nTab, 1);

    if (m_pDevice) {
        const int listed = m_pDevice->RefreshCount();
        // Rounds up, with at least one page: at six rows a page, 12 records give 2 pages, 13 give
        // 3 and an empty list gives 1.
        m_nInfoPages = listed > 0 ? (listed - 1) / ROWS_PER_PAGE + 1 : 1;
        m_nActionLogPages = m_pDevice->ActionLog().GetNrOfPages();
        m_nDataLogPages = m_pDevice->DataLog().GetNrOfPages();
    } else {
        m_nInfoPages = m_nActionLogPages = m_nDataLogPages = 1;
    }
    // The counts have just been taken afresh, so a page remembered from a longer list is pulled
    // back once more.
    m_nPageCount = TabPageCount(m_nTab);
    if (m_nPage > m_nPageCount)
        m_nPage = m_nPageCount;

    // Built again now that the page is final, so that the device refreshes the page really shown.
    BuildVisibleParamList();
    m_nRefreshTick = m_nRedrawTick = 0;

    m_nTimerId = SetTimer(DEVICE_SCREEN_TIMER, DEVICE_SCREEN_TIMER_MS);
    // Looked up once here, because OnTimer repeats it only while the Maintenance tab is open.
    UpdateBackupDiskPresent();
    ::ShowCursor(FALSE);
    Invalidate(FALSE);
    return TRUE;
}

// Undoes what OnInitDialog started: the refresh, the priority turn, the timer and the hold on the
// shared pictures.
void CInfoSettingsDlg::OnDestroy() {
    CDialog::OnDestroy();
    // The parameter refresh ends with the screen: the list may hold the
    // screen's own records (the panel's), and a refresh left pending would
    // have the link read them after the screen is gone.
    if (m_pDevice) {
        m_pDevice->EndRefresh();
    }
    // Asked whatever tab is open, so it may follow a release that SelectPage has already
    // requested.
    if (TakesPriority())
        ReleasePriority();
    // Zero means that no timer is running.
    if (m_nTimerId) {
        KillTimer(m_nTimerId);
        m_nTimerId = 0;
    }
    // The last open screen gives the shared pictures back.
    m_Pictures.ScreenClosed();
}

// The hollow brush and the transparent text mode let the painted skin show behind the controls. It
// is a stock brush, so nobody has to delete it.
HBRUSH CInfoSettingsDlg::OnCtlColor(CDC* dc, CWnd*, UINT) {
    if (dc)
        dc->SetBkMode(TRANSPARENT);
    return static_cast<HBRUSH>(::GetStockObject(HOLLOW_BRUSH));
}

void CInfoSettingsDlg::OnPaint() {
    PaintNestingScope nesting;
    // Made even when there are no pictures to draw, because it validates the window; without it
    // Windows would keep sending WM_PAINT.
    CPaintDC paint(this);
    DrawButtons();
    // The skin and the key layer, then the page over them, straight in the
    // window: the keys over the page show what is drawn here.
    if (m_Pictures.DevSkin && m_Pictures.DevKeyLayer) {
        // The skin covers the whole picture, so the page has to come after it.
        m_Pictures.DrawSkinAndKeys(paint.m_hDC);
        DrawPage(paint.m_hDC);
    }
    CMemBmp::DeleteTempMap();
}

// ---- the priority turn ------------------------------------------------------------------------

bool CInfoSettingsDlg::TakesPriority() const {
    // Without a device the answer is no, so the callers here need no test of their own before they
    // ask for the turn or release it.
    if (!m_pDevice)
        return false;
    const int kind = m_pDevice->Snapshot().deviceClass;
    return !IsPanelClass(kind) && kind != DEVCLASS_ANALOG_DEVICE;
}

void CInfoSettingsDlg::TakePriority(int variant) {
    m_pPriority->RequestPriority(m_pDevice, variant);
}

void CInfoSettingsDlg::ReleasePriority() {
    m_pPriority->RequestPriorityRelease();
}

// ---- tabs and pages -------------------------------------------------------------------------

int CInfoSettingsDlg::TabPageCount(int tab) const {
    switch (tab) {
    case TAB_INFORMATION:
        return m_nInfoPages;
    case TAB_GRAPHICS:
        return m_nGraphicsPages;
    case TAB_ACTION_LOG:
        return m_nActionLogPages;
    case TAB_DATA_LOG:
        return m_nDataLogPages;
    case TAB_MAINTENANCE:
        return m_nMaintenancePages;
    // An unknown tab counts as one page, which keeps the page limit at 1 or more.
    default:
        return 1;
    }
}

CCeTranspButtonST* CInfoSettingsDlg::TabKey(int tab) {
    switch (tab) {
    case TAB_INFORMATION:
        return &m_btnInfo;
    case TAB_GRAPHICS:
        return &m_btnGraphics;
    case TAB_ACTION_LOG:
        return &m_btnActionLog;
    case TAB_DATA_LOG:
        return &m_btnDataLog;
    case TAB_MAINTENANCE:
        return &m_btnMaintenance;
    // SelectPage tests for null before it repaints a key.
    default:
        return nullptr;
    }
}

// Switches to a tab and sets its page, priority turn and keys. With force it makes no sound and
// runs even when the tab is already open, as OnInitDialog needs. Without force the key beeps even
// if its tab is open, but nothing else happens.
void CInfoSettingsDlg::SelectPage(int tab, int force) {
    if (!m_pDevice)
        return;
    if (!force)
        BuzzerBeep();
    if (tab == m_nTab && !force)
        return;
    // Kept because m_nTab is overwritten below, while the later steps still compare the old tab
    // with the new one.
    const int previous = m_nTab;
    // Leaving the Information tab remembers its page.
    if (previous == TAB_INFORMATION && tab != TAB_INFORMATION)
        m_pDevice->SetInfoPage(m_nPage);
    m_nTab = tab;
    // The chart pictures are the largest a tab makes: they go with their tab.
    if (previous == TAB_GRAPHICS && tab != TAB_GRAPHICS)
        m_Pictures.FreeChartPictures();
    // Information opens on its remembered page, the logs on their last page,
    // the other tabs on their first.
    switch (tab) {
    case TAB_INFORMATION:
        // This is the stored page, not the current one: a forced call that stays on Information
        // goes back to the page last stored in the device.
        m_nPage = m_pDevice->InfoPage();
        break;
    case TAB_ACTION_LOG:
        // The count is read anew at each switch, since entries may have been added, and the same
        // number is the last page.
        m_nPage = m_nActionLogPages = m_pDevice->ActionLog().GetNrOfPages();
        break;
    case TAB_DATA_LOG:
        m_nPage = m_nDataLogPages = m_pDevice->DataLog().GetNrOfPages();
        break;
    default:
        m_nPage = 1;
        break;
    }
    // Covers a stored page or a page count below 1, because RowRecord finds no rows for such a
    // page.
    if (m_nPage < 1)
        m_nPage = 1;
    // The priority turn follows the Information tab.
    if (tab == TAB_INFORMATION) {
        // From zero, the next idle tick with valid parameters asks for a value at once, and the
        // redraw period starts anew.
        m_nRefreshTick = m_nRedrawTick = 0;
        // Variant 2 marks a return to the tab; a forced call skips it because OnInitDialog has
        // already asked.
        if (TakesPriority() && !force)
            TakePriority(2);
    } else if (TakesPriority()) {
        // Also requested when moving between two tabs that are not Information.
        ReleasePriority();
    }
    // The page stays within the tab's page count.
    m_nPageCount = TabPageCount(tab);
    if (m_nPage > m_nPageCount)
        m_nPage = m_nPageCount;
    // Keys that follow the tab.
    const bool sensor = m_pDevice->Snapshot().deviceClass == DEVCLASS_SENSOR;
    Show(m_btnSettings, tab == TAB_INFORMATION || (tab == TAB_GRAPHICS && sensor));
    // On Graphics the big page keys give way to the chart's own key, which covers that area.
    // UpdateButtons, called below, has the last word on whether they show on the other tabs.
    ShowEnable(m_btnPrevPageBig, tab != TAB_GRAPHICS);
    ShowEnable(m_btnNextPageBig, tab != TAB_GRAPHICS);
    ShowEnable(m_btnGraphicsArea, tab == TAB_GRAPHICS);
    // A hold ends when the tab is entered anew; selecting Graphics again by force keeps it.
    if (tab == TAB_GRAPHICS && previous != TAB_GRAPHICS)
        m_bChartHold = 0;
    // The Action keys belong to the Maintenance tab.
    for (auto& key : m_btnAction)
        ShowEnable(key, tab == TAB_MAINTENANCE);
    // The keys' states follow the user level and the device.
    UpdateButtons();
    UpdateEditButtons();
    // Both tab keys and the page are repainted (the chart is drawn with the
    // page); a log or maintenance page is drawn once more at the next tick.
    if (CCeTranspButtonST* key = TabKey(previous))
        key->Invalidate(FALSE);
    if (CCeTranspButtonST* key = TabKey(tab))
        key->Invalidate(FALSE);
    Invalidate(FALSE);
    // OnTimer counts this down only while the parameters are valid, so the extra redraw waits for
    // them.
    if (tab == TAB_ACTION_LOG || tab == TAB_DATA_LOG || tab == TAB_MAINTENANCE)
        m_nDelayedRedraw = 1;
}

// ---- button states ----------------------------------------------------------------------------

void CInfoSettingsDlg::UpdateButtons() {
    if (!m_pDevice)
        return;
    const int kind = m_pDevice->Snapshot().deviceClass;
    const int level = EffectiveUserLevel(m_UserSession);
    if (IsPanelClass(kind)) {
        m_btnStandby.ShowWindow(SW_SHOW);
        m_btnRun.ShowWindow(SW_SHOW);
        const int state = m_Program.Run.GlobalRunState.load();
        // The key for the state that all devices already have is disabled.
        m_btnStandby.EnableWindow(state != GLOBAL_RUN_ALL_STANDBY);
        m_btnRun.EnableWindow(state != GLOBAL_RUN_ALL_RUN);
        m_btnStandbyRun.ShowWindow(SW_HIDE);
    } else {
        m_btnStandby.ShowWindow(SW_HIDE);
        m_btnRun.ShowWindow(SW_HIDE);
        // A backplane shows this key only from level 5 on, tested with the raw level.
        Show(m_btnStandbyRun, kind != DEVCLASS_BACKPLANE || m_UserSession.CurrentUserLevel.load() >= 5);
    }
    // Comes after the run state so that a level too low overrides the enabling above. If the
    // setting is 3, a session at level 0 counts as 2 and finds the keys disabled.
    if (level < m_PanelSettings.StdbyRunUsrLvl.load()) {
        m_btnStandby.EnableWindow(FALSE);
        m_btnRun.EnableWindow(FALSE);
        m_btnStandbyRun.EnableWindow(FALSE);
    }
    const bool settings = m_nTab == TAB_INFORMATION || (m_nTab == TAB_GRAPHICS && kind == DEVCLASS_SENSOR);
    ShowEnable(m_btnSettings, settings);
    const bool paging = m_nTab == TAB_INFORMATION || m_nTab == TAB_MAINTENANCE;
    // Only the visibility changes here; SelectPage decides whether the big keys are enabled.
    for (CWnd* key : {static_cast<CWnd*>(&m_btnPrevPage), static_cast<CWnd*>(&m_btnNextPage),
                      static_cast<CWnd*>(&m_btnPrevPageBig), static_cast<CWnd*>(&m_btnNextPageBig)})
        Show(*key, paging);
    ShowEnable(m_btnGraphicsArea, m_nTab == TAB_GRAPHICS);
    for (auto& key : m_btnAction)
        ShowEnable(key, m_nTab == TAB_MAINTENANCE);
    m_btnPrevPage.Invalidate(FALSE);
    m_btnNextPage.Invalidate(FALSE);
}

// The two read-only levels may edit nothing; any other level below 2 counts as 2. USER_EDIT is
// filled in by BuildVisibleParamList, so the answer holds only once the list has been built.
bool UserMayEdit(const UserSession& session, const ParamRecord& record) {
    const int level = session.CurrentUserLevel.load();
    if (level == USER_LEVEL_READ_ONLY || level == USER_LEVEL_READ_ONLY + 1)
        return false;
    return (record.RD_WR & PARAM_RDWR_WRITE) != 0 && std::max(level, 2) >= static_cast<int>(record.USER_EDIT);
}

// A row past the end of the list has no record and is not editable.
bool CInfoSettingsDlg::RowEditable(int row) const {
    const ParamRecord* r = RowRecord(row);
    return r && UserMayEdit(m_UserSession, *r);
}

// A row gets its Edit key only on Information, in settings mode and when the user may edit its
// record. The rows are looked up through m_nPage, so this has to run again after a change of page,
// list or level.
void CInfoSettingsDlg::UpdateEditButtons() {
    for (int i = 0; i < ROWS_PER_PAGE; ++i) {
        const bool on =
            m_nTab == TAB_INFORMATION && m_bSettingsMode && m_pDevice && m_nPage <= m_nInfoPages && RowEditable(i);
        ShowEnable(m_btnEdit[i], on);
    }
    DrawButtons();
    for (auto& key : m_btnEdit)
        key.Invalidate(FALSE);
}
