// Calls on open files: create or open, read, write, seek, size, flush and
// times.
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files_internal.h"

using namespace files_internal;

// Maps access and disposition to open flags and wraps the descriptor in a registered FileObject,
// which also keeps the host path for later calls. Share mode, security, flags and template are
// ignored.
HANDLE CreateFile(LPCTSTR path, DWORD access, DWORD /*share*/, void* /*security*/, DWORD disposition, DWORD /*flags*/,
                  HANDLE /*templateFile*/) {
    std::string host;
    if (!Resolve(path, host))
        return INVALID_HANDLE_VALUE;
    int flags = O_CLOEXEC;
    const bool rd = access & GENERIC_READ, wr = access & GENERIC_WRITE;
    flags |= rd && wr ? O_RDWR : wr ? O_WRONLY : O_RDONLY;
    bool existed = false;
    struct stat st;
    // Must come before the open: once O_CREAT has run, the file is there either way and existed
    // could not be told.
    if (stat(host.c_str(), &st) == 0) {
        existed = true;
        if (S_ISDIR(st.st_mode)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
    }
    switch (disposition) {
    case CREATE_NEW:
        flags |= O_CREAT | O_EXCL;
        break;
    case CREATE_ALWAYS:
        flags |= O_CREAT | O_TRUNC;
        break;
    case OPEN_EXISTING:
        break;
    case OPEN_ALWAYS:
        flags |= O_CREAT;
        break;
    case TRUNCATE_EXISTING:
        flags |= O_TRUNC;
        break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // POSIX leaves O_TRUNC on a read-only open undefined, so CREATE_ALWAYS or TRUNCATE_EXISTING
    // without GENERIC_WRITE opens for both. The access mode is a field, not separate bits, hence
    // cleared before it is set.
    if ((flags & O_TRUNC) && !wr) {
        flags = (flags & ~(O_RDONLY | O_WRONLY | O_RDWR)) | O_RDWR;
    }
    const int fd = ::open(host.c_str(), flags, 0644);
    if (fd < 0) {
        // Kept in a local because ParentMissing may change errno before the last case uses it.
        const int e = errno;
        SetLastError(e == EEXIST                          ? ERROR_FILE_EXISTS
                     : e == ENOENT && ParentMissing(host) ? ERROR_PATH_NOT_FOUND
                                                          : ErrorFromErrno(e));
        return INVALID_HANDLE_VALUE;
    }
    HANDLE h = RegisterHandle(std::make_shared<FileObject>(fd, host));
    // ERROR_ALREADY_EXISTS goes with a valid handle here: it tells the caller that the file was
    // not new.
    SetLastError(existed && (disposition == OPEN_ALWAYS || disposition == CREATE_ALWAYS) ? ERROR_ALREADY_EXISTS
                                                                                         : ERROR_SUCCESS);
    return h;
}

// One successful read is enough, so fewer than n bytes may arrive. The end of the file is a
// success with *read at 0, not an error.
BOOL ReadFile(HANDLE h, void* buf, DWORD n, DWORD* read, void* /*overlapped*/) {
    if (read)
        *read = 0;
    auto f = FileOf(h);
    if (!f)
        return FALSE;
    if (!buf && n)
        return Fail(ERROR_INVALID_PARAMETER);
    ssize_t r;
    do
        r = ::read(f->fd, buf, n);
    while (r < 0 && errno == EINTR);
    if (r < 0)
        return FailErrno();
    if (read)
        *read = static_cast<DWORD>(r);
    return TRUE;
}

BOOL WriteFile(HANDLE h, const void* buf, DWORD n, DWORD* written, void* /*overlapped*/) {
    if (written)
        *written = 0;
    auto f = FileOf(h);
    if (!f)
        return FALSE;
    if (!buf && n)
        return Fail(ERROR_INVALID_PARAMETER);
    // A nonzero result is an errno value and stops the call before a byte is written.
    if (const int err = BeforeWrite(f->host, n)) {
        errno = err;
        return FailErrno();
    }
    std::size_t done = 0;
    // Repeats until all n bytes are out, as write may take only part of them. On an error the
    // bytes already written are still reported.
    while (done < n) {
        const ssize_t w = ::write(f->fd, static_cast<const char*>(buf) + done, n - done);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            if (written)
                *written = static_cast<DWORD>(done);
            return FailErrno();
        }
        done += static_cast<std::size_t>(w);
    }
    if (written)
        *written = static_cast<DWORD>(done);
    return TRUE;
}

DWORD SetFilePointer(HANDLE h, LONG distance, LONG* distanceHigh, DWORD method) {
    auto f = FileOf(h);
    if (!f)
        return INVALID_SET_FILE_POINTER;
    // The low half is taken as unsigned so that its sign does not spill into the high half: high 0
    // with distance -1 is 4294967295. Without distanceHigh the distance is signed, and -1 means
    // one byte back.
    std::int64_t off = distanceHigh
                           ? (static_cast<std::int64_t>(*distanceHigh) << 32) | static_cast<std::uint32_t>(distance)
                           : distance;
    // Any method other than FILE_BEGIN and FILE_CURRENT counts from the end.
    const int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : SEEK_END;
    const off_t r = lseek(f->fd, static_cast<off_t>(off), whence);
    if (r < 0) {
        FailErrno();
        return INVALID_SET_FILE_POINTER;
    }
    if (distanceHigh)
        *distanceHigh = static_cast<LONG>(static_cast<std::uint64_t>(r) >> 32);
    // A valid position may have a low half equal to INVALID_SET_FILE_POINTER; the cleared last
    // error is how a caller tells the two apart.
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(r);
}

BOOL SetEndOfFile(HANDLE h) {
    auto f = FileOf(h);
    if (!f)
        return FALSE;
    // The current position becomes the new length: the file is cut there, or extended with zero
    // bytes when the position lies past its end.
    const off_t pos = lseek(f->fd, 0, SEEK_CUR);
    if (pos < 0 || ftruncate(f->fd, pos) != 0)
        return FailErrno();
    return TRUE;
}

namespace files_internal {

BOOL SyncOpenFile(const FileObject& f) {
    if (Fsync(f.fd, f.host, false) != 0)
        return FailErrno();
    // Reached only when Fsync succeeded, so a failed flush is not recorded as done.
    Synced(f.host, false);
    return TRUE;
}

}  // namespace files_internal

BOOL FlushFileBuffers(HANDLE h) {
    auto f = FileOf(h);
    if (!f)
        return FALSE;
    return SyncOpenFile(*f);
}

// Compares the open file with whatever its path leads to now. A file deleted, moved away or
// replaced by a rename gives false, though the handle itself still works.
bool FileStillAtItsPath(HANDLE h) {
    auto f = FileOf(h);
    if (!f)
        return false;
    struct stat open {};
    struct stat named {};
    if (fstat(f->fd, &open) != 0 || open.st_nlink == 0)
        return false;
    if (::stat(f->host.c_str(), &named) != 0)
        return false;
    // Inode numbers are unique only within one device, so both must match.
    return named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

DWORD GetFileSize(HANDLE h, DWORD* high) {
    auto f = FileOf(h);
    if (!f)
        return INVALID_FILE_SIZE;
    struct stat st;
    if (fstat(f->fd, &st) != 0) {
        FailErrno();
        return INVALID_FILE_SIZE;
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (high)
        *high = static_cast<DWORD>(size >> 32);
    // As in SetFilePointer, the last error separates a low half of 0xFFFFFFFF from
    // INVALID_FILE_SIZE.
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(size);
}

BOOL GetFileTime(HANDLE h, FILETIME* creation, FILETIME* access, FILETIME* write) {
    auto f = FileOf(h);
    if (!f)
        return FALSE;
    Times t;
    // The empty name with AT_EMPTY_PATH asks about the descriptor itself, so the answer holds even
    // after a rename.
    if (!StatTimes(f->fd, "", AT_EMPTY_PATH, t))
        return FailErrno();
    if (creation)
        *creation = t.creation;
    if (access)
        *access = t.access;
    if (write)
        *write = t.write;
    return TRUE;
}

BOOL SetFileTime(HANDLE h, const FILETIME* /*creation*/, const FILETIME* access, const FILETIME* write) {
    auto f = FileOf(h);
    if (!f)
        return FALSE;
    timespec ts[2];
    // UTIME_OMIT leaves a time as it is, so a null access or write pointer changes nothing. The
    // creation time is ignored, since futimens takes only these two.
    ts[0].tv_nsec = UTIME_OMIT;
    ts[1].tv_nsec = UTIME_OMIT;
    if (access)
        ts[0] = FileTimeToUnix(*access);
    if (write)
        ts[1] = FileTimeToUnix(*write);
    if (futimens(f->fd, ts) != 0)
        return FailErrno();
    return TRUE;
}
