#include "core/logcard.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>

#include "core/trace.h"
#include "platform/cp1252.h"
#include "platform/files.h"

namespace {

// By kind: the CSV logs' lines, the trace's.
std::atomic<std::size_t> g_linesNotKept[2] = {0, 0};
// By kind: the lines of the blocks handed to the card and not written yet.
std::atomic<std::size_t> g_linesWaiting[2] = {0, 0};
// At the end of the program: a block the card has no room for is not kept.
std::atomic<bool> g_ending{false};

std::size_t LinesOf(const std::string& block) {
    return std::max<std::size_t>(static_cast<std::size_t>(std::count(block.begin(), block.end(), '\n')), 1);
}
thread_local std::size_t t_blocksRefused = 0;
// The card took the last block written to it.
std::atomic<bool> g_cardTookLastBlock{true};

// How far back from its end a CSV file is searched for its last line end:
// far more than one line; a file without one in this reach is left as it is.
constexpr DWORD kTornSearchBytes = 65536;

std::string Narrow(const std::wstring& text) {
    return WideToCp1252(text);
}

}  // namespace

// ---- what could not be kept -------------------------------------------------------

void CountLinesNotKept(LogCardFile::Kind kind, const char* data, std::size_t n) {
    const std::size_t lines = static_cast<std::size_t>(std::count(data, data + n, '\n'));
    CountLinesNotKept(kind, std::max<std::size_t>(lines, 1));
}

void CountLinesNotKept(LogCardFile::Kind kind, std::size_t lines) {
    g_linesNotKept[static_cast<int>(kind)].fetch_add(lines, std::memory_order_relaxed);
}

std::size_t LinesNotKept(LogCardFile::Kind kind) {
    return g_linesNotKept[static_cast<int>(kind)].load(std::memory_order_relaxed);
}

std::size_t BlocksRefusedOnThisThread() {
    return t_blocksRefused;
}

bool CardHasCaughtUp() {
    return g_cardTookLastBlock.load(std::memory_order_relaxed) && FileWorkQueuedBytes() < FILE_WORK_BOUND_BYTES / 2;
}

std::size_t LinesWaitingForCard(LogCardFile::Kind kind) {
    return g_linesWaiting[static_cast<int>(kind)].load(std::memory_order_relaxed);
}

namespace {
std::mutex g_endLock;
std::chrono::steady_clock::time_point g_endDeadline{};  // none yet
}  // namespace

void SetEndingForCard(bool ending) {
    g_ending.store(ending, std::memory_order_relaxed);
    if (!ending) {
        std::lock_guard guard(g_endLock);
        g_endDeadline = {};
    }
}

std::chrono::steady_clock::time_point EndDeadlineForCard(std::chrono::milliseconds bound) {
    std::lock_guard guard(g_endLock);
    if (g_endDeadline == std::chrono::steady_clock::time_point{})
        g_endDeadline = std::chrono::steady_clock::now() + bound;
    return g_endDeadline;
}

bool EndingForCard() {
    return g_ending.load(std::memory_order_relaxed);
}

std::size_t TakeLinesNotKept(LogCardFile::Kind kind) {
    return g_linesNotKept[static_cast<int>(kind)].exchange(0, std::memory_order_relaxed);
}

// ---- the log's side -----------------------------------------------------------------

LogCardFile::LogCardFile(Target target) : m_Target(std::move(target)) {}

LogCardFile::~LogCardFile() {
    if (m_File != nullptr)
        CloseHandle(m_File);
}

std::shared_ptr<LogCardFile> LogCardFile::OpenLater(Target target) {
    auto file = std::make_shared<LogCardFile>(std::move(target));
    RunFileWorkLater([file] { file->OpenNow(); }, 0);
    return file;
}

bool LogCardFile::WriteLater(std::string block) {
    if (block.empty())
        return true;
    const std::size_t bytes = block.size();
    const std::size_t lines = LinesOf(block);
    std::atomic<std::size_t>& waiting = g_linesWaiting[static_cast<int>(m_Target.kind)];
    waiting.fetch_add(lines, std::memory_order_relaxed);
    const bool taken = RunFileWorkLater(
        [file = shared_from_this(), block = std::move(block), lines, &waiting] {
            file->WriteNow(block);
            waiting.fetch_sub(lines, std::memory_order_relaxed);
        },
        bytes);
    if (!taken) {
        waiting.fetch_sub(lines, std::memory_order_relaxed);
        ++t_blocksRefused;
    }
    return taken;
}

// A sync followed by another one of the same file is left to that one,
// which puts everything before it on the card too: a card that is behind
// spends its time on the lines, not on syncs asked again and again.
void LogCardFile::SyncLater() {
    m_nSyncsAsked.fetch_add(1, std::memory_order_relaxed);
    RunFileWorkLater(
        [file = shared_from_this()] {
            if (file->m_nSyncsAsked.fetch_sub(1, std::memory_order_relaxed) > 1)
                return;
            if (file->m_File != nullptr)
                FlushFileBuffers(file->m_File);
        },
        0);
}

