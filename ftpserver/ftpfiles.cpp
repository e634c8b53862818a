#include "ftpserver/ftpfiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <deque>
#include <mutex>

#include "platform/paths.h"

#include "ftpserver/ftplimits.h"
#include "ftpserver/ftptext.h"

namespace ftp {
namespace {

// The names of the server's own files: ".~ftp<number>.tmp" for an upload's
// temporary file, ".~ftp<number>.lst" for a session's listing file.
constexpr char kServerPrefix[] = ".~ftp";
constexpr char kTempSuffix[] = ".tmp";
constexpr char kListingSuffix[] = ".lst";
constexpr int kMaxCleanDepth = 32;

constexpr size_t kMaxNameBytes = 255;  // longest file name the host file system takes, in bytes

std::string ServerName(uint32_t number, const char* suffix) {
    return kServerPrefix + std::to_string(number) + suffix;
}

// ".~ftp<digits><suffix>", the prefix and suffix without regard to case, as
// every name a client gives is matched.
bool IsServerName(std::string_view name, std::string_view suffix) {
    constexpr size_t pre = sizeof kServerPrefix - 1;
    auto same = [](std::string_view a, std::string_view b) {
        for (size_t i = 0; i < a.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(a[i])) != b[i])
                return false;
        return true;
    };
    if (name.size() <= pre + suffix.size() || !same(name.substr(0, pre), kServerPrefix) ||
        !same(name.substr(name.size() - suffix.size()), suffix))
        return false;
    for (char c : name.substr(pre, name.size() - pre - suffix.size()))
        if (c < '0' || c > '9')
            return false;
    return true;
}

// The server's own files, an upload's temporary file and a listing file,
// are never listed, served, replaced or removed by a command.
bool IsServerFileName(std::string_view name) {
    return IsUploadTempName(name) || IsListingName(name);
}

// A host file name the server may show: no control characters (as bytes:
// UTF-8 never carries them inside other characters), not longer than the file
// system allows, and none of the server's own files.
bool ValidHostName(std::string_view name) {
    if (name.empty() || name.size() > kMaxNameBytes)
        return false;
    for (char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return false;
    return !IsServerFileName(name);
}

// A name the server serves: no control characters (a CR LF in a name would
// forge a listing line), none of the server's own files, and short enough for
// the file system, so that an upload under a name it cannot take is refused
// before its data is taken.
bool ValidElement(std::wstring_view elem) {
    if (elem.empty() || elem == L"." || elem == L"..")
        return false;
    for (wchar_t c : elem)
        if (c < 0x20 || c == 0x7F)
            return false;
    const std::string host = ToUtf8(elem);
    return host.size() <= kMaxNameBytes && !IsServerFileName(host);
}

// The panel's own top folders, directly below the root.
constexpr const char* kTopFolders[] = {"Flash", "StorageCard", "HardDisk"};

bool IsTopFolderName(std::string_view name) {
    for (std::string_view top : kTopFolders) {
        if (name.size() != top.size())
            continue;
        size_t i = 0;
        while (i < name.size() &&
               std::tolower(static_cast<unsigned char>(name[i])) == std::tolower(static_cast<unsigned char>(top[i])))
            ++i;
        if (i == name.size())
            return true;
    }
    return false;
}

// The panel's own top folders may be symbolic links to folders, e.g. a storage
// card mounted elsewhere; a link of any other name leads out of the root and
// is not followed. `host` is an element directly below the root.
bool TopFolderLink(const std::string& host, hostfs::Info& info) {
    const size_t slash = host.find_last_of('/');
    if (!IsTopFolderName(std::string_view(host).substr(slash == std::string::npos ? 0 : slash + 1)))
        return false;
    const hostfs::Info target = hostfs::InspectTarget(host);
    if (target.kind != hostfs::Kind::Folder)
        return false;
    info = target;
    return true;
}

constexpr wchar_t kCardPath[] = L"\\StorageCard";

// The card folder's host path; false without a card.
bool CardHostPath(std::string& host) {
    return HostPath(kCardPath, host) && hostfs::InspectTarget(host).kind == hostfs::Kind::Folder;
}

// A listing file is made under a name of the server's own on the card, which
// no file of the operator holds; the client is told the listing's name.
bool ListingHostPath(uint32_t session, std::string& host) {
    if (!CardHostPath(host))
        return false;
    host += '/';
    host += ServerName(session, kListingSuffix);
    return true;
}

// Temporary upload files whose removal failed when their upload ended (the
// card was pulled in the middle of it), oldest first. An entry stays until
// its file is removed: a card put back may bring it again.
std::mutex g_lostLock;
std::deque<std::string> g_lostTemps;  // under g_lostLock
std::atomic<bool> g_anyLost{false};

void RemoveTemp(const std::string& path) {
    if (hostfs::RemoveFile(path))
        return;
    std::lock_guard<std::mutex> lock(g_lostLock);
    if (g_lostTemps.size() >= kMaxLostTemps)
        g_lostTemps.pop_front();  // forgotten: the next start removes it
    g_lostTemps.push_back(path);
    g_anyLost.store(true);
}

void RemoveTempsBelow(const std::string& folder, int depth) {
    if (depth > kMaxCleanDepth)
        return;
    std::vector<std::string> names;
    if (!hostfs::ListNames(folder, names))
        return;
    std::vector<std::string> subfolders;
    for (const std::string& n : names) {
        std::string host = folder + "/" + n;
        hostfs::Info info = hostfs::Inspect(host);
        if (info.kind == hostfs::Kind::Link && depth == 0 && TopFolderLink(host, info)) {
            subfolders.push_back(host);
        } else if (info.kind == hostfs::Kind::Folder) {
            subfolders.push_back(host);
        } else if (info.kind == hostfs::Kind::File && IsUploadTempName(n)) {
            hostfs::RemoveFile(host);
        }
    }
    for (const auto& sub : subfolders)
        RemoveTempsBelow(sub, depth + 1);
}

}  // namespace

bool IsUploadTempName(std::string_view name) {
    return IsServerName(name, kTempSuffix);
}

std::string UploadTempName(uint32_t tag) {
    return ServerName(tag, kTempSuffix);
}

bool IsListingName(std::string_view name) {
    return IsServerName(name, kListingSuffix);
}

std::wstring ListingPath(uint32_t session) {
    return std::wstring(kCardPath) + L"\\" + std::to_wstring(session) + L".FTP";
}

hostfs::File CreateListing(uint32_t session) {
    std::string host;
    if (!ListingHostPath(session, host))
        return hostfs::File();
    // The name is the server's own: whatever holds it (a file or link of an
    // earlier run, an empty folder) gives way.
    const hostfs::Kind kind = hostfs::Inspect(host).kind;
    if (kind == hostfs::Kind::Folder)
        hostfs::RemoveFolder(host);
    else if (kind != hostfs::Kind::Missing)
        hostfs::RemoveFile(host);
    return hostfs::CreateForWrite(host);
}

hostfs::File OpenListing(uint32_t session, uint64_t& size) {
    std::string host;
    if (!ListingHostPath(session, host))
        return hostfs::File();
    return hostfs::OpenForRead(host, &size);
}

void RemoveListing(uint32_t session) {
    std::string host;
    if (ListingHostPath(session, host) && hostfs::Inspect(host).kind == hostfs::Kind::File)
        hostfs::RemoveFile(host);
}

void RemoveLeftovers() {
    const std::string root = GetPanelRoot();
    if (hostfs::InspectTarget(root).kind != hostfs::Kind::Folder)
        return;
    RemoveTempsBelow(root, 0);
    std::string card;
    std::vector<std::string> names;
    if (!HostPath(kCardPath, card) || !hostfs::ListNames(card, names))
        return;
    for (const std::string& n : names)
        if (IsListingName(n) && hostfs::Inspect(card + "/" + n).kind == hostfs::Kind::File)
            hostfs::RemoveFile(card + "/" + n);
}

void RemoveLostTemps() {
    if (!g_anyLost.load())
        return;
    std::lock_guard<std::mutex> lock(g_lostLock);
    for (auto it = g_lostTemps.begin(); it != g_lostTemps.end();) {
        if (hostfs::Inspect(*it).kind == hostfs::Kind::File && hostfs::RemoveFile(*it))
            it = g_lostTemps.erase(it);
        else
            ++it;
    }
    g_anyLost.store(!g_lostTemps.empty());
}

std::string PanelRoot() {
    return GetPanelRoot();
}

bool HostPath(std::wstring_view winPath, std::string& host, bool forCreate) {
    // Elements the session's path rules never produce are refused outright.
    std::wstring path(winPath);
    size_t elements = 0;
    for (size_t pos = 0; pos < path.size();) {
        size_t end = path.find_first_of(L"\\/", pos);
        if (end == std::wstring::npos)
            end = path.size();
        if (end > pos) {
            const std::wstring_view elem = std::wstring_view(path).substr(pos, end - pos);
            if (!ValidElement(elem))
                return false;
            ++elements;
        }
        pos = end + 1;
    }
    std::string resolved;
    if (!ResolvePanelPath(path.c_str(), resolved))
        return false;
    // Every element below the root must exist (the last one may be missing for a
    // new file) and none may be a symbolic link, so nothing leads out of the root.
    const std::string root = GetPanelRoot();
    if (hostfs::InspectTarget(root).kind != hostfs::Kind::Folder)
        return false;
    if (resolved.compare(0, root.size(), root) != 0)
        return false;
    size_t pos = root.size();
    for (size_t i = 0; i < elements; ++i) {
        size_t next = resolved.find('/', pos + 1);
        if (next == std::string::npos)
            next = resolved.size();
        std::string prefix = resolved.substr(0, next);
        bool last = i + 1 == elements;
        hostfs::Info info = hostfs::Inspect(prefix);
        if (info.kind == hostfs::Kind::Missing) {
            if (!(last && forCreate))
                return false;
        } else if (info.kind == hostfs::Kind::Link ? !(i == 0 && TopFolderLink(prefix, info))
                                                   : (!last && info.kind != hostfs::Kind::Folder)) {
            return false;
        }
        pos = next;
    }
    host = resolved;
    return true;
}

bool IsDirectory(std::wstring_view winPath) {
    std::string host;  // HostPath has refused every link but a top folder's
    return HostPath(winPath, host) && hostfs::InspectTarget(host).kind == hostfs::Kind::Folder;
}

bool ListFolder(std::wstring_view winPath, std::vector<FtpEntry>& entries) {
    entries.clear();
    std::string host;
    if (!HostPath(winPath, host))
        return false;
    // Each entry is looked at relative to the open folder, so a listing of many
    // files walks no path per entry.
    DIR* dir = opendir(host.c_str());
    if (!dir)
        return false;
    const int fd = dirfd(dir);
    const bool atRoot = host == GetPanelRoot();
    while (const dirent* d = readdir(dir)) {
        const std::string_view n = d->d_name;
        if (n == "." || n == ".." || !ValidHostName(n))
            continue;  // uploads in progress, listings and names no command could name are not shown
        struct stat st;
        if (fstatat(fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISLNK(st.st_mode)) {
            // Only the panel's own top folders may be links (to folders).
            if (!atRoot || !IsTopFolderName(n) || fstatat(fd, d->d_name, &st, 0) != 0 || !S_ISDIR(st.st_mode))
                continue;
        }
        if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode))
            continue;  // devices, pipes and sockets are not served
        FtpEntry entry;
        entry.name = FromUtf8(n);
        entry.folder = S_ISDIR(st.st_mode);
        entry.readOnly = (st.st_mode & S_IWUSR) == 0;
        entry.size = static_cast<uint64_t>(st.st_size);
        gmtime_r(&st.st_mtime, &entry.written);
        entries.push_back(std::move(entry));
    }
    closedir(dir);
    return true;
}

