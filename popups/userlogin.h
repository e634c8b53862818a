// The user menu and the login: CSelectUserDlg lists Basic, Advanced, Expert,
// Service and "Save data & shutdown"; Login runs the menu, asks for the
// chosen level's password on the keyboard and sets CurrentUserLevel.
//
// Passwords and codes are checked against their stored hashes only
// (core/password.h, core/service_codes.h): AdvancedPassword and
// ExpertPassword from main.cfg, the Service access code, the maker's six
// access codes and the Expert reset code from the provisioning file
// "\Flash\Config\service.cfg", read again at every Service login. An empty
// Advanced or Expert password means "no password": that level opens without
// the keyboard. The Service row always asks: a code that is not provisioned
// never matches, and an empty input matches no code.
//
// User-interface thread only; the session's CurrentUserLevel and
// UserLevelChosen are atomic because the poll and log-export threads read the
// level.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/settings.h"
#include "platform/cstring.h"
#include "platform/ui/wndobjects.h"
#include "popups/pickerbase.h"
#include "popups/popupbase.h"
#include "widgets/transpbutton.h"

constexpr UINT IDD_SELECT_USER = 149;
constexpr int IDC_USER_BASIC = 1123;
constexpr int IDC_USER_ADVANCED = 1124;
constexpr int IDC_USER_EXPERT = 1125;
constexpr int IDC_USER_SERVICE = 1126;
constexpr int IDC_USER_SHUTDOWN = 1127;
constexpr int USER_MENU_ROWS = 5;
constexpr int USER_MENU_X = 248;
constexpr int USER_MENU_Y = 65;
constexpr int USER_MENU_WIDTH = 304;
constexpr int USER_MENU_HEIGHT = 350;
// The keyboard takes at most this many characters of a password or code.
constexpr int LOGIN_MAX_LENGTH = 20;

// The display name of a user level ("UNKNOWN" outside 0 to 10).
void UserLevelName(int32_t level, CString& out);

// One login into `session`, against the passwords of `settings` (an Expert
// reset writes them to main.cfg). Without force it shows nothing while the
// session's UserLevelChosen is set. Returns 0 only when a typed password or
// code was wrong (the level is then USER_LEVEL_NONE), else 1; the caller
// shows "Invalid password!" on 0 and logs in again.
int Login(UserSession& session, PanelSettings& settings, int force);

class CSelectUserDlg : public CPopupBase, public CPickerBase {
public:
    explicit CSelectUserDlg(int allowShutdown, CWnd* parent = nullptr);

    void DoDataExchange(CDataExchange* dx) override;

    CCeTranspButtonST m_btnClose;
    CCeTranspButtonST m_btnRows[USER_MENU_ROWS];
    int m_bAllowShutdown;
    int m_nChoice = 0;

protected:
    DECLARE_MESSAGE_MAP()
    // The base's hooks: at (USER_MENU_X, USER_MENU_Y); the face composed
    // once (background, close face, title); the rows; the face copied; the
    // face released.
    CRect PopupRect() const override;
    void CreateFace(CDC* dc) override;
    void PlaceControls() override;
    void PaintFace(HDC paint) override;
    void ReleaseFace() override;
    void OnCloseButton();
    void OnRow(UINT id);

    CDC m_dcFace;
    HBITMAP m_hFaceBitmap = nullptr;
};
