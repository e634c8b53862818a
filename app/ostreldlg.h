// COstrelDlg: the main screen's run-time machinery. Its initialisation checks
// and creates the invalid-shutdown marker, starts its device layer
// (device/devicelayer.h: the layer opens the serial port and starts its poll
// thread with the screen's pass), its own popup and log-export threads and
// the two 10 ms timers (window timer 501 and the multimedia timer); its
// destruction ends and joins the threads, stops the layer (the devices' logs
// on the card), kills the timers and deletes the marker.
//
// Threads: the dialog, its window timer and the device layer's serial news
// run on the user-interface thread; OnTick, the idle work and the scheduler on the poll
// thread; the popups on the popup thread; the flushes and the USB export on
// the log-export thread. They meet only through atomic flags and counters
// (app/appglobals.h, device/programstate.h, device/globals.h); other threads never draw, they set
// repaint flags that the window timer consumes.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/appglobals.h"
#include "app/backgroundparts.h"
#include "app/runpicture.h"
#include "app/tilefaces.h"
#include "core/settings.h"
#include "core/sysservices.h"
#include "core/usbexport.h"
#include "device/ccom.h"
#include "device/devicelayer.h"
#include "device/programstate.h"
#include "device/protocol.h"
#include "devicescreen/infosettingsdlg.h"
#include "platform/ui/wndobjects.h"
#include "popups/pickerbase.h"
#include "widgets/transpbutton.h"

class CZTDevice;
class CZTDeviceBackplane;

constexpr UINT IDD_OSTREL_DIALOG = 102;
constexpr UINT MAIN_TIMER_ID = 501;
// The hidden exit ends the screen once its error click has sounded.
constexpr UINT HIDDEN_EXIT_TIMER_ID = 503;
// The command the end's thread posts once the logs are on the card (or the
// end's bound is over): the main screen ends then.
constexpr UINT END_WAIT_DONE_ID = 0x6F01;
// A refused touch sounds twice, this long apart (the error click).
constexpr UINT ERROR_CLICK_GAP_MS = 100;
constexpr int IDC_TAB0 = 1011;  // tab buttons 1011-1016
constexpr int IDC_INFO = 1017;
constexpr int IDC_SETTINGS = 1018;
constexpr int IDC_LOGO = 1019;
constexpr int IDC_DEVICE1 = 1020;  // tiles 1020-1025

// The shutdown screen program and the title of its window.
constexpr wchar_t SHUTDOWN_PROGRAM[] = L"\\Flash\\OstrelShutdown.exe";
constexpr wchar_t SHUTDOWN_WINDOW_TITLE[] = L"OstrelShutdown.exe";

// The invalid-shutdown marker: two bytes "OK", there while the program runs.
constexpr wchar_t HMILOCK_FILE[] = L"\\StorageCard\\HMILOCK.TXT";

class COstrelDlg;

// A tile's button: its background is the tile's face, taken by its screen
// from where it is at hand (the face's own picture, or the back buffer where
// figures are drawn over the face).
class CTileButton : public CCeTranspButtonST {
public:
    void SetTile(COstrelDlg* screen, int tile) {
        m_pScreen = screen;
        m_nTile = tile;
    }
    void OnDrawBackground(CDC* dc, CRect* rect) override;

private:
    COstrelDlg* m_pScreen = nullptr;
    int m_nTile = 0;
};

struct ViewEntry {
    int32_t visible = 0;  // its tab is shown
    CString title;
    CZTDevice* unit = nullptr;  // none for view 0
};

// One rectangle of the main screen and the picture drawn there (0: none).
// The table places; each main screen loads its own pictures of it.
struct LayoutEntry {
    int32_t x, y, width, height;
    int32_t picture;
};
constexpr int LAYOUT_COUNT = 19;
constexpr int LAYOUT_TABBAR = 2;
constexpr int LAYOUT_INFO = 3;
constexpr int LAYOUT_SETTINGS = 4;
constexpr int LAYOUT_LOGO = 5;
constexpr int LAYOUT_TAB0 = 7;    // tabs 0-5: entries 7-12
constexpr int LAYOUT_TILE1 = 13;  // tiles 1-6: entries 13-18
extern const LayoutEntry MainLayout[LAYOUT_COUNT];

