/*
 * Runs a popup's opening, painting and closing, and calls the virtual hooks at fixed points.
 * OnInitDialog settles the size first, then places the window and composes the face; later paints
 * go to PaintFace until WM_DESTROY releases the face.
 */
#include "popups/popupbase.h"

#include "core/sysservices.h"
#include "widgets/paint_nesting.h"

BEGIN_MESSAGE_MAP(CPopupBase, CDialog)
ON_WM_ERASEBKGND()
ON_WM_PAINT()
ON_WM_DESTROY()
END_MESSAGE_MAP()

CPopupBase::CPopupBase(UINT templateId, int width, int height, CWnd* parent)
    : CDialog(templateId, parent), m_nWidth(width), m_nHeight(height) {}

CRect CPopupBase::PopupRect() const {
    const int x = (SCREEN_WIDTH - m_nWidth) / 2;
    const int y = (SCREEN_HEIGHT - m_nHeight) / 2;
    return CRect(x, y, x + m_nWidth, y + m_nHeight);
}

BOOL CPopupBase::OnInitDialog() {
    CDialog::OnInitDialog();
    FitPopup();
    if (m_bPlaceBeforeFace) {
        PlaceControls();
        FitToControls();
    }
    // Read after the fitting hooks, because they may still change m_nWidth and m_nHeight.
    const CRect place = PopupRect();
    SetWindowPos(nullptr, place.left, place.top, place.Width(), place.Height(),
                 m_bShowAtOnce ? SWP_SHOWWINDOW : SWP_HIDEWINDOW);
    if (m_bOwnFace) {
        {
            PaintNestingScope nesting;
            CClientDC dc(this);
            CreateFace(&dc);
        }
        // The inner block has already released the client DC, so its temporary wrappers can go.
        CDC::DeleteTempMap();
        CGdiObject::DeleteTempMap();
    }
    if (!m_bPlaceBeforeFace)
        PlaceControls();
    OnOpened();
    if (m_bOwnFace)
        Invalidate(TRUE);
    return TRUE;
}

void CPopupBase::CloseByButton() {
    BuzzerBeep();
    OnCancel();
}

BOOL CPopupBase::OnEraseBkgnd(CDC*) {
    // TRUE tells Windows that the background needs no erasing, which avoids flicker before the
    // face is copied.
    return m_bOwnFace ? TRUE : static_cast<BOOL>(Default());
}

void CPopupBase::OnPaint() {
    if (!m_bOwnFace) {
        Default();
        return;
    }
    PaintNestingScope nesting;
    CPaintDC paint(this);
    PaintFace(paint.m_hDC);
}

void CPopupBase::OnDestroy() {
    Default();
    ReleaseFace();
}
