/*
 * Turns mouse and key input into a position in a range, draws the thumb there and posts the result
 * to the parent. Mouse and key handlers both go through SetPos, which limits the value and asks
 * for a repaint, and then through Notify. PosToPixel and PixelToPos share the channel and thumb
 * widths, so these must be known before dragging can move anything. A drag lasts from button down
 * to button up, marked by m_bLButtonDown.
 */
#include "widgets/bitmapslider.h"

#include <algorithm>
#include <cstdint>

#include "platform/ui/buffereddc.h"

BEGIN_MESSAGE_MAP(CBitmapSlider, CStatic)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_LBUTTONDOWN()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONUP()
ON_WM_KEYDOWN()
ON_WM_GETDLGCODE()
ON_WM_SETFOCUS()
ON_WM_KILLFOCUS()
ON_WM_DESTROY()
END_MESSAGE_MAP()

CBitmapSlider::CBitmapSlider() = default;
CBitmapSlider::~CBitmapSlider() = default;

void CBitmapSlider::SetMin(int minimum, BOOL redraw) {
    m_nMin = minimum;
    if (redraw && m_hWnd)
        Invalidate(FALSE);
}

void CBitmapSlider::SetMax(int maximum, BOOL redraw) {
    m_nMax = maximum;
    if (redraw && m_hWnd)
        Invalidate(FALSE);
}

void CBitmapSlider::SetRange(int minimum, int maximum, BOOL redraw) {
    // The first call never redraws, so changing both ends costs one repaint at most. The position
    // is not limited again here; set the range first, then the position.
    SetMin(minimum, FALSE);
    SetMax(maximum, redraw);
}

void CBitmapSlider::SetPos(int position) {
    // The empty range is handled first because std::clamp is undefined when the minimum exceeds
    // the maximum.
    m_nPos = EmptyRange() ? m_nMin : std::clamp(position, m_nMin, m_nMax);
    if (m_hWnd)
        Invalidate(FALSE);
}

int CBitmapSlider::PosToPixel(int position) const {
    const int half = m_nThumbWidth / 2;
    const int64_t travel = std::max(0, m_nChannelWidth - m_nThumbWidth);
    if (EmptyRange() || travel == 0)
        return half;
    const int64_t span = int64_t{m_nMax} - m_nMin;
    const int64_t from = std::clamp<int64_t>(int64_t{position} - m_nMin, 0, span);
    // With a 207-pixel channel, a 41-pixel thumb and the range 0 to 100, half is 20 and travel
    // 166, so position 50 gives 20 + 83 = 103.
    return half + static_cast<int>(travel * from / span);
}

int CBitmapSlider::PixelToPos(int pixel) const {
    const int64_t travel = std::max(0, m_nChannelWidth - m_nThumbWidth);
    if (EmptyRange() || travel == 0)
        return m_nMin;
    const int64_t span = int64_t{m_nMax} - m_nMin;
    const int64_t along = std::clamp<int64_t>(int64_t{pixel} - m_nThumbWidth / 2, 0, travel);
    // minimum + along / travel x span, truncated toward zero: on a signed range a pixel just right of a whole
    // value gives the value nearer to zero, as the integer division of the whole sum does.
    return static_cast<int>((int64_t{m_nMin} * travel + along * span) / travel);
}

BOOL CBitmapSlider::LoadPicture(Picture& pic, UINT id, BOOL transparent, COLORREF key, int x, int y) {
    // The old picture goes first, so after a failed load the slot is empty and does not fall back
    // to it.
    pic.bitmap.DeleteObject();
    pic.loaded = FALSE;
    if (id == 0)
        return TRUE;
    if (!pic.bitmap.LoadBitmap(id))
        return FALSE;
    BITMAP bm{};
    pic.bitmap.GetBitmap(&bm);
    pic.width = bm.bmWidth;
    pic.height = bm.bmHeight;
    pic.transparent = transparent;
    pic.key = key;
    if (transparent && key == SLIDER_KEY_FROM_PIXEL) {
        CDC mem;
        mem.CreateCompatibleDC(nullptr);
        CBitmap* old = mem.SelectObject(&pic.bitmap);
        pic.key = mem.GetPixel(x, y);
        // The bitmap must leave this DC again, since GDI can select a bitmap into only one DC at a
        // time.
        mem.SelectObject(old);
    }
    pic.loaded = TRUE;
    return TRUE;
}

BOOL CBitmapSlider::SetBitmapChannel(UINT id, UINT, BOOL transparent, COLORREF key, int x, int y) {
    if (!LoadPicture(m_channel, id, transparent, key, x, y))
        return FALSE;
    if (!m_channel.loaded)
        return TRUE;
    m_nChannelWidth = m_channel.width;
    m_nChannelHeight = m_channel.height;
    if (m_hWnd) {
        SetWindowPos(nullptr, 0, 0, m_nChannelWidth, m_nChannelHeight, SWP_NOMOVE | SWP_NOZORDER);
        GetClientRect(&m_rect);
    }
    return TRUE;
}

BOOL CBitmapSlider::SetBitmapThumb(UINT id, UINT, BOOL transparent, COLORREF key, int x, int y) {
    if (!LoadPicture(m_thumb, id, transparent, key, x, y))
        return FALSE;
    if (!m_thumb.loaded)
        return TRUE;
    m_nThumbWidth = m_thumb.width;
    m_nThumbHeight = m_thumb.height;
    // Without a channel picture the client area serves as the track, and its size sets the thumb's
    // travel.
    if (!m_channel.loaded && m_hWnd) {
        GetClientRect(&m_rect);
        m_nChannelWidth = m_rect.right - m_rect.left;
        m_nChannelHeight = m_rect.bottom - m_rect.top;
    }
    return TRUE;
}