void LogCardFile::CloseLater() {
    RunFileWorkLater(
        [file = shared_from_this()] {
            if (file->m_File != nullptr)
                CloseHandle(file->m_File);
            file->m_File = nullptr;
        },
        0);
}

// ---- the file layer's side ------------------------------------------------------------

void LogCardFile::OpenNow() {
    if (m_File != nullptr)
        return;
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    const wchar_t* path = m_Target.path.c_str();
    HANDLE h = CreateFile(path, GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING, 0, nullptr);
    bool created = false;
    if (h == INVALID_HANDLE_VALUE) {
        h = CreateFile(path, GENERIC_READ | GENERIC_WRITE, share, nullptr, CREATE_NEW, 0, nullptr);
        created = true;
    }
    if (h == INVALID_HANDLE_VALUE && m_bGone && GetLastError() == ERROR_PATH_NOT_FOUND) {
        // The folder of the file that went was removed too (or the card
        // changed for one without it): it is made again, on a card that is
        // there.
        const std::wstring& full = m_Target.path;
        const std::size_t slash = full.rfind(L'\\');
        if (slash != std::wstring::npos && slash > 0 && CreateDirectory(full.substr(0, slash).c_str(), nullptr))
            h = CreateFile(path, GENERIC_READ | GENERIC_WRITE, share, nullptr, CREATE_NEW, 0, nullptr);
    }
    if (h == INVALID_HANDLE_VALUE) {
        if (!m_bOpenFailTraced) {
            m_bOpenFailTraced = true;
            if (m_Target.kind == Kind::Trace)
                std::fprintf(stderr, "[Trace][OPEN_FAILED][%s]\n", Narrow(m_Target.path).c_str());
            else
                TraceInst("[CLogBase::OpenNow][%s][%S]-->[%S][UNABLE_TO_OPEN_FILE]", m_Target.logId,
                          m_Target.namePart.c_str(), m_Target.dateStamp.c_str(), path);
        }
        return;
    }
    m_bOpenFailTraced = false;
    m_bGone = false;
    m_File = h;
    if (m_Target.kind == Kind::Trace) {
        DWORD high = 0;
        const DWORD size = created ? 0 : GetFileSize(m_File, &high);
        SetFilePointer(m_File, 0, nullptr, FILE_END);
        // The header waits for the first block, which carries it unless a
        // block before it was lost.
        m_bHeaderPending = size == 0 && high == 0;
        return;
    }
    DWORD size = 0;
    if (!created) {
        DWORD high = 0;
        size = GetFileSize(m_File, &high);
        if (high != 0 || size == INVALID_FILE_SIZE) {
            size = 1;  // past 4 GB (or unknown): continued as it is
        } else if (size > 0) {
            CutTornTail(size);
            size = GetFileSize(m_File, &high);
        }
    }
    SetFilePointer(m_File, 0, nullptr, FILE_END);
    m_bHeaderPending = size == 0;
    if (m_bHeaderPending)
        WriteHeaderNow();
}

// A last line that does not end with CR LF was torn by an earlier run that
// ended while it wrote. The fragment is never closed into a record: it is
// kept in the side file and the file is cut back to its last line end (the
// one change in place: only the torn bytes go). A line that lacks only its
// LF is whole and gets it.
void LogCardFile::CutTornTail(DWORD size) {
    const DWORD reach = std::min(size, kTornSearchBytes);
    std::string tail(reach, '\0');
    SetFilePointer(m_File, static_cast<LONG>(size - reach), nullptr, FILE_BEGIN);
    DWORD got = 0;
    if (!ReadFile(m_File, tail.data(), reach, &got, nullptr) || got != reach)
        return;
    if (tail.back() == '\n')
        return;
    if (tail.back() == '\r') {
        SetFilePointer(m_File, 0, nullptr, FILE_END);
        WriteWhole("\n", 1);
        return;
    }
    const std::size_t end = tail.rfind("\r\n");
    if (end == std::string::npos && reach < size) {
        TraceInst("[CLogBase::OpenNow][%S][NO_LINE_END_IN_REACH]", m_Target.logId, m_Target.path.c_str());
        return;
    }
    const std::size_t keep = end == std::string::npos ? 0 : end + 2;
    const std::string fragment = tail.substr(keep);
    const DWORD cut = size - reach + static_cast<DWORD>(keep);

    // The fragment goes aside first, on the card, so that no byte of it is
    // lost when the program ends between the two steps.
    const std::wstring aside = m_Target.path + LOG_TORN_SUFFIX;
    bool kept = false;
    HANDLE side = CreateFile(aside.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr);
    if (side != INVALID_HANDLE_VALUE) {
        SetFilePointer(side, 0, nullptr, FILE_END);
        const std::string record = fragment + "\r\n";
        DWORD written = 0;
        kept = WriteFile(side, record.data(), static_cast<DWORD>(record.size()), &written, nullptr) &&
               written == record.size() && FlushFileBuffers(side);
        CloseHandle(side);
    }
    SetFilePointer(m_File, static_cast<LONG>(cut), nullptr, FILE_BEGIN);
    if (!SetEndOfFile(m_File)) {
        TraceInst("[CLogBase::OpenNow][%S][TORN_LAST_LINE_NOT_CUT]", m_Target.logId, m_Target.path.c_str());
        return;
    }
    FlushFileBuffers(m_File);
    if (kept)
        TraceInst("[CLogBase::OpenNow][%S][TORN_LAST_LINE_MOVED][%u BYTES]-->[%S]", m_Target.logId,
                  m_Target.path.c_str(), static_cast<unsigned>(fragment.size()), aside.c_str());
    else
        TraceInst("[CLogBase::OpenNow][%S][TORN_LAST_LINE_DROPPED][%u BYTES][%s]", m_Target.logId,
                  m_Target.path.c_str(), static_cast<unsigned>(fragment.size()), fragment.c_str());
}

