// The pairing popups of a static sensor and the devices it supervises.
//
// CPairedDevicePickerDlg picks one partner: the twin of CDevicePickerDlg
// that offers sensors to a non-sensor and non-sensors to a sensor, never a
// device of the edited device's own product id, nor one already in its
// partner list.
//
// CPairedDevicesDlg edits a partner list of four unit numbers (packed into
// the parameter's 32-bit VALUE, lowest byte first): four slot buttons, each
// opening the picker; after every change the list loses its doubles and
// closes its gaps in one pass (each entry moves forward by at most one
// place), and a slot is enabled only when the one before it holds a
// partner. OK sorts the list (SortPairedList) and accepts it.
#pragma once

#include <cstdint>

#include "popups/devicepicker.h"

constexpr int PAIRED_SLOTS = 4;
constexpr int IDC_PAIRED_SLOT_FIRST = 1160;  // slots 1 to 4: 1160 to 1163

// The four units of a packed partner list, lowest byte first, and back.
void UnpackPairedList(uint32_t value, uint8_t list[PAIRED_SLOTS]);
uint32_t PackPairedList(const uint8_t list[PAIRED_SLOTS]);

class CPairedDevicePickerDlg : public CDeviceListPickerDlg {
public:
    using CDeviceListPickerDlg::CDeviceListPickerDlg;

    CZTDevice* m_pDevice = nullptr;    // the device whose partner is chosen
    const uint8_t* m_pList = nullptr;  // its four partners, or null

protected:
    bool FillRow(int unit, CZTDevice* device, CString& label) override;
};

class CPairedDevicesDlg : public CPopupDlg {
public:
    explicit CPairedDevicesDlg(CWnd* parent = nullptr);

    void DoDataExchange(CDataExchange* dx) override;
    void ChoosePartner(int slot);
    // Removes doubles, closes gaps in one pass, labels and enables the slots.
    void Refresh();

    CCeTranspButtonST m_btnSlots[PAIRED_SLOTS];
    CCeTranspButtonST m_btnOk;
    CZTDevice* m_pDevice = nullptr;
    int32_t m_nUnitCount = 1;  // input: the pages the picker offers (UnitCount)
    uint8_t m_Paired[PAIRED_SLOTS] = {};

protected:
    DECLARE_MESSAGE_MAP()
    void PlaceControls() override;
    void OnSlot(UINT id);
    void OnOkButton();
};
