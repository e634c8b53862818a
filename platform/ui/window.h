// Windows: a tree of rectangles with text, style bits, a control id and
// visible/enabled/focus state, owned by the thread that created them. Every
// top-level window draws into its own surface; the display composes them
// into one 800 x 480 framebuffer.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/cstring.h"
#include "platform/ui/gdi.h"
#include "platform/clock.h"
#include "platform/msgqueue.h"
#include "platform/process.h"

constexpr int SCREEN_WIDTH = 800;
constexpr int SCREEN_HEIGHT = 480;

// ---------------------------------------------------------------- messages

constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_MOVE = 0x0003;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_ACTIVATE = 0x0006;
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_ENABLE = 0x000A;
constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_GETTEXT = 0x000D;
constexpr UINT WM_GETTEXTLENGTH = 0x000E;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_ERASEBKGND = 0x0014;
constexpr UINT WM_SHOWWINDOW = 0x0018;
constexpr UINT WM_CANCELMODE = 0x001F;
constexpr UINT WM_SETCURSOR = 0x0020;
constexpr UINT WM_DRAWITEM = 0x002B;
constexpr UINT WM_SETFONT = 0x0030;
constexpr UINT WM_GETFONT = 0x0031;
constexpr UINT WM_NOTIFY = 0x004E;
constexpr UINT WM_STYLECHANGED = 0x007D;
constexpr UINT WM_NCDESTROY = 0x0082;
constexpr UINT WM_GETDLGCODE = 0x0087;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_CTLCOLORMSGBOX = 0x0132;
constexpr UINT WM_CTLCOLOREDIT = 0x0133;
constexpr UINT WM_CTLCOLORLISTBOX = 0x0134;
constexpr UINT WM_CTLCOLORBTN = 0x0135;
constexpr UINT WM_CTLCOLORDLG = 0x0136;
constexpr UINT WM_CTLCOLORSCROLLBAR = 0x0137;
constexpr UINT WM_CTLCOLORSTATIC = 0x0138;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
constexpr UINT WM_CAPTURECHANGED = 0x0215;
constexpr UINT WM_MOUSELEAVE = 0x02A3;

constexpr UINT BM_GETCHECK = 0x00F0;
constexpr UINT BM_SETCHECK = 0x00F1;
constexpr UINT BM_GETSTATE = 0x00F2;
constexpr UINT BM_SETSTATE = 0x00F3;
constexpr UINT BM_SETSTYLE = 0x00F4;
constexpr UINT BM_CLICK = 0x00F5;
constexpr UINT STM_SETIMAGE = 0x0172;
constexpr UINT STM_GETIMAGE = 0x0173;
constexpr UINT BST_UNCHECKED = 0x0000;
constexpr UINT BST_CHECKED = 0x0001;
constexpr UINT BST_INDETERMINATE = 0x0002;
constexpr UINT BST_PUSHED = 0x0004;
constexpr UINT BST_FOCUS = 0x0008;

constexpr UINT BN_CLICKED = 0;
constexpr UINT BN_DOUBLECLICKED = 5;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

constexpr UINT MK_LBUTTON = 0x0001;

// Virtual keys
constexpr UINT VK_BACK = 0x08;
constexpr UINT VK_TAB = 0x09;
constexpr UINT VK_RETURN = 0x0D;
constexpr UINT VK_SHIFT = 0x10;
constexpr UINT VK_ESCAPE = 0x1B;
constexpr UINT VK_SPACE = 0x20;
constexpr UINT VK_PRIOR = 0x21;
constexpr UINT VK_NEXT = 0x22;
constexpr UINT VK_END = 0x23;
constexpr UINT VK_HOME = 0x24;
constexpr UINT VK_LEFT = 0x25;
constexpr UINT VK_UP = 0x26;
constexpr UINT VK_RIGHT = 0x27;
constexpr UINT VK_DOWN = 0x28;
constexpr UINT VK_DELETE = 0x2E;

