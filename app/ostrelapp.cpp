#include "app/ostrelapp.h"

#include "app/appglobals.h"
#include "app/ostreldlg.h"
#include "core/catalog.h"
#include "core/settings.h"
#include "core/trace.h"
#include "device/paramfiles.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/instance.h"
#include "platform/msgqueue.h"
#include "platform/paths.h"
#include "widgets/splashwnd.h"

#include <cstdio>

namespace {
int g_secondInstance = 0;
}

// Built first of all static objects of the program (before the device
// objects, whose action logs must find the system log already there).
COstrelApp theApp __attribute__((init_priority(1000)));

// The settings and the session are the process's objects, which the core
// services (texts, formats, the key click) read as well.
COstrelApp::COstrelApp() : m_Settings(TheSettings()), m_Session(TheUserSession()) {}

COstrelApp::~COstrelApp() = default;

int SecondInstanceRefused() {
    return g_secondInstance;
}

BOOL COstrelApp::InitInstance() {
    // One instance: the name stays held until the process ends.
    HANDLE mutex = CreateMutex(nullptr, FALSE, L"Ostrel Manager");
    if (mutex && GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        g_secondInstance = 1;
        return FALSE;
    }
    g_secondInstance = 0;

    // The clock as the operator set it where the panel keeps its own offset
    // from the host clock: read before the logs take their first times.
    KeepClockOffsetIn(L"\\Flash\\Config\\clockoffset.cfg");

    // The log folder, the card (none: its popup is asked for), the trace file.
    CreateLogFolder();
    if (!ProbeStorageCard())
        m_PopupRequests.PostPopupRequest(POPUP_REQUEST_NO_STORAGE_CARD);
    TheLogState().TraceOpenAllowed.store(1);
    OpenTraceFile();
    CCatalogLibs::TraceMissing();
    if (CCatalogLibs::Handle(CATALOG_TID) == nullptr)
        std::fprintf(stderr, "Ostrel: the text catalogue %s/Flash/OstrelTID.dll is not loaded: texts are empty\n",
                     GetPanelRoot().c_str());

    // Old log files, and the temporary files of writes that an earlier
    // run could not finish (killed between writing and renaming).
    CleanupOldFiles(L"\\Flash");
    CleanupOldFiles(L"\\STORAGECARD");
    for (LPCTSTR folder : {L"\\Flash\\Config", L"\\StorageCard\\DevData", PARAM_BACKUP_PATH})
        RemoveStaleAtomicTemps(folder);

    // The system log. The settings are read first (once per process;
    // the main screen's own settings object finds them loaded), so the header
    // of today's system log follows DateFormat as the file has it.
    { CSettings settings(m_Settings); }
    StartSystemLog(m_SystemLog, m_SystemLogBuffer);
    TraceLinesNotKeptByLastRun();

    // The splash closes itself after about a second; the object lives
    // until the program ends, keeping the pointer cursor hidden.
    CSplashWnd splash;
    splash.Show();
    // The splash paints before the main screen is built.
    for (int i = 0; i < 10; ++i) {
        MSG msg;
        if (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessage(&msg);
        Sleep(5);
    }

    // The device layer, then the main screen that shows it: its construction
    // reads the settings.
    {
        CDeviceLayer devices(m_Program, m_PopupRequests, m_Settings, m_Session, TheServiceValues());
        COstrelDlg dlg(devices);
        m_pMainWnd = &dlg;
        dlg.DoModal();
        // The system log and the trace file close once the main screen has
        // ended, before its objects go.
        StopSystemLog(m_SystemLog);
        CloseTraceFile();
        TheLogState().TraceOpenAllowed.store(0);
        // The application's main window is cleared before the main screen
        // goes with this block.
        m_pMainWnd = nullptr;
    }
    // The logs closed above, the device logs with the device layer's link,
    // reach the card before the program ends, within the end's bound; what
    // did not is counted and said.
    FinishLogsOnCard();
    return FALSE;
}
