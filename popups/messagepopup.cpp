/*
 * Shows timed notice popups on a shared base: one with a text and OK, one with a question and Yes
 * or No. On opening, the base fits the size to the texts, composes the unchanging face in memory
 * and starts a timer. Each tick checks the reasons to close, toggles the icon and repaints;
 * derived classes join in through hooks around the blink. A button stores its answer in m_nValue
 * before the dialog ends. ReleaseFace undoes the window publication, the timer and the GDI
 * objects.
 */
#include "popups/messagepopup.h"

#include <algorithm>

#include "core/catalog.h"
#include "core/settings.h"
#include "core/sysservices.h"
#include "device/globals.h"
#include "popups/popupdlg.h"
#include "widgets/facepainter.h"
#include "widgets/paint_nesting.h"
#include "widgets/textdraw.h"
#include "core/textids.h"

namespace {

constexpr int kTextHeight = 22;
constexpr int kLineHeight = 25;  // from one line of the titles to the next
constexpr int kTextX = 20;       // the texts' left, and their margin on the right
constexpr COLORREF kTextRed = 0x000000FF;
constexpr COLORREF kValueYellow = 0x0000FFFF;
constexpr int kButtonWidth = 166;
constexpr int kButtonHeight = 38;
constexpr int kIconX = 20;
constexpr int kIconY = 27;
constexpr int kShowAgain = 13;  // show command that brings the popup back in front

// One template with all four buttons serves both popups; each class binds only the buttons it
// uses.
void RegisterMessageTemplate() {
    RegisterPopupTemplate(IDD_POPUP_MESSAGE, {},
                          {IDC_POPUP_MSG_YES, IDC_POPUP_MSG_NO, IDC_POPUP_MSG_CANCEL, IDC_POPUP_MSG_OK});
}

}  // namespace

// ---- the shared part ---------------------------------------------------------------

BEGIN_MESSAGE_MAP(CNoticePopupDlg, CPopupBase)
ON_WM_TIMER()
END_MESSAGE_MAP()

CNoticePopupDlg::CNoticePopupDlg(int width, int height, int offsetY, UINT_PTR timerId, int iconSlot, CWnd* parent)
    : CPopupBase(IDD_POPUP_MESSAGE, width, height, parent), m_nOffsetY(offsetY), m_nTimerId(timerId),
      m_nIconSlot(iconSlot) {
    RegisterMessageTemplate();
    // Stays in place when the popup closes without an answer, so the opener can tell that from a
    // pressed button.
    m_nValue = POPUP_RESULT_NONE;
}

// The caller passes the value it last saw. A change made before the popup opened therefore still
// closes it, at a tick. The pointer is kept, so the atomic must outlive the popup.
void CNoticePopupDlg::CloseWhenChanged(const std::atomic<uint32_t>* value, uint32_t seen) {
    m_pCloseWatch = value;
    m_nCloseWatchSeen = seen;
}

void CNoticePopupDlg::FitPopup() {
    // The release store pairs with an acquire load by whichever thread reads the handle.
    // ReleaseFace sets it back to null.
    if (m_pPublishedWindow)
        m_pPublishedWindow->store(m_hWnd, std::memory_order_release);
    m_nTimer = 0;
    FitToTexts();
    // Limiting the size to the screen keeps the upper bound in PopupRect at 0 or more, which
    // std::clamp needs.
    m_nWidth = std::min(m_nWidth, SCREEN_WIDTH);
    m_nHeight = std::min(m_nHeight, SCREEN_HEIGHT);
}

CRect CNoticePopupDlg::PopupRect() const {
    const int x = (SCREEN_WIDTH - m_nWidth) / 2;
    // Centres the popup, then shifts it by the offset without leaving the screen. At full screen
    // height both bounds are 0 and the offset has no effect.
    const int y = std::clamp((SCREEN_HEIGHT - m_nHeight) / 2 + m_nOffsetY, 0, SCREEN_HEIGHT - m_nHeight);
    return CRect(x, y, x + m_nWidth, y + m_nHeight);
}