hostfs::File OpenFileForRead(std::wstring_view winPath, uint64_t& size) {
    std::string host;
    if (!HostPath(winPath, host))
        return hostfs::File();
    const hostfs::Info info = hostfs::Inspect(host);
    if (info.kind != hostfs::Kind::File || !info.ownerWritable)
        return hostfs::File();
    return hostfs::OpenForRead(host, &size);
}

hostfs::File CreateFileForWrite(std::wstring_view winPath) {
    std::string host;
    if (!HostPath(winPath, host, true))
        return hostfs::File();
    return hostfs::CreateForWrite(host);
}

bool MakeFolder(std::wstring_view winPath) {
    std::string host;
    if (!HostPath(winPath, host, true) || hostfs::Inspect(host).kind != hostfs::Kind::Missing)
        return false;
    return hostfs::MakeFolder(host);
}

bool RemoveFolder(std::wstring_view winPath) {
    std::string host;
    if (!HostPath(winPath, host) || hostfs::Inspect(host).kind != hostfs::Kind::Folder)
        return false;
    return hostfs::RemoveFolder(host);
}

bool RemoveFile(std::wstring_view winPath) {
    std::string host;
    if (!HostPath(winPath, host))
        return false;
    const hostfs::Info info = hostfs::Inspect(host);
    if (info.kind != hostfs::Kind::File || !info.ownerWritable)
        return false;
    return hostfs::RemoveFile(host);
}

