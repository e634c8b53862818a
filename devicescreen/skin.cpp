// The pictures that the device screens of one owner share, loaded by the
// first of its screens that opens, the layout table that places every key and
// face, and the placing of the keys over the layers.
#include "devicescreen/infosettingsdlg.h"

#include <algorithm>
#include <iterator>
#include <mutex>

#include "platform/memory.h"
#include "widgets/facepainter.h"
#include "widgets/paint_nesting.h"

// clang-format off
const DeviceLayoutEntry DeviceLayout[DEVICE_LAYOUT_ROWS] = {
    {0, 0, 800, 480, 10000},    // BACKGROUND_800x480, merged into the skin
    {0, 0, 800, 72, 10001},     // UPPER_BEAM_800x72, merged
    {0, 9, 800, 63, 10002},     // TAB_BACK_GRAY_800x63, merged
    {0, 0, 800, 480, 10200},    // DEVICE_BACKGROUND_800x480, merged
    {5, 12, 125, 55, 0},        // Information tab
    {130, 12, 100, 55, 0},      // Graphics tab
    {230, 12, 125, 55, 0},      // Action log tab
    {355, 12, 125, 55, 0},      // Data log tab
    {480, 12, 125, 55, 0},      // Maintenance tab
    {742, 14, 51, 51, 10208},   // Home: BUTTON_HOME_BLUE_51x51, merged
    {457, 82, 45, 45, 10214},   // Standby (panel): DEVICE_BUTTON_STANDBY_45x45
    {512, 82, 45, 45, 10217},   // Run (panel): DEVICE_BUTTON_RUN_45x45
    {512, 82, 45, 45, 10214},   // Standby_Run (devices)
    {567, 82, 45, 45, 10219},   // Settings: DEVICE_BUTTON_SETTINGS_45x45
    {567, 82, 42, 41, 10218},   // Settings key in settings mode: DEVICE_BUTTON_INFO_42x41
    {617, 75, 40, 57, 10329},   // PrevPage: BUTTON_PREV_PAGE_40x57
    {657, 75, 80, 60, 10239},   // PageNr: EDIT_BOX_80x60
    {740, 75, 40, 57, 10330},   // NextPage: BUTTON_NEXT_PAGE_40x57
    {7, 140, 302, 332, 0},      // PrevPageBig: left half of the page area
    {310, 140, 402, 332, 0},    // NextPageBig: right part of the page area
    {335, 142, 45, 45, 10230},  // Action0-5: BUTTON_EDIT_45x45
    {335, 197, 45, 45, 10230},
    {335, 252, 45, 45, 10230},
    {335, 307, 45, 45, 10230},
    {335, 362, 45, 45, 10230},
    {335, 417, 45, 45, 10230},
    {735, 142, 45, 45, 10230},  // Edit0-5: BUTTON_EDIT_45x45
    {735, 197, 45, 45, 10230},
    {735, 252, 45, 45, 10230},
    {735, 307, 45, 45, 10230},
    {735, 362, 45, 45, 10230},
    {735, 417, 45, 45, 10230},
    {25, 150, 755, 277, 0},     // the chart-area key
};

const DevPictureEntry DevPictureTable[DEVPIC_COUNT] = {
    {10211, 51, 51},  {10212, 51, 51},                                      // Home yellow, red
    {10003, 125, 59}, {10004, 125, 59}, {10005, 100, 59}, {10006, 100, 59}, // tabs
    {10120, 45, 45},  {10114, 45, 45},  {10115, 45, 45},  {10116, 45, 45},  {10117, 45, 45},  // kind icons
    {10335, 49, 49},  {10336, 49, 49},  {10335, 49, 49},  {10336, 49, 49},  {10348, 49, 49},  {10338, 49, 49},
    {10331, 94, 49},  {10332, 94, 49},  {10331, 94, 49},  {10332, 94, 49},  {10347, 94, 49},  {10334, 94, 49},
    {10500, 45, 45},  {10242, 45, 45},  {10215, 45, 45},  {10243, 45, 45},  {10244, 45, 45},
    {10225, 45, 45},  {10224, 45, 45},  {10213, 45, 45},  {10216, 45, 45},  {10214, 45, 45},  {10217, 45, 45},
    {10233, 45, 45},  {10234, 45, 45},  {10235, 45, 45},  {10236, 45, 45},
    {10313, 755, 277}, {10314, 755, 277},
    {10322, 35, 260}, {10324, 35, 260}, {10346, 35, 260},
};
// clang-format on

