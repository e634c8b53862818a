// The application object of a companion program: it runs the program's
// dialog modally, without parent, and returns FALSE, so that the program ends
// when the dialog closes.
#pragma once

#include "platform/ui/wndobjects.h"
#include "widgets/membmp.h"

template <class Dialog> class CCompanionApp : public CWinApp {
public:
    BOOL InitInstance() override {
        SetRegistryKey(L"Local AppWizard-Generated Applications");  // nothing is stored under it
        SetCompanionBuild(true);
        Dialog dlg;
        m_pMainWnd = &dlg;
        dlg.DoModal();
        m_pMainWnd = nullptr;
        return FALSE;
    }
};
