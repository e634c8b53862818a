/*
 * Runs a login as a chain of popups and records the outcome in the session. Login opens the menu,
 * whose OnRow leaves the tapped row's level in m_nChoice; Login then sets that level at once or
 * opens the keyboard and passes the typed text to CheckTyped, which may lead on to
 * OfferExpertReset. SetLevel writes the level together with the chosen flag, and unforced calls
 * return early while that flag is set. kRows ties the menu's ids, labels, positions and levels
 * together.
 */
#include "popups/userlogin.h"

#include <cstring>

#include "core/catalog.h"
#include "core/password.h"
#include "core/service_codes.h"
#include "core/settings.h"
#include "core/sysservices.h"
#include "core/trace.h"
#include "popups/keyboard.h"
#include "popups/messagepopup.h"
#include "popups/popupdlg.h"
#include "popups/popupservice.h"
#include "widgets/facepainter.h"
#include "widgets/paint_nesting.h"
#include "core/textids.h"

namespace {

constexpr int kCloseX = 249;
constexpr int kCloseY = 15;
constexpr int kRowX = 27;
constexpr int kRowWidth = 250;
constexpr int kRowHeight = 45;

// The menu's rows, top to bottom.
struct UserRow {
    int id;
    WORD tid;
    int y;
    int32_t level;
};
// The order matters: m_btnRows[n] belongs to kRows[n], and PlaceControls takes the last entry to
// be the shutdown row.
constexpr UserRow kRows[USER_MENU_ROWS] = {
    {IDC_USER_BASIC, TID_BASIC, 68, USER_LEVEL_BASIC},
    {IDC_USER_ADVANCED, TID_ADVANCED, 118, USER_LEVEL_ADVANCED},
    {IDC_USER_EXPERT, TID_EXPERT, 168, USER_LEVEL_EXPERT},
    {IDC_USER_SERVICE, TID_SERVICE, 218, USER_LEVEL_SERVICE},
    {IDC_USER_SHUTDOWN, TID_SAVE_DATA_AND_SHUTDOWN, 268, USER_LEVEL_SHUTDOWN},
};

// The display names: a text id, or a fixed text of the maker's levels.
struct LevelName {
    WORD tid;
    const wchar_t* fixed;
};
// Indexed directly by the level number, so an entry's place is its meaning; inserting one shifts
// the names of the levels after it.
constexpr LevelName kLevelNames[] = {
    {TID_BASIC, nullptr},    {TID_SHUTDOWN, nullptr}, {TID_BASIC, nullptr},        {TID_ADVANCED, nullptr},
    {TID_EXPERT, nullptr},   {0, L"Dalvo Service"},   {0, L"Dalvo Factory"},       {0, L"Dalvo Engineering"},
    {0, L"Dalvo Read-Only"}, {0, L"Dalvo Read-Only"}, {0, L"Dalvo Engineering++"},
};

// The level is stored first, so a thread that sees the flag change also sees the new level. A
// chosen value of 0 makes the next unforced Login show the menu again.
void SetLevel(UserSession& session, int32_t level, int chosen) {
    session.CurrentUserLevel.store(level);
    session.UserLevelChosen.store(chosen);
}

// Overwrites a typed secret before its buffer goes.
void Wipe(void* data, size_t size) {
    // Writing through volatile keeps the compiler from dropping stores to a buffer that is not
    // read again.
    volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
    while (size--)
        *p++ = 0;
}

// The Expert reset code was typed: offers to clear the Expert password.
void OfferExpertReset(UserSession& session, PanelSettings& settings) {
    if (IsSettingPasswordEmpty(settings, PasswordSetting::Expert)) {
        SetLevel(session, USER_LEVEL_BASIC, 1);
        return;
    }
    CQuestionPopupDlg question;
    question.m_strTitle = LoadTIDString(TID_RESET_EXPERT_QUESTION, 0, 0);
    OpenPopup(question);
    // The answer is read from m_nValue, not from OpenPopup's result; anything but Yes ends as
    // Basic.
    if (question.m_nValue == POPUP_RESULT_YES) {
        // An empty password means none, so Expert then opens without the keyboard. The settings
        // are changed before WriteMainCfg so that the file gets the cleared password.
        SetSettingPassword(settings, PasswordSetting::Expert, CString());
        WriteMainCfg(settings);
        Trace("[Login][EXPERT_PASSWORD_RESET]");
        SetLevel(session, USER_LEVEL_EXPERT, 1);
    } else {
        SetLevel(session, USER_LEVEL_BASIC, 1);
    }
}

// Compares what was typed after choosing a level; 0 when nothing matched.
int CheckTyped(UserSession& session, PanelSettings& settings, int32_t choice, const CString& typed) {
    if (choice == USER_LEVEL_ADVANCED || choice == USER_LEVEL_EXPERT) {
        const PasswordSetting which =
            choice == USER_LEVEL_ADVANCED ? PasswordSetting::Advanced : PasswordSetting::Expert;
        if (!typed.IsEmpty() && VerifySettingPassword(settings, which, typed)) {
            SetLevel(session, choice, 1);
            return 1;
        }
    } else if (choice == USER_LEVEL_SERVICE && !typed.IsEmpty()) {
        // Codes are tried in a fixed order and the first match decides: the access code, the
        // maker's codes counted from 1, then the reset code. The reset code counts as a match even
        // when its question is answered No.
        if (VerifyServiceCode(ServiceCode::ServiceAccess, typed)) {
            SetLevel(session, USER_LEVEL_SERVICE, 1);
            return 1;
        }
        for (int i = 1; i <= MAKER_ACCESS_CODE_COUNT; ++i) {
            if (VerifyServiceCode(MakerAccessCode(i), typed)) {
                SetLevel(session, MakerAccessCodeLevel(i), 1);
                return 1;
            }
        }
        if (VerifyServiceCode(ServiceCode::ExpertReset, typed)) {
            OfferExpertReset(session, settings);
            return 1;
        }
    }
    // A wrong password also takes away the level held before.
    Trace("[Login][INVALID_PASSWORD][%d]", static_cast<int>(choice));
    session.CurrentUserLevel.store(USER_LEVEL_NONE);
    return 0;
}

void RegisterSelectUserTemplate() {
    RegisterPopupTemplate(IDD_SELECT_USER, {IDC_POPUP_CANCEL, IDC_USER_BASIC, IDC_USER_ADVANCED, IDC_USER_EXPERT,
                                            IDC_USER_SERVICE, IDC_USER_SHUTDOWN});
}

}  // namespace

