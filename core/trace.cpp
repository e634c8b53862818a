#include "core/trace.h"

#include "core/sysservices.h"

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string_view>
#include <mutex>

#include "core/logcard.h"
#include "core/settings.h"
#include "platform/cp1252.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace tracedetail {
constinit LogState g_logState;
}  // namespace tracedetail

namespace {

const wchar_t kLogFolder[] = L"\\StorageCard\\LogFiles";
const wchar_t kCardRoot[] = L"\\StorageCard";
constexpr uint64_t kCleanupFreeTarget = 800000000ull;
constexpr int kCleanupPasses = 15;
constexpr int32_t kMaxAgeDays = 15;
constexpr size_t kStampChars = 22;  // DD-MM-YYYY HH:MM:SS.hh

struct TraceState {
    std::recursive_mutex lock;
    std::shared_ptr<LogCardFile> card;  // the open file, written on the file layer's thread; null while closed
    char fileDate[9] = "";              // the open file's day: YYYYMMDD
    std::wstring fileName;
    char buffer[TRACE_BUFFER_SIZE] = {};  // the lines not written yet, zero-terminated
    size_t used = 0;
    bool unsynced = false;  // written since the file was last synced
};

// Never destroyed: static destructors of other objects may still trace.
TraceState& T() {
    static TraceState* const state = new TraceState;
    return *state;
}

bool IsOpen(const TraceState& t) {
    return t.card != nullptr;
}

// The text to the card through the file layer's thread: every thread traces,
// the poll thread too, and none waits behind the trace's lock for a slow
// card. False when the card is behind by the file layer's bound.
bool WriteAll(TraceState& t, std::string text) {
    if (!t.card->WriteLater(std::move(text)))
        return false;
    t.unsynced = true;
    return true;
}

// A flush asked for (the export's) and a close put the trace on the card.
void SyncLocked(TraceState& t) {
    if (IsOpen(t) && t.unsynced)
        t.card->SyncLater();
    t.unsynced = false;
}

void TodayStamp(char (&out)[9], const SYSTEMTIME& now) {
    std::snprintf(out, sizeof out, "%04u%02u%02u", static_cast<unsigned>(now.wYear % 10000u),
                  static_cast<unsigned>(now.wMonth % 100u), static_cast<unsigned>(now.wDay % 100u));
}

void EmptyBuffer(TraceState& t) {
    t.used = 0;
    t.buffer[0] = '\0';
}

// Hands the buffer to the card and empties it; false when the card is
// behind by the file layer's bound: the buffer keeps its lines.
bool FlushLocked(TraceState& t) {
    if (!IsOpen(t) || t.used == 0)
        return true;
    if (!WriteAll(t, std::string(t.buffer, t.used))) {
        if (EndingForCard()) {  // the end waits no longer
            CountLinesNotKept(LogCardFile::Kind::Trace, t.buffer, t.used);
            EmptyBuffer(t);
        }
        return false;
    }
    EmptyBuffer(t);
    return true;
}

void CloseLocked(TraceState& t) {
    if (!IsOpen(t))
        return;
    // Every line starts with its line end, so the file ends with its last
    // line's text: the next open of the same day's file goes on with a line
    // of its own.
    const std::string rest(t.buffer, t.used);
    if (!rest.empty() && !WriteAll(t, rest))
        CountLinesNotKept(LogCardFile::Kind::Trace, rest.data(), rest.size());
    EmptyBuffer(t);
    SyncLocked(t);
    t.card->CloseLater();
    t.card.reset();
    t.fileName.clear();
}

int32_t Days(uint64_t hundredNs) {
    uint64_t v = hundredNs / 10u;
    v /= 1000u;
    v /= 1000u;
    v /= 86400u;
    return static_cast<int32_t>(static_cast<uint32_t>(v));
}

// The total free bytes of the card, also those kept back from the program.
uint64_t CardFreeBytes() {
    ULARGE_INTEGER freeToCaller{}, total{}, totalFree{};
    if (!GetDiskFreeSpaceEx(kCardRoot, &freeToCaller, &total, &totalFree))
        return 0;
    return totalFree.QuadPart;
}

// The creation time of a listed file as a local calendar time.
bool LocalCreationTime(const WIN32_FIND_DATA& data, SYSTEMTIME& out) {
    FILETIME local{};
    return FileTimeToLocalFileTime(&data.ftCreationTime, &local) && FileTimeToSystemTime(&local, &out);
}

bool ContainsLog(const wchar_t* name) {
    return std::wstring_view(name).find(L".log") != std::wstring_view::npos;
}

}  // namespace

