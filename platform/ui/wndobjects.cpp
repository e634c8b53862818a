/*
 * Ties window handles to C++ objects and runs dialogs and the application on top of them. A
 * message enters an object through HandleMessage, goes through WindowProc to the message maps
 * walked by OnWndMsg, and falls back to the built-in behaviour of the window's class when no entry
 * takes it. Dialogs are created from templates that must have been registered under their id
 * beforehand; DoModal then pulls the thread's messages itself until EndDialog clears the loop's
 * flag. The objects share the handler stored with each window, a map of temporary wrappers per
 * thread, one locked template registry and one application pointer.
 */
#include "platform/ui/wndobjects.h"

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <deque>
#include <map>
#include <string>
#include <memory>
#include <mutex>
#include <unordered_map>

// ---------------------------------------------------------------- CWnd

namespace {

// The map owns its wrappers and exists once per thread, so one thread emptying its map cannot free
// a wrapper that another thread is using.
std::unordered_map<HWND, std::unique_ptr<CWnd>>& TempWnds() {
    thread_local std::unordered_map<HWND, std::unique_ptr<CWnd>> map;
    return map;
}

// Set when FromHandle has put a wrapper in this thread's map since the last
// DeleteTempMap. A plain flag: DeleteTempMap runs after every message, and
// looking at it needs neither the map's first-use guard nor the map.
thread_local bool t_tempWndsUsed = false;

}  // namespace

// The root of every map chain: it has no base, and its single entry has a null handler, which is
// the end mark OnWndMsg stops at.
const AFX_MSGMAP* CWnd::GetThisMessageMap() {
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, 0, nullptr, nullptr}};
    static const AFX_MSGMAP map = {nullptr, &entries[0]};
    return &map;
}

const AFX_MSGMAP* CWnd::GetMessageMap() const {
    return GetThisMessageMap();
}

// Only a window whose handler is still this object is destroyed with it; a temporary wrapper fails
// the test and leaves its window alone. The handler comes off first, because the derived parts of
// the object are already gone and must not receive the messages of the destruction.
CWnd::~CWnd() {
    if (m_hWnd && GetWindowHandler(m_hWnd) == this) {
        // An object that goes away before its window: the window lives on
        // without it (its own behaviour only).
        SetWindowHandler(m_hWnd, nullptr);
        if (::IsWindow(m_hWnd))
            ::DestroyWindow(m_hWnd);
    }
}

// Never creates anything: the result is null for a window without a handler and for a handler that
// is not a CWnd.
CWnd* CWnd::FromHandlePermanent(HWND hwnd) {
    if (!hwnd)
        return nullptr;
    WindowHandler* handler = GetWindowHandler(hwnd);
    return handler ? handler->AsWnd() : nullptr;
}

// Prefers the attached object and otherwise hands out a wrapper from this thread's map. The
// wrapper lives only until the next DeleteTempMap on the thread, so callers must not keep the
// pointer beyond the current message.
CWnd* CWnd::FromHandle(HWND hwnd) {
    if (!hwnd)
        return nullptr;
    if (CWnd* w = FromHandlePermanent(hwnd))
        return w;
    t_tempWndsUsed = true;
    auto& slot = TempWnds()[hwnd];
    if (!slot)
        slot = std::make_unique<CWnd>();
    slot->m_hWnd = hwnd;  // a wrapper only: not attached as the window's handler
    return slot.get();
}

void CWnd::DeleteTempMap() {
    // Runs after every message: a map nothing was put in since the last time
    // is empty and is left as it is (clearing one still wipes its bucket
    // array).
    if (!t_tempWndsUsed)
        return;
    t_tempWndsUsed = false;
    // With a null handle each wrapper's destructor has nothing to look up when the map is cleared.
    for (auto& [h, w] : TempWnds())
        w->m_hWnd = nullptr;
    TempWnds().clear();
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCTSTR className, LPCTSTR name, DWORD style, const RECT& rect, CWnd* parent,
                    UINT id, void* param) {
    // One object stands for at most one window at a time.
    if (m_hWnd)
        return FALSE;
    // The handler has to be announced before the call, since WM_CREATE arrives while
    // CreateWindowEx is still running.
    SetNextWindowHandler(this);
    // The rectangle's edges become a position and a size: {10,20,110,50} asks for 100 x 30 at
    // (10,20).
    HWND h = ::CreateWindowEx(exStyle, className, name, style, rect.left, rect.top, rect.right - rect.left,
                              rect.bottom - rect.top, parent ? parent->m_hWnd : nullptr, static_cast<int>(id), param);
    // Withdrawn again in case the creation failed before using it; otherwise the thread's next
    // window would get this object as its handler.
    SetNextWindowHandler(nullptr);
    if (!h) {
        // HandleMessage may have stored a handle during the failed creation.
        m_hWnd = nullptr;
        return FALSE;
    }
    m_hWnd = h;
    return TRUE;
}

