// Object wrappers over the drawing handles (CDC, CBitmap, CFont, CBrush,
// CPen, CRect, CPoint, CSize), with per-thread temporary wrappers for raw
// handles (FromHandle) that DeleteTempMap releases.
#pragma once

#include "platform/cstring.h"
#include "platform/ui/gdi.h"

// Gives points, sizes and rectangles value classes, and wraps drawing handles in objects that
// delete them on destruction. CGdiObject and CDC each hold one handle; Attach takes one over and
// Detach gives it up, and neither class can be copied, so two objects do not come to delete the
// same handle that way. FromHandle instead lends a wrapper kept in a map, which lasts until
// DeleteTempMap on that thread and is detached before it goes. Most drawing methods pass straight
// to the global function of the same name, with m_hDC as its target.
class CPoint : public POINT {
public:
    CPoint() = default;
    CPoint(int x0, int y0) { x = x0, y = y0; }
    CPoint(POINT p) : POINT(p) {}
    bool operator==(const CPoint& o) const { return x == o.x && y == o.y; }
    bool operator!=(const CPoint& o) const { return !(*this == o); }
};

// Converts from SIZE without a cast, which lets GetTextExtent fill a plain SIZE and return it as a
// CSize.
class CSize : public SIZE {
public:
    CSize() = default;
    CSize(int w, int h) { cx = w, cy = h; }
    CSize(SIZE s) : SIZE(s) {}
};

// Holds its edges as given and never swaps them, so Width or Height is negative when right is less
// than left or bottom less than top.
class CRect : public RECT {
public:
    CRect() = default;
    CRect(int l, int t, int r, int b) { left = l, top = t, right = r, bottom = b; }
    CRect(const RECT& r) : RECT(r) {}
    // Right and bottom are the corner plus the size: point (10, 20) with size (30, 40) ends at
    // (40, 60).
    CRect(POINT p, SIZE s) { left = p.x, top = p.y, right = p.x + s.cx, bottom = p.y + s.cy; }
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    CSize Size() const { return CSize(Width(), Height()); }
    CPoint TopLeft() const { return CPoint(left, top); }
    CPoint BottomRight() const { return CPoint(right, bottom); }
    // Integer division drops the half: edges 0 and 5 give 2.
    CPoint CenterPoint() const { return CPoint((left + right) / 2, (top + bottom) / 2); }
    // The leading :: here and below reaches the global function; without it the name would find
    // the member itself.
    bool IsRectEmpty() const { return ::IsRectEmpty(this) != 0; }
    // Stricter than empty: {5, 5, 5, 5} is empty but not null.
    bool IsRectNull() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
    bool PtInRect(POINT p) const { return ::PtInRect(this, p) != 0; }
    void SetRect(int l, int t, int r, int b) { left = l, top = t, right = r, bottom = b; }
    void SetRectEmpty() { left = top = right = bottom = 0; }
    void OffsetRect(int dx, int dy) { ::OffsetRect(this, dx, dy); }
    void OffsetRect(POINT p) { ::OffsetRect(this, p.x, p.y); }
    void InflateRect(int dx, int dy) { ::InflateRect(this, dx, dy); }
    // Moves every edge inwards, so DeflateRect(2, 3) takes 4 off the width and 6 off the height.
    void DeflateRect(int dx, int dy) { ::InflateRect(this, -dx, -dy); }
    // Shifts by the difference and so keeps the size: with left at 10, moving to x 25 adds 15 to
    // both left and right.
    void MoveToXY(int x, int y) { ::OffsetRect(this, x - left, y - top); }
    BOOL IntersectRect(const RECT* a, const RECT* b) { return ::IntersectRect(this, a, b); }
    BOOL UnionRect(const RECT* a, const RECT* b) { return ::UnionRect(this, a, b); }
    bool operator==(const RECT& o) const { return EqualRect(this, &o) != 0; }
    // Two CRects compare with this one, not with either as a RECT (which C++20
    // would also try with the operands reversed).
    bool operator==(const CRect& o) const { return EqualRect(this, &o) != 0; }
    bool operator!=(const RECT& o) const { return !(*this == o); }
    // Lets a CRect be passed where the API wants a pointer. It points into this object, so the
    // callee may change it and must not keep it past the object's life.
    operator LPRECT() { return this; }
    operator LPCRECT() const { return this; }
};

