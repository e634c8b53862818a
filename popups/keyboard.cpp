/*
 * Runs an on-screen keyboard from two constant tables: one says what each key types and when it is
 * disabled, the other where each key and picture stands. The first opening composes the pictures
 * into a bitmap shared by all keyboard objects, and the last object destroyed frees it. A click
 * reaches OnKey, which looks the id up in the key table, edits the text buffer or a mode flag, and
 * asks for a repaint where the input line may have changed. Painting copies the shared face to a
 * work bitmap, writes the prompt and input there and copies the result to the screen.
 */
#include "popups/keyboard.h"

#include <cstring>

#include "core/catalog.h"
#include "core/sysservices.h"
#include "core/textids.h"
#include "core/trace.h"
#include "popups/popupdlg.h"
#include "widgets/facepainter.h"
#include "widgets/paint_nesting.h"
#include "widgets/textdraw.h"

namespace {

constexpr UINT KEYB_TEMPLATE = 144;
constexpr int KEYB_X = 54, KEYB_Y = 76;
constexpr int KEY_SIZE = 44;
constexpr int PIC_BACKGROUND = 10300, PIC_INPUT = 10301, PIC_KEY_FRAME = 10302, PIC_CANCEL = 10303, PIC_OK = 10304;

// Char and Space type a character; the other kinds act on the text, the captions or the dialog.
enum class KeyKind { Ok, Cancel, Backspace, Space, Case, Show, Clear, Char };

// One key, in member order.
struct KeyDef {
    int id;
    KeyKind kind;
    char lower;
    char upper;
    int font;
    bool letterOrSymbol;  // disabled in numeric mode
    bool restricted;      // disabled in restricted mode
};

// The index here is also the index into m_btnKeys, so a reordered row moves its button with it.
// Positions come from the layout, which refers to keys by id.
constexpr KeyDef kKeys[KEYB_KEY_COUNT] = {
    {IDC_POPUP_OK, KeyKind::Ok, 0, 0, 14, false, false},
    {IDC_POPUP_CANCEL, KeyKind::Cancel, 0, 0, 14, false, false},
    {IDC_KEYB_BS, KeyKind::Backspace, 0, 0, 14, false, false},
    {IDC_KEYB_SPC, KeyKind::Space, ' ', ' ', 14, true, false},
    {IDC_KEYB_CASE, KeyKind::Case, 0, 0, 14, true, false},
    {IDC_KEYB_SHW, KeyKind::Show, 0, 0, 12, true, false},
    {IDC_KEYB_CLR, KeyKind::Clear, 0, 0, 14, false, false},
    {1079, KeyKind::Char, '1', '!', 30, false, false},
    {1080, KeyKind::Char, '2', '@', 30, false, false},
    {1081, KeyKind::Char, '3', '#', 30, false, false},
    {1082, KeyKind::Char, '4', '$', 30, false, false},
    {1083, KeyKind::Char, '5', '%', 30, false, false},
    {1084, KeyKind::Char, '6', '^', 30, false, false},
    {1085, KeyKind::Char, '7', '&', 30, false, false},
    {1086, KeyKind::Char, '8', '*', 30, false, false},
    {1087, KeyKind::Char, '9', '(', 30, false, false},
    {1088, KeyKind::Char, '0', ')', 30, false, false},
    {1048, KeyKind::Char, 'a', 'A', 30, true, false},
    {1049, KeyKind::Char, 'b', 'B', 30, true, false},
    {1050, KeyKind::Char, 'c', 'C', 30, true, false},
    {1051, KeyKind::Char, 'd', 'D', 30, true, false},
    {1052, KeyKind::Char, 'e', 'E', 30, true, false},
    {1053, KeyKind::Char, 'f', 'F', 30, true, false},
    {1054, KeyKind::Char, 'g', 'G', 30, true, false},
    {1055, KeyKind::Char, 'h', 'H', 30, true, false},
    {1056, KeyKind::Char, 'i', 'I', 30, true, false},
    {1057, KeyKind::Char, 'j', 'J', 30, true, false},
    {1058, KeyKind::Char, 'k', 'K', 30, true, false},
    {1059, KeyKind::Char, 'l', 'L', 30, true, false},
    {1060, KeyKind::Char, 'm', 'M', 30, true, false},
    {1061, KeyKind::Char, 'n', 'N', 30, true, false},
    {1062, KeyKind::Char, 'o', 'O', 30, true, false},
    {1063, KeyKind::Char, 'p', 'P', 30, true, false},
    {1064, KeyKind::Char, 'q', 'Q', 30, true, false},
    {1065, KeyKind::Char, 'r', 'R', 30, true, false},
    {1066, KeyKind::Char, 's', 'S', 30, true, false},
    {1067, KeyKind::Char, 't', 'T', 30, true, false},
    {1068, KeyKind::Char, 'u', 'U', 30, true, false},
    {1069, KeyKind::Char, 'v', 'V', 30, true, false},
    {1070, KeyKind::Char, 'w', 'W', 30, true, false},
    {1071, KeyKind::Char, 'x', 'X', 30, true, false},
    {1072, KeyKind::Char, 'y', 'Y', 30, true, false},
    {1073, KeyKind::Char, 'z', 'Z', 30, true, false},
    {1215, KeyKind::Char, '\'', '"', 18, true, true},
    {1093, KeyKind::Char, '\\', '|', 18, true, true},
    {1091, KeyKind::Char, '[', '{', 18, true, true},
    {1092, KeyKind::Char, ']', '}', 18, true, true},
    {1216, KeyKind::Char, ',', '<', 18, false, false},
    {1090, KeyKind::Char, '=', '+', 30, true, true},
    {1078, KeyKind::Char, '-', '_', 30, false, false},
    {1217, KeyKind::Char, '.', '>', 18, false, false},
    {1214, KeyKind::Char, ';', ':', 18, true, true},
    {1218, KeyKind::Char, '/', '?', 18, true, true},
};

// The keys restricted mode allows in lower case only: their upper-case
// characters "*", "<" and ">" are refused.
constexpr int kUpperRestricted[] = {1086, 1216, 1217};  // 8, comma, full stop

// The layout: the top rows, then the key grid (0: a blank frame without a key).
struct LayoutRow {
    // Position and size are in pixels from the dialog's corner. A row with keyFrame set gets the
    // common frame and its bitmapId is not looked at.
    int x, y, width, height;
    int keyFrame;
    int bitmapId;
    int keyId;
};

constexpr int kGrid[4][13] = {
    {1079, 1080, 1081, 1082, 1083, 1084, 1085, 1086, 1087, 1088, 1078, 1090, IDC_KEYB_BS},
    {1064, 1070, 1052, 1065, 1067, 1072, 1068, 1056, 1062, 1063, 1091, 1092, 1093},
    {1048, 1066, 1051, 1053, 1054, 1055, 1057, 1058, 1059, 1214, 1215, 0, 0},
    {IDC_KEYB_CASE, 1073, 1071, 1050, 1069, 1049, 1061, 1060, IDC_KEYB_SPC, 1216, 1217, 1218, IDC_KEYB_CLR},
};

struct Layout {
    // 57 is the 5 rows set by hand plus 4 lines of 13 grid cells; a change to the grid's size must
    // change this number too.
    LayoutRow rows[57];
    constexpr Layout() : rows{} {
        // The background must stay first, because LoadBitmaps draws the rows in order and it would
        // cover anything drawn earlier.
        rows[0] = {0, 0, KEYB_WIDTH, 293, 0, PIC_BACKGROUND, 0};
        rows[1] = {7, 42, 462, 60, 0, PIC_INPUT, 0};
        rows[2] = {465, 50, KEY_SIZE, KEY_SIZE, 0, PIC_OK, IDC_POPUP_OK};
        rows[3] = {565, 50, KEY_SIZE, KEY_SIZE, 1, 0, IDC_KEYB_SHW};
        rows[4] = {615, 50, KEY_SIZE, KEY_SIZE, 0, PIC_CANCEL, IDC_POPUP_CANCEL};
        int n = 5;
        for (int line = 0; line < 4; ++line)
            for (int c = 0; c < 13; ++c)
                rows[n++] = {15 + 50 * c, 100 + 50 * line, KEY_SIZE, KEY_SIZE, 1, 0, kGrid[line][c]};
    }
};
constexpr Layout kLayout;

// Returns -1 for an id without a key; callers must test for it before indexing.
int KeyIndex(int id) {
    for (int i = 0; i < KEYB_KEY_COUNT; ++i)
        if (kKeys[i].id == id)
            return i;
    return -1;
}

// The Case and Show keys name the state a press leads to, not the present one: in lower case the
// caption is TID_UPR. OK and Cancel stay without text because their pictures are part of the face.
CString Caption(const KeyDef& key, int lower, int shown) {
    switch (key.kind) {
    case KeyKind::Ok:
    case KeyKind::Cancel:
        return CString();
    case KeyKind::Backspace:
        return LoadTIDString(TID_BS, 0, 0);
    case KeyKind::Space:
        return LoadTIDString(TID_SPC, 0, 0);
    case KeyKind::Clear:
        return LoadTIDString(TID_CLR, 0, 0);
    case KeyKind::Case:
        return LoadTIDString(lower ? TID_UPR : TID_LWR, 0, 0);
    case KeyKind::Show:
        return LoadTIDString(shown ? TID_HID : TID_SHW, 0, 0);
    case KeyKind::Char:
        break;
    }
    // The step through unsigned char keeps a negative char from being sign-extended into a
    // different wide character.
    const wchar_t text[2] = {static_cast<wchar_t>(static_cast<unsigned char>(lower ? key.lower : key.upper)), 0};
    return CString(text);
}

void RegisterKeyboardTemplate() {
    // Registers the template once per process, however many keyboards are constructed.
    static const bool once = [] {
        int ids[KEYB_KEY_COUNT];
        for (int i = 0; i < KEYB_KEY_COUNT; ++i)
            ids[i] = kKeys[i].id;
        RegisterPopupTemplate(KEYB_TEMPLATE, ids, KEYB_KEY_COUNT);
        return true;
    }();
    (void)once;
}

}  // namespace

