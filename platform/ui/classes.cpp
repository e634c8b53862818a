// Built-in behaviour of the window classes: plain windows, dialogs, push
// buttons (with the owner-draw request) and static controls.
#include <algorithm>
#include <cwchar>
#include <utility>
#include <vector>

#include "platform/ui/edit.h"
#include "platform/ui/internal.h"
#include "platform/ui/windowstate.h"

using namespace ui::detail;

namespace {

// Mouse coordinates are signed 16-bit halves. While a button holds the capture the pointer may be
// left of or above it, and without the cast to short an x of -5 (0xFFFB) would read as 65531, far
// to the right.
LPARAM PointParam(LPARAM lp, POINT* p) {
    p->x = static_cast<short>(LOWORD(static_cast<std::uintptr_t>(lp)));
    p->y = static_cast<short>(HIWORD(static_cast<std::uintptr_t>(lp)));
    return lp;
}

// Stores the text, with null as empty, and updates the published title under the same lock so that
// the two agree. A window that is gone is ignored.
void SetTextLocked(HWND hwnd, LPCTSTR text) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    if (Window* w = Find(hwnd)) {
        w->text = text ? text : L"";
        UpdatePublishedTitle(w);
    }
}

// Runs fn on the window of hwnd under the window lock and returns what it
// returns; gone is returned for a window that no longer exists.
template <typename T, typename Fn> T WithWindow(HWND hwnd, T gone, Fn fn) {
    // The lock is held while fn runs. The functions passed in here only read or change fields of
    // the window; messages and repaints wait until the lock is released.
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    Window* w = Find(hwnd);
    return w ? fn(*w) : gone;
}

UINT ButtonState(HWND hwnd) {
    return WithWindow(hwnd, 0u, [](Window& w) { return w.buttonState; });
}

// Returns true when the pushed state changed.
bool SetPushed(HWND hwnd, bool pushed) {
    return WithWindow(hwnd, false, [pushed](Window& w) {
        // The check bits share this word with BST_PUSHED and must survive. Callers use the result
        // to repaint only when the look has changed.
        const UINT old = w.buttonState;
        if (pushed)
            w.buttonState |= BST_PUSHED;
        else
            w.buttonState &= ~BST_PUSHED;
        return old != w.buttonState;
    });
}

// Whether the button follows the pointer (pressed in it, not yet released).
bool Tracking(HWND hwnd) {
    return WithWindow(hwnd, false, [](Window& w) { return w.tracking; });
}

// Sets whether the button follows the pointer; returns whether it did.
bool SetTracking(HWND hwnd, bool tracking) {
    // Reading and clearing in one locked step lets exactly one of the release and the loss of
    // capture end a press.
    return WithWindow(hwnd, false, [tracking](Window& w) { return std::exchange(w.tracking, tracking); });
}

HFONT FontOfWindow(HWND hwnd) {
    return WithWindow(hwnd, static_cast<HFONT>(nullptr), [](Window& w) { return w.font; });
}

HBITMAP ImageOf(HWND hwnd) {
    return WithWindow(hwnd, static_cast<HBITMAP>(nullptr), [](Window& w) { return w.image; });
}

// Selects the control's own font (WM_SETFONT) into dc for its lifetime.
class ControlFont {
public:
    // Without a font of its own the control draws with the one already in dc, and m_old stays null
    // so that the destructor leaves dc alone. The object must go before dc is released.
    ControlFont(HWND hwnd, HDC dc) : m_dc(dc) {
        if (HFONT f = FontOfWindow(hwnd))
            m_old = SelectObject(dc, f);
    }
    ~ControlFont() {
        if (m_old)
            SelectObject(m_dc, m_old);
    }
    ControlFont(const ControlFont&) = delete;
    ControlFont& operator=(const ControlFont&) = delete;

private:
    HDC m_dc;
    HGDIOBJ m_old = nullptr;
};

DWORD ButtonType(HWND hwnd) {
    // The type is a number within the style, not a set of flags, so it is compared with == after
    // masking.
    return static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE)) & BS_TYPEMASK;
}

bool IsCheckType(DWORD type) {
    return type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE || type == BS_AUTO3STATE;
}
bool IsRadioType(DWORD type) {
    return type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
}