// Owner of one drawing object. A handle should have a single owning wrapper, because the
// destructor deletes whatever is still held; call Detach first if the handle must survive.
class CGdiObject {
public:
    // Null means nothing is held. FromHandle writes it directly, without the checks in Attach.
    HGDIOBJ m_hObject = nullptr;
    CGdiObject() = default;
    CGdiObject(const CGdiObject&) = delete;
    CGdiObject& operator=(const CGdiObject&) = delete;
    // Virtual because the temporary map destroys its wrappers through CGdiObject pointers. With
    // nothing held, DeleteObject just returns FALSE.
    virtual ~CGdiObject() { DeleteObject(); }
    // Clears the member before deleting, so a second call, or the destructor afterwards, finds
    // nothing to delete.
    BOOL DeleteObject();
    // Refuses null, and refuses when a handle is already held, so that one is never overwritten
    // here; Detach or delete it first.
    BOOL Attach(HGDIOBJ h);
    // The caller takes over the handle and with it the duty to delete it.
    HGDIOBJ Detach();
    HGDIOBJ GetSafeHandle() const { return m_hObject; }
    BOOL CreateStockObject(int index);
    // Gives null for null, otherwise this thread's wrapper for the handle, made on first request
    // in the class that fits its kind. Do not keep the pointer past the next DeleteTempMap, and do
    // not delete it.
    static CGdiObject* FromHandle(HGDIOBJ h);
    // Destroys this thread's wrappers but leaves their handles alive. Pointers that came from
    // FromHandle, SelectObject or GetCurrentBitmap dangle afterwards.
    static void DeleteTempMap();
};

class CBitmap : public CGdiObject {
public:
    BOOL CreateCompatibleBitmap(class CDC* dc, int w, int h);
    BOOL CreateBitmap(int w, int h, UINT planes, UINT bpp, const void* bits);
    // Loads a bitmap resource of the program's own resources.
    BOOL LoadBitmap(UINT id);
    int GetBitmap(BITMAP* bm) const { return ::GetObject(m_hObject, sizeof(BITMAP), bm); }
    operator HBITMAP() const { return static_cast<HBITMAP>(m_hObject); }
    // The cast is not checked, so h must really be a bitmap.
    static CBitmap* FromHandle(HBITMAP h);
};

// Has no FromHandle of its own; the inherited one returns a CGdiObject, which is why
// GetCurrentFont casts its result.
class CFont : public CGdiObject {
public:
    BOOL CreateFontIndirect(const LOGFONT* lf);
    BOOL CreateFont(int height, int width, int escapement, int orientation, int weight, BYTE italic, BYTE underline,
                    BYTE strikeOut, BYTE charSet, BYTE outPrecision, BYTE clipPrecision, BYTE quality,
                    BYTE pitchAndFamily, LPCTSTR face);
    operator HFONT() const { return static_cast<HFONT>(m_hObject); }
};

class CBrush : public CGdiObject {
public:
    CBrush() = default;
    // Explicit, so a plain colour number does not silently become a brush. A constructor cannot
    // return failure; look for a null GetSafeHandle.
    explicit CBrush(COLORREF c) { CreateSolidBrush(c); }
    BOOL CreateSolidBrush(COLORREF c);
    operator HBRUSH() const { return static_cast<HBRUSH>(m_hObject); }
};

class CPen : public CGdiObject {
public:
    CPen() = default;
    CPen(int style, int width, COLORREF c) { CreatePen(style, width, c); }
    BOOL CreatePen(int style, int width, COLORREF c);
    operator HPEN() const { return static_cast<HPEN>(m_hObject); }
};

class CRgn : public CGdiObject {
public:
    BOOL CreateRectRgn(int l, int t, int r, int b) { return Attach(::CreateRectRgn(l, t, r, b)); }
    BOOL CreateRectRgnIndirect(LPCRECT r) { return Attach(::CreateRectRgnIndirect(r)); }
    // Reshapes the region already held and creates none, so a Create call has to come first.
    void SetRectRgn(int l, int t, int r, int b) { ::SetRectRgn(*this, l, t, r, b); }
    void SetRectRgn(LPCRECT r) { ::SetRectRgn(*this, r->left, r->top, r->right, r->bottom); }
    // The result is stored in this object's own region, which must exist already. A null operand
    // is passed on as a null handle.
    int CombineRgn(const CRgn* a, const CRgn* b, int mode) {
        return ::CombineRgn(*this, a ? static_cast<HRGN>(*a) : nullptr, b ? static_cast<HRGN>(*b) : nullptr, mode);
    }
    // RGN_COPY reads only the first operand, hence the null second one.
    int CopyRgn(const CRgn* src) { return CombineRgn(src, nullptr, RGN_COPY); }
    int OffsetRgn(int dx, int dy) { return ::OffsetRgn(*this, dx, dy); }
    int GetRgnBox(LPRECT r) const { return ::GetRgnBox(*this, r); }
    BOOL PtInRegion(int x, int y) const { return ::PtInRegion(*this, x, y); }
    BOOL PtInRegion(POINT p) const { return ::PtInRegion(*this, p.x, p.y); }
    BOOL RectInRegion(LPCRECT r) const { return ::RectInRegion(*this, r); }
    BOOL EqualRgn(const CRgn* other) const { return other && ::EqualRgn(*this, *other); }
    operator HRGN() const { return static_cast<HRGN>(m_hObject); }
};

