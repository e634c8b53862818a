// Window objects: CWnd with static per-class message maps, CDialog (dialog
// templates, nested modal loops), CButton, CStatic, CWinApp.
#pragma once

#include <vector>

#include "platform/cstring.h"
#include "platform/ui/gdiobjects.h"
#include "platform/ui/window.h"

// Routes window messages to C++ member functions through static tables, one for each class that
// declares a map, each linked to its base class's table. A derived window class declares its table
// with DECLARE_MESSAGE_MAP and fills it between BEGIN_MESSAGE_MAP and END_MESSAGE_MAP; an entry
// holds a small lambda that unpacks wParam and lParam, casts the window to the mapped class and
// calls the handler. A message enters at HandleMessage, and a handler that still wants the
// standard behaviour calls Default(). Dialogs, buttons and statics build on CWnd, whose m_hWnd
// ties the object to its window and must be set before the thin wrappers are of use. The DC and
// wait-cursor classes tie a paired begin and end to an object's lifetime.
class CWnd;
class CDataExchange;
// Left incomplete because only pointers to it are used. A struct of its own makes HICON a distinct
// pointer type, so another kind of handle does not convert to it by accident.
struct HICON__;
using HICON = HICON__*;

// ---------------------------------------------------------------- message maps

struct AFX_MSGMAP_ENTRY {
    // An entry covers message to messageLast. A registered-message entry also holds 0 here, so 0
    // alone does not mark the end of a table; the closing entry differs in having a null handler.
    UINT message;      // first message of the entry (WM_COMMAND for commands)
    UINT messageLast;  // last message (same as message for one)
    // Filled by the WM_COMMAND macros; the other entries store 0.
    UINT code;         // notification code of a command
    // First control or command id covered, with idLast as the last. An entry for a single control
    // stores the same id in both.
    UINT idFirst;
    UINT idLast;
    // Holds an address because a registered message gets its number at run time, possibly after
    // the table is built. Null in every other kind of entry.
    const UINT* registered;  // ON_REGISTERED_MESSAGE: the variable holding the number
    // Returns true when the message counts as handled, which all the macros below do. Several of
    // them never write *result, so the caller must give it a value beforehand. msg is passed
    // because one entry can cover several messages.
    bool (*handler)(CWnd* self, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result);
};

struct AFX_MSGMAP {
    // A function instead of a pointer to the table: each table is a local static built on the
    // first call, so linking to the base does not depend on the order in which source files
    // initialise their globals.
    const AFX_MSGMAP* (*base)();
    const AFX_MSGMAP_ENTRY* entries;
};

// The virtual GetMessageMap finds the table of the object's real class, while the static
// GetThisMessageMap names the table of one given class and serves as the link from derived maps.
// The macro leaves the access at protected, so members declared after it are protected until
// another specifier appears.
#define DECLARE_MESSAGE_MAP()                                                                                          \
protected:                                                                                                             \
    static const AFX_MSGMAP* GetThisMessageMap();                                                                      \
    const AFX_MSGMAP* GetMessageMap() const override;

// Leaves a function body and an array initialiser open, so only entry macros may stand before
// END_MESSAGE_MAP. ThisClass is the cast target used by the entries, and TheBaseClass is used by
// the closing macro. As the lambdas sit inside a static member function, they can call protected
// and private handlers.
#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                                                         \
    const AFX_MSGMAP* theClass::GetMessageMap() const {                                                                \
        return GetThisMessageMap();                                                                                    \
    }                                                                                                                  \
    const AFX_MSGMAP* theClass::GetThisMessageMap() {                                                                  \
        using ThisClass = theClass;                                                                                    \
        using TheBaseClass = baseClass;                                                                                \
        static const AFX_MSGMAP_ENTRY _messageEntries[] = {
// Adds the closing entry with its null handler, which is needed because the table carries no
// count, then builds the map that joins the entries to the base class's function.
#define END_MESSAGE_MAP()                                                                                              \
    { 0, 0, 0, 0, 0, nullptr, nullptr }                                                                                \
    }                                                                                                                  \
    ;                                                                                                                  \
    static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]};                      \
    return &messageMap;                                                                                                \
    }

// Builds an entry for one message. The lambda captures nothing, so it converts to a plain function
// pointer; body can therefore use only self_, wParam_, lParam_ and r_. The cast to ThisClass is
// unchecked and relies on the table being used only for objects of that class. The void casts
// silence warnings in entries that ignore some of these names. The result is always true, so
// default processing after a handler happens only if the handler calls Default().
#define OSTREL_MSG_ENTRY(msg, body)                                                                                    \
    {msg, msg, 0, 0, 0, nullptr, [](CWnd* w_, UINT, WPARAM wParam_, LPARAM lParam_, LRESULT* r_) -> bool {             \
         auto* self_ = static_cast<ThisClass*>(w_);                                                                    \
         (void)self_, (void)wParam_, (void)lParam_, (void)r_;                                                          \
         body;                                                                                                         \
         return true;                                                                                                  \
     }},