// ---- time stamps ----------------------------------------------------------------
namespace {
struct Stamps {
    char timestamp[32];
    char date[16];
    char time[16];
};
thread_local Stamps t_stamps;

// Fixed-layout digits (the hot path of every trace line): "%02u" and "%04u"
// of values cut to their width.
char* Digits(char* p, unsigned value, int width) {
    for (int i = width - 1; i >= 0; --i) {
        p[i] = static_cast<char>('0' + value % 10u);
        value /= 10u;
    }
    return p + width;
}

// "DD-MM-YYYY" into date (11 bytes) and "HH:MM:SS.hh" into time (12 bytes).
void StampParts(const SYSTEMTIME& now, char* date, char* time) {
    char* p = Digits(date, now.wDay % 100u, 2);
    *p++ = '-';
    p = Digits(p, now.wMonth % 100u, 2);
    *p++ = '-';
    p = Digits(p, now.wYear % 10000u, 4);
    *p = '\0';
    p = Digits(time, now.wHour % 100u, 2);
    *p++ = ':';
    p = Digits(p, now.wMinute % 100u, 2);
    *p++ = ':';
    p = Digits(p, now.wSecond % 100u, 2);
    *p++ = '.';
    p = Digits(p, (now.wMilliseconds / 10u) % 100u, 2);
    *p = '\0';
}
}  // namespace

const char* GetTimestampText() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    now.wMilliseconds =
        TheServiceValues().SoftClockMs.load(std::memory_order_relaxed);  // hundredths from the soft clock
    StampParts(now, t_stamps.timestamp, t_stamps.timestamp + 11);
    t_stamps.timestamp[10] = ' ';
    return t_stamps.timestamp;
}

const char* GetDateStampText() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    char time[16];
    StampParts(now, t_stamps.date, time);
    return t_stamps.date;
}

const char* GetTimeStampText() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    now.wMilliseconds = TheServiceValues().SoftClockMs.load(std::memory_order_relaxed);
    char date[16];
    StampParts(now, date, t_stamps.time);
    return t_stamps.time;
}

// ---- the trace ----------------------------------------------------------------
void tracedetail::TraceArgs(bool withInstance, uint16_t instance, const char* fmt, const fmtdetail::Arg* args,
                            size_t count) {
    TraceState& t = T();
    std::lock_guard<std::recursive_mutex> guard(t.lock);
    if (!TheLogState().StorageCardPresent.load(std::memory_order_relaxed))
        return;
    if (IsOpen(t)) {
        SYSTEMTIME now;
        GetLocalTime(&now);
        char today[9];
        TodayStamp(today, now);
        if (std::strcmp(today, t.fileDate) != 0)
            CloseLocked(t);
    }
    if (!IsOpen(t) && TheLogState().TraceOpenAllowed.load(std::memory_order_relaxed))
        OpenTraceFile();
    if (!IsOpen(t))
        return;

    // "\r\n%s: " or "\r\n%s: [INST=%u]" of the timestamp and the instance.
    char line[TRACE_MAX_PREFIX + TRACE_MAX_TEXT + 1];
    line[0] = '\r';
    line[1] = '\n';
    std::memcpy(line + 2, GetTimestampText(), kStampChars);
    size_t prefix = 2 + kStampChars;
    line[prefix++] = ':';
    line[prefix++] = ' ';
    if (withInstance) {
        std::memcpy(line + prefix, "[INST=", 6);
        prefix += 6;
        char digits[8];
        char* end = digits + sizeof digits;
        char* p = end;
        unsigned v = instance;
        do {
            *--p = static_cast<char>('0' + v % 10u);
            v /= 10u;
        } while (v);
        std::memcpy(line + prefix, p, static_cast<size_t>(end - p));
        prefix += static_cast<size_t>(end - p);
        line[prefix++] = ']';
    }
    const int text = fmtdetail::FormatArgs(line + prefix, TRACE_MAX_TEXT + 1, fmt, args, count);
    const size_t n = prefix + static_cast<size_t>(text);

    if (n < TRACE_BUFFER_SIZE - t.used) {
        std::memcpy(t.buffer + t.used, line, n);
        t.used += n;
        t.buffer[t.used] = '\0';
        return;
    }
    // The buffer and the line after it go to the card as one block; while the
    // card is behind by the bound, the buffer keeps its lines and this one is
    // counted as not kept.
    std::string block(t.buffer, t.used);
    block.append(line, n);
    if (WriteAll(t, std::move(block)))
        EmptyBuffer(t);
    else
        CountLinesNotKept(LogCardFile::Kind::Trace, 1);
}

bool FlushTrace() {
    TraceState& t = T();
    std::lock_guard<std::recursive_mutex> guard(t.lock);
    const bool whole = FlushLocked(t);
    SyncLocked(t);
    return whole;
}

void CloseTraceFile() {
    TraceState& t = T();
    std::lock_guard<std::recursive_mutex> guard(t.lock);
    CloseLocked(t);
}

void CreateLogFolder() {
    CreateDirectory(kLogFolder, nullptr);  // an existing folder or a failure is not reported
}

int ProbeStorageCard() {
    WIN32_FIND_DATA data;
    HANDLE find = FindFirstFile(L"\\StorageCard\\*.*", &data);
    const int found = find != INVALID_HANDLE_VALUE ? 1 : 0;
    if (found)
        FindClose(find);
    TheLogState().StorageCardPresent.store(found);
    return found;
}

