/*
 * Maps a mutex name to a lock file in the run folder and tries to take an flock on it without
 * waiting. The outcome travels in two parts: the handle, and the last error, which tells a fresh
 * lock from one already held.
 */
#include "platform/instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files.h"
#include "platform/rundir.h"
#include "platform/utf8.h"

namespace {

// Owns the locked descriptor; -1 stands for a handle that holds no lock.
class LockObject final : public HandleObject {
public:
    explicit LockObject(int fd) : fd_(fd) {}
    ~LockObject() override {
        if (fd_ >= 0)
            ::close(fd_);  // closing drops the flock
    }

private:
    int fd_;
};

}  // namespace

std::string InstanceLockFileName(LPCTSTR name) {
    std::string out;
    for (const wchar_t* p = name; p && *p; ++p) {
        const wchar_t c = *p;
        const bool keep = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') ||
                          c == L'.' || c == L'-' || c == L'_';
        out.push_back(keep ? static_cast<char>(c) : '_');
    }
    // An empty name becomes "_.lock" and ".x" becomes "_.x.lock", so the file is never a hidden
    // one.
    if (out.empty() || out[0] == '.')
        out.insert(out.begin(), '_');
    return out + ".lock";
}

HANDLE CreateMutex(void* /*security*/, BOOL /*initialOwner*/, LPCTSTR name) {
    if (!name || !*name) {
        SetLastError(ERROR_SUCCESS);
        return RegisterHandle(std::make_shared<LockObject>(-1));
    }
    std::string dir;
    if (!EnsureRunFolder("", dir)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    const std::string path = dir + "/" + InstanceLockFileName(name);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        SetLastError(ErrorFromErrno(errno));
        return nullptr;
    }
    // An flock belongs to the open file, so a second open in this same process conflicts too.
    int r;
    do
        r = flock(fd, LOCK_EX | LOCK_NB);
    while (r != 0 && errno == EINTR);
    const bool taken = r != 0 && errno == EWOULDBLOCK;
    if (r != 0 && !taken) {
        // Saved first because close may change errno.
        const int e = errno;
        ::close(fd);
        SetLastError(ErrorFromErrno(e));
        return nullptr;
    }
    // When the name is taken the handle gets -1, so closing it leaves the holder's lock alone.
    HANDLE h = RegisterHandle(std::make_shared<LockObject>(taken ? -1 : fd));
    if (taken)
        ::close(fd);
    SetLastError(taken ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return h;
}
