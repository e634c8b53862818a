// Starting programs and finding the panel's windows across processes.
#pragma once

#include <string>
#include <vector>

#include "platform/types.h"

constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOW = 5;

// Starts the program the Windows path names, with no arguments (posix_spawn).
// The child inherits the environment, with OSTREL_ROOT set to this panel
// root and OSTREL_SHOW to the show command (0 hidden). The child is reaped in
// the background; no handle is kept. FALSE when the file cannot be started.
// The id of this process.
DWORD GetCurrentProcessId();
// Names the calling thread for the system's tools (ps, top, /proc/<pid>/task
// and the idle benchmark): at most 15 characters are kept.
void SetThreadName(const char* name);
// Keeps the calling thread, and every thread it starts from then on, on the
// processor it runs on now. The panel's work is periodic and small: on one
// processor the 10 ms wake-ups of its threads come together, where spread
// over several processors each wakes one of its own, at about twice the
// cost. False when the system refuses (the threads then run anywhere).
bool KeepOnOneProcessor();

BOOL SpawnProgram(LPCTSTR path, int showCmd, DWORD* pid = nullptr);
// The command that starts the program file at a host path: the file itself,
// or, when OSTREL_EMULATOR names an emulator (qemu-user, for a build of
// another processor where the system has no binfmt handler) and the file is
// a compiled program, the emulator with the file. Scripts run as they are.
// Every start of a program of the panel goes through it.
std::vector<std::string> ProgramCommand(const std::string& hostPath);
// The show command this process was started with (OSTREL_SHOW; default 1).
int GetStartupShowCommand();
// True while a program that SpawnProgram of this process started (its
// process id) has not ended. Only this process's own children count, so a
// reused process id never reads as running.
bool IsStartedProgramRunning(DWORD pid);

// The table of shown top-level windows in <root>/.run/windows/: one entry per
// window holding its process id and title. Entries of ended processes are
// ignored (and removed when found).
// Adds an entry for a window of this process; returns its id (0 on failure).
int PublishWindowTitle(LPCTSTR title);
// Changes the title of an entry.
bool RetitleWindow(int id, LPCTSTR title);
void WithdrawWindowTitle(int id);
// True when a live process shows a window with exactly this title.
bool FindWindowTitle(LPCTSTR title, DWORD* pid = nullptr);