BOOL CWnd::Create(LPCTSTR className, LPCTSTR name, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CreateEx(0, className, name, style | WS_CHILD, rect, parent, id);
}

BOOL CWnd::DestroyWindow() {
    if (!m_hWnd)
        return FALSE;
    // m_hWnd is not cleared here: HandleMessage does that when WM_NCDESTROY reaches the object.
    return ::DestroyWindow(m_hWnd);
}

// Refuses a null handle and an object that already has a window. It replaces the handler the
// window had before, without telling the old one.
BOOL CWnd::Attach(HWND hwnd) {
    if (!hwnd || m_hWnd)
        return FALSE;
    m_hWnd = hwnd;
    SetWindowHandler(hwnd, this);
    // A temporary wrapper for this handle is now superseded. Its destructor leaves the window
    // alone, because the handler is this object and not the wrapper.
    TempWnds().erase(hwnd);
    return TRUE;
}

// The window stays alive and returns to its class's behaviour. For a mere wrapper only the stored
// handle is forgotten, as it was never the handler.
HWND CWnd::Detach() {
    HWND h = m_hWnd;
    if (h && GetWindowHandler(h) == this)
        SetWindowHandler(h, nullptr);
    m_hWnd = nullptr;
    return h;
}

BOOL CWnd::SubclassWindow(HWND hwnd) {
    if (!Attach(hwnd))
        return FALSE;
    // Called after the attachment, so an override can already use m_hWnd.
    PreSubclassWindow();
    return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
    if (!parent)
        return FALSE;
    HWND h = ::GetDlgItem(parent->m_hWnd, static_cast<int>(id));
    return h ? SubclassWindow(h) : FALSE;
}

HWND CWnd::UnsubclassWindow() {
    return Detach();
}

LRESULT CWnd::HandleMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (!m_hWnd)
        m_hWnd = hwnd;  // during creation
    // Handlers often send further messages, which come back into this method on the same object.
    // Saving and restoring m_current means that Default, called after such a nested message, still
    // sees the outer one.
    Current saved = m_current;
    m_current = Current{msg, wParam, lParam};
    LRESULT r = WindowProc(msg, wParam, lParam);
    m_current = saved;
    // The last message of a window. The object lets go of the handle first and calls PostNcDestroy
    // last; no member is touched after that, so an override may delete the object.
    if (msg == WM_NCDESTROY) {
        if (GetWindowHandler(hwnd) == this)
            SetWindowHandler(hwnd, nullptr);
        m_hWnd = nullptr;
        PostNcDestroy();
    }
    return r;
}

LRESULT CWnd::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (!OnWndMsg(msg, wParam, lParam, &result))
        result = DefWindowProc(msg, wParam, lParam);
    return result;
}

namespace {

// Whether an entry is for the message, by its registered number when it has
// one, else by its message numbers (a command: also by the code and the
// control's id).
bool RegisteredMatch(const AFX_MSGMAP_ENTRY& e, UINT msg) {
    // The number is read through the pointer at every look, since it may be registered after the
    // static map was built. While it is still 0 the entry matches nothing.
    return *e.registered != 0 && *e.registered == msg;
}

// Both ends of the id range count: an entry for 100 to 102 takes 102 as well.
bool CommandMatch(const AFX_MSGMAP_ENTRY& e, UINT code, UINT id) {
    return e.message == WM_COMMAND && e.code == code && id >= e.idFirst && id <= e.idLast;
}

bool MessageMatch(const AFX_MSGMAP_ENTRY& e, UINT msg) {
    return msg >= e.message && msg <= e.messageLast && e.message != 0;
}

}  // namespace

