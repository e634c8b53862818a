#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/clock.h"
#include "platform/cp1252.h"
#include "platform/paths.h"
#include "platform/utf8.h"

namespace {

thread_local DWORD t_lastError = 0;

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

void Synced(const std::string& host, bool folder) {
    if (SyncObserver observer = g_syncObserver.load(std::memory_order_acquire))
        observer(host.c_str(), folder);
}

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

class FindObject final : public HandleObject {
public:
    std::vector<WIN32_FIND_DATA> entries;
    std::size_t next = 0;
    std::mutex lock;
};

BOOL Fail(DWORD err) {
    t_lastError = err;
    return FALSE;
}

BOOL FailErrno() {
    return Fail(ErrorFromErrno(errno));
}

std::shared_ptr<FileObject> FileOf(HANDLE h) {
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

FILETIME UnixToFileTime(std::int64_t sec, std::int64_t nsec) {
    const std::int64_t units = (sec + 11'644'473'600LL) * 10'000'000LL + nsec / 100;
    return U64ToFileTime(static_cast<ULONGLONG>(units < 0 ? 0 : units));
}

timespec FileTimeToUnix(const FILETIME& ft) {
    const auto units = static_cast<std::int64_t>(FileTimeToU64(ft) & 0x7FFFFFFFFFFFFFFFULL);
    timespec ts;
    ts.tv_sec = static_cast<time_t>(units / 10'000'000LL - 11'644'473'600LL);
    ts.tv_nsec = static_cast<long>(units % 10'000'000LL) * 100;
    return ts;
}

struct Times {
    FILETIME creation, access, write;
    ULONGLONG size;
    bool dir;
    mode_t mode;
};

bool StatTimes(int dirfd, const char* path, int flags, Times& t) {
    struct statx sx;
    if (statx(dirfd, path, flags, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
        return false;
    t.write = UnixToFileTime(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
    t.access = UnixToFileTime(sx.stx_atime.tv_sec, sx.stx_atime.tv_nsec);
    t.creation = t.write;
    if (sx.stx_mask & STATX_BTIME) {
        const FILETIME birth = UnixToFileTime(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec);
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

bool CopyFd(int in, int out) {
    char buf[64 * 1024];
    for (;;) {
        const ssize_t r = ::read(in, buf, sizeof buf);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (r == 0)
            return true;
        if (!WriteAll(out, buf, static_cast<std::size_t>(r)))
            return false;
    }
}

std::string ParentOf(const std::string& host) {
    const auto cut = host.rfind('/');
    return cut == std::string::npos || cut == 0 ? std::string("/") : host.substr(0, cut);
}

bool ParentMissing(const std::string& host) {
    struct stat st;
    return stat(ParentOf(host).c_str(), &st) != 0 || !S_ISDIR(st.st_mode);
}

// Copies host file `from` to `to`; exclusive fails when `to` exists.
bool CopyHostFile(const std::string& from, const std::string& to, bool exclusive) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return FailErrno();
    struct stat st;
    if (fstat(in, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(in);
        return Fail(ERROR_ACCESS_DENIED);
    }
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (exclusive ? O_EXCL : O_TRUNC), 0644);
    if (out < 0) {
        const int e = errno;
        ::close(in);
        return Fail(e == EEXIST ? ERROR_FILE_EXISTS : ErrorFromErrno(e));
    }
    const bool ok = CopyFd(in, out);
    const int e = errno;
    ::close(in);
    if (::close(out) != 0 || !ok) {
        ::unlink(to.c_str());
        return Fail(ok ? ERROR_WRITE_FAULT : ErrorFromErrno(e));
    }
    const timespec times[2] = {st.st_atim, st.st_mtim};
    utimensat(AT_FDCWD, to.c_str(), times, 0);  // a copy keeps its last-write time
    return true;
}

void FsyncFolder(const std::string& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        if (fsync(fd) == 0)
            Synced(dir, true);
        ::close(fd);
    }
}

}  // namespace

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

int HandleToFd(HANDLE h) {
    auto f = std::dynamic_pointer_cast<FileObject>(LookupHandle(h));
    return f ? f->fd : -1;
}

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
    if (stat(host.c_str(), &st) == 0) {
        existed = true;
        if (S_ISDIR(st.st_mode)) {
            t_lastError = ERROR_ACCESS_DENIED;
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
        t_lastError = ERROR_INVALID_PARAMETER;
        return INVALID_HANDLE_VALUE;
    }
    if ((flags & O_TRUNC) && !wr) {
        flags = (flags & ~(O_RDONLY | O_WRONLY | O_RDWR)) | O_RDWR;
    }
    const int fd = ::open(host.c_str(), flags, 0644);
    if (fd < 0) {
        const int e = errno;
        t_lastError = e == EEXIST                          ? ERROR_FILE_EXISTS
                      : e == ENOENT && ParentMissing(host) ? ERROR_PATH_NOT_FOUND
                                                           : ErrorFromErrno(e);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE h = RegisterHandle(std::make_shared<FileObject>(fd, host));
    t_lastError =
        existed && (disposition == OPEN_ALWAYS || disposition == CREATE_ALWAYS) ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS;
    return h;
}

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
    std::size_t done = 0;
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
    std::int64_t off = distanceHigh
                           ? (static_cast<std::int64_t>(*distanceHigh) << 32) | static_cast<std::uint32_t>(distance)
                           : distance;
    const int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : SEEK_END;
    const off_t r = lseek(f->fd, static_cast<off_t>(off), whence);
    if (r < 0) {
        FailErrno();
        return INVALID_SET_FILE_POINTER;
    }
    if (distanceHigh)
        *distanceHigh = static_cast<LONG>(static_cast<std::uint64_t>(r) >> 32);
    t_lastError = ERROR_SUCCESS;
    return static_cast<DWORD>(r);
}

BOOL SetEndOfFile(HANDLE h) {
    auto f = FileOf(h);
    if (!f)
        return FALSE;
    const off_t pos = lseek(f->fd, 0, SEEK_CUR);
    if (pos < 0 || ftruncate(f->fd, pos) != 0)
        return FailErrno();
    return TRUE;
}

BOOL FlushFileBuffers(HANDLE h) {
    auto f = FileOf(h);
    if (!f)
        return FALSE;
    if (fsync(f->fd) != 0)
        return FailErrno();
    Synced(f->host, false);
    return TRUE;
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
    t_lastError = ERROR_SUCCESS;
    return static_cast<DWORD>(size);
}

BOOL GetFileTime(HANDLE h, FILETIME* creation, FILETIME* access, FILETIME* write) {
    auto f = FileOf(h);
    if (!f)
        return FALSE;
    Times t;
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

HANDLE FindFirstFile(LPCTSTR pattern, WIN32_FIND_DATA* data) {
    std::wstring folder, name;
    SplitPanelPath(pattern, folder, name);
    std::string host;
    if (!data || name.empty()) {
        t_lastError = ERROR_INVALID_PARAMETER;
        return INVALID_HANDLE_VALUE;
    }
    if (!Resolve(folder.empty() ? L"\\" : folder.c_str(), host))
        return INVALID_HANDLE_VALUE;
    DIR* d = opendir(host.c_str());
    if (!d) {
        t_lastError = errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno);
        return INVALID_HANDLE_VALUE;
    }
    auto find = std::make_shared<FindObject>();
    std::vector<std::pair<std::wstring, WIN32_FIND_DATA>> found;
    while (dirent* e = readdir(d)) {
        const std::string entry = e->d_name;
        if (entry == "." || entry == "..")
            continue;
        const std::wstring wide = Utf8ToWide(entry);
        if (wide.size() >= MAX_PATH || !MatchPattern(name.c_str(), wide.c_str()))
            continue;
        Times t;
        if (!StatTimes(dirfd(d), e->d_name, AT_SYMLINK_NOFOLLOW, t))
            continue;
        WIN32_FIND_DATA fd{};
        fd.dwFileAttributes =
            t.dir ? FILE_ATTRIBUTE_DIRECTORY : ((t.mode & S_IWUSR) ? FILE_ATTRIBUTE_ARCHIVE : FILE_ATTRIBUTE_READONLY);
        fd.ftCreationTime = t.creation;
        fd.ftLastAccessTime = t.access;
        fd.ftLastWriteTime = t.write;
        fd.nFileSizeHigh = static_cast<DWORD>(t.size >> 32);
        fd.nFileSizeLow = static_cast<DWORD>(t.size);
        std::copy(wide.begin(), wide.end(), fd.cFileName);
        fd.cFileName[wide.size()] = 0;
        std::wstring key = wide;
        for (auto& c : key)
            c = UpperWide(c);
        found.emplace_back(std::move(key), fd);
    }
    closedir(d);
    if (found.empty()) {
        t_lastError = ERROR_NO_MORE_FILES;
        return INVALID_HANDLE_VALUE;
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& f : found)
        find->entries.push_back(f.second);
    *data = find->entries[0];
    find->next = 1;
    t_lastError = ERROR_SUCCESS;
    return RegisterHandle(std::move(find));
}

BOOL FindNextFile(HANDLE h, WIN32_FIND_DATA* data) {
    auto find = std::dynamic_pointer_cast<FindObject>(LookupHandle(h));
    if (!find || !data)
        return Fail(ERROR_INVALID_HANDLE);
    std::lock_guard lock(find->lock);
    if (find->next >= find->entries.size())
        return Fail(ERROR_NO_MORE_FILES);
    *data = find->entries[find->next++];
    return TRUE;
}

BOOL FindClose(HANDLE h) {
    if (!std::dynamic_pointer_cast<FindObject>(LookupHandle(h)))
        return Fail(ERROR_INVALID_HANDLE);
    return CloseHandle(h);
}

BOOL DeleteFile(LPCTSTR path) {
    std::string host;
    if (!Resolve(path, host))
        return FALSE;
    struct stat st;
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
    if (host == GetPanelRoot())
        return Fail(ERROR_ACCESS_DENIED);
    if (::rmdir(host.c_str()) != 0)
        return FailErrno();
    return TRUE;
}

BOOL CopyFile(LPCTSTR from, LPCTSTR to, BOOL failIfExists) {
    std::string src, dst;
    if (!Resolve(from, src) || !Resolve(to, dst))
        return FALSE;
    if (src == dst)
        return Fail(failIfExists ? ERROR_FILE_EXISTS : ERROR_SHARING_VIOLATION);
    return CopyHostFile(src, dst, failIfExists) ? TRUE : FALSE;
}

namespace {

bool IsProgramFileName(const std::string& host) {
    const auto cut = host.rfind('/');
    const std::string name = host.substr(cut == std::string::npos ? 0 : cut + 1);
    if (name.size() <= 4)
        return false;
    std::string ext = name.substr(name.size() - 4);
    for (auto& c : ext)
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return ext == ".EXE";
}

// The mode of a copied file: never the source's (a stick may have no modes,
// or the wrong ones). A file that replaces a file keeps the replaced file's
// mode; a new file gets the default. A program file can always be run by
// whoever may read it.
mode_t TargetMode(const std::string& dst) {
    const bool program = IsProgramFileName(dst);
    mode_t mode = program ? 0755 : 0644;
    struct stat old;
    if (lstat(dst.c_str(), &old) == 0 && S_ISREG(old.st_mode))
        mode = old.st_mode & 0777;
    if (program)
        mode |= (mode & 0444) >> 2;
    return mode;
}

// Copies the open regular file `in` (closed here) to dst whole: a temporary
// name in the target's folder, checked for the source's full length, flushed
// and renamed over the old target.
BOOL CopyOpenFileWhole(int in, const std::string& dst, LPCTSTR to) {
    struct stat st;
    if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        return Fail(ERROR_ACCESS_DENIED);
    }
    // A file that cannot fit is refused before a byte is written.
    std::wstring folder, name;
    SplitPanelPath(to, folder, name);
    ULARGE_INTEGER avail{};
    if (GetDiskFreeSpaceEx(folder.empty() ? L"\\" : folder.c_str(), &avail, nullptr, nullptr) &&
        static_cast<ULONGLONG>(st.st_size) > avail.QuadPart) {
        ::close(in);
        return Fail(ERROR_DISK_FULL);
    }
    const std::string tmp = dst + ".tmp" + std::to_string(getpid()) + "_" + std::to_string(++g_tmpCounter);
    const int out = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        const int e = errno;
        ::close(in);
        return Fail(e == ENOENT ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(e));
    }
    DWORD error = ERROR_SUCCESS;
    off_t copied = 0;
    char buf[64 * 1024];
    for (;;) {
        const ssize_t r = ::read(in, buf, sizeof buf);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0) {
            error = ErrorFromErrno(errno);
            break;
        }
        if (r == 0)
            break;
        if (!WriteAll(out, buf, static_cast<std::size_t>(r))) {
            error = errno == ENOSPC || errno == EFBIG ? ERROR_DISK_FULL : ErrorFromErrno(errno);
            break;
        }
        copied += r;
    }
    struct stat after;
    if (error == ERROR_SUCCESS && (fstat(in, &after) != 0 || after.st_size != copied || copied != st.st_size))
        error = ERROR_READ_FAULT;  // the source changed or ended early
    ::close(in);
    if (error == ERROR_SUCCESS && fchmod(out, TargetMode(dst)) != 0)
        error = ErrorFromErrno(errno);
    if (error == ERROR_SUCCESS && fsync(out) != 0)
        error = ERROR_WRITE_FAULT;
    if (::close(out) != 0 && error == ERROR_SUCCESS)
        error = ERROR_WRITE_FAULT;
    if (error == ERROR_SUCCESS) {
        const timespec times[2] = {st.st_atim, st.st_mtim};
        utimensat(AT_FDCWD, tmp.c_str(), times, 0);  // a copy keeps its last-write time
        if (::rename(tmp.c_str(), dst.c_str()) != 0)
            error = ErrorFromErrno(errno);
    }
    if (error != ERROR_SUCCESS) {
        ::unlink(tmp.c_str());
        return Fail(error);
    }
    FsyncFolder(ParentOf(dst));
    return TRUE;
}

// Non-blocking open of a source file: a pipe or device in place of the file
// never hangs the copy; a link is not followed.
constexpr int kSourceOpenFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW;

// openat without following a link; a link met fails with ELOOP (also where
// the folder flag would say ENOTDIR).
int OpenAtNoFollow(int dir, const char* name, int flags) {
    const int fd = ::openat(dir, name, flags | O_NOFOLLOW);
    if (fd >= 0 || errno != ENOTDIR)
        return fd;
    struct stat st;
    errno = fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode) ? ELOOP : ENOTDIR;
    return -1;
}

// Opens the entry `name` of the folder dir without following a link; a name
// not found as spelt is looked up without regard to case. -1 with errno.
int OpenEntryNoFollow(int dir, const std::wstring& name, int flags) {
    const std::string spelt = WideToUtf8(name);
    int fd = OpenAtNoFollow(dir, spelt.c_str(), flags);
    if (fd >= 0 || errno != ENOENT)
        return fd;
    const int listing = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* d = listing < 0 ? nullptr : fdopendir(listing);
    if (!d) {
        if (listing >= 0)
            ::close(listing);
        errno = ENOENT;
        return -1;
    }
    std::string match;
    while (dirent* e = readdir(d)) {
        const std::wstring entry = Utf8ToWide(e->d_name);
        if (entry.size() != name.size())
            continue;
        bool same = true;
        for (std::size_t i = 0; same && i < entry.size(); ++i)
            same = UpperWide(entry[i]) == UpperWide(name[i]);
        if (same && (match.empty() || e->d_name < match))
            match = e->d_name;
    }
    closedir(d);
    if (match.empty()) {
        errno = ENOENT;
        return -1;
    }
    return OpenAtNoFollow(dir, match.c_str(), flags);
}

// The Windows code of a failed no-follow open: a link met on the way is a
// refusal, not a missing file.
DWORD NoFollowError(int err, bool last) {
    if (err == ELOOP)
        return ERROR_ACCESS_DENIED;
    if (err == ENOTDIR || (err == ENOENT && !last))
        return ERROR_PATH_NOT_FOUND;
    return err == ENOENT ? ERROR_FILE_NOT_FOUND : ErrorFromErrno(err);
}

}  // namespace

BOOL CopyFileWhole(LPCTSTR from, LPCTSTR to) {
    std::string src, dst;
    if (!Resolve(from, src) || !Resolve(to, dst))
        return FALSE;
    if (src == dst)
        return Fail(ERROR_SHARING_VIOLATION);
    const int in = ::open(src.c_str(), kSourceOpenFlags);
    if (in < 0)
        return errno == ELOOP ? Fail(ERROR_ACCESS_DENIED) : FailErrno();
    return CopyOpenFileWhole(in, dst, to);
}

BOOL CopyFileWholeWithin(LPCTSTR base, LPCTSTR relative, LPCTSTR to) {
    std::string baseHost, dst;
    if (!Resolve(base, baseHost) || !Resolve(to, dst))
        return FALSE;
    // The folder above base may be reached through a link (where a medium is
    // mounted); from base's own name down, nothing is.
    std::vector<std::wstring> parts;
    const auto cut = baseHost.rfind('/');
    if (cut == std::string::npos || cut + 1 >= baseHost.size() || baseHost == GetPanelRoot())
        return Fail(ERROR_ACCESS_DENIED);
    parts.push_back(Utf8ToWide(baseHost.substr(cut + 1)));
    for (const wchar_t* p = relative ? relative : L""; *p;) {
        while (*p == L'\\' || *p == L'/')
            ++p;
        const wchar_t* start = p;
        while (*p && *p != L'\\' && *p != L'/')
            ++p;
        const std::wstring part(start, static_cast<std::size_t>(p - start));
        if (part.empty() || part == L".")
            continue;
        if (part == L"..")
            return Fail(ERROR_ACCESS_DENIED);  // never above base
        parts.push_back(part);
    }
    if (parts.size() < 2)
        return Fail(ERROR_ACCESS_DENIED);  // base itself is no file
    int dir = ::open(ParentOf(baseHost).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return Fail(ERROR_PATH_NOT_FOUND);
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        const int next = OpenEntryNoFollow(dir, parts[i], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const int e = errno;
        ::close(dir);
        if (next < 0)
            return Fail(NoFollowError(e, false));
        dir = next;
    }
    const int in = OpenEntryNoFollow(dir, parts.back(), kSourceOpenFlags);
    const int e = errno;
    ::close(dir);
    if (in < 0)
        return Fail(NoFollowError(e, true));
    struct stat st;
    if (fstat(in, &st) == 0 && S_ISREG(st.st_mode)) {
        struct stat target;
        if (stat(dst.c_str(), &target) == 0 && target.st_dev == st.st_dev && target.st_ino == st.st_ino) {
            ::close(in);
            return Fail(ERROR_SHARING_VIOLATION);
        }
    }
    return CopyOpenFileWhole(in, dst, to);
}

BOOL MoveFile(LPCTSTR from, LPCTSTR to) {
    std::string src, dst;
    if (!Resolve(from, src) || !Resolve(to, dst))
        return FALSE;
    struct stat st;
    if (lstat(src.c_str(), &st) != 0)
        return FailErrno();
    if (src == dst)
        return TRUE;  // a change of case only
    if (renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) == 0)
        return TRUE;
    int e = errno;
    if (e == EINVAL || e == ENOSYS) {
        // No RENAME_NOREPLACE here: a hard link never replaces, then drop the old name.
        if (!S_ISDIR(st.st_mode)) {
            if (::link(src.c_str(), dst.c_str()) == 0) {
                ::unlink(src.c_str());
                return TRUE;
            }
            e = errno;
        } else {
            if (lstat(dst.c_str(), &st) == 0)
                return Fail(ERROR_ALREADY_EXISTS);
            if (::rename(src.c_str(), dst.c_str()) == 0)
                return TRUE;
            e = errno;
        }
    }
    if (e == EXDEV && !S_ISDIR(st.st_mode)) {
        if (!CopyHostFile(src, dst, true))
            return FALSE;
        ::unlink(src.c_str());
        return TRUE;
    }
    return Fail(e == EEXIST ? ERROR_ALREADY_EXISTS : ErrorFromErrno(e));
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
    return (st.st_mode & S_IWUSR) ? FILE_ATTRIBUTE_ARCHIVE : FILE_ATTRIBUTE_READONLY;
}

void SetSyncObserver(SyncObserver observer) {
    g_syncObserver.store(observer, std::memory_order_release);
}

void SetDiskSpaceHook(DiskSpaceHook hook) {
    g_spaceHook.store(hook);
}
void SetDiskSpaceHookEx(DiskSpaceHookEx hook) {
    g_spaceHookEx.store(hook);
}

BOOL GetDiskFreeSpaceEx(LPCTSTR path, ULARGE_INTEGER* freeToCaller, ULARGE_INTEGER* total, ULARGE_INTEGER* totalFree) {
    ULONGLONG freeBytes = 0, totalBytes = 0, availBytes = 0;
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
    const DWORD a = GetFileAttributes(path);
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool DirectoryExists(LPCTSTR path) {
    const DWORD a = GetFileAttributes(path);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool GetFileSizeByPath(LPCTSTR path, ULONGLONG* size) {
    std::string host;
    if (!Resolve(path, host))
        return false;
    struct stat st;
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
    if (!StatTimes(AT_FDCWD, host.c_str(), 0, t))
        return FailErrno();
    if (creation)
        *creation = t.creation;
    return true;
}

bool ReadWholeFile(LPCTSTR path, std::string& out, std::size_t maxBytes) {
    out.clear();
    std::string host;
    if (!Resolve(path, host))
        return false;
    const int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return FailErrno();
    struct stat st;
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) || static_cast<std::size_t>(st.st_size) > maxBytes) {
        ::close(fd);
        return Fail(ERROR_ACCESS_DENIED);
    }
    char buf[16 * 1024];
    for (;;) {
        const ssize_t r = ::read(fd, buf, sizeof buf);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0 || out.size() + static_cast<std::size_t>(r) > maxBytes) {
            const bool ok = r == 0;
            ::close(fd);
            return ok ? true : Fail(r < 0 ? ErrorFromErrno(errno) : ERROR_ACCESS_DENIED);
        }
        out.append(buf, static_cast<std::size_t>(r));
    }
}

bool WriteFileAtomic(LPCTSTR path, const void* data, std::size_t size, bool secret) {
    std::string host;
    if (!Resolve(path, host))
        return false;
    const std::string dir = ParentOf(host);
    const std::string tmp = host + ".tmp" + std::to_string(getpid()) + "_" + std::to_string(++g_tmpCounter);
    // The permissions of the file replaced (an owner's tightening stays), else
    // the default; a secret file never more than owner read and write.
    mode_t mode = secret ? 0600 : 0644;
    bool keepMode = secret;
    struct stat old;
    if (stat(host.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        mode = old.st_mode & (secret ? 0600 : 0777);
        keepMode = true;
    }
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, secret ? 0600 : 0644);
    if (fd < 0) {
        if (errno == ENOENT)
            return Fail(ERROR_PATH_NOT_FOUND);
        return FailErrno();
    }
    bool ok = !keepMode || fchmod(fd, mode) == 0;
    int e = errno;
    if (ok && !WriteAll(fd, data, size)) {
        ok = false;
        e = errno;
    }
    // On the card before the rename: a power cut after it finds the whole file.
    if (ok && fsync(fd) != 0) {
        ok = false;
        e = errno;
    }
    if (ok)
        Synced(tmp, false);
    if (::close(fd) != 0 && ok) {
        ok = false;
        e = errno;
    }
    if (ok && ::rename(tmp.c_str(), host.c_str()) != 0) {
        ok = false;
        e = errno;
    }
    if (!ok) {
        ::unlink(tmp.c_str());
        return Fail(ErrorFromErrno(e));
    }
    // The rename itself reaches the card with the folder.
    FsyncFolder(dir);
    return true;
}

bool IsAtomicTempName(const wchar_t* name) {
    if (!name)
        return false;
    const std::wstring_view n(name);
    const auto at = n.rfind(L".tmp");
    if (at == std::wstring_view::npos || at == 0)
        return false;
    const std::wstring_view rest = n.substr(at + 4);
    const auto cut = rest.find(L'_');
    if (cut == 0 || cut == std::wstring_view::npos || cut + 1 == rest.size())
        return false;
    for (std::size_t i = 0; i < rest.size(); ++i)
        if (i != cut && (rest[i] < L'0' || rest[i] > L'9'))
            return false;
    return true;
}

int RemoveStaleAtomicTemps(LPCTSTR folder) {
    if (!folder)
        return 0;
    const std::wstring base(folder);
    WIN32_FIND_DATA data;
    HANDLE find = FindFirstFile((base + L"\\*.tmp*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return 0;
    int removed = 0;
    do {
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !IsAtomicTempName(data.cFileName))
            continue;
        const std::wstring_view n(data.cFileName);
        const std::wstring_view digits = n.substr(n.rfind(L".tmp") + 4);
        long long pid = 0;
        for (wchar_t c : digits.substr(0, digits.find(L'_')))
            pid = std::min(pid * 10 + (c - L'0'), 1LL << 40);
        // A writer that still runs (another program of the panel) keeps its file.
        const bool alive =
            pid > 0 && pid < (1LL << 31) &&
            (static_cast<pid_t>(pid) == getpid() || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
        if (alive)
            continue;
        if (DeleteFile((base + L"\\" + data.cFileName).c_str()))
            ++removed;
    } while (FindNextFile(find, &data));
    FindClose(find);
    return removed;
}

bool ReadTextFileCp1252(LPCTSTR path, CString& out, std::size_t maxBytes) {
    std::string bytes;
    if (!ReadWholeFile(path, bytes, maxBytes))
        return false;
    out = CString(Cp1252ToWide(bytes));
    return true;
}

bool WriteTextFileCp1252(LPCTSTR path, const CString& text, bool atomic) {
    const std::string bytes = WideToCp1252(text.view());
    if (atomic)
        return WriteFileAtomic(path, bytes.data(), bytes.size());
    ScopedHandle h(CreateFile(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.Valid())
        return false;
    DWORD written = 0;
    return WriteFile(h.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
}