// The casts to short keep the sign of coordinates left of or above the client area, which occur
// while the mouse is captured. For example, lParam 0x0005FFF6 has the low word 65526, which
// becomes -10, giving the point (-10, 5).
#define OSTREL_POINT_ARG                                                                                               \
    CPoint(static_cast<short>(LOWORD(static_cast<std::uintptr_t>(lParam_))),                                           \
           static_cast<short>(HIWORD(static_cast<std::uintptr_t>(lParam_))))

#define ON_WM_PAINT() OSTREL_MSG_ENTRY(WM_PAINT, self_->OnPaint())
// The handler's BOOL becomes the message result; by the Windows convention nonzero means that the
// background has been erased.
#define ON_WM_ERASEBKGND()                                                                                             \
    OSTREL_MSG_ENTRY(WM_ERASEBKGND, *r_ = self_->OnEraseBkgnd(CDC::FromHandle(reinterpret_cast<HDC>(wParam_))))
#define ON_WM_TIMER() OSTREL_MSG_ENTRY(WM_TIMER, self_->OnTimer(static_cast<UINT_PTR>(wParam_)))
#define ON_WM_DESTROY() OSTREL_MSG_ENTRY(WM_DESTROY, self_->OnDestroy())
#define ON_WM_CLOSE() OSTREL_MSG_ENTRY(WM_CLOSE, self_->OnClose())
// The handler's int becomes the message result; by the Windows convention 0 lets creation go on
// and -1 refuses it.
#define ON_WM_CREATE() OSTREL_MSG_ENTRY(WM_CREATE, *r_ = self_->OnCreate(reinterpret_cast<LPCREATESTRUCT>(lParam_)))
#define ON_WM_LBUTTONDOWN()                                                                                            \
    OSTREL_MSG_ENTRY(WM_LBUTTONDOWN, self_->OnLButtonDown(static_cast<UINT>(wParam_), OSTREL_POINT_ARG))
#define ON_WM_LBUTTONUP()                                                                                              \
    OSTREL_MSG_ENTRY(WM_LBUTTONUP, self_->OnLButtonUp(static_cast<UINT>(wParam_), OSTREL_POINT_ARG))
#define ON_WM_LBUTTONDBLCLK()                                                                                          \
    OSTREL_MSG_ENTRY(WM_LBUTTONDBLCLK, self_->OnLButtonDblClk(static_cast<UINT>(wParam_), OSTREL_POINT_ARG))
#define ON_WM_MOUSEMOVE()                                                                                              \
    OSTREL_MSG_ENTRY(WM_MOUSEMOVE, self_->OnMouseMove(static_cast<UINT>(wParam_), OSTREL_POINT_ARG))
// The low word of lParam is the repeat count and the high word holds the scan code and key flags.
// For example, 0x001E0001 calls the handler with the count 1 and the flags 0x001E.
#define ON_WM_KEYDOWN()                                                                                                \
    OSTREL_MSG_ENTRY(WM_KEYDOWN,                                                                                       \
                     self_->OnKeyDown(static_cast<UINT>(wParam_), LOWORD(static_cast<std::uintptr_t>(lParam_)),        \
                                      HIWORD(static_cast<std::uintptr_t>(lParam_))))
#define ON_WM_KEYUP()                                                                                                  \
    OSTREL_MSG_ENTRY(WM_KEYUP,                                                                                         \
                     self_->OnKeyUp(static_cast<UINT>(wParam_), LOWORD(static_cast<std::uintptr_t>(lParam_)),          \
                                    HIWORD(static_cast<std::uintptr_t>(lParam_))))
// wParam is the window losing the focus and may be null when no window had it.
#define ON_WM_SETFOCUS()                                                                                               \
    OSTREL_MSG_ENTRY(WM_SETFOCUS, self_->OnSetFocus(CWnd::FromHandle(reinterpret_cast<HWND>(wParam_))))
// wParam is the window gaining the focus, the opposite side from ON_WM_SETFOCUS.
#define ON_WM_KILLFOCUS()                                                                                              \
    OSTREL_MSG_ENTRY(WM_KILLFOCUS, self_->OnKillFocus(CWnd::FromHandle(reinterpret_cast<HWND>(wParam_))))
