#include "platform/hostfiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/files.h"
#include "platform/files_internal.h"

namespace hostfs {
namespace {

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

bool CopyData(int in, int out) {
    char buf[16384];
    for (;;) {
        const ssize_t r = ::read(in, buf, sizeof buf);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return Fail(ErrorFromErrno(errno));
        if (r == 0)
            return true;
        if (!WriteAllFd(out, buf, static_cast<size_t>(r)))
            return false;
    }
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

bool CopyFileInto(const std::string& source, const std::string& root, const std::vector<std::string>& names) {
    if (names.empty())
        return Fail(ERROR_BAD_PATHNAME);
    const File in = OpenRegular(source, O_RDONLY, nullptr);
    if (!in.Valid())
        return false;
    struct stat srcStat;
    ::fstat(in.fd_, &srcStat);
    const Folder dir = Folder::Open(root, names, names.size() - 1, true);
    if (!dir.Valid())
        return false;
    const int folder = dir.fd_;
    const char* leaf = names.back().c_str();
    struct stat st;
    if (::fstatat(folder, leaf, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode))
        return Fail(ERROR_ACCESS_DENIED);  // never replace a link, a folder or a device
    const int out = ::openat(folder, leaf, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (out < 0)
        return Fail(LinkAwareError(errno));
    if (::fstat(out, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(out);
        return Fail(ERROR_ACCESS_DENIED);
    }
    bool ok = ::ftruncate(out, 0) == 0 || Fail(ErrorFromErrno(errno));
    ok = ok && CopyData(in.fd_, out);
    if (ok) {
        const timespec times[2] = {srcStat.st_atim, srcStat.st_mtim};
        ::futimens(out, times);  // a copy keeps its last-write time
    }
    if (::close(out) != 0 && ok)
        ok = Fail(ERROR_WRITE_FAULT);
    if (!ok) {
        const DWORD err = GetLastError();
        ::unlinkat(folder, leaf, 0);  // no half copy that looks whole
        SetLastError(err == ERROR_SUCCESS ? ERROR_WRITE_FAULT : err);
    }
    return ok;
}

}  // namespace hostfs
