#include "widgets/membmp.h"

#include <atomic>

#include "platform/ui/resource.h"
#include "core/trace.h"

// The companion programs' build writes no trace lines.
#define MEMBMP_TRACE(...)                                                                                              \
    do {                                                                                                               \
        if (!IsCompanionBuild())                                                                                       \
            Trace(__VA_ARGS__);                                                                                        \
    } while (0)

namespace {
std::atomic<int> g_serial{0};
std::atomic<bool> g_companion{false};
}  // namespace

void SetCompanionBuild(bool on) {
    g_companion.store(on, std::memory_order_relaxed);
}
bool IsCompanionBuild() {
    return g_companion.load(std::memory_order_relaxed);
}

namespace {
// The library of a picture: true only for the picture catalogue's libraries
// in "\Flash" (and the splash library of the companion programs); any other
// id names "UNKNOWN", which is never loaded.
bool PictureLibraryPath(int id, CString* out) {
    if (IsCompanionBuild() && id == BITMAP_SPLASH_ID) {
        *out = L"\\Flash\\OstrelPIDHMI.dll";
        return true;
    }
    const BitmapCatalogEntry* row = FindBitmapCatalogEntry(id);
    if (!row || row->library > 3) {
        *out = L"UNKNOWN";
        return false;
    }
    out->Format(L"\\Flash\\OstrelBmps%u.dll", static_cast<unsigned>(row->library));
    return true;
}

// A picture its library carries damaged is drawn black: said once per
// picture, not at every bitmap made of it.
std::atomic<bool> g_damagedTraced[BITMAP_CATALOG_ROWS];

void TraceDamagedPicture(const CString& path, int id) {
    const BitmapCatalogEntry* row = FindBitmapCatalogEntry(id);
    if (!row || IsCompanionBuild() || !TraceReachesFile())
        return;
    if (!g_damagedTraced[row - BitmapCatalog].exchange(true, std::memory_order_relaxed))
        Trace("[CMemBmp::CreateMemBitmap][DAMAGED_PICTURE][%S][%d][black picture]", static_cast<LPCTSTR>(path), id);
}
}  // namespace

void GetBitmapDllName(int id, CString* out) {
    if (out)
        PictureLibraryPath(id, out);
}

CMemBmp::CMemBmp() : m_nSerial(g_serial.fetch_add(1, std::memory_order_relaxed)) {}

CMemBmp::~CMemBmp() {
    DeleteMemBitmap();
}

void CMemBmp::Select() {
    if (m_hPrevious || !m_hMemDC || !m_hBitmap)
        return;
    m_hPrevious = ::SelectObject(m_hMemDC, m_hBitmap);
}

void CMemBmp::DeSelect() {
    if (!m_hPrevious)
        return;
    ::SelectObject(m_hMemDC, m_hPrevious);
    m_hPrevious = nullptr;
}

void CMemBmp::DeleteTempMap() {
    CDC::DeleteTempMap();
    CGdiObject::DeleteTempMap();
}

void CMemBmp::CreateMemBitmap(CDC* dc, int id, int width, int height) {
    CreateMemBitmap(dc, id, 0, 0, width, height);
}

namespace {

// Whether a bitmap compatible with dc would have the picture's format, and the
// picture is width x height.
bool IsColourPictureOfSize(HBITMAP picture, CDC* dc, int width, int height) {
    BITMAP info{};
    if (::GetObject(picture, sizeof(info), &info) != sizeof(info) || info.bmWidth != width || info.bmHeight != height ||
        info.bmBitsPixel == 1)
        return false;
    HBITMAP probe = ::CreateCompatibleBitmap(dc ? dc->GetSafeHdc() : nullptr, 1, 1);
    BITMAP probeInfo{};
    const bool colour = probe && ::GetObject(probe, sizeof(probeInfo), &probeInfo) == sizeof(probeInfo) &&
                        probeInfo.bmBitsPixel == info.bmBitsPixel;
    if (probe)
        ::DeleteObject(probe);
    return colour;
}

}  // namespace

