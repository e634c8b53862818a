// The edit control's class behaviour. The text is the window's own text; the
// selection, the first line shown and the redraw switch live beside it.
#include "platform/ui/edit.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Paint draws the bar this wide and Click tests against the same width, so the drawn bar and the
// strip that answers touches agree.
constexpr int kScrollWidth = 16;
constexpr int kMargin = 2;

// A handler takes a copy with StateOf, alters it and hands it back with Store; a change that is
// not stored is lost when the handler returns.
struct EditState {
    // Selection ends are character indices into the text. selStart may lie behind selEnd, so code
    // that needs an ordered range takes the minimum and maximum.
    int selStart = 0;
    int selEnd = 0;  // the caret
    // Zero-based line at the top of the view; ClampFirstLine keeps it from passing the last full
    // page.
    int firstLine = 0;
    bool redraw = true;
    bool readOnly = false;
    // Asked when a character is typed; WM_SETTEXT and EM_REPLACESEL do not consult it.
    UINT limit = 30000;
    // Zero means not measured yet, see LineHeight.
    int lineHeight = 0;
};

// Guards the map for one lookup or store, not for a whole handler. It does not nest, so neither
// StateOf nor Store may be called with it held.
std::mutex g_editMutex;
// Built on first use; callers hold g_editMutex while they use the reference.
std::map<HWND, EditState>& States() {
    static std::map<HWND, EditState> states;
    return states;
}

// The first request for a window creates its entry and takes the read-only flag from the style
// bits. After that the stored flag counts, which is why EM_SETREADONLY updates both.
EditState StateOf(HWND hwnd) {
    std::lock_guard<std::mutex> lock(g_editMutex);
    auto it = States().find(hwnd);
    if (it != States().end())
        return it->second;
    EditState s;
    s.readOnly = (static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE)) & ES_READONLY) != 0;
    States()[hwnd] = s;
    return s;
}

// Replaces the whole entry, so a copy fetched earlier and stored late overwrites what was stored
// in between.
void Store(HWND hwnd, const EditState& s) {
    std::lock_guard<std::mutex> lock(g_editMutex);
    States()[hwnd] = s;
}

DWORD Style(HWND hwnd) {
    return static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE));
}

std::wstring Text(HWND hwnd) {
    CString t = GetWindowTextString(hwnd);
    return std::wstring(static_cast<LPCTSTR>(t), static_cast<size_t>(t.GetLength()));
}

// The index of the first character of every line (lines end with CR LF).
std::vector<int> LineStarts(const std::wstring& text) {
    std::vector<int> starts{0};
    for (size_t pos = text.find(L"\r\n"); pos != std::wstring::npos; pos = text.find(L"\r\n", pos + 2))
        starts.push_back(static_cast<int>(pos + 2));
    return starts;
}

int LineOf(const std::vector<int>& starts, int index) {
    auto it = std::upper_bound(starts.begin(), starts.end(), index);
    return static_cast<int>(it - starts.begin()) - 1;
}

int LineLength(const std::wstring& text, const std::vector<int>& starts, int line) {
    const int begin = starts[static_cast<size_t>(line)];
    const int end = static_cast<size_t>(line) + 1 < starts.size() ? starts[static_cast<size_t>(line) + 1] - 2
                                                                  : static_cast<int>(text.size());
    return end - begin;
}

// Measures once and keeps the result in s, which lasts beyond the handler only if the caller
// stores s. Without usable metrics a height of 16 is taken, so the result is positive and can be
// divided by.
int LineHeight(HWND hwnd, EditState& s) {
    if (s.lineHeight > 0)
        return s.lineHeight;
    HDC dc = GetDC(hwnd);
    TEXTMETRIC tm;
    if (dc && GetTextMetrics(dc, &tm) && tm.tmHeight > 0)
        s.lineHeight = static_cast<int>(tm.tmHeight);
    else
        s.lineHeight = 16;
    if (dc)
        ReleaseDC(hwnd, dc);
    return s.lineHeight;
}