#define ON_WM_GETDLGCODE() OSTREL_MSG_ENTRY(WM_GETDLGCODE, *r_ = self_->OnGetDlgCode())
#define ON_WM_ENABLE() OSTREL_MSG_ENTRY(WM_ENABLE, self_->OnEnable(static_cast<BOOL>(wParam_)))
#define ON_WM_SHOWWINDOW()                                                                                             \
    OSTREL_MSG_ENTRY(WM_SHOWWINDOW, self_->OnShowWindow(static_cast<BOOL>(wParam_), static_cast<UINT>(lParam_)))
// Sizes are read as unsigned words, unlike mouse coordinates. For example, lParam 0x01E00320 gives
// the width 800 and the height 480.
#define ON_WM_SIZE()                                                                                                   \
    OSTREL_MSG_ENTRY(WM_SIZE, self_->OnSize(static_cast<UINT>(wParam_), LOWORD(static_cast<std::uintptr_t>(lParam_)),  \
                                            HIWORD(static_cast<std::uintptr_t>(lParam_))))
// The window gaining the capture comes in lParam, whereas the focus messages carry their window in
// wParam.
#define ON_WM_CAPTURECHANGED()                                                                                         \
    OSTREL_MSG_ENTRY(WM_CAPTURECHANGED, self_->OnCaptureChanged(CWnd::FromHandle(reinterpret_cast<HWND>(lParam_))))
#define ON_WM_CANCELMODE() OSTREL_MSG_ENTRY(WM_CANCELMODE, self_->OnCancelMode())
// The low word of lParam is the hit-test code and the high word is the mouse message that caused
// the request. By the Windows convention a TRUE result stops further cursor processing.
#define ON_WM_SETCURSOR()                                                                                              \
    OSTREL_MSG_ENTRY(WM_SETCURSOR, *r_ = self_->OnSetCursor(CWnd::FromHandle(reinterpret_cast<HWND>(wParam_)),         \
                                                            LOWORD(static_cast<std::uintptr_t>(lParam_)),              \
                                                            HIWORD(static_cast<std::uintptr_t>(lParam_))))
#define ON_WM_MOUSELEAVE() OSTREL_MSG_ENTRY(WM_MOUSELEAVE, self_->OnMouseLeave())
#define ON_WM_DRAWITEM()                                                                                               \
    OSTREL_MSG_ENTRY(WM_DRAWITEM,                                                                                      \
                     self_->OnDrawItem(static_cast<int>(wParam_), reinterpret_cast<LPDRAWITEMSTRUCT>(lParam_)))
// Written out in full because OSTREL_MSG_ENTRY covers one message and hides its number, while here
// one handler serves the whole run of colour messages. The handler's last argument is the distance
// from WM_CTLCOLORMSGBOX: with the Windows numbers 0x0132 for the message box and 0x0138 for a
// static control, a static gives 6. The returned brush travels back as the message result.
#define ON_WM_CTLCOLOR()                                                                                               \
    {WM_CTLCOLORMSGBOX,                                                                                                \
     WM_CTLCOLORSTATIC,                                                                                                \
     0,                                                                                                                \
     0,                                                                                                                \
     0,                                                                                                                \
     nullptr,                                                                                                          \
     [](CWnd* w_, UINT msg_, WPARAM wParam_, LPARAM lParam_, LRESULT* r_) -> bool {                                    \
         *r_ = reinterpret_cast<LRESULT>(static_cast<ThisClass*>(w_)->OnCtlColor(                                      \
             CDC::FromHandle(reinterpret_cast<HDC>(wParam_)), CWnd::FromHandle(reinterpret_cast<HWND>(lParam_)),       \
             msg_ - WM_CTLCOLORMSGBOX));                                                                               \
         return true;                                                                                                  \
     }},

// Passes both parameters undecoded and always stores the handler's return value, so fn must return
// something that converts to LRESULT.
#define ON_MESSAGE(msg, fn)                                                                                            \
    {msg, msg, 0, 0, 0, nullptr, [](CWnd* w_, UINT, WPARAM wParam_, LPARAM lParam_, LRESULT* r_) -> bool {             \
         *r_ = static_cast<ThisClass*>(w_)->fn(wParam_, lParam_);                                                      \
         return true;                                                                                                  \
     }},
// Stores the address of var, not its value, so var must be a UINT that lives as long as the table.
// Its number can then be assigned after the table has been built.
#define ON_REGISTERED_MESSAGE(var, fn)                                                                                 \
    {0, 0, 0, 0, 0, &var, [](CWnd* w_, UINT, WPARAM wParam_, LPARAM lParam_, LRESULT* r_) -> bool {                    \
         *r_ = static_cast<ThisClass*>(w_)->fn(wParam_, lParam_);                                                      \
         return true;                                                                                                  \
     }},