// A matching handler that returns false does not end the walk, so a later entry or a base class
// may still take the message. Each entry list ends at a null handler and the chain at a null base.
BOOL CWnd::OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    // Every entry of every map of the chain, derived first, until a handler
    // takes the message. A command and other messages walk apart: the walk
    // runs after every message, and a loop that tells the two kinds apart
    // at each entry costs twice the look.
    if (msg == WM_COMMAND) {
        // A command packs two values: wParam 0x00050064 is code 5 (BN_DOUBLECLICKED) from control
        // 100.
        const UINT code = HIWORD(wParam);
        const UINT id = LOWORD(wParam);
        for (const AFX_MSGMAP* map = GetMessageMap(); map; map = map->base ? map->base() : nullptr)
            for (const AFX_MSGMAP_ENTRY* e = map->entries; e->handler; ++e)
                if ((e->registered ? RegisteredMatch(*e, msg) : CommandMatch(*e, code, id)) &&
                    e->handler(this, msg, wParam, lParam, result))
                    return TRUE;
        return FALSE;
    }
    for (const AFX_MSGMAP* map = GetMessageMap(); map; map = map->base ? map->base() : nullptr)
        for (const AFX_MSGMAP_ENTRY* e = map->entries; e->handler; ++e)
            if ((e->registered ? RegisteredMatch(*e, msg) : MessageMatch(*e, msg)) &&
                e->handler(this, msg, wParam, lParam, result))
                return TRUE;
    // Reached only when the window's own maps have declined the message, so a parent can draw its
    // children itself by handling WM_DRAWITEM.
    if (msg == WM_DRAWITEM) {
        // The owner-draw request goes back to the control's own object.
        auto* dis = reinterpret_cast<LPDRAWITEMSTRUCT>(lParam);
        if (dis)
            if (CWnd* child = FromHandlePermanent(dis->hwndItem))
                if (child->OnChildNotify(msg, wParam, lParam, result))
                    return TRUE;
    }
    return FALSE;
}

LRESULT CWnd::DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    // Goes straight to the class's behaviour. Sending the message to the window instead would lead
    // back into HandleMessage and recurse.
    return CallClassProc(m_hWnd, msg, wParam, lParam);
}

BOOL CWnd::OnChildNotify(UINT, WPARAM, LPARAM, LRESULT*) {
    return FALSE;
}
BOOL CWnd::PreTranslateMessage(MSG*) {
    return FALSE;
}

// Repeats the message with the parameters it arrived with, even if the handler has changed its own
// copies.
LRESULT CWnd::Default() {
    return DefWindowProc(m_current.msg, m_current.wParam, m_current.lParam);
}

// Bits are removed before others are added, so a bit named in both ends up set. For example
// 0x50010000 without WS_TABSTOP and with WS_DISABLED becomes 0x58000000. FALSE means that nothing
// had to change.
BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT flags) {
    DWORD style = GetStyle();
    DWORD next = (style & ~remove) | add;
    if (next == style)
        return FALSE;
    ::SetWindowLong(m_hWnd, GWL_STYLE, static_cast<LONG>(next));
    // Non-zero flags, such as SWP_FRAMECHANGED, are passed on in a call that keeps size, position
    // and z-order, so they need not include those bits.
    if (flags)
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, flags | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER);
    return TRUE;
}

BOOL CWnd::ModifyStyleEx(DWORD remove, DWORD add, UINT flags) {
    DWORD style = GetExStyle();
    DWORD next = (style & ~remove) | add;
    if (next == style)
        return FALSE;
    ::SetWindowLong(m_hWnd, GWL_EXSTYLE, static_cast<LONG>(next));
    if (flags)
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, flags | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER);
    return TRUE;
}