// Owner of one device context, deleted by the destructor unless detached. A DC that belongs to
// someone else should be reached through FromHandle, not attached and left here.
class CDC {
public:
    HDC m_hDC = nullptr;
    CDC() = default;
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;
    virtual ~CDC();

    HDC GetSafeHdc() const { return m_hDC; }
    operator HDC() const { return m_hDC; }
    BOOL Attach(HDC dc);
    HDC Detach();
    // Works only while no DC is held. A null argument is passed on as a null handle, which asks
    // for a DC compatible with the screen.
    BOOL CreateCompatibleDC(CDC* dc);
    BOOL DeleteDC();
    static CDC* FromHandle(HDC dc);
    // DCs and drawing objects have separate maps, so releasing all temporary wrappers takes this
    // call and CGdiObject::DeleteTempMap.
    static void DeleteTempMap();

    // Returns the object selected before, as a temporary wrapper. To restore it after a
    // DeleteTempMap, keep its handle instead of this pointer. A null obj selects nothing and
    // returns null.
    CGdiObject* SelectObject(CGdiObject* obj);
    // This and the next three cast the previous object to the argument's type, relying on
    // selection to replace an object of the same kind.
    CBitmap* SelectObject(CBitmap* bmp);
    CFont* SelectObject(CFont* font);
    CBrush* SelectObject(CBrush* brush);
    CPen* SelectObject(CPen* pen);
    // Works on bare handles and makes no wrapper, so the result does not expire with the temporary
    // map.
    HGDIOBJ SelectObject(HGDIOBJ obj) { return ::SelectObject(m_hDC, obj); }
    CGdiObject* SelectStockObject(int index);
    CBitmap* GetCurrentBitmap() const;
    CFont* GetCurrentFont() const;

    int SaveDC() { return ::SaveDC(m_hDC); }
    BOOL RestoreDC(int saved) { return ::RestoreDC(m_hDC, saved); }
    COLORREF SetTextColor(COLORREF c) { return ::SetTextColor(m_hDC, c); }
    COLORREF GetTextColor() const { return ::GetTextColor(m_hDC); }
    COLORREF SetBkColor(COLORREF c) { return ::SetBkColor(m_hDC, c); }
    COLORREF GetBkColor() const { return ::GetBkColor(m_hDC); }
    int SetBkMode(int mode) { return ::SetBkMode(m_hDC, mode); }
    int GetBkMode() const { return ::GetBkMode(m_hDC); }
    CPoint SetWindowOrg(int x, int y) {
        POINT old;
        ::SetWindowOrgEx(m_hDC, x, y, &old);
        return old;
    }
    CPoint SetWindowOrg(POINT p) { return SetWindowOrg(p.x, p.y); }
    CPoint SetViewportOrg(int x, int y) {
        POINT old;
        ::SetViewportOrgEx(m_hDC, x, y, &old);
        return old;
    }
    int GetClipBox(LPRECT r) const { return ::GetClipBox(m_hDC, r); }
    // A null region removes the clip region instead of clipping everything away.
    int SelectClipRgn(CRgn* rgn) { return ::SelectClipRgn(m_hDC, rgn ? static_cast<HRGN>(*rgn) : nullptr); }
    int SelectClipRgn(CRgn* rgn, int mode) {
        return ::ExtSelectClipRgn(m_hDC, rgn ? static_cast<HRGN>(*rgn) : nullptr, mode);
    }
    int ExcludeClipRect(int l, int t, int r, int b) { return ::ExcludeClipRect(m_hDC, l, t, r, b); }
    int ExcludeClipRect(LPCRECT r) { return ::ExcludeClipRect(m_hDC, r->left, r->top, r->right, r->bottom); }
    int IntersectClipRect(int l, int t, int r, int b) { return ::IntersectClipRect(m_hDC, l, t, r, b); }
    int IntersectClipRect(LPCRECT r) { return ::IntersectClipRect(m_hDC, r->left, r->top, r->right, r->bottom); }
    BOOL PtVisible(int x, int y) const { return ::PtVisible(m_hDC, x, y); }
    BOOL RectVisible(LPCRECT r) const { return ::RectVisible(m_hDC, r); }
    // Both pointers are dereferenced, so neither may be null, whereas FillRect accepts a null
    // brush pointer.
    BOOL FillRgn(CRgn* rgn, CBrush* brush) { return ::FillRgn(m_hDC, *rgn, *brush); }
    int GetDeviceCaps(int index) const { return ::GetDeviceCaps(m_hDC, index); }