namespace {

// A picture of the catalogue, or null when it could not be made.
CMemBmp* MakePicture(CDC* dc, int id, int x, int y, int width, int height) {
    auto* picture = new CMemBmp;
    picture->CreateMemBitmap(dc, id, x, y, width, height);
    if (!picture->GetBitmap() || !picture->GetMemDC()) {
        delete picture;
        return nullptr;
    }
    return picture;
}

template <class Picture> void DeletePicture(Picture*& picture) {
    delete picture;
    picture = nullptr;
}

// Where the key layer gets key faces (CInfoSettingsDlg::DrawButtons) and
// keys take their background from it: the tabs, the user level with Standby,
// Run, Settings and the page keys, and the columns of the Action and the edit
// keys. Elsewhere the screen shows the skin.
constexpr RECT FacePlaces[] = {
    {5, 12, 605, 71},
    {400, 75, 780, 135},
    {335, 142, 380, 462},
    {735, 142, 780, 462},
};

// Rows whose pictures live on only inside the skin, deleted in this order.
// The Home key's picture is drawn over the skin with the key faces.
constexpr int MergedRows[] = {ROW_DEVICE_BACKGROUND, ROW_TAB_BACK, ROW_UPPER_BEAM, ROW_BACKGROUND};

// The keys that lie over the page show what the screen draws under them,
// the others take their faces from the key layer.
bool OverThePage(int row) {
    return row == ROW_HOME || row == ROW_PAGE_NR || row == ROW_PREV_PAGE_BIG || row == ROW_NEXT_PAGE_BIG ||
           row == ROW_GRAPHICS_AREA;
}

// The Graphics tab's chart pictures, the largest after the full-screen
// layers: a screen that never shows the tab never makes them, and a device
// shows only one of the two.
bool MadeWhenFirstDrawn(int which) {
    return which == DEVPIC_GRAPHICS_COLUMNS || which == DEVPIC_GRAPHICS_NO_COLUMNS;
}

}  // namespace

DeviceScreenPictures::~DeviceScreenPictures() {
    // What a screen left (nothing is held before the pictures are loaded).
    std::lock_guard<std::mutex> lock(m_Lock);
    if (SharedBitmapsLoaded.load())
        FreeSharedBitmapsLocked();
}

void DeviceScreenPictures::ScreenMade() {
    m_nLiveCount.fetch_add(1, std::memory_order_relaxed);
}

void DeviceScreenPictures::ScreenGone() {
    if (m_nLiveCount.fetch_sub(1, std::memory_order_relaxed) == 1)
        FreeSharedBitmaps();
}

void DeviceScreenPictures::ScreenOpened() {
    m_nOpenCount.fetch_add(1, std::memory_order_relaxed);
}

void DeviceScreenPictures::ScreenClosed() {
    // The last open screen gives the pictures back; the next screen to open
    // makes them again.
    if (m_nOpenCount.fetch_sub(1, std::memory_order_relaxed) == 1)
        FreeSharedBitmapsWhenNoneOpen();
}

CMemBmp* DeviceScreenPictures::ChartPicture(int which) {
    if (which < 0 || which >= DEVPIC_COUNT)
        return nullptr;
    std::lock_guard<std::mutex> lock(m_Lock);
    if (!DevPictures[which] && SharedBitmapsLoaded.load()) {
        const DevPictureEntry& e = DevPictureTable[which];
        DevPictures[which] = MakePicture(nullptr, e.pictureId, 0, 0, e.width, e.height);
    }
    return DevPictures[which];
}

