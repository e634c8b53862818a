// CSV action and data logs: one file per log and day in "\StorageCard\LogFiles",
// appended through a memory buffer that the log's owner provides, with a ring of
// the last ten lines for the screens, a day change that writes a stored
// end-of-day line into the old file, and lines kept aside while a log has no
// name or its owner has logging disabled.
//
// Every operation on any log runs under one process-wide recursive lock
// (LogLock): a device line reaches the system log, and the end-of-day line is
// written, while the lock is held. The card's opens, writes, syncs and moves
// run on the file layer's own thread in the order asked (core/logcard.h):
// no operation here waits for the card.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/productid.h"
#include "core/trace.h"
#include "platform/types.h"

class LogCardFile;

constexpr int LOG_RECENT_LINES = 10;
constexpr int LOG_RECENT_CHARS = 128;  // with the terminator
constexpr int LOG_NAME_PART_CHARS = 127;

constexpr int SYSTEM_LOG_BUFFER_SIZE = 32768;
constexpr int ACTION_LOG_BUFFER_SIZE = 8192;
constexpr int DATA_LOG_BUFFER_SIZE = 1024;
constexpr uint16_t LOG_ID_NONE = 255;
constexpr uint16_t SYSTEM_LOG_INSTANCE = 99;

// Kept-aside text of a log without a buffer is bounded by this many characters;
// with a buffer, by the buffer's size.
constexpr size_t LOG_KEPT_ASIDE_DEFAULT_BOUND = 8192;

extern const wchar_t ActionCsvHeaderSemicolon[];
extern const wchar_t ActionCsvHeaderComma[];

std::recursive_mutex& LogLock();

class CLogBase {
public:
    CLogBase();
    ~CLogBase();
    CLogBase(const CLogBase&) = delete;
    CLogBase& operator=(const CLogBase&) = delete;

    // Owner's buffer, its size and logging switch (none: always enabled).
    void SetBuffer(uint8_t* buffer, int32_t size, const int* enableFlag);
    void SetBuffer(uint8_t* buffer, int32_t size, const std::atomic<int>* enableFlag);

    void SetName(const char* name, uint8_t type, unsigned instance);
    void SetHeader(LPCTSTR text);
    void SetEndOfDayLine(LPCTSTR text);
    bool IsEndOfDayLineEmpty() const;

    void WriteLine(LPCTSTR text);
    void WriteLineEx(LPCTSTR text, CLogBase* alsoLog);
    void Open();
    void Close();  // flushes and syncs the file first
    // The buffer to the card, and a sync after it. False when the card is
    // behind by the file layer's bound: the buffer keeps its lines.
    bool FlushBuffer();
    // FlushBuffer of this log and of the system log.
    bool Flush();
    int Rename(const char* name, uint8_t type, unsigned instance);
    int RenameIfDated(const char* name, uint8_t type, unsigned instance, unsigned oldInstance);

    void PushRecentLine(LPCTSTR text);
    void AddRecentLine(LPCTSTR text);
    void ClearRecentLines();
    int GetRecentIndex() const;
    // The line in slot 0-9 (a copy, safe against a concurrent push); none else.
    std::optional<std::wstring> GetRecentLine(int i) const;

    void BeginBrowse() {}
    void EndBrowse() {}
    int GetNrOfPages() const { return 1; }
    void ScanFileDates() {}
    void GetFileDate(int index, int& year, int& month, int& day) const;
    int GetNrOfFileDates() const { return 0; }

    // The file-name part of a log (device names cleaned of path characters).
    static std::string BuildFileName(const char* name, uint8_t type, unsigned instance);

    // State for the screens and tests.
    uint16_t GetLogId() const;
    bool IsNamed() const;
    bool IsOpen() const;
    std::string GetNamePart() const;
    std::wstring GetDateStamp() const;
    std::wstring GetFilePath() const;  // panel path of the current file
    size_t GetKeptAsideChars() const;

protected:
    void InitLog(unsigned instance, uint16_t idOffset, const wchar_t* extension);

private:
    bool Enabled() const;
    void KeepAside(std::wstring text);
    bool DayChange(const std::wstring& today);
    void WriteText(const std::wstring& text);
    void WriteToBuffer(const std::string& text);
    bool WriteOutBuffer();  // the buffer to the card, without a sync
    static void SayLinesNotKept();
    void SyncFile();
    void OpenNow();
    void CloseFile();
    std::wstring BuildPath(const std::string& namePart, const std::wstring& stamp) const;

