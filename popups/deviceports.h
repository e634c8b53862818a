// CDevicePortsDlg: edits a port-assignment list (a byte-list parameter, one
// unit number per entry, 0 for none) - up to 12 entry buttons numbered "#n";
// touching one opens the device picker for it. Lists of more than 7 entries
// stand in two columns (rows = half the count, rounded up), so the popup
// always fits the screen. Every accepted choice is copied into the record's
// entry bytes at once; the opener writes the record only after OK.
#pragma once

#include <cstdint>

#include "core/paramrecord.h"
#include "popups/popupdlg.h"

class DeviceTables;

constexpr int DEVICE_PORTS_MAX = 12;
constexpr int IDC_PORT_ENTRY_FIRST = 1275;  // entries 1 to 12: 1275 to 1286

// The product id a port list takes, by the parameter's QID; 0 for any other QID.
uint8_t PortListProductId(uint32_t qid);

class CDevicePortsDlg : public CPopupDlg {
public:
    explicit CDevicePortsDlg(CWnd* parent = nullptr);

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    // Runs the device picker for entry j.
    void ChooseDevice(int j);
    void UpdateLabels();
    // Where entry j's button and its number stand.
    POINT EntryPos(int j) const;
    POINT NumberPos(int j) const;

    CCeTranspButtonST m_btnEntries[DEVICE_PORTS_MAX];
    CCeTranspButtonST m_btnOk;
    ParamRecord* m_pRecord = nullptr;         // input: the opener's copy of the record
    int32_t m_nUnitCount = 1;                 // input: the pages the picker offers (UnitCount)
    const DeviceTables* m_pTables = nullptr;  // input: the devices of the link, or null (none)
    int32_t m_nColumns = 1;
    int32_t m_nRows = 0;
    uint8_t m_byPid = 0;
    int32_t m_nCount = 0;
    uint8_t m_Ports[DEVICE_PORTS_MAX] = {};

protected:
    DECLARE_MESSAGE_MAP()
    void PlaceControls() override;
    void DrawFace(HDC dc) override;
    void OnEntry(UINT id);
    void OnOkButton();
};
