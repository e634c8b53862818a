#include "platform/ui/gdiobjects.h"

#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/ui/resource.h"

namespace {

// Set once the thread's temporary maps are gone (a plain flag outlives them).
thread_local bool t_tempMapsEnded = false;

// Set when FromHandle has put a wrapper in this thread's map of that kind
// since the last DeleteTempMap, and never once the maps are gone. Plain
// flags: DeleteTempMap runs after every message, and looking at them needs
// neither the maps' first-use guard nor the maps.
thread_local bool t_tempDcsUsed = false;
thread_local bool t_tempObjectsUsed = false;

// Temporary wrappers of raw handles, per thread, released by DeleteTempMap.
struct TempMaps {
    std::unordered_map<HDC, std::unique_ptr<CDC>> dcs;
    std::unordered_map<HGDIOBJ, std::unique_ptr<CGdiObject>> objects;
    ~TempMaps() {
        // Wrappers never own their handles.
        for (auto& [h, dc] : dcs)
            dc->Detach();
        for (auto& [h, obj] : objects)
            obj->Detach();
        t_tempMapsEnded = true;
        t_tempDcsUsed = t_tempObjectsUsed = false;
    }
};

TempMaps& Temp() {
    thread_local TempMaps maps;
    return maps;
}

// Wrappers asked for after the thread's maps are gone (static objects
// drawing or releasing pictures at program end) live in one map that is
// never freed.
std::mutex& LateLock() {
    static auto* m = new std::mutex;
    return *m;
}
TempMaps& LateTemp() {
    static auto* maps = new TempMaps;
    return *maps;
}

}  // namespace

// ---------------------------------------------------------------- CGdiObject

BOOL CGdiObject::DeleteObject() {
    if (!m_hObject)
        return FALSE;
    HGDIOBJ h = m_hObject;
    m_hObject = nullptr;
    return ::DeleteObject(h);
}

BOOL CGdiObject::Attach(HGDIOBJ h) {
    if (!h || m_hObject)
        return FALSE;
    m_hObject = h;
    return TRUE;
}

HGDIOBJ CGdiObject::Detach() {
    HGDIOBJ h = m_hObject;
    m_hObject = nullptr;
    return h;
}

BOOL CGdiObject::CreateStockObject(int index) {
    m_hObject = ::GetStockObject(index);
    return m_hObject != nullptr;
}

CGdiObject* CGdiObject::FromHandle(HGDIOBJ h) {
    if (!h)
        return nullptr;
    std::unique_lock<std::mutex> late;
    if (t_tempMapsEnded)
        late = std::unique_lock<std::mutex>(LateLock());
    else
        t_tempObjectsUsed = true;
    auto& slot = (t_tempMapsEnded ? LateTemp() : Temp()).objects[h];
    if (!slot) {
        if (h->kind == GdiKind::Bitmap)
            slot = std::make_unique<CBitmap>();
        else if (h->kind == GdiKind::Font)
            slot = std::make_unique<CFont>();
        else if (h->kind == GdiKind::Brush)
            slot = std::make_unique<CBrush>();
        else
            slot = std::make_unique<CPen>();
    }
    slot->m_hObject = h;
    return slot.get();
}

void CGdiObject::DeleteTempMap() {
    // After every message: a map nothing was put in since the last time is
    // empty and is left as it is. At program end the flag stays clear: the
    // late map is kept.
    if (!t_tempObjectsUsed)
        return;
    t_tempObjectsUsed = false;
    for (auto& [h, obj] : Temp().objects)
        obj->Detach();
    Temp().objects.clear();
}

CBitmap* CBitmap::FromHandle(HBITMAP h) {
    return static_cast<CBitmap*>(CGdiObject::FromHandle(h));
}

BOOL CBitmap::CreateCompatibleBitmap(CDC* dc, int w, int h) {
    m_hObject = ::CreateCompatibleBitmap(dc ? dc->m_hDC : nullptr, w, h);
    return m_hObject != nullptr;
}

BOOL CBitmap::CreateBitmap(int w, int h, UINT planes, UINT bpp, const void* bits) {
    m_hObject = ::CreateBitmap(w, h, planes, bpp, bits);
    return m_hObject != nullptr;
}

BOOL CBitmap::LoadBitmap(UINT id) {
    if (m_hObject)
        return FALSE;
    m_hObject = LoadProgramBitmap(id);
    return m_hObject != nullptr;
}

BOOL CFont::CreateFontIndirect(const LOGFONT* lf) {
    m_hObject = ::CreateFontIndirect(lf);
    return m_hObject != nullptr;
}