void CNoticePopupDlg::CreateFace(CDC* dc) {
    LoadBitmaps(dc);
    m_dcFace.CreateCompatibleDC(dc);
    m_hFaceBitmap = ::CreateCompatibleBitmap(dc->m_hDC, m_nWidth, m_nHeight);
    if (m_dcFace.m_hDC && m_hFaceBitmap) {
        // The previous bitmap is kept because ReleaseFace must select it back before it can delete
        // this one.
        m_hFaceOld = ::SelectObject(m_dcFace.m_hDC, m_hFaceBitmap);
        DrawSharedBackground(m_dcFace.m_hDC, m_nWidth, m_nHeight);
        // Runs after the background is drawn; it also places the buttons, which take this face as
        // their background.
        ComposeFace(m_dcFace.m_hDC);
    }
}

void CNoticePopupDlg::OnOpened() {
    m_nTimer = SetTimer(m_nTimerId, NOTICE_POPUP_TICK_MS);
}

void CNoticePopupDlg::PlaceFaceButton(CCeTranspButtonST& button, int x, int y, LPCTSTR caption) {
    if (!button.m_hWnd)
        return;
    button.SetText(caption);
    button.MoveWindow(x, y, kButtonWidth, kButtonHeight);
    button.SetFlat(FALSE);
    button.DrawBorder(TRUE);
    button.SetBk(m_dcFace.m_hDC, m_hFaceBitmap);
    button.SetFontSize(18, TRUE);
    button.EnableWindow(TRUE);
    button.ShowWindow(SW_SHOW);
}

// The value must be set before OnOK, which ends the dialog.
void CNoticePopupDlg::Answer(int32_t value) {
    BuzzerBeep();
    m_nValue = value;
    OnOK();
}

// Leaves m_nValue as it is but still ends with IDOK, so the dialog's result alone does not show
// that a button was pressed.
void CNoticePopupDlg::CloseNow() {
    if (m_nTimer) {
        KillTimer(m_nTimerId);
        // Zero marks the timer as stopped, so ReleaseFace does not stop it a second time.
        m_nTimer = 0;
    }
    EndDialog(IDOK);
}

void CNoticePopupDlg::PaintFace(HDC paint) {
    CRect client;
    GetClientRect(&client);
    // Everything is drawn into a buffer and copied once, which keeps the blinking and the changing
    // value from flickering.
    HDC buffer = ::CreateCompatibleDC(paint);
    HBITMAP bitmap = ::CreateCompatibleBitmap(paint, client.Width(), client.Height());
    if (buffer && bitmap) {
        HGDIOBJ old = ::SelectObject(buffer, bitmap);
        if (m_dcFace.m_hDC)
            CFacePainter::Copy(buffer, 0, 0, client.Width(), client.Height(), m_dcFace.m_hDC, 0, 0);
        // The icon is not part of the stored face, so leaving it out on every other tick makes it
        // vanish.
        if (m_nBlink)
            DrawSharedTransp(m_nIconSlot, buffer, kIconX, kIconY);
        PaintOverlay(buffer);
        CFacePainter::Copy(paint, 0, 0, client.Width(), client.Height(), buffer, 0, 0);
        ::SelectObject(buffer, old);
    }
    if (bitmap)
        ::DeleteObject(bitmap);
    if (buffer)
        ::DeleteDC(buffer);
}

void CNoticePopupDlg::OnTimer(UINT_PTR) {
    // Checked before anything else, so a program that is ending does not wait for the countdown or
    // an answer.
    if (m_pRun && m_pRun->Ending()) {
        // Nobody answers any more: the popup ends, and with it its modal loop.
        CloseNow();
        return;
    }
    // False from either hook means that it has closed the popup, so nothing more may be done in
    // this tick.
    if (!TickBeforeBlink())
        return;
    m_nBlink = !m_nBlink;
    if (m_pCloseWatch && m_pCloseWatch->load(std::memory_order_acquire) != m_nCloseWatchSeen) {
        CloseNow();
        return;
    }
    if (!TickAfterBlink())
        return;
    // No background erase is needed because PaintFace covers the whole client area.
    Invalidate(FALSE);
}

void CNoticePopupDlg::ReleaseFace() {
    if (m_pPublishedWindow)
        m_pPublishedWindow->store(nullptr, std::memory_order_release);
    if (m_nTimer) {
        KillTimer(m_nTimerId);
        m_nTimer = 0;
    }
    // GDI does not delete a bitmap that is still selected into a DC, so the old one goes back
    // first, then the DC and the bitmap are released.
    if (m_dcFace.m_hDC && m_hFaceOld)
        ::SelectObject(m_dcFace.m_hDC, m_hFaceOld);
    m_hFaceOld = nullptr;
    m_dcFace.DeleteDC();
    if (m_hFaceBitmap)
        ::DeleteObject(m_hFaceBitmap);
    m_hFaceBitmap = nullptr;
}