// Counts full lines only: a client height of 100 with lines of 16 gives (100 - 4) / 16 = 6. At
// least 1 is returned, so that paging still moves in a very low window.
int VisibleLines(HWND hwnd, EditState& s) {
    RECT rc;
    GetClientRect(hwnd, &rc);
    return std::max(1, static_cast<int>(rc.bottom - rc.top - 2 * kMargin) / LineHeight(hwnd, s));
}

// The inner max keeps the upper bound from going negative when the text is shorter than the view,
// as std::clamp needs ordered bounds. Ten lines with six visible allow 0 to 4.
void ClampFirstLine(HWND hwnd, EditState& s, int lineCount) {
    s.firstLine = std::clamp(s.firstLine, 0, std::max(0, lineCount - VisibleLines(hwnd, s)));
}

// With redraw off only the stored state changes; WM_SETREDRAW repaints the whole control when it
// is switched on again.
void Changed(HWND hwnd, const EditState& s) {
    if (s.redraw)
        InvalidateRect(hwnd, nullptr, TRUE);
}

void ScrollToCaret(HWND hwnd, EditState& s) {
    const std::wstring text = Text(hwnd);
    const auto starts = LineStarts(text);
    const int caretLine = LineOf(starts, s.selEnd);
    const int visible = VisibleLines(hwnd, s);
    if (caretLine < s.firstLine)
        s.firstLine = caretLine;
    else if (caretLine >= s.firstLine + visible)
        s.firstLine = caretLine - visible + 1;
    ClampFirstLine(hwnd, s, static_cast<int>(starts.size()));
}

// SendMessage runs the parent's handler before it returns, and that handler may query the control,
// so callers store their state first.
void NotifyChange(HWND hwnd) {
    if (HWND parent = GetParent(hwnd))
        SendMessage(parent, WM_COMMAND, MAKELONG(static_cast<WORD>(GetDlgCtrlID(hwnd)), static_cast<WORD>(EN_CHANGE)),
                    reinterpret_cast<LPARAM>(hwnd));
}

// Puts the text in place of the selection and leaves the caret behind it. The text is changed at
// once, but the new selection is only in s until the caller stores it.
void Replace(HWND hwnd, EditState& s, const std::wstring& with) {
    std::wstring text = Text(hwnd);
    const int len = static_cast<int>(text.size());
    // The selection is kept apart from the text, so it is brought within the current length before
    // it is used as a range.
    int a = std::clamp(std::min(s.selStart, s.selEnd), 0, len);
    int b = std::clamp(std::max(s.selStart, s.selEnd), 0, len);
    text.replace(static_cast<size_t>(a), static_cast<size_t>(b - a), with);
    // Goes straight to the default handler: sent as a message, WM_SETTEXT would reach
    // EditClassProc, which resets the selection and the scroll position.
    DefWindowProc(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    s.selStart = s.selEnd = a + static_cast<int>(with.size());
}

// Paints from back to front: face, frame, lines, caret and then the scroll bar, which thus covers
// text that runs under it. The state is only read, never stored.
void Paint(HWND hwnd) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    if (dc) {
        EditState s = StateOf(hwnd);
        RECT rc;
        GetClientRect(hwnd, &rc);
        const bool scroll = Style(hwnd) & WS_VSCROLL;
        FillRect(dc, &rc, GetSysColorBrush(s.readOnly ? COLOR_BTNFACE : COLOR_WINDOW));
        FrameRect(dc, &rc, GetSysColorBrush(COLOR_BTNSHADOW));
        const std::wstring text = Text(hwnd);
        const auto starts = LineStarts(text);
        const int h = LineHeight(hwnd, s);
        const int visible = VisibleLines(hwnd, s);
        const int count = static_cast<int>(starts.size());
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, IsWindowEnabled(hwnd) ? GetSysColor(COLOR_WINDOWTEXT) : GetSysColor(COLOR_GRAYTEXT));
        const int caretLine = LineOf(starts, s.selEnd);
        for (int i = 0; i < visible && s.firstLine + i < count; ++i) {
            const int line = s.firstLine + i;
            const int begin = starts[static_cast<size_t>(line)];
            const int len = LineLength(text, starts, line);
            const int y = kMargin + i * h;
            if (len > 0)
                TextOut(dc, kMargin, y, text.c_str() + begin, len);
            // Drawn within the loop over visible lines, so a caret scrolled out of view is not
            // painted. Its place is the width of the line's text in front of selEnd.
            if (line == caretLine && !s.readOnly && GetFocus() == hwnd) {
                SIZE ext{};
                GetTextExtentPoint32(dc, text.c_str() + begin, s.selEnd - begin, &ext);
                RECT caret{kMargin + ext.cx, y, kMargin + ext.cx + 1, y + h};
                FillRect(dc, &caret, GetSysColorBrush(COLOR_WINDOWTEXT));
            }
        }
        if (scroll) {
            RECT track{rc.right - kScrollWidth, rc.top, rc.right, rc.bottom};
            FillRect(dc, &track, GetSysColorBrush(COLOR_BTNSHADOW));
            const int trackH = static_cast<int>(track.bottom - track.top);
            int thumbTop = 0, thumbH = trackH;
            if (count > visible) {
                thumbH = std::max(8, visible * trackH / count);
                thumbTop = s.firstLine * (trackH - thumbH) / std::max(1, count - visible);
            }
            RECT thumb{track.left + 1, track.top + thumbTop, track.right - 1, track.top + thumbTop + thumbH};
            FillRect(dc, &thumb, GetSysColorBrush(COLOR_BTNFACE));
        }
    }
    EndPaint(hwnd, &ps);
}