std::atomic<int> CKeybDlg::sm_nInstances{0};
std::atomic<bool> CKeybDlg::sm_bBitmapsLoaded{false};
CMemBmp* CKeybDlg::sm_pTheBitmapBase = nullptr;
CMemBmp* CKeybDlg::sm_pWorkBitmap = nullptr;

BEGIN_MESSAGE_MAP(CKeybDlg, CPopupBase)
ON_CONTROL_RANGE(BN_CLICKED, 1000, 1999, OnKey)
END_MESSAGE_MAP()

CKeybDlg::CKeybDlg(CWnd* parent) : CPopupBase(KEYB_TEMPLATE, KEYB_WIDTH, KEYB_HEIGHT, parent) {
    RegisterKeyboardTemplate();
    // Counted from construction, not from opening, so a keyboard object that is not on screen
    // still keeps the shared pictures alive.
    sm_nInstances.fetch_add(1);
}

CKeybDlg::~CKeybDlg() {
    // fetch_sub returns the count before the subtraction, so 1 means that this was the last
    // object.
    if (sm_nInstances.fetch_sub(1) == 1) {
        delete sm_pTheBitmapBase;
        delete sm_pWorkBitmap;
        sm_pTheBitmapBase = nullptr;
        sm_pWorkBitmap = nullptr;
        // Clearing the flag makes the next keyboard compose the face again instead of relying on
        // the deleted bitmaps.
        sm_bBitmapsLoaded.store(false);
    }
}

