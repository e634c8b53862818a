// Built-in behaviour of the window classes: plain windows, dialogs, push
// buttons (with the owner-draw request) and static controls.
#include <cwchar>

#include "platform/ui/edit.h"
#include "platform/ui/internal.h"

using namespace ui::detail;

namespace {

LPARAM PointParam(LPARAM lp, POINT* p) {
  p->x = static_cast<short>(LOWORD(static_cast<std::uintptr_t>(lp)));
  p->y = static_cast<short>(HIWORD(static_cast<std::uintptr_t>(lp)));
  return lp;
}

void SetTextLocked(HWND hwnd, LPCTSTR text) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  if (Window* w = Find(hwnd)) {
    w->text = text ? text : L"";
    UpdatePublishedTitle(w);
  }
}

UINT ButtonState(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  Window* w = Find(hwnd);
  return w ? w->buttonState : 0;
}

bool SetPushed(HWND hwnd, bool pushed) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  Window* w = Find(hwnd);
  if (!w) return false;
  UINT old = w->buttonState;
  if (pushed) w->buttonState |= BST_PUSHED;
  else w->buttonState &= ~BST_PUSHED;
  return old != w->buttonState;
}

void Notify(HWND hwnd, UINT code) {
  HWND parent = GetParent(hwnd);
  if (!parent) return;
  const int id = GetDlgCtrlID(hwnd);
  SendMessage(parent, WM_COMMAND, MAKELONG(static_cast<WORD>(id), static_cast<WORD>(code)),
              reinterpret_cast<LPARAM>(hwnd));
}

HBRUSH CtlColor(HWND hwnd, HDC dc, UINT msg) {
  HWND parent = GetParent(hwnd);
  LRESULT r = parent ? SendMessage(parent, msg, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(hwnd))
                     : DefWindowProc(hwnd, msg, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(hwnd));
  return reinterpret_cast<HBRUSH>(r);
}

void PaintClassicButton(HWND hwnd, HDC dc, const RECT& rc, UINT state) {
  HBRUSH face = CtlColor(hwnd, dc, WM_CTLCOLORBTN);
  if (!face) face = GetSysColorBrush(COLOR_BTNFACE);
  FillRect(dc, &rc, face);
  const bool pushed = state & BST_PUSHED;
  HBRUSH tl = GetSysColorBrush(pushed ? COLOR_BTNSHADOW : COLOR_BTNHIGHLIGHT);
  HBRUSH br = GetSysColorBrush(pushed ? COLOR_BTNHIGHLIGHT : COLOR_BTNSHADOW);
  RECT t{rc.left, rc.top, rc.right, rc.top + 1}, l{rc.left, rc.top, rc.left + 1, rc.bottom};
  RECT b{rc.left, rc.bottom - 1, rc.right, rc.bottom}, r{rc.right - 1, rc.top, rc.right, rc.bottom};
  FillRect(dc, &t, tl);
  FillRect(dc, &l, tl);
  FillRect(dc, &b, br);
  FillRect(dc, &r, br);
  CString text = GetWindowTextString(hwnd);
  RECT tr = rc;
  if (pushed) OffsetRect(&tr, 1, 1);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, IsWindowEnabled(hwnd) ? GetSysColor(COLOR_BTNTEXT) : GetSysColor(COLOR_GRAYTEXT));
  DrawText(dc, text, text.GetLength(), &tr, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

}  // namespace

LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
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
    case WM_GETTEXT: return GetWindowText(hwnd, reinterpret_cast<LPTSTR>(lParam), static_cast<int>(wParam));
    case WM_GETTEXTLENGTH: return GetWindowTextLength(hwnd);
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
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
    default: return 0;
  }
}