void UserLevelName(int32_t level, CString& out) {
    // The unsigned cast lets one comparison catch both ends: -1 becomes 4294967295 and is rejected
    // just as 11 is.
    const auto index = static_cast<uint32_t>(level);
    if (index >= sizeof kLevelNames / sizeof kLevelNames[0]) {
        out = LoadTIDString(TID_UNKNOWN, 1, 0);
        return;
    }
    const LevelName& name = kLevelNames[index];
    out = name.fixed ? CString(name.fixed) : LoadTIDString(name.tid, 0, 0);
}

int Login(UserSession& session, PanelSettings& settings, int force) {
    if (!force && session.UserLevelChosen.load())
        return 1;
    int32_t choice = 0;
    {
        // force doubles as the permission to shut down: the shutdown row is enabled only on a
        // forced login. The inner scope destroys the menu before the keyboard popup is created.
        CSelectUserDlg menu(force);
        const INT_PTR result = OpenPopup(menu);
        // Closing the menu keeps the level held so far and marks it as chosen, so unforced calls
        // stop asking.
        if (result == IDCANCEL) {
            session.UserLevelChosen.store(1);
            return 1;
        }
        if (result != IDOK)
            return 1;
        choice = menu.m_nChoice;
    }
    WORD prompt = 0;
    switch (choice) {
    case USER_LEVEL_BASIC:
        SetLevel(session, USER_LEVEL_BASIC, 1);
        return 1;
    case USER_LEVEL_SHUTDOWN:
        // The flag is cleared here, unlike for Basic, so the next unforced Login opens the menu
        // again.
        SetLevel(session, USER_LEVEL_SHUTDOWN, 0);
        return 1;
    case USER_LEVEL_ADVANCED:
    case USER_LEVEL_EXPERT: {
        const PasswordSetting which =
            choice == USER_LEVEL_ADVANCED ? PasswordSetting::Advanced : PasswordSetting::Expert;
        if (IsSettingPasswordEmpty(settings, which)) {
            SetLevel(session, choice, 1);
            return 1;
        }
        prompt = choice == USER_LEVEL_ADVANCED ? TID_ADVANCED_PASSWORD : TID_EXPERT_PASSWORD;
        break;
    }
    case USER_LEVEL_SERVICE:
        // The codes as provisioned now (a plain value put there is hashed).
        ReadServiceCfg();
        break;
    default:
        return 1;
    }

    CKeybDlg keyboard;
    // prompt is still 0 only for Service, which has a fixed text in place of a text id.
    keyboard.m_strPrompt = prompt ? LoadTIDString(prompt, 0, 0) : CString(L"Service password");
    keyboard.m_szInput[0] = 0;
    keyboard.m_nLength = keyboard.m_nShownLength = 0;
    keyboard.m_nMaxLength = LOGIN_MAX_LENGTH;
    keyboard.m_bPassword = 1;
    // Leaving the keyboard keeps the earlier level, as closing the menu does. The input is wiped
    // on this path too, because it may already hold typed characters.
    if (OpenPopup(keyboard) != IDOK) {
        Wipe(keyboard.m_szInput, sizeof keyboard.m_szInput);
        session.UserLevelChosen.store(1);
        return 1;
    }
    CString typed(keyboard.m_szInput);
    Wipe(keyboard.m_szInput, sizeof keyboard.m_szInput);
    const int result = CheckTyped(session, settings, choice, typed);
    typed = CString();
    return result;
}