// Up, Down and the page keys move the view and leave the caret; Left, Right, Home and End move the
// caret and drop the selection; Backspace and Delete edit. Other keys return without a repaint.
LRESULT KeyDown(HWND hwnd, UINT vk) {
    EditState s = StateOf(hwnd);
    const std::wstring text = Text(hwnd);
    const int len = static_cast<int>(text.size());
    const auto starts = LineStarts(text);
    bool changed = false;
    switch (vk) {
    case VK_UP:
        --s.firstLine;
        break;
    case VK_DOWN:
        ++s.firstLine;
        break;
    case VK_PRIOR:
        s.firstLine -= VisibleLines(hwnd, s);
        break;
    case VK_NEXT:
        s.firstLine += VisibleLines(hwnd, s);
        break;
    case VK_LEFT:
        // Steps from the selection's lower end, and Right from its upper end: with 3 to 7
        // selected, Left gives 2 and Right gives 8.
        s.selStart = s.selEnd = std::max(0, std::min(s.selStart, s.selEnd) - 1);
        break;
    case VK_RIGHT:
        s.selStart = s.selEnd = std::min(len, std::max(s.selStart, s.selEnd) + 1);
        break;
    case VK_HOME:
        // The start of the whole text, not of the caret's line; End likewise goes to the end of
        // the text.
        s.selStart = s.selEnd = 0;
        break;
    case VK_END:
        s.selStart = s.selEnd = len;
        break;
    case VK_BACK:
    case VK_DELETE:
        if (s.readOnly)
            break;
        // Without a selection one neighbouring character is selected first, so that the same
        // Replace deletes it. At the edge of the text the selection stays empty and nothing
        // happens.
        if (s.selStart == s.selEnd) {
            if (vk == VK_BACK && s.selEnd > 0)
                s.selStart = s.selEnd - 1;
            else if (vk == VK_DELETE && s.selEnd < len)
                s.selEnd = s.selStart + 1;
        }
        if (s.selStart != s.selEnd) {
            Replace(hwnd, s, L"");
            changed = true;
        }
        break;
    default:
        return 0;  // characters arrive as WM_CHAR
    }
    // Scrolling to the caret after Up or Down would undo the scroll, so those keys only clamp. The
    // clamp may use the starts taken earlier because that branch runs only with the text
    // unchanged.
    if (vk == VK_LEFT || vk == VK_RIGHT || vk == VK_HOME || vk == VK_END || changed)
        ScrollToCaret(hwnd, s);
    else
        ClampFirstLine(hwnd, s, static_cast<int>(starts.size()));
    Store(hwnd, s);
    Changed(hwnd, s);
    if (changed)
        NotifyChange(hwnd);
    return 0;
}

