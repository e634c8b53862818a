// CInfoSettingsDlg: the full-screen device screen of one device object (a
// port device, a main unit, or through CHMISettingsDlg the panel itself),
// with the tabs Information, Graphics, Action log, Data log and Maintenance,
// and the skin that the device screens of one owner share.
//
// Files: infosettingsdlg.cpp (frame, life cycle, tabs and button states),
// priority.cpp (the shown device's priority turn), infolist.cpp (the
// Information list and the 100 ms supervision), commands.cpp (the key
// handlers), skin.cpp and buttonfaces.cpp (pictures, layout, key faces and
// the text tables), pagedraw.cpp (page contents and graphs), editparam.cpp
// (parameter editing), maintenance.cpp (maintenance actions).
//
// Threads: everything runs on the user-interface thread. The shown device's
// fields are shared with the poll thread through the device object's atomics;
// the priority turn goes through device/priority.h.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/settings.h"
#include "device/devicekind.h"
#include "device/programstate.h"
#include "device/priority.h"
#include "platform/cstring.h"
#include "platform/ui/wndobjects.h"
#include "widgets/membmp.h"
#include "widgets/transpbutton.h"

class CZTDevice;
struct DeviceLink;
struct ParamRecord;

// ---- dialog template and control ids ----------------------------------------------------
constexpr UINT IDD_INFO_SETTINGS = 103;
constexpr LPCTSTR INFO_SETTINGS_TITLE = L"Device";

constexpr int IDC_DEVSCR_TAB_INFO = 1026;
constexpr int IDC_DEVSCR_TAB_DATALOG = 1027;
constexpr int IDC_DEVSCR_TAB_ACTIONLOG = 1028;
constexpr int IDC_DEVSCR_TAB_GRAPHICS = 1029;
constexpr int IDC_DEVSCR_HOME = 1030;
constexpr int IDC_DEVSCR_STANDBY = 1031;
constexpr int IDC_DEVSCR_RUN = 1032;
constexpr int IDC_DEVSCR_SETTINGS = 1033;
constexpr int IDC_DEVSCR_PREV_PAGE = 1034;
constexpr int IDC_DEVSCR_NEXT_PAGE = 1035;
constexpr int IDC_DEVSCR_EDIT0 = 1036;  // Edit0-Edit5: 1036-1041
constexpr int IDC_DEVSCR_STANDBY_RUN = 1042;
constexpr int IDC_DEVSCR_TAB_MAINTENANCE = 1096;
constexpr int IDC_DEVSCR_ACTION0 = 1097;  // Action0-Action5: 1097-1102
constexpr int IDC_DEVSCR_GRAPHICS_AREA = 1120;
constexpr int IDC_DEVSCR_TAB_OUTPUTS = 1208;
constexpr int IDC_DEVSCR_PREV_PAGE_BIG = 1256;
constexpr int IDC_DEVSCR_NEXT_PAGE_BIG = 1257;
constexpr int IDC_DEVSCR_PAGE_NR = 1263;

constexpr UINT_PTR DEVICE_SCREEN_TIMER = 502;
constexpr UINT DEVICE_SCREEN_TIMER_MS = 100;

// ---- tabs, pages and rows --------------------------------------------------------------
enum DeviceScreenTab : int {
    TAB_INFORMATION = 0,
    TAB_GRAPHICS = 1,
    TAB_ACTION_LOG = 2,
    TAB_DATA_LOG = 3,
    TAB_MAINTENANCE = 4,
};
constexpr int DEVICE_SCREEN_TABS = 5;
constexpr int ROWS_PER_PAGE = 6;
constexpr int MAINTENANCE_PAGE_DEVICE = 1;
constexpr int MAINTENANCE_PAGE_SERVICE = 2;
constexpr int MAINTENANCE_PAGE_BACKUP = 3;

// ---- the layout table ---------------------------------------------------------------------
struct DeviceLayoutEntry {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
    int32_t pictureId;  // 0: none
};
constexpr int DEVICE_LAYOUT_ROWS = 33;
// The places of every key and face; the screens' shared pictures hold the
// pictures loaded for its rows (DeviceScreenPictures::LayoutPicture).
extern const DeviceLayoutEntry DeviceLayout[DEVICE_LAYOUT_ROWS];