// Dialog codes
constexpr UINT DLGC_WANTARROWS = 0x0001;
constexpr UINT DLGC_WANTTAB = 0x0002;
constexpr UINT DLGC_WANTALLKEYS = 0x0004;
constexpr UINT DLGC_WANTMESSAGE = 0x0004;
constexpr UINT DLGC_DEFPUSHBUTTON = 0x0010;
constexpr UINT DLGC_UNDEFPUSHBUTTON = 0x0020;
constexpr UINT DLGC_RADIOBUTTON = 0x0040;
constexpr UINT DLGC_STATIC = 0x0100;
constexpr UINT DLGC_BUTTON = 0x2000;

// Colour-control types (OnCtlColor)
constexpr UINT CTLCOLOR_MSGBOX = 0;
constexpr UINT CTLCOLOR_EDIT = 1;
constexpr UINT CTLCOLOR_LISTBOX = 2;
constexpr UINT CTLCOLOR_BTN = 3;
constexpr UINT CTLCOLOR_DLG = 4;
constexpr UINT CTLCOLOR_SCROLLBAR = 5;
constexpr UINT CTLCOLOR_STATIC = 6;

// ---------------------------------------------------------------- styles

constexpr DWORD WS_OVERLAPPED = 0x00000000;
constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_DISABLED = 0x08000000;
constexpr DWORD WS_CLIPSIBLINGS = 0x04000000;
constexpr DWORD WS_CLIPCHILDREN = 0x02000000;
constexpr DWORD WS_CAPTION = 0x00C00000;
constexpr DWORD WS_BORDER = 0x00800000;
constexpr DWORD WS_DLGFRAME = 0x00400000;
constexpr DWORD WS_SYSMENU = 0x00080000;
constexpr DWORD WS_TABSTOP = 0x00010000;
constexpr DWORD WS_GROUP = 0x00020000;

constexpr DWORD WS_EX_DLGMODALFRAME = 0x00000001;
constexpr DWORD WS_EX_TOPMOST = 0x00000008;
constexpr DWORD WS_EX_WINDOWEDGE = 0x00000100;
constexpr DWORD WS_EX_CLIENTEDGE = 0x00000200;
constexpr DWORD WS_EX_STATICEDGE = 0x00020000;

constexpr DWORD BS_PUSHBUTTON = 0x0;
constexpr DWORD BS_DEFPUSHBUTTON = 0x1;
constexpr DWORD BS_CHECKBOX = 0x2;
constexpr DWORD BS_AUTOCHECKBOX = 0x3;
constexpr DWORD BS_RADIOBUTTON = 0x4;
constexpr DWORD BS_3STATE = 0x5;
constexpr DWORD BS_AUTO3STATE = 0x6;
constexpr DWORD BS_AUTORADIOBUTTON = 0x9;
constexpr DWORD BS_OWNERDRAW = 0xB;
constexpr DWORD BS_TYPEMASK = 0x1F;
constexpr DWORD BS_LEFTTEXT = 0x20;

constexpr DWORD SS_LEFT = 0x0;
constexpr DWORD SS_CENTER = 0x1;
constexpr DWORD SS_RIGHT = 0x2;
constexpr DWORD SS_BITMAP = 0xE;
constexpr DWORD SS_TYPEMASK = 0x1F;
constexpr DWORD SS_NOTIFY = 0x100;

constexpr DWORD DS_MODALFRAME = 0x80;
constexpr DWORD DS_SETFOREGROUND = 0x200;
constexpr DWORD DS_CENTER = 0x800;

constexpr int GWL_STYLE = -16;
constexpr int GWL_EXSTYLE = -20;
constexpr int GWL_ID = -12;

constexpr int SW_SHOWNA = 8;
constexpr int SW_RESTORE = 9;
constexpr int SW_SHOWNOACTIVATE = 4;

inline const HWND HWND_TOP = nullptr;
inline const HWND HWND_BOTTOM = reinterpret_cast<HWND>(1);
inline const HWND HWND_TOPMOST = reinterpret_cast<HWND>(-1);
inline const HWND HWND_NOTOPMOST = reinterpret_cast<HWND>(-2);
inline const HWND HWND_FOREIGN = reinterpret_cast<HWND>(-3);

