// The card side of a CSV log or of the trace: its file opened, continued,
// written and synced on the file layer's own thread, in the order the log
// asked, so that no thread that writes a line (the poll thread, the screens)
// waits for the storage card.
//
// A log hands over whole blocks of lines. The blocks waiting for the card are
// bounded (FILE_WORK_BOUND_BYTES in all); a block past the bound is refused
// and stays with the log. What the panel could not keep (a refused line, a
// block the card did not take) is counted; the logs say it once, in the
// trace and in the system log, when the card has caught up again.
//
// A file that is no longer at its path when a block comes (removed, renamed,
// its folder removed and made again, another card) is made again there, with
// its header, its folder too if that went with it, and the block goes into
// it; traced once.
//
// On the card every block lands whole or not at all: a write cut short (a
// full card) is taken back to where it began. A CSV file that holds no header
// yet gets it before its first line, whenever the card takes it. An existing
// CSV file whose last line was torn (a run killed while it wrote) has that
// fragment taken out before anything is appended: it goes to a side file
// "<file>.torn" and the file is cut back to its last whole line.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/types.h"

// The side file of a log's torn last lines: the log's name with this added.
constexpr wchar_t LOG_TORN_SUFFIX[] = L".torn";

class LogCardFile : public std::enable_shared_from_this<LogCardFile> {
public:
    enum class Kind { Csv, Trace };
    struct Target {
        std::wstring path;   // panel path
        std::string header;  // narrow; written into a file that holds nothing yet
        Kind kind = Kind::Csv;
        uint16_t logId = 0;      // the instance of its trace lines
        std::string namePart;    // of a CSV log, for its trace lines
        std::wstring dateStamp;  // likewise
    };

    // A file whose open is handed to the file layer's thread; the handle is
    // the log's from now on, also while the card is still behind.
    static std::shared_ptr<LogCardFile> OpenLater(Target target);
    explicit LogCardFile(Target target);
    ~LogCardFile();
    LogCardFile(const LogCardFile&) = delete;
    LogCardFile& operator=(const LogCardFile&) = delete;

    // Hands a block of lines to the card; false when the card is behind by
    // the bound (the block is not taken). Never waits.
    bool WriteLater(std::string block);
    // A sync of what was handed over before; always taken.
    void SyncLater();
    // The file is closed after everything handed over before.
    void CloseLater();

private:
    // On the file layer's thread.
    void OpenNow();
    void FollowPathNow();
    bool WriteHeaderNow();
    bool WriteWhole(const char* data, std::size_t n);
    bool WriteNow(const std::string& block);  // false: not kept
    void CutTornTail(DWORD size);

    const Target m_Target;
    std::atomic<int> m_nSyncsAsked{0};  // handed over and not begun
    HANDLE m_File = nullptr;            // null while not open (the file layer's thread alone)
    bool m_bHeaderPending = false;
    // The trace's next block does not carry its header line: a block was lost
    // while the file held nothing, or the file was made again.
    bool m_bHeaderOwed = false;
    bool m_bGone = false;  // the file went from its path: made again, folder included
    bool m_bOpenFailTraced = false;
    bool m_bWriteFailTraced = false;
};

// ---- what could not be kept -----------------------------------------------------

// Counts the lines of a block of a CSV log or of the trace that was not kept
// (at least one).
void CountLinesNotKept(LogCardFile::Kind kind, const char* data, std::size_t n);
void CountLinesNotKept(LogCardFile::Kind kind, std::size_t lines);
// The lines counted and not said yet; Take also sets the count back to 0.
std::size_t LinesNotKept(LogCardFile::Kind kind);
std::size_t TakeLinesNotKept(LogCardFile::Kind kind);
// The lines of the blocks handed to the card that it has not written yet.
std::size_t LinesWaitingForCard(LogCardFile::Kind kind);
// Set once the end of the program has waited for the card as long as it
// may: a log's block the card has no room for is counted as not kept at
// once, and its buffer emptied, instead of waiting in the buffer.
// Set back (tests), it also forgets the end's deadline.
void SetEndingForCard(bool ending);
bool EndingForCard();
// The end's one deadline for the card, fixed by the first call: bound from
// then on.
std::chrono::steady_clock::time_point EndDeadlineForCard(std::chrono::milliseconds bound);
// How many blocks WriteLater refused on the calling thread so far.
std::size_t BlocksRefusedOnThisThread();
// Whether the card has caught up: it took the last block written to it, and
// less than half the file layer's bound is waiting.
bool CardHasCaughtUp();