UINT CheckOf(HWND hwnd) {
    return ButtonState(hwnd) & (BST_CHECKED | BST_INDETERMINATE);
}

// Returns true when the check state changed.
bool SetCheckState(HWND hwnd, UINT check) {
    return WithWindow(hwnd, false, [check](Window& w) {
        const UINT old = w.buttonState;
        // Replaces both check bits together and keeps the others, such as BST_PUSHED. Bits of
        // check outside the two are dropped.
        w.buttonState =
            (w.buttonState & ~(BST_CHECKED | BST_INDETERMINATE)) | (check & (BST_CHECKED | BST_INDETERMINATE));
        return old != w.buttonState;
    });
}

// The radio buttons of hwnd's group: the siblings from the nearest
// WS_GROUP at or before it up to the next WS_GROUP.
std::vector<HWND> RadioGroupOf(HWND hwnd) {
    // With siblings A (WS_GROUP), B, C, D (WS_GROUP) and E, the group of C starts at A and stops
    // before D. The group of D starts at D itself.
    std::vector<HWND> group;
    const std::vector<HWND> siblings = GetChildren(GetParent(hwnd));
    auto self = std::find(siblings.begin(), siblings.end(), hwnd);
    // With no group found, AutoCheck changes nothing, not even the button clicked.
    if (self == siblings.end())
        return group;
    auto first = self;
    // When no earlier sibling has WS_GROUP, the walk ends at the first child.
    while (first != siblings.begin() && !(GetWindowLong(*first, GWL_STYLE) & WS_GROUP))
        --first;
    for (auto it = first; it != siblings.end(); ++it) {
        // The first one is exempt, since it usually carries the WS_GROUP that began the group.
        if (it != first && (GetWindowLong(*it, GWL_STYLE) & WS_GROUP))
            break;
        // Other controls between the radio buttons are passed over without ending the group.
        if (IsRadioType(ButtonType(*it)))
            group.push_back(*it);
    }
    return group;
}

// What a click does to a check box or radio button of an automatic style.
void AutoCheck(HWND hwnd) {
    // Types without an automatic style fall through unchanged: their owner sets the check with
    // BM_SETCHECK when it gets BN_CLICKED.
    const DWORD type = ButtonType(hwnd);
    if (type == BS_AUTOCHECKBOX) {
        // An indeterminate box counts as set here, so a click clears it.
        SetCheckState(hwnd, CheckOf(hwnd) ? BST_UNCHECKED : BST_CHECKED);
        InvalidateRect(hwnd, nullptr, FALSE);
    } else if (type == BS_AUTO3STATE) {
        const UINT c = CheckOf(hwnd);
        // The cycle is unchecked, checked, indeterminate and back to unchecked.
        SetCheckState(hwnd, c == BST_UNCHECKED ? BST_CHECKED : c == BST_CHECKED ? BST_INDETERMINATE : BST_UNCHECKED);
        InvalidateRect(hwnd, nullptr, FALSE);
    } else if (type == BS_AUTORADIOBUTTON) {
        // Checks the clicked button and clears the rest of its group, including radio buttons of
        // the non-automatic type. Those already in the right state are not repainted.
        for (HWND other : RadioGroupOf(hwnd))
            if (SetCheckState(other, other == hwnd ? BST_CHECKED : BST_UNCHECKED))
                InvalidateRect(other, nullptr, FALSE);
    }
}

// Sends WM_COMMAND with the control's id in the low half of wParam and the code in the high half.
// SendMessage returns only after the parent has handled it, and the handler may destroy the
// button, so callers notify as their last step.
void Notify(HWND hwnd, UINT code) {
    HWND parent = GetParent(hwnd);
    if (!parent)
        return;
    const int id = GetDlgCtrlID(hwnd);
    SendMessage(parent, WM_COMMAND, MAKELONG(static_cast<WORD>(id), static_cast<WORD>(code)),
                reinterpret_cast<LPARAM>(hwnd));
}