void CKeybDlg::LoadBitmaps(CDC* dc) {
    // The flag is set only at the end of a complete run, so a load that failed is tried again at
    // the next opening.
    if (sm_bBitmapsLoaded.load())
        return;
    delete sm_pTheBitmapBase;
    sm_pTheBitmapBase = new CMemBmp;
    sm_pTheBitmapBase->CreateMemBitmap(dc, PIC_BACKGROUND, KEYB_WIDTH, KEYB_HEIGHT);
    // Without a background there is nothing to compose on. The pointer goes back to null, which
    // PaintFace tests before drawing.
    if (!sm_pTheBitmapBase->GetBitmap()) {
        Trace("[CKeybDlg::LoadBitmaps] sm_pTheBitmapBase ERROR_BITMAP_DOES_NOT_EXIST");
        delete sm_pTheBitmapBase;
        sm_pTheBitmapBase = nullptr;
        return;
    }
    CMemBmp keyFrame;
    keyFrame.CreateMemBitmap(dc, PIC_KEY_FRAME, KEY_SIZE, KEY_SIZE);
    // The bitmap has to be selected into its memory DC before the drawing below can land in it.
    sm_pTheBitmapBase->Select();
    HDC face = sm_pTheBitmapBase->GetMemDC();
    // Each row takes one branch: background, frame or picture. The frame branch ignores keyId, so
    // the two grid cells with id 0 still show a blank frame.
    for (const LayoutRow& row : kLayout.rows) {
        if (row.bitmapId == PIC_BACKGROUND) {
            CMemBmp picture;
            picture.CreateMemBitmap(dc, row.bitmapId, row.width, row.height);
            CFacePainter::Stretched(face, &picture, KEYB_WIDTH, KEYB_HEIGHT);
        } else if (row.keyFrame) {
            CFacePainter::Keyed(face, &keyFrame, row.x, row.y);
        } else if (row.bitmapId) {
            CMemBmp picture;
            picture.CreateMemBitmap(dc, row.bitmapId, row.x, row.y, row.width, row.height);
            CFacePainter::AtOwnPlace(face, &picture, true);
        }
    }
    sm_pTheBitmapBase->DeSelect();
    delete sm_pWorkBitmap;
    // A second bitmap of the same size takes the texts, so the composed face itself is never
    // written on after this.
    sm_pWorkBitmap = new CMemBmp;
    sm_pWorkBitmap->CreateMemBitmap(dc, PIC_BACKGROUND, KEYB_WIDTH, KEYB_HEIGHT);
    sm_bBitmapsLoaded.store(true);
}

