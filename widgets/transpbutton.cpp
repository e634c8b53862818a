#include "widgets/transpbutton.h"

#include <algorithm>
#include <cstring>

#include "widgets/facepainter.h"
#include "widgets/paint_nesting.h"
#include "core/trace.h"

// The companion programs' build writes no trace lines.
#define BUTTON_TRACE(...)                                                                                              \
    do {                                                                                                               \
        if (!IsCompanionBuild())                                                                                       \
            Trace(__VA_ARGS__);                                                                                        \
    } while (0)

namespace {

// The bitmap and the memory DC a thread composes its buttons in, made once
// (the bitmap grown to the largest button), so that painting a screen of
// buttons allocates nothing and the small bitmap stays in the processor's
// cache from button to button. A button composed while another one of the
// same thread is (a nested paint), or for a monochrome target, gets a bitmap
// (and a DC) of its own for that paint.
class ComposeBitmap {
public:
    ComposeBitmap() = default;
    ComposeBitmap(const ComposeBitmap&) = delete;
    ComposeBitmap& operator=(const ComposeBitmap&) = delete;
    ~ComposeBitmap() {
        if (m_dc)
            ::DeleteDC(m_dc);
        if (m_shared)
            ::DeleteObject(m_shared);
    }

    // A bitmap of at least w x h compatible with like; fresh tells whether it
    // is a new one (all black) rather than the shared one (old pixels).
    HBITMAP Take(HDC like, int w, int h, bool* fresh) {
        const bool monoTarget =
            like && like->kind == DcKind::Memory && like->st.bitmap && like->st.bitmap->surface.mono;
        *fresh = true;
        if (m_busy || monoTarget)
            return ::CreateCompatibleBitmap(like, w, h);
        if (!m_shared || m_shared->surface.width < w || m_shared->surface.height < h) {
            const int sw = m_shared ? std::max(w, m_shared->surface.width) : w;
            const int sh = m_shared ? std::max(h, m_shared->surface.height) : h;
            HBITMAP grown = ::CreateCompatibleBitmap(like, sw, sh);
            if (!grown)
                return nullptr;
            if (m_shared)
                ::DeleteObject(m_shared);
            m_shared = grown;
        } else {
            *fresh = false;
        }
        m_busy = true;
        return m_shared;
    }
    void Give(HBITMAP b) {
        if (b == m_shared)
            m_busy = false;
        else if (b)
            ::DeleteObject(b);
    }

    // The memory DC a paint composes in: the thread's own one, made once,
    // unless a paint of the thread already uses it (then a new one).
    HDC TakeDC(HDC like) {
        if (m_dcBusy || !m_dc) {
            HDC fresh = ::CreateCompatibleDC(like);
            if (m_dcBusy || !fresh)
                return fresh;
            m_dc = fresh;
        }
        m_dcBusy = true;
        return m_dc;
    }
    void GiveDC(HDC dc) {
        if (dc == m_dc)
            m_dcBusy = false;
        else if (dc)
            ::DeleteDC(dc);
    }

private:
    HBITMAP m_shared = nullptr;
    bool m_busy = false;
    HDC m_dc = nullptr;
    bool m_dcBusy = false;
};

thread_local ComposeBitmap t_compose;

}  // namespace

UINT ButtonRepeatMessage() {
    static const UINT msg = RegisterWindowMessage(L"OstrelButtonRepeat");
    return msg;
}

BEGIN_MESSAGE_MAP(CCeTranspButtonST, CButton)
ON_WM_GETDLGCODE()
ON_WM_ENABLE()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_DESTROY()
ON_MESSAGE(BM_SETSTYLE, OnSetStyle)
END_MESSAGE_MAP()

CCeTranspButtonST::CCeTranspButtonST() {
    SetDefaultColors(FALSE);
}

CCeTranspButtonST::~CCeTranspButtonST() {
    KillRepeatTimer();
}

// ---------------------------------------------------------------- setters

int CCeTranspButtonST::SetFlat(BOOL flat, BOOL repaint) {
    m_bIsFlat = flat;
    if (repaint && m_hWnd)
        Invalidate();
    return BTNST_OK;
}

