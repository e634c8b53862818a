#include "ftpserver/ftpfiles.h"

#include <cctype>
#include <cstdlib>

#include "platform/paths.h"

#include "ftpserver/ftptext.h"

namespace ftp {
namespace {

constexpr char kTempPrefix[] = ".~ftp";
constexpr char kTempSuffix[] = ".tmp";
constexpr int kMaxCleanDepth = 32;

bool ValidElement(std::wstring_view elem) {
    if (elem.empty() || elem == L"." || elem == L"..")
        return false;
    for (wchar_t c : elem)
        if (c < 0x20 || c == 0x7F)
            return false;
    return !IsUploadTempName(ToUtf8(elem));
}

// The panel's own top folders (the elements directly below the root) may be
// symbolic links to folders, e.g. a storage card mounted elsewhere.
bool TopFolderLink(const std::string& host, hostfs::Info& info) {
    const hostfs::Info target = hostfs::InspectTarget(host);
    if (target.kind != hostfs::Kind::Folder)
        return false;
    info = target;
    return true;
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
    // Without regard to case, as every name a client gives is matched.
    constexpr size_t pre = sizeof kTempPrefix - 1, suf = sizeof kTempSuffix - 1;
    auto same = [](std::string_view a, std::string_view b) {
        for (size_t i = 0; i < a.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(a[i])) != b[i])
                return false;
        return true;
    };
    if (name.size() <= pre + suf || !same(name.substr(0, pre), kTempPrefix) ||
        !same(name.substr(name.size() - suf), kTempSuffix))
        return false;
    for (char c : name.substr(pre, name.size() - pre - suf))
        if (c < '0' || c > '9')
            return false;
    return true;
}

std::string UploadTempName(uint32_t tag) {
    return kTempPrefix + std::to_string(tag) + kTempSuffix;
}

void RemoveUploadTemps() {
    const std::string root = GetPanelRoot();
    if (hostfs::InspectTarget(root).kind != hostfs::Kind::Folder)
        return;
    RemoveTempsBelow(root, 0);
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
            if (!ValidElement(std::wstring_view(path).substr(pos, end - pos)))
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
    std::vector<std::string> names;
    if (!hostfs::ListNames(host, names))
        return false;
    const bool atRoot = host == GetPanelRoot();
    for (const std::string& n : names) {
        if (IsUploadTempName(n))
            continue;  // uploads in progress are not shown
        std::string entryHost = host + "/" + n;
        hostfs::Info info = hostfs::Inspect(entryHost);
        if (info.kind == hostfs::Kind::Missing)
            continue;
        if (info.kind == hostfs::Kind::Link && !(atRoot && TopFolderLink(entryHost, info)))
            continue;
        if (info.kind != hostfs::Kind::Folder && info.kind != hostfs::Kind::File)
            continue;  // links and devices are not served
        FtpEntry entry;
        entry.name = FromUtf8(n);
        entry.folder = info.kind == hostfs::Kind::Folder;
        entry.readOnly = !info.ownerWritable;
        entry.size = info.size;
        time_t t = static_cast<time_t>(info.written);
        gmtime_r(&t, &entry.written);
        entries.push_back(std::move(entry));
    }
    return true;
}

hostfs::File OpenFileForRead(std::wstring_view winPath, uint64_t& size) {
    std::string host;
    if (!HostPath(winPath, host))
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
    std::string host;
    if (!HostPath(winPath, host, true))
        return false;
    const hostfs::Info info = hostfs::Inspect(host);
    if (info.kind != hostfs::Kind::Missing && (info.kind != hostfs::Kind::File || !info.ownerWritable))
        return false;
    size_t slash = host.find_last_of('/');
    temp_ = host.substr(0, slash + 1) + UploadTempName(tag);
    file_ = hostfs::CreateForWrite(temp_);
    if (!file_.Valid()) {
        temp_.clear();
        return false;
    }
    target_ = host;
    return true;
}

bool Upload::Write(const void* data, size_t len) {
    return file_.WriteAll(data, len);
}

bool Upload::Commit() {
    if (!file_.Valid())
        return false;
    bool ok = file_.Close();
    ok = ok && hostfs::Rename(temp_, target_);
    if (!ok)
        hostfs::RemoveFile(temp_);
    temp_.clear();
    return ok;
}

void Upload::Discard() {
    file_.Close();
    if (!temp_.empty())
        hostfs::RemoveFile(temp_);
    temp_.clear();
}

}  // namespace ftp
