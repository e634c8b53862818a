#include "ftpserver/ftpfiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/paths.h"

#include "ftpserver/ftptext.h"

namespace ftp {
namespace {

constexpr char kTempPrefix[] = ".~ftp";
constexpr char kTempSuffix[] = ".tmp";
constexpr int kMaxCleanDepth = 32;

bool ValidElement(std::wstring_view elem) {
  if (elem.empty() || elem == L"." || elem == L"..") return false;
  for (wchar_t c : elem)
    if (c < 0x20 || c == 0x7F) return false;
  return !IsUploadTempName(ToUtf8(elem));
}

// The panel's own top folders (the elements directly below the root) may be
// symbolic links to folders, e.g. a storage card mounted elsewhere.
bool TopFolderLink(const std::string& host, struct stat& st) {
  struct stat target;
  if (stat(host.c_str(), &target) != 0 || !S_ISDIR(target.st_mode)) return false;
  st = target;
  return true;
}

void RemoveTempsBelow(const std::string& folder, int depth) {
  if (depth > kMaxCleanDepth) return;
  DIR* d = opendir(folder.c_str());
  if (!d) return;
  std::vector<std::string> subfolders;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    std::string host = folder + "/" + n;
    struct stat st;
    if (lstat(host.c_str(), &st) != 0) continue;
    if (S_ISLNK(st.st_mode) && depth == 0 && TopFolderLink(host, st)) {
      subfolders.push_back(host);
    } else if (S_ISDIR(st.st_mode)) {
      subfolders.push_back(host);
    } else if (S_ISREG(st.st_mode) && IsUploadTempName(n)) {
      unlink(host.c_str());
    }
  }
  closedir(d);
  for (const auto& sub : subfolders) RemoveTempsBelow(sub, depth + 1);
}

}  // namespace