// The handler gets no arguments and no result is stored. A handler that must know which control
// sent the command needs ON_CONTROL_RANGE.
#define ON_CONTROL(code, id, fn)                                                                                       \
    {WM_COMMAND, WM_COMMAND, code, id, id, nullptr, [](CWnd* w_, UINT, WPARAM, LPARAM, LRESULT*) -> bool {             \
         static_cast<ThisClass*>(w_)->fn();                                                                            \
         return true;                                                                                                  \
     }},
// Passes the id from the low word of wParam so that one handler can tell its controls apart. With
// a range of 1000 to 1009, a command whose low word is 1002 calls fn(1002).
#define ON_CONTROL_RANGE(code, first, last, fn)                                                                        \
    {WM_COMMAND,                                                                                                       \
     WM_COMMAND,                                                                                                       \
     code,                                                                                                             \
     first,                                                                                                            \
     last,                                                                                                             \
     nullptr,                                                                                                          \
     [](CWnd* w_, UINT, WPARAM wParam_, LPARAM, LRESULT*) -> bool {                                                    \
         static_cast<ThisClass*>(w_)->fn(LOWORD(wParam_));                                                             \
         return true;                                                                                                  \
     }},
#define ON_BN_CLICKED(id, fn) ON_CONTROL(BN_CLICKED, id, fn)
#define ON_BN_DOUBLECLICKED(id, fn) ON_CONTROL(BN_DOUBLECLICKED, id, fn)
// Stores notification code 0, the code that a menu command carries in the Windows API.
#define ON_COMMAND(id, fn) ON_CONTROL(0, id, fn)
#define ON_COMMAND_RANGE(first, last, fn) ON_CONTROL_RANGE(0, first, last, fn)

// ---------------------------------------------------------------- CWnd

class CWnd : public WindowHandler {
public:
    // Null while no window is tied to the object. The inline wrappers pass it on without a check.
    HWND m_hWnd = nullptr;

    CWnd() = default;
    // Copying is barred because two objects would then claim the same window handle, while
    // FromHandlePermanent can give back only one object for it.
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;
    ~CWnd() override;

    // Lets a CWnd be passed directly where a window function expects a handle.
    operator HWND() const { return m_hWnd; }
    HWND GetSafeHwnd() const { return m_hWnd; }
    static CWnd* FromHandle(HWND hwnd);           // the attached object or a temporary one
    static CWnd* FromHandlePermanent(HWND hwnd);  // the attached object or null
    static void DeleteTempMap();

    virtual BOOL CreateEx(DWORD exStyle, LPCTSTR className, LPCTSTR name, DWORD style, const RECT& rect, CWnd* parent,
                          UINT id, void* param = nullptr);
    virtual BOOL Create(LPCTSTR className, LPCTSTR name, DWORD style, const RECT& rect, CWnd* parent, UINT id);
    virtual BOOL DestroyWindow();
    BOOL Attach(HWND hwnd);
    HWND Detach();
    BOOL SubclassWindow(HWND hwnd);
    BOOL SubclassDlgItem(UINT id, CWnd* parent);
    HWND UnsubclassWindow();