// ---- the menu ------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CSelectUserDlg, CPopupBase)
ON_BN_CLICKED(IDC_POPUP_CANCEL, OnCloseButton)
ON_CONTROL_RANGE(BN_CLICKED, IDC_USER_BASIC, IDC_USER_SHUTDOWN, OnRow)
END_MESSAGE_MAP()

CSelectUserDlg::CSelectUserDlg(int allowShutdown, CWnd* parent)
    : CPopupBase(IDD_SELECT_USER, USER_MENU_WIDTH, USER_MENU_HEIGHT, parent), m_bAllowShutdown(allowShutdown) {
    // The base receives just the template's id, so the template has to be registered before the
    // popup is opened.
    RegisterSelectUserTemplate();
}

void CSelectUserDlg::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_POPUP_CANCEL, m_btnClose);
    for (int n = 0; n < USER_MENU_ROWS; ++n)
        DDX_Control(dx, kRows[n].id, m_btnRows[n]);
}

CRect CSelectUserDlg::PopupRect() const {
    return CRect(USER_MENU_X, USER_MENU_Y, USER_MENU_X + USER_MENU_WIDTH, USER_MENU_Y + USER_MENU_HEIGHT);
}

// The bitmap is selected while it is drawn on and taken out again at the end, because GDI lets a
// bitmap be selected into one device context at a time and PaintFace selects it anew.
void CSelectUserDlg::CreateFace(CDC* dc) {
    LoadBitmaps(dc);
    m_dcFace.CreateCompatibleDC(dc);
    m_hFaceBitmap = ::CreateCompatibleBitmap(dc->m_hDC, USER_MENU_WIDTH, USER_MENU_HEIGHT);
    if (m_dcFace.m_hDC && m_hFaceBitmap) {
        HGDIOBJ old = ::SelectObject(m_dcFace.m_hDC, m_hFaceBitmap);
        DrawSharedBackground(m_dcFace.m_hDC, USER_MENU_WIDTH, USER_MENU_HEIGHT);
        DrawSharedTransp(PICKER_BMP_CANCEL, m_dcFace.m_hDC, kCloseX, kCloseY);
        m_strTitle = LoadTIDString(TID_SELECT_USER, 0, 0);
        DrawTitle(m_dcFace.m_hDC, 25, kCloseX - 25 - 8);
        ::SelectObject(m_dcFace.m_hDC, old);
    }
}