constexpr UINT SWP_NOSIZE = 0x0001;
constexpr UINT SWP_NOMOVE = 0x0002;
constexpr UINT SWP_NOZORDER = 0x0004;
constexpr UINT SWP_NOREDRAW = 0x0008;
constexpr UINT SWP_NOACTIVATE = 0x0010;
constexpr UINT SWP_FRAMECHANGED = 0x0020;
constexpr UINT SWP_SHOWWINDOW = 0x0040;
constexpr UINT SWP_HIDEWINDOW = 0x0080;

constexpr UINT RDW_INVALIDATE = 0x0001;
constexpr UINT RDW_INTERNALPAINT = 0x0002;
constexpr UINT RDW_ERASE = 0x0004;
constexpr UINT RDW_VALIDATE = 0x0008;
constexpr UINT RDW_NOINTERNALPAINT = 0x0010;
constexpr UINT RDW_NOERASE = 0x0020;
constexpr UINT RDW_NOCHILDREN = 0x0040;
constexpr UINT RDW_ALLCHILDREN = 0x0080;
constexpr UINT RDW_UPDATENOW = 0x0100;
constexpr UINT RDW_ERASENOW = 0x0200;
constexpr UINT RDW_FRAME = 0x0400;
constexpr UINT RDW_NOFRAME = 0x0800;

constexpr UINT ODT_BUTTON = 4;
constexpr UINT ODA_DRAWENTIRE = 0x0001;
constexpr UINT ODA_SELECT = 0x0002;
constexpr UINT ODA_FOCUS = 0x0004;
constexpr UINT ODS_SELECTED = 0x0001;
constexpr UINT ODS_DISABLED = 0x0004;
constexpr UINT ODS_FOCUS = 0x0010;

constexpr UINT IMAGE_BITMAP = 0;

struct DRAWITEMSTRUCT {
    UINT CtlType = ODT_BUTTON;
    UINT CtlID = 0;
    UINT itemID = 0;
    UINT itemAction = ODA_DRAWENTIRE;
    UINT itemState = 0;
    HWND hwndItem = nullptr;
    HDC hDC = nullptr;
    RECT rcItem;
    std::uintptr_t itemData = 0;
};
using LPDRAWITEMSTRUCT = DRAWITEMSTRUCT*;

struct PAINTSTRUCT {
    HDC hdc = nullptr;
    BOOL fErase = FALSE;
    RECT rcPaint;
};

struct CREATESTRUCT {
    void* lpCreateParams = nullptr;
    HWND hwndParent = nullptr;
    int id = 0;
    int x = 0, y = 0, cx = 0, cy = 0;
    DWORD style = 0;
    DWORD exStyle = 0;
    LPCTSTR name = nullptr;
    LPCTSTR className = nullptr;
};
using LPCREATESTRUCT = CREATESTRUCT*;

// ---------------------------------------------------------------- windows

// The message handler of a window: the built-in behaviour of its class,
// replaced by an object when one is attached (see wndobjects.h).
using WindowProcFn = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
class CWnd;
struct WindowHandler {
    virtual ~WindowHandler() = default;
    virtual LRESULT HandleMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) = 0;
    // The handler as a window object, or null for a handler of another kind
    // (looked up for every message a modal loop takes: no type search).
    virtual CWnd* AsWnd() { return nullptr; }
};

// Window classes known to the layer: L"BUTTON", L"STATIC", L"EDIT",
// L"#32770" (dialog) and L"" (plain window), in any case. A window of another
// class is not created (null, with a line on stderr).
bool IsKnownWindowClass(LPCTSTR className);
HWND CreateWindowEx(DWORD exStyle, LPCTSTR className, LPCTSTR text, DWORD style, int x, int y, int w, int h,
                    HWND parent, int id, void* createParams);
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
WindowProcFn GetClassProc(HWND hwnd);
void SetWindowHandler(HWND hwnd, WindowHandler* handler);  // null detaches
// The handler of the next window the calling thread creates (it sees WM_CREATE).
void SetNextWindowHandler(WindowHandler* handler);
WindowHandler* GetWindowHandler(HWND hwnd);
LRESULT CallClassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId);
std::wstring GetClassNameOf(HWND hwnd);

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT DispatchMessage(const MSG* msg);
BOOL TranslateMessage(const MSG* msg);

