#include "core/usbexport.h"

#include "core/popuprequests.h"

#include <string>
#include <vector>

#include "core/catalog.h"
#include "core/logs.h"
#include "core/settings.h"
#include "core/sysservices.h"
#include "core/textids.h"
#include "core/trace.h"
#include "platform/hostfiles.h"
#include "platform/paths.h"

namespace {

const wchar_t kStickRoot[] = L"\\HardDisk";
const wchar_t kStickProbe[] = L"\\HardDisk\\*.*";
const wchar_t kUpdateTest[] = L"\\HardDisk\\Update\\*.*";
const wchar_t kSourceFolder[] = L"\\StorageCard\\LogFiles";
const wchar_t kCsvPattern[] = L"\\StorageCard\\LogFiles\\*.csv";
const wchar_t kTracePattern[] = L"\\StorageCard\\LogFiles\\Ostrel*.log";
const wchar_t kCsvDest[] = L"\\HardDisk\\LogFiles";
const wchar_t kTraceDest[] = L"\\HardDisk\\LogFiles\\Dalvo.Dbg";

constexpr unsigned kStickWaitMs = 200;
constexpr unsigned kPassWaitMs = 100;

bool Fail(DWORD err) {
    SetLastError(err);
    return false;
}

// The host names of the components of a stick path below the stick root, in
// their existing spelling where they exist.
bool StickParts(LPCTSTR winPath, std::vector<std::string>& parts) {
    const std::string root = PanelPathToHost(kStickRoot);
    std::string host;
    if (root.empty() || !ResolvePanelPath(winPath, host))
        return Fail(ERROR_BAD_PATHNAME);
    if (host.size() <= root.size() + 1 || host.compare(0, root.size(), root) != 0 || host[root.size()] != '/')
        return Fail(ERROR_BAD_PATHNAME);
    parts.clear();
    size_t start = root.size() + 1;
    while (start <= host.size()) {
        const size_t end = host.find('/', start);
        const std::string part = host.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!part.empty())
            parts.push_back(part);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return !parts.empty() || Fail(ERROR_BAD_PATHNAME);
}

bool CreateStickFolder(LPCTSTR folder) {
    std::vector<std::string> parts;
    if (!StickParts(folder, parts))
        return false;
    // Each folder created when missing, none reached through a symbolic link.
    return hostfs::Folder::Open(PanelPathToHost(kStickRoot), parts, parts.size(), true).Valid();
}

// The temporary files that copies to the stick left when a kill or a power
// cut stopped them go (the stick's files themselves were never touched).
void RemoveStoppedCopies(LPCTSTR folder) {
    std::vector<std::string> parts;
    if (!StickParts(folder, parts))
        return;
    const int removed = hostfs::RemoveCopyTemps(PanelPathToHost(kStickRoot), parts);
    if (removed > 0)
        Trace("[USB][STOPPED_COPIES_REMOVED][%S][%d]", folder, removed);
}

// A listed name that can stand as one file name on the stick.
bool IsPlainName(const wchar_t* name) {
    const std::wstring n = name;
    if (n.empty() || n == L"." || n == L"..")
        return false;
    return n.find_first_of(L"\\/") == std::wstring::npos;
}

uint32_t DayNumber(const SYSTEMTIME& t) {
    return static_cast<uint32_t>(t.wYear) * 10000u + static_cast<uint32_t>(t.wMonth) * 100u + t.wDay;
}

}  // namespace

bool CopyFileToStick(LPCTSTR source, LPCTSTR destFolder, LPCTSTR name) {
    if (!IsPlainName(name))
        return Fail(ERROR_INVALID_NAME);
    std::wstring dest = destFolder;
    dest += L'\\';
    dest += name;
    std::vector<std::string> parts;
    if (!StickParts(dest.c_str(), parts))
        return false;
    const std::string src = PanelPathToHost(source);
    if (src.empty())
        return Fail(ERROR_BAD_PATHNAME);
    return hostfs::CopyFileInto(src, PanelPathToHost(kStickRoot), parts);
}

CUsbExport::CUsbExport(const UserSession& session) : m_UserSession(session) {}

CUsbExport::~CUsbExport() {
    CloseSearch();
}

void CUsbExport::CloseSearch() {
    if (m_hSearch != INVALID_HANDLE_VALUE) {
        FindClose(m_hSearch);
        m_hSearch = INVALID_HANDLE_VALUE;
    }
}