void CMemBmp::CreateMemBitmap(CDC* dc, int id, int x, int y, int width, int height) {
    DeleteMemBitmap();  // a second call replaces the first picture instead of leaking it
    m_nX = x;
    m_nY = y;
    m_nWidth = width;
    m_nHeight = height;
    m_pMemDC = new CDC;
    if (!m_pMemDC->CreateCompatibleDC(dc))
        MEMBMP_TRACE("[CMemBmp::CreateMemBitmap][ERROR][CreateCompatibleDC][bitmap00]");
    m_hMemDC = m_pMemDC->GetSafeHdc();
    if (!m_hMemDC)
        MEMBMP_TRACE("[CMemBmp::CreateMemBitmap][ERROR][CreateCompatibleDC][bitmap0]");

    HBITMAP picture = nullptr;
    bool damaged = false;
    CString path;
    const bool known = PictureLibraryPath(id, &path);
    if (!known) {
        MEMBMP_TRACE("[DLL %S not found!]", static_cast<LPCTSTR>(path));
    } else {
        PictureLibrary lib(path);  // opened for this one picture
        if (lib.Loaded()) {
            if (IsCompanionBuild() && id == BITMAP_SPLASH_ID)
                picture = lib.LoadBitmap(L"IDB_BITMAP_SPLASH");
            else
                picture = lib.LoadBitmap(static_cast<std::uint32_t>(id), &damaged);
        } else {
            MEMBMP_TRACE("[DLL %S not found!]", static_cast<LPCTSTR>(path));
        }
    }
    if (damaged)
        TraceDamagedPicture(path, id);

    // A picture of the size asked for, where the caller's DC makes colour
    // bitmaps, is the bitmap itself: no second full-size copy is made while
    // the picture is taken in.
    if (picture && IsColourPictureOfSize(picture, dc, width, height)) {
        m_hBitmap = picture;
        return;
    }

    // Compatible with the caller's DC, so the picture has the screen's format.
    m_hBitmap = ::CreateCompatibleBitmap(dc ? dc->GetSafeHdc() : nullptr, width, height);
    if (!m_hBitmap)
        MEMBMP_TRACE("[CMemBmp::CreateMemBitmap][ERROR][CreateCompatibleBitmap][bitmap0]");
    if (!picture)
        return;
    HGDIOBJ previous = m_hMemDC && m_hBitmap ? ::SelectObject(m_hMemDC, m_hBitmap) : nullptr;
    HDC second = ::CreateCompatibleDC(dc ? dc->GetSafeHdc() : nullptr);
    if (!second)
        MEMBMP_TRACE("[CMemBmp::CreateMemBitmap][ERROR][CreateCompatibleDC][bitmap01]");
    if (second && m_hMemDC && m_hBitmap) {
        HGDIOBJ old = ::SelectObject(second, picture);
        // The bitmap keeps the size asked for: a larger picture is cut, a
        // smaller one leaves the rest as created.
        ::BitBlt(m_hMemDC, 0, 0, width, height, second, 0, 0, SRCCOPY);
        ::SelectObject(second, old);
    }
    if (second)
        ::DeleteDC(second);
    ::DeleteObject(picture);
    DeleteTempMap();
    if (previous)
        ::SelectObject(m_hMemDC, previous);
}

void CMemBmp::DeleteMemBitmap() {
    if (!m_pMemDC && !m_hBitmap)
        return;
    DeSelect();
    delete m_pMemDC;  // deletes the memory DC
    m_pMemDC = nullptr;
    m_hMemDC = nullptr;
    if (m_hBitmap)
        ::DeleteObject(m_hBitmap);
    m_hBitmap = nullptr;
    DeleteTempMap();
}

void CMemBmp::Copy(HDC hdc, int x, int y, int w, int h, int sx, int sy) {
    if (!m_hMemDC || !m_hBitmap)
        return;
    HGDIOBJ old = m_hPrevious ? nullptr : ::SelectObject(m_hMemDC, m_hBitmap);
    ::BitBlt(hdc, x, y, w, h, m_hMemDC, sx, sy, SRCCOPY);
    if (old)
        ::SelectObject(m_hMemDC, old);
}

void CMemBmp::Keyed(HDC hdc, int x, int y, int w, int h, int sx, int sy) {
    if (!m_hMemDC || !m_hBitmap)
        return;
    HGDIOBJ old = m_hPrevious ? nullptr : ::SelectObject(m_hMemDC, m_hBitmap);
    const COLORREF key = ::GetPixel(m_hMemDC, 0, 0);  // read at every call
    ::TransparentBlt(hdc, x, y, w, h, m_hMemDC, sx, sy, w, h, key);
    if (old)
        ::SelectObject(m_hMemDC, old);
}

void CMemBmp::Draw(HDC hdc) {
    Copy(hdc, m_nX, m_nY, m_nWidth, m_nHeight, 0, 0);
}
void CMemBmp::Draw2(HDC hdc, int x, int y) {
    Copy(hdc, x, y, m_nWidth, m_nHeight, 0, 0);
}
void CMemBmp::Draw3(HDC hdc, RECT src) {
    Copy(hdc, 0, 0, src.right - src.left, src.bottom - src.top, src.left, src.top);
}

void CMemBmp::DrawStretched(HDC hdc, int w, int h) {
    if (!m_hMemDC || !m_hBitmap)
        return;
    HGDIOBJ old = m_hPrevious ? nullptr : ::SelectObject(m_hMemDC, m_hBitmap);
    ::StretchBlt(hdc, 0, 0, w, h, m_hMemDC, 0, 0, m_nWidth, m_nHeight, SRCCOPY);
    if (old)
        ::SelectObject(m_hMemDC, old);
}

void CMemBmp::DrawTransp(HDC hdc) {
    Keyed(hdc, m_nX, m_nY, m_nWidth, m_nHeight, 0, 0);
}
void CMemBmp::DrawTransp2(HDC hdc, int x, int y) {
    Keyed(hdc, x, y, m_nWidth, m_nHeight, 0, 0);
}
void CMemBmp::DrawTransp2a(HDC hdc, int x, int y, int w, int h) {
    Keyed(hdc, x, y, w, h, 0, 0);
}
void CMemBmp::DrawTransp3(HDC hdc, RECT dst, RECT src) {
    Keyed(hdc, dst.left, dst.top, dst.right - dst.left, dst.bottom - dst.top, src.left, src.top);
}
