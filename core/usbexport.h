// The USB log export: when a stick is plugged in ("\HardDisk"), the CSV logs
// of the storage card are copied into "\HardDisk\LogFiles" (and, at the
// maker's user levels, the trace files into "\HardDisk\LogFiles\Dalvo.Dbg"),
// one file per step, after every log buffer was flushed; a stick with an
// "Update" folder is left alone. While the stick stays in, the export repeats
// once every midnight. The outcome is shown by the popup thread.
//
// Threads: Step and the flushes run on the log-export thread only. The flags,
// the progress and the result are read by the user-interface and popup threads. The flush
// request and the popup request are set here and cleared by the log-export
// pass; flush done is set by that pass (release, after the flushes) and read
// here (acquire).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "core/popuprequests.h"
#include "platform/cstring.h"
#include "platform/files.h"
#include "platform/types.h"

struct UserSession;

// Outcome of the last cycle.
constexpr int32_t USB_RESULT_NONE = 0;          // none yet: "Waiting for USB"
constexpr int32_t USB_RESULT_COPIED = 1;        // "Files copied to USB"
constexpr int32_t USB_RESULT_UPDATE_STICK = 2;  // "USB is update USB"
constexpr int32_t USB_RESULT_DISK_FULL = 3;     // "USB disk is full"
constexpr int32_t USB_RESULT_COPY_FAILED = 4;   // a copy failed: "Unknown USB status"

constexpr int32_t USB_PROGRESS_NONE = -1;

enum UsbExportState : int32_t {
    USB_STATE_START = 0,
    USB_STATE_PROBE = 1,
    USB_STATE_BEGIN_CYCLE = 2,
    USB_STATE_WAIT_FLUSH = 3,
    USB_STATE_LIST_CSV = 4,
    USB_STATE_COPY_CSV = 5,
    USB_STATE_LIST_TRACE = 6,
    USB_STATE_COPY_TRACE = 7,
    USB_STATE_WAIT_REMOVAL = 8,
};

class CUsbExport {
public:
    // An export for the operator's session: above Expert it copies the trace
    // files too.
    explicit CUsbExport(const UserSession& session);
    virtual ~CUsbExport();
    CUsbExport(const CUsbExport&) = delete;
    CUsbExport& operator=(const CUsbExport&) = delete;

    // One step of the state machine; always 1. Steps that wait on the stick
    // take about 200 ms (window messages keep flowing).
    int Step();

    std::atomic<int32_t> m_nResult{USB_RESULT_NONE};
    std::atomic<int32_t> m_nState{USB_STATE_START};
    std::atomic<int32_t> m_bFlushRequest{0};
    std::atomic<int32_t> m_bFlushDone{0};
    std::atomic<int32_t> m_bExporting{0};
    // -1 while no cycle runs, else the files handled in this cycle so far
    // (copied, skipped for want of space, or failed); the main screen shows it.
    std::atomic<int32_t> m_nProgress{USB_PROGRESS_NONE};
    std::atomic<int32_t> m_bPopupRequest{0};

private:
    void Probe();
    void NoStick();
    void BeginCycle();
    bool ListFiles(const wchar_t* pattern, const wchar_t* destFolder);
    void CopyCurrent(const wchar_t* destFolder);
    void NextFile(bool traceFiles);
    void EndCycle();
    void BackToProbe();
    void CloseSearch();
    void WaitForRemoval();

    const UserSession& m_UserSession;
    HANDLE m_hSearch = INVALID_HANDLE_VALUE;
    WIN32_FIND_DATA m_FindData{};
    // The day whose midnight cycle has run (year * 10000 + month * 100 + day),
    // so the second 00:00:00 starts one cycle only.
    uint32_t m_nMidnightDay = 0;
};

// The popup text of a result, upper-cased, in the operator's language.
CString UsbExportResultText(int32_t result);

// One pass of the log-export thread: on the export's flush request, clears it,
// calls flushDeviceLogs (the action and data logs of every device object),
// flushes the system log and the trace buffer, waits until all of it is
// synced to the card and sets flush done; then one
// export step; then the export's popup request becomes the USB popup request
// of requests (POPUP_REQUEST_USB, core/popuprequests.h); then
// a 100 ms wait with messages dispatched.
void LogExportPass(CUsbExport& exportState, PopupRequests& requests, const std::function<void()>& flushDeviceLogs);

// Copies a file of the panel to a folder on the stick, keeping its name. The
// folders below "\HardDisk" are created when missing. Neither a folder nor the
// file on the stick is reached through a symbolic link, and only a regular
// file is ever replaced, by a whole copy renamed over it: the stick holds the
// earlier copy or the new one at every instant. False with GetLastError set
// when the copy failed (ERROR_DISK_FULL for a full stick); the earlier copy
// then stays and the copy's temporary file goes. A temporary file left by a
// copy that was stopped goes at the next cycle's first listing.
bool CopyFileToStick(LPCTSTR source, LPCTSTR destFolder, LPCTSTR name);
