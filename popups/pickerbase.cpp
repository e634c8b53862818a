/*
 * Provides the drawing resources and helpers that popups have in common. The shared pictures are
 * loaded once into a static set and published through atomic slot pointers, which the drawing
 * functions read without a lock. Each instance also owns a back buffer, and the placing functions
 * connect buttons to it as their background. The title functions wrap, measure and draw with the
 * same line breaking, so a title that was measured to fit is drawn with the same lines.
 */
#include "popups/pickerbase.h"

#include <mutex>

#include "widgets/facepainter.h"
#include "platform/ui/window.h"
#include "widgets/textdraw.h"
#include "widgets/transpbutton.h"

// Row n describes slot n, so the order must follow PickerBitmapSlot. An id that appears twice
// gives two separate pictures.
const PickerBitmapRow PickerBitmapTable[PICKER_BMP_COUNT] = {
    {10300, 692, 293}, {10304, 44, 44},  {10303, 44, 44},  {10227, 35, 37},  {10228, 35, 37},  {10227, 35, 37},
    {10228, 35, 37},   {10231, 57, 40},  {10232, 57, 40},  {10310, 166, 38}, {10311, 166, 38}, {10325, 250, 38},
    {10326, 250, 38},  {10327, 300, 38}, {10328, 300, 38}, {10302, 44, 44},  {10225, 45, 45},  {10224, 45, 45},
};

std::atomic<int> CPickerBase::sm_nInstances{0};
std::atomic<bool> CPickerBase::sm_bBitmapsLoaded{false};

namespace {

// The shared set: built empty on first use, released at program exit.
CMemBmp* SharedSet() {
    // A local static is built by the first caller while other threads wait.
    static CMemBmp set[PICKER_BMP_COUNT];
    return set;
}

// Slot pointers, null until the set is loaded.
std::atomic<CMemBmp*> g_slots[PICKER_BMP_COUNT] = {};

std::once_flag g_loadOnce;

// The circle on every radio face, in the face's pixels: the control the
// operator sees, which the row's label keeps clear of.
constexpr RECT kRadioCircle{5, 9, 25, 29};

// Relies on the six radio slots being consecutive in the enum, 9 to 14.
bool IsRadioFace(int slot) {
    return slot >= PICKER_BMP_RADIO_OFF_166 && slot <= PICKER_BMP_RADIO_ON_300;
}

}  // namespace

CPickerBase::CPickerBase() {
    // Relaxed order is enough because the count guards no other data.
    sm_nInstances.fetch_add(1, std::memory_order_relaxed);
}

CPickerBase::~CPickerBase() {
    DeleteBackBuffer();
    // The pictures stay until program exit: another thread may be drawing one.
    if (sm_nInstances.fetch_sub(1, std::memory_order_acq_rel) == 1)
        sm_bBitmapsLoaded.store(false, std::memory_order_release);
}

// The flag is a quick way out. When it is clear, call_once makes a second thread wait until the
// first has loaded the set, and does nothing once the loading is done.
void CPickerBase::LoadBitmaps(CDC* dc) {
    if (sm_bBitmapsLoaded.load(std::memory_order_acquire))
        return;
    std::call_once(g_loadOnce, [dc] {
        CMemBmp* set = SharedSet();
        for (int n = 0; n < PICKER_BMP_COUNT; ++n) {
            const PickerBitmapRow& def = PickerBitmapTable[n];
            set[n].CreateMemBitmap(dc, def.id, def.width, def.height);
            // Selected for good: drawing it never selects or deselects again.
            set[n].Select();
            // The pointer is published only after the picture is created and selected, so a thread
            // that reads a non-null pointer with acquire order sees a finished picture.
            g_slots[n].store(&set[n], std::memory_order_release);
        }
    });
    // Set outside call_once, because the last popup's destructor clears the flag and the next
    // opening has to raise it again without reloading.
    sm_bBitmapsLoaded.store(true, std::memory_order_release);
}

void CPickerBase::CreateBitmaps(CDC* dc, int width, int height) {
    LoadBitmaps(dc);
    CreateBackBuffer(dc, width, height);
}