Upload::~Upload() {
    Discard();
}

bool Upload::Open(std::wstring_view winPath, uint32_t tag) {
    Discard();
    RemoveLostTemps();
    std::string host;
    if (!HostPath(winPath, host, true))
        return false;
    const hostfs::Info info = hostfs::Inspect(host);
    if (info.kind != hostfs::Kind::Missing && (info.kind != hostfs::Kind::File || !info.ownerWritable))
        return false;
    size_t slash = host.find_last_of('/');
    temp_ = host.substr(0, slash + 1) + UploadTempName(tag);
    file_ = hostfs::CreateForWrite(temp_);
    synced_ = false;
    if (!file_.Valid()) {
        temp_.clear();
        return false;
    }
    target_ = host;
    return true;
}

bool Upload::Write(const void* data, size_t len) {
    synced_ = false;
    return file_.WriteAll(data, len);
}

bool Upload::Sync() {
    if (!synced_)
        synced_ = file_.Sync(temp_);
    return synced_;
}

bool Upload::Commit() {
    if (!file_.Valid())
        return false;
    // On the storage before the rename makes it the file, as every writer of
    // the panel does: a power cut just after the reply finds the whole file
    // (or the old one), never an empty one under the name.
    bool ok = Sync();
    ok = file_.Close() && ok;
    ok = ok && hostfs::Rename(temp_, target_);
    if (ok)
        hostfs::SyncFolder(target_.substr(0, target_.find_last_of('/')));
    else
        RemoveTemp(temp_);
    temp_.clear();
    return ok;
}

void Upload::Discard() {
    file_.Close();
    if (!temp_.empty())
        RemoveTemp(temp_);
    temp_.clear();
}

}  // namespace ftp
