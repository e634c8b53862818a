// The named mutex that keeps a program to one instance: an flock on
// <root>/.run/<name>.lock (folder mode 0700, descriptor close-on-exec). The
// lock ends with its handle or with the process.
#pragma once

#include <string>

#include "platform/types.h"

// Like the system's named mutex: returns a handle (close it with
// CloseHandle); GetLastError is ERROR_ALREADY_EXISTS when another holder (in
// this or another process) has the name. Null when the lock file cannot be
// made. A null name gives an unnamed handle that never conflicts.
HANDLE CreateMutex(void* security, BOOL initialOwner, LPCTSTR name);

// The lock-file name for a mutex name: letters, digits, '.', '-' and '_'
// kept, everything else '_' ("Ostrel Manager" -> "Ostrel_Manager.lock").
std::string InstanceLockFileName(LPCTSTR name);