// Rows of DeviceLayout by use.
enum DeviceLayoutRow : int {
    ROW_BACKGROUND = 0,
    ROW_UPPER_BEAM = 1,
    ROW_TAB_BACK = 2,
    ROW_DEVICE_BACKGROUND = 3,
    ROW_TAB_INFO = 4,  // tab keys 4-8 in tab order
    ROW_TAB_GRAPHICS = 5,
    ROW_TAB_ACTIONLOG = 6,
    ROW_TAB_DATALOG = 7,
    ROW_TAB_MAINTENANCE = 8,
    ROW_HOME = 9,
    ROW_STANDBY = 10,
    ROW_RUN = 11,
    ROW_STANDBY_RUN = 12,
    ROW_SETTINGS = 13,
    ROW_SETTINGS_INFO_FACE = 14,
    ROW_PREV_PAGE = 15,
    ROW_PAGE_NR = 16,
    ROW_NEXT_PAGE = 17,
    ROW_PREV_PAGE_BIG = 18,
    ROW_NEXT_PAGE_BIG = 19,
    ROW_ACTION0 = 20,  // 20-25
    ROW_EDIT0 = 26,    // 26-31
    ROW_GRAPHICS_AREA = 32,
};

// ---- the shared pictures ---------------------------------------------------------------------
// The merged skin of the screen (its background pictures), kept as runs of
// one colour in each row: it is flat colours and gradients, so the runs take
// a small part of the memory of a picture of the whole screen.
class CSkinRuns {
public:
    // Takes the skin from a surface of the whole screen.
    void Keep(const Surface& skin);
    bool Empty() const { return m_RowStart.empty(); }
    // Draws the area (in the DC's logical coordinates, which are the
    // screen's) of the skin.
    void Draw(HDC dst, const RECT& area) const;
    // The skin's pixel at x, y; CLR_INVALID outside it.
    COLORREF Pixel(int x, int y) const;

private:
    struct Run {
        std::uint32_t pixel;
        std::uint32_t count;
    };
    // Writes row y of the skin, all of its width, to out.
    void DecodeRow(int y, std::uint32_t* out) const;
    std::vector<Run> m_Runs;
    std::vector<std::uint32_t> m_RowStart;  // each row's first run; one more at the end
    int m_nWidth = 0;
};

// The key layer: the skin with the key faces, kept only at the places where
// key faces are drawn and keys take their background. Each place is a bitmap
// of its own whose DC draws in screen coordinates.
class CKeyLayer {
public:
    CKeyLayer() = default;
    ~CKeyLayer();
    CKeyLayer(const CKeyLayer&) = delete;
    CKeyLayer& operator=(const CKeyLayer&) = delete;

    // Makes a bitmap for each place (screen coordinates); false (and none
    // kept) when one cannot be made.
    bool Make(HDC like, const RECT* places, int count);
    int Count() const { return static_cast<int>(m_Parts.size()); }
    HDC DC(int i) const { return m_Parts[i].dc; }
    HBITMAP Bitmap(int i) const { return m_Parts[i].bitmap; }
    const RECT& Place(int i) const { return m_Parts[i].at; }
    // The place that holds r whole; -1 when none does.
    int Holding(const RECT& r) const;
    // Draws every place where it lies on the screen.
    void Draw(HDC dst) const;
    // The layer's pixel at x, y; CLR_INVALID outside its places.
    COLORREF Pixel(int x, int y) const;

private:
    struct Part {
        RECT at{};
        HDC dc = nullptr;
        HBITMAP bitmap = nullptr;
        HGDIOBJ previous = nullptr;
    };
    void Clear();
    std::vector<Part> m_Parts;
};