int CCeTranspButtonST::SetAlign(BYTE horizontal, BYTE vertical, BOOL repaint) {
    if (horizontal > 2 || vertical > 2)
        return BTNST_INVALIDALIGN;
    m_byAlignH = horizontal;
    m_byAlignV = vertical;
    if (repaint && m_hWnd)
        Invalidate();
    return BTNST_OK;
}

void CCeTranspButtonST::SetFontSize(int height, BOOL bold) {
    m_nFontHeight = height;
    m_bFontBold = bold;
}

void CCeTranspButtonST::SetText(LPCTSTR text) {
    CString current;
    if (m_hWnd)
        GetWindowText(current);
    const wchar_t* next = text ? text : L"";
    if (std::wcscmp(current, next) == 0)
        return;
    m_strText = next;
    if (m_hWnd) {
        SetWindowText(next);
        Invalidate();
    }
}

int CCeTranspButtonST::SetDefaultColors(BOOL repaint) {
    m_crColors[BTNST_COLOR_BK_IN] = GetSysColor(COLOR_BTNFACE);
    m_crColors[BTNST_COLOR_FG_IN] = GetSysColor(COLOR_BTNTEXT);
    m_crColors[BTNST_COLOR_BK_OUT] = GetSysColor(COLOR_BTNFACE);
    m_crColors[BTNST_COLOR_FG_OUT] = GetSysColor(COLOR_BTNTEXT);
    m_crColors[BTNST_COLOR_BK_FOCUS] = GetSysColor(COLOR_BTNFACE);
    m_crColors[BTNST_COLOR_FG_FOCUS] = GetSysColor(COLOR_BTNTEXT);
    if (repaint && m_hWnd)
        Invalidate();
    return BTNST_OK;
}

int CCeTranspButtonST::SetColor(BYTE index, COLORREF colour, BOOL repaint) {
    if (index >= BTNST_MAX_COLORS)
        return BTNST_INVALIDINDEX;
    m_crColors[index] = colour;
    if (repaint && m_hWnd)
        Invalidate();
    return BTNST_OK;
}

int CCeTranspButtonST::DrawBorder(BOOL enable, BOOL repaint) {
    m_bDrawBorder = enable;
    if (repaint && m_hWnd)
        Invalidate();
    return BTNST_OK;
}

void CCeTranspButtonST::SetBkMemBmp(CMemBmp** source) {
    PaintOwnFace();
    m_ppBkMemBmp = source;
}

void CCeTranspButtonST::PaintOwnFace() {
    if (!m_bBkFromOwner)
        return;
    m_bBkFromOwner = FALSE;
    if (m_hWnd)
        ui::SetPaintsWholeClient(m_hWnd, true);
}

void CCeTranspButtonST::SetBkFromOwner() {
    m_bBkFromOwner = TRUE;
    m_ppBkMemBmp = nullptr;
    m_hBkDC = nullptr;
    m_hBkBitmap = nullptr;
    if (m_hWnd)
        ui::SetPaintsWholeClient(m_hWnd, false);
}

void CCeTranspButtonST::SetBk(HDC dc, HBITMAP bitmap) {
    PaintOwnFace();
    m_hBkDC = dc;
    m_hBkBitmap = bitmap;
}

// ---------------------------------------------------------------- messages

void CCeTranspButtonST::PreSubclassWindow() {
    UINT type = GetButtonStyle() & BS_TYPEMASK;
    if (type == BS_DEFPUSHBUTTON) {
        m_bIsDefault = TRUE;
        type = BS_PUSHBUTTON;
    }
    m_nTypeStyle = static_cast<int>(type);
    ModifyStyle(BS_TYPEMASK, BS_OWNERDRAW, SWP_FRAMECHANGED);
    // Every paint sets the whole face (background or black, border, caption),
    // unless the owner's drawing is the face.
    ui::SetPaintsWholeClient(m_hWnd, !m_bBkFromOwner);
    CButton::PreSubclassWindow();
}

LRESULT CCeTranspButtonST::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == ButtonRepeatMessage())
        return OnRepeat(wParam, lParam);
    return CButton::WindowProc(msg, wParam, lParam);
}

LRESULT CCeTranspButtonST::DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_LBUTTONDBLCLK)
        msg = WM_LBUTTONDOWN;  // a double tap is two taps
    return CButton::DefWindowProc(msg, wParam, lParam);
}