BOOL CWnd::SetWindowPos(const CWnd* after, int x, int y, int w, int h, UINT flags) {
    // The values -1, -2 and 1 are markers and not objects, so they must be recognised before after
    // is dereferenced. A null pointer stays null, which is HWND_TOP.
    HWND a = nullptr;
    if (after == reinterpret_cast<const CWnd*>(-1))
        a = HWND_TOPMOST;
    else if (after == reinterpret_cast<const CWnd*>(-2))
        a = HWND_NOTOPMOST;
    else if (after == reinterpret_cast<const CWnd*>(1))
        a = HWND_BOTTOM;
    else if (after)
        a = after->m_hWnd;
    return ::SetWindowPos(m_hWnd, a, x, y, w, h, flags);
}

void CWnd::ClientToScreen(LPRECT r) const {
    // Only the top left corner is converted, and the whole rectangle is moved by the difference,
    // so its size is kept. With the client area at (100,50), {5,5,25,15} becomes {105,55,125,65}.
    POINT a{r->left, r->top};
    ::ClientToScreen(m_hWnd, &a);
    ::OffsetRect(r, a.x - r->left, a.y - r->top);
}

void CWnd::ScreenToClient(LPRECT r) const {
    POINT a{r->left, r->top};
    ::ScreenToClient(m_hWnd, &a);
    ::OffsetRect(r, a.x - r->left, a.y - r->top);
}

// The argument is ignored and the position is computed from the screen size: a 300 x 200 window
// goes to (250,140).
void CWnd::CenterWindow(CWnd*) {
    RECT r;
    GetWindowRect(&r);
    const int w = r.right - r.left, h = r.bottom - r.top;
    MoveWindow((SCREEN_WIDTH - w) / 2, (SCREEN_HEIGHT - h) / 2, w, h, TRUE);
}

CDC* CWnd::GetDC() {
    return CDC::FromHandle(::GetDC(m_hWnd));
}

int CWnd::ReleaseDC(CDC* dc) {
    if (!dc)
        return 0;
    // The CDC gives up the handle before the release, so it is not left referring to a DC that has
    // gone back.
    HDC h = dc->Detach();
    return ::ReleaseDC(m_hWnd, h);
}

CDC* CWnd::BeginPaint(PAINTSTRUCT* ps) {
    return CDC::FromHandle(::BeginPaint(m_hWnd, ps));
}

void CWnd::EndPaint(PAINTSTRUCT* ps) {
    // As in ReleaseDC, the object lets go before EndPaint ends the DC's life.
    if (CDC* dc = CDC::FromHandle(ps->hdc))
        dc->Detach();
    ::EndPaint(m_hWnd, ps);
}

// FALSE carries member values to the controls, as at the start of a dialog; TRUE reads them back,
// as in OnOK. The work itself is in the DoDataExchange of the derived class.
BOOL CWnd::UpdateData(BOOL saveAndValidate) {
    CDataExchange dx(this, saveAndValidate);
    DoDataExchange(&dx);
    return TRUE;
}

void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
    // An exchange runs in both directions and more than once; only the first run finds the control
    // unattached and subclasses it.
    if (!dx || control.m_hWnd)
        return;
    control.SubclassDlgItem(static_cast<UINT>(id), dx->m_pDlgWnd);
}

// ---------------------------------------------------------------- templates

