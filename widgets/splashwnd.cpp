#include "widgets/splashwnd.h"

#include "platform/ui/resource.h"
#include "platform/ui/window.h"

namespace {

void RegisterSplashTemplate() {
    DialogTemplate tpl;
    tpl.id = IDD_SPLASH;
    tpl.style = WS_POPUP | DS_CENTER;  // borderless
    // Above the main screen, which is built and shown while the splash is up.
    tpl.exStyle = WS_EX_TOPMOST;
    tpl.cx = 800;
    tpl.cy = 480;
    tpl.items.push_back({L"STATIC", IDC_SPLASH_PICTURE, L"", WS_VISIBLE | SS_BITMAP, 0, 0, 800, 480});
    RegisterDialogTemplate(tpl);
}

}  // namespace

BEGIN_MESSAGE_MAP(CSplashWnd, CDialog)
ON_WM_TIMER()
ON_WM_DESTROY()
END_MESSAGE_MAP()

CSplashWnd::CSplashWnd() : CDialog(IDD_SPLASH) {
    ::ShowCursor(FALSE);
}

CSplashWnd::~CSplashWnd() {
    // A window still open at this point is closed here, while OnDestroy can
    // still release the picture and the library.
    if (m_hWnd && ::IsWindow(m_hWnd))
        ::DestroyWindow(m_hWnd);
    ::ShowCursor(TRUE);
}

void CSplashWnd::Show() {
    RegisterSplashTemplate();
    if (!Create(IDD_SPLASH, CWnd::GetDesktopWindow()))
        return;
    m_hLibrary = LoadLibrary(L"\\Flash\\OstrelPIDHMI.dll");
    if (m_hLibrary) {
        m_hPicture = static_cast<HBITMAP>(LoadImage(m_hLibrary, L"IDB_BITMAP_SPLASH", IMAGE_BITMAP, 0, 0, 0));
        if (m_hPicture) {
            ::SendMessage(::GetDlgItem(m_hWnd, IDC_SPLASH_PICTURE), STM_SETIMAGE, IMAGE_BITMAP,
                          reinterpret_cast<LPARAM>(m_hPicture));
        }
    }
    ShowWindow(SW_SHOWNORMAL);
    m_nTimer = SetTimer(SPLASH_TIMER_ID, SPLASH_TIMER_MS, nullptr);
    ReleasePictureOnceDrawn();
}

// The splash is drawn at once and its window keeps the drawn pixels for the
// rest of its second (nothing lies over it, it is never drawn again), so
// the decoded picture goes back now instead of lying beside the main
// screen's pictures, which are loaded while the splash is up.
void CSplashWnd::ReleasePictureOnceDrawn() {
    if (!m_hPicture)
        return;
    ::UpdateWindow(m_hWnd);
    HWND picture = ::GetDlgItem(m_hWnd, IDC_SPLASH_PICTURE);
    RECT pending{};
    if (!picture || ::GetUpdateRect(picture, &pending, FALSE) || ::GetUpdateRect(m_hWnd, &pending, FALSE))
        return;  // not drawn yet: the picture stays until the window closes
    ::SendMessage(picture, STM_SETIMAGE, IMAGE_BITMAP, 0);
    ::ValidateRect(picture, nullptr);  // what it shows stays as drawn
    ::DeleteObject(m_hPicture);
    m_hPicture = nullptr;
}

void CSplashWnd::OnTimer(UINT_PTR) {
    DestroyWindow();
}

void CSplashWnd::OnDestroy() {
    CDialog::OnDestroy();
    if (m_hPicture) {
        ::SendMessage(::GetDlgItem(m_hWnd, IDC_SPLASH_PICTURE), STM_SETIMAGE, IMAGE_BITMAP, 0);
        ::DeleteObject(m_hPicture);
    }
    if (m_hLibrary)
        FreeLibrary(m_hLibrary);
    if (m_nTimer)
        KillTimer(m_nTimer);
    m_nTimer = 0;
    m_hLibrary = nullptr;
    m_hPicture = nullptr;
}