HWND GetParent(HWND hwnd);
HWND GetAncestorTop(HWND hwnd);  // the top-level window of hwnd
// GetWindowHandler(GetAncestorTop(hwnd)) in one look.
WindowHandler* GetAncestorTopHandler(HWND hwnd);
HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND hwnd);
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);
HWND GetDesktopWindow();
std::vector<HWND> GetChildren(HWND hwnd);

LONG GetWindowLong(HWND hwnd, int index);
LONG SetWindowLong(HWND hwnd, int index, LONG value);
BOOL SetWindowText(HWND hwnd, LPCTSTR text);
int GetWindowText(HWND hwnd, LPTSTR buffer, int max);
CString GetWindowTextString(HWND hwnd);
int GetWindowTextLength(HWND hwnd);

BOOL ShowWindow(HWND hwnd, int cmd);
BOOL IsWindowVisible(HWND hwnd);  // the window and all its parents are visible
BOOL EnableWindow(HWND hwnd, BOOL enable);
BOOL IsWindowEnabled(HWND hwnd);
BOOL MoveWindow(HWND hwnd, int x, int y, int w, int h, BOOL repaint);
BOOL SetWindowPos(HWND hwnd, HWND after, int x, int y, int w, int h, UINT flags);
BOOL GetWindowRect(HWND hwnd, RECT* r);  // screen coordinates
// The window's rectangle in its parent's client coordinates (its owner's when
// it has no parent; screen coordinates when it has neither) and its styles,
// taken in one look-up of the window.
BOOL GetWindowPlaceInParent(HWND hwnd, RECT* r, DWORD* style, DWORD* exStyle);
BOOL GetClientRect(HWND hwnd, RECT* r);
BOOL ClientToScreen(HWND hwnd, POINT* p);
BOOL ScreenToClient(HWND hwnd, POINT* p);
HWND WindowFromPoint(POINT screen);
// Z-order: to the top of its siblings (top-level windows: of the screen,
// below the topmost ones); the top child (null: the top window); a sibling
// or relative by GW_* (siblings top first).
BOOL BringWindowToTop(HWND hwnd);
HWND GetTopWindow(HWND hwnd);
constexpr UINT GW_HWNDFIRST = 0;
constexpr UINT GW_HWNDLAST = 1;
constexpr UINT GW_HWNDNEXT = 2;
constexpr UINT GW_HWNDPREV = 3;
constexpr UINT GW_OWNER = 4;
constexpr UINT GW_CHILD = 5;
HWND GetWindow(HWND hwnd, UINT cmd);
// The screen point of the latest pointer input.
BOOL GetCursorPos(POINT* p);
// A top-level window with exactly this title: of this process, else
// HWND_FOREIGN when another program of the panel shows one; null when none.
HWND FindWindow(LPCTSTR className, LPCTSTR title);
HWND GetForegroundWindow();
BOOL SetForegroundWindow(HWND hwnd);
HWND GetActiveWindow();

HWND SetFocus(HWND hwnd);
HWND GetFocus();
HWND SetCapture(HWND hwnd);
BOOL ReleaseCapture();
HWND GetCapture();
short GetKeyState(int vk);
short GetAsyncKeyState(int vk);

// Update regions (client coordinates). A window without WS_CLIPCHILDREN
// passes invalidation on to the children under the area; a window with it
// keeps its children out of its own drawing instead.
BOOL InvalidateRect(HWND hwnd, const RECT* r, BOOL erase);
BOOL InvalidateRgn(HWND hwnd, HRGN rgn, BOOL erase);
BOOL ValidateRect(HWND hwnd, const RECT* r);
BOOL ValidateRgn(HWND hwnd, HRGN rgn);
BOOL UpdateWindow(HWND hwnd);
// RDW_INVALIDATE / RDW_VALIDATE of the region, else the rectangle, else the
// client area; RDW_ALLCHILDREN / RDW_NOCHILDREN choose the children;
// RDW_UPDATENOW paints at once.
BOOL RedrawWindow(HWND hwnd, const RECT* r, HRGN region, UINT flags);
BOOL GetUpdateRect(HWND hwnd, RECT* r, BOOL erase);
int GetUpdateRgn(HWND hwnd, HRGN rgn, BOOL erase);
HDC GetDC(HWND hwnd);
HDC GetWindowDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC dc);
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps);

using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc);
BOOL KillTimer(HWND hwnd, UINT_PTR id);

