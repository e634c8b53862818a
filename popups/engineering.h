// CEngineeringDlg: the engineering pad - sixteen buttons "ENG1" to "ENG16"
// that hand their number to one device as the sub-command of its next
// ENGINEERING message, and OK that closes the pad. A device holds one
// pending command: pressing another before the device's next turn replaces
// it. The command is written before the request flag (release), in the
// order the poll thread reads them.
#pragma once

#include "platform/ui/wndobjects.h"
#include "popups/popupbase.h"
#include "widgets/transpbutton.h"

class CZTDevice;

constexpr int ENG_COMMAND_COUNT = 16;
constexpr int IDC_ENG_FIRST = 1104;  // ENG1; ENG16 is 1119

// A popup without a face of its own: the dialog's default painting, shown
// as soon as it is placed.
class CEngineeringDlg : public CPopupBase {
public:
    explicit CEngineeringDlg(CWnd* parent = nullptr);

    void DoDataExchange(CDataExchange* dx) override;
    // Where command button n (1 to 16) stands on the pad.
    static RECT CommandRect(int n);
    static RECT OkRect();

    CCeTranspButtonST m_btnOk;
    CCeTranspButtonST m_btnCommands[ENG_COMMAND_COUNT];
    CZTDevice* m_pDevice = nullptr;

protected:
    DECLARE_MESSAGE_MAP()
    CRect PopupRect() const override;
    void PlaceControls() override;
    void OnCommand(UINT id);
    void OnOkButton();
    void SendEngCommand(int n);
};