int CUsbExport::Step() {
    switch (m_nState.load()) {
    case USB_STATE_START:
        m_nResult = USB_RESULT_NONE;
        m_nState = USB_STATE_PROBE;
        Probe();
        break;
    case USB_STATE_PROBE:
        Probe();
        break;
    case USB_STATE_BEGIN_CYCLE:
        BeginCycle();
        break;
    case USB_STATE_WAIT_FLUSH:
        if (m_bFlushDone.load(std::memory_order_acquire))
            m_nState = USB_STATE_LIST_CSV;
        break;
    case USB_STATE_LIST_CSV:
        if (ListFiles(kCsvPattern, kCsvDest)) {
            // What copies of an earlier cycle left when they were stopped
            // goes before this cycle copies.
            for (const wchar_t* folder : {kCsvDest, kTraceDest})
                RemoveStoppedCopies(folder);
            m_nState = USB_STATE_COPY_CSV;
        } else
            BackToProbe();
        break;
    case USB_STATE_COPY_CSV:
        CopyCurrent(kCsvDest);
        NextFile(false);
        break;
    case USB_STATE_LIST_TRACE:
        // Without a trace file the CSV copies of this cycle still count: the
        // cycle ends with its popup instead of starting over (which would copy
        // the CSV files again and again while the stick stays in).
        if (ListFiles(kTracePattern, kTraceDest))
            m_nState = USB_STATE_COPY_TRACE;
        else
            EndCycle();
        break;
    case USB_STATE_COPY_TRACE:
        CopyCurrent(kTraceDest);
        NextFile(true);
        break;
    case USB_STATE_WAIT_REMOVAL:
        WaitForRemoval();
        break;
    default:
        m_nState = USB_STATE_START;
        break;
    }
    return 1;
}

// The listing of the stick fails at its folder when there is no stick (or it
// cannot be read); that part is asked on its own first, one open of the
// folder, and only a folder that opens is listed as before.
void CUsbExport::Probe() {
    const DWORD folderError = FolderListingError(kStickRoot);
    if (folderError != ERROR_SUCCESS) {
        if (folderError != ERROR_PATH_NOT_FOUND)
            Trace("[USB][NOT_FOUND][ERROR=$%08lX=%lu]", folderError, folderError);
        NoStick();
        return;
    }
    WIN32_FIND_DATA data;
    bool present = false;
    HANDLE h = FindFirstFile(kStickProbe, &data);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD err = GetLastError();
        if (err == ERROR_NO_MORE_FILES)
            present = true;  // an empty stick
        else if (err != ERROR_PATH_NOT_FOUND)
            Trace("[USB][NOT_FOUND][ERROR=$%08lX=%lu]", err, err);
    } else {
        FindClose(h);
        h = FindFirstFile(kUpdateTest, &data);
        if (h != INVALID_HANDLE_VALUE) {
            FindClose(h);
            Trace("[USB][FOUND][SKIPPED][DISK_IS_UPDATE_DISK]");
            m_nResult = USB_RESULT_UPDATE_STICK;
            m_nProgress = USB_PROGRESS_NONE;
            m_bExporting = 0;
            m_bPopupRequest = 1;
            m_nState = USB_STATE_WAIT_REMOVAL;
        } else {
            present = true;
        }
    }
    if (present) {
        Trace("[USB][FOUND]");
        m_nState = USB_STATE_BEGIN_CYCLE;
        return;
    }
    if (m_nState.load() == USB_STATE_PROBE)
        NoStick();
    else
        WaitPumping(kStickWaitMs);  // the update stick just found
}

// A cycle that started over for want of a file keeps the indicator while its
// stick stays in; the stick gone, it goes too.
void CUsbExport::NoStick() {
    m_bExporting = 0;
    WaitPumping(kStickWaitMs);
}

void CUsbExport::BeginCycle() {
    m_nProgress = 0;
    m_bExporting = 1;
    m_bFlushDone.store(0, std::memory_order_relaxed);  // only a flush made for this cycle counts
    m_bFlushRequest = 1;
    m_nState = USB_STATE_WAIT_FLUSH;
}

bool CUsbExport::ListFiles(const wchar_t* pattern, const wchar_t* destFolder) {
    CloseSearch();
    m_hSearch = FindFirstFile(pattern, &m_FindData);
    if (m_hSearch == INVALID_HANDLE_VALUE)
        return false;
    CreateStickFolder(destFolder);  // an existing folder is no error; a failure shows in the copies
    return true;
}

