/*
 * Starts programs so that one window title has at most one start in flight, and keeps a list of
 * the starts made. StartProgram checks for the window first, then for its own earlier process, and
 * spawns last; the title map, the start list and the observer share one lock. The path checks need
 * no lock and only ask a directory search.
 */
#include "startup/frame/programstart.h"

#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/ui/window.h"

namespace {

std::mutex g_lock;
std::map<std::wstring, DWORD> g_startedByTitle;      // under g_lock
std::vector<StartRecord> g_starts;                   // under g_lock
std::function<void(const StartRecord&)> g_observer;  // under g_lock

}  // namespace

StartResult StartProgram(LPCTSTR title, LPCTSTR path, int showCommand, DWORD* pidOut) {
    const std::wstring key = title ? title : L"";
    std::function<void(const StartRecord&)> observer;
    StartRecord record;
    {
        // One start at a time, so that two callers (a worker and a button)
        // never both start the same program.
        std::lock_guard<std::mutex> lock(g_lock);
        if (::FindWindow(nullptr, key.c_str()))
            return StartResult::WindowShown;
        // An entry whose process has ended does not block: the new start overwrites its pid below.
        if (auto it = g_startedByTitle.find(key); it != g_startedByTitle.end() && IsStartedProgramRunning(it->second))
            return StartResult::StillStarting;
        DWORD pid = 0;
        if (!SpawnProgram(path, showCommand, &pid))
            return StartResult::Failed;
        g_startedByTitle[key] = pid;
        record = StartRecord{CString(key), CString(path), showCommand, pid};
        g_starts.push_back(record);
        observer = g_observer;
    }
    // Called on a copy after the lock is released: g_lock is not recursive, so an observer that
    // calls StartsMade or StartProgram would otherwise deadlock.
    if (observer)
        observer(record);
    if (pidOut)
        *pidOut = record.pid;
    return StartResult::Started;
}

void SetProgramStartObserver(std::function<void(const StartRecord&)> observer) {
    std::lock_guard<std::mutex> lock(g_lock);
    g_observer = std::move(observer);
}

std::vector<StartRecord> StartsMade() {
    std::lock_guard<std::mutex> lock(g_lock);
    return g_starts;
}

bool PanelPatternMatches(LPCTSTR pattern) {
    WIN32_FIND_DATA data;
    HANDLE h = FindFirstFile(pattern, &data);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    FindClose(h);
    return true;
}

bool PanelEntryExists(LPCTSTR path) {
    return PanelPatternMatches(path);
}
