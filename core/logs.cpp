#include "core/logs.h"

#include <cstdio>
#include <cstring>

#include "core/settings.h"
#include "core/trace.h"
#include "platform/cp1252.h"
#include "platform/cstring.h"
#include "platform/files.h"

const wchar_t ActionCsvHeaderSemicolon[] =
    L"Date;Time;Instance;PortId;DeviceName;RunState;MountDistance (mm);Lvl;Action\r\n";
const wchar_t ActionCsvHeaderComma[] =
    L"Date,Time,Instance,PortId,DeviceName,RunState,MountDistance (mm),Lvl,Action\r\n";

namespace {

constexpr wchar_t kLogFolder[] = L"\\StorageCard\\LogFiles";

// The process-wide objects of the logs are never destroyed: device logs are
// static objects whose destructors close their files after any other static
// could have gone.
std::wstring& DefaultHeader() {
    static std::wstring* header = new std::wstring;
    return *header;
}

std::wstring TodayStamp() {
    CString stamp;
    GetTodayStamp(stamp);
    return std::wstring(static_cast<LPCTSTR>(stamp));
}

// A device name becomes part of a file name only without path separators,
// "..", control characters and the characters a card's file system refuses.
std::string CleanFileNamePart(const char* name) {
    std::string out;
    for (const char* p = name; *p != '\0'; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '.' && p[1] == '.') {
            out += '_';
            ++p;
        } else if (c < 0x20 || c == 0x7F || std::strchr("\\/:*?\"<>|", c) != nullptr) {
            out += '_';
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// How an opened log file has to be continued.
struct OpenedLog {
    HANDLE file = nullptr;     // null: neither opened nor created
    bool needsHeader = false;  // new, or left empty by a run that ended before its header
    char last = '\n';          // the last byte of an existing file
};

// The last byte of an open file; false when it has none or cannot be read.
bool LastByte(HANDLE h, char& last) {
    LONG high = -1;
    if (SetFilePointer(h, -1, &high, FILE_END) == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS)
        return false;
    DWORD got = 0;
    return ReadFile(h, &last, 1, &got, nullptr) && got == 1;
}

OpenedLog OpenLogFile(const std::wstring& path) {
    OpenedLog opened;
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    HANDLE h = CreateFile(path.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        DWORD high = 0;
        const DWORD low = GetFileSize(h, &high);
        opened.needsHeader = low == 0 && high == 0;
        if (!opened.needsHeader && !LastByte(h, opened.last))
            opened.last = '\n';
        SetFilePointer(h, 0, nullptr, FILE_END);
        opened.file = h;
        return opened;
    }
    h = CreateFile(path.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, CREATE_NEW, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return opened;
    opened.file = h;
    opened.needsHeader = true;
    return opened;
}

bool WriteLogFile(HANDLE h, const char* data, size_t n) {
    while (n > 0) {
        const DWORD chunk = n > 0x40000000u ? 0x40000000u : static_cast<DWORD>(n);
        DWORD written = 0;
        if (!WriteFile(h, data, chunk, &written, nullptr) || written == 0)
            return false;
        data += written;
        n -= written;
    }
    return true;
}

}  // namespace

std::recursive_mutex& LogLock() {
    static std::recursive_mutex* lock = new std::recursive_mutex;
    return *lock;
}

void SetDefaultCsvHeader(LPCTSTR text) {
    std::lock_guard guard(LogLock());
    DefaultHeader() = text != nullptr ? text : L"";
}

std::wstring GetDefaultCsvHeader() {
    std::lock_guard guard(LogLock());
    return DefaultHeader();
}

// The process's settings: the header is one per process, as the logs' lock.
void ChooseDefaultCsvHeader() {
    SetDefaultCsvHeader(TheSettings().DateFormat.load() == 1 ? ActionCsvHeaderComma : ActionCsvHeaderSemicolon);
}

void StartSystemLog(CActionLog& log, uint8_t* buffer) {
    log.Init(SYSTEM_LOG_INSTANCE, buffer, SYSTEM_LOG_BUFFER_SIZE, static_cast<const int*>(nullptr));
    ChooseDefaultCsvHeader();
    log.SetName("System", PID_PANEL, 0);
    log.Open();
}

void StopSystemLog(CActionLog& log) {
    log.Close();
}

// ---- CLogBase ---------------------------------------------------------------

CLogBase::CLogBase() = default;

CLogBase::~CLogBase() {
    Close();
    std::lock_guard guard(LogLock());
    CLogBase* self = this;
    TheLogState().SystemLog.compare_exchange_strong(self, nullptr);
}

void CLogBase::InitLog(unsigned instance, uint16_t idOffset, const wchar_t* extension) {
    std::lock_guard guard(LogLock());
    m_nLogId = static_cast<uint16_t>(instance + idOffset);
    m_Extension = extension;
}

void CLogBase::SetBuffer(uint8_t* buffer, int32_t size, const int* enableFlag) {
    std::lock_guard guard(LogLock());
    m_pBuffer = buffer;
    m_nBufferSize = size;
    m_nBufferUsed = 0;
    if (m_pBuffer != nullptr && m_nBufferSize > 0)
        m_pBuffer[0] = 0;
    m_pEnable = enableFlag;
    m_pEnableAtomic = nullptr;
}

void CLogBase::SetBuffer(uint8_t* buffer, int32_t size, const std::atomic<int>* enableFlag) {
    std::lock_guard guard(LogLock());
    SetBuffer(buffer, size, static_cast<const int*>(nullptr));
    m_pEnableAtomic = enableFlag;
}

bool CLogBase::Enabled() const {
    if (m_pEnableAtomic != nullptr)
        return m_pEnableAtomic->load(std::memory_order_acquire) != 0;
    if (m_pEnable != nullptr)
        return *m_pEnable != 0;
    return true;
}

std::string CLogBase::BuildFileName(const char* name, uint8_t type, unsigned instance) {
    const std::string clean = CleanFileNamePart(name != nullptr ? name : "");
    char part[LOG_NAME_PART_CHARS + 1];
    if (type == PID_PANEL)
        std::snprintf(part, sizeof(part), "%s", clean.empty() ? "System" : clean.c_str());
    else if (!clean.empty())
        std::snprintf(part, sizeof(part), "%s_%02u", clean.c_str(), instance & 0xFFu);
    else
        std::snprintf(part, sizeof(part), "%02X_%02u", static_cast<unsigned>(type), instance & 0xFFu);
    return part;
}

std::wstring CLogBase::BuildPath(const std::string& namePart, const std::wstring& stamp) const {
    return std::wstring(kLogFolder) + L"\\" + Cp1252ToWide(namePart) + L"_" + stamp + m_Extension;
}

void CLogBase::SetName(const char* name, uint8_t type, unsigned instance) {
    std::lock_guard guard(LogLock());
    if (m_bNamed)
        return;
    m_DateStamp = TodayStamp();
    m_NamePart = BuildFileName(name, type, instance);
    m_bNamed = true;
}

void CLogBase::SetHeader(LPCTSTR text) {
    std::lock_guard guard(LogLock());
    m_Header = text != nullptr ? text : L"";
}

void CLogBase::SetEndOfDayLine(LPCTSTR text) {
    std::lock_guard guard(LogLock());
    m_EndOfDayLine = text != nullptr ? text : L"";
}

bool CLogBase::IsEndOfDayLineEmpty() const {
    std::lock_guard guard(LogLock());
    return m_EndOfDayLine.empty();
}

// ---- writing ----------------------------------------------------------------

void CLogBase::WriteLine(LPCTSTR text) {
    WriteLineEx(text, TheLogState().SystemLog.load());
}

void CLogBase::KeepAside(std::wstring text) {
    const size_t bound = m_nBufferSize > 0 ? static_cast<size_t>(m_nBufferSize) : LOG_KEPT_ASIDE_DEFAULT_BOUND;
    size_t dropped = 0;
    if (text.size() > bound) {
        dropped = m_KeptAside.size() + 1;
        m_KeptAside.clear();
        m_nKeptAsideChars = 0;
    } else {
        while (!m_KeptAside.empty() && m_nKeptAsideChars + text.size() > bound) {
            m_nKeptAsideChars -= m_KeptAside.front().size();
            m_KeptAside.pop_front();
            ++dropped;
        }
        m_nKeptAsideChars += text.size();
        m_KeptAside.push_back(std::move(text));
    }
    if (dropped > 0 && !m_bKeptAsideOverflowTraced) {
        m_bKeptAsideOverflowTraced = true;
        TraceInst("[CLogBase::KeepAside][FULL][%u OLDEST LINES DROPPED]", m_nLogId, static_cast<unsigned>(dropped));
    }
}

// Moves the log to today's date; true when the day changed. The old day's file
// gets the end-of-day line and its buffer before it is closed.
bool CLogBase::DayChange(const std::wstring& today) {
    if (m_DateStamp.empty()) {
        m_DateStamp = today;
        return false;
    }
    if (m_DateStamp == today)
        return false;
    m_DateStamp = today;
    if (!m_EndOfDayLine.empty()) {
        const std::wstring line = std::move(m_EndOfDayLine);
        m_EndOfDayLine.clear();
        WriteLineEx(line.c_str(), nullptr);
    }
    Close();
    return true;
}

void CLogBase::WriteLineEx(LPCTSTR text, CLogBase* alsoLog) {
    if (text == nullptr)
        return;
    std::lock_guard guard(LogLock());
    const std::wstring line(text);
    if (alsoLog == this)
        alsoLog = nullptr;
    const bool active = m_bNamed && Enabled();
    const std::wstring today = active || alsoLog != nullptr ? TodayStamp() : std::wstring();

    if (!active) {
        KeepAside(line);
    } else {
        DayChange(today);
        if (m_File == nullptr)
            Open();
        WriteText(line);
    }
    if (alsoLog != nullptr) {
        // The system log follows the first line of a new day from any log, so
        // that it never keeps writing into the old day's file.
        if (alsoLog->m_bNamed && alsoLog->DayChange(today))
            alsoLog->Open();
        alsoLog->WriteText(line);
    }
}

void CLogBase::WriteText(const std::wstring& text) {
    if (!TheLogState().StorageCardPresent || m_File == nullptr)
        return;
    WriteToBuffer(WideToCp1252(text));
}

void CLogBase::WriteToBuffer(const std::string& text) {
    if (m_File == nullptr || m_pBuffer == nullptr || m_nBufferSize <= 0) {
        TraceInst("[CLogBase::WriteToBuffer][BufferNotPrepaired...]", m_nLogId);
        return;
    }
    const int64_t n = static_cast<int64_t>(text.size());
    const int64_t u = static_cast<int64_t>(m_nBufferUsed);
    if (n < static_cast<int64_t>(m_nBufferSize) - u - 2) {
        std::memcpy(m_pBuffer + m_nBufferUsed, text.data(), text.size());
        m_nBufferUsed += text.size();
        m_pBuffer[m_nBufferUsed] = 0;
        return;
    }
    WriteOutBuffer();
    WriteFile(text.data(), text.size());
}

bool CLogBase::WriteFile(const char* data, size_t n) {
    m_bUnsynced = true;
    if (WriteLogFile(m_File, data, n)) {
        m_bWriteFailTraced = false;
        return true;
    }
    if (!m_bWriteFailTraced) {
        m_bWriteFailTraced = true;
        TraceInst("[CLogBase::WriteFile][%S][WRITE_FAILED]", m_nLogId, BuildPath(m_NamePart, m_DateStamp).c_str());
    }
    return false;
}

void CLogBase::WriteOutBuffer() {
    if (m_File == nullptr || m_pBuffer == nullptr || m_nBufferSize < 1)
        return;
    if (m_nBufferUsed > 0)
        WriteFile(reinterpret_cast<const char*>(m_pBuffer), m_nBufferUsed);
    m_nBufferUsed = 0;
    m_pBuffer[0] = 0;
}

// What a flush or a close reports as written goes on to the card, so a power
// cut (the panel's normal way to be switched off) keeps it. Only a file
// written since its last sync is synced. The sync itself runs on the file
// layer's sync thread, without the logs' lock: a worn or busy card takes
// from hundreds of milliseconds to seconds per sync, and the poll thread,
// which writes the logs of the devices it loses and finds, must not wait for
// it. The bytes are written here, in order, under the lock; a thread that
// may wait for the card calls WaitForFileSyncs afterwards.
void CLogBase::SyncFile() {
    if (m_File == nullptr || !m_bUnsynced)
        return;
    FlushFileBuffersLater(m_File);
    m_bUnsynced = false;
}

void CLogBase::FlushBuffer() {
    std::lock_guard guard(LogLock());
    WriteOutBuffer();
    SyncFile();
}

void CLogBase::Flush() {
    std::lock_guard guard(LogLock());
    FlushBuffer();
    CLogBase* sys = TheLogState().SystemLog.load();
    if (sys != nullptr && sys != this)
        sys->FlushBuffer();
}

// ---- files ------------------------------------------------------------------

void CLogBase::Open() {
    std::lock_guard guard(LogLock());
    if (!m_bNamed) {
        TraceInst("[CLogBase::Open][!INIT_YET]", m_nLogId);
        return;
    }
    if (m_File != nullptr)
        return;
    OpenNow();
    if (m_File == nullptr) {
        TraceInst("[CLogBase::Open][INVALID_HANDLE]", m_nLogId);
        return;
    }
    if (!m_KeptAside.empty()) {
        std::wstring kept;
        kept.reserve(m_nKeptAsideChars);
        for (const std::wstring& l : m_KeptAside)
            kept += l;
        m_KeptAside.clear();
        m_nKeptAsideChars = 0;
        m_bKeptAsideOverflowTraced = false;
        WriteText(kept);
    }
}

void CLogBase::OpenNow() {
    if (!TheLogState().StorageCardPresent)
        return;
    const std::wstring path = BuildPath(m_NamePart, m_DateStamp);
    const OpenedLog opened = OpenLogFile(path);
    m_File = opened.file;
    if (m_File == nullptr) {
        TraceInst("[CLogBase::OpenNow][%s][%S]-->[%S][UNABLE_TO_OPEN_FILE]", m_nLogId, m_NamePart.c_str(),
                  m_DateStamp.c_str(), path.c_str());
        return;
    }
    m_bWriteFailTraced = false;
    // A last line cut short by the end of an earlier run is ended first, so
    // that the next line is not glued to it.
    if (opened.last == '\r')
        WriteFile("\n", 1);
    else if (opened.last != '\n')
        WriteFile("\r\n", 2);
    if (opened.needsHeader) {
        const std::wstring& header = !m_Header.empty() ? m_Header : DefaultHeader();
        if (!header.empty()) {
            const std::string narrow = WideToCp1252(header);
            WriteFile(narrow.data(), narrow.size());
        }
    }
}

void CLogBase::CloseFile() {
    CloseHandle(m_File);
    m_File = nullptr;
    m_bUnsynced = false;
}

void CLogBase::Close() {
    std::lock_guard guard(LogLock());
    if (!m_bNamed || m_File == nullptr)
        return;
    FlushBuffer();
    CloseFile();
}

int CLogBase::Rename(const char* name, uint8_t type, unsigned instance) {
    std::lock_guard guard(LogLock());
    int result = 1;
    const std::wstring oldPath = BuildPath(m_NamePart, m_DateStamp);
    Close();
    m_NamePart = BuildFileName(name, type, instance);
    const std::wstring newPath = BuildPath(m_NamePart, m_DateStamp);
    if (!MoveFile(oldPath.c_str(), newPath.c_str())) {
        TraceInst("[LOGBASE][UNABLE TO RENAME '%S' TO '%S']", m_nLogId, oldPath.c_str(), newPath.c_str());
        result = 0;
    }
    Open();
    return result;
}

int CLogBase::RenameIfDated(const char* name, uint8_t type, unsigned instance, unsigned oldInstance) {
    std::lock_guard guard(LogLock());
    if (m_DateStamp.empty())
        m_DateStamp = TodayStamp();
    const std::wstring oldPath = BuildPath(BuildFileName(name, type, oldInstance), m_DateStamp);
    m_NamePart = BuildFileName(name, type, instance);
    const std::wstring newPath = BuildPath(m_NamePart, m_DateStamp);
    if (!MoveFile(oldPath.c_str(), newPath.c_str())) {
        TraceInst("[LOGBASE][UNABLE TO RENAME '%S' TO '%S']", m_nLogId, oldPath.c_str(), newPath.c_str());
        return 0;
    }
    return 1;
}

// ---- recent lines -------------------------------------------------------------

void CLogBase::PushRecentLine(LPCTSTR text) {
    std::lock_guard guard(LogLock());
    if (!m_pRecentLines)
        m_pRecentLines = std::make_unique<RecentLines>();
    char16_t* slot = (*m_pRecentLines)[m_nRecentIndex].data();
    size_t n = 0;
    for (const wchar_t* c = text; c != nullptr && *c != L'\0'; ++c) {
        // A character beyond 16 bits takes a pair of surrogates, kept whole
        // or left out; what is no character is kept as the replacement one.
        const auto code = static_cast<uint32_t>(*c);
        const bool valid = code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
        const bool pair = valid && code > 0xFFFF;
        if (n + (pair ? 2 : 1) > LOG_RECENT_CHARS - 1)
            break;
        if (pair) {
            slot[n++] = static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
            slot[n++] = static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            slot[n++] = valid ? static_cast<char16_t>(code) : u'\uFFFD';
        }
    }
    slot[n] = u'\0';
    m_nRecentIndex = (m_nRecentIndex + 1) % LOG_RECENT_LINES;
}

void CLogBase::AddRecentLine(LPCTSTR text) {
    std::lock_guard guard(LogLock());
    PushRecentLine(text);
    CLogBase* sys = TheLogState().SystemLog.load();
    if (sys != nullptr && sys != this)
        sys->PushRecentLine(text);
}

void CLogBase::ClearRecentLines() {
    std::lock_guard guard(LogLock());
    m_pRecentLines.reset();
    m_nRecentIndex = 0;
}

int CLogBase::GetRecentIndex() const {
    std::lock_guard guard(LogLock());
    return m_nRecentIndex;
}

std::optional<std::wstring> CLogBase::GetRecentLine(int i) const {
    if (i < 0 || i >= LOG_RECENT_LINES)
        return std::nullopt;
    std::lock_guard guard(LogLock());
    std::wstring line;
    if (!m_pRecentLines)
        return line;
    for (const char16_t* c = (*m_pRecentLines)[i].data(); *c != u'\0'; ++c) {
        if (*c >= 0xD800 && *c <= 0xDBFF && c[1] >= 0xDC00 && c[1] <= 0xDFFF) {
            line.push_back(static_cast<wchar_t>(0x10000 + ((c[0] - 0xD800) << 10) + (c[1] - 0xDC00)));
            ++c;
        } else {
            line.push_back(static_cast<wchar_t>(*c));
        }
    }
    return line;
}

void CLogBase::GetFileDate(int, int&, int&, int&) const {}

// ---- state --------------------------------------------------------------------

uint16_t CLogBase::GetLogId() const {
    std::lock_guard guard(LogLock());
    return m_nLogId;
}

bool CLogBase::IsNamed() const {
    std::lock_guard guard(LogLock());
    return m_bNamed;
}

bool CLogBase::IsOpen() const {
    std::lock_guard guard(LogLock());
    return m_File != nullptr;
}

std::string CLogBase::GetNamePart() const {
    std::lock_guard guard(LogLock());
    return m_NamePart;
}

std::wstring CLogBase::GetDateStamp() const {
    std::lock_guard guard(LogLock());
    return m_DateStamp;
}

std::wstring CLogBase::GetFilePath() const {
    std::lock_guard guard(LogLock());
    return BuildPath(m_NamePart, m_DateStamp);
}

size_t CLogBase::GetKeptAsideChars() const {
    std::lock_guard guard(LogLock());
    return m_nKeptAsideChars;
}

// ---- CActionLog and CDataLog ----------------------------------------------------

CActionLog::CActionLog() {
    CLogBase* none = nullptr;
    TheLogState().SystemLog.compare_exchange_strong(none, this);
}

CActionLog::~CActionLog() = default;

void CActionLog::Init(unsigned instance, uint8_t* buffer, int32_t size, const int* enableFlag) {
    InitLog(instance, 100, L".Action.csv");
    SetBuffer(buffer, size, enableFlag);
}

void CActionLog::Init(unsigned instance, uint8_t* buffer, int32_t size, const std::atomic<int>* enableFlag) {
    Init(instance, buffer, size, static_cast<const int*>(nullptr));
    SetBuffer(buffer, size, enableFlag);
}

void CDataLog::Init(unsigned instance, uint8_t* buffer, int32_t size, const int* enableFlag) {
    InitLog(instance, 200, L".Data.csv");
    SetBuffer(buffer, size, enableFlag);
}

void CDataLog::Init(unsigned instance, uint8_t* buffer, int32_t size, const std::atomic<int>* enableFlag) {
    Init(instance, buffer, size, static_cast<const int*>(nullptr));
    SetBuffer(buffer, size, enableFlag);
}
