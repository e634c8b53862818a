// CBitmapSlider: a horizontal slider drawn from two keyed pictures, a
// channel and a thumb, over whatever its parent shows under it. Dragging or
// the keys move the position within [minimum, maximum]; the parent is told
// with two posted messages (first parameter the control id, second the
// position): WM_BITMAPSLIDER_MOVING while the thumb is dragged,
// WM_BITMAPSLIDER_MOVED when a drag ends or a key moved it.
//
// Positions map to thumb-centre pixels over the channel in 64-bit
// arithmetic, so any int32 range works; an empty or inverted range
// (maximum at or below minimum) keeps the thumb at the left end and the
// position at the minimum.
#pragma once

#include "platform/ui/wndobjects.h"

constexpr UINT WM_BITMAPSLIDER_MOVING = 1024 + 9425;
constexpr UINT WM_BITMAPSLIDER_MOVED = 1024 + 9426;

// The program's own pictures of the value editor's slider.
constexpr UINT IDB_SLIDER_CHANNEL = 134;  // 207 x 34
constexpr UINT IDB_SLIDER_THUMB = 135;    // 41 x 29
// Key colour argument: take the picture's own pixel at (x, y).
constexpr COLORREF SLIDER_KEY_FROM_PIXEL = 0xFF000000;

class CBitmapSlider : public CStatic {
public:
    CBitmapSlider();
    ~CBitmapSlider() override;

    void SetRange(int minimum, int maximum, BOOL redraw = FALSE);
    void SetMin(int minimum, BOOL redraw = FALSE);
    void SetMax(int maximum, BOOL redraw = FALSE);
    // Clamped to [minimum, maximum] (the minimum for an empty range); redraws.
    void SetPos(int position);
    int GetPos() const { return m_nPos; }
    int GetMin() const { return m_nMin; }
    int GetMax() const { return m_nMax; }
    void SetPageSize(int size) { m_nPage = size; }

    // Loads a program picture as the channel (id 0 forgets it); the control
    // takes the channel's size. FALSE when the picture is missing.
    BOOL SetBitmapChannel(UINT id, UINT activeId, BOOL transparent, COLORREF key, int x, int y);
    BOOL SetBitmapThumb(UINT id, UINT activeId, BOOL transparent, COLORREF key, int x, int y);

    // The thumb centre's x for a position, and the position for a pixel.
    int PosToPixel(int position) const;
    int PixelToPos(int pixel) const;
    int ChannelWidth() const { return m_nChannelWidth; }
    int ThumbWidth() const { return m_nThumbWidth; }
    BOOL Dragging() const { return m_bLButtonDown; }

protected:
    DECLARE_MESSAGE_MAP()
    void OnPaint();
    BOOL OnEraseBkgnd(CDC* dc);
    void OnLButtonDown(UINT flags, CPoint point);
    void OnMouseMove(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    void OnKeyDown(UINT key, UINT repeat, UINT flags);
    UINT OnGetDlgCode();
    void OnSetFocus(CWnd* old);
    void OnKillFocus(CWnd* next);
    void OnDestroy();

private:
    struct Picture {
        CBitmap bitmap;
        BOOL loaded = FALSE;
        BOOL transparent = FALSE;
        COLORREF key = 0;
        int width = 0;
        int height = 0;
    };
    static BOOL LoadPicture(Picture& pic, UINT id, BOOL transparent, COLORREF key, int x, int y);
    static void DrawPicture(CDC& dc, Picture& pic, int x, int y);
    void Notify(UINT msg) const;
    BOOL EmptyRange() const { return m_nMax <= m_nMin; }

    int m_nMax = 100;
    int m_nMin = 0;
    int m_nPos = 0;
    int m_nPage = 20;
    RECT m_rect{};
    int m_nChannelWidth = 0;
    int m_nChannelHeight = 0;
    int m_nThumbWidth = 0;
    int m_nThumbHeight = 0;
    int m_nMouseOffset = 0;
    BOOL m_bLButtonDown = FALSE;
    BOOL m_bFocus = FALSE;
    BOOL m_bFocusRect = FALSE;
    BOOL m_bDrawFocusRect = TRUE;
    BOOL m_bEnable = TRUE;
    Picture m_channel;
    Picture m_thumb;
};