void CUsbExport::CopyCurrent(const wchar_t* destFolder) {
    const wchar_t* name = m_FindData.cFileName;
    if (std::wstring(name) == L"." || std::wstring(name) == L"..")
        return;
    // Counted whatever becomes of the copy below.
    m_nProgress.fetch_add(1);
    const ULONGLONG size = (static_cast<ULONGLONG>(m_FindData.nFileSizeHigh) << 32) | m_FindData.nFileSizeLow;
    ULARGE_INTEGER avail{}, total{}, totalFree{};
    // Free space unknown (the stick is going): the copy is tried and its own
    // failure decides.
    const bool known = GetDiskFreeSpaceEx(kStickRoot, &avail, &total, &totalFree) != FALSE;
    if (known && totalFree.QuadPart < size) {
        Trace("[USB][DISK_FULL][%S]", name);
        m_nResult = USB_RESULT_DISK_FULL;
        return;
    }
    Trace("[USB][COPY][%S]", name);
    std::wstring source = kSourceFolder;
    source += L'\\';
    source += name;
    if (!CopyFileToStick(source.c_str(), destFolder, name)) {
        const DWORD err = GetLastError();
        Trace("[USB][COPY_FAILED][%S][ERROR=%lu]", name, err);
        if (err == ERROR_DISK_FULL)
            m_nResult = USB_RESULT_DISK_FULL;
        else if (m_nResult.load() != USB_RESULT_DISK_FULL)
            m_nResult = USB_RESULT_COPY_FAILED;
    }
}

void CUsbExport::NextFile(bool traceFiles) {
    if (m_hSearch != INVALID_HANDLE_VALUE && FindNextFile(m_hSearch, &m_FindData))
        return;
    CloseSearch();
    if (!traceFiles && m_UserSession.CurrentUserLevel.load() > USER_LEVEL_EXPERT)
        m_nState = USB_STATE_LIST_TRACE;
    else
        EndCycle();
}

void CUsbExport::EndCycle() {
    CloseSearch();
    Trace("[USB][READY]");
    const int32_t r = m_nResult.load();
    if (r != USB_RESULT_DISK_FULL && r != USB_RESULT_COPY_FAILED)
        m_nResult = USB_RESULT_COPIED;
    m_nProgress = USB_PROGRESS_NONE;
    m_bExporting = 0;
    m_bPopupRequest = 1;
    m_nState = USB_STATE_WAIT_REMOVAL;
}

// No file to copy: the cycle starts over from the probe, the indicator
// staying on (it blinked off and on again with every cycle otherwise).
void CUsbExport::BackToProbe() {
    CloseSearch();
    m_nProgress = USB_PROGRESS_NONE;
    m_nState = USB_STATE_PROBE;
    WaitPumping(kStickWaitMs);
}

void CUsbExport::WaitForRemoval() {
    // Only a listing that fails at the stick folder ends the wait: an empty
    // stick is still a stick (otherwise a stick that took no file would be
    // exported again and again), so the folder opening is the whole answer.
    if (FolderListingError(kStickRoot) != ERROR_SUCCESS) {
        Trace("[USB][DISCONNECTED]");
        m_nProgress = USB_PROGRESS_NONE;
        m_bExporting = 0;
        m_nState = USB_STATE_PROBE;
        return;
    }
    WaitPumping(kStickWaitMs);
    const SYSTEMTIME now = TheServiceValues().SoftClock.Get();
    if (now.wHour == 0 && now.wMinute == 0 && now.wSecond == 0 && DayNumber(now) != m_nMidnightDay) {
        m_nMidnightDay = DayNumber(now);
        m_nState = USB_STATE_BEGIN_CYCLE;
    }
}

CString UsbExportResultText(int32_t result) {
    WORD tid = TID_UNKNOWN_USB_STATUS;
    switch (result) {
    case USB_RESULT_NONE:
        tid = TID_WAITING_FOR_USB;
        break;
    case USB_RESULT_COPIED:
        tid = TID_FILES_COPIED_TO_USB;
        break;
    case USB_RESULT_UPDATE_STICK:
        tid = TID_USB_IS_UPDATE_USB;
        break;
    case USB_RESULT_DISK_FULL:
        tid = TID_USB_DISK_FULL;
        break;
    default:
        break;
    }
    return LoadTIDString(tid, 1, 0);
}

void LogExportPass(CUsbExport& exportState, PopupRequests& requests, const std::function<void()>& flushDeviceLogs) {
    if (exportState.m_bFlushRequest.exchange(0)) {
        // This thread may wait for the card: the export copies what is on it.
        WaitForLogsOnCard(flushDeviceLogs);
        exportState.m_bFlushDone.store(1, std::memory_order_release);
    }
    exportState.Step();
    if (exportState.m_bPopupRequest.exchange(0))
        requests.PostPopupRequest(POPUP_REQUEST_USB);
    WaitPumping(kPassWaitMs);
}
