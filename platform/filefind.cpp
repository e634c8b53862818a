// Folder search: FindFirstFile takes a snapshot of the matching entries,
// FindNextFile walks it.
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <vector>

#include "platform/cp1252.h"
#include "platform/files_internal.h"

#include "platform/paths.h"
#include "platform/utf8.h"

using namespace files_internal;

namespace {

// The snapshot behind one search handle. entries is filled before the handle is registered and
// stays as it is afterwards; next is the index of the entry to hand out, and lock keeps two
// threads from taking the same one.
class FindObject final : public HandleObject {
public:
    std::vector<WIN32_FIND_DATA> entries;
    std::size_t next = 0;
    std::mutex lock;
};

// Opens the host folder of a listing as opendir does: the descriptor, or -1
// with the error the listing reports (a missing folder, or a file in its
// place: ERROR_PATH_NOT_FOUND).
int OpenListedFolder(const std::string& host, DWORD& error) {
    // O_DIRECTORY makes the open fail with ENOTDIR on a plain file, so no separate stat is needed.
    const int fd = open(host.c_str(), O_RDONLY | O_NONBLOCK | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        error = errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno);
    return fd;
}

}  // namespace

// Opens the folder the way FindFirstFile does, then closes it unread. A caller can so tell a
// folder that cannot be listed from one where nothing matches. The code is returned and also set
// as the last error, ERROR_SUCCESS included.
DWORD FolderListingError(LPCTSTR folder) {
    std::string host;
    if (!Resolve(folder && !*folder ? L"\\" : folder, host))
        return GetLastError();
    DWORD error = ERROR_SUCCESS;
    const int fd = OpenListedFolder(host, error);
    if (fd >= 0)
        close(fd);
    SetLastError(error);
    return error;
}

HANDLE FindFirstFile(LPCTSTR pattern, WIN32_FIND_DATA* data) {
    std::wstring folder, name;
    SplitPanelPath(pattern, folder, name);
    std::string host;
    if (!data || name.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    if (!Resolve(folder.empty() ? L"\\" : folder.c_str(), host))
        return INVALID_HANDLE_VALUE;
    DWORD error = ERROR_SUCCESS;
    const int fd = OpenListedFolder(host, error);
    if (fd < 0) {
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    DIR* d = fdopendir(fd);
    if (!d) {
        SetLastError(ErrorFromErrno(errno));
        // fdopendir takes over the descriptor only when it succeeds. The error is saved first, as
        // close may change errno.
        close(fd);
        return INVALID_HANDLE_VALUE;
    }
    auto find = std::make_shared<FindObject>();
    std::vector<std::pair<std::wstring, WIN32_FIND_DATA>> found;
    while (dirent* e = readdir(d)) {
        const std::string entry = e->d_name;
        if (entry == "." || entry == "..")
            continue;
        const std::wstring wide = Utf8ToWide(entry);
        // Names that would leave no room for the closing zero in a MAX_PATH buffer are left out.
        if (wide.size() >= MAX_PATH || !MatchPattern(name.c_str(), wide.c_str()))
            continue;
        Times t;
        // An entry whose data cannot be had, such as one deleted since readdir returned it, is
        // skipped without failing the search.
        if (!StatTimes(dirfd(d), e->d_name, AT_SYMLINK_NOFOLLOW, t))
            continue;
        WIN32_FIND_DATA fd{};
        // A file of mode 0644 is reported as ARCHIVE, one of 0444 as READONLY; a folder's mode is
        // not looked at.
        fd.dwFileAttributes =
            t.dir ? FILE_ATTRIBUTE_DIRECTORY : ((t.mode & S_IWUSR) ? FILE_ATTRIBUTE_ARCHIVE : FILE_ATTRIBUTE_READONLY);
        fd.ftCreationTime = t.creation;
        fd.ftLastAccessTime = t.access;
        fd.ftLastWriteTime = t.write;
        // A size of 5 GiB (0x140000000) gives high 1 and low 0x40000000.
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
        SetLastError(ERROR_NO_MORE_FILES);
        return INVALID_HANDLE_VALUE;
    }
    // readdir has no fixed order, so entries are sorted by upper-case name. Names that differ only
    // in case have equal keys and may come in either order.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& f : found)
        find->entries.push_back(f.second);
    *data = find->entries[0];
    // Entry 0 has just been handed out.
    find->next = 1;
    SetLastError(ERROR_SUCCESS);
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
    // The cast refuses handles of other kinds, so an open file cannot be closed through here.
    if (!std::dynamic_pointer_cast<FindObject>(LookupHandle(h)))
        return Fail(ERROR_INVALID_HANDLE);
    return CloseHandle(h);
}