    // The window's message handling: the message map, then DefWindowProc.
    LRESULT HandleMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override;
    // Lets code that holds only a WindowHandler reach the CWnd without a run-time cast.
    CWnd* AsWnd() override { return this; }
    virtual LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam);
    virtual BOOL OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result);
    virtual LRESULT DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam);
    virtual BOOL OnChildNotify(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result);
    virtual BOOL PreTranslateMessage(MSG* msg);
    // Empty, so an override loses nothing by not calling the base version. The same holds for
    // PostNcDestroy.
    virtual void PreSubclassWindow() {}
    virtual void PostNcDestroy() {}
    // Takes no arguments, so a handler that alters its own decoded copy of a parameter does not
    // alter what default processing sees. To pass on other values, call DefWindowProc with them.
    LRESULT Default();

    // Returns only after the window has handled the message, so lParam may point to a local
    // variable of the caller.
    LRESULT SendMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) const {
        return ::SendMessage(m_hWnd, msg, wParam, lParam);
    }
    // Returns before the message is handled, so anything that lParam points to must stay alive
    // until then.
    BOOL PostMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) const {
        return ::PostMessage(m_hWnd, msg, wParam, lParam);
    }

    CWnd* GetParent() const { return FromHandle(::GetParent(m_hWnd)); }
    CWnd* GetDlgItem(int id) const { return FromHandle(::GetDlgItem(m_hWnd, id)); }
    int GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
    // A null control is passed on as a null handle, meaning that the search has no starting
    // control.
    CWnd* GetNextDlgTabItem(CWnd* control, BOOL previous = FALSE) const {
        return FromHandle(::GetNextDlgTabItem(m_hWnd, control ? control->m_hWnd : nullptr, previous));
    }
    // GetWindowLong returns a signed value; the cast restores the bit pattern. A style with
    // WS_POPUP, 0x80000000 in the Windows API, would otherwise read as a negative number.
    DWORD GetStyle() const { return static_cast<DWORD>(::GetWindowLong(m_hWnd, GWL_STYLE)); }
    DWORD GetExStyle() const { return static_cast<DWORD>(::GetWindowLong(m_hWnd, GWL_EXSTYLE)); }
    BOOL ModifyStyle(DWORD remove, DWORD add, UINT flags = 0);
    BOOL ModifyStyleEx(DWORD remove, DWORD add, UINT flags = 0);

    // The control's own font (WM_SETFONT); the caller keeps the font object
    // alive while the window uses it.
    void SetFont(CFont* font, BOOL redraw = TRUE) {
        ::SendMessage(m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(font ? static_cast<HFONT>(*font) : nullptr),
                      redraw ? 1 : 0);
    }
    // The downcast is unchecked and rests on WM_GETFONT giving back a font handle.
    CFont* GetFont() const {
        return static_cast<CFont*>(
            CGdiObject::FromHandle(reinterpret_cast<HGDIOBJ>(::SendMessage(m_hWnd, WM_GETFONT, 0, 0))));
    }
    void SetWindowText(LPCTSTR text) { ::SetWindowText(m_hWnd, text); }
    void GetWindowText(CString& text) const { text = GetWindowTextString(m_hWnd); }
    // max counts characters, with the closing null included, so a longer text is cut to max - 1
    // characters.
    int GetWindowText(LPTSTR buffer, int max) const { return ::GetWindowText(m_hWnd, buffer, max); }
    int GetWindowTextLength() const { return ::GetWindowTextLength(m_hWnd); }

    BOOL ShowWindow(int cmd) { return ::ShowWindow(m_hWnd, cmd); }
    BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
    BOOL EnableWindow(BOOL enable = TRUE) { return ::EnableWindow(m_hWnd, enable); }
    BOOL IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
    void MoveWindow(int x, int y, int w, int h, BOOL repaint = TRUE) { ::MoveWindow(m_hWnd, x, y, w, h, repaint); }
    // The right and bottom edges lie outside the rectangle, so plain differences give the size:
    // left 10, top 20, right 110, bottom 50 becomes 100 by 30. r must not be null.
    void MoveWindow(LPCRECT r, BOOL repaint = TRUE) {
        ::MoveWindow(m_hWnd, r->left, r->top, r->right - r->left, r->bottom - r->top, repaint);
    }
    BOOL SetWindowPos(const CWnd* after, int x, int y, int w, int h, UINT flags);
    void GetWindowRect(LPRECT r) const { ::GetWindowRect(m_hWnd, r); }
    // Client coordinates start at (0, 0), while GetWindowRect gives screen coordinates. Convert
    // before mixing the two.
    void GetClientRect(LPRECT r) const { ::GetClientRect(m_hWnd, r); }
    void ClientToScreen(LPPOINT p) const { ::ClientToScreen(m_hWnd, p); }
    void ClientToScreen(LPRECT r) const;
    void ScreenToClient(LPPOINT p) const { ::ScreenToClient(m_hWnd, p); }
    void ScreenToClient(LPRECT r) const;
    void CenterWindow(CWnd* alternate = nullptr);

    // The null rectangle stands for the whole client area. This only marks it for painting;
    // WM_PAINT comes later, or at once through UpdateWindow.
    void Invalidate(BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, nullptr, erase); }
    void InvalidateRect(LPCRECT r, BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, r, erase); }
    void ValidateRect(LPCRECT r) { ::ValidateRect(m_hWnd, r); }
    void UpdateWindow() { ::UpdateWindow(m_hWnd); }
    // The default flags include RDW_UPDATENOW, so the window is painted before the call returns.
    // State that OnPaint reads must be up to date beforehand.
    BOOL RedrawWindow(LPCRECT r = nullptr, CRgn* rgn = nullptr,
                      UINT flags = RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE) {
        return ::RedrawWindow(m_hWnd, r, rgn ? static_cast<HRGN>(*rgn) : nullptr, flags);
    }
    // A null region is passed on as a null handle, which stands for the whole client area.
    void InvalidateRgn(CRgn* rgn, BOOL erase = TRUE) {
        ::InvalidateRgn(m_hWnd, rgn ? static_cast<HRGN>(*rgn) : nullptr, erase);
    }
    void ValidateRgn(CRgn* rgn) { ::ValidateRgn(m_hWnd, rgn ? static_cast<HRGN>(*rgn) : nullptr); }
    // Each DC obtained here must go back through ReleaseDC; CClientDC does this by scope.
    CDC* GetDC();
    int ReleaseDC(CDC* dc);
    // Must be matched by EndPaint with the same PAINTSTRUCT, and belongs in the handling of
    // WM_PAINT. CPaintDC keeps the pair together.
    CDC* BeginPaint(PAINTSTRUCT* ps);
    void EndPaint(PAINTSTRUCT* ps);

    // With a null proc the ticks arrive as WM_TIMER and reach OnTimer with this id. Setting an id
    // that is already running on this window replaces that timer, so each purpose needs an id of
    // its own.
    UINT_PTR SetTimer(UINT_PTR id, UINT elapseMs, TIMERPROC proc = nullptr) {
        return ::SetTimer(m_hWnd, id, elapseMs, proc);
    }
    BOOL KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }

    // Returns the window that had the focus before the call, not this one.
    CWnd* SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }
    static CWnd* GetFocus() { return FromHandle(::GetFocus()); }
    CWnd* SetCapture() { return FromHandle(::SetCapture(m_hWnd)); }
    static CWnd* GetCapture() { return FromHandle(::GetCapture()); }
    BOOL SetForegroundWindow() { return ::SetForegroundWindow(m_hWnd); }
    void BringWindowToTop() { ::BringWindowToTop(m_hWnd); }
    static CWnd* GetForegroundWindow() { return FromHandle(::GetForegroundWindow()); }
    // Always null, so callers must not use the result without a check.
    static CWnd* GetDesktopWindow() { return nullptr; }
    static CWnd* FindWindow(LPCTSTR className, LPCTSTR title) { return FromHandle(::FindWindow(className, title)); }
    BOOL UpdateData(BOOL saveAndValidate = TRUE);
    // Program icons are not shown on the panel.
    HICON SetIcon(HICON icon, BOOL) { return icon; }
    // The base class exchanges nothing. An override handles its controls here, for example with
    // one DDX_Control call for each bound control.
    virtual void DoDataExchange(CDataExchange*) {}