void DeviceScreenPictures::FreeChartPictures() {
    std::lock_guard<std::mutex> lock(m_Lock);
    for (int which = 0; which < DEVPIC_COUNT; ++which)
        if (MadeWhenFirstDrawn(which))
            DeletePicture(DevPictures[which]);
}

void DeviceScreenPictures::LoadSharedBitmaps(CDC* dc) {
    std::lock_guard<std::mutex> lock(m_Lock);
    if (SharedBitmapsLoaded.load())
        return;
    // The skin is composed over the background picture (that row is not
    // loaded a second time to be drawn over itself), kept as runs, and the
    // picture goes.
    CMemBmp* composed = MakePicture(dc, 10000, 0, 0, SCREEN_WIDTH, SCREEN_HEIGHT);
    for (int row = 0; row < DEVICE_LAYOUT_ROWS; ++row) {
        const DeviceLayoutEntry& e = DeviceLayout[row];
        if (e.pictureId != 0 && row != ROW_BACKGROUND)
            m_pLayoutPictures[row] = MakePicture(dc, e.pictureId, e.x, e.y, e.width, e.height);
    }
    for (int i = 0; i < DEVPIC_COUNT; ++i)
        if (!MadeWhenFirstDrawn(i))
            DevPictures[i] = MakePicture(dc, DevPictureTable[i].pictureId, 0, 0, DevPictureTable[i].width,
                                         DevPictureTable[i].height);
    if (composed) {
        PaintNestingScope nesting;
        composed->Select();
        HDC skin = composed->GetMemDC();
        DrawLayoutBitmap(skin, ROW_UPPER_BEAM, FALSE);
        DrawLayoutBitmap(skin, ROW_TAB_BACK, TRUE);
        DrawLayoutBitmap(skin, ROW_DEVICE_BACKGROUND, TRUE);
        DevSkin = new CSkinRuns;
        DevSkin->Keep(composed->GetBitmap()->surface);
        DevKeyLayer = new CKeyLayer;
        if (!DevKeyLayer->Make(skin, FacePlaces, static_cast<int>(std::size(FacePlaces))))
            DeletePicture(DevKeyLayer);
        composed->DeSelect();
        DeletePicture(composed);
        CMemBmp::DeleteTempMap();
        for (int row : MergedRows)
            DeletePicture(m_pLayoutPictures[row]);
        if (!DevKeyLayer)
            DeletePicture(DevSkin);
    }
    SharedBitmapsLoaded.store(1);
}

void DeviceScreenPictures::FreeSharedBitmapsWhenNoneOpen() {
    std::lock_guard<std::mutex> lock(m_Lock);
    if (m_nOpenCount.load(std::memory_order_relaxed) == 0)
        FreeSharedBitmapsLocked();
}

void DeviceScreenPictures::FreeSharedBitmaps() {
    std::lock_guard<std::mutex> lock(m_Lock);
    FreeSharedBitmapsLocked();
}

void DeviceScreenPictures::FreeSharedBitmapsLocked() {
    DeletePicture(DevKeyLayer);
    DeletePicture(DevSkin);
    for (auto& picture : DevPictures)
        DeletePicture(picture);
    for (auto& picture : m_pLayoutPictures)
        DeletePicture(picture);
    SharedBitmapsLoaded.store(0);
    // The small pictures lay in the heap: its freed pages go back now.
    ReleaseFreedMemory();
}