namespace {

// A registered template owns its texts, so that what callers built their
// template from may go away; the stored object never moves or changes.
struct StoredTemplate {
    DialogTemplate tpl;
    // A deque, because adding at its end leaves the existing strings where they are. In a growing
    // vector short strings would move, and the pointers Keep has returned would dangle.
    std::deque<std::wstring> texts;
    // Null is stored as an empty text, so a stored template holds no null text pointers.
    LPCTSTR Keep(LPCTSTR s) {
        texts.emplace_back(s ? s : L"");
        return texts.back().c_str();
    }
};

std::mutex g_tplMutex;
std::map<UINT, std::unique_ptr<StoredTemplate>>& Templates() {
    // Built at first use, so a registration made during static initialisation in another source
    // finds it ready.
    static std::map<UINT, std::unique_ptr<StoredTemplate>> t;
    return t;
}

// Null equals empty here because Keep turned null into an empty text; without this, a template
// with a null title would differ from its own stored copy.
bool SameText(LPCTSTR a, LPCTSTR b) {
    return std::wcscmp(a ? a : L"", b ? b : L"") == 0;
}

// The ids of the templates are not compared, as the caller found the stored one by id. Controls
// are compared in order, so the same controls listed differently count as another template.
bool SameTemplate(const DialogTemplate& a, const DialogTemplate& b) {
    if (a.style != b.style || a.exStyle != b.exStyle || a.x != b.x || a.y != b.y || a.cx != b.cx || a.cy != b.cy ||
        !SameText(a.title, b.title) || a.items.size() != b.items.size())
        return false;
    for (std::size_t i = 0; i < a.items.size(); ++i) {
        const DialogItemTemplate& p = a.items[i];
        const DialogItemTemplate& q = b.items[i];
        if (!SameText(p.className, q.className) || p.id != q.id || !SameText(p.text, q.text) || p.style != q.style ||
            p.x != q.x || p.y != q.y || p.cx != q.cx || p.cy != q.cy || p.exStyle != q.exStyle)
            return false;
    }
    return true;
}

std::string Narrow(LPCTSTR s) {
    std::string out;
    for (const wchar_t* p = s ? s : L""; *p; ++p)
        out += *p < 0x80 ? static_cast<char>(*p) : '?';
    return out;
}

[[noreturn]] void TemplateError(UINT id, const std::string& what) {
    std::fprintf(stderr, "Ostrel: dialog template %u %s; the program cannot start\n", id, what.c_str());
    // _Exit runs no destructors or exit handlers and need not flush streams, so the message is
    // pushed out first.
    std::fflush(stderr);
    std::_Exit(1);
}

}  // namespace

void RegisterDialogTemplate(const DialogTemplate& tpl) {
    // An unknown class is reported at registration, before anything is stored, and not when the
    // dialog is first opened.
    for (const DialogItemTemplate& item : tpl.items)
        if (!IsKnownWindowClass(item.className))
            TemplateError(tpl.id, "names the unknown window class \"" + Narrow(item.className) + "\" (control " +
                                      std::to_string(item.id) + ")");
    std::lock_guard<std::mutex> lock(g_tplMutex);
    // The look-up creates a null slot for a new id, so a non-null slot means that the id is taken.
    auto& slot = Templates()[tpl.id];
    if (slot) {
        // The same template again (a screen built a second time) is harmless;
        // another template under a taken id would change dialogs already built.
        if (SameTemplate(slot->tpl, tpl))
            return;
        TemplateError(tpl.id, "is registered twice with different contents");
    }
    auto stored = std::make_unique<StoredTemplate>();
    stored->tpl = tpl;
    // The copied template still points at the caller's texts; every pointer is now replaced by one
    // to the stored object's own copy.
    stored->tpl.title = stored->Keep(tpl.title);
    for (DialogItemTemplate& item : stored->tpl.items) {
        item.className = stored->Keep(item.className);
        item.text = stored->Keep(item.text);
    }
    slot = std::move(stored);
}

// The pointer remains usable after the lock is released, because registered templates are never
// replaced or removed.
const DialogTemplate* FindDialogTemplate(UINT id) {
    std::lock_guard<std::mutex> lock(g_tplMutex);
    auto it = Templates().find(id);
    return it == Templates().end() ? nullptr : &it->second->tpl;
}

// ---------------------------------------------------------------- CDialog

BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_MESSAGE(WM_INITDIALOG, HandleInitDialog)
ON_COMMAND(IDOK, OnOK)
ON_COMMAND(IDCANCEL, OnCancel)
END_MESSAGE_MAP()

CDialog::~CDialog() {
    // Done here, while the handler is still attached, so the CDialog part still receives the
    // closing messages. WM_NCDESTROY then clears m_hWnd and leaves ~CWnd nothing to destroy.
    if (m_hWnd && ::IsWindow(m_hWnd))
        ::DestroyWindow(m_hWnd);
}

