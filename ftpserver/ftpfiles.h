// The FTP server's view of the panel's files. Windows paths ("\StorageCard\x")
// map below the panel root, names matched without regard to case component by
// component. A lookup never leaves the root: "." and ".." elements, control
// characters, names longer than the file system takes and symbolic links are
// refused, except that the panel's own top folders ("\Flash", "\StorageCard",
// "\HardDisk") may be links to folders. Temporary upload files, the sessions'
// listing files and names that no command could name are never listed or
// served.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "platform/hostfiles.h"

namespace ftp {

struct FtpEntry {
    std::wstring name;
    bool folder = false;
    bool readOnly = false;  // no write permission for the owner
    uint64_t size = 0;
    std::tm written{};  // last write, as stored (UTC)
};

// Host folder of the panel root ("\"), from the platform.
std::string PanelRoot();

// Maps an absolute Windows path to its host path. With `forCreate` the last
// element may be missing (its name is then used as given). False when the
// path cannot name anything below the root.
bool HostPath(std::wstring_view winPath, std::string& host, bool forCreate = false);

// The path exists and is a folder.
bool IsDirectory(std::wstring_view winPath);

// The entries of a folder in the order the file system returns them, without
// "." and "..". False when the folder cannot be read.
bool ListFolder(std::wstring_view winPath, std::vector<FtpEntry>& entries);

// Opens an existing regular file for reading, as RETR serves it; not Valid
// when there is none or it is read-only (no write permission for the owner:
// the mode bits, which hold for the root user too).
hostfs::File OpenFileForRead(std::wstring_view winPath, uint64_t& size);

// Creates or empties a file for writing; not Valid when it cannot be made.
hostfs::File CreateFileForWrite(std::wstring_view winPath);

bool MakeFolder(std::wstring_view winPath);
bool RemoveFolder(std::wstring_view winPath);
bool RemoveFile(std::wstring_view winPath);  // regular files only; a read-only file stays

// The name of an upload's temporary file (".~ftp<tag>.tmp"), and whether a
// file name is one (without regard to case).
std::string UploadTempName(uint32_t tag);
bool IsUploadTempName(std::string_view name);
// The listing file of a session as the client is told it,
// "\StorageCard\<session>.FTP", and whether a name is one of the server's
// listing files (".~ftp<digits>.lst", without regard to case), which it
// makes on the card under that name: no file of the operator's is in the
// way of a listing, and no command can name a listing file: the server makes,
// reads and removes it only through these.
std::wstring ListingPath(uint32_t session);
bool IsListingName(std::string_view name);
hostfs::File CreateListing(uint32_t session);  // replaces what holds the name; not Valid without a card
hostfs::File OpenListing(uint32_t session, uint64_t& size);
void RemoveListing(uint32_t session);

// Removes what an earlier run left (a server killed in the middle of an
// upload or a listing): temporary upload files anywhere below the panel
// root, listing files on the card; nothing else.
void RemoveLeftovers();

// Removes the temporary files of uploads that ended while their folder was
// gone (a card pulled in the middle of an upload) once it is back; cheap
// while there are none. Every upload calls it before it starts, the engine
// once a second.
void RemoveLostTemps();

// An upload in progress: bytes go to a temporary file beside the target,
// which replaces the target only on Commit.
class Upload {
public:
    Upload() = default;
    ~Upload();
    Upload(const Upload&) = delete;
    Upload& operator=(const Upload&) = delete;

    // False when the target cannot be written: missing folder, a folder or a
    // read-only file of that name.
    bool Open(std::wstring_view winPath, uint32_t tag);
    bool Write(const void* data, size_t len);
    bool Sync();     // puts what was written on the storage (Commit does, when it is not yet)
    bool Commit();   // syncs, then renames the temporary file over the target
    void Discard();  // removes the temporary file; the target is untouched

private:
    hostfs::File file_;
    std::string temp_;
    std::string target_;
    bool synced_ = false;
};

}  // namespace ftp
