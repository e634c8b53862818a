// CChoicePickerDlg: a single-choice popup driven by a layout table - one row
// button per choice over a radio face, the chosen face on the row whose code
// equals m_nValue. One touch on a row: key click, m_nValue := the row's
// code, IDOK. The close button: key click, IDCANCEL, m_nValue unchanged.
//
// A picker class is a CChoicePickerDlg built on its own ChoicePickerLayout;
// the layout names everything that differs between pickers (template, size,
// close place, row places, labels, codes, controls to hide).
#pragma once

#include "platform/types.h"
#include "popups/popupdlg.h"

// One choice. Its label is `text` followed by the text of `tid` in the
// current language (tid 0: `text` alone); a missing tid leaves `text` alone.
struct ChoiceRow {
    int id;               // control id
    const wchar_t* text;  // fixed part of the label (may be empty)
    WORD tid;             // text id appended to it, 0 for none
    int32_t code;         // the value the row stands for
};

struct ChoicePickerLayout {
    UINT templateId;
    int width;
    int height;
    int closeX;
    int closeY;
    int rowX;       // the row buttons' x in column 0
    int pictureX;   // the radio faces' x in column 0
    int titleWrap;  // 0: the title on one line, however long; else wrapped to its room (FitTitle)
    const ChoiceRow* rows;
    int rowCount;
    int rowsPerColumn = 0;           // 0: one column
    int columnStep = 0;              // x distance between columns
    const int* hiddenIds = nullptr;  // template controls hidden and disabled when it opens
    int hiddenCount = 0;
};

constexpr int CHOICE_ROW_Y0 = 70;
constexpr int CHOICE_ROW_STEP = 50;
constexpr int CHOICE_MAX_ROWS = 16;
constexpr int CHOICE_MAX_HIDDEN = 4;

class CChoicePickerDlg : public CPopupDlg {
public:
    CChoicePickerDlg(const ChoicePickerLayout& layout, CWnd* parent = nullptr);

    void DoDataExchange(CDataExchange* dx) override;
    const ChoicePickerLayout& Layout() const { return m_layout; }

    // Where row n stands (button and radio face), in popup pixels.
    POINT RowButtonPos(int n) const;
    POINT RowPicturePos(int n) const;

    CCeTranspButtonST m_btnRows[CHOICE_MAX_ROWS];
    CCeTranspButtonST m_btnHidden[CHOICE_MAX_HIDDEN];

protected:
    DECLARE_MESSAGE_MAP()
    void PlaceControls() override;
    void DrawFace(HDC dc) override;
    void OnButton(UINT id);

private:
    const ChoicePickerLayout& m_layout;
};