// Cursor: a display count (shown while >= 0) and the wait cursor.
struct HCURSOR__;
using HCURSOR = HCURSOR__*;
inline const LPCTSTR IDC_ARROW = reinterpret_cast<LPCTSTR>(32512);
inline const LPCTSTR IDC_WAIT = reinterpret_cast<LPCTSTR>(32514);
int ShowCursor(BOOL show);
HCURSOR LoadCursor(void* instance, LPCTSTR name);
HCURSOR SetCursor(HCURSOR cursor);
// The wait cursor shows while SetCursor chose it or while any wait-cursor
// count is open (CWaitCursor, CWinApp::BeginWaitCursor); the counts nest
// and may end in any order.
bool IsWaitCursor();
int BeginWaitCursorCount();
int EndWaitCursorCount();
int CursorCount();

// Bitmap resources of a library handle (as the splash picture is loaded).
HBITMAP LoadBitmapFromPath(LPCTSTR libraryPath, LPCTSTR resourceName);

// ---------------------------------------------------------------- display

namespace ui {

// The screen as composed from every visible top-level window, bottom to
// top (800 x 480); areas no window covers are black. Each window's drawing
// reaches it when the drawing ends (EndPaint, ReleaseDC).
void ComposeFrame(Surface& frame);
// The displays: present calls back, under the screen's lock, with the frame
// and the rectangles changed since the last presentation (the whole screen
// as one rectangle when most of it changed), which it then forgets. The
// frame is empty while a display has lent the screen's pixels.
void WithScreen(const std::function<void(const Surface& frame, const std::vector<RECT>& changed)>& present);
// A display that keeps the screen's pixels itself (a window surface of
// 0x00RRGGBB pixels, rows of stride pixels, at least 800 x 480) lends them:
// windows are composed straight into them, with what the screen shows so
// far, and the compositor keeps no frame of its own. Null takes them back
// into a frame of its own (before the display frees them). The display
// reads them only under the screen's lock (in present).
void LendScreenPixels(std::uint32_t* pixels, std::size_t stride);
// Called by a display thread that will never go on (its X display went
// away under it): the screen's lock, if it holds it, goes to the next
// thread that asks.
void LeaveScreenLock();
// The whole screen is to be presented again (a display lost its picture).
void MarkScreenChanged();
// The rectangles the display presented last time it presented anything.
std::vector<RECT> LastPresented();
// A window whose paint sets every pixel of its client area (an opaque
// owner-drawn control). While such a child is to be painted whole in the same
// pass as its parent, a parent without WS_CLIPCHILDREN leaves that area out
// of its own paint: the child's pixels replace it anyway.
void SetPaintsWholeClient(HWND hwnd, bool on);
// Headless display: presents what changed (there is nothing to show it on)
// and returns those rectangles; empty when nothing changed.
std::vector<RECT> PresentHeadless();
// Bytes held by the surfaces of top-level windows (shown windows that have
// been drawn hold one each; hidden ones none).
std::size_t WindowSurfaceBytes();
// Incremented whenever a window's shown content changes.
unsigned FrameSerial();

// Input routed to the window under the point (or the capture window), as
// messages to the queue of the thread that owns it. Disabled windows and
// windows behind a modal dialog receive nothing.
enum class Pointer { Down, Move, Up };
void InjectPointer(Pointer kind, int x, int y);
void InjectKey(UINT vk, bool down);
// A touch at a screen point (down, then up), waiting until it is handled.
void Tap(int x, int y);

// Modal loops, on any thread: while a dialog runs modally, pointer and key
// input reaches only it and the windows above it in the z-order, whichever
// thread owns them (CDialog::DoModal does this).
void EnterModal(HWND dialog);
void LeaveModal(HWND dialog);
// The highest window in the z-order that runs a modal loop; null when none.
HWND ModalTop();
// The process ends: every modal loop that runs, on any thread, ends as if
// its dialog were cancelled (result IDCANCEL), and so does every modal loop
// or menu started from now on, at once. Callable from any thread.
void EndAllModalLoops();
bool ModalLoopsEnded();

// One line per window: handle, class, control id, screen rectangle, text,
// visible and enabled.
std::string DumpWindowTree();

// Threads that own windows; a sync message waits until each has handled
// everything queued for it (false on time-out).
bool WaitIdle(int timeoutMs = 5000);
// The sync message of WaitIdle: a modal loop that would act when idle (show
// its dialog) does so before handing it on.
bool IsSyncMessage(const MSG* msg);
// Handles the queued messages of the calling thread until its queue is empty.
void PumpPending();

// The clock of window and multimedia timers, in milliseconds (GetTickCount).
DWORD Now();
bool ManualClock();
// Manual clock only: moves time forward in steps of at most 10 ms, firing
// every window and multimedia timer that falls due in deadline order; after
// each step, waits until the windows' threads are idle.
void AdvanceClock(DWORD ms);

// Which display runs: chosen from OSTREL_DISPLAY ("sdl" or "headless"), and
// headless when no display is reachable or the program was started hidden
// (GetStartupShowCommand SW_HIDE). Started by the first window.
enum class Backend { Headless, Sdl };
Backend ActiveBackend();
void StartDisplay();
// The end of the program's windows: the SDL display hands on no more input
// and its thread is joined (its window stays until the process ends). The
// end of the application and the end of the process do this; once per
// process, later calls do nothing.
void StopDisplay();
// The composed framebuffer as a PNG.
bool DumpFramePng(const std::string& path);
// What the display shows, as a PNG: read back from the SDL window when that
// display runs, else the composed framebuffer.
bool ScreenshotPng(const std::string& path);
// SDL display only (false on the headless one); for tests that drive the
// real window. What the window shows, read back from it once what is drawn
// so far has been presented.
bool ReadPresentedFrame(Surface& out);
// Queues a left-button press or release at a point of the window as the
// window system's own event: it takes the display's whole input road.
bool PushSdlMouseButton(bool down, int x, int y);
// The same for a letter or digit key ('A'-'Z', '0'-'9'); false once the
// display has stopped.
bool PushSdlKey(UINT vk, bool down);

// Log of text drawn on windows' surfaces (and into memory bitmaps), kept
// only while a test asks for it (KeepTextLog(true)); off, the log is emptied
// and text draws cost nothing extra.
void KeepTextLog(bool keep);
std::vector<TextDrawRecord> TextLog();
void ClearTextLog();

// The texts and keyed pictures the screen shows, followed from where they
// were drawn (memory bitmaps included) through the copies that brought them
// onto the windows, kept only while a tool asks for it (KeepScreenTexts(true);
// each call starts afresh). A text's box is what the whole text needs at its
// font, its area where its draw could reach; a picture's box bounds its drawn
// pixels. Screen pixels; marks behind another window are left out.
struct ScreenMark {
    bool picture = false;
    std::wstring text;
    RECT box{};
    RECT area{};
    COLORREF color = 0;
    int height = 0;  // font height in pixels
};
void KeepScreenTexts(bool keep);
std::vector<ScreenMark> ScreenMarks();
// A control's picture that is part of a larger picture just drawn on dc (a
// radio circle on its row's face), box in dc's coordinates: listed with the
// keyed pictures, so that a text drawn over it is seen to overlap it. Nothing
// while the screen's texts are not kept.
void NoteControlPicture(HDC dc, const RECT& box);
// An area of dc (its coordinates) painted over whole by several draws of the
// caller (a picture put down in bands): what was listed there is gone, as
// after one opaque copy onto it. Nothing while the screen's texts are not
// kept.
void NoteAreaPainted(HDC dc, const RECT& area);
// The composed framebuffer as a PNG, and one line per text it shows appended
// to a CSV file (a header line starts a new file):
// picture,x,y,w,h,ax,ay,aw,ah,color,text with the box, the area, the colour
// as #RRGGBB and the text (UTF-8); and one line per keyed picture it shows
// (picture,x,y,w,h) to pictures.csv in the same folder.
bool DumpFrameWithTexts(const std::string& pngPath, const std::string& csvPath);

// Internal hooks for the back-ends.
void SetWakeDisplay(std::function<void()> wake);
void BumpFrameForDisplay();
// Tests: the platform's manual clock (true) or the host clock.
void InitClock(bool manual);
DWORD NextTimerDeadline();

}  // namespace ui
