// The splash window: the panel library's splash picture over the whole screen
// for about one second while the main program starts.
#pragma once

#include "platform/library.h"
#include "platform/ui/wndobjects.h"

constexpr UINT IDD_SPLASH = 130;
constexpr int IDC_SPLASH_PICTURE = 1206;
constexpr UINT_PTR SPLASH_TIMER_ID = 500;
constexpr UINT SPLASH_TIMER_MS = 1000;

class CSplashWnd : public CDialog {
public:
    // Hides the pointer cursor (one ShowCursor(FALSE)).
    CSplashWnd();
    // Shows the pointer cursor again.
    ~CSplashWnd() override;
    CSplashWnd(const CSplashWnd&) = delete;
    CSplashWnd& operator=(const CSplashWnd&) = delete;

    // Creates the window with the splash picture (when the library has it),
    // shows it and starts its one-second timer. The window is drawn at once
    // and the decoded picture given back; the library stays loaded until the
    // window closes.
    void Show();

    void OnTimer(UINT_PTR id);
    void OnDestroy();

protected:
    DECLARE_MESSAGE_MAP()

private:
    void ReleasePictureOnceDrawn();

    UINT_PTR m_nTimer = 0;
    HMODULE m_hLibrary = nullptr;
    HBITMAP m_hPicture = nullptr;
};
