/*
 * Registers button-only dialog templates at run time and implements the common popup with a title,
 * a close button and an optional OK face. Controls are placed before the window gets its final
 * size, so FitTitle can measure the room beside them and widen the popup. The places recorded for
 * the close and OK faces are used again in PaintFace, which composes the whole popup in the back
 * buffer and copies it to the screen.
 */
#include "popups/popupdlg.h"
#include "widgets/facepainter.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace {

// Popups are constructed on more than one thread, and the id set is shared by all of them.
std::mutex g_registeredLock;

std::set<UINT>& Registered() {
    static std::set<UINT> ids;
    return ids;
}

}  // namespace

void RegisterPopupTemplate(UINT templateId, const int* controlIds, int count, const int* hiddenIds, int hiddenCount) {
    std::lock_guard lock(g_registeredLock);
    // The first registration of an id wins; later control lists for it are ignored. The lock is
    // held to the end, so another thread cannot find the id before its template is registered.
    if (!Registered().insert(templateId).second)
        return;
    DialogTemplate tpl;
    tpl.id = templateId;
    tpl.style = WS_POPUP | WS_BORDER;
    // Size and control rectangles are placeholders; OnInitDialog and PlaceControls set the real
    // ones.
    tpl.cx = 300;
    tpl.cy = 200;
    tpl.title = L"";
    for (int i = 0; i < count; ++i)
        tpl.items.push_back({L"BUTTON", controlIds[i], L"", WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 10, 10});
    // Without WS_VISIBLE these buttons do not take part in FitTitle's measuring.
    for (int i = 0; i < hiddenCount; ++i)
        tpl.items.push_back({L"BUTTON", hiddenIds[i], L"", WS_DISABLED | BS_PUSHBUTTON, 0, 0, 10, 10});
    RegisterDialogTemplate(tpl);
}

void RegisterPopupTemplate(UINT templateId, std::initializer_list<int> controlIds,
                           std::initializer_list<int> hiddenIds) {
    RegisterPopupTemplate(templateId, controlIds.begin(), static_cast<int>(controlIds.size()), hiddenIds.begin(),
                          static_cast<int>(hiddenIds.size()));
}

BEGIN_MESSAGE_MAP(CPopupDlg, CPopupBase)
ON_BN_CLICKED(IDC_POPUP_CANCEL, OnBnClickedClose)
END_MESSAGE_MAP()

CPopupDlg::CPopupDlg(UINT templateId, int width, int height, CWnd* parent)
    : CPopupBase(templateId, width, height, parent) {
    // The controls must stand before the window is sized, since FitTitle may widen the popup and
    // move them.
    m_bPlaceBeforeFace = true;
}

void CPopupDlg::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_POPUP_CANCEL, m_btnClose);
}

// Changes only the numbers; they take effect when OnInitDialog places the window and creates the
// face.
void CPopupDlg::SetPopupSize(int width, int height) {
    m_nWidth = width;
    m_nHeight = height;
}

void CPopupDlg::CreateFace(CDC* dc) {
    CreateBitmaps(dc, m_nWidth, m_nHeight);
}