protected:
    // Protected and static so that a derived class's END_MESSAGE_MAP can take its address as the
    // link to this table.
    static const AFX_MSGMAP* GetThisMessageMap();
    virtual const AFX_MSGMAP* GetMessageMap() const;

    // Default handlers: the window's own behaviour (Default()).
    void OnPaint() { Default(); }
    // These handlers are not virtual. The entry macros cast to ThisClass, so the handler found by
    // name lookup in the mapped class is called, and one declared there hides the version here. A
    // map entry without a handler of its own resolves to these, and an override can call them by
    // their CWnd:: name to get the default behaviour.
    BOOL OnEraseBkgnd(CDC*) { return static_cast<BOOL>(Default()); }
    // The brush handle chosen by default processing travels through LRESULT and is cast back here;
    // ON_WM_CTLCOLOR casts it the other way again.
    HBRUSH OnCtlColor(CDC*, CWnd*, UINT) { return reinterpret_cast<HBRUSH>(Default()); }
    void OnTimer(UINT_PTR) { Default(); }
    void OnDestroy() { Default(); }
    void OnClose() { Default(); }
    int OnCreate(LPCREATESTRUCT) { return static_cast<int>(Default()); }
    void OnLButtonDown(UINT, CPoint) { Default(); }
    void OnLButtonUp(UINT, CPoint) { Default(); }
    void OnLButtonDblClk(UINT, CPoint) { Default(); }
    void OnMouseMove(UINT, CPoint) { Default(); }
    void OnKeyDown(UINT, UINT, UINT) { Default(); }
    void OnKeyUp(UINT, UINT, UINT) { Default(); }
    void OnSetFocus(CWnd*) { Default(); }
    void OnKillFocus(CWnd*) { Default(); }
    UINT OnGetDlgCode() { return static_cast<UINT>(Default()); }
    void OnEnable(BOOL) { Default(); }
    void OnShowWindow(BOOL, UINT) { Default(); }
    void OnSize(UINT, int, int) { Default(); }
    void OnCaptureChanged(CWnd*) { Default(); }
    void OnCancelMode() { Default(); }
    BOOL OnSetCursor(CWnd*, UINT, UINT) { return static_cast<BOOL>(Default()); }
    void OnMouseLeave() { Default(); }
    void OnDrawItem(int, LPDRAWITEMSTRUCT) { Default(); }

private:
    // A message in its undecoded form. These are plain values, so a copy can be kept and put back
    // around a nested message.
    struct Current {
        UINT msg = 0;
        WPARAM wParam = 0;
        LPARAM lParam = 0;
    };
    Current m_current;
};

class CDataExchange {
public:
    // Only stores its arguments. The dialog pointer is borrowed, so the exchange object must not
    // outlive the dialog. By the MFC convention TRUE moves data from the controls to the members
    // and FALSE moves it the other way.
    CDataExchange(CWnd* dlg, BOOL save) : m_pDlgWnd(dlg), m_bSaveAndValidate(save) {}
    CWnd* m_pDlgWnd;
    BOOL m_bSaveAndValidate;
};