LRESULT CCeTranspButtonST::OnSetStyle(WPARAM wParam, LPARAM lParam) {
    const UINT type = static_cast<UINT>(wParam) & BS_TYPEMASK;
    if (type == BS_DEFPUSHBUTTON)
        m_bIsDefault = TRUE;
    else if (type == BS_PUSHBUTTON)
        m_bIsDefault = FALSE;
    return CButton::DefWindowProc(BM_SETSTYLE, (wParam & ~static_cast<WPARAM>(BS_TYPEMASK)) | BS_OWNERDRAW, lParam);
}

UINT CCeTranspButtonST::OnGetDlgCode() {
    UINT code = static_cast<UINT>(Default()) & ~(DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON);
    return code | (m_bIsDefault ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON);
}

void CCeTranspButtonST::OnEnable(BOOL enable) {
    Default();
    if (enable)
        return;
    CWnd* parent = GetParent();
    if (!parent)
        return;
    HWND next = ::GetNextDlgTabItem(parent->m_hWnd, m_hWnd, FALSE);
    if (next && next != m_hWnd)
        ::SetFocus(next);
    else
        ::SetFocus(parent->m_hWnd);
}

void CCeTranspButtonST::OnLButtonDown(UINT flags, CPoint point) {
    if (m_bAutoRepeat && m_pRepeatListener && !IsCompanionBuild()) {
        KillRepeatTimer();
        m_wRepeatInterval = 500;
        m_nRepeatTimer =
            timeSetEvent(m_wRepeatInterval, 10, RepeatTimerProc, reinterpret_cast<DWORD_PTR>(m_hWnd), TIME_ONESHOT);
    }
    SetState(TRUE);
    CButton::OnLButtonDown(flags, point);
}

void CCeTranspButtonST::OnLButtonUp(UINT flags, CPoint point) {
    KillRepeatTimer();
    if (m_bRepeatFired) {
        m_bRepeatFired = 0;
        m_bIgnoreClick = 1;  // the click that follows belongs to the repeats
    }
    CButton::OnLButtonUp(flags, point);
}

void CCeTranspButtonST::OnDestroy() {
    Default();
    KillRepeatTimer();
}

void CCeTranspButtonST::KillRepeatTimer() {
    if (!m_nRepeatTimer)
        return;
    timeKillEvent(m_nRepeatTimer);
    m_nRepeatTimer = 0;
}

// The timer only hands the step to the button's own thread; the window is
// named by its handle, so a destroyed button's message goes nowhere.
void CCeTranspButtonST::RepeatTimerProc(UINT id, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    HWND hwnd = reinterpret_cast<HWND>(user);
    if (!hwnd || !::IsWindow(hwnd))
        return;
    ::PostMessage(hwnd, ButtonRepeatMessage(), id, 0);
}

LRESULT CCeTranspButtonST::OnRepeat(WPARAM wParam, LPARAM) {
    // Only the timer armed for the current press steps; a released button
    // (timer killed) never steps again.
    if (!m_nRepeatTimer || static_cast<UINT>(wParam) != m_nRepeatTimer)
        return 0;
    if (m_wRepeatInterval > 150)
        m_wRepeatInterval = static_cast<WORD>(m_wRepeatInterval - 50);
    timeKillEvent(m_nRepeatTimer);
    m_nRepeatTimer =
        timeSetEvent(m_wRepeatInterval, 10, RepeatTimerProc, reinterpret_cast<DWORD_PTR>(m_hWnd), TIME_ONESHOT);
    if (m_pRepeatListener) {
        m_pRepeatListener->OnKeyRepeat(*this);
        m_bRepeatFired = 1;
    }
    return 0;
}

// ---------------------------------------------------------------- drawing