// Lets the parent set the text colours of dc and choose the background brush; a window without a
// parent gets the defaults of DefWindowProc. The parent's answer is passed on as it is, so it may
// be null.
HBRUSH CtlColor(HWND hwnd, HDC dc, UINT msg) {
    HWND parent = GetParent(hwnd);
    LRESULT r = parent ? SendMessage(parent, msg, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(hwnd))
                       : DefWindowProc(hwnd, msg, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(hwnd));
    return reinterpret_cast<HBRUSH>(r);
}

void PaintClassicButton(HWND hwnd, HDC dc, const RECT& rc, UINT state) {
    // A push button asks its parent for the control colours (they set the
    // DC's modes) but keeps its own face, so that its caption in the button
    // text colour reads on any dialog colour.
    CtlColor(hwnd, dc, WM_CTLCOLORBTN);
    FillRect(dc, &rc, GetSysColorBrush(COLOR_BTNFACE));
    const bool pushed = state & BST_PUSHED;
    // The light comes from the top left. Swapping the two brushes makes the face look sunken, and
    // the caption moves one pixel with it.
    HBRUSH tl = GetSysColorBrush(pushed ? COLOR_BTNSHADOW : COLOR_BTNHIGHLIGHT);
    HBRUSH br = GetSysColorBrush(pushed ? COLOR_BTNHIGHLIGHT : COLOR_BTNSHADOW);
    RECT t{rc.left, rc.top, rc.right, rc.top + 1}, l{rc.left, rc.top, rc.left + 1, rc.bottom};
    RECT b{rc.left, rc.bottom - 1, rc.right, rc.bottom}, r{rc.right - 1, rc.top, rc.right, rc.bottom};
    FillRect(dc, &t, tl);
    FillRect(dc, &l, tl);
    // Drawn after the top and left edges, so the top right and bottom left corner pixels take this
    // colour.
    FillRect(dc, &b, br);
    FillRect(dc, &r, br);
    CString text = GetWindowTextString(hwnd);
    RECT tr = rc;
    if (pushed)
        OffsetRect(&tr, 1, 1);
    // Must follow CtlColor, whose handler may have left other colours and another background mode
    // in dc.
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, IsWindowEnabled(hwnd) ? GetSysColor(COLOR_BTNTEXT) : GetSysColor(COLOR_GRAYTEXT));
    ControlFont font(hwnd, dc);
    DrawText(dc, text, text.GetLength(), &tr, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

// A check box (square with a tick, or a grey fill when indeterminate) or a
// radio button (round, with a dot), its caption beside it.
void PaintCheckButton(HWND hwnd, HDC dc, const RECT& rc, UINT state, bool radio) {
    // Uses the static control's colour message, so that the area around the box matches the dialog
    // rather than a push button.
    HBRUSH face = CtlColor(hwnd, dc, WM_CTLCOLORSTATIC);
    if (!face)
        face = GetSysColorBrush(COLOR_BTNFACE);
    // A hollow brush means that the background already there should show through.
    if (!face->hollow)
        FillRect(dc, &rc, face);
    constexpr int kBox = 13;
    const bool leftText = (static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE)) & BS_LEFTTEXT) != 0;
    // Centres the box vertically: in a control 20 high it starts (20 - 13) / 2 = 3 pixels down.
    const int top = rc.top + (rc.bottom - rc.top - kBox) / 2;
    const int left = leftText ? rc.right - kBox : rc.left;
    RECT box{left, top, left + kBox, top + kBox};
    const bool enabled = IsWindowEnabled(hwnd);
    const COLORREF ink = enabled ? GetSysColor(COLOR_BTNTEXT) : GetSysColor(COLOR_GRAYTEXT);
    // A pressed or disabled box has its inside in the face colour instead of the window colour.
    const COLORREF well = (state & BST_PUSHED) || !enabled ? GetSysColor(COLOR_BTNFACE) : GetSysColor(COLOR_WINDOW);
    HBRUSH inkBrush = CreateSolidBrush(ink);
    HBRUSH wellBrush = CreateSolidBrush(well);
    if (radio) {
        // A disc of radius 6 with a one-pixel ring; the dot has radius 2.
        for (int y = 0; y < kBox; ++y)
            for (int x = 0; x < kBox; ++x) {
                // Distances are in half pixels, so that radii of 6.5, 5.5 and 2.5 pixels can be
                // compared as whole numbers. In the middle row, x = 0 gives dx = -12 and 144,
                // above 121, so it is ring; x = 1 gives 100 and is inside; x = 4 gives 16, within
                // 25, so it belongs to the dot. The corner gives 288, above 169, and keeps the
                // background.
                const int dx = 2 * x - (kBox - 1), dy = 2 * y - (kBox - 1);
                const int d2 = dx * dx + dy * dy;
                if (d2 > 13 * 13)
                    continue;
                COLORREF c = d2 > 11 * 11 ? GetSysColor(COLOR_BTNSHADOW) : well;
                if ((state & BST_CHECKED) && d2 <= 5 * 5)
                    c = ink;
                SetPixel(dc, box.left + x, box.top + y, c);
            }
    } else {
        FrameRect(dc, &box, GetSysColorBrush(COLOR_BTNSHADOW));
        RECT inner = box;
        InflateRect(&inner, -1, -1);
        FillRect(dc, &inner, wellBrush);
        // Tested first, so that it wins if both check bits are set. The inside is 11 pixels square
        // and the grey fill 7.
        if (state & BST_INDETERMINATE) {
            RECT grey = inner;
            InflateRect(&grey, -2, -2);
            FillRect(dc, &grey, GetSysColorBrush(COLOR_BTNSHADOW));
        } else if (state & BST_CHECKED) {
            // A tick: down from (3,6) to (5,8), then up to (9,4), two pixels thick.
            const POINT tick[] = {{3, 5}, {4, 6}, {5, 7}, {6, 6}, {7, 5}, {8, 4}, {9, 3}};
            for (const POINT& p : tick) {
                // Each point is the top of a column one pixel wide and three high: {3, 5} covers
                // rows 5 to 7 of the box.
                RECT dot{box.left + p.x, box.top + p.y, box.left + p.x + 1, box.top + p.y + 3};
                FillRect(dc, &dot, inkBrush);
            }
        }
    }
    // These two were created for this call; the brushes from GetSysColorBrush belong to the system
    // and are not deleted.
    DeleteObject(inkBrush);
    DeleteObject(wellBrush);
    RECT tr = rc;
    // The caption gives up 17 pixels on the side of the box: its 13 and a gap of 4.
    if (leftText)
        tr.right -= kBox + 4;
    else
        tr.left += kBox + 4;
    CString text = GetWindowTextString(hwnd);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, ink);
    ControlFont font(hwnd, dc);
    DrawText(dc, text, text.GetLength(), &tr, (leftText ? DT_RIGHT : DT_LEFT) | DT_VCENTER | DT_SINGLELINE);
    if (GetFocus() == hwnd) {
        RECT focus = tr;
        InflateRect(&focus, 1, 0);
        DrawFocusRect(dc, &focus);
    }
}

}  // namespace