// The other shared pictures, in load order. The 49 x 49 and 94 x 49 blue and
// green status tiles are loaded twice, once as the standby and once as the
// run tile.
enum DevPicture : int {
    DEVPIC_HOME_YELLOW,  // BUTTON_HOME_YELLOW_51x51
    DEVPIC_HOME_RED,     // BUTTON_HOME_RED_51x51
    DEVPIC_TAB_SELECTED_125,
    DEVPIC_TAB_UNSELECTED_125,
    DEVPIC_TAB_SELECTED_100,
    DEVPIC_TAB_UNSELECTED_100,
    DEVPIC_ICON_ENVIRONMENT,
    DEVPIC_ICON_CHARGER,
    DEVPIC_ICON_NEUTRALISER,
    DEVPIC_ICON_SENSOR,
    DEVPIC_ICON_PERF_DETECT,
    DEVPIC_TILE49_BLUE_STANDBY,
    DEVPIC_TILE49_GREEN_STANDBY,
    DEVPIC_TILE49_BLUE_RUN,
    DEVPIC_TILE49_GREEN_RUN,
    DEVPIC_TILE49_YELLOW,
    DEVPIC_TILE49_RED,
    DEVPIC_TILE94_BLUE_STANDBY,
    DEVPIC_TILE94_GREEN_STANDBY,
    DEVPIC_TILE94_BLUE_RUN,
    DEVPIC_TILE94_GREEN_RUN,
    DEVPIC_TILE94_YELLOW,
    DEVPIC_TILE94_RED,
    DEVPIC_BUTTON_DISCONNECTED,
    DEVPIC_BUTTON_STANDBY_BLUE,
    DEVPIC_BUTTON_STANDBY_GREEN,
    DEVPIC_BUTTON_RUN_BLUE,
    DEVPIC_BUTTON_RUN_GREEN,
    DEVPIC_ICON_ERROR,
    DEVPIC_ICON_WARNING,
    DEVPIC_BUTTON_STANDBY_GRAY,
    DEVPIC_BUTTON_RUN_GRAY,
    DEVPIC_BUTTON_STANDBY,
    DEVPIC_BUTTON_RUN,
    DEVPIC_ICON_BASIC_USER,
    DEVPIC_ICON_ADVANCED_USER,
    DEVPIC_ICON_EXPERT_USER,
    DEVPIC_ICON_SERVICE_USER,
    DEVPIC_GRAPHICS_COLUMNS,     // GRAPHICS_MET_KOLOMMEN_755x277
    DEVPIC_GRAPHICS_NO_COLUMNS,  // GRAPHICS_ZONDER_KOLOMMEN_755x277
    DEVPIC_BAR_BACK,             // PROGRESS3_BAR_BACK_35x260
    DEVPIC_BAR_TOP,              // PROGRESS3_BAR_TOP_35x260
    DEVPIC_BAR_TOP_GRAY,         // PROGRESS3_BAR_TOP_GRAY_35x260
    DEVPIC_COUNT
};
struct DevPictureEntry {
    int32_t pictureId;
    int32_t width;
    int32_t height;
};
extern const DevPictureEntry DevPictureTable[DEVPIC_COUNT];

// The pictures that the device screens of one owner share (the main screen
// keeps one set for the screens it opens), and the counts of its screens that
// load them and give them back. They are decoded when the first screen opens
// (not at the program's start, when no screen is shown yet) and freed when
// the last open screen closes (or the last screen object goes). The Graphics
// tab's chart pictures are made when first drawn and given back when the
// screen leaves the tab. Pictures are made and deleted under the set's lock,
// on whichever thread the screen runs.
class DeviceScreenPictures {
public:
    DeviceScreenPictures() = default;
    ~DeviceScreenPictures();
    DeviceScreenPictures(const DeviceScreenPictures&) = delete;
    DeviceScreenPictures& operator=(const DeviceScreenPictures&) = delete;

    // Loads everything once; later calls return at once.
    void LoadSharedBitmaps(CDC* dc);
    void FreeSharedBitmaps();
    // The same once no screen is open (decided under the pictures' lock, so
    // a screen that opens meanwhile keeps them).
    void FreeSharedBitmapsWhenNoneOpen();
    CMemBmp* ChartPicture(int which);
    void FreeChartPictures();
    // The picture loaded for a row of DeviceLayout; null for a row without
    // one, one merged into the skin, or before the pictures are loaded.
    CMemBmp* LayoutPicture(int row) const;
    void DrawLayoutBitmap(HDC dc, int row, BOOL transparent) const;
    // The skin, the key layer over it and the Home key's picture, as the
    // screen's window shows them under the page.
    void DrawSkinAndKeys(HDC dc) const;

