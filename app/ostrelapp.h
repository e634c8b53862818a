// COstrelApp: the main program's application object. It keeps the program to
// one instance, probes the storage card, opens the trace file and the system
// log, and runs the main screen as a modal dialog for the whole life of the
// program; when the main screen closes it closes the system log and the
// trace file.
#pragma once

#include <cstdint>

#include "core/logs.h"
#include "core/popuprequests.h"
#include "core/settings.h"
#include "device/programstate.h"
#include "platform/ui/wndobjects.h"

class COstrelApp : public CWinApp {
public:
    COstrelApp();
    ~COstrelApp() override;

    // Always FALSE: the program ends when it returns.
    BOOL InitInstance() override;

    // The system log: the first action log of the process, so every device's
    // action log copies its lines into it. Its buffer comes first so that it
    // outlives the log.
    uint8_t m_SystemLogBuffer[SYSTEM_LOG_BUFFER_SIZE] = {};
    CActionLog m_SystemLog;
    // The program's run, lost masks and refresh list, given to the main
    // screen, which hands them to its link and its screens.
    ProgramState m_Program;
    // What the program asks the operator to be shown: the start-up posts to
    // it, the main screen's link and popup thread are given it.
    PopupRequests m_PopupRequests;
    // The program's settings and the operator's session, given to the main
    // screen, which hands them to its link and its screens.
    PanelSettings& m_Settings;
    UserSession& m_Session;
};

// The one application object, built before every device object.
extern COstrelApp theApp;

// The result of the last InitInstance's instance check: 1 when another
// instance held the name (tests).
int SecondInstanceRefused();