// Binds a control of the dialog to its object (the object then handles the
// control's messages).
void DDX_Control(CDataExchange* dx, int id, CWnd& control);

// ---------------------------------------------------------------- dialogs

// A dialog template: the dialog's frame and a table of its controls.
struct DialogItemTemplate {
    // The text pointers are borrowed. Registration copies the strings, so the originals need to
    // stay valid only until RegisterDialogTemplate returns.
    LPCTSTR className;  // L"BUTTON", L"STATIC"
    int id;
    LPCTSTR text;
    DWORD style;
    int x, y, cx, cy;
    // Stands last and has a default, so a row of a control table can leave it out.
    DWORD exStyle = 0;
};

// The defaults describe a bordered popup that covers the whole screen; a smaller dialog has to set
// its position and size.
struct DialogTemplate {
    UINT id = 0;
    DWORD style = WS_POPUP | WS_BORDER;
    int x = 0, y = 0, cx = SCREEN_WIDTH, cy = SCREEN_HEIGHT;
    LPCTSTR title = L"";
    std::vector<DialogItemTemplate> items;
    DWORD exStyle = 0;
};

// Templates are registered by id before the dialogs that use them are built.
// The registry keeps its own copy (texts included), valid for the process's
// life. Registering the same template again changes nothing; another
// template under a registered id, or a control of an unknown window class,
// is a fault of the program: it ends with a message on stderr naming the
// template.
void RegisterDialogTemplate(const DialogTemplate& tpl);
// Points into the registry's own copy, so the caller may keep the pointer but must not free it or
// expect it to equal the address of the template passed to registration.
const DialogTemplate* FindDialogTemplate(UINT id);

class CDialog : public CWnd {
public:
    // Only stores the template id and the parent; no window exists until DoModal or Create is
    // called, so controls cannot be used before then.
    explicit CDialog(UINT templateId = 0, CWnd* parent = nullptr) : m_nIDHelp(templateId), m_pParentWnd(parent) {}
    ~CDialog() override;

    // Runs the dialog in a modal loop of its own (nested in any running one);
    // returns the EndDialog result (IDOK 1, IDCANCEL 2) or -1 when the dialog
    // cannot be created.
    virtual INT_PTR DoModal();
    // A modeless dialog.
    virtual BOOL Create(UINT templateId, CWnd* parent = nullptr);
    using CWnd::Create;  // the window-class form stays callable
    void EndDialog(int result);
    // By the Windows convention TRUE leaves the first focus to the dialog, and FALSE says that the
    // override has already set it.
    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    BOOL PreTranslateMessage(MSG* msg) override;
    // Reports the loop's continue flag, so it turns false as soon as the flag is cleared, even if
    // the loop has not yet returned.
    BOOL IsModalRunning() const { return m_bContinueModal; }

    // Holds the template id given to the constructor, despite its name.
    UINT m_nIDHelp;
    CWnd* m_pParentWnd;

protected:
    DECLARE_MESSAGE_MAP()
    LRESULT HandleInitDialog(WPARAM, LPARAM);
    BOOL CreateFromTemplate(HWND owner, bool forceHidden);
    int RunModalLoop();

    // Starts at -1, the same value that DoModal returns when the dialog cannot be created, so it
    // does not read as IDOK or IDCANCEL before a result is set.
    int m_nModalResult = -1;
    bool m_bContinueModal = false;
    bool m_bModal = false;
};

// ---------------------------------------------------------------- controls

class CButton : public CWnd {
public:
    // Differs from the CWnd versions in its parameters, so it does not override them but hides
    // them by name. The using line makes them callable again.
    BOOL Create(LPCTSTR caption, DWORD style, const RECT& rect, CWnd* parent, UINT id);
    using CWnd::Create;
    UINT GetState() const { return static_cast<UINT>(::SendMessage(m_hWnd, BM_GETSTATE, 0, 0)); }
    void SetState(BOOL pushed) { ::SendMessage(m_hWnd, BM_SETSTATE, pushed, 0); }
    // The button type sits in the low bits of the window style. With the Windows values, a visible
    // owner-drawn child button has the style 0x5000000B, and the mask leaves 0x0B, BS_OWNERDRAW.
    UINT GetButtonStyle() const { return GetStyle() & 0xFF; }
    void SetButtonStyle(UINT style, BOOL redraw = TRUE) { ::SendMessage(m_hWnd, BM_SETSTYLE, style, redraw); }
    int GetCheck() const { return static_cast<int>(::SendMessage(m_hWnd, BM_GETCHECK, 0, 0)); }
    // By the Windows convention 0 clears the mark, 1 sets it and 2 is the undetermined state of a
    // three-state button.
    void SetCheck(int check) { ::SendMessage(m_hWnd, BM_SETCHECK, static_cast<WPARAM>(check), 0); }
    // Draws nothing, so an owner-drawn button needs a derived class that overrides this.
    virtual void DrawItem(LPDRAWITEMSTRUCT) {}
    BOOL OnChildNotify(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
};

class CStatic : public CWnd {
public:
    BOOL Create(LPCTSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id);
    using CWnd::Create;
    // Returns the bitmap shown before, or null if there was none. A caller that owns the old
    // bitmap can delete it once it has been replaced, and must keep the new one alive while it is
    // shown.
    HBITMAP SetBitmap(HBITMAP bmp) {
        return reinterpret_cast<HBITMAP>(
            ::SendMessage(m_hWnd, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bmp)));
    }
    HBITMAP GetBitmap() const {
        return reinterpret_cast<HBITMAP>(::SendMessage(m_hWnd, STM_GETIMAGE, IMAGE_BITMAP, 0));
    }
};

