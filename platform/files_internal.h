// What the panel's file calls share: the calling thread's last error, the
// resolution of panel paths, file times, whole writes, folder flushes and
// the object behind an open file's handle.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

#include "platform/files.h"

namespace files_internal {

// Sets the calling thread's last error; returns FALSE.
BOOL Fail(DWORD err);
// Fail with the code of errno.
BOOL FailErrno();
// The host path of a panel path; false (with the last error set) when it is
// empty or lies outside the root.
bool Resolve(LPCTSTR path, std::string& host);

FILETIME UnixToFileTime(std::int64_t sec, std::int64_t nsec, std::int64_t shiftMs);
timespec FileTimeToUnix(const FILETIME& ft);

struct Times {
    FILETIME creation, access, write;
    ULONGLONG size;
    bool dir;
    mode_t mode;
};

// The times, size, kind and mode of a file (statx: the creation time where
// the file system keeps one, else the last-write time).
bool StatTimes(int dirfd, const char* path, int flags, Times& t);

// Writes all n bytes, resuming after interrupts.
bool WriteAll(int fd, const void* data, std::size_t n);

std::string ParentOf(const std::string& host);
// True when the folder of host does not exist.
bool ParentMissing(const std::string& host);

// Flushes a folder's entries to the medium.
void FsyncFolder(const std::string& dir);
// fsync of fd, the file or folder at host, after the tests' hook of a slow
// medium; 0 or -1 with errno as fsync gives.
int Fsync(int fd, const std::string& host, bool folder);
// The tests' hook of a slow or full medium before a write of bytes to host:
// 0, or the errno value the write fails with.
int BeforeWrite(const std::string& host, std::size_t bytes);
// The tests' hook of a medium slow to read, before a whole-file read of host.
void BeforeRead(const std::string& host);
// Tells the sync observer (tests) that host reached the medium.
void Synced(const std::string& host, bool folder);

// A temporary name beside host, unique in the process: "<host>.tmp<pid>_<n>".
std::string NextTempName(const std::string& host);

class FileObject final : public HandleObject {
public:
    FileObject(int fd, std::string host) : fd(fd), host(std::move(host)) {}
    ~FileObject() override {
        if (fd >= 0)
            ::close(fd);
    }
    int fd;
    const std::string host;
};

// The open file behind h; null (last error: invalid handle) for anything else.
std::shared_ptr<FileObject> FileOf(HANDLE h);
// Puts what was written to an open file on the medium (FlushFileBuffers).
BOOL SyncOpenFile(const FileObject& f);

}  // namespace files_internal