BOOL CDialog::CreateFromTemplate(HWND owner, bool forceHidden) {
    const DialogTemplate* tpl = FindDialogTemplate(m_nIDHelp);
    if (!tpl)
        return FALSE;
    // A dialog is a top-level window with an owner, even if its template asks for a child.
    DWORD style = tpl->style & ~WS_CHILD;
    if (forceHidden)
        style &= ~WS_VISIBLE;
    int x = tpl->x, y = tpl->y;
    // Centring replaces the template's position: a 400 x 300 dialog opens at (200,90).
    if (tpl->style & DS_CENTER) {
        x = (SCREEN_WIDTH - tpl->cx) / 2;
        y = (SCREEN_HEIGHT - tpl->cy) / 2;
    }
    SetNextWindowHandler(this);
    // Created hidden even when the template says visible, so that the controls do not appear one
    // by one.
    HWND h = ::CreateWindowEx(tpl->exStyle, L"#32770", tpl->title, style & ~WS_VISIBLE, x, y, tpl->cx, tpl->cy, owner,
                              0, nullptr);
    SetNextWindowHandler(nullptr);
    if (!h)
        return FALSE;
    m_hWnd = h;
    // The controls must exist before WM_INITDIALOG, whose data exchange looks them up by id.
    for (const auto& item : tpl->items) {
        ::CreateWindowEx(item.exStyle, item.className, item.text, item.style | WS_CHILD, item.x, item.y, item.cx,
                         item.cy, h, item.id, nullptr);
    }
    // A non-zero answer leaves the focus to this code; OnInitDialog returns FALSE when it has set
    // the focus itself.
    if (::SendMessage(h, WM_INITDIALOG, 0, 0)) {
        if (HWND first = ::GetNextDlgTabItem(h, nullptr, FALSE))
            ::SetFocus(first);
    }
    // OnInitDialog may have ended a modeless dialog, which destroys it at once. A modal one still
    // has its window here and is caught by DoModal's look at m_bContinueModal.
    if (!::IsWindow(h))
        return FALSE;
    if ((style & WS_VISIBLE) && !forceHidden)
        ::ShowWindow(h, SW_SHOWNORMAL);
    return TRUE;
}

LRESULT CDialog::HandleInitDialog(WPARAM, LPARAM) {
    // The first exchange attaches the control members, so OnInitDialog can use them.
    UpdateData(FALSE);
    return OnInitDialog();
}

BOOL CDialog::OnInitDialog() {
    return TRUE;
}

void CDialog::OnOK() {
    // The controls are read before EndDialog, which destroys a modeless dialog on the spot.
    UpdateData(TRUE);
    EndDialog(IDOK);
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

// A modal dialog only has its flag cleared: RunModalLoop returns and DoModal destroys the window.
// For a modeless dialog the window is gone, and m_hWnd with it, when this returns.
void CDialog::EndDialog(int result) {
    m_nModalResult = result;
    m_bContinueModal = false;
    if (m_hWnd && !m_bModal)
        ::DestroyWindow(m_hWnd);
}

BOOL CDialog::Create(UINT templateId, CWnd* parent) {
    m_nIDHelp = templateId;
    m_pParentWnd = parent;
    m_bModal = false;
    return CreateFromTemplate(parent ? parent->m_hWnd : nullptr, false);
}

// TRUE means that the key is used up and must not be translated or dispatched. Only key presses
// aimed at this dialog or a window inside it are considered.
BOOL CDialog::PreTranslateMessage(MSG* msg) {
    if (!msg || msg->message != WM_KEYDOWN || !m_hWnd)
        return FALSE;
    if (!msg->hwnd || ::GetAncestorTop(msg->hwnd) != m_hWnd)
        return FALSE;
    // The control that would get the key says which keys it needs itself; one that wants all keys
    // also keeps Return and Escape from closing the dialog.
    const UINT code = static_cast<UINT>(::SendMessage(msg->hwnd, WM_GETDLGCODE, msg->wParam, 0));
    if (code & DLGC_WANTALLKEYS)
        return FALSE;
    switch (msg->wParam) {
    case VK_RETURN:
        // Return presses the focused push button, whichever it is, and elsewhere counts as OK. The
        // bare id in wParam leaves the code at 0, so CommandMatch sees a plain command.
        if (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))
            ::SendMessage(msg->hwnd, BM_CLICK, 0, 0);
        else
            ::SendMessage(m_hWnd, WM_COMMAND, IDOK, 0);
        return TRUE;
    case VK_ESCAPE:
        ::SendMessage(m_hWnd, WM_COMMAND, IDCANCEL, 0);
        return TRUE;
    case VK_TAB:
        if (code & DLGC_WANTTAB)
            return FALSE;
        // The high bit of the key state means that Shift is held, which walks backwards. Tab is
        // used up even when there is no other control to go to.
        if (HWND next = ::GetNextDlgTabItem(m_hWnd, msg->hwnd, (::GetKeyState(VK_SHIFT) & 0x8000) != 0))
            ::SetFocus(next);
        return TRUE;
    default:
        return FALSE;
    }
}