    // The screens of the set: a screen object made and gone (the pictures
    // are freed when the last one goes), a screen's window up and closed
    // (freed when the last open one closes).
    void ScreenMade();
    void ScreenGone();
    void ScreenOpened();
    void ScreenClosed();
    // Screen objects alive on the set.
    int LiveCount() const { return m_nLiveCount.load(std::memory_order_relaxed); }

    CSkinRuns* DevSkin = nullptr;
    CKeyLayer* DevKeyLayer = nullptr;
    // Set once the pictures are loaded (user-interface thread; read by tests).
    std::atomic<int32_t> SharedBitmapsLoaded{0};
    // Null for a picture that could not be loaded (its face is then not drawn).
    CMemBmp* DevPictures[DEVPIC_COUNT] = {};

private:
    void FreeSharedBitmapsLocked();
    std::mutex m_Lock;
    std::atomic<int> m_nLiveCount{0};
    std::atomic<int> m_nOpenCount{0};  // screens whose window is up
    // The pictures of DeviceLayout's rows.
    CMemBmp* m_pLayoutPictures[DEVICE_LAYOUT_ROWS] = {};
};

// ---- the text tables ---------------------------------------------------------------------------
struct EnumTextEntry {
    int32_t value;
    int32_t tid;
};
constexpr int ONOFF_TEXT_ROWS = 2;
constexpr int YESNO_TEXT_ROWS = 2;
constexpr int DATEFORMAT_TEXT_ROWS = 3;
constexpr int COUNTRY_TEXT_ROWS = 3;
extern const EnumTextEntry OnOffTextTable[ONOFF_TEXT_ROWS];
extern const EnumTextEntry YesNoTextTable[YESNO_TEXT_ROWS];
extern const EnumTextEntry DateFormatTextTable[DATEFORMAT_TEXT_ROWS];
extern const EnumTextEntry CountryTextTable[COUNTRY_TEXT_ROWS];

// CurrentUserLevel with level 0 counted as Basic (2).
int EffectiveUserLevel(const UserSession& session);
// Whether the user of the moment may edit the record: the record is
// writable, its edit level (set by the parameter list) is reached, and the
// user is not a read-only one (levels 8 and 9). Every edit of the device
// screen goes by this rule.
bool UserMayEdit(const UserSession& session, const ParamRecord& record);

// ---- the screen ---------------------------------------------------------------------------------
class CInfoSettingsDlg : public CDialog {
public:
    // The screen shows and commands within program: its run state, its lost
    // masks and the refresh list the screen builds; on the program's settings
    // and the operator's session, as its opener gives them. It draws with the
    // pictures it shares with the other screens of its owner.
    CInfoSettingsDlg(ProgramState& program, DeviceScreenPictures& pictures, PanelSettings& settings,
                     UserSession& session, CWnd* parent = nullptr);
    ~CInfoSettingsDlg() override;
    CInfoSettingsDlg(const CInfoSettingsDlg&) = delete;
    CInfoSettingsDlg& operator=(const CInfoSettingsDlg&) = delete;

