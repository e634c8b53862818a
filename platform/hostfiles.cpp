#include "platform/hostfiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/files.h"
#include "platform/files_internal.h"

namespace hostfs {
namespace {

using files_internal::Fsync;

// What ends the name of a copy's temporary file; no other writer of the
// panel, and no file it copies, has a name of this form.
constexpr char kCopyTempSuffix[] = ".~copy.tmp";

bool Fail(DWORD err) {
    SetLastError(err);
    return false;
}

// A link met where none may be is refused access.
DWORD LinkAwareError(int err) {
    return err == ELOOP ? ERROR_ACCESS_DENIED : ErrorFromErrno(err);
}

Info FromStat(const struct stat& st) {
    Info info;
    info.kind = S_ISREG(st.st_mode)   ? Kind::File
                : S_ISDIR(st.st_mode) ? Kind::Folder
                : S_ISLNK(st.st_mode) ? Kind::Link
                                      : Kind::Other;
    info.ownerWritable = (st.st_mode & S_IWUSR) != 0;
    info.size = static_cast<uint64_t>(st.st_size);
    info.written = static_cast<int64_t>(st.st_mtime);
    return info;
}

bool WriteAllFd(int fd, const void* data, size_t n) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0)
            return Fail(ErrorFromErrno(errno));
        if (w == 0)
            return Fail(ERROR_WRITE_FAULT);
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// A regular file opened with `flags`, never through a link. Opened without
// waiting, so that a FIFO in its place never holds the caller (it is refused
// like every other kind); a regular file then reads and writes as usual.
File OpenRegular(const std::string& path, int flags, uint64_t* size) {
    const int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        Fail(LinkAwareError(errno));
        return File();
    }
    File file(fd);
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        Fail(ERROR_ACCESS_DENIED);
        return File();
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (size != nullptr)
        *size = static_cast<uint64_t>(st.st_size);
    return file;
}

}  // namespace

Info Inspect(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
        return {};
    return FromStat(st);
}

Info InspectTarget(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return {};
    return FromStat(st);
}

bool ListNames(const std::string& folder, std::vector<std::string>& names) {
    names.clear();
    DIR* d = ::opendir(folder.c_str());
    if (d == nullptr)
        return Fail(ErrorFromErrno(errno));
    while (const dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (n != "." && n != "..")
            names.push_back(n);
    }
    ::closedir(d);
    return true;
}

File::~File() {
    Close();
}

File& File::operator=(File&& o) noexcept {
    if (this != &o) {
        Close();
        fd_ = o.fd_;
        o.fd_ = -1;
    }
    return *this;
}

long File::Read(void* buf, size_t n) {
    if (fd_ < 0)
        return -1;
    for (;;) {
        const ssize_t r = ::read(fd_, buf, n);
        if (r < 0 && errno == EINTR)
            continue;
        return static_cast<long>(r);
    }
}

bool File::WriteAll(const void* data, size_t n) {
    return fd_ >= 0 && WriteAllFd(fd_, data, n);
}

bool File::Sync(const std::string& path) {
    if (fd_ < 0 || ::fsync(fd_) != 0)
        return Fail(ERROR_WRITE_FAULT);
    files_internal::Synced(path, false);
    return true;
}

bool File::Close() {
    if (fd_ < 0)
        return true;
    const bool ok = ::close(fd_) == 0;
    fd_ = -1;
    return ok || Fail(ERROR_WRITE_FAULT);
}

File OpenForRead(const std::string& path, uint64_t* size) {
    return OpenRegular(path, O_RDONLY, size);
}

File CreateForWrite(const std::string& path) {
    return OpenRegular(path, O_WRONLY | O_CREAT | O_TRUNC, nullptr);
}

bool MakeFolder(const std::string& path) {
    return ::mkdir(path.c_str(), 0777) == 0 || Fail(ErrorFromErrno(errno));
}

bool RemoveFolder(const std::string& path) {
    return ::rmdir(path.c_str()) == 0 || Fail(ErrorFromErrno(errno));
}

bool RemoveFile(const std::string& path) {
    return ::unlink(path.c_str()) == 0 || Fail(ErrorFromErrno(errno));
}

bool Rename(const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str()) == 0 || Fail(ErrorFromErrno(errno));
}

void SyncFolder(const std::string& path) {
    files_internal::FsyncFolder(path);
}

Folder::~Folder() {
    if (fd_ >= 0)
        ::close(fd_);
}

