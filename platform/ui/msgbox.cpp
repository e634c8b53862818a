/*
 * Builds a modal dialog in code and returns the id that ended it. MessageBox registers a bare
 * template once, then Run disables the owner's top-level window, creates the dialog and loops
 * until a button ends it. During creation OnInitDialog measures the text, resizes the window and
 * adds the caption band, text and buttons as child controls. Button commands come back through the
 * message map to OnButton, which ends the dialog with the id.
 */
#include "platform/ui/msgbox.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr UINT kMessageBoxTemplate = 0x7F01;  // reserved for the layer
constexpr int kCaptionId = 0xFFF0;
constexpr int kTextId = 0xFFF1;
constexpr int kCaptionHeight = 24;
constexpr int kButtonWidth = 80;
constexpr int kButtonHeight = 30;
constexpr int kGap = 10;
constexpr COLORREF kCaptionColour = RGB(0x1F, 0x4E, 0x79);

class MessageBoxDlg : public CDialog {
public:
    MessageBoxDlg(LPCTSTR text, LPCTSTR caption, UINT type)
        : CDialog(kMessageBoxTemplate), text_(text ? text : L""), caption_(caption ? caption : L"Error") {
        // Only the low four bits choose the buttons: MB_YESNO with MB_ICONQUESTION is 0x24, which
        // masks to 0x04 and gives Yes and No. An unlisted value gets a single OK.
        switch (type & MB_TYPEMASK) {
        case MB_OKCANCEL:
            buttons_ = {{IDOK, L"OK"}, {IDCANCEL, L"Cancel"}};
            break;
        case MB_YESNOCANCEL:
            buttons_ = {{IDYES, L"Yes"}, {IDNO, L"No"}, {IDCANCEL, L"Cancel"}};
            break;
        case MB_YESNO:
            buttons_ = {{IDYES, L"Yes"}, {IDNO, L"No"}};
            break;
        default:
            buttons_ = {{IDOK, L"OK"}};
            break;
        }
    }