    // ---- frame and life cycle ----
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT type);
    void OnPaint();
    void OnDestroy();
    void OnTimer(UINT_PTR id);
    // The Run and Standby keys give the all-devices command of the owner of
    // link (null: they set nothing).
    void SetAllDevicesLink(DeviceLink* link) { m_pAllDevicesLink = link; }

    // ---- tabs, pages and button states ----
    void SelectPage(int tab, int force);
    void UpdateButtons();
    void UpdateEditButtons();
    // The shown device's priority turn on the bus (variant 1 from the
    // initialisation, 2 from the Information tab) and its release.
    void TakePriority(int variant);
    void ReleasePriority();
    // True for the device kinds that take part in the priority turn.
    bool TakesPriority() const;
    // The tab keys' captions and places (the Information key's by settings mode).
    void SetTabCaptions();
    int TabPageCount(int tab) const;
    CCeTranspButtonST* TabKey(int tab);
    // Row 0..5 of the current Information page holds a record this user may edit.
    bool RowEditable(int row) const;

    // ---- the Information list and the supervision ----
    void BuildVisibleParamList();
    // The record shown on row 0..5 of the current Information page, or null.
    const ParamRecord* RowRecord(int row) const;
    // The timer's duties, in the order the timer runs them.
    void UpdateSummaries();
    void UpdateCalibProgress();
    void UpdateStatusButtons();
    void UpdateBackupDiskPresent();

    // ---- commands ----
    void OnTabInfo();
    void OnTabGraphics();
    void OnTabActionLog();
    void OnTabDataLog();
    void OnTabMaintenance();
    void OnTabOutputs();
    void OnHome();
    void OnStandby();
    void OnRun();
    void RunCommand(int run);
    void OnStandbyRun();
    void OnSettings();
    void ToggleSettings();
    void OnPrevPage();
    void OnNextPage();
    // After a page key: the device's refresh page, the edit keys, the repaint.
    void PageMoved();
    void OnGraphicsArea();

    // ---- parameter editing ----
    // The six edit keys, bound as one range (IDC_DEVSCR_EDIT0 to + 5).
    void OnEditClicked(UINT id) { EditParam(static_cast<int>(id) - IDC_DEVSCR_EDIT0); }
    void EditParam(int row);
    void ChangePairedDevicePorts(uint8_t oldUnit, uint8_t newUnit, int keepPreviousList);

    // ---- maintenance actions ----
    // The six Action keys, bound as one range (IDC_DEVSCR_ACTION0 to + 5).
    void OnActionClicked(UINT id) { DoMaintenanceAction(static_cast<int>(id) - IDC_DEVSCR_ACTION0); }
    void DoMaintenanceAction(int row);
    void DisconnectDevice();
    void WebVoltagePeakReset();
    void SaveHmiSettings();
    void RestoreHmiSettings();
    // The backups and restores of the panel run on the file layer's thread;
    // the timer takes up what has been done since it last looked (a restore
    // reloads the panel's records and rebuilds the page).
    void TakePanelWorkDone();
    bool PanelWorkPending() const;

    // ---- skin and key faces ----
    // The shared pictures (DeviceScreenPictures), loaded when the first
    // screen of the set opens.
    void LoadSharedBitmaps(CDC* dc);
    void PlaceButton(CCeTranspButtonST& button, int row, const CString& caption, int fontHeight);
    void PlaceImageButton(CCeTranspButtonST& button, int row);
    void DrawLayoutBitmap(HDC dc, int row, BOOL transparent);
    // Draws the key faces into the key layer.
    void DrawButtons();
    // The key faces on dc (screen coordinates) over what it holds.
    void DrawKeyFaces(HDC dc);
    static void LookupEnumText(int value, const EnumTextEntry* table, int count, CString* out);
    // The English and own name of a Language setting ("UNKNOWN" for both
    // when the language table does not hold it).
    static void LookupLanguageText(int value, CString* english, CString* native);

    // ---- page drawing ----
    void DrawPage(HDC dc);
    void DrawParamText(HDC dc, int x, int row, int height, const CString& text);
    void DrawLogLineText(HDC dc, int line, int height, const CString& text, COLORREF colour);

    // ---- graphs ----
    void DrawSegmentGraph(HDC dc);
    void DrawTrendChart(HDC dc);
    void DrawGraphLine(HDC dc, uint8_t column, int scale, int a, int b, uint16_t labelType, COLORREF colour,
                       int penStyle);
    void DrawGraphLine0_100(HDC dc, uint8_t column, int scale, int a, int b, COLORREF colour, int penStyle);
    void DrawGraphSensorBarLine(HDC dc, int x, int scale, int v, COLORREF colour, int penStyle);
    void DrawLegendaLine(HDC dc, int x, COLORREF colour, int penStyle);

    // ---- what the opener gives and what the screen shows ----
    // The device the screen shows, set by the opener before the screen runs.
    void SetDevice(CZTDevice* device) { m_pDevice = device; }
    // The inputs of the editors (they live with the main screen): the
    // Favorites slots 1 to 6 (entry 0 unused; null: none taken) and the
    // number of main units whose ports the device pickers page through.
    void SetEditorInputs(CZTDevice* const* favorites, int32_t unitCount) {
        m_pFavorites = favorites;
        m_nUnitCount = unitCount;
    }
    // The tab shown, its page (1-based; on the Maintenance tab the sub-page)
    // and the tab's page count.
    int Tab() const { return m_nTab; }
    int Page() const { return m_nPage; }
    int PageCount() const { return m_nPageCount; }