// A printable character typed into the control (WM_CHAR).
LRESULT CharTyped(HWND hwnd, wchar_t c) {
    if (c < L' ')
        return 0;  // control characters act through WM_KEYDOWN
    EditState s = StateOf(hwnd);
    if (s.readOnly)
        return 0;
    if ((Style(hwnd) & ES_NUMBER) && (c < L'0' || c > L'9'))
        return 0;
    const int len = static_cast<int>(Text(hwnd).size());
    // The selected characters are about to be replaced and do not count: a text of 10 at a limit
    // of 10 still takes a character while 3 are selected.
    if (static_cast<UINT>(len - std::abs(s.selEnd - s.selStart)) >= s.limit)
        return 0;
    Replace(hwnd, s, std::wstring(1, c));
    ScrollToCaret(hwnd, s);
    Store(hwnd, s);
    Changed(hwnd, s);
    NotifyChange(hwnd);
    return 0;
}

// A click takes the focus but does not move the caret; beyond that only the scroll bar's strip
// reacts.
LRESULT Click(HWND hwnd, LPARAM lParam) {
    if (GetFocus() != hwnd)
        SetFocus(hwnd);
    if (!(Style(hwnd) & WS_VSCROLL))
        return 0;
    // The words are unsigned; going through short keeps a negative coordinate negative.
    const int x = static_cast<short>(LOWORD(static_cast<std::uintptr_t>(lParam)));
    const int y = static_cast<short>(HIWORD(static_cast<std::uintptr_t>(lParam)));
    RECT rc;
    GetClientRect(hwnd, &rc);
    if (x < rc.right - kScrollWidth)
        return 0;
    // A touch on the scroll bar pages towards it.
    EditState s = StateOf(hwnd);
    const int count = static_cast<int>(LineStarts(Text(hwnd)).size());
    const int visible = VisibleLines(hwnd, s);
    const int trackH = static_cast<int>(rc.bottom - rc.top);
    const int thumbMid = count > visible ? s.firstLine * trackH / count + visible * trackH / count / 2 : trackH / 2;
    s.firstLine += y < thumbMid ? -visible : visible;
    ClampFirstLine(hwnd, s, count);
    Store(hwnd, s);
    Changed(hwnd, s);
    return 0;
}

}  // namespace