void CSelectUserDlg::PlaceControls() {
    if (m_btnClose.m_hWnd) {
        m_btnClose.MoveWindow(kCloseX, kCloseY, PICKER_CLOSE_SIZE, PICKER_CLOSE_SIZE);
        m_btnClose.ShowWindow(SW_SHOW);
        m_btnClose.SetText(L"");
        m_btnClose.SetBk(m_dcFace.m_hDC, m_hFaceBitmap);
        m_btnClose.SetFontSize(PICKER_BUTTON_FONT, TRUE);
    }
    for (int n = 0; n < USER_MENU_ROWS; ++n) {
        CCeTranspButtonST& row = m_btnRows[n];
        if (!row.m_hWnd)
            continue;
        row.MoveWindow(kRowX, kRows[n].y, kRowWidth, kRowHeight);
        row.ShowWindow(SW_SHOW);
        row.SetFlat(FALSE);
        row.DrawBorder(TRUE);
        row.SetText(LoadTIDString(kRows[n].tid, 0, 0));
        row.SetBk(m_dcFace.m_hDC, m_hFaceBitmap);
        row.SetFontSize(PICKER_BUTTON_FONT, TRUE);
    }
    if (m_btnRows[USER_MENU_ROWS - 1].m_hWnd)
        m_btnRows[USER_MENU_ROWS - 1].EnableWindow(m_bAllowShutdown ? TRUE : FALSE);
}

// The face reaches the screen by way of an off-screen buffer the size of the client area. The old
// objects are selected back before the deletions, since a bitmap must not be deleted while it is
// selected.
void CSelectUserDlg::PaintFace(HDC paint) {
    if (!m_hFaceBitmap || !m_dcFace.m_hDC)
        return;
    CRect client;
    GetClientRect(&client);
    HDC buffer = ::CreateCompatibleDC(paint);
    HBITMAP bitmap = ::CreateCompatibleBitmap(paint, client.Width(), client.Height());
    if (buffer && bitmap) {
        HGDIOBJ oldBuffer = ::SelectObject(buffer, bitmap);
        HGDIOBJ oldFace = ::SelectObject(m_dcFace.m_hDC, m_hFaceBitmap);
        CFacePainter::Copy(buffer, 0, 0, client.Width(), client.Height(), m_dcFace.m_hDC, 0, 0);
        ::SelectObject(m_dcFace.m_hDC, oldFace);
        CFacePainter::Copy(paint, 0, 0, client.Width(), client.Height(), buffer, 0, 0);
        ::SelectObject(buffer, oldBuffer);
    }
    if (bitmap)
        ::DeleteObject(bitmap);
    if (buffer)
        ::DeleteDC(buffer);
}

void CSelectUserDlg::ReleaseFace() {
    m_dcFace.DeleteDC();
    if (m_hFaceBitmap)
        ::DeleteObject(m_hFaceBitmap);
    m_hFaceBitmap = nullptr;
}

void CSelectUserDlg::OnCloseButton() {
    CloseByButton();
}

// The message map routes the whole id range from IDC_USER_BASIC to IDC_USER_SHUTDOWN here, so the
// row ids must stay within it. The level is stored before OnOK ends the popup, as Login reads
// m_nChoice after IDOK.
void CSelectUserDlg::OnRow(UINT id) {
    BuzzerBeep();
    for (const UserRow& row : kRows) {
        if (row.id != static_cast<int>(id))
            continue;
        m_nChoice = row.level;
        OnOK();
        return;
    }
}
