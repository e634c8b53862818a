// CPickerBase: the second base of every popup (pickers, editors, the message
// and question popups) and a member of the main screen.
//
// It holds what the popups share:
// - the title and the 32-bit value that the opener hands in and takes back,
//   and the page counters of the popups that page through a list;
// - the popup's back buffer (a CMemBmp of the popup's size, made from the
//   keyboard background), into which the whole face is composed before it
//   reaches the screen in one blit;
// - the process-wide set of 18 shared skin pictures (SharedBitmap), loaded
//   when the first popup opens, kept from then on and drawn by every popup.
//
// Threads: popups run on the user-interface thread and on the popup thread,
// so the instance count is atomic, and the shared set is loaded exactly once
// (whichever thread comes first) and never re-created over live handles.
// Each shared picture stays selected into its own memory DC for the life of
// the process: drawing one only reads it and changes no selection, so two
// threads may draw the same picture at the same time.
//
// The popup contract (every opener follows it):
//   create the popup object; set m_strTitle, m_nValue (the current value)
//   and the popup's own inputs; OpenPopup (popups/popupservice.h); on IDOK
//   m_nValue (or the popup's named outputs) holds the choice, on IDCANCEL
//   the operator closed it; then destroy the popup.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/cstring.h"
#include "platform/ui/wndobjects.h"
#include "widgets/membmp.h"

class CCeTranspButtonST;

// Control ids shared by all popups.
constexpr int IDC_POPUP_OK = 1046;      // ends the popup with IDOK, m_nValue as the controls set it
constexpr int IDC_POPUP_CANCEL = 1047;  // the close button: ends the popup with IDCANCEL

// Slots of the shared set.
enum PickerBitmapSlot : int {
    PICKER_BMP_BACKGROUND = 0,  // KEYB_BACKGROUND_692x293, stretched over every popup
    PICKER_BMP_OK = 1,          // KEYB_BUTTON_OK_44x44
    PICKER_BMP_CANCEL = 2,      // KEYB_BUTTON_CANCEL_44x44, the close button's face
    PICKER_BMP_PREV_PAGE = 3,   // BUTTON_PREV_PAGE_35x37, the device pickers' page arrows
    PICKER_BMP_NEXT_PAGE = 4,   // BUTTON_NEXT_PAGE_35x37
    PICKER_BMP_PREV_PAGE2 = 5,  // second copies, used by the value editor
    PICKER_BMP_NEXT_PAGE2 = 6,
    PICKER_BMP_UP = 7,    // BUTTON_UP_57x40, the clock setting's steps
    PICKER_BMP_DOWN = 8,  // BUTTON_DOWN_57x40
    PICKER_BMP_RADIO_OFF_166 = 9,
    PICKER_BMP_RADIO_ON_166 = 10,
    PICKER_BMP_RADIO_OFF_250 = 11,
    PICKER_BMP_RADIO_ON_250 = 12,
    PICKER_BMP_RADIO_OFF_300 = 13,
    PICKER_BMP_RADIO_ON_300 = 14,
    PICKER_BMP_KEY_FRAME = 15,     // KEYB_BUTTON_KADER_44x44
    PICKER_BMP_ICON_ERROR = 16,    // ICON_ERROR_45x45, the message popup
    PICKER_BMP_ICON_WARNING = 17,  // ICON_WARNING_YELLOW_45x45, the question popup
    PICKER_BMP_COUNT = 18,
};

// The picture id and size of each slot.
struct PickerBitmapRow {
    int id;
    int width;
    int height;
};
extern const PickerBitmapRow PickerBitmapTable[PICKER_BMP_COUNT];

// The popup title style: 18 pixels, normal weight, blue, wrapped at blanks
// to the width it has (PICKER_TITLE_WRAP: wrapped, 0: on one line).
constexpr int PICKER_TITLE_WRAP = 24;
constexpr int PICKER_TITLE_HEIGHT = 18;
// The room of a 300-pixel popup's title: from x 25 to its close button at
// x 245, with a gap before it.
constexpr int PICKER_TITLE_WIDTH = 212;
constexpr int PICKER_BUTTON_FONT = 18;
constexpr int PICKER_CLOSE_SIZE = 44;
constexpr int PICKER_ROW_WIDTH = 250;
constexpr int PICKER_ROW_HEIGHT = 38;

class CPickerBase {
public:
    CPickerBase();
    virtual ~CPickerBase();
    CPickerBase(const CPickerBase&) = delete;
    CPickerBase& operator=(const CPickerBase&) = delete;

    // Loads the shared set once per process (dc: any drawing context, may be null).
    static void LoadBitmaps(CDC* dc);
    // LoadBitmaps, then CreateBackBuffer.
    void CreateBitmaps(CDC* dc, int width, int height);
    // A back buffer of width x height from the keyboard background; nothing when one exists.
    void CreateBackBuffer(CDC* dc, int width, int height);
    void DeleteBackBuffer();

    // The close button: (x, y) at 44 x 44, shown, no text, the back buffer as
    // its background, font 18 bold.
    void PlaceCloseButton(CCeTranspButtonST& button, int x, int y);
    // A row: (x, y) at width x height, shown, the label, the back buffer as
    // its background, font 18 bold.
    void PlaceRowButton(CCeTranspButtonST& button, int x, int y, LPCTSTR label, int width = PICKER_ROW_WIDTH,
                        int height = PICKER_ROW_HEIGHT);

    // A shared picture, or null before the set is loaded.
    static CMemBmp* SharedBitmap(int slot);
    // Draws a shared picture keyed on its top-left pixel; nothing for an empty slot.
    static void DrawSharedTransp(int slot, HDC dc, int x, int y);
    // Draws the shared background stretched to width x height.
    static void DrawSharedBackground(HDC dc, int width, int height);
    // A dark field (with a light rim) for a value drawn in white or yellow:
    // such texts do not read on the light popup face.
    static void DrawValueField(HDC dc, const RECT& r);
    // The title's lines, ":" after the last: wrapped at blanks to lines no
    // wider than width pixels (a word wider than that stands alone); width 0:
    // one line however long.
    static std::vector<CString> TitleLines(const CString& title, int width);
    // The title's lines fit width: two lines at most, none wider than it.
    static bool TitleFits(const CString& title, int width);
    // The popup title: TitleLines at (x, 18) and (x, 38), or one line at (x, 28).
    void DrawTitle(HDC dc, int x = 25, int width = PICKER_TITLE_WIDTH) const;

    static int Instances() { return sm_nInstances.load(std::memory_order_relaxed); }
    static bool BitmapsLoaded() { return sm_bBitmapsLoaded.load(std::memory_order_acquire); }

    CMemBmp* m_pBackBmp = nullptr;  // owned; null until CreateBackBuffer
    CString m_strTitle;
    int32_t m_nValue = 0;  // in: the current value; out: the choice (valid after IDOK)
    int32_t m_nPage = 1;
    int32_t m_nPageCount = 1;

protected:
    // Process-wide: a read-only cache of the program's pictures, drawn by every picker wherever it opens.
    static std::atomic<int> sm_nInstances;
    static std::atomic<bool> sm_bBitmapsLoaded;
};
