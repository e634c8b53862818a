// CSegmentsDlg: edits a segment mask (bit n - 1 for segment n) - sixteen
// toggle buttons in four columns, OK that accepts the mask and the close
// button that cancels. Segments the device lacks are disabled: with a mask
// given (m_wSegmentMask) every segment outside it, and the value is cut to
// the mask when the popup opens; else with a count given (m_wSegmentCount)
// every segment above it, the value unchanged; else none. The close button
// gives the value back as the opener set it, whatever was toggled.
#pragma once

#include <cstdint>

#include "popups/popupdlg.h"

constexpr int SEGMENT_COUNT = 16;
constexpr int IDC_SEGMENT_FIRST = 1166;  // segment 1; segment 16 is 1181

class CSegmentsDlg : public CPopupDlg {
public:
    explicit CSegmentsDlg(CWnd* parent = nullptr);

    void DoDataExchange(CDataExchange* dx) override;
    // Where segment n (1 to 16) stands on the popup.
    static POINT SegmentPos(int n);

    CCeTranspButtonST m_btnOk;
    CCeTranspButtonST m_btnSegments[SEGMENT_COUNT];
    uint16_t m_wSegmentCount = 0;  // highest segment the device has; 0: not given
    uint16_t m_wSegmentMask = 0;   // the segments the device has; 0: not given

private:
    int32_t m_nGivenValue = 0;  // restored by the close button

protected:
    DECLARE_MESSAGE_MAP()
    void PlaceControls() override;
    void DrawFace(HDC dc) override;
    void OnBnClickedOk();
    void OnClose();
    void OnSegment(UINT id);
    void ToggleSegment(CCeTranspButtonST& button, int32_t bit);
};