void CSkinRuns::Keep(const Surface& skin) {
    m_Runs.clear();
    m_RowStart.clear();
    m_nWidth = skin.width;
    for (int y = 0; y < skin.height; ++y) {
        m_RowStart.push_back(static_cast<std::uint32_t>(m_Runs.size()));
        const std::uint32_t* row = skin.Row(y);
        for (int x = 0; x < skin.width; ++x) {
            if (x > 0 && m_Runs.back().pixel == row[x])
                ++m_Runs.back().count;
            else
                m_Runs.push_back(Run{row[x], 1});
        }
    }
    m_RowStart.push_back(static_cast<std::uint32_t>(m_Runs.size()));
    m_Runs.shrink_to_fit();
    m_RowStart.shrink_to_fit();
}

void CSkinRuns::DecodeRow(int y, std::uint32_t* out) const {
    for (std::uint32_t r = m_RowStart[y]; r < m_RowStart[y + 1]; ++r)
        out = std::fill_n(out, m_Runs[r].count, m_Runs[r].pixel);
}

void CSkinRuns::Draw(HDC dst, const RECT& area) const {
    const int height = static_cast<int>(m_RowStart.size()) - 1;
    const RECT all{0, 0, m_nWidth, height};
    RECT r{};
    if (!dst || Empty() || !::IntersectRect(&r, &area, &all))
        return;
    // Through a band of rows at a time, copied as a picture is.
    constexpr int kBand = 16;
    const HDC band = ::CreateCompatibleDC(dst);
    const HBITMAP bitmap = band ? ::CreateCompatibleBitmap(dst, m_nWidth, kBand) : nullptr;
    if (bitmap) {
        const HGDIOBJ previous = ::SelectObject(band, bitmap);
        // The bands are one paint of the area, as one copy of the skin would
        // be: what was drawn there before is gone.
        ui::NoteAreaPainted(dst, r);
        for (int top = r.top; top < r.bottom; top += kBand) {
            const int rows = std::min<int>(kBand, r.bottom - top);
            for (int y = 0; y < rows; ++y)
                DecodeRow(top + y, bitmap->surface.WriteRow(y));
            ::BitBlt(dst, r.left, top, r.right - r.left, rows, band, r.left, 0, SRCCOPY);
        }
        ::SelectObject(band, previous);
        ::DeleteObject(bitmap);
    }
    if (band)
        ::DeleteDC(band);
}

COLORREF CSkinRuns::Pixel(int x, int y) const {
    if (Empty() || x < 0 || y < 0 || x >= m_nWidth || y + 1 >= static_cast<int>(m_RowStart.size()))
        return CLR_INVALID;
    int left = 0;
    for (std::uint32_t r = m_RowStart[y]; r < m_RowStart[y + 1]; ++r) {
        left += static_cast<int>(m_Runs[r].count);
        if (x < left)
            return PixelToColor(m_Runs[r].pixel);
    }
    return CLR_INVALID;
}

CKeyLayer::~CKeyLayer() {
    Clear();
}

bool CKeyLayer::Make(HDC like, const RECT* places, int count) {
    Clear();
    for (int i = 0; i < count; ++i) {
        const RECT& at = places[i];
        Part part;
        part.at = at;
        part.dc = ::CreateCompatibleDC(like);
        part.bitmap = part.dc ? ::CreateCompatibleBitmap(like, at.right - at.left, at.bottom - at.top) : nullptr;
        if (!part.bitmap) {
            if (part.dc)
                ::DeleteDC(part.dc);
            Clear();
            return false;
        }
        part.previous = ::SelectObject(part.dc, part.bitmap);
        ::SetWindowOrgEx(part.dc, at.left, at.top, nullptr);  // drawn in screen coordinates
        m_Parts.push_back(part);
    }
    return true;
}

int CKeyLayer::Holding(const RECT& r) const {
    for (int i = 0; i < Count(); ++i) {
        const RECT& at = m_Parts[i].at;
        if (r.left >= at.left && r.top >= at.top && r.right <= at.right && r.bottom <= at.bottom)
            return i;
    }
    return -1;
}

