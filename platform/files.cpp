// The last error, the handle table, folders, attributes and free space of the
// panel's files. Calls on open files, folder search, copies and whole files
// have files of their own (filehandles, filefind, filecopy, wholefiles).
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <unordered_map>

#include "platform/clock.h"
#include "platform/files_internal.h"
#include "platform/paths.h"

namespace {

// Turns POSIX file calls into Windows-style ones that report success as a flag and leave an error
// code for the calling thread alone. Path calls resolve the panel path before they touch the host
// file system, and translate errno when the host call fails. Open objects sit in one locked table
// and are shared by reference count, so an object outlives its handle while a call still uses it.
// The test hooks are atomic function pointers, and a null one is skipped.
thread_local DWORD t_lastError = 0;

// Guards the map behind Handles(); hold it for every use of the map, but not while an object is
// destroyed.
std::mutex g_handleLock;
// Never destroyed: files are still written and closed by static objects of
// other files (the device logs) while the program ends.
std::unordered_map<HANDLE, std::shared_ptr<HandleObject>>& Handles() {
    static auto* handles = new std::unordered_map<HANDLE, std::shared_ptr<HandleObject>>;
    return *handles;
}

std::atomic<DiskSpaceHook> g_spaceHook{nullptr};
std::atomic<DiskSpaceHookEx> g_spaceHookEx{nullptr};
std::atomic<unsigned> g_tmpCounter{0};
std::atomic<SyncObserver> g_syncObserver{nullptr};
std::atomic<BeforeSyncHook> g_beforeSync{nullptr};
std::atomic<BeforeWriteHook> g_beforeWrite{nullptr};
std::atomic<BeforeReadHook> g_beforeRead{nullptr};

}  // namespace