// The pictures the main screen loads once at start.
enum MainPicture {
    PIC_TAB0_SELECTED,
    PIC_TAB0_UNSELECTED,
    PIC_TAB_SELECTED,
    PIC_TAB_UNSELECTED,
    PIC_TAB_WARNING,
    PIC_TAB_ALARM,
    PIC_BUSY,
    PIC_USER_BASIC,
    PIC_USER_ADVANCED,
    PIC_USER_EXPERT,
    PIC_USER_SERVICE,
    PIC_BACK_GRAY,
    PIC_BACK_BLUE,
    PIC_BACK_GREEN,
    PIC_BACK_YELLOW,
    PIC_BACK_RED,
    PIC_ICON_CHARGER,
    PIC_ICON_NEUTRALISER,
    PIC_ICON_NOZZLE,
    PIC_ICON_SENSOR,
    PIC_ICON_DETECTOR,
    PIC_ICON_DISCONNECT,
    PIC_MODE_DISCONNECT,
    PIC_MODE_PAUSE_BLUE,
    PIC_MODE_PAUSE_GREEN,
    PIC_MODE_PLAY_BLUE,
    PIC_MODE_PLAY_GREEN,
    PIC_MODE_BUSY_BLUE,
    PIC_MODE_BUSY_GREEN,
    PIC_REMOTE_OFF_BLUE,
    PIC_REMOTE_OFF_GREEN,
    PIC_REMOTE_ON_HV_OFF,
    PIC_REMOTE_ON_HV_ON,
    PIC_COUNT
};

// The picture id of a role of the picture set.
int MainPictureId(MainPicture pic);

class CInfoSettingsDlg;
class CHMISettingsDlg;

class COstrelDlg : public CDialog, private PollPass, private AllDevicesListener {
public:
    // The screen shows the device layer it is given and starts its poll
    // thread with the screen's own pass; it runs while the program's run
    // runs and raises the lost popups from its lost masks; it shares state
    // with the threads around it. It hands the program's settings and the
    // operator's session (those of the layer's link) to its screens, and the
    // program's popup requests to its popup thread, which serves them.
    explicit COstrelDlg(CDeviceLayer& devices, CWnd* parent = nullptr, MainScreenState& state = MainScreen());
    ~COstrelDlg() override;

    BOOL OnInitDialog() override;
    void OnCancel() override;

    // ---- the user-interface thread ----
    void OnTimer(UINT_PTR id);
    void OnDestroy();
    void UpdateStates();
    int AllDevicesOk();
    void SetStateAllDevices(int run);

    // ---- the poll thread ----
    int PollThreadStep() override;
    void CountTicks();
    // True once every 10 ms grid point up to now has had its tick (tests).
    bool TicksWorkedOff() const;
    void OnTick();
    void IdleAfterModal();
    int RunIdleProcessing();
    void ScheduleDevicePoll() { m_Devices.ScheduleDevicePoll(); }
    // The device layer the main screen shows, and its link.
    CDeviceLayer& Devices() { return m_Devices; }
    DeviceLink& Link() { return m_Link; }

    // ---- the popup and log-export threads ----
    int PopupThreadStep();
    int LogExportThreadStep();

    // ---- views and tiles ----
    void SetViewTitles();
    int BuildFavorites();
    CZTDevice* TileDevice(int tile) const;
    void UpdateTileCaption(int tile);
    void UpdateTileCaptions();
    // The main unit (0-4) whose view or port holds the tile's device; -1 for none.
    int UnitOfTile(int tile) const;
    void SelectView(int view);
    // Draws the tab bar when a tab's face changed since it was last drawn;
    // true when it drew.
    bool DrawTabs();
    // Draws the tile's face; true when it changed (a face shown as before,
    // from its picture, is left as it is).
    bool DrawTile(int tile, CZTDevice* device);
    void DrawTiles();

