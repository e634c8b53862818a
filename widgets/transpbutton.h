// The owner-drawn, double-buffered push button of every screen: the part of
// its owner's picture under it, an optional 3-D border and a shadowed
// caption; optionally repeating while held.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/cstring.h"
#include "platform/ui/wndobjects.h"
#include "platform/mmtimer.h"
#include "widgets/membmp.h"

constexpr int BTNST_OK = 0;
constexpr int BTNST_INVALIDINDEX = 3;
constexpr int BTNST_INVALIDALIGN = 4;

constexpr int BTNST_COLOR_BK_IN = 0;
constexpr int BTNST_COLOR_FG_IN = 1;
constexpr int BTNST_COLOR_BK_OUT = 2;
constexpr int BTNST_COLOR_FG_OUT = 3;
constexpr int BTNST_COLOR_BK_FOCUS = 4;
constexpr int BTNST_COLOR_FG_FOCUS = 5;
constexpr int BTNST_MAX_COLORS = 6;

class CCeTranspButtonST;

// The owner of keys that repeat while held (the value editor, the clock
// popup): told of every repeat with the key that repeats.
class CKeyRepeatListener {
public:
    virtual void OnKeyRepeat(CCeTranspButtonST& key) = 0;

protected:
    ~CKeyRepeatListener() = default;
};

class CCeTranspButtonST : public CButton {
public:
    CCeTranspButtonST();
    ~CCeTranspButtonST() override;

    int SetFlat(BOOL flat, BOOL repaint = TRUE);
    int SetAlign(BYTE horizontal, BYTE vertical, BOOL repaint = TRUE);
    void SetFontSize(int height, BOOL bold);
    void SetText(LPCTSTR text);
    int SetDefaultColors(BOOL repaint = TRUE);
    int SetColor(BYTE index, COLORREF colour, BOOL repaint = TRUE);
    int DrawBorder(BOOL enable = TRUE, BOOL repaint = TRUE);
    void SetBkMemBmp(CMemBmp** source);
    // For a key with no face of its own (no caption, no border) over its
    // owner's drawing: the owner paints under it and the key draws nothing
    // over that, so no picture of the owner's finished screen is kept for it.
    void SetBkFromOwner();
    void SetBk(HDC dc, HBITMAP bitmap);

    void PreSubclassWindow() override;
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    LRESULT DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void DrawItem(LPDRAWITEMSTRUCT dis) override;
    virtual void OnDrawBorder(CDC* dc, CRect* rect);
    virtual void OnDrawBackground(CDC* dc, CRect* rect);

    int m_bAutoRepeat = 0;
    int m_bIgnoreClick = 0;
    // Who takes a step at every repeat of the held key (with m_bAutoRepeat),
    // on the button's thread; null: the key does not repeat.
    CKeyRepeatListener* m_pRepeatListener = nullptr;

    // Read by tests and owners.
    BOOL IsPressedPaint() const { return m_bIsPressed; }
    int RepeatInterval() const { return m_wRepeatInterval; }
    COLORREF GetColor(int index) const { return index >= 0 && index < BTNST_MAX_COLORS ? m_crColors[index] : 0; }

protected:
    DECLARE_MESSAGE_MAP()
    UINT OnGetDlgCode();
    void OnEnable(BOOL enable);
    void OnLButtonDown(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    void OnDestroy();
    LRESULT OnSetStyle(WPARAM wParam, LPARAM lParam);
    LRESULT OnRepeat(WPARAM wParam, LPARAM lParam);
    void KillRepeatTimer();
    // Back from SetBkFromOwner: the key paints its whole face again.
    void PaintOwnFace();
    // The button's rectangle in its owner's picture (parent client coordinates).
    CRect PlaceInPicture();
    // Whether drawing the background sets every pixel of item.
    bool BackgroundCovers(const CRect& item);
    // The face drawn on the request's DC with the caption composed off it, or
    // all of it composed off it and copied (items away from the DC's origin,
    // monochrome targets).
    void DrawInPlace(CDC* requestDC, CDC* memDC, const CRect& item);
    void DrawComposed(CDC* requestDC, CDC* memDC, const CRect& item);
    // Selects the caption's font into dc and gives the top-left of its text
    // and the bounds of the pixels its shadow and text change; false when the
    // font cannot be made.
    bool PlaceCaption(CDC* dc, const CRect& item, CPoint* at, RECT* ink);
    void DrawCaption(CDC* dc, CPoint at);
    COLORREF ShadowColor() const;
    COLORREF TextColor() const;
    // Draws the caption at at over the face composed in bitmap (clipped to
    // box, bitmap coordinates), or puts the pixels of the last such draw
    // back when the face under box and everything the caption is drawn with
    // are the same as then.
    void DrawCaptionOver(CDC* dc, HBITMAP bitmap, const CRect& box, CPoint at);
    // Whether the border drawn is a frame around all of the face (sunken
    // while pressed, raised on a button that is not flat).
    bool DrawsFrame() const;
    static void RepeatTimerProc(UINT id, UINT msg, DWORD_PTR user, DWORD_PTR dw1, DWORD_PTR dw2);

    int m_bIsFlat = 1;
    int m_bIsPressed = 0;
    int m_bIsFocused = 0;
    int m_bIsDisabled = 0;
    int m_bIsDefault = 0;
    BYTE m_byAlignH = 1;
    BYTE m_byAlignV = 1;
    int m_bDrawBorder = 1;
    COLORREF m_crColors[BTNST_MAX_COLORS] = {};
    int m_nTypeStyle = 31;
    int m_nFontHeight = 10;
    int m_bFontBold = 1;
    CString m_strText;
    CMemBmp** m_ppBkMemBmp = nullptr;
    int m_bBkFromOwner = FALSE;
    HDC m_hBkDC = nullptr;
    HBITMAP m_hBkBitmap = nullptr;
    // The place in the owner's picture while a paint runs.
    CRect m_rcPaintPlace;
    int m_bPaintPlaceKnown = FALSE;
    // The caption's font and measure, kept from paint to paint.
    CFont m_captionFont;
    int m_nCaptionFontHeight = 0;
    int m_nCaptionFontWeight = 0;
    int m_bCaptionMeasured = FALSE;
    int m_nMeasuredWidth = 0;
    CString m_strMeasured;
    SIZE m_measured{};
    RECT m_captionInk{};  // the shadow's and the text's pixels for the text at (0, 0)
    // A caption drawn over a face: what it was drawn with, the face's pixels
    // under it before and the result after.
    struct CaptionDraw {
        CRect box;
        CPoint at;
        COLORREF under = 0;
        COLORREF over = 0;
        int fontHeight = 0;
        int fontWeight = 0;
        bool operator==(const CaptionDraw&) const = default;
    };
    struct CaptionPixels {
        bool valid = false;
        CaptionDraw draw;
        CString text;
        std::vector<std::uint32_t> before;
        std::vector<std::uint32_t> after;
        // The copy the box held with before's pixels: while it holds it
        // still, its pixels are before's without comparing them.
        Surface::CopyMark face;
    };
    // The last two (a face that alternates between two looks finds both).
    CaptionPixels m_captionPixels[2];
    int m_nCaptionPixelsUsed = 0;  // the one found or made last
    int m_bRepeatFired = 0;
    WORD m_wRepeatInterval = 500;
    UINT m_nRepeatTimer = 0;
};

// The message a repeat timer posts to its button (handled on the button's thread).
UINT ButtonRepeatMessage();