void CKeyLayer::Draw(HDC dst) const {
    for (const Part& part : m_Parts)
        ::BitBlt(dst, part.at.left, part.at.top, part.at.right - part.at.left, part.at.bottom - part.at.top, part.dc,
                 part.at.left, part.at.top, SRCCOPY);
}

COLORREF CKeyLayer::Pixel(int x, int y) const {
    for (const Part& part : m_Parts)
        if (x >= part.at.left && x < part.at.right && y >= part.at.top && y < part.at.bottom)
            return ::GetPixel(part.dc, x, y);
    return CLR_INVALID;
}

void CKeyLayer::Clear() {
    for (Part& part : m_Parts) {
        ::SelectObject(part.dc, part.previous);
        ::DeleteDC(part.dc);
        ::DeleteObject(part.bitmap);
    }
    m_Parts.clear();
}

void DeviceScreenPictures::DrawSkinAndKeys(HDC dc) const {
    if (!DevSkin || !DevKeyLayer)
        return;
    DevSkin->Draw(dc, RECT{0, 0, SCREEN_WIDTH, SCREEN_HEIGHT});
    DevKeyLayer->Draw(dc);
    DrawLayoutBitmap(dc, ROW_HOME, TRUE);  // no key face lies under it
}

void CInfoSettingsDlg::PlaceButton(CCeTranspButtonST& button, int row, const CString& caption, int fontHeight) {
    if (row >= 0 && row < DEVICE_LAYOUT_ROWS) {
        const DeviceLayoutEntry& e = DeviceLayout[row];
        button.SetWindowPos(nullptr, e.x, e.y, e.width, e.height, SWP_NOZORDER | SWP_SHOWWINDOW);
    }
    button.DrawBorder(FALSE, FALSE);
    button.SetText(caption);
    CKeyLayer* const keys = m_Pictures.DevKeyLayer;
    const int place = keys && row >= 0 && row < DEVICE_LAYOUT_ROWS
                          ? keys->Holding(RECT{DeviceLayout[row].x, DeviceLayout[row].y,
                                               DeviceLayout[row].x + DeviceLayout[row].width,
                                               DeviceLayout[row].y + DeviceLayout[row].height})
                          : -1;
    static CMemBmp* none = nullptr;  // never set
    if (OverThePage(row))
        button.SetBkFromOwner();
    else if (place >= 0)
        button.SetBk(keys->DC(place), keys->Bitmap(place));
    else
        button.SetBkMemBmp(&none);  // no pictures: the face is composed on black
    button.SetFontSize(fontHeight, FALSE);
}

void CInfoSettingsDlg::PlaceImageButton(CCeTranspButtonST& button, int row) {
    if (row >= 0 && row < DEVICE_LAYOUT_ROWS) {
        const DeviceLayoutEntry& e = DeviceLayout[row];
        button.SetWindowPos(nullptr, e.x, e.y, e.width, e.height, SWP_NOZORDER | SWP_SHOWWINDOW);
    }
    button.DrawBorder(FALSE, FALSE);
    button.SetText(L"");
    button.SetBkFromOwner();
}

void CInfoSettingsDlg::LoadSharedBitmaps(CDC* dc) {
    m_Pictures.LoadSharedBitmaps(dc);
}

void CInfoSettingsDlg::DrawLayoutBitmap(HDC dc, int row, BOOL transparent) {
    m_Pictures.DrawLayoutBitmap(dc, row, transparent);
}

void DeviceScreenPictures::DrawLayoutBitmap(HDC dc, int row, BOOL transparent) const {
    if (row < 0 || row >= DEVICE_LAYOUT_ROWS)
        return;
    const DeviceLayoutEntry& e = DeviceLayout[row];
    CFacePainter::Draw(dc, m_pLayoutPictures[row], e.x, e.y, transparent != FALSE);
}

CMemBmp* DeviceScreenPictures::LayoutPicture(int row) const {
    return row >= 0 && row < DEVICE_LAYOUT_ROWS ? m_pLayoutPictures[row] : nullptr;
}