void CBitmapSlider::DrawPicture(CDC& dc, Picture& pic, int x, int y) {
    CDC mem;
    mem.CreateCompatibleDC(&dc);
    CBitmap* old = mem.SelectObject(&pic.bitmap);
    if (pic.transparent)
        dc.TransparentBlt(x, y, pic.width, pic.height, &mem, 0, 0, pic.width, pic.height, pic.key);
    else
        dc.BitBlt(x, y, pic.width, pic.height, &mem, 0, 0, SRCCOPY);
    mem.SelectObject(old);
}

BOOL CBitmapSlider::OnEraseBkgnd(CDC*) {
    return TRUE;
}

void CBitmapSlider::OnPaint() {
    // Declared before the buffer, so it is destroyed after it and the paint DC is still open when
    // the buffer goes.
    CPaintDC paint(this);
    GetClientRect(&m_rect);
    const BOOL seeThrough = !m_channel.loaded || m_channel.transparent;
    CBufferedDC dc(&paint, &m_rect, seeThrough);
    if (!dc.m_hDC)
        return;
    if (m_bFocusRect && seeThrough)
        m_bFocusRect = FALSE;  // the copied background has none
    if (m_channel.loaded)
        DrawPicture(dc, m_channel, 0, 0);
    if (m_thumb.loaded && m_bEnable)
        DrawPicture(dc, m_thumb, PosToPixel(m_nPos) - m_nThumbWidth / 2, 0);
    if (m_bDrawFocusRect && m_bFocus && !m_bFocusRect) {
        dc.DrawFocusRect(&m_rect);
        m_bFocusRect = TRUE;
    }
}

void CBitmapSlider::Notify(UINT msg) const {
    if (CWnd* parent = GetParent())
        parent->PostMessage(msg, GetDlgCtrlID(), m_nPos);
}

void CBitmapSlider::OnLButtonDown(UINT flags, CPoint point) {
    SetCapture();
    SetFocus();
    // Must be set before the OnMouseMove call below, which ignores moves outside a drag.
    m_bLButtonDown = TRUE;
    const int centre = PosToPixel(m_nPos);
    const int distance = point.x - centre;
    // A press on the thumb keeps its distance from the centre, so the thumb does not jump: centre
    // 103, press at 110, offset 7. A press beside it, say at 150, gives offset 0 and brings the
    // centre to the pointer.
    m_nMouseOffset = (distance > m_nThumbWidth / 2 || distance < -m_nThumbWidth / 2) ? 0 : distance;
    OnMouseMove(flags, point);
    Invalidate(FALSE);
}

void CBitmapSlider::OnMouseMove(UINT, CPoint point) {
    if (!m_bLButtonDown)
        return;
    const int half = m_nThumbWidth / 2;
    const int pixel = std::clamp(point.x - m_nMouseOffset, half, std::max(half, m_nChannelWidth - half));
    // Both mappings truncate, so a round trip can lose a step: in the range 0 to 100 above,
    // position 1 gives pixel 21, and pixel 21 gives 0. This test keeps a mere press on the thumb
    // from changing the position.
    if (pixel == PosToPixel(m_nPos))
        return;
    SetPos(PixelToPos(pixel));
    Notify(WM_BITMAPSLIDER_MOVING);
}

void CBitmapSlider::OnLButtonUp(UINT, CPoint) {
    if (!m_bLButtonDown)
        return;
    ReleaseCapture();
    m_bLButtonDown = FALSE;
    Invalidate(FALSE);
    Notify(WM_BITMAPSLIDER_MOVED);
}

void CBitmapSlider::OnKeyDown(UINT key, UINT repeat, UINT flags) {
    const int64_t pos = m_nPos;
    int64_t next;
    switch (key) {
    case 33:
        next = pos - m_nPage;
        break;  // Page Up
    case 34:
        next = pos + m_nPage;
        break;  // Page Down
    case 35:
        next = m_nMax;
        break;  // End
    case 36:
        next = m_nMin;
        break;  // Home
    case 37:
    case 38:
        next = pos - 1;
        break;  // Left, Up
    case 39:
    case 40:
        next = pos + 1;
        break;  // Right, Down
    default:
        CStatic::OnKeyDown(key, repeat, flags);
        return;
    }
    // The sum was made in 64 bits so that a page step near the int limits cannot wrap; it is cut
    // to int here, and SetPos then limits it to the range.
    SetPos(static_cast<int>(std::clamp<int64_t>(next, INT32_MIN, INT32_MAX)));
    Notify(WM_BITMAPSLIDER_MOVED);
}

UINT CBitmapSlider::OnGetDlgCode() {
    // While Tab is held down the default answer applies; otherwise the control asks the dialog for
    // the arrow keys, which would move the focus instead.
    if (GetAsyncKeyState(VK_TAB) < 0)
        return static_cast<UINT>(Default());
    return DLGC_WANTARROWS;
}

void CBitmapSlider::OnSetFocus(CWnd*) {
    m_bFocus = TRUE;
    Invalidate(FALSE);
}

void CBitmapSlider::OnKillFocus(CWnd*) {
    m_bFocus = FALSE;
    Invalidate(FALSE);
}

void CBitmapSlider::OnDestroy() {
    Default();
}