void CCeTranspButtonST::DrawItem(LPDRAWITEMSTRUCT dis) {
    if (!dis)
        return;
    PaintNestingScope nesting;
    GetWindowText(m_strText);  // the whole caption, however long
    m_bIsPressed = (dis->itemState & ODS_SELECTED) != 0;
    m_bIsFocused = (dis->itemState & ODS_FOCUS) != 0;
    m_bIsDisabled = (dis->itemState & ODS_DISABLED) != 0;
    if (m_bBkFromOwner)
        return;  // what the owner drew under it is its face

    // Its own wrapper, not a temporary one: a background drawn with text
    // (which ends the temporary wrappers) leaves it standing.
    CDC request;
    request.Attach(dis->hDC);
    CDC* requestDC = &request;
    CRect item(dis->rcItem);
    CDC memDC;
    if (!memDC.Attach(t_compose.TakeDC(requestDC->m_hDC)))
        BUTTON_TRACE("[CCeTranspButtonST::DrawItem][ERROR][CreateCompatibleDC][bitmap]");
    const int saved = memDC.SaveDC();
    memDC.SetBkMode(TRANSPARENT);
    const HDC like = requestDC->m_hDC;
    const bool monoTarget = like && like->kind == DcKind::Memory && like->st.bitmap && like->st.bitmap->surface.mono;
    // The button's place in its owner's picture, looked up once for the paint.
    m_rcPaintPlace = PlaceInPicture();
    m_bPaintPlaceKnown = TRUE;
    if (item.left == 0 && item.top == 0 && !monoTarget)
        DrawInPlace(requestDC, &memDC, item);
    else
        DrawComposed(requestDC, &memDC, item);
    m_bPaintPlaceKnown = FALSE;
    memDC.RestoreDC(saved);  // as made: the next paint of the thread takes it again
    t_compose.GiveDC(memDC.Detach());
    request.Detach();
}

// The background and the border go straight onto the request's DC (a
// window's surface is already off the screen) around the caption; the part
// of the face that the caption covers is composed in the shared bitmap and
// copied, so that each pixel is set once.
void CCeTranspButtonST::DrawInPlace(CDC* requestDC, CDC* memDC, const CRect& item) {
    const HGDIOBJ oldFont = ::GetCurrentObject(memDC->m_hDC, GdiKind::Font);
    CPoint at;
    RECT ink{};  // the caption's pixels: its shadow and its text
    CRect box(0, 0, 0, 0);
    if (!m_strText.IsEmpty() && PlaceCaption(memDC, item, &at, &ink))
        box.IntersectRect(&ink, &item);
    const bool covers = BackgroundCovers(item);
    const bool framed = (!m_bIsFlat || m_bDrawBorder) && DrawsFrame();
    auto face = [&](CDC* dc) {
        CRect rect = item;
        // Under a frame only the inside takes the background.
        const int saved = dc->SaveDC();
        if (framed)
            dc->IntersectClipRect(item.left + 1, item.top + 1, item.right - 1, item.bottom - 1);
        if (!covers)
            dc->FillSolidRect(&rect, RGB(0, 0, 0));  // the face is composed on black
        OnDrawBackground(dc, &rect);
        dc->RestoreDC(saved);
        if (!m_bIsFlat || m_bDrawBorder)
            OnDrawBorder(dc, &rect);
    };
    const int savedRequest = requestDC->SaveDC();
    if (!box.IsRectEmpty())
        requestDC->ExcludeClipRect(&box);
    face(requestDC);
    requestDC->RestoreDC(savedRequest);
    if (!box.IsRectEmpty()) {
        bool fresh = true;
        HBITMAP bitmap = t_compose.Take(requestDC->m_hDC, item.Width(), item.Height(), &fresh);
        if (!bitmap)
            BUTTON_TRACE("[CCeTranspButtonST::DrawItem][ERROR][CreateCompatibleBitmap][bitmap]");
        HGDIOBJ oldBitmap = bitmap ? ::SelectObject(memDC->m_hDC, bitmap) : nullptr;
        const int savedMem = memDC->SaveDC();
        memDC->IntersectClipRect(&box);
        face(memDC);
        if (bitmap)
            DrawCaptionOver(memDC, bitmap, box, at);
        else
            DrawCaption(memDC, at);
        memDC->RestoreDC(savedMem);
        requestDC->BitBlt(box.left, box.top, box.Width(), box.Height(), memDC, box.left, box.top, SRCCOPY);
        if (oldBitmap)
            ::SelectObject(memDC->m_hDC, oldBitmap);
        t_compose.Give(bitmap);
    }
    ::SelectObject(memDC->m_hDC, oldFont);
}

