// How the companion programs start another program: a plain start without
// arguments, guarded by a look-up of the target's window title.
#pragma once

#include <functional>
#include <vector>

#include "platform/cstring.h"
#include "platform/types.h"

enum class StartResult {
    Started,
    WindowShown,    // a window with the title is shown: nothing done
    StillStarting,  // the copy started for this title still runs: nothing done
    Failed,         // the file could not be started
};

// Starts the program at path with the show command (0 hidden, 1 normal)
// unless a top-level window titled title is shown on the panel, or a
// program this process started under the same title still runs (it may not
// have shown its window yet). Nothing waits for the program. pid, when
// given, receives the process id of a program started.
StartResult StartProgram(LPCTSTR title, LPCTSTR path, int showCommand, DWORD* pid = nullptr);

// The starts this process made, in order (title, path and show command).
struct StartRecord {
    CString title;
    CString path;
    int showCommand = 0;
    DWORD pid = 0;
};
std::vector<StartRecord> StartsMade();
// For tests: called on the starting thread after each program StartProgram
// started, before StartProgram returns (nullptr for none). It shows what a
// caller has in place while its program already runs.
void SetProgramStartObserver(std::function<void(const StartRecord&)> observer);

// True when a file or folder of exactly this path exists (a directory search
// for the path itself).
bool PanelEntryExists(LPCTSTR path);
// True when the folder pattern ("\HardDisk\*.*") matches any entry.
bool PanelPatternMatches(LPCTSTR pattern);
