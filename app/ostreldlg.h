// COstrelDlg: the main screen's run-time machinery. Its initialisation checks
// and creates the invalid-shutdown marker, wires the five main units and
// their ports to the serial port, opens the port, starts the poll, popup and
// log-export threads and the two 10 ms timers (window timer 501 and the
// multimedia timer); its destruction ends and joins the threads, kills the
// timers and deletes the marker.
//
// Threads: the dialog, its window timer and the serial message run on the
// user-interface thread; OnTick, the idle work and the scheduler on the poll
// thread; the popups on the popup thread; the flushes and the USB export on
// the log-export thread. They meet only through atomic flags and counters
// (app/appglobals.h, device/globals.h); other threads never draw, they set
// repaint flags that the window timer consumes.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/scheduler.h"
#include "core/settings.h"
#include "core/sysservices.h"
#include "core/usbexport.h"
#include "device/ccom.h"
#include "platform/mmtimer.h"
#include "platform/ui/afxwin.h"
#include "popups/pickerbase.h"

class CZTDevice;
class CZTDeviceBackplane;

constexpr UINT IDD_OSTREL_DIALOG = 102;
constexpr UINT MAIN_TIMER_ID = 501;
constexpr int IDC_TAB0 = 1011;     // tab buttons 1011-1016
constexpr int IDC_INFO = 1017;
constexpr int IDC_SETTINGS = 1018;
constexpr int IDC_LOGO = 1019;
constexpr int IDC_DEVICE1 = 1020;  // tiles 1020-1025
constexpr int VIEW_COUNT = 6;
constexpr int TILE_COUNT = 6;

// The invalid-shutdown marker: two bytes "OK", there while the program runs.
constexpr wchar_t HMILOCK_FILE[] = L"\\StorageCard\\HMILOCK.TXT";

struct ViewEntry {
    int32_t visible = 0;  // its tab is shown
    CString title;
    CZTDevice* unit = nullptr;  // none for view 0
};
// View 0 Favorites, views 1-5 main units 0-4.
extern ViewEntry Views[VIEW_COUNT];
// Slots 1-6: the devices of the Favorites view's tiles.
extern CZTDevice* Favorites[TILE_COUNT + 1];

class COstrelDlg : public CDialog {
public:
    explicit COstrelDlg(CWnd* parent = nullptr);
    ~COstrelDlg() override;

    BOOL OnInitDialog() override;
    void OnCancel() override;

    // ---- the user-interface thread ----
    void OnTimer(UINT_PTR id);
    void OnDestroy();
    LRESULT OnComMsg(WPARAM wParam, LPARAM lParam);
    void UpdateStates();
    int AllDevicesOk();
    void SetStateAllDevices(int run);

    // ---- the poll thread ----
    int PollThreadStep();
    void OnTick();
    void IdleAfterModal();
    int RunIdleProcessing();
    void ScheduleDevicePoll() { m_Scheduler.ScheduleDevicePoll(); }

    // ---- the popup and log-export threads ----
    int PopupThreadStep();
    int LogExportThreadStep();

    // ---- views and tiles ----
    void SetViewTitles();
    int BuildFavorites();
    CZTDevice* TileDevice(int tile) const;
    void UpdateTileCaption(int tile);
    void DrawTabs();
    void DrawTile(int tile, CZTDevice* device);

    // A process end asked for from outside (SIGTERM, SIGINT, SIGHUP) closes
    // the main screen on the next window-timer tick, as a shutdown does.
    // Called first in main, before any other thread exists.
    static void ListenForEndRequests();

    // ---- members ----
    CCom m_Com;
    CZTDeviceBackplane* m_pUnits[5] = {};
    int m_nTabInfoCountdown = 0;
    int m_nLogoCountdown = 0;
    int m_nLogoState = 0;
    uint16_t m_nTileRefreshCountdown = 0;
    std::atomic<uint16_t> m_nLostPopupRefreshCountdown{0};
    int m_bTileRedrawPending[TILE_COUNT] = {};
    CSettings m_Settings;
    CSystemServices m_SystemServices;
    UINT_PTR m_nTimerId = 0;
    std::atomic<MMRESULT> m_nMMTimerId{0};
    int m_nLastUsbBusy = 0;
    CUsbExport m_UsbExport;
    int m_nSelectedTab = 1;
    int m_nMemStatCountdown = 1;
    int m_nMemLogCountdown = 100;
    std::atomic<int32_t> m_nDrawBusy{0};
    std::atomic<int32_t> m_nModalDone{0};
    std::atomic<int32_t> m_nModalOpen{0};
    int m_nTimerTickCount = 0;
    std::atomic<int32_t> m_nTickCount{0};
    int m_bAllDevicesOk = 0;
    uint8_t m_LastTimeoutCount[TILE_COUNT] = {};
    // Holds the popups' shared pictures for the program's life.
    CPickerBase m_PickerBase;
    // The popup the popup thread shows, while it is open.
    std::atomic<HWND> m_hPopupWindow{nullptr};

protected:
    DECLARE_MESSAGE_MAP()

private:
    void CheckMarkerFile();
    void WireUnits();
    void OpenSerialPort();
    void StartThreads();
    void RaiseLostPopupRequest();
    void ServePopup(int request);
    void ClosePopupOfPopupThread();
    void ShowUnitTabs(int unit, bool connected);

    CPollSteps m_PollSteps;
    CDeviceScheduler m_Scheduler{m_PollSteps};
    std::thread m_PollThread;
    std::thread m_PopupThread;
    std::thread m_LogExportThread;
};

void MMTimerCallback(UINT id, UINT msg, DWORD_PTR user, DWORD_PTR dw1, DWORD_PTR dw2);