Folder Folder::Open(const std::string& root, const std::vector<std::string>& names, size_t count, bool create) {
    Folder folder;
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        Fail(ErrorFromErrno(errno));
        return folder;
    }
    for (size_t i = 0; i < count && i < names.size(); ++i) {
        if (create && ::mkdirat(fd, names[i].c_str(), 0755) != 0 && errno != EEXIST) {
            Fail(ErrorFromErrno(errno));
            ::close(fd);
            return folder;
        }
        const int next = ::openat(fd, names[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int err = errno;
        ::close(fd);
        if (next < 0) {
            Fail(LinkAwareError(err));
            return folder;
        }
        fd = next;
    }
    folder.fd_ = fd;
    return folder;
}

namespace {

// Copies at most `limit` bytes from in to out: what the source held when it
// was opened (a log that grows meanwhile is copied as it was then, never
// with a write of the moment cut short).
bool CopyUpTo(int in, int out, uint64_t limit) {
    char buf[16384];
    while (limit > 0) {
        const ssize_t r = ::read(in, buf, static_cast<size_t>(std::min<uint64_t>(sizeof buf, limit)));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return Fail(ErrorFromErrno(errno));
        if (r == 0)
            return true;
        // A file larger than the medium takes (a FAT stick's 4 GiB) is a full
        // medium to the caller, as is one that has no room left.
        if (!WriteAllFd(out, buf, static_cast<size_t>(r)))
            return errno == EFBIG ? Fail(ERROR_DISK_FULL) : false;
        limit -= static_cast<uint64_t>(r);
    }
    return true;
}

// The host path of root/names... up to the first `count` names, for the sync
// hooks of the tests.
std::string HostPath(const std::string& root, const std::vector<std::string>& names, size_t count) {
    std::string path = root;
    for (size_t i = 0; i < count && i < names.size(); ++i)
        path += "/" + names[i];
    return path;
}

// Puts the entries of the open folder on the medium; `host` names it to the
// tests' sync hooks.
void SyncFolderAt(int folder, const std::string& host) {
    if (Fsync(folder, host, true) == 0)
        files_internal::Synced(host, true);
}

// A regular file of the folder, never through a link, is removed.
bool RemoveRegularAt(int folder, const char* name) {
    struct stat st;
    return ::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
           ::unlinkat(folder, name, 0) == 0;
}

}  // namespace

std::string CopyTempName(const std::string& leaf) {
    return leaf + kCopyTempSuffix;
}

bool IsCopyTempName(const std::string& name) {
    constexpr size_t n = sizeof kCopyTempSuffix - 1;
    return name.size() > n && name.compare(name.size() - n, n, kCopyTempSuffix) == 0;
}

int RemoveCopyTemps(const std::string& root, const std::vector<std::string>& names) {
    const Folder dir = Folder::Open(root, names, names.size(), false);
    if (!dir.Valid())
        return 0;
    const int listing = ::openat(dir.fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* d = listing < 0 ? nullptr : ::fdopendir(listing);
    if (d == nullptr) {
        if (listing >= 0)
            ::close(listing);
        return 0;
    }
    std::vector<std::string> temps;
    while (const dirent* e = ::readdir(d))
        if (IsCopyTempName(e->d_name))
            temps.emplace_back(e->d_name);
    ::closedir(d);
    int removed = 0;
    for (const std::string& t : temps)
        removed += RemoveRegularAt(dir.fd_, t.c_str()) ? 1 : 0;
    if (removed > 0)
        SyncFolderAt(dir.fd_, HostPath(root, names, names.size()));
    return removed;
}

bool CopyFileInto(const std::string& source, const std::string& root, const std::vector<std::string>& names) {
    if (names.empty())
        return Fail(ERROR_BAD_PATHNAME);
    uint64_t size = 0;
    const File in = OpenRegular(source, O_RDONLY, &size);
    if (!in.Valid())
        return false;
    struct stat srcStat;
    ::fstat(in.fd_, &srcStat);
    const Folder dir = Folder::Open(root, names, names.size() - 1, true);
    if (!dir.Valid())
        return false;
    const int folder = dir.fd_;
    const std::string& leaf = names.back();
    struct stat old;
    const bool replaces = ::fstatat(folder, leaf.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
    if (replaces && !S_ISREG(old.st_mode))
        return Fail(ERROR_ACCESS_DENIED);  // never replace a link, a folder or a device
    // The copy is written whole beside the target and only then renamed over
    // it: the target is its earlier copy or the whole new one at every
    // instant, whatever stops the copy (a kill, a full stick, a pulled stick).
    const std::string temp = CopyTempName(leaf);
    constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int out = ::openat(folder, temp.c_str(), kFlags, 0644);
    if (out < 0 && errno == EEXIST && RemoveRegularAt(folder, temp.c_str()))
        out = ::openat(folder, temp.c_str(), kFlags, 0644);  // a stopped copy's file goes
    if (out < 0)
        return Fail(LinkAwareError(errno));
    bool ok = CopyUpTo(in.fd_, out, size);
    if (ok) {
        if (replaces)
            ::fchmod(out, old.st_mode & 07777);  // the replaced file's mode, where the stick keeps modes
        const timespec times[2] = {srcStat.st_atim, srcStat.st_mtim};
        ::futimens(out, times);  // a copy keeps its last-write time
        const std::string host = HostPath(root, names, names.size() - 1) + "/" + temp;
        ok = Fsync(out, host, false) == 0 || Fail(ErrorFromErrno(errno));
        if (ok)
            files_internal::Synced(host, false);
    }
    if (::close(out) != 0 && ok)
        ok = Fail(ERROR_WRITE_FAULT);
    if (ok && ::renameat(folder, temp.c_str(), folder, leaf.c_str()) != 0)
        ok = Fail(ErrorFromErrno(errno));
    if (!ok) {
        const DWORD err = GetLastError();
        ::unlinkat(folder, temp.c_str(), 0);  // the earlier copy stays as it was
        SetLastError(err == ERROR_SUCCESS ? ERROR_WRITE_FAULT : err);
        return false;
    }
    // The rename reaches the stick with its folder.
    SyncFolderAt(folder, HostPath(root, names, names.size() - 1));
    return true;
}

}  // namespace hostfs