void OpenTraceFile() {
    TraceState& t = T();
    std::lock_guard<std::recursive_mutex> guard(t.lock);
    if (!TheLogState().StorageCardPresent.load(std::memory_order_relaxed) || IsOpen(t))
        return;
    SYSTEMTIME now;
    GetLocalTime(&now);
    TodayStamp(t.fileDate, now);
    char clock[8];
    FormatNarrow(clock, sizeof clock, "%02u%02u%02u", now.wHour, now.wMinute, now.wSecond);
    wchar_t name[128];
    FormatWide(name, 128, L"%ls\\Ostrel_%hs_%hs.log", kLogFolder, t.fileDate, clock);
    // Opened on the file layer's thread, which says on the terminal when the
    // file can neither be opened nor created and tries again with every block.
    // The version line comes first in the buffer, so the file's first block
    // carries it; the card writes it again as the file's header only where
    // that block was lost (the file could not be made yet).
    LogCardFile::Target target;
    target.path = name;
    target.kind = LogCardFile::Kind::Trace;
    target.header = std::string("\r\n") + GetTimestampText() + ": [Ostrel HMI Version: " + OSTREL_VERSION_TEXT + "]";
    t.card = LogCardFile::OpenLater(std::move(target));
    t.fileName = name;
    Trace("[Ostrel HMI Version: %s]", OSTREL_VERSION_TEXT);
}

int32_t GetFileAgeDays(const SYSTEMTIME& fileTime, const SYSTEMTIME& now) {
    FILETIME f{}, n{};
    if (!SystemTimeToFileTime(&fileTime, &f) || !SystemTimeToFileTime(&now, &n))
        return 0;  // not a calendar time: not old
    const uint64_t file = FileTimeToU64(f);
    const uint64_t current = FileTimeToU64(n);
    if (file > current)
        return 0;  // dated in the future (clock set back): not old
    return Days(current - file);
}

void CleanupOldFiles(LPCTSTR root) {
    if (!TheLogState().StorageCardPresent.load(std::memory_order_relaxed) || root == nullptr)
        return;
    const std::wstring folder = std::wstring(root) + L"\\LogFiles";
    const std::wstring pattern = folder + L"\\*.*";
    for (int pass = 0; pass < kCleanupPasses; ++pass) {
        WIN32_FIND_DATA data;
        HANDLE find = FindFirstFile(pattern.c_str(), &data);
        if (find != INVALID_HANDLE_VALUE) {
            SYSTEMTIME now;
            GetLocalTime(&now);
            do {
                const wchar_t* name = data.cFileName;
                if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || std::wcscmp(name, L".") == 0 ||
                    std::wcscmp(name, L"..") == 0 || std::wcscmp(name, L"FtpSrv.log") == 0)
                    continue;
                SYSTEMTIME c{};
                if (!LocalCreationTime(data, c))
                    continue;
                const std::wstring path = folder + L"\\" + name;
                const int32_t age = GetFileAgeDays(c, now);
                if (age > kMaxAgeDays) {
                    Trace(">>> Delete file %S (%04u-%02u-%02u %02u:%02u.%02u) %ld days", name, c.wYear, c.wMonth,
                          c.wDay, c.wHour, c.wMinute, c.wSecond, age);
                    DeleteFile(path.c_str());
                }
                if (ContainsLog(name) && age > kMaxAgeDays - pass) {
                    const int64_t size =
                        static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
                    Trace(">>> Delete BIG-file %S (%04u-%02u-%02u %02u:%02u.%02u) %ld days, size %I64d byte.", name,
                          c.wYear, c.wMonth, c.wDay, c.wHour, c.wMinute, c.wSecond, age, size);
                    DeleteFile(path.c_str());
                }
            } while (FindNextFile(find, &data));
            FindClose(find);
        }
        if (CardFreeBytes() >= kCleanupFreeTarget)
            break;
    }
}

// ---- for tests ------------------------------------------------------------------
void ResetTraceForTest() {
    TraceState& t = T();
    {
        std::lock_guard<std::recursive_mutex> guard(t.lock);
        t.card.reset();
        t.fileName.clear();
        t.fileDate[0] = '\0';
        EmptyBuffer(t);
        TheLogState().StorageCardPresent = 0;
        TheLogState().TraceOpenAllowed = 1;
    }
    // The file work still queued for the file dropped above (its open, a
    // retried open, its blocks) runs now, not later in the folder of the
    // test that comes next. Outside the trace's lock: that work may trace.
    WaitForFileSyncs();
    SetEndingForCard(false);
    TakeLinesNotKept(LogCardFile::Kind::Csv);
    TakeLinesNotKept(LogCardFile::Kind::Trace);
}

size_t TraceBufferedBytes() {
    TraceState& t = T();
    std::lock_guard<std::recursive_mutex> guard(t.lock);
    return t.used;
}

std::wstring TraceFileNameForTest() {
    TraceState& t = T();
    std::lock_guard<std::recursive_mutex> guard(t.lock);
    return t.fileName;
}