// The whole face composed in the shared bitmap at its origin and copied to
// the item's place on the request's DC.
void CCeTranspButtonST::DrawComposed(CDC* requestDC, CDC* memDC, const CRect& item) {
    bool fresh = true;
    HBITMAP bitmap = t_compose.Take(requestDC->m_hDC, item.Width(), item.Height(), &fresh);
    if (!bitmap)
        BUTTON_TRACE("[CCeTranspButtonST::DrawItem][ERROR][CreateCompatibleBitmap][bitmap]");
    HGDIOBJ oldBitmap = bitmap ? ::SelectObject(memDC->m_hDC, bitmap) : nullptr;

    // The button is composed on black, as on a new bitmap: a reused one is
    // cleared where the background will not cover it.
    const CRect local(0, 0, item.Width(), item.Height());
    CRect face = local;
    if (!fresh && !BackgroundCovers(local))
        memDC->FillSolidRect(&face, RGB(0, 0, 0));
    OnDrawBackground(memDC, &face);
    if (!m_bIsFlat || m_bDrawBorder)
        OnDrawBorder(memDC, &face);
    if (!m_strText.IsEmpty()) {
        const HGDIOBJ oldFont = ::GetCurrentObject(memDC->m_hDC, GdiKind::Font);
        CPoint at;
        RECT ink;
        if (PlaceCaption(memDC, local, &at, &ink))
            DrawCaption(memDC, at);
        ::SelectObject(memDC->m_hDC, oldFont);
    }
    requestDC->BitBlt(item.left, item.top, item.Width(), item.Height(), memDC, 0, 0, SRCCOPY);
    if (oldBitmap)
        ::SelectObject(memDC->m_hDC, oldBitmap);
    t_compose.Give(bitmap);
}

bool CCeTranspButtonST::PlaceCaption(CDC* dc, const CRect& item, CPoint* at, RECT* ink) {
    // The font and the caption's measure are kept from paint to paint and
    // made again when the size, the weight, the text or the width changes.
    const int weight = m_bFontBold ? FW_BOLD : FW_NORMAL;
    if (!m_captionFont.m_hObject || m_nCaptionFontHeight != m_nFontHeight || m_nCaptionFontWeight != weight) {
        m_captionFont.DeleteObject();
        m_bCaptionMeasured = FALSE;
        if (!m_captionFont.CreateFont(-m_nFontHeight, 0, 0, 0, weight, 0, 0, 0, GREEK_CHARSET, 0, 0, 0, 0, L""))
            return false;
        m_nCaptionFontHeight = m_nFontHeight;
        m_nCaptionFontWeight = weight;
    }
    dc->SelectObject(&m_captionFont);
    if (!m_bCaptionMeasured || m_nMeasuredWidth != item.Width() || m_strMeasured != m_strText) {
        CRect measured(0, 0, item.Width(), item.Height());
        dc->DrawText(m_strText, &measured, DT_WORDBREAK | DT_CENTER | DT_CALCRECT);
        m_measured = measured.Size();
        // The pixels of the text drawn at (0, 0) and of its shadow one down and right.
        RECT text{}, shadow{};
        ::GetTextInkBox(dc->m_hDC, 0, 0, m_strText, m_strText.GetLength(), &text);
        shadow = text;
        if (!IsRectEmpty(&shadow))
            OffsetRect(&shadow, 1, 1);
        UnionRect(&m_captionInk, &text, &shadow);
        m_strMeasured = m_strText;
        m_nMeasuredWidth = item.Width();
        m_bCaptionMeasured = TRUE;
    }
    CRect caption = item;
    if (m_bIsPressed)
        caption.OffsetRect(1, 1);
    const int dx = item.Width() - m_measured.cx;
    const int dy = item.Height() - m_measured.cy;
    *at = CPoint(caption.left + (m_byAlignH == 0   ? 10
                                 : m_byAlignH == 1 ? dx / 2
                                                   : dx),
                 caption.top + (m_byAlignV == 0   ? 5
                                : m_byAlignV == 1 ? dy / 2
                                                  : dy));
    *ink = m_captionInk;
    if (!IsRectEmpty(ink))
        OffsetRect(ink, at->x, at->y);
    return true;
}

COLORREF CCeTranspButtonST::ShadowColor() const {
    return m_bIsDisabled ? GetSysColor(COLOR_BTNHIGHLIGHT) : GetSysColor(COLOR_BTNSHADOW);
}