// Branches that change the state fetch it, alter it, store it and only then invalidate or notify,
// so that a repaint or a parent's query finds the new values.
LRESULT EditClassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_SETTEXT: {
        // The default handler keeps the text. The old selection and scroll position may lie beyond
        // the new text, so both go back to 0. No EN_CHANGE is sent here.
        DefWindowProc(hwnd, msg, wParam, lParam);
        EditState s = StateOf(hwnd);
        s.selStart = s.selEnd = 0;
        s.firstLine = 0;
        Store(hwnd, s);
        Changed(hwnd, s);
        return TRUE;
    }
    case EM_GETSEL: {
        EditState s = StateOf(hwnd);
        const DWORD a = static_cast<DWORD>(std::min(s.selStart, s.selEnd));
        const DWORD b = static_cast<DWORD>(std::max(s.selStart, s.selEnd));
        // Both pointers are optional and receive the full values; the packed result holds 16 bits
        // each, so 70000 is returned as 65535.
        if (wParam)
            *reinterpret_cast<DWORD*>(wParam) = a;
        if (lParam)
            *reinterpret_cast<DWORD*>(lParam) = b;
        return static_cast<LRESULT>(
            MAKELONG(static_cast<WORD>(std::min<DWORD>(a, 0xFFFF)), static_cast<WORD>(std::min<DWORD>(b, 0xFFFF))));
    }
    case EM_SETSEL: {
        EditState s = StateOf(hwnd);
        const int len = GetWindowTextLength(hwnd);
        const int start = static_cast<int>(wParam);
        const int end = static_cast<int>(lParam);
        if (start == -1) {
            s.selStart = s.selEnd;  // deselect, the caret stays
        } else {
            // A negative end stands for the end of the text, so (0, -1) selects everything. The
            // view does not move; that takes EM_SCROLLCARET.
            s.selStart = std::clamp(start, 0, len);
            s.selEnd = end < 0 ? len : std::clamp(end, 0, len);
        }
        Store(hwnd, s);
        Changed(hwnd, s);
        return 0;
    }
    case EM_REPLACESEL: {
        EditState s = StateOf(hwnd);
        const wchar_t* with = reinterpret_cast<const wchar_t*>(lParam);
        // A null text counts as empty and thus deletes the selection.
        Replace(hwnd, s, with ? with : L"");
        Store(hwnd, s);
        Changed(hwnd, s);
        NotifyChange(hwnd);
        return 0;
    }
    case EM_SCROLLCARET: {
        EditState s = StateOf(hwnd);
        ScrollToCaret(hwnd, s);
        Store(hwnd, s);
        Changed(hwnd, s);
        return TRUE;
    }
    case EM_LINESCROLL: {
        EditState s = StateOf(hwnd);
        s.firstLine += static_cast<int>(lParam);
        ClampFirstLine(hwnd, s, static_cast<int>(LineStarts(Text(hwnd)).size()));
        Store(hwnd, s);
        Changed(hwnd, s);
        return TRUE;
    }
    case EM_GETLINECOUNT:
        return static_cast<LRESULT>(LineStarts(Text(hwnd)).size());
    case EM_GETFIRSTVISIBLELINE:
        return StateOf(hwnd).firstLine;
    case EM_LINEINDEX: {
        const auto starts = LineStarts(Text(hwnd));
        int line = static_cast<int>(wParam);
        if (line == -1)
            line = LineOf(starts, StateOf(hwnd).selEnd);
        // A line that does not exist answers -1.
        return line >= 0 && static_cast<size_t>(line) < starts.size() ? starts[static_cast<size_t>(line)] : -1;
    }
    case EM_LINEFROMCHAR: {
        const auto starts = LineStarts(Text(hwnd));
        const int index = static_cast<int>(wParam);
        return LineOf(starts, index < 0 ? StateOf(hwnd).selEnd : index);
    }
    case EM_LINELENGTH: {
        const std::wstring text = Text(hwnd);
        const auto starts = LineStarts(text);
        const int index = static_cast<int>(wParam);
        // The parameter is a character index, not a line number. A negative one means the caret,
        // and one past the end is taken as the end.
        const int at = index < 0 ? StateOf(hwnd).selEnd : std::min(index, static_cast<int>(text.size()));
        return LineLength(text, starts, LineOf(starts, at));
    }
    case EM_SETREADONLY: {
        EditState s = StateOf(hwnd);
        s.readOnly = wParam != 0;
        Store(hwnd, s);
        // The style bit follows the flag, so that code reading the window's style sees the same
        // answer.
        const DWORD style = Style(hwnd);
        SetWindowLong(hwnd, GWL_STYLE, static_cast<LONG>(s.readOnly ? style | ES_READONLY : style & ~ES_READONLY));
        Changed(hwnd, s);
        return TRUE;
    }
    case EM_LIMITTEXT: {
        EditState s = StateOf(hwnd);
        // Zero brings back the default limit.
        s.limit = wParam ? static_cast<UINT>(wParam) : 30000;
        Store(hwnd, s);
        return 0;
    }
    case WM_SETREDRAW: {
        EditState s = StateOf(hwnd);
        s.redraw = wParam != 0;
        Store(hwnd, s);
        // Changes made while redraw was off invalidated nothing, so the whole control is repainted
        // now.
        if (s.redraw)
            InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    }
    case WM_KEYDOWN:
        return KeyDown(hwnd, static_cast<UINT>(wParam));
    case WM_CHAR:
        return CharTyped(hwnd, static_cast<wchar_t>(wParam));
    case WM_LBUTTONDOWN:
        return Click(hwnd, lParam);
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS | DLGC_HASSETSEL;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE:
        // The caret is drawn only with the focus and the text colour depends on the enabled state,
        // so each of these needs a repaint.
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case WM_ERASEBKGND:
        // Reports the background as erased, since Paint fills the whole client area itself.
        return 1;
    case WM_PAINT:
        Paint(hwnd);
        return 0;
    case WM_NCDESTROY: {
        std::lock_guard<std::mutex> lock(g_editMutex);
        // Without this a later window given the same handle value would inherit the old state.
        States().erase(hwnd);
        return 0;
    }
    default:
        return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}
