// Files and folders by host path for code that must never be led out of a
// folder tree by a symbolic link: the FTP server's view of the panel and the
// copies to the USB stick. Nothing here follows a link unless its comment
// says so, nothing waits on a FIFO, and every descriptor is close-on-exec.
// Failures set GetLastError (files.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace hostfs {

enum class Kind { Missing, File, Folder, Link, Other };

struct Info {
    Kind kind = Kind::Missing;
    bool ownerWritable = false;
    uint64_t size = 0;
    int64_t written = 0;  // last write, seconds since 1970 (UTC)
};

// The entry itself: a symbolic link is a Link.
Info Inspect(const std::string& path);
// What the entry leads to (a link is followed).
Info InspectTarget(const std::string& path);

// The names in a folder in the order the file system gives them, without "."
// and "..". False when the folder cannot be read.
bool ListNames(const std::string& folder, std::vector<std::string>& names);

// An open file; closed when it goes.
class File {
public:
    File() = default;
    explicit File(int fd) : fd_(fd) {}
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    File(File&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    File& operator=(File&& o) noexcept;

    bool Valid() const { return fd_ >= 0; }
    // Bytes read, 0 at the end, -1 on an error.
    long Read(void* buf, size_t n);
    bool WriteAll(const void* data, size_t n);
    // Puts what was written on the storage; `path` names the file to the
    // sync observer (files.h).
    bool Sync(const std::string& path);
    // False when the file could not be closed cleanly (a write that did not
    // reach the storage).
    bool Close();

private:
    friend bool CopyFileInto(const std::string&, const std::string&, const std::vector<std::string>&);
    int fd_ = -1;
};

// An existing regular file for reading, not through a link; its size.
File OpenForRead(const std::string& path, uint64_t* size = nullptr);
// A regular file created or emptied for writing, not through a link.
File CreateForWrite(const std::string& path);

bool MakeFolder(const std::string& path);
bool RemoveFolder(const std::string& path);  // an empty folder
bool RemoveFile(const std::string& path);    // the entry itself, never a link's target
bool Rename(const std::string& from, const std::string& to);
// Puts a folder's entries (a rename into it) on the storage.
void SyncFolder(const std::string& path);

// A folder reached from a root folder one name at a time, none of them a
// symbolic link; with `create`, missing folders are made on the way.
class Folder {
public:
    Folder() = default;
    ~Folder();
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    Folder(Folder&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }

    // The root, then the first `count` names of `names`.
    static Folder Open(const std::string& root, const std::vector<std::string>& names, size_t count, bool create);
    bool Valid() const { return fd_ >= 0; }

private:
    friend bool CopyFileInto(const std::string&, const std::string&, const std::vector<std::string>&);
    friend int RemoveCopyTemps(const std::string&, const std::vector<std::string>&);
    int fd_ = -1;
};

// Copies a regular file (not read through a link) to root/names..., the
// folders on the way made when missing and none of them a link. A link,
// folder or device of the target's name is never replaced
// (ERROR_ACCESS_DENIED). The copy is what the source held when it was
// opened, written to a temporary file beside the target (CopyTempName),
// synced and renamed over the target, then the folder synced: the target is
// its earlier copy or the whole new one at every instant, and a copy that
// fails (a full medium: ERROR_DISK_FULL) removes its temporary file and
// leaves the target as it was. The copy keeps the source's last-write time
// and a replaced file's mode.
bool CopyFileInto(const std::string& source, const std::string& root, const std::vector<std::string>& names);
// The temporary file's name of a copy into leaf, and whether a name is of
// that form (only these copies make such names).
std::string CopyTempName(const std::string& leaf);
bool IsCopyTempName(const std::string& name);
// Removes the temporary files that copies stopped by a kill or a power cut
// left in the folder root/names... (reached as CopyFileInto reaches it, never
// made): only regular files whose name is of the copies' form. Returns how
// many went.
int RemoveCopyTemps(const std::string& root, const std::vector<std::string>& names);

}  // namespace hostfs