bool LogCardFile::WriteHeaderNow() {
    if (!m_bHeaderPending)
        return true;
    if (m_Target.header.empty() || WriteWhole(m_Target.header.data(), m_Target.header.size()))
        m_bHeaderPending = false;
    return !m_bHeaderPending;
}

// All n bytes, or none: a write cut short is taken back to where it began,
// so that no line is left torn in the file when the card is full.
bool LogCardFile::WriteWhole(const char* data, std::size_t n) {
    LONG high = 0;
    const DWORD low = SetFilePointer(m_File, 0, &high, FILE_CURRENT);
    bool ok = low != INVALID_SET_FILE_POINTER || GetLastError() == ERROR_SUCCESS;
    const bool known = ok;
    while (ok && n > 0) {
        const DWORD chunk = n > 0x40000000u ? 0x40000000u : static_cast<DWORD>(n);
        DWORD written = 0;
        ok = WriteFile(m_File, data, chunk, &written, nullptr) && written > 0;
        data += written;
        n -= written;
    }
    if (!ok && known) {
        SetFilePointer(m_File, static_cast<LONG>(low), &high, FILE_BEGIN);
        SetEndOfFile(m_File);
    }
    return ok;
}

// The open file is no longer the one at its path: it was removed (by hand,
// by the FTP server's DELE), renamed, its folder was removed and made again
// or the card changed. What comes now would go into a file nobody finds, so
// the file is closed and made again at its path with its header; said once.
void LogCardFile::FollowPathNow() {
    if (m_File == nullptr || FileStillAtItsPath(m_File))
        return;
    CloseHandle(m_File);
    m_File = nullptr;
    m_bHeaderOwed = true;
    m_bGone = true;
    if (m_Target.kind == Kind::Trace)
        Trace("[Trace][FILE_GONE][%S][MADE_AGAIN]", m_Target.path.c_str());
    else
        TraceInst("[CLogBase::WriteNow][%s][%S]-->[%S][FILE_GONE][MADE_AGAIN]", m_Target.logId,
                  m_Target.namePart.c_str(), m_Target.dateStamp.c_str(), m_Target.path.c_str());
}

bool LogCardFile::WriteNow(const std::string& block) {
    FollowPathNow();
    if (m_File == nullptr)
        OpenNow();  // a file that could not be opened is tried again with every block
    const bool empty = m_File == nullptr || m_bHeaderPending;  // the file holds nothing yet
    if (m_Target.kind == Kind::Trace && m_File != nullptr && !m_bHeaderOwed)
        m_bHeaderPending = false;  // the trace's first block begins with its header line
    const bool ok = m_File != nullptr && WriteHeaderNow() && WriteWhole(block.data(), block.size());
    g_cardTookLastBlock.store(ok, std::memory_order_relaxed);
    if (ok) {
        m_bWriteFailTraced = false;
        m_bHeaderOwed = false;
        return true;
    }
    if (empty && m_Target.kind == Kind::Trace) {
        // Nothing of it reached the file: the header goes before the next block.
        m_bHeaderOwed = true;
        m_bHeaderPending = m_File != nullptr;
    }
    CountLinesNotKept(m_Target.kind, block.data(), block.size());
    if (m_File != nullptr && !m_bWriteFailTraced && m_Target.kind == Kind::Csv) {
        m_bWriteFailTraced = true;
        TraceInst("[CLogBase::WriteFile][%S][WRITE_FAILED]", m_Target.logId, m_Target.path.c_str());
    }
    return false;
}
