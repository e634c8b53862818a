// Files and folders of the panel, named by panel paths (see paths.h), with
// calls that return TRUE/FALSE and keep the last error code. Every
// descriptor is close-on-exec.
// Sharing modes are accepted and not enforced (the host has no such locks).
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "platform/cstring.h"
#include "platform/types.h"

// Error codes of GetLastError.
constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_NO_MORE_FILES = 18;
constexpr DWORD ERROR_WRITE_PROTECT = 19;
constexpr DWORD ERROR_NOT_READY = 21;
constexpr DWORD ERROR_WRITE_FAULT = 29;
constexpr DWORD ERROR_READ_FAULT = 30;
constexpr DWORD ERROR_SHARING_VIOLATION = 32;
constexpr DWORD ERROR_HANDLE_EOF = 38;
constexpr DWORD ERROR_FILE_EXISTS = 80;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_DISK_FULL = 112;
constexpr DWORD ERROR_INVALID_NAME = 123;
constexpr DWORD ERROR_DIR_NOT_EMPTY = 145;
constexpr DWORD ERROR_BAD_PATHNAME = 161;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
constexpr DWORD ERROR_NOT_SUPPORTED = 50;
constexpr DWORD ERROR_GEN_FAILURE = 31;

DWORD GetLastError();  // per thread
void SetLastError(DWORD err);
// The Windows code of an errno value.
DWORD ErrorFromErrno(int err);

// Handles. INVALID_HANDLE_VALUE marks a failed open or listing.
inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(~std::uintptr_t{0});
BOOL CloseHandle(HANDLE h);

constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;
constexpr DWORD FILE_SHARE_READ = 1;
constexpr DWORD FILE_SHARE_WRITE = 2;
constexpr DWORD FILE_SHARE_DELETE = 4;
constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;
constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x01;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x02;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;
constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFFu;
constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;
constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;
constexpr int MAX_PATH = 260;

// Opens or creates a file. OPEN_ALWAYS sets ERROR_ALREADY_EXISTS when the
// file was there, CREATE_ALWAYS likewise (and truncates it).
HANDLE CreateFile(LPCTSTR path, DWORD access, DWORD share, void* security, DWORD disposition, DWORD flags,
                  HANDLE templateFile);
BOOL ReadFile(HANDLE h, void* buf, DWORD n, DWORD* read, void* overlapped);
BOOL WriteFile(HANDLE h, const void* buf, DWORD n, DWORD* written, void* overlapped);
DWORD SetFilePointer(HANDLE h, LONG distance, LONG* distanceHigh, DWORD method);
BOOL SetEndOfFile(HANDLE h);
BOOL FlushFileBuffers(HANDLE h);
DWORD GetFileSize(HANDLE h, DWORD* high);
// Creation time: the file system's birth time, or the modification time when
// there is none or when that is earlier (a copy that kept its times).
BOOL GetFileTime(HANDLE h, FILETIME* creation, FILETIME* access, FILETIME* write);
BOOL SetFileTime(HANDLE h, const FILETIME* creation, const FILETIME* access, const FILETIME* write);

// Listings.
struct WIN32_FIND_DATA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwOID;
    wchar_t cFileName[MAX_PATH];
};
// "\folder\pattern": entries of the folder that match the pattern without
// regard to case, in name order, without "." and "..". Fails with
// ERROR_PATH_NOT_FOUND when the folder is missing and ERROR_NO_MORE_FILES
// when nothing matches.
HANDLE FindFirstFile(LPCTSTR pattern, WIN32_FIND_DATA* data);
// Whether a listing of "\folder\pattern" gets past the folder, without
// reading an entry: ERROR_SUCCESS when the folder opens for listing, else
// the error FindFirstFile fails with (also the last error). One open and
// close: what a probe for a volume's folder asks again and again.
DWORD FolderListingError(LPCTSTR folder);
BOOL FindNextFile(HANDLE h, WIN32_FIND_DATA* data);
BOOL FindClose(HANDLE h);