    int32_t m_nRecentIndex = 0;
    // Made with the first line: a log that never gets one (most of the
    // port devices' while nothing is connected) keeps none. The lines are
    // kept in 16-bit wide characters (UTF-16), the panel's own, so that the
    // 66 rings of an installation take half the room of wchar_t's.
    using RecentLines = std::array<std::array<char16_t, LOG_RECENT_CHARS>, LOG_RECENT_LINES>;
    std::unique_ptr<RecentLines> m_pRecentLines;
    uint16_t m_nLogId = LOG_ID_NONE;
    std::wstring m_Extension;
    std::shared_ptr<LogCardFile> m_Card;  // null while closed
    std::string m_NamePart;
    std::wstring m_DateStamp;
    uint8_t* m_pBuffer = nullptr;
    int32_t m_nBufferSize = 0;
    size_t m_nBufferUsed = 0;
    bool m_bNamed = false;
    std::wstring m_Header;
    std::wstring m_EndOfDayLine;
    const int* m_pEnable = nullptr;
    const std::atomic<int>* m_pEnableAtomic = nullptr;
    std::deque<std::wstring> m_KeptAside;
    size_t m_nKeptAsideChars = 0;
    bool m_bKeptAsideOverflowTraced = false;
    bool m_bUnsynced = false;  // handed to the card since its last sync was asked
};

class CActionLog : public CLogBase {
public:
    CActionLog();  // the first one constructed becomes SystemLog
    ~CActionLog();
    void Init(unsigned instance, uint8_t* buffer, int32_t size, const int* enableFlag);
    void Init(unsigned instance, uint8_t* buffer, int32_t size, const std::atomic<int>* enableFlag);
};

class CDataLog : public CLogBase {
public:
    void Init(unsigned instance, uint8_t* buffer, int32_t size, const int* enableFlag);
    void Init(unsigned instance, uint8_t* buffer, int32_t size, const std::atomic<int>* enableFlag);
};

// The system log is TheLogState().SystemLog (core/trace.h).

void SetDefaultCsvHeader(LPCTSTR text);
std::wstring GetDefaultCsvHeader();
// The header the application sets: comma form for DateFormat 1, else semicolon.
// Called after the settings were read.
void ChooseDefaultCsvHeader();

// The application's start and end of the system log: Init with instance 99, the
// buffer of SYSTEM_LOG_BUFFER_SIZE bytes and no enable flag, the default header,
// the name "System" of type 0x71, then Open. StopSystemLog closes it.
void StartSystemLog(CActionLog& log, uint8_t* buffer);
void StopSystemLog(CActionLog& log);

// For a thread that may wait for the card (the log export, "Save data &
// shutdown", the end of the program): the logs that flushOthers flushes (the
// devices'), the system log and the trace reach the card, whole; a buffer the
// card had no room for is handed over again once the card has caught up.
// Returns when everything is on the card.
void WaitForLogsOnCard(const std::function<void()>& flushOthers);

// The end of the program ("Save data & shutdown", an end signal) waits for
// the card this long at most, all its waits together: well inside the grace
// a service manager or a launcher gives before it kills.
constexpr int END_CARD_WAIT_MS = 5000;
// WaitForLogsOnCard for the end: until END_CARD_WAIT_MS after the end's
// first wait at most. True when everything reached the card; once the time
// is up, a log's buffer the card has no room for is counted as not kept.
bool WaitForLogsOnCardAtEnd(const std::function<void()>& flushOthers);
// The program's last call (its logs closed): the end's wait for what is still
// handed over, then the lines that did not reach the card, counted, said on
// the standard error and kept for the next start's trace.
void FinishLogsOnCard();
// At a start, once the trace is open: what the last run could not keep.
void TraceLinesNotKeptByLastRun();
