#include "core/logs.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#include "core/catalog.h"
#include "core/logcard.h"
#include "core/settings.h"
#include "core/textids.h"
#include "core/trace.h"
#include "platform/cp1252.h"
#include "platform/cstring.h"
#include "platform/files.h"
#include "platform/rundir.h"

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

namespace {

constexpr char kNotKeptNote[] = "lines-not-kept";

void FlushAll(const std::function<void()>& flushOthers) {
    if (flushOthers)
        flushOthers();
    if (CLogBase* system = TheLogState().SystemLog.load())
        system->Flush();
    FlushTrace();
}

// True when everything reached the card before the deadline.
bool WaitRounds(const std::function<void()>& flushOthers, std::chrono::steady_clock::time_point deadline) {
    // Each round hands over what the card had no room for in the round
    // before (this thread's blocks refused); after a wait the file layer's
    // work is done, so a round finds room unless the poll thread filled it
    // meanwhile.
    constexpr int kRounds = 100;
    for (int round = 0; round < kRounds; ++round) {
        const std::size_t refused = BlocksRefusedOnThisThread();
        FlushAll(flushOthers);
        if (!WaitForFileSyncsUntil(deadline))
            return false;
        if (BlocksRefusedOnThisThread() == refused)
            return true;
    }
    Trace("[WaitForLogsOnCard][CARD_STILL_BEHIND]");
    return false;
}

}  // namespace

void WaitForLogsOnCard(const std::function<void()>& flushOthers) {
    WaitRounds(flushOthers, std::chrono::steady_clock::time_point::max());
}

bool WaitForLogsOnCardAtEnd(const std::function<void()>& flushOthers) {
    if (!EndingForCard() && WaitRounds(flushOthers, EndDeadlineForCard(std::chrono::milliseconds(END_CARD_WAIT_MS))))
        return true;
    // The end waits no longer: a buffer the card has no room for now is
    // counted as not kept and emptied; what was handed over still waits.
    SetEndingForCard(true);
    FlushAll(flushOthers);
    return false;
}

void FinishLogsOnCard() {
    WaitForLogsOnCardAtEnd(nullptr);
    using Kind = LogCardFile::Kind;
    const auto lines = static_cast<unsigned long>(LinesNotKept(Kind::Csv) + LinesWaitingForCard(Kind::Csv));
    const auto traced = static_cast<unsigned long>(LinesNotKept(Kind::Trace) + LinesWaitingForCard(Kind::Trace));
    if (lines == 0 && traced == 0)
        return;
    char text[160];
    std::snprintf(text, sizeof text, "%lu log lines and %lu trace lines did not reach the storage card before the end",
                  lines, traced);
    std::fprintf(stderr, "Ostrel: %s\n", text);
    if (!WriteRunNote(kNotKeptNote, text))
        std::fprintf(stderr, "Ostrel: the count could not be kept for the next start\n");
}

void TraceLinesNotKeptByLastRun() {
    std::string text;
    if (TakeRunNote(kNotKeptNote, text) && !text.empty())
        Trace("[CLogBase][LAST_RUN][%s]", text.c_str());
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
        if (!m_Card)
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
    if (!TheLogState().StorageCardPresent || !m_Card)
        return;
    WriteToBuffer(WideToCp1252(text));
}