namespace files_internal {

int Fsync(int fd, const std::string& host, bool folder) {
    // The pointer is loaded once into a local, so clearing the hook on another thread cannot turn
    // it null between the test and the call.
    if (BeforeSyncHook hook = g_beforeSync.load(std::memory_order_acquire))
        hook(host.c_str(), folder);
    return fsync(fd);
}

int BeforeWrite(const std::string& host, std::size_t bytes) {
    if (BeforeWriteHook hook = g_beforeWrite.load(std::memory_order_acquire))
        return hook(host.c_str(), bytes);
    return 0;
}

void BeforeRead(const std::string& host) {
    if (BeforeReadHook hook = g_beforeRead.load(std::memory_order_acquire))
        hook(host.c_str());
}

void Synced(const std::string& host, bool folder) {
    if (SyncObserver observer = g_syncObserver.load(std::memory_order_acquire))
        observer(host.c_str(), folder);
}

BOOL Fail(DWORD err) {
    t_lastError = err;
    return FALSE;
}

BOOL FailErrno() {
    // errno must still be that of the failed call, so call this before anything that may overwrite
    // it.
    return Fail(ErrorFromErrno(errno));
}

std::shared_ptr<FileObject> FileOf(HANDLE h) {
    // An unknown handle and a live handle of another kind both end as null here. The returned
    // reference keeps the descriptor open even if another thread closes the handle meanwhile.
    auto obj = std::dynamic_pointer_cast<FileObject>(LookupHandle(h));
    if (!obj)
        t_lastError = ERROR_INVALID_HANDLE;
    return obj;
}

bool Resolve(LPCTSTR path, std::string& host) {
    if (!path || !*path) {
        t_lastError = ERROR_INVALID_NAME;
        return false;
    }
    if (!ResolvePanelPath(path, host)) {
        t_lastError = ERROR_ACCESS_DENIED;
        return false;
    }
    return true;
}

// A file's host time as a file time on the panel's clock (PanelClockShiftMs).
FILETIME UnixToFileTime(std::int64_t sec, std::int64_t nsec, std::int64_t shiftMs) {
    // File times count 100 ns units from 1601, 11,644,473,600 s before the Unix epoch. Second 0
    // with 250 ns and a shift of 1 ms gives 116,444,736,000,000,000 + 2 + 10,000 units.
    const std::int64_t units = (sec + 11'644'473'600LL) * 10'000'000LL + nsec / 100 + shiftMs * 10'000LL;
    // A time before 1601 becomes 0, since the unsigned cast would turn a negative count into a
    // huge one.
    return U64ToFileTime(static_cast<ULONGLONG>(units < 0 ? 0 : units));
}

timespec FileTimeToUnix(const FILETIME& ft) {
    // The mask clears the top bit so that the signed value starts out non-negative; taking off the
    // clock shift can still make it negative.
    const auto units =
        static_cast<std::int64_t>(FileTimeToU64(ft) & 0x7FFFFFFFFFFFFFFFULL) - PanelClockShiftMs() * 10'000LL;
    // Rounds down rather than towards zero, because tv_nsec must not be negative: units of -1 give
    // second -1 and 9,999,999 units, that is 999,999,900 ns.
    const std::int64_t seconds = units / 10'000'000LL - (units % 10'000'000LL < 0 ? 1 : 0);
    timespec ts;
    ts.tv_sec = static_cast<time_t>(seconds - 11'644'473'600LL);
    ts.tv_nsec = static_cast<long>(units - seconds * 10'000'000LL) * 100;
    return ts;
}

bool StatTimes(int dirfd, const char* path, int flags, Times& t) {
    struct statx sx;
    if (statx(dirfd, path, flags, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
        return false;
    // Read once, so that all times of one file carry the same shift and can be compared.
    const std::int64_t shiftMs = PanelClockShiftMs();
    t.write = UnixToFileTime(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec, shiftMs);
    t.access = UnixToFileTime(sx.stx_atime.tv_sec, sx.stx_atime.tv_nsec, shiftMs);
    t.creation = t.write;
    // The mask tells whether the file system supplied a birth time; without the bit the field
    // means nothing and the write time stays.
    if (sx.stx_mask & STATX_BTIME) {
        const FILETIME birth = UnixToFileTime(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec, shiftMs);
        if (CompareFileTime(&birth, &t.write) < 0)
            t.creation = birth;
    }
    t.size = sx.stx_size;
    t.dir = S_ISDIR(sx.stx_mode);
    t.mode = sx.stx_mode;
    return true;
}

bool WriteAll(int fd, const void* data, std::size_t n) {
    auto p = static_cast<const char*>(data);
    // A write may take fewer bytes than asked, so the loop goes on from where it stopped. On
    // failure errno is left for the caller, and part of the data may already be in the file.
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

std::string ParentOf(const std::string& host) {
    const auto cut = host.rfind('/');
    // "/a/b" gives "/a"; "/a" and a name without a slash both give "/".
    return cut == std::string::npos || cut == 0 ? std::string("/") : host.substr(0, cut);
}

bool ParentMissing(const std::string& host) {
    struct stat st;
    // A failed stat of whatever cause counts as missing, and so does a parent that is not a
    // folder.
    return stat(ParentOf(host).c_str(), &st) != 0 || !S_ISDIR(st.st_mode);
}

void FsyncFolder(const std::string& dir) {
    // Best effort: a folder that cannot be opened or synced is passed over without an error, and
    // the observer hears only of syncs that succeeded.
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        if (Fsync(fd, dir, true) == 0)
            Synced(dir, true);
        ::close(fd);
    }
}

std::string NextTempName(const std::string& host) {
    // The pid keeps processes apart and the atomic counter keeps threads apart: in process 812 the
    // first name for "/d/a.cfg" is "/d/a.cfg.tmp812_1".
    return host + ".tmp" + std::to_string(getpid()) + "_" + std::to_string(++g_tmpCounter);
}

}  // namespace files_internal

using namespace files_internal;

DWORD GetLastError() {
    return t_lastError;
}
void SetLastError(DWORD err) {
    t_lastError = err;
}

DWORD ErrorFromErrno(int err) {
    switch (err) {
    case 0:
        return ERROR_SUCCESS;
    // ENOENT does not tell a missing file from a missing folder, so callers that need
    // ERROR_PATH_NOT_FOUND test for it before they translate.
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
        return ERROR_ACCESS_DENIED;
    case EROFS:
        return ERROR_WRITE_PROTECT;
    case EEXIST:
        return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY:
        return ERROR_DIR_NOT_EMPTY;
    case ENOSPC:
    case EDQUOT:
        return ERROR_DISK_FULL;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EBADF:
        return ERROR_INVALID_HANDLE;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    case ENAMETOOLONG:
        return ERROR_INVALID_NAME;
    case EBUSY:
    case ETXTBSY:
        return ERROR_SHARING_VIOLATION;
    case ENODEV:
    case ENXIO:
    case EIO:
        return ERROR_NOT_READY;
    default:
        return ERROR_GEN_FAILURE;
    }
}

HANDLE RegisterHandle(std::shared_ptr<HandleObject> obj) {
    // The handle is the object's own address, taken before the move empties obj. The table's
    // reference keeps that address from being reused until CloseHandle.
    HANDLE h = obj.get();
    std::lock_guard lock(g_handleLock);
    Handles()[h] = std::move(obj);
    return h;
}

std::shared_ptr<HandleObject> LookupHandle(HANDLE h) {
    std::lock_guard lock(g_handleLock);
    const auto it = Handles().find(h);
    return it == Handles().end() ? nullptr : it->second;
}

BOOL CloseHandle(HANDLE h) {
    // Declared outside the locked block so that the destructor, which may close a descriptor, runs
    // after the lock is released; one that used the table under the lock would deadlock.
    std::shared_ptr<HandleObject> obj;
    {
        std::lock_guard lock(g_handleLock);
        const auto it = Handles().find(h);
        if (it == Handles().end())
            return Fail(ERROR_INVALID_HANDLE);
        obj = std::move(it->second);
        Handles().erase(it);
    }
    return TRUE;  // the object closes when its last user lets go
}

// The descriptor is only lent: it stays valid while the handle is open. Unlike FileOf, a miss
// leaves the last error alone.
int HandleToFd(HANDLE h) {
    auto f = std::dynamic_pointer_cast<FileObject>(LookupHandle(h));
    return f ? f->fd : -1;
}

BOOL DeleteFile(LPCTSTR path) {
    std::string host;
    if (!Resolve(path, host))
        return FALSE;
    struct stat st;
    // lstat does not follow a symbolic link, so a link to a folder is not refused as a folder;
    // unlink then removes the link itself.
    if (lstat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return Fail(ERROR_ACCESS_DENIED);
    if (::unlink(host.c_str()) != 0) {
        if (errno == ENOENT && ParentMissing(host))
            return Fail(ERROR_PATH_NOT_FOUND);
        return FailErrno();
    }
    return TRUE;
}

BOOL CreateDirectory(LPCTSTR path, void* /*security*/) {
    std::string host;
    if (!Resolve(path, host))
        return FALSE;
    if (::mkdir(host.c_str(), 0755) != 0) {
        // mkdir makes only the last level, so ENOENT here means that a parent folder is missing.
        if (errno == ENOENT)
            return Fail(ERROR_PATH_NOT_FOUND);
        return FailErrno();
    }
    return TRUE;
}

BOOL RemoveDirectory(LPCTSTR path) {
    std::string host;
    if (!Resolve(path, host))
        return FALSE;
    // The panel's root folder is refused even when it is empty.
    if (host == GetPanelRoot())
        return Fail(ERROR_ACCESS_DENIED);
    if (::rmdir(host.c_str()) != 0)
        return FailErrno();
    return TRUE;
}

DWORD GetFileAttributes(LPCTSTR path) {
    std::string host;
    if (!Resolve(path, host))
        return INVALID_FILE_ATTRIBUTES;
    struct stat st;
    if (stat(host.c_str(), &st) != 0) {
        FailErrno();
        return INVALID_FILE_ATTRIBUTES;
    }
    if (S_ISDIR(st.st_mode))
        return FILE_ATTRIBUTE_DIRECTORY;
    // Only the owner's write bit counts, not whether this process may write: mode 0644 gives
    // ARCHIVE, 0444 gives READONLY.
    return (st.st_mode & S_IWUSR) ? FILE_ATTRIBUTE_ARCHIVE : FILE_ATTRIBUTE_READONLY;
}

void SetSyncObserver(SyncObserver observer) {
    // Release pairs with the acquire load at the call, so data prepared before the hook is set is
    // visible to the thread that runs it.
    g_syncObserver.store(observer, std::memory_order_release);
}

void SetBeforeSyncHook(BeforeSyncHook hook) {
    g_beforeSync.store(hook, std::memory_order_release);
}

void SetBeforeWriteHook(BeforeWriteHook hook) {
    g_beforeWrite.store(hook, std::memory_order_release);
}

void SetBeforeReadHook(BeforeReadHook hook) {
    g_beforeRead.store(hook, std::memory_order_release);
}

void SetDiskSpaceHook(DiskSpaceHook hook) {
    g_spaceHook.store(hook);
}
void SetDiskSpaceHookEx(DiskSpaceHookEx hook) {
    g_spaceHookEx.store(hook);
}

BOOL GetDiskFreeSpaceEx(LPCTSTR path, ULARGE_INTEGER* freeToCaller, ULARGE_INTEGER* total, ULARGE_INTEGER* totalFree) {
    ULONGLONG freeBytes = 0, totalBytes = 0, availBytes = 0;
    // A hook that returns false passes the question on, from the extended hook to the simple one
    // and then to the host. Hooks get the path unresolved, so an answer from them skips the path
    // checks.
    if (DiskSpaceHookEx hookEx = g_spaceHookEx.load(); hookEx && hookEx(path, &availBytes, &totalBytes, &freeBytes)) {
    } else if (DiskSpaceHook hook = g_spaceHook.load(); hook && hook(path, &freeBytes, &totalBytes)) {
        availBytes = freeBytes;
    } else {
        std::string host;
        if (!Resolve(path, host))
            return FALSE;
        struct statvfs vs;
        if (statvfs(host.c_str(), &vs) != 0) {
            if (errno == ENOENT)
                return Fail(ERROR_PATH_NOT_FOUND);
            return FailErrno();
        }
        // f_bavail leaves out blocks reserved for privileged users, which f_bfree includes. The
        // cast comes before the product so that it is done in 64 bits: 2,000,000 blocks of 4096
        // bytes are 8,192,000,000.
        availBytes = static_cast<ULONGLONG>(vs.f_bavail) * vs.f_frsize;
        freeBytes = static_cast<ULONGLONG>(vs.f_bfree) * vs.f_frsize;
        totalBytes = static_cast<ULONGLONG>(vs.f_blocks) * vs.f_frsize;
    }
    if (freeToCaller)
        freeToCaller->QuadPart = availBytes;
    if (total)
        total->QuadPart = totalBytes;
    if (totalFree)
        totalFree->QuadPart = freeBytes;
    return TRUE;
}

bool FileExists(LPCTSTR path) {
    // Every failure reads as false; GetLastError then tells a missing file from a refused path.
    const DWORD a = GetFileAttributes(path);
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool DirectoryExists(LPCTSTR path) {
    const DWORD a = GetFileAttributes(path);
    // The failure value must be ruled out first: 0xFFFFFFFF has the directory bit 0x10 set and
    // would pass as a folder.
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool GetFileSizeByPath(LPCTSTR path, ULONGLONG* size) {
    std::string host;
    if (!Resolve(path, host))
        return false;
    struct stat st;
    // A folder is no error here: its own st_size is returned. The output is written only on
    // success.
    if (stat(host.c_str(), &st) != 0)
        return FailErrno();
    if (size)
        *size = static_cast<ULONGLONG>(st.st_size);
    return true;
}

bool GetFileCreationTime(LPCTSTR path, FILETIME* creation) {
    std::string host;
    if (!Resolve(path, host))
        return false;
    Times t;
    // Flags of 0 make statx follow a symbolic link, so the time is that of the link's target.
    if (!StatTimes(AT_FDCWD, host.c_str(), 0, t))
        return FailErrno();
    if (creation)
        *creation = t.creation;
    return true;
}