int CDialog::RunModalLoop() {
    // A dialog that OnInitDialog has already made visible needs no showing at idle.
    bool showIdle = !(GetStyle() & WS_VISIBLE);
    while (m_bContinueModal) {
        if (ui::ModalLoopsEnded()) {
            // The program ends: the dialog is cancelled, whatever it shows.
            m_nModalResult = IDCANCEL;
            m_bContinueModal = false;
            break;
        }
        MSG m;
        // Show the dialog the first time the queue is idle, so that it appears
        // complete.
        while (showIdle && m_bContinueModal && !::PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE)) {
            showIdle = false;
            ::ShowWindow(m_hWnd, SW_SHOWNORMAL);
            ::UpdateWindow(m_hWnd);
        }
        // Shown: only the queued calls from other threads run before the
        // look at m_bContinueModal (one of them may end the dialog); the
        // timers and the messages are GetMessage's.
        if (!showIdle)
            ::RunThreadTasks();
        // Showing the dialog or running a queued call may have ended it; GetMessage could then
        // block with nothing left to wake it.
        if (!m_bContinueModal)
            break;
        // WM_QUIT leaves the result as it is, so DoModal returns -1 unless a result was set
        // before.
        if (!::GetMessage(&m, nullptr, 0, 0)) {
            ::PostQuitMessage(static_cast<int>(m.wParam));  // the outer loop ends too
            break;
        }
        // The message goes back to the end of the queue and is handled normally in a later round,
        // since showIdle is then false. Whoever waits therefore finds the dialog already shown.
        if (showIdle && ui::IsSyncMessage(&m)) {
            // Someone waits for this thread to go idle: show the dialog first.
            showIdle = false;
            ::ShowWindow(m_hWnd, SW_SHOWNORMAL);
            ::UpdateWindow(m_hWnd);
            ::PostThreadMessage(GetCurrentThreadId(), m.message, m.wParam, m.lParam);
            continue;
        }
        bool handled = false;
        if (m.hwnd) {
            // The dialogs that the target window belongs to get the first look.
            WindowHandler* top = ::GetAncestorTopHandler(m.hwnd);
            if (CWnd* wnd = top ? top->AsWnd() : nullptr)
                handled = wnd->PreTranslateMessage(&m);
        }
        if (!handled) {
            ::TranslateMessage(&m);
            ::DispatchMessage(&m);
        }
        // Emptied only once the message is fully handled, because handlers may hold wrappers from
        // FromHandle until they return.
        CWnd::DeleteTempMap();
        CDC::DeleteTempMap();
        CGdiObject::DeleteTempMap();
    }
    return m_nModalResult;
}

INT_PTR CDialog::DoModal() {
    if (ui::ModalLoopsEnded())
        return IDCANCEL;  // the program ends: nothing opens any more
    // The owner: the parent's top-level window, else this thread's active one.
    HWND owner = m_pParentWnd ? ::GetAncestorTop(m_pParentWnd->m_hWnd) : ::GetActiveWindow();
    // These are set before the window is created, since OnInitDialog may already call EndDialog,
    // whose result must not be overwritten.
    m_bModal = true;
    m_nModalResult = -1;
    m_bContinueModal = true;
    bool disabledOwner = false;
    // Only an owner that was enabled is disabled, and only that one is enabled again. An owner
    // disabled by an outer dialog thus stays disabled when this one closes.
    if (owner && ::IsWindowEnabled(owner)) {
        ::EnableWindow(owner, FALSE);
        disabledOwner = true;
    }
    if (!CreateFromTemplate(owner, true)) {
        m_bContinueModal = false;
        if (disabledOwner)
            ::EnableWindow(owner, TRUE);
        // -1 reports that the dialog could not be built, for instance for an unregistered id; a
        // result set during the attempt is kept.
        return m_nModalResult == -1 ? -1 : m_nModalResult;
    }
    // A dialog ended within OnInitDialog skips the loop that would have shown it.
    if (m_bContinueModal) {
        ui::EnterModal(m_hWnd);
        RunModalLoop();
        ui::LeaveModal(m_hWnd);
    }
    // The owner is enabled before the dialog disappears, so that it can be activated in the
    // dialog's place.
    if (disabledOwner)
        ::EnableWindow(owner, TRUE);
    // A handler may have destroyed the window during the loop, in which case m_hWnd is already
    // null.
    if (m_hWnd) {
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                       SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOREDRAW);
        ::DestroyWindow(m_hWnd);
    }
    m_hWnd = nullptr;
    return m_nModalResult;
}