BOOL DeleteFile(LPCTSTR path);
BOOL CreateDirectory(LPCTSTR path, void* security);
BOOL RemoveDirectory(LPCTSTR path);
// Copies a file; with failIfExists an existing target is kept and the call fails.
BOOL CopyFile(LPCTSTR from, LPCTSTR to, BOOL failIfExists);
// Copies a file so that the target is never left half written: the copy
// goes to a temporary name in the target's folder, is checked for the
// source's full length, flushed and renamed over the old target. The
// source's permission bits are not copied: a target that replaces a file
// keeps that file's mode, a new one gets the default, and a program file
// (".exe") can be run by whoever may read it. Only a regular file is copied,
// and one larger than the target's free space is refused before anything is
// written (ERROR_DISK_FULL). On failure the old target is unchanged and no
// temporary file is left; GetLastError says why.
BOOL CopyFileWhole(LPCTSTR from, LPCTSTR to);
// The same for the file at relative (a path below the folder base, such as
// "\Config\main.cfg"), read without following any symbolic link from base's
// own name down: a link at base, at any folder of relative or at the file
// itself is refused (ERROR_ACCESS_DENIED), as is "..". The folders above base
// are reached as usual.
BOOL CopyFileWholeWithin(LPCTSTR base, LPCTSTR relative, LPCTSTR to);
// Moves or renames; never replaces an existing target (ERROR_ALREADY_EXISTS).
BOOL MoveFile(LPCTSTR from, LPCTSTR to);
DWORD GetFileAttributes(LPCTSTR path);
BOOL GetDiskFreeSpaceEx(LPCTSTR path, ULARGE_INTEGER* freeToCaller, ULARGE_INTEGER* total, ULARGE_INTEGER* totalFree);

// Tests may answer the free-space question themselves: the hook gets the
// Windows path and returns true when it filled the free and total bytes.
using DiskSpaceHook = bool (*)(LPCTSTR path, ULONGLONG* freeBytes, ULONGLONG* totalBytes);
void SetDiskSpaceHook(DiskSpaceHook hook);
// The same with the bytes available to the program apart from the volume's
// free bytes (a volume that keeps blocks back for the system). Asked first.
using DiskSpaceHookEx = bool (*)(LPCTSTR path, ULONGLONG* availBytes, ULONGLONG* totalBytes, ULONGLONG* freeBytes);
void SetDiskSpaceHookEx(DiskSpaceHookEx hook);

// Tests may watch what is synced to the storage: the observer gets the host
// path of every file (FlushFileBuffers, WriteFileAtomic) and folder synced,
// after the sync returned.
using SyncObserver = void (*)(const char* hostPath, bool folder);
void SetSyncObserver(SyncObserver observer);
// Tests may make the storage slow: the hook runs on the syncing thread just
// before every sync of a file or folder (a hook that sleeps 2 s makes each
// sync take 2 s, as a busy, worn card does).
using BeforeSyncHook = void (*)(const char* hostPath, bool folder);
void SetBeforeSyncHook(BeforeSyncHook hook);

// Tests may make the storage slow or full: the hook runs on the writing
// thread just before every WriteFile with the host path and the byte count;
// it may sleep (a card that takes its time), and a nonzero errno value it
// returns fails the write with that error, nothing written (ENOSPC: a full
// card).
using BeforeWriteHook = int (*)(const char* hostPath, std::size_t bytes);
void SetBeforeWriteHook(BeforeWriteHook hook);

// The same for reads: the hook runs on the reading thread before every
// whole-file read (ReadWholeFile) with the host path; it may sleep (a card
// whose calls block).
using BeforeReadHook = void (*)(const char* hostPath);
void SetBeforeReadHook(BeforeReadHook hook);