void CPopupDlg::FitTitle() {
    constexpr int kBandTop = 18, kBandBottom = 58, kGap = 8;
    if (!m_bDrawTitle || m_nTitleWrap == 0) {
        // Width 0 makes DrawTitle use one unwrapped line.
        m_nTitleWidth = 0;
        return;
    }
    // The controls standing in the title's band, right of where it starts.
    std::vector<std::pair<HWND, RECT>> beside;
    int edge = m_nWidth;
    for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        if (!(::GetWindowLong(child, GWL_STYLE) & WS_VISIBLE))
            continue;
        RECT r{};
        ::GetWindowRect(child, &r);
        POINT topLeft{r.left, r.top}, bottomRight{r.right, r.bottom};
        ::ScreenToClient(m_hWnd, &topLeft);
        ::ScreenToClient(m_hWnd, &bottomRight);
        const RECT c{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
        // Controls below the title band, such as rows from y 71, or starting at or left of the
        // title do not limit it.
        if (c.top >= kBandBottom || c.bottom <= kBandTop || c.left <= m_nTitleX)
            continue;
        beside.emplace_back(child, c);
        edge = std::min<int>(edge, c.left);
    }
    // In a 300-pixel popup with the title at x 25 and the close button at x 245, the room is 245 -
    // 25 - 8 = 212.
    const int room = edge - m_nTitleX - kGap;
    m_nTitleWidth = room;
    if (TitleFits(m_strTitle, room))
        return;
    // The narrowest growth that fits, as far as the screen allows.
    int low = room, high = room + std::max(0, SCREEN_WIDTH - m_nWidth);
    // If the title does not fit even at full screen width, the search is skipped and the popup
    // takes that width.
    if (!TitleFits(m_strTitle, high))
        low = high;
    // Throughout the search low is too narrow and high fits. From a room of 212, a title that
    // needs 240 ends with high at 240 and grows the popup by 28.
    while (high - low > 1) {
        const int mid = (low + high) / 2;
        (TitleFits(m_strTitle, mid) ? high : low) = mid;
    }
    const int grow = high - room;
    m_nWidth += grow;
    m_nTitleWidth = room + grow;
    // Moving the controls by the growth keeps their distance from the right edge.
    for (const auto& [child, c] : beside)
        ::MoveWindow(child, c.left + grow, c.top, c.right - c.left, c.bottom - c.top, TRUE);
    // The faces are painted from recorded places, so these must move along with the buttons.
    if (m_ptClose.x >= edge)
        m_ptClose.x += grow;
    if (m_ptOk.x >= edge)
        m_ptOk.x += grow;
}

void CPopupDlg::PlaceControls() {
    // 55 is the 44-pixel button plus a margin of 11.
    PlaceClose(m_nWidth - 55, 18);
}

void CPopupDlg::PlaceClose(int x, int y) {
    m_ptClose = POINT{x, y};
    PlaceCloseButton(m_btnClose, x, y);
}

// Records only where the face is painted; the button itself is placed separately.
void CPopupDlg::ShowOkFace(int x, int y) {
    m_ptOk = POINT{x, y};
}

POINT CPopupDlg::ControlPlace(const CWnd& control) const {
    RECT r{};
    ::GetWindowRect(control.m_hWnd, &r);
    POINT p{r.left, r.top};
    ::ScreenToClient(m_hWnd, &p);
    return p;
}

void CPopupDlg::DrawFace(HDC) {}

void CPopupDlg::PaintFace(HDC paint) {
    if (!m_pBackBmp)
        return;
    m_pBackBmp->Select();
    HDC dc = m_pBackBmp->GetMemDC();
    // The background covers the whole buffer, so it comes first and wipes the previous
    // composition.
    DrawSharedBackground(dc, m_nWidth, m_nHeight);
    if (m_ptClose.x >= 0)
        DrawSharedTransp(PICKER_BMP_CANCEL, dc, m_ptClose.x, m_ptClose.y);
    if (m_ptOk.x >= 0)
        DrawSharedTransp(PICKER_BMP_OK, dc, m_ptOk.x, m_ptOk.y);
    if (m_bDrawTitle)
        DrawTitle(dc, m_nTitleX, m_nTitleWidth);
    // The derived popup draws last, over the background, faces and title.
    DrawFace(dc);
    m_pBackBmp->DeSelect();
    CFacePainter::AtOwnPlace(paint, m_pBackBmp, false);
    CDC::DeleteTempMap();
    CGdiObject::DeleteTempMap();
}

void CPopupDlg::ReleaseFace() {
    // The back buffer is not freed here; it lasts until the CPickerBase destructor.
    CWnd::DeleteTempMap();
}

void CPopupDlg::OnBnClickedClose() {
    CloseByButton();
}