    int Run(HWND owner) {
        if (ui::ModalLoopsEnded())
            return IDCANCEL;  // the program ends: nothing opens any more
        HWND top = owner ? ::GetAncestorTop(owner) : nullptr;
        m_bModal = true;
        m_nModalResult = 0;
        m_bContinueModal = true;
        // Only a window that was enabled is disabled and later enabled again, so one already
        // disabled by an outer modal dialog stays that way.
        const bool disable = top && ::IsWindowEnabled(top);
        if (disable)
            ::EnableWindow(top, FALSE);
        if (CreateFromTemplate(top, true) && m_bContinueModal)
            RunModalLoop();
        // The owner is enabled before the box is hidden and destroyed, because a disabled window
        // cannot take the activation back and another window could come to the front.
        if (disable)
            ::EnableWindow(top, TRUE);
        if (m_hWnd) {
            ::ShowWindow(m_hWnd, SW_HIDE);
            ::DestroyWindow(m_hWnd);
        }
        m_hWnd = nullptr;
        return m_nModalResult;
    }

    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        SetWindowText(caption_.c_str());
        // Size to the text: one row per line of it.
        std::vector<std::wstring> lines;
        // Empty text still gives one row, and a trailing newline adds an empty one.
        for (size_t start = 0;;) {
            size_t end = text_.find(L'\n', start);
            lines.push_back(text_.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start));
            if (end == std::wstring::npos)
                break;
            start = end + 1;
        }
        // 16 is the row height used when no DC or no text metrics can be had.
        int textW = 0, lineH = 16;
        if (HDC dc = ::GetDC(m_hWnd)) {
            TEXTMETRIC tm;
            if (::GetTextMetrics(dc, &tm))
                lineH = static_cast<int>(tm.tmHeight);
            for (const auto& l : lines) {
                SIZE ext{};
                ::GetTextExtentPoint32(dc, l.c_str(), static_cast<int>(l.size()), &ext);
                textW = std::max<int>(textW, static_cast<int>(ext.cx));
            }
            ::ReleaseDC(m_hWnd, dc);
        }
        const int n = static_cast<int>(buttons_.size());
        const int buttonsW = n * kButtonWidth + (n - 1) * kGap;
        // Two buttons need 2 * 80 + 10 = 170, and the margins make it 210, so short text gets the
        // minimum of 240; three buttons give 260 + 40 = 300.
        const int w = std::clamp(std::max(textW, buttonsW) + 4 * kGap, 240, SCREEN_WIDTH - 40);
        const int textH = static_cast<int>(lines.size()) * lineH;
        // With one row of 16 this is 24 + 20 + 16 + 10 + 30 + 10 + 2 = 112. The last 2 matches
        // what cw takes off the width.
        const int h = kCaptionHeight + 2 * kGap + textH + kGap + kButtonHeight + kGap + 2;
        ::MoveWindow(m_hWnd, (SCREEN_WIDTH - w) / 2, (SCREEN_HEIGHT - h) / 2, w, h, FALSE);
        const int cw = w - 2;
        ::CreateWindowEx(0, L"STATIC", (L" " + caption_).c_str(), WS_CHILD | WS_VISIBLE | SS_LEFT, 0, 0, cw,
                         kCaptionHeight, m_hWnd, kCaptionId, nullptr);
        ::CreateWindowEx(0, L"STATIC", text_.c_str(), WS_CHILD | WS_VISIBLE | SS_CENTER, kGap,
                         kCaptionHeight + 2 * kGap, cw - 2 * kGap, textH, m_hWnd, kTextId, nullptr);
        int x = (cw - buttonsW) / 2;
        // This must agree with the height above: for one row of 16, y is 70 and the buttons end at
        // 100, leaving kGap below them within the 110 that remain without the extra 2.
        const int y = kCaptionHeight + 3 * kGap + textH;
        HWND first = nullptr;
        for (const auto& [id, label] : buttons_) {
            HWND b = ::CreateWindowEx(0, L"BUTTON", label, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, x, y,
                                      kButtonWidth, kButtonHeight, m_hWnd, id, nullptr);
            if (!first)
                first = b;
            x += kButtonWidth + kGap;
        }
        if (first)
            ::SetFocus(first);
        return FALSE;  // the focus is set
    }

    // The caption band is an ordinary static control told apart by its id. The returned brush
    // still belongs to the dialog, so it has to outlive the painting.
    HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT type) {
        if (type == CTLCOLOR_STATIC && wnd && wnd->GetDlgCtrlID() == kCaptionId) {
            dc->SetTextColor(RGB(255, 255, 255));
            dc->SetBkColor(kCaptionColour);
            dc->SetBkMode(TRANSPARENT);
            return captionBrush_.get();
        }
        return CDialog::OnCtlColor(dc, wnd, type);
    }

    // An id without a button is ignored: in a Yes/No box IDCANCEL matches nothing and there are
    // two buttons, so the box stays open.
    void OnButton(UINT id) {
        for (const auto& b : buttons_)
            if (b.first == static_cast<int>(id)) {
                EndDialog(static_cast<int>(id));
                return;
            }
        // Escape: Cancel where there is one; an OK-only box ends with OK.
        if (id == IDCANCEL && buttons_.size() == 1)
            EndDialog(IDOK);
    }

    DECLARE_MESSAGE_MAP()

private:
    // Owns the GDI brush for the life of the dialog. A copy would delete the same handle twice.
    struct Brush {
        HBRUSH b = CreateSolidBrush(kCaptionColour);
        ~Brush() { DeleteObject(b); }
        HBRUSH get() const { return b; }
    };
    std::wstring text_;
    std::wstring caption_;
    // The labels are string literals, so the bare pointers stay valid.
    std::vector<std::pair<int, LPCTSTR>> buttons_;
    Brush captionBrush_;
};

BEGIN_MESSAGE_MAP(MessageBoxDlg, CDialog)
ON_WM_CTLCOLOR()
ON_COMMAND_RANGE(IDOK, IDNO, OnButton)
END_MESSAGE_MAP()

}  // namespace

int MessageBox(HWND owner, LPCTSTR text, LPCTSTR caption, UINT type) {
    if (!FindDialogTemplate(kMessageBoxTemplate)) {
        DialogTemplate tpl;
        tpl.id = kMessageBoxTemplate;
        tpl.style = WS_POPUP | WS_BORDER | DS_MODALFRAME;
        tpl.exStyle = WS_EX_TOPMOST;
        // Only a starting size; OnInitDialog replaces it once the text is measured.
        tpl.cx = 240;
        tpl.cy = 120;
        RegisterDialogTemplate(tpl);
    }
    MessageBoxDlg box(text, caption, type);
    return box.Run(owner);
}