// FlushFileBuffers for a caller that must not wait for the storage (the poll
// thread, or any thread while it holds a lock such a caller needs): the sync
// is handed to the file layer's sync thread and this returns at once. What
// was written before the call is what the sync puts on the medium; the file
// stays open until its sync has returned, even when the handle is closed
// first. Syncs run one at a time in the order asked; a file whose sync has
// not started yet is not queued twice.
void FlushFileBuffersLater(HANDLE h);
// File work for a caller that must not wait for the storage: work handed
// over runs on the same thread as the syncs above, one at a time, in the
// order asked (writes, syncs, opens and closes of a file keep their order).
// bytes is the memory the work holds (the text it writes): the waiting work
// holds at most FILE_WORK_BOUND_BYTES, and work that would go past it is
// refused (false, nothing queued); work of 0 bytes is always taken.
constexpr std::size_t FILE_WORK_BOUND_BYTES = 256u * 1024u;
bool RunFileWorkLater(std::function<void()> work, std::size_t bytes);
// A short read for a caller that must not wait for the storage: it runs on
// the same thread, before the work still waiting (after the one running), so
// that it waits for one call of the card at most, not for every write queued.
// Only for work that no waiting work needs to come before (a read of a file
// that no queued work writes).
void RunFileWorkFirst(std::function<void()> work);
// The bytes the waiting work holds now, and the most it held since the last
// call (tests).
std::size_t FileWorkQueuedBytes();
std::size_t TakeFileWorkPeakBytes();
// Waits until every sync and work handed over before this call has returned
// (for a thread that may wait: the end of the program, a shutdown, the log
// export). On the file layer's own thread it returns at once.
void WaitForFileSyncs();
// The same, waiting until the deadline at most: true when everything handed
// over before the call has returned, false when the deadline came first.
bool WaitForFileSyncsUntil(std::chrono::steady_clock::time_point deadline);

// Small helpers.
bool FileExists(LPCTSTR path);
bool DirectoryExists(LPCTSTR path);
bool GetFileSizeByPath(LPCTSTR path, ULONGLONG* size);
bool GetFileCreationTime(LPCTSTR path, FILETIME* creation);  // UTC
// Whole-file read, refused when larger than maxBytes.
bool ReadWholeFile(LPCTSTR path, std::string& out, std::size_t maxBytes = 64u << 20);
// Writes a file so that a power cut leaves either the old or the new content:
// a temporary file "<name>.tmp<pid>_<n>" in the same folder, synced, renamed
// over the old one, then the folder synced. The new file keeps the permissions
// of the one it replaces; a secret file (passwords, codes) is never readable
// by other accounts (0600 at most).
bool WriteFileAtomic(LPCTSTR path, const void* data, std::size_t size, bool secret = false);
// Removes the temporary files of atomic writes that a process which has ended
// left in a folder (a kill between create and rename). Returns how many went.
int RemoveStaleAtomicTemps(LPCTSTR folder);
// Whether a file name is one of those temporary names.
bool IsAtomicTempName(const wchar_t* name);
// Text files in Windows-1252.
bool ReadTextFileCp1252(LPCTSTR path, CString& out, std::size_t maxBytes = 64u << 20);
bool WriteTextFileCp1252(LPCTSTR path, const CString& text, bool atomic);

// Whether the file open at h is still the one its path names: false when the
// path names no file now or another one (the file removed or renamed, its
// folder removed and made again, another card in the slot). A stat of the
// path and of the open file, nothing else.
bool FileStillAtItsPath(HANDLE h);

// The host descriptor behind a file handle (-1 for anything else).
int HandleToFd(HANDLE h);

// Closes a handle when it goes out of scope.
class ScopedHandle {
public:
    ScopedHandle() = default;
    explicit ScopedHandle(HANDLE h) : h_(h) {}
    ~ScopedHandle() { Reset(); }
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;
    ScopedHandle(ScopedHandle&& o) noexcept : h_(o.Release()) {}
    ScopedHandle& operator=(ScopedHandle&& o) noexcept {
        if (this != &o)
            Reset(o.Release());
        return *this;
    }
    HANDLE Get() const { return h_; }
    bool Valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
    HANDLE Release() {
        HANDLE h = h_;
        h_ = INVALID_HANDLE_VALUE;
        return h;
    }
    void Reset(HANDLE h = INVALID_HANDLE_VALUE) {
        if (Valid())
            CloseHandle(h_);
        h_ = h;
    }

private:
    HANDLE h_ = INVALID_HANDLE_VALUE;
};

// Other kinds of handle (mutex, library ...) derive from this to share
// CloseHandle; register them with RegisterHandle.
class HandleObject {
public:
    virtual ~HandleObject() = default;
};
HANDLE RegisterHandle(std::shared_ptr<HandleObject> obj);
// The object behind a live handle, or null.
std::shared_ptr<HandleObject> LookupHandle(HANDLE h);
