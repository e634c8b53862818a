// The edit control (class L"EDIT"): single- or multi-line text with a caret
// and a selection, lines separated by CR LF, an optional vertical scroll bar,
// read-only and digits-only styles. Typing reaches it as key-downs of
// digits, letters, the space and the backspace.
#pragma once

#include "platform/ui/wndobjects.h"

constexpr DWORD ES_LEFT = 0x0000;
constexpr DWORD ES_MULTILINE = 0x0004;
constexpr DWORD ES_AUTOVSCROLL = 0x0040;
constexpr DWORD ES_AUTOHSCROLL = 0x0080;
constexpr DWORD ES_READONLY = 0x0800;
constexpr DWORD ES_WANTRETURN = 0x1000;
// Applied to each typed character in WM_CHAR; text set by a message is not filtered.
constexpr DWORD ES_NUMBER = 0x2000;
constexpr DWORD WS_VSCROLL = 0x00200000;
constexpr DWORD WS_HSCROLL = 0x00100000;

constexpr UINT WM_SETREDRAW = 0x000B;
constexpr UINT EM_GETSEL = 0x00B0;
constexpr UINT EM_SETSEL = 0x00B1;
constexpr UINT EM_LINESCROLL = 0x00B6;
constexpr UINT EM_SCROLLCARET = 0x00B7;
constexpr UINT EM_GETLINECOUNT = 0x00BA;
constexpr UINT EM_LINEINDEX = 0x00BB;
constexpr UINT EM_LINEFROMCHAR = 0x00C9;
constexpr UINT EM_LINELENGTH = 0x00C1;
constexpr UINT EM_REPLACESEL = 0x00C2;
constexpr UINT EM_LIMITTEXT = 0x00C5;
constexpr UINT EM_GETFIRSTVISIBLELINE = 0x00CE;
constexpr UINT EM_SETREADONLY = 0x00CF;
constexpr UINT EN_CHANGE = 0x0300;
constexpr UINT DLGC_HASSETSEL = 0x0008;

// The class behaviour (registered with the window layer's classes).
LRESULT EditClassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Holds no state of its own: the members send messages that EditClassProc answers, so the window
// has to exist before they are of use.
class CEdit : public CWnd {
public:
    // WS_CHILD is added whatever the caller passes. This overload would hide the base class's
    // Create, hence the using declaration after it.
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
        return CreateEx(0, L"EDIT", L"", style | WS_CHILD, rect, parent, id);
    }
    using CWnd::Create;
    // The casts carry -1 through unchanged, so SetSel(0, -1) selects all and a start of -1 drops
    // the selection.
    void SetSel(int start, int end, BOOL noScroll = FALSE) {
        SendMessage(EM_SETSEL, static_cast<WPARAM>(start), end);
        if (!noScroll)
            SendMessage(EM_SCROLLCARET);
    }
    // Reads through the pointers, because the packed return value holds only 16 bits for each end.
    void GetSel(int& start, int& end) const {
        DWORD s = 0, e = 0;
        SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&e));
        start = static_cast<int>(s);
        end = static_cast<int>(e);
    }
    // The second argument is accepted and ignored.
    void ReplaceSel(LPCTSTR text, BOOL = FALSE) { SendMessage(EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(text)); }
    int GetLineCount() const { return static_cast<int>(SendMessage(EM_GETLINECOUNT)); }
    // -1 asks for the caret's line; the answer is -1 if there is no such line.
    int LineIndex(int line = -1) const {
        return static_cast<int>(SendMessage(EM_LINEINDEX, static_cast<WPARAM>(line)));
    }
    // Takes the index of a character on the line, not the line's number; LineIndex gives such an
    // index.
    int LineLength(int charIndex = -1) const {
        return static_cast<int>(SendMessage(EM_LINELENGTH, static_cast<WPARAM>(charIndex)));
    }
    int LineFromChar(int charIndex = -1) const {
        return static_cast<int>(SendMessage(EM_LINEFROMCHAR, static_cast<WPARAM>(charIndex)));
    }
    int GetFirstVisibleLine() const { return static_cast<int>(SendMessage(EM_GETFIRSTVISIBLELINE)); }
    // Positive counts scroll towards the end of the text; the control clamps the result.
    void LineScroll(int lines) { SendMessage(EM_LINESCROLL, 0, lines); }
    BOOL SetReadOnly(BOOL readOnly = TRUE) { return static_cast<BOOL>(SendMessage(EM_SETREADONLY, readOnly)); }
    void SetLimitText(UINT max) { SendMessage(EM_LIMITTEXT, max); }
    // Switch it off around a series of changes and on afterwards; switching it on repaints once.
    void SetRedraw(BOOL redraw = TRUE) { SendMessage(WM_SETREDRAW, redraw); }
};