BOOL CFont::CreateFont(int height, int width, int escapement, int orientation, int weight, BYTE italic, BYTE underline,
                       BYTE strikeOut, BYTE charSet, BYTE outPrecision, BYTE clipPrecision, BYTE quality,
                       BYTE pitchAndFamily, LPCTSTR face) {
    m_hObject = ::CreateFont(height, width, escapement, orientation, weight, italic, underline, strikeOut, charSet,
                             outPrecision, clipPrecision, quality, pitchAndFamily, face);
    return m_hObject != nullptr;
}

BOOL CBrush::CreateSolidBrush(COLORREF c) {
    m_hObject = ::CreateSolidBrush(c);
    return m_hObject != nullptr;
}

BOOL CPen::CreatePen(int style, int width, COLORREF c) {
    m_hObject = ::CreatePen(style, width, c);
    return m_hObject != nullptr;
}

// ---------------------------------------------------------------- CDC

CDC::~CDC() {
    if (m_hDC)
        ::DeleteDC(m_hDC);
}

BOOL CDC::Attach(HDC dc) {
    if (!dc || m_hDC)
        return FALSE;
    m_hDC = dc;
    return TRUE;
}

HDC CDC::Detach() {
    HDC dc = m_hDC;
    m_hDC = nullptr;
    return dc;
}

BOOL CDC::CreateCompatibleDC(CDC* dc) {
    if (m_hDC)
        return FALSE;
    m_hDC = ::CreateCompatibleDC(dc ? dc->m_hDC : nullptr);
    return m_hDC != nullptr;
}

BOOL CDC::DeleteDC() {
    if (!m_hDC)
        return FALSE;
    HDC dc = m_hDC;
    m_hDC = nullptr;
    return ::DeleteDC(dc);
}

CDC* CDC::FromHandle(HDC dc) {
    if (!dc)
        return nullptr;
    std::unique_lock<std::mutex> late;
    if (t_tempMapsEnded)
        late = std::unique_lock<std::mutex>(LateLock());
    else
        t_tempDcsUsed = true;
    auto& slot = (t_tempMapsEnded ? LateTemp() : Temp()).dcs[dc];
    if (!slot)
        slot = std::make_unique<CDC>();
    slot->m_hDC = dc;  // a wrapper detached earlier may meet a new DC at the same address
    return slot.get();
}

void CDC::DeleteTempMap() {
    // As CGdiObject::DeleteTempMap.
    if (!t_tempDcsUsed)
        return;
    t_tempDcsUsed = false;
    for (auto& [h, dc] : Temp().dcs)
        dc->Detach();
    Temp().dcs.clear();
}

CGdiObject* CDC::SelectObject(CGdiObject* obj) {
    if (!obj)
        return nullptr;
    return CGdiObject::FromHandle(::SelectObject(m_hDC, obj->m_hObject));
}
CBitmap* CDC::SelectObject(CBitmap* bmp) {
    return static_cast<CBitmap*>(SelectObject(static_cast<CGdiObject*>(bmp)));
}
CFont* CDC::SelectObject(CFont* font) {
    return static_cast<CFont*>(SelectObject(static_cast<CGdiObject*>(font)));
}
CBrush* CDC::SelectObject(CBrush* brush) {
    return static_cast<CBrush*>(SelectObject(static_cast<CGdiObject*>(brush)));
}
CPen* CDC::SelectObject(CPen* pen) {
    return static_cast<CPen*>(SelectObject(static_cast<CGdiObject*>(pen)));
}
CGdiObject* CDC::SelectStockObject(int index) {
    return CGdiObject::FromHandle(::SelectObject(m_hDC, ::GetStockObject(index)));
}
CBitmap* CDC::GetCurrentBitmap() const {
    return CBitmap::FromHandle(static_cast<HBITMAP>(::GetCurrentObject(m_hDC, GdiKind::Bitmap)));
}
CFont* CDC::GetCurrentFont() const {
    return static_cast<CFont*>(CGdiObject::FromHandle(::GetCurrentObject(m_hDC, GdiKind::Font)));
}

void CDC::FillSolidRect(LPCRECT r, COLORREF c) {
    COLORREF old = ::SetBkColor(m_hDC, c);
    ::ExtTextOut(m_hDC, 0, 0, ETO_OPAQUE, r, L"", 0, nullptr);
    ::SetBkColor(m_hDC, old);
}

void CDC::FillSolidRect(int x, int y, int w, int h, COLORREF c) {
    RECT r{x, y, x + w, y + h};
    FillSolidRect(&r, c);
}

void CDC::Draw3dRect(LPCRECT r, COLORREF topLeft, COLORREF bottomRight) {
    const int x = r->left, y = r->top, w = r->right - r->left, h = r->bottom - r->top;
    FillSolidRect(x, y, w - 1, 1, topLeft);
    FillSolidRect(x, y, 1, h - 1, topLeft);
    FillSolidRect(x + w - 1, y, 1, h, bottomRight);
    FillSolidRect(x, y + h - 1, w, 1, bottomRight);
}