    // ---- drawing ----
    void LoadBitmaps(CDC* dc);
    void FreeBitmaps();
    // The pictures that LoadBitmaps loads beside the header's buffer: the
    // background around the tiles and the tab bar first, the tiles' pictures
    // after the buffer is made.
    void ComposeBackground(CDC* dc);
    void LoadTilePictures(CDC* dc);
    void FreePictures();
    // While a screen covers all of the main screen (a device screen, the
    // System screen), the main screen holds no pictures: they are let go
    // when the scope begins and loaded again, with the tiles drawn, when it
    // ends. The header's buffer stays, as the header's keys draw from it.
    class CoveredScope {
    public:
        explicit CoveredScope(COstrelDlg& screen);
        ~CoveredScope();
        CoveredScope(const CoveredScope&) = delete;
        CoveredScope& operator=(const CoveredScope&) = delete;

    private:
        COstrelDlg& m_Screen;
    };
    // Draws the loaded picture of MainLayout's entry at its place.
    void DrawLayoutBitmap(HDC dc, int entry, bool transparent);
    void PlaceButton(CCeTranspButtonST& button, const LayoutEntry& entry, LPCTSTR caption, int fontHeight,
                     bool tileStyle);
    void OnPaint();
    // The areas of the back buffer whose content changed since it was last
    // composed are composed again at the next paint; only those are
    // invalidated by the window timer.
    void MarkBackDirty(const RECT& area);
    void InvalidateChangedAreas();
    BOOL OnEraseBkgnd(CDC* dc);
    HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT type);
    void OnClose();
    void DoDataExchange(CDataExchange* dx) override;

    // ---- navigation ----
    void OnTab(int view);
    // The six tab buttons (IDC_TAB0 to IDC_TAB0 + 5) and the six tiles
    // (IDC_DEVICE1 to IDC_DEVICE1 + 5), bound as ranges.
    void OnTabClicked(UINT id) { OnTab(static_cast<int>(id) - IDC_TAB0); }
    void OnDevice(int tile);
    void OnDeviceClicked(UINT id) { OnDevice(static_cast<int>(id) - IDC_DEVICE1); }
    void OpenTileDevice(int tile);
    static void ErrorClick();
    // What runs the device screen of a tile or unit modally (null: the
    // device screen itself); tests replace it.
    void SetDeviceScreenRunner(void (*run)(CZTDevice* device)) { m_pfnRunDeviceScreen = run; }

    // ---- Info, Settings and the logo ----
    void OnInfo();
    void OnSettings();
    void OnLogo();
    // What runs the System screen modally (null: the System screen itself);
    // tests and the gallery replace it.
    void SetSystemScreenRunner(void (*run)()) { m_pfnRunSystemScreen = run; }

    // The view whose tab is selected (0 Favorites, 1-5 the main units).
    int SelectedTab() const { return m_nSelectedTab; }
    // The tab-Info window: set by a tab press, counted down by the poll pass
    // (an Info press while it runs opens the selected unit's device screen).
    int TabInfoCountdown() const { return m_nTabInfoCountdown.load(); }
    // The pictures that the device screens and the System screen opened from
    // this screen share.
    DeviceScreenPictures& SharedScreenPictures() { return m_DeviceScreenPictures; }
    // The button's background of a tile, drawn at 0, 0: its face and what
    // the last composition drew over it; false without the pictures.
    bool DrawTileBackground(int tile, HDC dst);

    // A process end asked for from outside (SIGTERM, SIGINT, SIGHUP) ends
    // every modal loop of the program and closes the main screen on the next
    // window-timer tick, as a shutdown does.
    // Called first in main, before any other thread exists.
    static void ListenForEndRequests();

protected:
    DECLARE_MESSAGE_MAP()

