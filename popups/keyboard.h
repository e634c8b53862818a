// CKeybDlg: the on-screen keyboard for every typed text, password, address
// and number - a 692 x 328 dialog with a prompt, an input field and 53 keys
// (OK and Cancel among them) in a QWERTY arrangement.
//
// The opener sets m_strPrompt, m_szInput (the initial text), m_nLength and
// m_nShownLength (its length), m_nMaxLength and the mode flags, opens it
// (OpenPopup, popups/popupservice.h) and after IDOK reads m_szInput.
//
// Modes: password (one "*" per character unless SHW shows the text),
// numeric (digits, "-", "," and "." only), restricted (device names: no
// apostrophe, backslash, brackets, equals, semicolon, slash, and in upper
// case no "*", "<", ">"; the comma is refused in both cases, so that a name
// never splits the columns of a comma- or semicolon-separated log).
//
// The face - background, input field, OK and Cancel pictures and a frame
// under every key - is composed once per process into one memory picture,
// from which every key takes its background; it lives while any keyboard
// object exists.
#pragma once

#include <atomic>

#include "platform/cstring.h"
#include "platform/ui/wndobjects.h"
#include "popups/popupbase.h"
#include "widgets/membmp.h"
#include "widgets/transpbutton.h"

constexpr int KEYB_KEY_COUNT = 53;
constexpr int KEYB_INPUT_CHARS = 35;  // the input holds at most this many characters
constexpr int KEYB_WIDTH = 692;
constexpr int KEYB_HEIGHT = 328;

// Control ids of the function keys.
constexpr int IDC_KEYB_BS = 1074;
constexpr int IDC_KEYB_SPC = 1075;
constexpr int IDC_KEYB_CASE = 1089;
constexpr int IDC_KEYB_SHW = 1226;
constexpr int IDC_KEYB_CLR = 1227;

class CKeybDlg : public CPopupBase {
public:
    explicit CKeybDlg(CWnd* parent = nullptr);
    ~CKeybDlg() override;

    // Composes the face once per process.
    static void LoadBitmaps(CDC* dc);
    static bool BitmapsLoaded() { return sm_bBitmapsLoaded.load(); }

    void DoDataExchange(CDataExchange* dx) override;

    // The control id of the key that types ch in the current case, 0 when none does.
    int KeyFor(char ch) const;
    // The input line as drawn.
    CString InputLine() const;

    CCeTranspButtonST m_btnKeys[KEYB_KEY_COUNT];  // member order: OK, Cancel, BS, SPC, case, SHW, CLR, ...
    int m_bPassword = 0;
    int m_bShowPassword = 0;
    int m_bRestricted = 0;
    int m_bNumeric = 0;
    int m_bLowerCase = 1;
    int m_nLength = 0;
    int m_nShownLength = 0;
    int m_nMaxLength = 18;
    CString m_strPrompt;
    char m_szInput[KEYB_INPUT_CHARS + 1] = {};

protected:
    DECLARE_MESSAGE_MAP()
    // The base's hooks: the initial text cut to the buffer; at (KEYB_X,
    // KEYB_Y); the shared face composed; the keys; the prompt and the input
    // drawn over the face.
    void FitPopup() override;
    CRect PopupRect() const override;
    void CreateFace(CDC* dc) override;
    void PlaceControls() override;
    void PaintFace(HDC paint) override;
    void OnKey(UINT id);
    void AddChar(char ch);
    void SetCase(int lower);
    void EnableKey(int id, BOOL enable);
    CCeTranspButtonST* Key(int id);

private:
    // Process-wide: a read-only cache of the program's pictures, composed for every keyboard wherever it opens.
    static std::atomic<int> sm_nInstances;
    static std::atomic<bool> sm_bBitmapsLoaded;
    static CMemBmp* sm_pTheBitmapBase;
    static CMemBmp* sm_pWorkBitmap;
};
