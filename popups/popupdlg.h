// CPopupDlg: the common shape of the pickers and editors - a CPopupBase
// (popups/popupbase.h) with CPickerBase as second base: without caption and
// with a thin border, centred on the screen, its face composed in the back
// buffer and copied in one blit.
//
// What a popup class adds to it:
// - its dialog template (RegisterPopupTemplate, once per id) and its
//   CCeTranspButtonST members, bound in DoDataExchange (call the base first:
//   it binds the close button, control 1047);
// - PlaceControls: the close button (PlaceClose) and its rows and further
//   controls, while the popup is hidden;
// - DrawFace: what it draws over the background, the close and OK faces and
//   the title (radio faces, values), into the back buffer's DC;
// - its click handlers: the key click first (BuzzerBeep), then a choice row
//   stores its code in m_nValue and calls OnOK; the close button
//   (OnBnClickedClose) cancels.
//
// Opening: PlaceControls, then FitTitle (the popup grows where its title
// needs it); the base places the popup at ((800 - W) / 2, (480 - H) / 2) on
// top, hidden; CreateFace makes the shared set and the back buffer. Painting (PaintFace): background stretched to W x
// H, the close face (and the OK face where the popup has one), the title, DrawFace, one blit; nothing without a back
// buffer.
#pragma once

#include <initializer_list>

#include "popups/pickerbase.h"
#include "popups/popupbase.h"
#include "widgets/transpbutton.h"

// Registers a popup's dialog template: a pop-up with a thin border and one
// button per control id (placeholders: the popup places them). Registers
// each id only once per process, so popups on two threads never see a
// template replaced under them. hiddenIds are created hidden and disabled.
void RegisterPopupTemplate(UINT templateId, std::initializer_list<int> controlIds,
                           std::initializer_list<int> hiddenIds = {});
void RegisterPopupTemplate(UINT templateId, const int* controlIds, int count, const int* hiddenIds = nullptr,
                           int hiddenCount = 0);

class CPopupDlg : public CPopupBase, public CPickerBase {
public:
    CPopupDlg(UINT templateId, int width, int height, CWnd* parent = nullptr);

    void DoDataExchange(CDataExchange* dx) override;

    CCeTranspButtonST m_btnClose;  // control 1047

protected:
    DECLARE_MESSAGE_MAP()

    // Places the close button, the rows and further controls, after the
    // popup's size is set and before it is placed.
    void PlaceControls() override;
    // Draws the popup's own content into the back buffer (after the title).
    virtual void DrawFace(HDC dc);

    // The popup's size, for popups that know it only when they open (call
    // before the base's OnInitDialog).
    void SetPopupSize(int width, int height);
    // PlaceCloseButton at (x, y), remembered for the close face.
    void PlaceClose(int x, int y);
    // The OK face is drawn at (x, y) (popups with an OK button).
    void ShowOkFace(int x, int y);
    // Where a control's top-left stands in the popup.
    POINT ControlPlace(const CWnd& control) const;

    void CreateFace(CDC* dc) override;
    void PaintFace(HDC paint) override;
    void ReleaseFace() override;
    void OnBnClickedClose();

    // Fits the title to its room: from its x to the first control in the
    // title's band to its right (or the popup's edge), less a gap. Where it
    // does not fit that on two lines, the popup grows to the right within the
    // screen, and the band's controls there move with its edge.
    void FitTitle();
    void FitToControls() override { FitTitle(); }

    int m_nTitleWrap = PICKER_TITLE_WRAP;    // 0: the title on one line, however long
    int m_nTitleWidth = PICKER_TITLE_WIDTH;  // the title's room in pixels, as FitTitle found it
    int m_nTitleX = 25;
    bool m_bDrawTitle = true;  // false: the popup draws its own title line in DrawFace

private:
    POINT m_ptClose{-1, -1};
    POINT m_ptOk{-1, -1};
};
