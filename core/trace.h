// The debug trace: one text file per run and per day in
// "\StorageCard\LogFiles", written through a 32,768-byte buffer whose blocks
// the file layer's own thread puts on the card (core/logcard.h). Every
// thread traces; one process-wide recursive lock keeps lines whole and in
// order.
//
// Formats are narrow printf formats checked while compiling (platform/format.h):
// %s narrow, %S wide, `l` 32 bits, %I64d 64 bits. Text from outside always goes
// in as an argument.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/clock.h"
#include "platform/format.h"
#include "platform/types.h"

class CLogBase;

// The state the trace and the logs share: whether the card is there, whether
// the trace file may be opened, and the system log. The process has one,
// reached through TheLogState().
struct LogState {
    // Set once by the start-up probe; 0 disables the trace, the CSV logs and
    // the clean-up.
    std::atomic<int> StorageCardPresent{0};
    // The trace file may be opened (set before the start-up opens it, cleared
    // after the final close).
    std::atomic<int> TraceOpenAllowed{1};
    // The system log: the first CActionLog constructed (none before; cleared
    // when that log is destroyed).
    std::atomic<CLogBase*> SystemLog{nullptr};
};

namespace tracedetail {
extern LogState g_logState;
}
constexpr LogState& TheLogState() {
    return tracedetail::g_logState;
}

constexpr size_t TRACE_BUFFER_SIZE = 32768;
constexpr size_t TRACE_MAX_TEXT = 1535;  // longer formatted text is cut
constexpr size_t TRACE_MAX_PREFIX = 48;
// The program's version text, traced as the first line of every trace file.
constexpr char OSTREL_VERSION_TEXT[] = "V1.4.7";

namespace tracedetail {
void TraceArgs(bool withInstance, uint16_t instance, const char* fmt, const fmtdetail::Arg* args, size_t count);
}

// Whether a trace line written now reaches the trace file: not before the
// start-up's card probe, nor without a card. A line said once per process
// is marked as said only when it was written.
inline bool TraceReachesFile() {
    return TheLogState().StorageCardPresent.load(std::memory_order_relaxed) != 0;
}

template <class... Args> void Trace(NarrowFormat<Args...> fmt, const Args&... args) {
    if (!TheLogState().StorageCardPresent.load(std::memory_order_relaxed))
        return;
    const fmtdetail::Arg a[] = {fmtdetail::MakeArg(args)..., fmtdetail::Arg()};
    tracedetail::TraceArgs(false, 0, fmt.str, a, sizeof...(Args));
}

template <class... Args> void TraceInst(NarrowFormat<Args...> fmt, uint16_t instance, const Args&... args) {
    if (!TheLogState().StorageCardPresent.load(std::memory_order_relaxed))
        return;
    const fmtdetail::Arg a[] = {fmtdetail::MakeArg(args)..., fmtdetail::Arg()};
    tracedetail::TraceArgs(true, instance, fmt.str, a, sizeof...(Args));
}

// "DD-MM-YYYY HH:MM:SS.hh" of now, and its date and time parts; each in a
// static buffer of its own, valid until the next call.
const char* GetTimestampText();
const char* GetDateStampText();
const char* GetTimeStampText();

// The buffer to the card; false when the card is behind by the file layer's
// bound (the buffer keeps its lines).
bool FlushTrace();
void CreateLogFolder();
// Lists "\StorageCard\*.*": sets StorageCardPresent and returns it. The caller
// raises its missing-card popup on 0.
int ProbeStorageCard();
void OpenTraceFile();
void CloseTraceFile();
// Deletes old files in <root>\LogFiles (root without a trailing backslash).
void CleanupOldFiles(LPCTSTR root);
// Whole days from `fileTime` to `now`; a file time later than now counts as 0.
int32_t GetFileAgeDays(const SYSTEMTIME& fileTime, const SYSTEMTIME& now);

// ---- for tests and the benchmark ---------------------------------------------
// The trace state back to program start: file closed, buffer empty, flags as
// the program starts (StorageCardPresent 0, TraceOpenAllowed 1).
void ResetTraceForTest();
// Bytes waiting in the buffer.
size_t TraceBufferedBytes();
// The name of the open trace file (empty while closed).
std::wstring TraceFileNameForTest();
