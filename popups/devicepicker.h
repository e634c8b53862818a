// The device pickers: a popup that pages through the 30 port devices six
// at a time (one page per main unit) with a None row above them, and
// returns the chosen unit number (6 x page index + row), or 0 for None.
//
// CDeviceListPickerDlg holds what both pickers share - layout, paging,
// painting, buttons; a picker says how each device row is labelled and
// whether it may be chosen (FillRow). CDevicePickerDlg offers the devices
// of one product id that are not in the opener's list yet (the port lists
// of the backplane's fieldbus).
#pragma once

#include <cstdint>

#include "popups/popupdlg.h"

class CZTDevice;
class DeviceTables;
struct DeviceSnapshot;

constexpr int DEVICE_PICKER_ROWS = 6;
constexpr int IDC_PICKER_NONE = 1159;
constexpr int IDC_PICKER_ROW_FIRST = 1160;  // device rows 1 to 6: 1160 to 1165
constexpr int IDC_PICKER_NEXT_PAGE = 1035;
constexpr int IDC_PICKER_PREV_PAGE = 1034;
constexpr int DEVICE_PICKER_MAX_PAGES = 5;

// A port device that no picker offers: nothing answers on its port (product
// id 0) or it is an analog device (classes 8 and 9), by its snapshot.
bool Unpickable(const DeviceSnapshot& device);

class CDeviceListPickerDlg : public CPopupDlg {
public:
    explicit CDeviceListPickerDlg(CWnd* parent = nullptr);

    void DoDataExchange(CDataExchange* dx) override;
    // Labels and enables the six device rows of the shown page.
    void FillPage();
    static POINT RowPos(int k);  // k 0: the None row

    CCeTranspButtonST m_btnNone;
    CCeTranspButtonST m_btnRows[DEVICE_PICKER_ROWS];
    CCeTranspButtonST m_btnNext;
    CCeTranspButtonST m_btnPrev;
    int32_t m_nPages = 1;                     // input: the pages offered (UnitCount), 1 to 5
    const DeviceTables* m_pTables = nullptr;  // input: the devices of the link, or null (none)
    int32_t m_nPageIndex = 0;                 // the page shown, 0-based (m_nPage - 1)

protected:
    DECLARE_MESSAGE_MAP()
    void PlaceControls() override;
    void DrawFace(HDC dc) override;
    // Row k of the shown page (unit) with its device (null when none is wired):
    // the label after the four leading blanks, and whether it may be chosen.
    virtual bool FillRow(int unit, CZTDevice* device, CString& label) = 0;
    void OnNone();
    void OnRow(UINT id);
    void OnNext();
    void OnPrev();
    void TurnPage(int delta);
};

class CDevicePickerDlg : public CDeviceListPickerDlg {
public:
    using CDeviceListPickerDlg::CDeviceListPickerDlg;

    uint8_t m_byPid = 0;               // the product id a device must have
    int32_t m_nListCount = 0;          // entries in m_pList
    const uint8_t* m_pList = nullptr;  // units already assigned, or null

protected:
    bool FillRow(int unit, CZTDevice* device, CString& label) override;
};