// ---------------------------------------------------------------- window DCs

// The DC of a paint request (BeginPaint / EndPaint).
class CPaintDC : public CDC {
public:
    // Create it only while handling WM_PAINT, and let it go out of scope before the handler
    // returns so that the paint request is closed.
    explicit CPaintDC(CWnd* wnd);
    ~CPaintDC() override;
    // Public so that painting code can read rcPaint and limit its work to the area that needs it.
    PAINTSTRUCT m_ps;

protected:
    // EndPaint needs the window that was given to BeginPaint, so the handle is kept for the
    // destructor.
    HWND m_hWnd;
};

// A DC of a window's client area (GetDC / ReleaseDC).
class CClientDC : public CDC {
public:
    explicit CClientDC(CWnd* wnd);
    ~CClientDC() override;

protected:
    // Kept because ReleaseDC needs the window as well as the DC.
    HWND m_hWnd;
};

// A DC of the whole window, frame included.
class CWindowDC : public CDC {
public:
    // The origin is the window's outer corner, not the client area's. With a frame one pixel wide,
    // the client point (0, 0) is at (1, 1) in this DC.
    explicit CWindowDC(CWnd* wnd);
    ~CWindowDC() override;

protected:
    HWND m_hWnd;
};

// Shows the wait cursor for its lifetime.
class CWaitCursor {
public:
    // The wait cursor is counted, so objects can nest: the end of an inner one leaves the count of
    // the outer one open. It calls the global counter directly and does not touch CWinApp's own
    // count.
    CWaitCursor() { ::BeginWaitCursorCount(); }
    ~CWaitCursor() { ::EndWaitCursorCount(); }
    // A copy would end the count a second time in its destructor without having begun one.
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;
};

// ---------------------------------------------------------------- application

class CWinApp {
public:
    CWinApp();
    virtual ~CWinApp();
    // Returns FALSE unless overridden. AfxRunApplication goes straight from here to ExitInstance,
    // so an application does its work inside the override, for example by running a modal dialog.
    virtual BOOL InitInstance() { return FALSE; }
    virtual int ExitInstance() { return 0; }
    // Ignores the key, so calling it has no effect on where settings are kept.
    void SetRegistryKey(LPCTSTR) {}
    // Always null, which suits SetIcon, as that only hands its argument back.
    HICON LoadIcon(UINT) const { return nullptr; }
    // The null instance selects the predefined system cursors, so name must be one of their
    // identifiers.
    HCURSOR LoadStandardCursor(LPCTSTR name) const { return ::LoadCursor(nullptr, name); }
    void BeginWaitCursor() { DoWaitCursor(1); }
    void EndWaitCursor() { DoWaitCursor(-1); }
    // 1 opens a wait-cursor count, -1 ends one (never below where it began).
    void DoWaitCursor(int code) {
        // Only the sign of code matters: 5 opens one count just as 1 does, and 0 does nothing.
        if (code > 0) {
            ++m_nWaitCursorCount;
            ::BeginWaitCursorCount();
        } else if (code < 0 && m_nWaitCursorCount > 0) {
            // The local count guards the shared one. After calls with 1, 1, -1, -1 it has gone 1,
            // 2, 1, 0, and a further -1 is ignored, so a surplus end cannot close a count opened
            // by a CWaitCursor.
            --m_nWaitCursorCount;
            ::EndWaitCursorCount();
        }
    }
    // Null until the application sets it, so code that runs during startup has to allow for that.
    CWnd* m_pMainWnd = nullptr;

private:
    // Counts only what this object opened through DoWaitCursor, not the total number of open wait
    // cursors.
    int m_nWaitCursorCount = 0;
};

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
// Runs the application object: InitInstance, then ExitInstance.
int AfxRunApplication();
