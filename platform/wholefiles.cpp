// Whole files: bounded reads, writes that survive a power cut (a flushed
// temporary renamed over the old file), the clean-up of temporaries left by
// an ended writer, and Windows-1252 text files.
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "platform/cp1252.h"
#include "platform/files_internal.h"

using namespace files_internal;

bool ReadWholeFile(LPCTSTR path, std::string& out, std::size_t maxBytes) {
    out.clear();
    std::string host;
    if (!Resolve(path, host))
        return false;
    BeforeRead(host);
    // Opened without waiting: a FIFO or a device in the file's place would
    // otherwise hold the open (and the thread) until a writer comes. Only a
    // regular file is read; anything else is refused at once.
    const int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return FailErrno();
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::size_t>(st.st_size) > maxBytes) {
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
    const std::string tmp = NextTempName(host);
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
    if (ok && Fsync(fd, tmp, false) != 0) {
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