// The fallback of the button, static and dialog procedures and the whole behaviour of a window
// with an empty class name. Messages not listed do nothing and return 0.
LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        // Nothing is drawn, but the pair marks the window as painted; without it the paint request
        // would stay pending.
        BeginPaint(hwnd, &ps);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_ERASEBKGND: {
        HDC dc = reinterpret_cast<HDC>(wParam);
        RECT rc;
        GetClientRect(hwnd, &rc);
        FillRect(dc, &rc, GetSysColorBrush(COLOR_BTNFACE));
        return 1;
    }
    case WM_SETTEXT: {
        SetTextLocked(hwnd, reinterpret_cast<LPCTSTR>(lParam));
        return TRUE;
    }
    case WM_SETFONT: {
        {
            std::lock_guard<std::recursive_mutex> lock(g_mutex);
            Window* w = Find(hwnd);
            if (!w)
                return 0;
            // Only the handle is kept, so the font must exist for as long as the window may draw
            // with it.
            w->font = reinterpret_cast<HFONT>(wParam);
        }
        // The low word of lParam says whether to redraw at once. The lock has been released by
        // now.
        if (LOWORD(static_cast<std::uintptr_t>(lParam)))
            InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    }
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(FontOfWindow(hwnd));
    case WM_GETTEXT:
        return GetWindowText(hwnd, reinterpret_cast<LPTSTR>(lParam), static_cast<int>(wParam));
    case WM_GETTEXTLENGTH:
        return GetWindowTextLength(hwnd);
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLORSCROLLBAR: {
        HDC dc = reinterpret_cast<HDC>(wParam);
        SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
        SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
    default:
        return 0;
    }
}