private:
    // What tests read and switch of the screen's state (tests/support).
    friend struct MainScreenTestAccess;

    // Run the device screen and the System screen (null: the screens themselves).
    void (*m_pfnRunDeviceScreen)(CZTDevice* device) = nullptr;
    void (*m_pfnRunSystemScreen)() = nullptr;

    CCeTranspButtonST m_btnTab[VIEW_COUNT];
    CCeTranspButtonST m_btnInfo;
    CCeTranspButtonST m_btnSettings;
    CCeTranspButtonST m_btnLogo;
    CTileButton m_btnDevice[TILE_COUNT];
    // The header as composed (the top 72 rows): the buttons on it take
    // their background from it. The rest of the screen is composed straight
    // onto the window where it is painted.
    CDC m_BackDC;
    HBITMAP m_hBackBitmap = nullptr;
    HGDIOBJ m_hBackOld = nullptr;
    CBackgroundParts* m_pTheBitmapBase = nullptr;  // the background around the tiles
    CMemBmp* m_pTabBarBmp = nullptr;
    // The pictures of MainLayout's entries, loaded with the background
    // (null: none, or not loaded).
    CMemBmp* m_pLayoutBmp[LAYOUT_COUNT] = {};
    CRunPicture* m_pPictures[PIC_COUNT] = {};
    CTileFaces m_TileFaces;  // drawn from m_pPictures: emptied with them
    // The face each tile shows: grey until the tile is first drawn.
    TileFace m_TileFace[TILE_COUNT];
    // Its picture; null when no face picture could be made (and before the
    // tile is first drawn): then the face is drawn from its pictures
    // wherever the tile is shown.
    std::shared_ptr<const TileFaceCopy> m_TileShown[TILE_COUNT];
    // Draws a face from the picture set with its top-left corner at x, y.
    void DrawTileFace(const TileFace& face, HDC dst, int x, int y);
    // The tab bar as the screen shows it: the background under it with the
    // tab bar keyed over it, kept up to date where DrawTabs draws, so that a
    // paint copies it instead of keying the tab bar again.
    MemoryDC m_TabBarBack;
    MemoryDC m_TabBarShown;
    // The face of each tab as the tab bar was last drawn (-1: hidden); none
    // while the tab bar's picture has not been drawn since it was loaded.
    std::optional<std::array<int, VIEW_COUNT>> m_TabFacesDrawn;
    void RefreshTabBar(const RECT& part);
    // Off, every tile's button composes its tile the long way (its face
    // and what is drawn over it) and a paint keys the tab bar over the
    // background (tests compare the two ways).
    std::atomic<bool> m_bDrawShortcuts{true};
    // Off, no face pictures are made: every tile is drawn from the picture
    // set wherever it is shown, as when no face picture can be made (tests
    // compare the two ways).
    std::atomic<bool> m_bFacePictures{true};
    // Copies what tile shows (its face) to dst at x, y.
    void CopyTile(int tile, HDC dst, int x, int y);
    // The pictures that the device screens and the System screen opened from
    // this screen share: loaded when the first of them opens, freed when the
    // last open one closes.
    DeviceScreenPictures m_DeviceScreenPictures;
    // A device screen made at start and never run.
    CInfoSettingsDlg* m_pInfoSettingsDlg = nullptr;
    // The System screen, made at start and run by every Info press outside
    // the tab-Info window.
    CHMISettingsDlg* m_pHMISettingsDlg = nullptr;
    // The device layer the screen shows: its link holds the program's
    // state, popup requests, settings and session.
    CDeviceLayer& m_Devices;
    DeviceLink& m_Link;
    PanelSettings& m_PanelSettings;           // the program's settings
    UserSession& m_UserSession;               // the operator's session
    std::atomic<int> m_nTabInfoCountdown{0};  // set by a tab press, counted down by the poll pass
    // The logo window: set by a logo press, counted down by the poll pass.
    std::atomic<int> m_nLogoCountdown{0};
    std::atomic<int> m_nLogoState{0};  // 0 idle, 1 and 2 logo pressed, 3 Settings after that, 4 done
    uint16_t m_nTileRefreshCountdown = 0;
    std::atomic<uint16_t> m_nLostPopupRefreshCountdown{0};
    int m_bTileRedrawPending[TILE_COUNT] = {};
    CSettings m_Settings{m_PanelSettings};
    CSystemServices m_SystemServices;
    UINT_PTR m_nTimerId = 0;
    int m_nLastUsbBusy = 0;
    CUsbExport m_UsbExport{m_UserSession};
    int m_nSelectedTab = 1;
    int m_nMemStatCountdown = 1;
    int m_nMemLogCountdown = 100;
    std::atomic<int32_t> m_nDrawBusy{0};
    std::atomic<int32_t> m_nModalDone{0};
    std::atomic<int32_t> m_nModalOpen{0};
    int m_nTimerTickCount = 0;
    std::atomic<int32_t> m_nTickCount{0};  // 10 ms ticks counted and not yet handled
    // The poll thread's tick count: grid points since m_nTickBase (tick-clock
    // ms) that have joined m_nTickCount.
    std::atomic<ULONGLONG> m_nTickBase{0};
    std::atomic<ULONGLONG> m_nTicksCounted{0};
    int m_bAllDevicesOk = 0;
    uint8_t m_LastTimeoutCount[TILE_COUNT] = {};
    // What the last composition drew over the background, the tab bar and
    // the tiles (a paint composes only what changed).
    struct OverlayState {
        bool busy = false;
        int userPicture = -1;
        CString title;
        int32_t progress = -1;
        CString memory[4];  // the memory panel's values; empty while it is off
        int32_t figures[TILE_COUNT][2] = {};
        bool operator==(const OverlayState&) const = default;
    };
    OverlayState CurrentOverlay() const;
    // Composes the screen onto dc (the header buffer or the window), within
    // dc's clipping.
    void Compose(HDC dc, const OverlayState& overlay);
    // What is drawn over a tile (its figures, the memory panel where it
    // lies over the tile), moved by dx, dy.
    void DrawTileFigures(int tile, const OverlayState& overlay, HDC dc, int dx, int dy);
    void DrawMemoryPanel(const OverlayState& overlay, HDC dc, int dx, int dy);
    static bool TileDrawnOver(int tile, const OverlayState& overlay);
    OverlayState m_ComposedOverlay;
    std::vector<RECT> m_BackDirty;
    // Holds the popups' shared pictures for the program's life.
    CPickerBase m_PickerBase;
    // The popup the popup thread shows, while it is open.
    std::atomic<HWND> m_hPopupWindow{nullptr};

    // The all-devices command was given: the tiles are repainted.
    void AllDevicesCommanded() override;
    void CheckMarkerFile();
    void PlaceButtons();
    void StartThreads();
    void JoinThreads();
    void RaiseLostPopupRequest();
    void ServePopup(int request);
    void ClosePopupOfPopupThread();
    void ShowUnitTabs(int unit, bool connected);
    void RefreshTilesAfterSystemScreen();
    void SaveDataAndShutdown();
    // The end ("Save data & shutdown", an end signal): the logs are put on
    // the card by a thread of the end's own, within the end's bound, while
    // this screen goes on drawing; the screen ends once it
    // is done (END_WAIT_DONE_ID, FinishEnd), with the shutdown screen when
    // asked.
    void BeginEnd(bool shutdownScreen);
    void FinishEnd();

    MainScreenState& m_Screen;  // the state this screen shares with the threads around it
    ProgramRunState& m_Run;     // the program's run, started and ended by this screen
    LostMaskState& m_Lost;      // the units lost, whose popups this screen raises
    // View 0 Favorites, views 1-5 main units 0-4.
    ViewEntry Views[VIEW_COUNT];
    std::thread m_PopupThread;
    std::thread m_LogExportThread;
    std::thread m_EndThread;
    enum class EndState { Running, Waiting, Done };
    std::atomic<EndState> m_EndState{EndState::Running};
    bool m_bShutdownScreen = false;  // the end's, on this thread
    bool m_bEndAllLoops = false;     // likewise: an end signal cancels every open screen
};
