// Copies and moves: plain copies, whole copies (a temporary file flushed and
// renamed over the target, links never followed below a base) and moves that
// never replace a target.
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/cp1252.h"
#include "platform/files_internal.h"

#include "platform/paths.h"
#include "platform/utf8.h"

using namespace files_internal;

namespace {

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

}  // namespace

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
    const std::string tmp = NextTempName(dst);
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
    if (error == ERROR_SUCCESS && Fsync(out, tmp, false) != 0)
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