protected:
    DECLARE_MESSAGE_MAP()
    // The System screen opens in settings mode or not.
    void SetSettingsMode(int on) { m_bSettingsMode = on; }

private:
    // What tests read and set of the screen's state (tests/support).
    friend struct DeviceScreenTestAccess;

    // ---- keys, in declaration order ----
    CCeTranspButtonST m_btnInfo;
    CCeTranspButtonST m_btnGraphics;
    CCeTranspButtonST m_btnActionLog;
    CCeTranspButtonST m_btnDataLog;
    CCeTranspButtonST m_btnMaintenance;
    CCeTranspButtonST m_btnOutputs;
    CCeTranspButtonST m_btnHome;
    CCeTranspButtonST m_btnStandby;
    CCeTranspButtonST m_btnRun;
    CCeTranspButtonST m_btnStandbyRun;
    CCeTranspButtonST m_btnSettings;
    CCeTranspButtonST m_btnAction[ROWS_PER_PAGE];
    CCeTranspButtonST m_btnEdit[ROWS_PER_PAGE];
    CCeTranspButtonST m_btnPrevPage;
    CCeTranspButtonST m_btnPageNr;
    CCeTranspButtonST m_btnNextPage;
    CCeTranspButtonST m_btnPrevPageBig;
    CCeTranspButtonST m_btnNextPageBig;
    CCeTranspButtonST m_btnGraphicsArea;

    // ---- state ----
    int m_bMainAlarm = 0;     // some main unit reports an alarm summary
    int m_bMainWarning = 0;   // some main unit reports a warning summary
    int m_bOtherAlarm = 0;    // some other port device is lost or alarmed
    int m_bOtherWarning = 0;  // some other port device restarted or warns
    int m_nTab = TAB_INFORMATION;
    int m_bSettingsMode = 0;
    int m_nPage = 1;  // 1-based; on the Maintenance tab the sub-page
    int m_nPageCount = 1;
    int m_nInfoPages = 1;
    int m_nGraphicsPages = 1;
    int m_nActionLogPages = 1;
    int m_nDataLogPages = 1;
    int m_nMaintenancePages = 2;  // 3 for the panel
    UINT_PTR m_nTimerId = 0;
    CZTDevice* m_pDevice = nullptr;    // the device shown (SetDevice)
    ProgramState& m_Program;           // the program the screen belongs to
    DeviceScreenPictures& m_Pictures;  // the pictures shared with the other screens of its owner
    // The hand-over the screen asks its device's priority turn through.
    CPriorityHandOver* m_pPriority = &DevicePriority();
    // The editors' inputs (SetEditorInputs).
    CZTDevice* const* m_pFavorites = nullptr;
    int32_t m_nUnitCount = 1;
    DeviceLink* m_pAllDevicesLink = nullptr;
    uint8_t m_nShownStatus = 0;
    uint32_t m_nShownWarnings = 0;
    uint32_t m_nShownAlarms = 0;
    uint8_t m_nCalibProgress = 0;  // percent
    uint8_t m_nShownCalibProgress = 0;
    int m_bChartHold = 0;
    int m_nRefreshTick = 0;    // 0..2
    int m_nRedrawTick = 0;     // 0..10
    int m_nDelayedRedraw = 0;  // timer ticks to a deferred rebuild and redraw
    // A USB stick is present; refreshed by the 100 ms timer on the panel's
    // backup sub-page, so painting never lists a folder.
    int m_bBackupDiskPresent = 0;
    // The panel's backups and restores handed to the file layer: counted as
    // they are asked here, and as they are done there (shared with the work,
    // which may end after the screen).
    struct PanelWorkDone {
        std::atomic<int> backups{0};
        std::atomic<int> restores{0};
    };
    std::shared_ptr<PanelWorkDone> m_pPanelWorkDone = std::make_shared<PanelWorkDone>();
    int m_nBackupsAsked = 0;
    int m_nRestoresAsked = 0;
    int m_nRestoresTaken = 0;

    PanelSettings& m_PanelSettings;  // the settings the screen shows and edits
    UserSession& m_UserSession;      // the operator's session: what the keys allow
};