COLORREF CCeTranspButtonST::TextColor() const {
    return m_bIsDisabled  ? GetSysColor(COLOR_BTNSHADOW)
           : m_bIsPressed ? m_crColors[BTNST_COLOR_FG_IN]
                          : m_crColors[BTNST_COLOR_FG_OUT];
}

void CCeTranspButtonST::DrawCaption(CDC* dc, CPoint at) {
    // The shadow one pixel down and right, then the text.
    dc->SetTextColor(ShadowColor());
    dc->TextOut(at.x + 1, at.y + 1, m_strText);
    dc->SetTextColor(TextColor());
    dc->TextOut(at.x, at.y, m_strText);
}

namespace {

// The pixels of box (inside the surface) row after row, and back.
void ReadBox(const Surface& s, const CRect& box, std::vector<std::uint32_t>& out) {
    const int w = box.Width();
    out.resize(static_cast<std::size_t>(w) * box.Height());
    for (int y = box.top; y < box.bottom; ++y)
        std::memcpy(out.data() + static_cast<std::size_t>(y - box.top) * w, s.Row(y) + box.left,
                    static_cast<std::size_t>(w) * sizeof(std::uint32_t));
}

bool BoxHolds(const Surface& s, const CRect& box, const std::vector<std::uint32_t>& pixels) {
    const int w = box.Width();
    if (pixels.size() != static_cast<std::size_t>(w) * box.Height())
        return false;
    for (int y = box.top; y < box.bottom; ++y)
        if (std::memcmp(pixels.data() + static_cast<std::size_t>(y - box.top) * w, s.Row(y) + box.left,
                        static_cast<std::size_t>(w) * sizeof(std::uint32_t)) != 0)
            return false;
    return true;
}

void WriteBox(Surface& s, const CRect& box, const std::vector<std::uint32_t>& pixels) {
    const int w = box.Width();
    Surface::Writer out(s, box);
    for (int y = box.top; y < box.bottom; ++y)
        std::memcpy(out.Row(y) + box.left, pixels.data() + static_cast<std::size_t>(y - box.top) * w,
                    static_cast<std::size_t>(w) * sizeof(std::uint32_t));
}

}  // namespace

// The caption's pixels depend only on the face's pixels under box (the draw
// is clipped to it), the text, the font, the colours and the place: with
// all of them as last time, the result of last time is put back as it is.
void CCeTranspButtonST::DrawCaptionOver(CDC* dc, HBITMAP bitmap, const CRect& box, CPoint at) {
    Surface& s = bitmap->surface;
    const CaptionDraw now{box, at, ShadowColor(), TextColor(), m_nCaptionFontHeight, m_nCaptionFontWeight};
    const bool inside = box.left >= 0 && box.top >= 0 && box.right <= s.width && box.bottom <= s.height;
    if (!inside || s.mono) {
        DrawCaption(dc, at);
        return;
    }
    for (int i = 0; i < 2; ++i) {
        CaptionPixels& kept = m_captionPixels[i];
        if (!kept.valid || !(kept.draw == now) || kept.text != m_strText)
            continue;
        if (!s.HoldsMark(box, kept.face)) {
            if (!BoxHolds(s, box, kept.before))
                continue;
            kept.face = s.HeldCopy(box);
        }
        WriteBox(s, box, kept.after);
        m_nCaptionPixelsUsed = i;
        // The text log sees the same draws as when they are made.
        dc->SetTextColor(now.under);
        ::NoteTextDrawn(dc->m_hDC, at.x + 1, at.y + 1, m_strText, m_strText.GetLength());
        dc->SetTextColor(now.over);
        ::NoteTextDrawn(dc->m_hDC, at.x, at.y, m_strText, m_strText.GetLength());
        return;
    }
    // Kept in place of the one used longer ago.
    m_nCaptionPixelsUsed ^= 1;
    CaptionPixels& made = m_captionPixels[m_nCaptionPixelsUsed];
    ReadBox(s, box, made.before);
    made.face = s.HeldCopy(box);
    DrawCaption(dc, at);
    ReadBox(s, box, made.after);
    made.valid = true;
    made.draw = now;
    made.text = m_strText;
}

