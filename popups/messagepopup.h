// The message and question popups: CMessagePopupDlg tells the operator
// something (one OK button; optionally closing by itself after a count-down
// or when a watched value returns to zero), CQuestionPopupDlg asks Yes or No.
// The popup service shows them for the popup requests
// (popups/popupservice.h); the login and the device screen's confirmations
// open them too.
//
// The opener sets m_strTitle (the main text), m_strSecondText, and for the
// message popup m_nCountdown and the watched value, opens it (OpenPopup) and reads
// m_nValue (it always ends with IDOK from the popups' own handlers):
//   POPUP_RESULT_NONE 0 (closed without a button), POPUP_RESULT_OK 1,
//   POPUP_RESULT_NO 1, POPUP_RESULT_YES 2.
//
// The face is drawn once into the popup's own bitmap when it opens; every
// 500 ms tick toggles the blinking icon and repaints (one copy, the icon and
// the watched value). While the program ends (AppExitRequest set or
// AppRunning clear) the next tick closes the popup, so that no popup keeps
// its thread from ending.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "core/settings.h"
#include "device/programstate.h"
#include "popups/pickerbase.h"
#include "popups/popupbase.h"
#include "widgets/transpbutton.h"

constexpr UINT IDD_POPUP_MESSAGE = 166;
constexpr int IDC_POPUP_MSG_OK = 1207;
constexpr int IDC_POPUP_MSG_YES = 1209;
constexpr int IDC_POPUP_MSG_NO = 1210;
constexpr int IDC_POPUP_MSG_CANCEL = 1211;

constexpr int32_t POPUP_RESULT_NONE = 0;
constexpr int32_t POPUP_RESULT_OK = 1;
constexpr int32_t POPUP_RESULT_NO = 1;
constexpr int32_t POPUP_RESULT_YES = 2;

constexpr UINT_PTR MESSAGE_POPUP_TIMER = 503;
constexpr UINT_PTR QUESTION_POPUP_TIMER = 507;
constexpr UINT NOTICE_POPUP_TICK_MS = 500;

// What the two popups share: their own face bitmap, the blinking icon, the
// 500 ms tick, the buttons of 166 x 38 on the face.
class CNoticePopupDlg : public CPopupBase, public CPickerBase {
public:
    CNoticePopupDlg(int width, int height, int offsetY, UINT_PTR timerId, int iconSlot, CWnd* parent);

    // Closes the popup without an answer (m_nValue unchanged) on the first
    // tick on which *value differs from seen.
    void CloseWhenChanged(const std::atomic<uint32_t>* value, uint32_t seen);
    // The popup's window is written into *slot while it exists (null
    // afterwards), so that another thread can close it.
    void PublishWindow(std::atomic<HWND>* slot) { m_pPublishedWindow = slot; }
    // The run whose end closes the popup; without one, only its own
    // ending closes it (the popup thread's popups follow the program's run).
    void FollowRun(const ProgramRunState& run) { m_pRun = &run; }

    CString m_strSecondText;
    int m_nOffsetY;
    int m_nBlink = 1;
    int m_bTwoLines = 0;
    UINT_PTR m_nTimer = 0;

protected:
    DECLARE_MESSAGE_MAP()
    // Before the popup is placed: its size for its texts (it may grow).
    virtual void FitToTexts() {}
    // Draws the texts and the buttons on the face; called once the popup is
    // placed and its title drawn.
    virtual void ComposeFace(HDC face) = 0;
    // The tick's own work before the blink (count-down); false when the popup closed.
    virtual bool TickBeforeBlink() { return true; }
    // The tick's own work after the blink (watched value, front); false when the popup closed.
    virtual bool TickAfterBlink() { return true; }
    // Drawn over the face at every paint, after the icon.
    virtual void PaintOverlay(HDC) {}

    void PlaceFaceButton(CCeTranspButtonST& button, int x, int y, LPCTSTR caption);
    // The key click, m_nValue := value, the OK ending.
    void Answer(int32_t value);
    void CloseNow();

    // The base's hooks: published window and size; centred and offset,
    // within the screen; the face composed once; the tick started; the face
    // copied with the icon and the overlay; the tick and the face released.
    void FitPopup() override;
    CRect PopupRect() const override;
    void CreateFace(CDC* dc) override;
    void OnOpened() override;
    void PaintFace(HDC paint) override;
    void ReleaseFace() override;
    void OnTimer(UINT_PTR id);

    CDC m_dcFace;
    HBITMAP m_hFaceBitmap = nullptr;
    HGDIOBJ m_hFaceOld = nullptr;

private:
    UINT_PTR m_nTimerId;
    int m_nIconSlot;
    const ProgramRunState* m_pRun = nullptr;
    const std::atomic<uint32_t>* m_pCloseWatch = nullptr;
    std::atomic<HWND>* m_pPublishedWindow = nullptr;
    uint32_t m_nCloseWatchSeen = 0;
};

class CMessagePopupDlg : public CNoticePopupDlg {
public:
    // 226 x 250, centred. The title is wrapped to the popup's width as its
    // font measures it; a word or a second text wider than that widens the
    // popup, more lines make it higher, always within the screen.
    explicit CMessagePopupDlg(CWnd* parent = nullptr);
    // width x 250, 40 pixels below the centre.
    CMessagePopupDlg(int width, CWnd* parent);

    void DoDataExchange(CDataExchange* dx) override;

    // Watches value: shown in hexadecimal; with the settings' AutoClosePopup
    // 1 the popup closes (result OK) on the first tick after it changed to 0.
    // The last seen value starts as the value now, so a change while the
    // popup is being created is still seen.
    void Watch(const std::atomic<uint32_t>* value, const PanelSettings& settings);
    // Watches value as if it had held last until now.
    void Watch(const std::atomic<uint32_t>* value, uint32_t last, const PanelSettings& settings);

    CCeTranspButtonST m_btnOk;
    uint32_t m_nCountdown = 0;  // 500 ms ticks until the popup closes by itself; 0 none
    const std::atomic<uint32_t>* m_pWatchedValue = nullptr;
    uint32_t m_nLastWatchedValue = 0;
    const PanelSettings* m_pWatchSettings = nullptr;  // whose AutoClosePopup the watch follows

protected:
    DECLARE_MESSAGE_MAP()
    void FitToTexts() override;
    void ComposeFace(HDC face) override;
    bool TickBeforeBlink() override;
    bool TickAfterBlink() override;
    void PaintOverlay(HDC dc) override;
    void OnBnClickedOk();

private:
    int WatchedValueY() const;
    std::vector<CString> m_titleLines;
    int m_nTextTop = 95;  // the first line's top
    int m_nButtonY = 168;
};

class CQuestionPopupDlg : public CNoticePopupDlg {
public:
    // 496 x 243, centred.
    explicit CQuestionPopupDlg(CWnd* parent = nullptr);

    void DoDataExchange(CDataExchange* dx) override;

    CCeTranspButtonST m_btnNo;
    CCeTranspButtonST m_btnYes;

protected:
    DECLARE_MESSAGE_MAP()
    void ComposeFace(HDC face) override;
    void OnBnClickedYes();
    void OnBnClickedNo();
};