bool IsUploadTempName(std::string_view name) {
  // Without regard to case, as every name a client gives is matched.
  constexpr size_t pre = sizeof kTempPrefix - 1, suf = sizeof kTempSuffix - 1;
  auto same = [](std::string_view a, std::string_view b) {
    for (size_t i = 0; i < a.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
    return true;
  };
  if (name.size() <= pre + suf || !same(name.substr(0, pre), kTempPrefix) ||
      !same(name.substr(name.size() - suf), kTempSuffix))
    return false;
  for (char c : name.substr(pre, name.size() - pre - suf))
    if (c < '0' || c > '9') return false;
  return true;
}

std::string UploadTempName(uint32_t tag) { return kTempPrefix + std::to_string(tag) + kTempSuffix; }

void RemoveUploadTemps() {
  const std::string root = GetPanelRoot();
  struct stat st;
  if (stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  RemoveTempsBelow(root, 0);
}

std::string PanelRoot() { return GetPanelRoot(); }

bool HostPath(std::wstring_view winPath, std::string& host, bool forCreate) {
  // Elements the session's path rules never produce are refused outright.
  std::wstring path(winPath);
  size_t elements = 0;
  for (size_t pos = 0; pos < path.size();) {
    size_t end = path.find_first_of(L"\\/", pos);
    if (end == std::wstring::npos) end = path.size();
    if (end > pos) {
      if (!ValidElement(std::wstring_view(path).substr(pos, end - pos))) return false;
      ++elements;
    }
    pos = end + 1;
  }
  std::string resolved;
  if (!ResolvePanelPath(path.c_str(), resolved)) return false;
  // Every element below the root must exist (the last one may be missing for a
  // new file) and none may be a symbolic link, so nothing leads out of the root.
  const std::string root = GetPanelRoot();
  struct stat st;
  if (stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  if (resolved.compare(0, root.size(), root) != 0) return false;
  size_t pos = root.size();
  for (size_t i = 0; i < elements; ++i) {
    size_t next = resolved.find('/', pos + 1);
    if (next == std::string::npos) next = resolved.size();
    std::string prefix = resolved.substr(0, next);
    bool last = i + 1 == elements;
    if (lstat(prefix.c_str(), &st) != 0) {
      if (!(last && forCreate)) return false;
    } else if (S_ISLNK(st.st_mode) ? !(i == 0 && TopFolderLink(prefix, st)) : (!last && !S_ISDIR(st.st_mode))) {
      return false;
    }
    pos = next;
  }
  host = resolved;
  return true;
}

bool IsDirectory(std::wstring_view winPath) {
  std::string host;
  struct stat st;  // HostPath has refused every link but a top folder's
  return HostPath(winPath, host) && stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ListFolder(std::wstring_view winPath, std::vector<FtpEntry>& entries) {
  entries.clear();
  std::string host;
  if (!HostPath(winPath, host)) return false;
  DIR* d = opendir(host.c_str());
  if (!d) return false;
  const bool atRoot = host == GetPanelRoot();
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n == "." || n == ".." || IsUploadTempName(n)) continue;  // uploads in progress are not shown
    struct stat st;
    std::string entryHost = host + "/" + n;
    if (lstat(entryHost.c_str(), &st) != 0) continue;
    if (S_ISLNK(st.st_mode) && !(atRoot && TopFolderLink(entryHost, st))) continue;
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) continue;  // links and devices are not served
    FtpEntry entry;
    entry.name = FromUtf8(n);
    entry.folder = S_ISDIR(st.st_mode);
    entry.readOnly = (st.st_mode & S_IWUSR) == 0;
    entry.size = static_cast<uint64_t>(st.st_size);
    time_t t = st.st_mtime;
    gmtime_r(&t, &entry.written);
    entries.push_back(std::move(entry));
  }
  closedir(d);
  return true;
}

int OpenFileForRead(std::wstring_view winPath, uint64_t& size) {
  std::string host;
  if (!HostPath(winPath, host)) return -1;
  int fd = open(host.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return -1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  size = static_cast<uint64_t>(st.st_size);
  return fd;
}

int CreateFileForWrite(std::wstring_view winPath) {
  std::string host;
  if (!HostPath(winPath, host, true)) return -1;
  return open(host.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
}

bool WriteAll(int fd, const void* data, size_t len) {
  const char* p = static_cast<const char*>(data);
  while (len > 0) {
    ssize_t n = write(fd, p, len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

bool MakeFolder(std::wstring_view winPath) {
  std::string host;
  struct stat st;
  if (!HostPath(winPath, host, true) || lstat(host.c_str(), &st) == 0) return false;
  return mkdir(host.c_str(), 0777) == 0;
}

bool RemoveFolder(std::wstring_view winPath) {
  std::string host;
  struct stat st;
  if (!HostPath(winPath, host) || lstat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  return rmdir(host.c_str()) == 0;
}

bool DeleteFile(std::wstring_view winPath) {
  std::string host;
  struct stat st;
  if (!HostPath(winPath, host) || lstat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if ((st.st_mode & S_IWUSR) == 0) return false;
  return unlink(host.c_str()) == 0;
}

Upload::~Upload() { Discard(); }

bool Upload::Open(std::wstring_view winPath, uint32_t tag) {
  Discard();
  std::string host;
  if (!HostPath(winPath, host, true)) return false;
  struct stat st;
  if (lstat(host.c_str(), &st) == 0 && (!S_ISREG(st.st_mode) || (st.st_mode & S_IWUSR) == 0)) return false;
  size_t slash = host.find_last_of('/');
  temp_ = host.substr(0, slash + 1) + UploadTempName(tag);
  fd_ = open(temp_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    temp_.clear();
    return false;
  }
  target_ = host;
  return true;
}

bool Upload::Write(const void* data, size_t len) { return fd_ >= 0 && WriteAll(fd_, data, len); }

bool Upload::Commit() {
  if (fd_ < 0) return false;
  bool ok = close(fd_) == 0;
  fd_ = -1;
  ok = ok && rename(temp_.c_str(), target_.c_str()) == 0;
  if (!ok) unlink(temp_.c_str());
  temp_.clear();
  return ok;
}

void Upload::Discard() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!temp_.empty()) unlink(temp_.c_str());
  temp_.clear();
}

}  // namespace ftp