CRect CCeTranspButtonST::PlaceInPicture() {
    if (m_bPaintPlaceKnown)
        return m_rcPaintPlace;
    // Where the button lies in its owner's picture: in the parent's client
    // area, whatever frame the parent has.
    CRect place(0, 0, 0, 0);
    DWORD style = 0, ex = 0;
    ::GetWindowPlaceInParent(m_hWnd, &place, &style, &ex);
    if ((style & (WS_CAPTION | WS_BORDER)) || (ex & WS_EX_WINDOWEDGE))
        place.OffsetRect(-1, -1);
    else if (ex & WS_EX_CLIENTEDGE)
        place.DeflateRect(2, 2);
    else if (ex & (WS_EX_STATICEDGE | WS_EX_DLGMODALFRAME))
        place.OffsetRect(-1, -1);
    return place;
}

bool CCeTranspButtonST::BackgroundCovers(const CRect& item) {
    if (!m_hBkBitmap && !m_ppBkMemBmp)
        return true;  // filled with the background colour
    CMemBmp* picture = m_ppBkMemBmp ? *m_ppBkMemBmp : nullptr;
    HBITMAP source = nullptr;
    if (m_hBkBitmap)
        source = m_hBkDC ? m_hBkBitmap : nullptr;
    else if (picture && picture->GetMemDC())
        source = picture->GetBitmap();
    if (!source)
        return false;
    const CRect place = PlaceInPicture();
    // Where the place lies in the source's pixels (a DC given with the
    // bitmap may draw in other coordinates than its pixels').
    const POINT at = m_hBkBitmap ? ::DcToDevice(m_hBkDC, place.left, place.top) : POINT{place.left, place.top};
    // The copy starts at the button's top-left and spans the place's size;
    // pixels of the item outside the picture or the place stay as they were.
    return item.left == 0 && item.top == 0 && place.Width() >= item.Width() && place.Height() >= item.Height() &&
           at.x >= 0 && at.y >= 0 && at.x + item.Width() <= source->surface.width &&
           at.y + item.Height() <= source->surface.height;
}

void CCeTranspButtonST::OnDrawBackground(CDC* dc, CRect* rect) {
    CMemBmp* picture = m_ppBkMemBmp ? *m_ppBkMemBmp : nullptr;
    if (m_hBkBitmap || m_ppBkMemBmp) {
        const CRect place = PlaceInPicture();
        if (m_hBkBitmap) {
            HGDIOBJ old = ::SelectObject(m_hBkDC, m_hBkBitmap);
            CFacePainter::Copy(dc->m_hDC, 0, 0, place.Width(), place.Height(), m_hBkDC, place.left, place.top);
            if (old)
                ::SelectObject(m_hBkDC, old);
        } else if (picture) {
            CFacePainter::Part(dc->m_hDC, picture, place);
        }
        return;
    }
    const COLORREF c = m_bIsPressed   ? m_crColors[BTNST_COLOR_BK_IN]
                       : m_bIsFocused ? m_crColors[BTNST_COLOR_BK_FOCUS]
                                      : m_crColors[BTNST_COLOR_BK_OUT];
    CBrush brush(c);
    dc->FillRect(rect, &brush);
}

bool CCeTranspButtonST::DrawsFrame() const {
    return m_bIsPressed || !m_bIsFlat;
}

void CCeTranspButtonST::OnDrawBorder(CDC* dc, CRect* rect) {
    if (!DrawsFrame())
        return;
    COLORREF first, second;
    if (m_bIsPressed) {
        first = GetSysColor(COLOR_BTNSHADOW);  // sunken
        second = GetSysColor(COLOR_BTNHIGHLIGHT);
    } else {
        first = GetSysColor(COLOR_BTNHIGHLIGHT);  // raised
        second = GetSysColor(COLOR_BTNSHADOW);
    }
    const int x = rect->left, y = rect->top, w = rect->Width(), h = rect->Height();
    auto strip = [dc](int sx, int sy, int sw, int sh, COLORREF c) {
        const COLORREF old = dc->SetBkColor(c);
        CRect r(sx, sy, sx + sw, sy + sh);
        dc->ExtTextOut(0, 0, ETO_OPAQUE, &r, L"", 0, nullptr);
        dc->SetBkColor(old);
    };
    strip(x, y, w - 1, 1, first);
    strip(x, y, 1, h - 1, first);
    strip(x + w - 1, y, 1, h, second);
    strip(x, y + h - 1, w, 1, second);
}