void CKeybDlg::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    // Ties button i to the id in row i of the key table, the pairing that Key and OnKey rely on.
    for (int i = 0; i < KEYB_KEY_COUNT; ++i)
        DDX_Control(dx, kKeys[i].id, m_btnKeys[i]);
}

CCeTranspButtonST* CKeybDlg::Key(int id) {
    const int i = KeyIndex(id);
    return i < 0 ? nullptr : &m_btnKeys[i];
}

// Does nothing for an unknown id or a button without a window, so callers need no check of their
// own.
void CKeybDlg::EnableKey(int id, BOOL enable) {
    if (CCeTranspButtonST* key = Key(id); key && key->m_hWnd)
        key->EnableWindow(enable);
}

// With "abc" in the buffer, a length of 10 or -1 becomes 3. A length of 2 is kept, and the next
// typed character then replaces the "c".
void CKeybDlg::FitPopup() {
    // An initial text beyond the buffer or a length beyond the text is cut
    // to what the buffer holds.
    m_szInput[KEYB_INPUT_CHARS] = 0;
    const int held = static_cast<int>(std::strlen(m_szInput));
    if (m_nLength < 0 || m_nLength > held)
        m_nLength = held;
    m_nShownLength = m_nLength;
    // Each opening starts in lower case with a password hidden, whatever the last use of the
    // object left behind.
    m_bLowerCase = 1;
    m_bShowPassword = 0;
}

CRect CKeybDlg::PopupRect() const {
    return CRect(KEYB_X, KEYB_Y, KEYB_X + KEYB_WIDTH, KEYB_Y + KEYB_HEIGHT);
}

void CKeybDlg::CreateFace(CDC* dc) {
    LoadBitmaps(dc);
}

void CKeybDlg::PlaceControls() {
    for (const LayoutRow& row : kLayout.rows) {
        // Rows for the background, the input field and the blank cells have no key and are
        // skipped.
        CCeTranspButtonST* key = row.keyId ? Key(row.keyId) : nullptr;
        if (!key || !key->m_hWnd)
            continue;
        const KeyDef& def = kKeys[KeyIndex(row.keyId)];
        key->MoveWindow(row.x, row.y, row.width, row.height);
        key->ShowWindow(SW_SHOW);
        key->DrawBorder(FALSE);
        // The arguments 1 and 0 stand for lower case and hidden, the state FitPopup sets; the two
        // places must agree or the captions start out wrong.
        key->SetText(Caption(def, 1, 0));
        key->SetBkMemBmp(&sm_pTheBitmapBase);
        key->SetFontSize(def.font, TRUE);
    }
    // This must come before the mode loop, which only ever disables. Numeric mode therefore turns
    // the Show key off again, even for a password.
    EnableKey(IDC_KEYB_SHW, m_bPassword ? TRUE : FALSE);
    for (const KeyDef& def : kKeys) {
        if (m_bNumeric && def.letterOrSymbol)
            EnableKey(def.id, FALSE);
        if (m_bRestricted && def.restricted)
            EnableKey(def.id, FALSE);
    }
}

// A hidden password gives one asterisk per character in the buffer and a shown one its whole text.
// Other input is cut to m_nShownLength.
CString CKeybDlg::InputLine() const {
    CString line;
    if (m_bPassword && !m_bShowPassword) {
        const int n = static_cast<int>(std::strlen(m_szInput));
        for (int i = 0; i < n; ++i)
            line += L"*";
        return line;
    }
    const int n = m_bPassword ? static_cast<int>(std::strlen(m_szInput)) : m_nShownLength;
    // The test for the terminator ends the line early if m_nShownLength runs past the text.
    for (int i = 0; i < n && m_szInput[i]; ++i)
        line += static_cast<wchar_t>(static_cast<unsigned char>(m_szInput[i]));
    return line;
}

