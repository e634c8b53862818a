#include "platform/rundir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/paths.h"

namespace {

bool EnsureOwnFolder(const std::string& path) {
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st;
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
