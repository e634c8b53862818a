/*
 * Keeps run-time state on disk in a private folder under the panel root. A writer first makes sure
 * that the folder exists and belongs to this user, then publishes a note by renaming a finished
 * temporary over it. A reader creates nothing: it opens the note, copies it and removes it.
 */
#include "platform/rundir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/paths.h"

namespace {

bool EnsureOwnFolder(const std::string& path) {
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st;
    // lstat does not follow links, so a symbolic link in place of the folder is refused.
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid())
        return false;
    if ((st.st_mode & 077) != 0)
        chmod(path.c_str(), 0700);
    return true;
}

}  // namespace

bool EnsureRunFolder(const std::string& sub, std::string& hostPath) {
    hostPath = GetPanelRoot() + "/.run";
    struct stat st;
    if (stat(GetPanelRoot().c_str(), &st) != 0)
        mkdir(GetPanelRoot().c_str(), 0755);
    if (!EnsureOwnFolder(hostPath))
        return false;
    if (!sub.empty()) {
        hostPath += "/" + sub;
        if (!EnsureOwnFolder(hostPath))
            return false;
    }
    return true;
}

bool WriteRunNote(const std::string& name, const std::string& text) {
    std::string dir;
    if (!EnsureRunFolder("", dir))
        return false;
    const std::string path = dir + "/" + name;
    const std::string tmp = path + ".tmp" + std::to_string(getpid());
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // A short write counts as failure, and the data is synced before the rename gives it the final
    // name.
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && fsync(fd) == 0;
    ::close(fd);
    if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
        unlink(tmp.c_str());
        return false;
    }
    return true;
}

bool TakeRunNote(const std::string& name, std::string& text) {
    text.clear();
    const std::string path = GetPanelRoot() + "/.run/" + name;
    // O_NONBLOCK keeps a FIFO of that name from stalling the open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0)
        return false;
    struct stat st;
    // Notes of 4096 bytes or more are refused, so the buffer holds a whole one.
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size < 4096;
    if (ok) {
        char buf[4096];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        ok = n >= 0;
        if (ok)
            text.assign(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    // Also removes a note that was refused or could not be read.
    unlink(path.c_str());
    return ok;
}
