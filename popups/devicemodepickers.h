// The device-mode pickers: eleven single-choice popups for the enumerated
// device settings of the device screen. The editing dispatch sets m_strTitle
// to the parameter's name and m_nValue to its value, sets the inputs below
// where the picker has them, and on IDOK writes m_nValue back.
//
// | picker               | size                 | codes                       | rules |
// |----------------------|----------------------|-----------------------------|-----------------------------------------|
// | CDeviceFunctionDlg   | 300 x 302            | 0 to 3                      | close button at x 230 | | CRegionDlg |
// 300 x 202            | 0, 1                        |                                         | | CSpeedModeDlg | 300
// x 252            | 0 to 2                      |                                         | | COutputDlg           |
// 300 x 452            | None 0, Output1-6 1 to 6    |                                         | | CPositionDlg | 330 x
// 452, rows x 40 | None 0, Pos1-6 1 to 6       | a taken Favorites slot is disabled      | | CGeneratorModelDlg   | 300
// x 302            | 0 to 3                      | fixed labels                            | | COeOcModeDlg         |
// 300 x 202            | 0, 1                        |                                         | | CControlModeDlg |
// 300 x 302 / 352      | 0 to 3, TestMode 4          | user level and product id (below)       | | CRegulationModeDlg
// | 300 x 202 / 252      | 0, 1, CLFB 2                | CLFB only when the maximum is 2         | | CInterfaceDlg |
// 300 x 202            | 0, 1                        |                                         | | CRunSourceDlg | 300
// x 252            | 0, 1, Fieldbus 4            | Fieldbus only with fieldbus parameters  |
//
// CControlModeDlg: the level rules always apply - below level 7 AutoTune is
// disabled, and CLFB too after RestrictClfb; with EnableTestMode the popup
// is 352 high and offers TestMode from level 5 on. For a device of product id
// 0x77 AutoTune and CLFB are disabled as well, and Manual at level 4 or less
// and at level 6.
#pragma once

#include "core/settings.h"
#include "popups/choicepicker.h"

class CZTDevice;

// A choice picker whose row count or enabled rows are set when it opens.
class CDeviceModePickerDlg : public CChoicePickerDlg {
public:
    using CChoicePickerDlg::CChoicePickerDlg;

protected:
    void DrawFace(HDC dc) override;
    // Hides and disables row n (its radio face is not drawn either).
    void DropRow(int n);
    void EnableRow(int n, BOOL enable);
    // Rows that are shown; the rest are dropped.
    int m_nShownRows = CHOICE_MAX_ROWS;
};

#define OSTREL_MODE_PICKER(Name)                                                                                       \
    class Name : public CDeviceModePickerDlg {                                                                         \
    public:                                                                                                            \
        explicit Name(CWnd* parent = nullptr);                                                                         \
        static const ChoicePickerLayout& TheLayout();                                                                  \
                                                                                                                       \
    protected:                                                                                                         \
        void PlaceControls() override;                                                                                 \
                                                                                                                       \
    public:

OSTREL_MODE_PICKER(CDeviceFunctionDlg)
}
;
OSTREL_MODE_PICKER(CRegionDlg)
}
;
OSTREL_MODE_PICKER(CSpeedModeDlg)
}
;
OSTREL_MODE_PICKER(COutputDlg)
}
;
OSTREL_MODE_PICKER(CGeneratorModelDlg)
}
;
OSTREL_MODE_PICKER(COeOcModeDlg)
}
;
OSTREL_MODE_PICKER(CInterfaceDlg)
}
;

OSTREL_MODE_PICKER(CPositionDlg)
// The Favorites slots 1 to 6 (entry 0 unused), read once when the picker
// opens; null: no slot is taken.
CZTDevice* const* m_pFavorites = nullptr;
}
;

// The control-mode picker follows the level of the session it is given (the
// opening screen's).
class CControlModeDlg : public CDeviceModePickerDlg {
public:
    explicit CControlModeDlg(const UserSession& session, CWnd* parent = nullptr);
    static const ChoicePickerLayout& TheLayout();

    void RestrictClfb() { m_bRestrictClfb = 1; }
    void EnableTestMode() { m_bTestMode = 1; }
    BOOL OnInitDialog() override;
    CZTDevice* m_pDevice = nullptr;
    // The session whose user level the rules follow.
    const UserSession& m_UserSession;
    int m_bRestrictClfb = 0;
    int m_bTestMode = 0;

protected:
    void PlaceControls() override;
};

OSTREL_MODE_PICKER(CRegulationModeDlg)
BOOL OnInitDialog() override;
int m_nMaxValue = 1;  // the parameter's VALUE_MAX; 2 adds the CLFB row
}
;

OSTREL_MODE_PICKER(CRunSourceDlg)
CZTDevice* m_pDevice = nullptr;
}
;

#undef OSTREL_MODE_PICKER