// An existing buffer is kept even when the size differs; a new size needs DeleteBackBuffer first.
void CPickerBase::CreateBackBuffer(CDC* dc, int width, int height) {
    if (m_pBackBmp)
        return;
    m_pBackBmp = new CMemBmp;
    m_pBackBmp->CreateMemBitmap(dc, PickerBitmapTable[PICKER_BMP_BACKGROUND].id, width, height);
}

void CPickerBase::DeleteBackBuffer() {
    delete m_pBackBmp;
    // Cleared so that CreateBackBuffer can make a new buffer and a second delete does nothing.
    m_pBackBmp = nullptr;
}

void CPickerBase::PlaceCloseButton(CCeTranspButtonST& button, int x, int y) {
    if (!button.m_hWnd)
        return;
    button.MoveWindow(x, y, PICKER_CLOSE_SIZE, PICKER_CLOSE_SIZE);
    button.ShowWindow(SW_SHOW);
    button.SetText(L"");
    // The button gets the address of the pointer, not the bitmap: controls may be placed before
    // CreateFace has made the buffer. The popup object must therefore live as long as the button
    // uses it.
    button.SetBkMemBmp(&m_pBackBmp);
    button.SetFontSize(PICKER_BUTTON_FONT, TRUE);
}

void CPickerBase::PlaceRowButton(CCeTranspButtonST& button, int x, int y, LPCTSTR label, int width, int height) {
    if (!button.m_hWnd)
        return;
    button.MoveWindow(x, y, width, height);
    button.ShowWindow(SW_SHOW);
    button.SetText(label);
    button.SetBkMemBmp(&m_pBackBmp);
    button.SetFontSize(PICKER_BUTTON_FONT, TRUE);
}

CMemBmp* CPickerBase::SharedBitmap(int slot) {
    if (slot < 0 || slot >= PICKER_BMP_COUNT)
        return nullptr;
    return g_slots[slot].load(std::memory_order_acquire);
}

void CPickerBase::DrawSharedTransp(int slot, HDC dc, int x, int y) {
    CMemBmp* bmp = SharedBitmap(slot);
    CFacePainter::Keyed(dc, bmp, x, y);
    // The circle is reported at its place on the target: a radio face drawn at (25, 71) gives the
    // rectangle (30, 80) to (50, 100).
    if (bmp && IsRadioFace(slot))
        ui::NoteControlPicture(
            dc, RECT{x + kRadioCircle.left, y + kRadioCircle.top, x + kRadioCircle.right, y + kRadioCircle.bottom});
}

void CPickerBase::DrawValueField(HDC dc, const RECT& r) {
    HBRUSH rim = ::CreateSolidBrush(RGB(0x90, 0xA4, 0xAE));
    HBRUSH inside = ::CreateSolidBrush(RGB(0x22, 0x31, 0x3F));
    ::FillRect(dc, &r, rim);
    // The rim is what stays visible of the first fill, 2 pixels on every side.
    const RECT in{r.left + 2, r.top + 2, r.right - 2, r.bottom - 2};
    ::FillRect(dc, &in, inside);
    ::DeleteObject(inside);
    ::DeleteObject(rim);
}

void CPickerBase::DrawSharedBackground(HDC dc, int width, int height) {
    CFacePainter::Stretched(dc, SharedBitmap(PICKER_BMP_BACKGROUND), width, height);
}

std::vector<CString> CPickerBase::TitleLines(const CString& title, int width) {
    if (width <= 0)
        return {title + L":"};
    // The colon is added before wrapping, so its width counts towards the last line.
    return WrapToWidth(title + L":", PICKER_TITLE_HEIGHT, 0, width);
}

bool CPickerBase::TitleFits(const CString& title, int width) {
    const std::vector<CString> lines = TitleLines(title, width);
    if (lines.size() > 2)
        return false;
    // Two lines may still be too wide, since a word that cannot be broken stands on a line of its
    // own.
    for (const CString& line : lines)
        if (TextWidth(PICKER_TITLE_HEIGHT, 0, line) > width)
            return false;
    return true;
}

void CPickerBase::DrawTitle(HDC dc, int x, int width) const {
    const std::vector<CString> lines = TitleLines(m_strTitle, width);
    // A single line sits halfway between the two line positions, 18 and 38.
    int y = lines.size() == 1 ? 28 : 18;
    for (const CString& line : lines) {
        DrawTextBlue(dc, x, y, PICKER_TITLE_HEIGHT, line);
        y += 20;
    }
}