namespace {

LRESULT DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_ERASEBKGND: {
      HDC dc = reinterpret_cast<HDC>(wParam);
      HBRUSH b = reinterpret_cast<HBRUSH>(
          SendMessage(hwnd, WM_CTLCOLORDLG, wParam, reinterpret_cast<LPARAM>(hwnd)));
      RECT rc;
      GetClientRect(hwnd, &rc);
      if (b) FillRect(dc, &rc, b);
      return 1;
    }
    case WM_CLOSE: SendMessage(hwnd, WM_COMMAND, IDCANCEL, 0); return 0;
    default: return DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

LRESULT ButtonProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      SetCapture(hwnd);
      if (GetFocus() != hwnd) SetFocus(hwnd);
      {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        if (Window* w = Find(hwnd)) w->tracking = true;
      }
      if (SetPushed(hwnd, true)) InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    }
    case WM_MOUSEMOVE: {
      bool tracking = false;
      {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        if (Window* w = Find(hwnd)) tracking = w->tracking;
      }
      if (!tracking) return 0;
      POINT p;
      PointParam(lParam, &p);
      RECT rc;
      GetClientRect(hwnd, &rc);
      if (SetPushed(hwnd, PtInRect(&rc, p))) InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    }
    case WM_LBUTTONUP: {
      bool tracking = false;
      {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        if (Window* w = Find(hwnd)) {
          tracking = w->tracking;
          w->tracking = false;
        }
      }
      if (!tracking) return 0;
      POINT p;
      PointParam(lParam, &p);
      RECT rc;
      GetClientRect(hwnd, &rc);
      const bool pushed = ButtonState(hwnd) & BST_PUSHED;
      SetPushed(hwnd, false);
      if (GetCapture() == hwnd) ReleaseCapture();
      InvalidateRect(hwnd, nullptr, FALSE);
      // A release inside the button clicks it; dragging out first disarms it.
      if (pushed && PtInRect(&rc, p)) Notify(hwnd, BN_CLICKED);
      return 0;
    }
    case WM_CAPTURECHANGED: {
      bool was = false;
      {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        if (Window* w = Find(hwnd)) {
          was = w->tracking;
          w->tracking = false;
        }
      }
      if (was && SetPushed(hwnd, false)) InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    }
    case WM_KEYDOWN:
      if (wParam == VK_SPACE && SetPushed(hwnd, true)) InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case WM_KEYUP:
      if (wParam == VK_SPACE && (ButtonState(hwnd) & BST_PUSHED)) {
        SetPushed(hwnd, false);
        InvalidateRect(hwnd, nullptr, FALSE);
        Notify(hwnd, BN_CLICKED);
      }
      return 0;
    case BM_SETSTATE:
      if (SetPushed(hwnd, wParam != 0)) InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case BM_GETSTATE: return ButtonState(hwnd) | (GetFocus() == hwnd ? BST_FOCUS : 0);
    case BM_SETSTYLE: {
      LONG style = GetWindowLong(hwnd, GWL_STYLE);
      SetWindowLong(hwnd, GWL_STYLE, static_cast<LONG>((static_cast<DWORD>(style) & ~BS_TYPEMASK) |
                                                       (static_cast<DWORD>(wParam) & BS_TYPEMASK)));
      if (lParam) InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    }
    case BM_CLICK: Notify(hwnd, BN_CLICKED); return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE: InvalidateRect(hwnd, nullptr, FALSE); return 0;
    case WM_SETTEXT:
      DefWindowProc(hwnd, msg, wParam, lParam);
      InvalidateRect(hwnd, nullptr, FALSE);
      return TRUE;
    case WM_GETDLGCODE: {
      DWORD type = static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE)) & BS_TYPEMASK;
      return DLGC_BUTTON | (type == BS_DEFPUSHBUTTON ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON);
    }
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      if (dc) {
        RECT rc;
        GetClientRect(hwnd, &rc);
        const UINT state = ButtonState(hwnd);
        DWORD type = static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE)) & BS_TYPEMASK;
        if (type == BS_OWNERDRAW) {
          DRAWITEMSTRUCT dis;
          dis.CtlType = ODT_BUTTON;
          dis.CtlID = static_cast<UINT>(GetDlgCtrlID(hwnd));
          dis.itemAction = ODA_DRAWENTIRE;
          dis.itemState = ((state & BST_PUSHED) ? ODS_SELECTED : 0) |
                          (GetFocus() == hwnd ? ODS_FOCUS : 0) |
                          (IsWindowEnabled(hwnd) ? 0 : ODS_DISABLED);
          dis.hwndItem = hwnd;
          dis.hDC = dc;
          dis.rcItem = rc;
          if (HWND parent = GetParent(hwnd))
            SendMessage(parent, WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
        } else {
          PaintClassicButton(hwnd, dc, rc, state);
        }
      }
      EndPaint(hwnd, &ps);
      return 0;
    }
    default: return DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

LRESULT StaticProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case STM_SETIMAGE: {
      HBITMAP old = nullptr;
      {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        Window* w = Find(hwnd);
        if (!w || wParam != IMAGE_BITMAP) return 0;
        old = w->image;
        w->image = reinterpret_cast<HBITMAP>(lParam);
      }
      InvalidateRect(hwnd, nullptr, TRUE);
      return reinterpret_cast<LRESULT>(old);
    }
    case STM_GETIMAGE: {
      std::lock_guard<std::recursive_mutex> lock(g_mutex);
      Window* w = Find(hwnd);
      return w ? reinterpret_cast<LRESULT>(w->image) : 0;
    }
    case WM_ERASEBKGND: return 1;
    case WM_GETDLGCODE: return DLGC_STATIC;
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
        HBITMAP image = nullptr;
        {
          std::lock_guard<std::recursive_mutex> lock(g_mutex);
          if (Window* w = Find(hwnd)) image = w->image;
        }
        if (type == SS_BITMAP) {
          if (image) {
            HDC src = CreateCompatibleDC(dc);
            HGDIOBJ old = SelectObject(src, image);
            BitBlt(dc, 0, 0, image->surface.width, image->surface.height, src, 0, 0, SRCCOPY);
            SelectObject(src, old);
            DeleteDC(src);
          }
        } else {
          HBRUSH b = CtlColor(hwnd, dc, WM_CTLCOLORSTATIC);
          if (b && !b->hollow) FillRect(dc, &rc, b);
          CString text = GetWindowTextString(hwnd);
          UINT fmt = DT_WORDBREAK | (type == SS_CENTER ? DT_CENTER : type == SS_RIGHT ? DT_RIGHT : DT_LEFT);
          DrawText(dc, text, text.GetLength(), &rc, fmt);
        }
      }
      EndPaint(hwnd, &ps);
      return 0;
    }
    default: return DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

}  // namespace

namespace ui::detail {
WindowProcFn ClassProcFor(const std::wstring& cls) {
  std::wstring c;
  for (wchar_t ch : cls) c += static_cast<wchar_t>(std::towupper(static_cast<wint_t>(ch)));
  if (c == L"BUTTON") return ButtonProc;
  if (c == L"STATIC") return StaticProc;
  if (c == L"#32770") return DialogProc;
  if (c == L"EDIT") return EditClassProc;
  return DefWindowProc;
}
}  // namespace ui::detail