// ---------------------------------------------------------------- controls

BOOL CButton::Create(LPCTSTR caption, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CreateEx(0, L"BUTTON", caption, style | WS_CHILD, rect, parent, id);
}

// The draw request is sent to the parent, whose OnWndMsg passes it back to this object. TRUE ends
// the matter there, so the parent's default handling does not follow.
BOOL CButton::OnChildNotify(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (msg != WM_DRAWITEM)
        return CWnd::OnChildNotify(msg, wParam, lParam, result);
    DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
    if (result)
        *result = TRUE;
    return TRUE;
}

BOOL CStatic::Create(LPCTSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CreateEx(0, L"STATIC", text, style | WS_CHILD, rect, parent, id);
}

// ---------------------------------------------------------------- window DCs

CPaintDC::CPaintDC(CWnd* wnd) : m_hWnd(wnd ? wnd->m_hWnd : nullptr) {
    // m_ps must live as long as the object, because the destructor hands the same structure to
    // EndPaint.
    m_hDC = ::BeginPaint(m_hWnd, &m_ps);
}
CPaintDC::~CPaintDC() {
    Detach();  // EndPaint releases the DC
    ::EndPaint(m_hWnd, &m_ps);
}

CClientDC::CClientDC(CWnd* wnd) : m_hWnd(wnd ? wnd->m_hWnd : nullptr) {
    m_hDC = ::GetDC(m_hWnd);
}
// The argument is evaluated first, so the base class no longer holds the handle when the DC is
// released. What was drawn reaches the screen at this release, not before.
CClientDC::~CClientDC() {
    ::ReleaseDC(m_hWnd, Detach());
}

CWindowDC::CWindowDC(CWnd* wnd) : m_hWnd(wnd ? wnd->m_hWnd : nullptr) {
    m_hDC = ::GetWindowDC(m_hWnd);
}
CWindowDC::~CWindowDC() {
    ::ReleaseDC(m_hWnd, Detach());
}

// ---------------------------------------------------------------- application

namespace {
// Not owned: the constructor of the application object sets it, and it is null before that object
// exists and after it is gone.
CWinApp* g_app = nullptr;
}

CWinApp::CWinApp() {
    g_app = this;
}
CWinApp::~CWinApp() {
    // Wait cursors this object still has open are closed one by one; otherwise the shared count
    // would keep the wait cursor showing.
    while (m_nWaitCursorCount > 0)
        DoWaitCursor(-1);
    if (g_app == this)
        g_app = nullptr;
}
CWinApp* AfxGetApp() {
    return g_app;
}
CWnd* AfxGetMainWnd() {
    return g_app ? g_app->m_pMainWnd : nullptr;
}

namespace {

int RunApplication() {
    // FALSE from InitInstance ends the program without pumping messages, which suits one that did
    // all its work in a modal dialog there.
    if (!g_app->InitInstance())
        return g_app->ExitInstance();
    // A program that keeps running after InitInstance pumps its messages here.
    MSG m;
    while (::GetMessage(&m, nullptr, 0, 0)) {
        ::TranslateMessage(&m);
        ::DispatchMessage(&m);
    }
    return g_app->ExitInstance();
}

}  // namespace

int AfxRunApplication() {
    if (!g_app)
        return 1;
    // The exit code comes from ExitInstance in either case, and is kept while the display is
    // stopped.
    const int result = RunApplication();
    // The application's windows are gone: no input is handed on while the
    // program ends.
    ui::StopDisplay();
    return result;
}