    // src may be null for raster operations that read no source, such as PATCOPY.
    BOOL BitBlt(int x, int y, int w, int h, CDC* src, int sx, int sy, DWORD rop) {
        return ::BitBlt(m_hDC, x, y, w, h, src ? src->m_hDC : nullptr, sx, sy, rop);
    }
    BOOL StretchBlt(int x, int y, int w, int h, CDC* src, int sx, int sy, int sw, int sh, DWORD rop) {
        return ::StretchBlt(m_hDC, x, y, w, h, src ? src->m_hDC : nullptr, sx, sy, sw, sh, rop);
    }
    BOOL TransparentBlt(int x, int y, int w, int h, CDC* src, int sx, int sy, int sw, int sh, COLORREF key) {
        return ::TransparentBlt(m_hDC, x, y, w, h, src ? src->m_hDC : nullptr, sx, sy, sw, sh, key);
    }
    BOOL PatBlt(int x, int y, int w, int h, DWORD rop) { return ::PatBlt(m_hDC, x, y, w, h, rop); }
    void FillRect(LPCRECT r, CBrush* brush) { ::FillRect(m_hDC, r, brush ? static_cast<HBRUSH>(*brush) : nullptr); }
    // Paints through ExtTextOut with ETO_OPAQUE and no text, so it needs no brush; the background
    // colour is set for the fill and then put back.
    void FillSolidRect(LPCRECT r, COLORREF c);
    void FillSolidRect(int x, int y, int w, int h, COLORREF c);
    void FrameRect(LPCRECT r, CBrush* brush) { ::FrameRect(m_hDC, r, brush ? static_cast<HBRUSH>(*brush) : nullptr); }
    // The second colour takes the top-right and bottom-left corners: on a 10 by 10 rectangle the
    // top and left lines are 9 long, the right and bottom ones 10.
    void Draw3dRect(LPCRECT r, COLORREF topLeft, COLORREF bottomRight);
    void DrawFocusRect(LPCRECT r) { ::DrawFocusRect(m_hDC, r); }
    COLORREF GetPixel(int x, int y) const { return ::GetPixel(m_hDC, x, y); }
    COLORREF GetPixel(POINT p) const { return ::GetPixel(m_hDC, p.x, p.y); }
    COLORREF SetPixel(int x, int y, COLORREF c) { return ::SetPixel(m_hDC, x, y, c); }
    CPoint MoveTo(int x, int y) {
        POINT old;
        ::MoveToEx(m_hDC, x, y, &old);
        return old;
    }
    BOOL LineTo(int x, int y) { return ::LineTo(m_hDC, x, y); }
    BOOL Polyline(const POINT* pts, int n) { return ::Polyline(m_hDC, pts, n); }
    BOOL Rectangle(int l, int t, int r, int b) { return ::Rectangle(m_hDC, l, t, r, b); }
    BOOL Rectangle(LPCRECT r) { return ::Rectangle(m_hDC, r->left, r->top, r->right, r->bottom); }

    BOOL TextOut(int x, int y, const CString& s) { return ::TextOut(m_hDC, x, y, s, s.GetLength()); }
    // A negative n means the text runs to its terminator.
    BOOL TextOut(int x, int y, LPCTSTR s, int n) { return ::TextOut(m_hDC, x, y, s, n); }
    BOOL ExtTextOut(int x, int y, UINT options, LPCRECT r, const CString& s, const int* dx) {
        return ::ExtTextOut(m_hDC, x, y, options, r, s, static_cast<UINT>(s.GetLength()), dx);
    }
    // Unlike TextOut, n is unsigned and used as it is, so it must be the real count and not -1.
    BOOL ExtTextOut(int x, int y, UINT options, LPCRECT r, LPCTSTR s, UINT n, const int* dx) {
        return ::ExtTextOut(m_hDC, x, y, options, r, s, n, dx);
    }
    // With DT_CALCRECT this resizes r to fit the text and draws nothing.
    int DrawText(const CString& s, LPRECT r, UINT format) { return ::DrawText(m_hDC, s, s.GetLength(), r, format); }
    int DrawText(LPCTSTR s, int n, LPRECT r, UINT format) { return ::DrawText(m_hDC, s, n, r, format); }
    CSize GetTextExtent(const CString& s) const {
        SIZE sz;
        ::GetTextExtentPoint32(m_hDC, s, s.GetLength(), &sz);
        return sz;
    }
    CSize GetTextExtent(LPCTSTR s, int n) const {
        SIZE sz;
        ::GetTextExtentPoint32(m_hDC, s, n, &sz);
        return sz;
    }
    BOOL GetTextMetrics(TEXTMETRIC* tm) const { return ::GetTextMetrics(m_hDC, tm); }
};