namespace {

LRESULT DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_ERASEBKGND: {
        HDC dc = reinterpret_cast<HDC>(wParam);
        // The dialog sends the message to itself, so that its own handler can choose the
        // background. With a null brush nothing is filled, yet the background still counts as
        // erased.
        HBRUSH b = reinterpret_cast<HBRUSH>(SendMessage(hwnd, WM_CTLCOLORDLG, wParam, reinterpret_cast<LPARAM>(hwnd)));
        RECT rc;
        GetClientRect(hwnd, &rc);
        if (b)
            FillRect(dc, &rc, b);
        return 1;
    }
    case WM_CLOSE:
        // Closing is treated as pressing Cancel: the WM_COMMAND handler decides whether the dialog
        // goes, and nothing is destroyed here.
        SendMessage(hwnd, WM_COMMAND, IDCANCEL, 0);
        return 0;
    default:
        return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

// What a button's paint reads of its window, taken under one lock: the same
// values as GetClientRect, ButtonState, GetWindowLong(GWL_STYLE),
// GetDlgCtrlID, GetFocus, IsWindowEnabled and GetParent would give.
struct ButtonLook {
    RECT client;
    UINT state = 0;
    DWORD style = 0;
    int id = 0;
    bool focused = false;
    bool enabled = false;
    HWND parent = nullptr;
};

ButtonLook LookOf(HWND hwnd) {
    // One lock for all fields keeps state, focus and style consistent with each other. It is
    // released on return, before the paint code sends anything to the parent.
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    ButtonLook look;
    const Window* w = Find(hwnd);
    if (!w)
        return look;
    look.client = ClientBox(w);
    look.state = w->buttonState;
    look.style = w->style;
    look.id = w->id;
    look.focused = g_focus == hwnd;
    look.enabled = !(w->style & WS_DISABLED);
    // A window without a parent reports its owner, if it has one.
    look.parent = w->parent ? w->parent->handle : w->owner ? w->owner->handle : nullptr;
    return look;
}

// A press with the mouse sets tracking and pushed; moving changes pushed as the pointer leaves and
// comes back; the release clears both and clicks if the button was still pushed. The space key
// uses pushed alone. Each click runs AutoCheck and then Notify, in that order, so that a parent
// asking for the check state in its handler sees the new one.
LRESULT ButtonProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        // With the capture, moves and the release reach the button even when the pointer is
        // outside it.
        SetCapture(hwnd);
        if (GetFocus() != hwnd)
            SetFocus(hwnd);
        SetTracking(hwnd, true);
        if (SetPushed(hwnd, true))
            InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    }
    case WM_MOUSEMOVE: {
        if (!Tracking(hwnd))
            return 0;
        POINT p;
        PointParam(lParam, &p);
        RECT rc;
        GetClientRect(hwnd, &rc);
        // The button pops up while the pointer is outside and goes down again when it returns.
        if (SetPushed(hwnd, PtInRect(&rc, p)))
            InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    }
    case WM_LBUTTONUP: {
        // Cleared before ReleaseCapture below, so that the WM_CAPTURECHANGED it causes finds no
        // press to cancel. A release without a press here is ignored.
        if (!SetTracking(hwnd, false))
            return 0;
        POINT p;
        PointParam(lParam, &p);
        RECT rc;
        GetClientRect(hwnd, &rc);
        // Must be read before the next line clears it, as it decides about the click.
        const bool pushed = ButtonState(hwnd) & BST_PUSHED;
        SetPushed(hwnd, false);
        if (GetCapture() == hwnd)
            ReleaseCapture();
        InvalidateRect(hwnd, nullptr, FALSE);
        // A release inside the button clicks it; dragging out first disarms it.
        if (pushed && PtInRect(&rc, p)) {
            AutoCheck(hwnd);
            Notify(hwnd, BN_CLICKED);
        }
        return 0;
    }
    case WM_CAPTURECHANGED: {
        // Losing the capture cancels a mouse press without a click. A button held down by the
        // space key is not tracking and stays pushed.
        if (SetTracking(hwnd, false) && SetPushed(hwnd, false))
            InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    }
    case WM_KEYDOWN:
        // Key repeat sends this message again and again; SetPushed then reports no change and
        // nothing is repainted.
        if (wParam == VK_SPACE && SetPushed(hwnd, true))
            InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case WM_KEYUP:
        // A space key released without a press shown on this button does not click it.
        if (wParam == VK_SPACE && (ButtonState(hwnd) & BST_PUSHED)) {
            SetPushed(hwnd, false);
            InvalidateRect(hwnd, nullptr, FALSE);
            AutoCheck(hwnd);
            Notify(hwnd, BN_CLICKED);
        }
        return 0;
    case BM_SETSTATE:
        // Changes only the look: no check state changes and the parent is not told.
        if (SetPushed(hwnd, wParam != 0))
            InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case BM_GETSTATE:
        // Focus is not kept in buttonState, so its bit is added from the current focus.
        return ButtonState(hwnd) | (GetFocus() == hwnd ? BST_FOCUS : 0);
    case BM_SETSTYLE: {
        LONG style = GetWindowLong(hwnd, GWL_STYLE);
        // Replaces the type bits alone; the window's other style bits stay.
        SetWindowLong(
            hwnd, GWL_STYLE,
            static_cast<LONG>((static_cast<DWORD>(style) & ~BS_TYPEMASK) | (static_cast<DWORD>(wParam) & BS_TYPEMASK)));
        if (lParam)
            InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    }
    case BM_CLICK:
        AutoCheck(hwnd);
        Notify(hwnd, BN_CLICKED);
        return 0;
    case BM_GETCHECK: {
        const DWORD type = ButtonType(hwnd);
        // Types that cannot be checked report unchecked whatever their stored bits say.
        return IsCheckType(type) || IsRadioType(type) ? CheckOf(hwnd) : BST_UNCHECKED;
    }
    case BM_SETCHECK: {
        const DWORD type = ButtonType(hwnd);
        if (!IsCheckType(type) && !IsRadioType(type))
            return 0;
        UINT check = static_cast<UINT>(wParam);
        // A type with two states takes indeterminate as checked, so BS_AUTOCHECKBOX never gets a
        // state that its clicks cannot produce.
        if (check == BST_INDETERMINATE && type != BS_3STATE && type != BS_AUTO3STATE)
            check = BST_CHECKED;
        // Affects this button only: setting one radio button here does not clear the others of its
        // group, as a click does.
        if (SetCheckState(hwnd, check))
            InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE:
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case WM_SETTEXT:
        // Stores the text first, so that the repaint asked for next shows the new caption.
        DefWindowProc(hwnd, msg, wParam, lParam);
        InvalidateRect(hwnd, nullptr, FALSE);
        return TRUE;
    case WM_GETDLGCODE: {
        DWORD type = static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE)) & BS_TYPEMASK;
        if (IsRadioType(type))
            return DLGC_BUTTON | DLGC_RADIOBUTTON;
        if (IsCheckType(type))
            return DLGC_BUTTON;
        return DLGC_BUTTON | (type == BS_DEFPUSHBUTTON ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON);
    }
    case WM_ERASEBKGND:
        // Reports the background as erased without drawing it. Filling is left to WM_PAINT, which
        // avoids a flash of background before the face.
        return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        if (dc) {
            // Read once, so that the type, state and rectangle used below belong to the same
            // moment.
            const ButtonLook look = LookOf(hwnd);
            const RECT rc = look.client;
            const UINT state = look.state;
            DWORD type = look.style & BS_TYPEMASK;
            // The parent draws the whole button. SendMessage returns after it has finished, so dis
            // can live on the stack, and the parent must not keep its address.
            if (type == BS_OWNERDRAW) {
                DRAWITEMSTRUCT dis;
                dis.CtlType = ODT_BUTTON;
                dis.CtlID = static_cast<UINT>(look.id);
                dis.itemAction = ODA_DRAWENTIRE;
                dis.itemState = ((state & BST_PUSHED) ? ODS_SELECTED : 0) | (look.focused ? ODS_FOCUS : 0) |
                                (look.enabled ? 0 : ODS_DISABLED);
                dis.hwndItem = hwnd;
                dis.hDC = dc;
                dis.rcItem = rc;
                if (HWND parent = look.parent)
                    SendMessage(parent, WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
            } else if (IsCheckType(type) || IsRadioType(type)) {
                PaintCheckButton(hwnd, dc, rc, state, IsRadioType(type));
            } else {
                PaintClassicButton(hwnd, dc, rc, state);
            }
        }
        // Called even when BeginPaint gave no dc, to close the paint it began.
        EndPaint(hwnd, &ps);
        return 0;
    }
    default:
        return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