// A line goes to the buffer; a full buffer goes to the card with the line
// after it, as one block, through the file layer's thread: the thread that
// wrote the line never waits for the card. While the card is behind by the
// file layer's bound, the buffer keeps its lines and a line that finds no
// room in it is counted as not kept.
void CLogBase::WriteToBuffer(const std::string& text) {
    if (!m_Card || m_pBuffer == nullptr || m_nBufferSize <= 0) {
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
    std::string block(reinterpret_cast<const char*>(m_pBuffer), m_nBufferUsed);
    block += text;
    if (!m_Card->WriteLater(std::move(block))) {
        CountLinesNotKept(LogCardFile::Kind::Csv, text.data(), text.size());
        return;
    }
    m_bUnsynced = true;
    m_nBufferUsed = 0;
    m_pBuffer[0] = 0;
    SayLinesNotKept();
}

// The buffer to the card; false when the card is behind by the file layer's
// bound: the buffer keeps its lines.
bool CLogBase::WriteOutBuffer() {
    if (!m_Card || m_pBuffer == nullptr || m_nBufferSize < 1 || m_nBufferUsed == 0)
        return true;
    if (!m_Card->WriteLater(std::string(reinterpret_cast<const char*>(m_pBuffer), m_nBufferUsed))) {
        if (EndingForCard()) {
            CountLinesNotKept(LogCardFile::Kind::Csv, reinterpret_cast<const char*>(m_pBuffer), m_nBufferUsed);
            m_nBufferUsed = 0;
            m_pBuffer[0] = 0;
        }
        return false;
    }
    m_bUnsynced = true;
    m_nBufferUsed = 0;
    m_pBuffer[0] = 0;
    SayLinesNotKept();
    return true;
}

// The lines not kept are said once the card has caught up, by the next log
// that hands a block over, under the logs' lock.
void CLogBase::SayLinesNotKept() {
    using Kind = LogCardFile::Kind;
    if ((LinesNotKept(Kind::Csv) == 0 && LinesNotKept(Kind::Trace) == 0) || !CardHasCaughtUp())
        return;
    const unsigned lines = static_cast<unsigned>(TakeLinesNotKept(Kind::Csv));
    const unsigned traced = static_cast<unsigned>(TakeLinesNotKept(Kind::Trace));
    if (lines == 0 && traced == 0)
        return;
    CString text;
    text.Format(L"%u log lines and %u trace lines were not kept while the storage card was slow or full", lines,
                traced);
    Trace("[CLogBase][%S]", text.GetString());
    CLogBase* system = TheLogState().SystemLog.load();
    if (system == nullptr)
        return;
    CString date;
    GetTodayText(date);
    CString time;
    GetNowTimeText(time, 0);
    const wchar_t sep = static_cast<wchar_t>(static_cast<unsigned char>(GetListSeparator()));
    CString csv;
    csv.Format(L"%s%c%s%c%u%c0%cSystem%c%c0%c%s%c%s\r\n", date.GetString(), sep, time.GetString(), sep,
               static_cast<unsigned>(SYSTEM_LOG_INSTANCE), sep, sep, sep, sep, sep,
               TIDStringDefault(TID_WRN).GetString(), sep, text.GetString());
    system->WriteLineEx(csv, nullptr);
}

// What a flush or a close reports as written goes on to the card, so a power
// cut (the panel's normal way to be switched off) keeps it. Only a file
// written since its last sync is synced. The writes and syncs run on the
// file layer's thread, in the order asked, without the logs' lock: a worn or
// busy card takes from hundreds of milliseconds to seconds per block, and the
// poll thread, which writes the logs of the devices it loses and finds, must
// not wait for it. A thread that may wait for the card calls
// WaitForLogsOnCard (or WaitForFileSyncs) afterwards.
void CLogBase::SyncFile() {
    if (!m_Card || !m_bUnsynced)
        return;
    m_Card->SyncLater();
    m_bUnsynced = false;
}

bool CLogBase::FlushBuffer() {
    std::lock_guard guard(LogLock());
    const bool whole = WriteOutBuffer();
    SyncFile();
    return whole;
}

bool CLogBase::Flush() {
    std::lock_guard guard(LogLock());
    bool whole = FlushBuffer();
    CLogBase* sys = TheLogState().SystemLog.load();
    if (sys != nullptr && sys != this)
        whole = sys->FlushBuffer() && whole;
    return whole;
}

// ---- files ------------------------------------------------------------------

void CLogBase::Open() {
    std::lock_guard guard(LogLock());
    if (!m_bNamed) {
        TraceInst("[CLogBase::Open][!INIT_YET]", m_nLogId);
        return;
    }
    if (m_Card)
        return;
    OpenNow();
    if (!m_Card) {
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

// The file is opened on the file layer's thread, which continues it (a torn
// last line taken out) or creates it with its header; a file it cannot open
// is tried again with every block.
void CLogBase::OpenNow() {
    if (!TheLogState().StorageCardPresent)
        return;
    LogCardFile::Target target;
    target.path = BuildPath(m_NamePart, m_DateStamp);
    target.header = WideToCp1252(!m_Header.empty() ? m_Header : DefaultHeader());
    target.kind = LogCardFile::Kind::Csv;
    target.logId = m_nLogId;
    target.namePart = m_NamePart;
    target.dateStamp = m_DateStamp;
    m_Card = LogCardFile::OpenLater(std::move(target));
}

void CLogBase::CloseFile() {
    m_Card->CloseLater();
    m_Card.reset();
    m_bUnsynced = false;
}

void CLogBase::Close() {
    std::lock_guard guard(LogLock());
    if (!m_bNamed || !m_Card)
        return;
    if (!FlushBuffer()) {
        // The card is behind by the bound and this thread may not wait for it.
        CountLinesNotKept(LogCardFile::Kind::Csv, reinterpret_cast<const char*>(m_pBuffer), m_nBufferUsed);
        m_nBufferUsed = 0;
        m_pBuffer[0] = 0;
    }
    CloseFile();
}

namespace {

// A log file's move, on the file layer's thread after the work asked before
// it (the old file's last block and close).
void MoveLogFileLater(const std::wstring& oldPath, const std::wstring& newPath, uint16_t logId) {
    RunFileWorkLater(
        [oldPath, newPath, logId] {
            if (!MoveFile(oldPath.c_str(), newPath.c_str()))
                TraceInst("[LOGBASE][UNABLE TO RENAME '%S' TO '%S']", logId, oldPath.c_str(), newPath.c_str());
        },
        0);
}

}  // namespace

// The move runs on the file layer's thread: 1 when it was handed over, 0
// without a card; a move that fails there is traced.
int CLogBase::Rename(const char* name, uint8_t type, unsigned instance) {
    std::lock_guard guard(LogLock());
    const std::wstring oldPath = BuildPath(m_NamePart, m_DateStamp);
    Close();
    m_NamePart = BuildFileName(name, type, instance);
    const std::wstring newPath = BuildPath(m_NamePart, m_DateStamp);
    const int result = TheLogState().StorageCardPresent ? 1 : 0;
    if (result)
        MoveLogFileLater(oldPath, newPath, m_nLogId);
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
    if (!TheLogState().StorageCardPresent)
        return 0;
    MoveLogFileLater(oldPath, newPath, m_nLogId);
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
    return m_Card != nullptr;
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
