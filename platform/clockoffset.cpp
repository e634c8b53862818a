// The panel clock's offset from the host clock, kept in a file of the panel:
// where the process may not set the system clock, the time the operator set
// is an offset, and a restart of the program reads it again. The file is one
// line, the offset in milliseconds; it is written as every settings file is,
// through the file layer's thread, so that the screen that set the clock
// never waits for the storage.
#include <charconv>
#include <mutex>
#include <string>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace {

// About 28 000 years either way: more than any two valid dates lie apart.
constexpr std::int64_t kMaxOffsetMs = 900'000'000'000'000LL;
// A longer file is no offset file.
constexpr std::size_t kMaxFile = 64;

std::mutex g_pathLock;
std::wstring g_path;  // under g_pathLock; empty: the offset is not kept

void WriteOffset(std::int64_t offsetMs) {
    std::wstring path;
    {
        std::lock_guard guard(g_pathLock);
        path = g_path;
    }
    if (path.empty())
        return;
    std::string text = ClockOffsetText(offsetMs);
    const std::size_t bytes = text.size();
    RunFileWorkLater(
        [path = std::move(path), text = std::move(text)] {
            std::wstring folder, name;
            SplitPanelPath(path.c_str(), folder, name);
            CreateDirectory(folder.c_str(), nullptr);  // an existing folder is no error
            WriteFileAtomic(path.c_str(), text.data(), text.size());
        },
        bytes);
}

}  // namespace

std::string ClockOffsetText(std::int64_t offsetMs) {
    return std::to_string(offsetMs) + "\r\n";
}

bool ParseClockOffsetText(std::string_view text, std::int64_t& offsetMs) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.remove_suffix(1);
    if (text.empty() || text.front() == '+')
        return false;
    std::int64_t v = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (error != std::errc() || end != text.data() + text.size() || v > kMaxOffsetMs || v < -kMaxOffsetMs)
        return false;
    offsetMs = v;
    return true;
}

void KeepClockOffsetIn(LPCTSTR path) {
    std::int64_t offsetMs = 0;
    std::string text;
    if (path != nullptr && ReadWholeFile(path, text, kMaxFile) && !ParseClockOffsetText(text, offsetMs))
        offsetMs = 0;
    SetClockOffsetMs(offsetMs);
    {
        std::lock_guard guard(g_pathLock);
        g_path = path != nullptr ? path : L"";
    }
    SetClockOffsetSink(path != nullptr ? WriteOffset : nullptr);
}