LRESULT StaticProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case STM_SETIMAGE: {
        HBITMAP old = nullptr;
        {
            std::lock_guard<std::recursive_mutex> lock(g_mutex);
            Window* w = Find(hwnd);
            // Only bitmaps are taken; any other image kind leaves the current one in place and
            // returns 0.
            if (!w || wParam != IMAGE_BITMAP)
                return 0;
            // The previous bitmap goes back to the sender. The control deletes neither the old nor
            // the new one.
            old = w->image;
            w->image = reinterpret_cast<HBITMAP>(lParam);
        }
        InvalidateRect(hwnd, nullptr, TRUE);
        return reinterpret_cast<LRESULT>(old);
    }
    case STM_GETIMAGE:
        return reinterpret_cast<LRESULT>(ImageOf(hwnd));
    case WM_ERASEBKGND:
        return 1;
    case WM_GETDLGCODE:
        return DLGC_STATIC;
    case WM_SETTEXT:
        DefWindowProc(hwnd, msg, wParam, lParam);
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        if (dc) {
            RECT rc;
            GetClientRect(hwnd, &rc);
            DWORD type = static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE)) & SS_TYPEMASK;
            HBITMAP image = ImageOf(hwnd);
            if (type == SS_BITMAP) {
                if (image) {
                    HDC src = CreateCompatibleDC(dc);
                    HGDIOBJ old = SelectObject(src, image);
                    // Drawn from the top left corner in the bitmap's own size, without scaling or
                    // centring.
                    BitBlt(dc, 0, 0, image->surface.width, image->surface.height, src, 0, 0, SRCCOPY);
                    // Takes the image out of the memory DC before that is deleted, so that it can
                    // be selected again at the next paint.
                    SelectObject(src, old);
                    DeleteDC(src);
                }
            } else {
                HBRUSH b = CtlColor(hwnd, dc, WM_CTLCOLORSTATIC);
                if (b && !b->hollow)
                    FillRect(dc, &rc, b);
                CString text = GetWindowTextString(hwnd);
                // Types other than centred and right-aligned are drawn as left-aligned text.
                UINT fmt = DT_WORDBREAK | (type == SS_CENTER ? DT_CENTER : type == SS_RIGHT ? DT_RIGHT : DT_LEFT);
                ControlFont font(hwnd, dc);
                DrawText(dc, text, text.GetLength(), &rc, fmt);
            }
        }
        EndPaint(hwnd, &ps);
        return 0;
    }
    default:
        return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

}  // namespace

namespace ui::detail {
// The class procedure of a class name; null for an unknown class.
WindowProcFn ClassProcFor(const std::wstring& cls) {
    // The name is compared in upper case, so "Button" and "BUTTON" find the same procedure.
    std::wstring c;
    for (wchar_t ch : cls)
        c += static_cast<wchar_t>(std::towupper(static_cast<wint_t>(ch)));
    if (c == L"BUTTON")
        return ButtonProc;
    if (c == L"STATIC")
        return StaticProc;
    if (c == L"#32770")
        return DialogProc;
    if (c == L"EDIT")
        return EditClassProc;
    // An empty name is a plain window, not an unknown class.
    if (c.empty())
        return DefWindowProc;
    return nullptr;
}
}  // namespace ui::detail

bool IsKnownWindowClass(LPCTSTR className) {
    // A null name is looked up as the empty one and therefore counts as known.
    return ClassProcFor(className ? className : L"") != nullptr;
}