void CKeybDlg::PaintFace(HDC paint) {
    // Nothing is drawn until LoadBitmaps has produced both bitmaps.
    if (!sm_pTheBitmapBase || !sm_pWorkBitmap)
        return;
    sm_pWorkBitmap->Select();
    HDC work = sm_pWorkBitmap->GetMemDC();
    // Copying the clean face first wipes the text of the previous paint; otherwise deleted
    // characters would stay visible.
    CFacePainter::AtOwnPlace(work, sm_pTheBitmapBase, false);
    DrawTextBlue(work, 18, 20, 18, m_strPrompt + L":");
    DrawTextWhite(work, 20, 57, 20, InputLine());
    sm_pWorkBitmap->DeSelect();
    // The finished picture goes to the screen in one copy, so the field is not seen empty between
    // two paints.
    CFacePainter::AtOwnPlace(paint, sm_pWorkBitmap, false);
    CDC::DeleteTempMap();
    CGdiObject::DeleteTempMap();
}

// Looks at the current case only: "1" gives 1079 in lower case and 0 in upper case, where that key
// types "!". It does not check whether the key is enabled.
int CKeybDlg::KeyFor(char ch) const {
    for (const KeyDef& def : kKeys) {
        if (def.kind != KeyKind::Char && def.kind != KeyKind::Space)
            continue;
        if ((m_bLowerCase ? def.lower : def.upper) == ch)
            return def.id;
    }
    return 0;
}

void CKeybDlg::AddChar(char ch) {
    // Both limits apply, so an m_nMaxLength above the buffer cannot overrun it. At 35 characters
    // the terminator takes the last of the 36 elements. A character over the limit is dropped.
    if (m_nLength < m_nMaxLength && m_nLength < KEYB_INPUT_CHARS) {
        m_szInput[m_nLength] = ch;
        ++m_nLength;
        ++m_nShownLength;
        m_szInput[m_nLength] = 0;
    }
    Invalidate(TRUE);
}

// Changes the captions of character keys and of the Case key itself. The text already typed stays
// as it is.
void CKeybDlg::SetCase(int lower) {
    m_bLowerCase = lower;
    for (int i = 0; i < KEYB_KEY_COUNT; ++i) {
        if ((kKeys[i].kind == KeyKind::Char || kKeys[i].kind == KeyKind::Case) && m_btnKeys[i].m_hWnd)
            m_btnKeys[i].SetText(Caption(kKeys[i], lower, m_bShowPassword));
    }
    // Returning to lower case enables these three keys without asking the other modes. That works
    // because none of them is marked letterOrSymbol or restricted in the key table; a key added to
    // the list must meet the same condition.
    if (m_bRestricted)
        for (int id : kUpperRestricted)
            EnableKey(id, lower ? TRUE : FALSE);
}

void CKeybDlg::OnKey(UINT id) {
    const int i = KeyIndex(static_cast<int>(id));
    // The message map passes on the whole range from 1000 to 1999, so an id without a key is
    // dropped here before the beep.
    if (i < 0)
        return;
    const KeyDef& def = kKeys[i];
    BuzzerBeep();
    switch (def.kind) {
    case KeyKind::Ok:
        // The typed text stays in m_szInput, where the opener reads it.
        OnOK();
        return;
    case KeyKind::Cancel:
        OnCancel();
        return;
    case KeyKind::Backspace:
        // On empty input the length stays at 0, so the index below cannot become negative.
        if (m_nLength > 0) {
            --m_nLength;
            --m_nShownLength;
            m_szInput[m_nLength] = 0;
        }
        Invalidate(TRUE);
        return;
    case KeyKind::Clear:
        m_nLength = 0;
        m_nShownLength = 0;
        // Clears the whole buffer, not just its first byte, so no characters of an earlier
        // password remain in it.
        std::memset(m_szInput, 0, sizeof m_szInput);
        Invalidate(TRUE);
        return;
    case KeyKind::Case:
        // No repaint of the input line is asked for, since only key captions and enabled states
        // change.
        SetCase(!m_bLowerCase);
        return;
    case KeyKind::Show:
        m_bShowPassword = !m_bShowPassword;
        m_btnKeys[i].SetText(Caption(def, m_bLowerCase, m_bShowPassword));
        Invalidate(TRUE);
        return;
    case KeyKind::Space:
    case KeyKind::Char:
        // Space has the same character in both columns, so it needs no case of its own.
        AddChar(m_bLowerCase ? def.lower : def.upper);
        return;
    }
}
