// CPopupBase: the one base of every popup of the panel - the pickers and
// editors (CPopupDlg), the message and question popups (CNoticePopupDlg),
// the user menu, the keyboard and the engineering pad.
//
// A popup is a modal dialog without caption over the screen that opened it.
// The base runs its opening, painting and closing; a popup class fills in
// the hooks, in the order they are called:
//
//   opening (OnInitDialog, after the dialog's controls are bound):
//     FitPopup        its inputs checked and its size fitted to its content
//     PopupRect       where it stands (default: m_nWidth x m_nHeight centred)
//                     - placed hidden; the modal loop shows it when its queue
//                     first goes idle (m_bShowAtOnce: shown at once)
//     CreateFace      with PaintNesting raised and a drawing context of the
//                     client area: its pictures loaded, its face composed
//     PlaceControls   its buttons placed, shown and given their faces
//                     (m_bPlaceBeforeFace: right after FitPopup, followed
//                     by FitToControls, before it is placed)
//     OnOpened        what runs while it is open (timers)
//     and one invalidation, so that the whole face is painted once;
//   painting (WM_PAINT): PaintFace, with PaintNesting raised, into the
//     paint context (the background is never erased: the face covers it);
//   closing (WM_DESTROY): the window's own handling, then ReleaseFace.
//
// A popup without a face of its own (m_bOwnFace false, the engineering pad)
// is painted by the dialog's default handling; only FitPopup, PopupRect and
// PlaceControls are called for it.
//
// Opening a popup: popups/popupservice.h (OpenPopup on the caller's thread,
// or a request that the popup thread serves).
#pragma once

#include "platform/ui/wndobjects.h"

class CPopupBase : public CDialog {
public:
    CPopupBase(UINT templateId, int width, int height, CWnd* parent);

    BOOL OnInitDialog() override;

    int PopupWidth() const { return m_nWidth; }
    int PopupHeight() const { return m_nHeight; }

    int m_nWidth;
    int m_nHeight;

protected:
    DECLARE_MESSAGE_MAP()

    virtual void FitPopup() {}
    virtual CRect PopupRect() const;
    virtual void CreateFace(CDC* /*dc*/) {}
    virtual void PlaceControls() {}
    // After PlaceControls, for a popup that places its controls before its
    // face (m_bPlaceBeforeFace): its size fitted to where they stand.
    virtual void FitToControls() {}
    virtual void OnOpened() {}
    virtual void PaintFace(HDC /*dc*/) {}
    virtual void ReleaseFace() {}

    // The key click, then the popup ends with IDCANCEL (a close button).
    void CloseByButton();

    BOOL OnEraseBkgnd(CDC* dc);
    void OnPaint();
    void OnDestroy();

    bool m_bOwnFace = true;      // false: the dialog's default painting
    bool m_bShowAtOnce = false;  // true: shown as it is placed
    // true: PlaceControls and FitToControls run right after FitPopup, before
    // the popup is placed and its face composed (a title that makes room
    // beside its controls).
    bool m_bPlaceBeforeFace = false;
};
