#include "popups/popupdlg.h"
#include "widgets/facepainter.h"

#include <mutex>
#include <set>

namespace {

std::mutex g_registeredLock;

std::set<UINT>& Registered() {
    static std::set<UINT> ids;
    return ids;
}

}  // namespace

void RegisterPopupTemplate(UINT templateId, const int* controlIds, int count, const int* hiddenIds, int hiddenCount) {
    std::lock_guard lock(g_registeredLock);
    if (!Registered().insert(templateId).second)
        return;
    DialogTemplate tpl;
    tpl.id = templateId;
    tpl.style = WS_POPUP | WS_BORDER;
    tpl.cx = 300;
    tpl.cy = 200;
    tpl.title = L"";
    for (int i = 0; i < count; ++i)
        tpl.items.push_back({L"BUTTON", controlIds[i], L"", WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 10, 10});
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
    : CPopupBase(templateId, width, height, parent) {}

void CPopupDlg::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_POPUP_CANCEL, m_btnClose);
}

void CPopupDlg::SetPopupSize(int width, int height) {
    m_nWidth = width;
    m_nHeight = height;
}

void CPopupDlg::CreateFace(CDC* dc) {
    CreateBitmaps(dc, m_nWidth, m_nHeight);
}

void CPopupDlg::PlaceControls() {
    PlaceClose(m_nWidth - 55, 18);
}

void CPopupDlg::PlaceClose(int x, int y) {
    m_ptClose = POINT{x, y};
    PlaceCloseButton(m_btnClose, x, y);
}

void CPopupDlg::ShowOkFace(int x, int y) {
    m_ptOk = POINT{x, y};
}

void CPopupDlg::DrawFace(HDC) {}

void CPopupDlg::PaintFace(HDC paint) {
    if (!m_pBackBmp)
        return;
    m_pBackBmp->Select();
    HDC dc = m_pBackBmp->GetMemDC();
    DrawSharedBackground(dc, m_nWidth, m_nHeight);
    if (m_ptClose.x >= 0)
        DrawSharedTransp(PICKER_BMP_CANCEL, dc, m_ptClose.x, m_ptClose.y);
    if (m_ptOk.x >= 0)
        DrawSharedTransp(PICKER_BMP_OK, dc, m_ptOk.x, m_ptOk.y);
    if (m_bDrawTitle)
        DrawTitle(dc, m_nTitleX, m_nTitleWrap);
    DrawFace(dc);
    m_pBackBmp->DeSelect();
    CFacePainter::AtOwnPlace(paint, m_pBackBmp, false);
    CDC::DeleteTempMap();
    CGdiObject::DeleteTempMap();
}

void CPopupDlg::ReleaseFace() {
    CWnd::DeleteTempMap();
}

void CPopupDlg::OnBnClickedClose() {
    CloseByButton();
}