// ---- the message popup ---------------------------------------------------------------

BEGIN_MESSAGE_MAP(CMessagePopupDlg, CNoticePopupDlg)
ON_BN_CLICKED(IDC_POPUP_MSG_OK, OnBnClickedOk)
END_MESSAGE_MAP()

CMessagePopupDlg::CMessagePopupDlg(CWnd* parent)
    : CNoticePopupDlg(226, 250, 0, MESSAGE_POPUP_TIMER, PICKER_BMP_ICON_ERROR, parent) {}

CMessagePopupDlg::CMessagePopupDlg(int width, CWnd* parent)
    : CNoticePopupDlg(width, 250, 40, MESSAGE_POPUP_TIMER, PICKER_BMP_ICON_ERROR, parent) {}

void CMessagePopupDlg::DoDataExchange(CDataExchange* dx) {
    CNoticePopupDlg::DoDataExchange(dx);
    DDX_Control(dx, IDC_POPUP_MSG_OK, m_btnOk);
}

// Takes the present value as the starting point, so only later changes count; a null pointer means
// that nothing is watched.
void CMessagePopupDlg::Watch(const std::atomic<uint32_t>* value, const PanelSettings& settings) {
    Watch(value, value ? value->load(std::memory_order_acquire) : 0, settings);
}

// With an explicit last value, a difference that already exists counts as a change at the first
// tick. Both the atomic and the settings are held by address and must outlive the popup.
void CMessagePopupDlg::Watch(const std::atomic<uint32_t>* value, uint32_t last, const PanelSettings& settings) {
    m_pWatchedValue = value;
    m_nLastWatchedValue = last;
    m_pWatchSettings = &settings;
}

void CMessagePopupDlg::FitToTexts() {
    const int room = m_nWidth - 2 * kTextX;
    int widest = TextWidth(kTextHeight, 1, m_strSecondText);
    for (const CString& word : WrapToWidth(m_strTitle, kTextHeight, 1, 0))
        widest = std::max(widest, TextWidth(kTextHeight, 1, word));
    // Only a piece too wide for the room widens the popup: at width 226 the room is 186, so a
    // piece of 300 makes the width 340.
    if (widest > room)
        m_nWidth = std::min(SCREEN_WIDTH, widest + 2 * kTextX);
    // Wrapped again at the final width. WatchedValueY uses these lines and m_nTextTop, so both
    // must be set before it is called.
    m_titleLines = WrapToWidth(m_strTitle, kTextHeight, 1, m_nWidth - 2 * kTextX);
    const int lines = static_cast<int>(m_titleLines.size());
    m_bTwoLines = lines >= 2;
    m_nTextTop = m_bTwoLines ? 80 : 95;
    // Below the lines: the second text, the watched value; then the OK button.
    int bottom = m_nTextTop + kLineHeight * lines;
    if (!m_strSecondText.IsEmpty())
        bottom += kLineHeight;
    if (m_pWatchedValue)
        bottom = WatchedValueY() + kLineHeight;
    // The button moves down only when the texts need it, and the height grows by the same amount.
    // Four title lines alone end at 80 + 100 = 180, so the button goes to 188 and a height of 250
    // becomes 270.
    m_nButtonY = std::max(168, bottom + 8);
    m_nHeight = std::min(SCREEN_HEIGHT, m_nHeight + (m_nButtonY - 168));
}

// One title line gives 95 + 25 = 120; two give 80 + 50 + 5 = 135.
int CMessagePopupDlg::WatchedValueY() const {
    const int lines = static_cast<int>(m_titleLines.size());
    return lines >= 2 ? m_nTextTop + kLineHeight * lines + 5 : m_nTextTop + kLineHeight * lines;
}

void CMessagePopupDlg::ComposeFace(HDC face) {
    int y = m_nTextTop;
    for (const CString& line : m_titleLines) {
        DrawText(face, kTextX, y, kTextHeight, line, 1, kTextRed);
        y += kLineHeight;
    }
    if (!m_strSecondText.IsEmpty())
        DrawText(face, kTextX, y, kTextHeight, m_strSecondText, 1, kTextRed);
    PlaceFaceButton(m_btnOk, (m_nWidth - kButtonWidth) / 2, m_nButtonY, TIDStringLangUpper(TID_OK));
}

