// The frame of the system starter, the updater and the launcher: one
// full-screen dialog on template 102 with the splash picture as its
// background, a title and the version at the top, invisible spots in the top
// corners and (starter and updater) an on-screen log that a worker thread
// writes.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/cstring.h"
#include "platform/ui/wndobjects.h"
#include "widgets/membmp.h"
#include "widgets/transpbutton.h"

constexpr UINT IDD_COMPANION = 102;
constexpr UINT_PTR COMPANION_CLOSE_TIMER = 1;
constexpr UINT COMPANION_CLOSE_MS = 6000;
constexpr COLORREF COMPANION_YELLOW = 0x0000FFFF;
constexpr COLORREF COMPANION_LIGHT_CYAN = 0x00FFFFC0;
constexpr COLORREF COMPANION_BLUE = 0x00FF0000;
extern const wchar_t* const COMPANION_VERSION;  // "V1.3.1"
// What an install from the stick leaves free in the target's folder at least.
constexpr ULONGLONG COMPANION_KEEP_FREE_BYTES = 1u << 20;

// Registers template 102, the one dialog template of the companion
// programs: a borderless full-screen pop-up with every button any of them
// uses, all hidden and without caption. Each program places, captions and
// shows its own buttons and titles its window.
void RegisterCompanionTemplate();

class CCompanionDlg : public CDialog {
public:
    // windowTitle: the title the other programs look for; heading: the text
    // painted at the top left; logSize: lines of on-screen log (0 = none).
    CCompanionDlg(LPCTSTR windowTitle, LPCTSTR heading, int logSize);
    ~CCompanionDlg() override;

    // Appends a line to the on-screen log (the oldest line goes when it is
    // full) and repaints. Any thread may call it.
    void AddLogLine(LPCTSTR text);
    std::vector<CString> LogLines() const;
    // Every log line is also written to the standard output with this prefix
    // (the programs' own choice; off in tests).
    static void EchoLogTo(const char* prefix);

    // Places a spot or label button at (x, y), 60 x 20, visible, without
    // border, with the text and a bold font of the height; its background is
    // the dialog's own finished face.
    void CreateLabelButton(CCeTranspButtonST& button, int x, int y, LPCTSTR text, int fontHeight);

protected:
    DECLARE_MESSAGE_MAP()
    // The common set-up: window at (0, 0) 800 x 480 on top (shown when show
    // is set), the own memory DC and bitmap, the background picture.
    void InitFrame(bool show);
    void OnPaint();
    BOOL OnEraseBkgnd(CDC* dc);
    HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT type);
    void OnTimer(UINT_PTR id);
    void OnDestroy();
    LRESULT OnLogChanged(WPARAM, LPARAM);
    LRESULT OnArmCloseTimer(WPARAM, LPARAM);
    LRESULT OnCloseDue(WPARAM, LPARAM);

    // The worker thread: runs Step until it returns 0 or the dialog goes.
    void StartWorker();
    // One pass of the program's work; the frame's part of the pass (one
    // message of the worker's queue, a sleep to the next point of the 10 ms
    // grid, the step counter) follows.
    virtual void WorkStep() {}
    // Waits until ms have passed on the panel's clock (the clock of the
    // window timers) since `since`, in short pieces, returning early when the
    // dialog goes.
    bool PauseWorker(DWORD ms, DWORD since);
    bool Running() const { return m_bRunning.load(std::memory_order_acquire); }
    // Arms the close timer (from any thread; a new start replaces an armed one).
    void ArmCloseTimer();
    // Copies a file so that a failed copy leaves the old one whole; a failure
    // is a log line naming the file.
    bool CopyWhole(LPCTSTR from, LPCTSTR to, LPCTSTR label);
    // The same for a file of the stick: relative below the folder base, read
    // without following any link (nothing outside base is read), and refused
    // with a log line when it would leave the target's folder with less than
    // COMPANION_KEEP_FREE_BYTES free.
    bool InstallFromStick(LPCTSTR base, LPCTSTR relative, LPCTSTR to, LPCTSTR label);
    // Whether the close timer may end the dialog now. When it may not, the
    // close waits and follows as soon as the worker finds it may.
    virtual bool ReadyToClose() const { return true; }

    // Where the pass counter of the worker stands (the programs' own steps).
    int m_nStepCounter = 0;
    UINT_PTR m_nTimer = 0;
    CDC m_ownDC;
    CBitmap m_ownBitmap;
    CMemBmp* m_pBackground = nullptr;

private:
    int WorkerPass();
    void PaintFace(HDC dc);

    CString m_title;
    CString m_heading;
    int m_nLogSize;
    mutable std::mutex m_logLock;
    std::vector<CString> m_log;  // under m_logLock; the fill count is its size
    std::atomic<bool> m_bRunning{true};
    std::atomic<HWND> m_hPostWnd{nullptr};
    std::atomic<bool> m_bCloseDue{false};  // the close timer ran while not ready
    std::thread m_worker;
};