bool CMessagePopupDlg::TickBeforeBlink() {
    // Counts ticks, not seconds: 1 closes at the first tick, while 0 sets no time limit.
    if (m_nCountdown > 0 && --m_nCountdown == 0) {
        CloseNow();
        return false;
    }
    return true;
}

bool CMessagePopupDlg::TickAfterBlink() {
    if (m_pWatchedValue) {
        const uint32_t now = m_pWatchedValue->load(std::memory_order_acquire);
        if (now != m_nLastWatchedValue) {
            m_nLastWatchedValue = now;
            // Closes only on a change to 0; a value that was 0 from the start does not trigger it.
            // The result is the same as for a pressed OK, but without the beep.
            if (m_pWatchSettings->AutoClosePopup.load(std::memory_order_relaxed) == 1 && now == 0) {
                m_nValue = POPUP_RESULT_OK;
                CloseNow();
                return false;
            }
        }
    }
    // Repeated at every tick, so a window that covers the popup does so only until the next one.
    if (::GetForegroundWindow() != m_hWnd)
        ShowWindow(kShowAgain);
    return true;
}

void CMessagePopupDlg::PaintOverlay(HDC dc) {
    if (!m_pWatchedValue)
        return;
    CString text;
    // Eight hexadecimal digits with leading zeros: 31 is shown as 0000001F.
    text.Format(L"%08lX", static_cast<unsigned long>(m_nLastWatchedValue));
    const int y = WatchedValueY();
    // The yellow figure on a dark field: yellow does not read on the light face.
    SIZE size{};
    // A negative height asks for the character height. The size 18 matches the drawing below, so
    // that the measured field fits the figure.
    HFONT font = ::CreateFont(-18, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, L"Arial");
    HGDIOBJ old = ::SelectObject(dc, font);
    ::GetTextExtentPoint32(dc, text, text.GetLength(), &size);
    ::SelectObject(dc, old);
    ::DeleteObject(font);
    // Below the title's last line, which ends where the figure starts.
    DrawValueField(dc, RECT{14, y, 20 + size.cx + 8, y + size.cy + 3});
    DrawText(dc, 20, y, 18, text, 1, kValueYellow);
}

void CMessagePopupDlg::OnBnClickedOk() {
    Answer(POPUP_RESULT_OK);
}

// ---- the question popup -------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CQuestionPopupDlg, CNoticePopupDlg)
ON_BN_CLICKED(IDC_POPUP_MSG_YES, OnBnClickedYes)
ON_BN_CLICKED(IDC_POPUP_MSG_NO, OnBnClickedNo)
END_MESSAGE_MAP()

CQuestionPopupDlg::CQuestionPopupDlg(CWnd* parent)
    : CNoticePopupDlg(496, 243, 0, QUESTION_POPUP_TIMER, PICKER_BMP_ICON_WARNING, parent) {}

void CQuestionPopupDlg::DoDataExchange(CDataExchange* dx) {
    CNoticePopupDlg::DoDataExchange(dx);
    DDX_Control(dx, IDC_POPUP_MSG_NO, m_btnNo);
    DDX_Control(dx, IDC_POPUP_MSG_YES, m_btnYes);
}

// Unlike the message popup, this one has fixed places and does not wrap, so the title must fit on
// one line. The buttons span x 50 to 216 and 250 to 416 within the width of 496.
void CQuestionPopupDlg::ComposeFace(HDC face) {
    DrawText(face, 30, 85, kTextHeight, m_strTitle, 1, kTextRed);
    // One line height below the title, so that the two lines stay apart.
    if (!m_strSecondText.IsEmpty())
        DrawText(face, 30, 85 + kLineHeight, kTextHeight, m_strSecondText, 1, kTextRed);
    PlaceFaceButton(m_btnYes, 50, 153, TIDStringLangUpper(TID_YES));
    PlaceFaceButton(m_btnNo, 250, 153, TIDStringLangUpper(TID_NO));
}

void CQuestionPopupDlg::OnBnClickedYes() {
    Answer(POPUP_RESULT_YES);
}

void CQuestionPopupDlg::OnBnClickedNo() {
    Answer(POPUP_RESULT_NO);
}
