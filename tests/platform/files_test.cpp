/*
 * Exercises the Windows-style file calls against a temporary folder tree that stands for the
 * panel's file system, checking results and the last-error codes that callers branch on. Put, Get
 * and List make and read files through that same API, while host paths from the root serve for
 * what needs POSIX calls, such as links, FIFOs and permission bits. Later tests cover atomic
 * replacement, the order of syncs around the rename, syncs handed to another thread, and leftover
 * temporaries. Several tests change process-wide state, such as the umask, the sync observer or
 * the disk space hook, and must put it back.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/testroot.h"
#include "tests/support/card_syncs.h"

namespace {

// Creates or empties the file and reports true only when the whole text was written. The handle is
// closed on return, so a following call finds the file free. A missing folder makes it false, as
// CREATE_ALWAYS makes no folders.
bool Put(LPCTSTR path, const std::string& text) {
    ScopedHandle h(CreateFile(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD n = 0;
    return h.Valid() && WriteFile(h.Get(), text.data(), static_cast<DWORD>(text.size()), &n, nullptr) &&
           n == text.size();
}

// The result of the read is dropped, so a file that cannot be read shows up as an empty string and
// fails a comparison with real content.
std::string Get(LPCTSTR path) {
    std::string s;
    ReadWholeFile(path, s);
    return s;
}

// Returns the names in the order the search yields them. err receives the error that ended the
// search: ERROR_NO_MORE_FILES after a normal run, or the reason the search could not start.
std::vector<std::wstring> List(LPCTSTR pattern, DWORD* err = nullptr) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATA fd;
    HANDLE h = FindFirstFile(pattern, &fd);
    if (h == INVALID_HANDLE_VALUE) {
        if (err)
            *err = GetLastError();
        return names;
    }
    do
        names.push_back(fd.cFileName);
    while (FindNextFile(h, &fd));
    // Taken before FindClose, which may set a last error of its own.
    if (err)
        *err = GetLastError();
    FindClose(h);
    return names;
}

TEST(Files, OpenDispositionsAndAppend) {
    TempPanelRoot root;
    const wchar_t* f = L"\\Flash\\a.txt";
    EXPECT_EQ(CreateFile(f, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // A missing folder is told apart from a missing file: the first gives ERROR_PATH_NOT_FOUND,
    // the second ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(CreateFile(L"\\Nope\\a.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    ASSERT_TRUE(Put(f, "hello"));
    EXPECT_EQ(CreateFile(f, GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    {
        // OPEN_ALWAYS of an existing file reports it and keeps the content; append at the end.
        ScopedHandle h(CreateFile(L"\\FLASH\\A.TXT", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_ALWAYS, 0, nullptr));
        ASSERT_TRUE(h.Valid());
        EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
        // The pointer moves to the end, after the 5 bytes of "hello", so the 6 bytes written next
        // bring the size to 11.
        EXPECT_EQ(SetFilePointer(h.Get(), 0, nullptr, FILE_END), 5u);
        DWORD n;
        EXPECT_TRUE(WriteFile(h.Get(), " world", 6, &n, nullptr));
        // Starts at a value the call should not return, so the check for 0 proves that the high
        // half was written.
        DWORD high = 7;
        EXPECT_EQ(GetFileSize(h.Get(), &high), 11u);
        EXPECT_EQ(high, 0u);
        EXPECT_EQ(SetFilePointer(h.Get(), 0, nullptr, FILE_BEGIN), 0u);
        char buf[32];
        EXPECT_TRUE(ReadFile(h.Get(), buf, sizeof buf, &n, nullptr));
        EXPECT_EQ(std::string(buf, n), "hello world");
        EXPECT_TRUE(ReadFile(h.Get(), buf, sizeof buf, &n, nullptr));
        EXPECT_EQ(n, 0u);  // the end of the file is a read of 0 bytes
        // Cuts the file at the pointer: position 5 leaves "hello" and drops " world", which is
        // confirmed once the handle is closed.
        SetFilePointer(h.Get(), 5, nullptr, FILE_BEGIN);
        EXPECT_TRUE(SetEndOfFile(h.Get()));
        EXPECT_TRUE(FlushFileBuffers(h.Get()));
        const int fd = HandleToFd(h.Get());
        // Without this flag a program started by exec would inherit the open file.
        EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
    }
    EXPECT_EQ(Get(f), "hello");
    ULONGLONG size = 0;
    EXPECT_TRUE(GetFileSizeByPath(f, &size));
    EXPECT_EQ(size, 5u);
    EXPECT_TRUE(FileExists(f));
    EXPECT_FALSE(FileExists(L"\\Flash"));
    EXPECT_TRUE(DirectoryExists(L"\\flash"));
}

TEST(Files, HandlesAreChecked) {
    TempPanelRoot root;
    char buf[4];
    // Preset so that the 0 checked below can only come from the refused read.
    DWORD n = 9;
    EXPECT_FALSE(ReadFile(INVALID_HANDLE_VALUE, buf, 4, &n, nullptr));
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    HANDLE h = CreateFile(L"\\Flash\\x", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_FALSE(CloseHandle(h));  // a second close is refused, not a crash
    // The closed handle's old value is used on purpose: writing and FindClose must refuse it just
    // as CloseHandle did.
    EXPECT_FALSE(WriteFile(h, "x", 1, &n, nullptr));
    EXPECT_FALSE(FindClose(h));
}

TEST(Files, ListingWithPatterns) {
    TempPanelRoot root;
    ASSERT_TRUE(CreateDirectory(L"\\StorageCard\\LogFiles", nullptr));
    for (const wchar_t* n : {L"\\StorageCard\\LogFiles\\b.csv", L"\\StorageCard\\LogFiles\\A.CSV",
                             L"\\StorageCard\\LogFiles\\Ostrel_1.log", L"\\StorageCard\\LogFiles\\FtpSrv.log"})
        ASSERT_TRUE(Put(n, "x"));
    ASSERT_TRUE(CreateDirectory(L"\\StorageCard\\LogFiles\\Dalvo.Dbg", nullptr));
    DWORD err = 0;
    // The pattern matches without regard to case, while the names come back as stored. A.CSV is
    // expected first although b.csv was created before it.
    EXPECT_EQ(List(L"\\STORAGECARD\\LOGFILES\\*.csv", &err), (std::vector<std::wstring>{L"A.CSV", L"b.csv"}));
    EXPECT_EQ(err, ERROR_NO_MORE_FILES);
    EXPECT_EQ(List(L"\\StorageCard\\LogFiles\\Ostrel*.log"), (std::vector<std::wstring>{L"Ostrel_1.log"}));
    // The four files and the folder Dalvo.Dbg. There are no entries for "." and "..", which would
    // make it seven.
    EXPECT_EQ(List(L"\\StorageCard\\LogFiles\\*.*").size(), 5u);
    // No match in an existing folder ends with ERROR_NO_MORE_FILES, and only a missing folder
    // gives ERROR_PATH_NOT_FOUND. The two cases below show the same split.
    EXPECT_TRUE(List(L"\\StorageCard\\LogFiles\\*.par", &err).empty());
    EXPECT_EQ(err, ERROR_NO_MORE_FILES);
    EXPECT_TRUE(List(L"\\HardDisk\\*.*", &err).empty());  // an empty stick
    EXPECT_EQ(err, ERROR_NO_MORE_FILES);
    EXPECT_TRUE(List(L"\\Missing\\*.*", &err).empty());
    EXPECT_EQ(err, ERROR_PATH_NOT_FOUND);
    WIN32_FIND_DATA fd;
    // A name without wildcards finds just that entry, here a folder spelled in another case.
    HANDLE h = FindFirstFile(L"\\StorageCard\\LogFiles\\dalvo.dbg", &fd);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    FindClose(h);
}

// A probe of a folder answers as a listing of everything in it would, without
// the listing: success where the listing gets past the folder (finding
// entries or none), else the listing's own error.
TEST(Files, FolderListingErrorAnswersAsTheListing) {
    TempPanelRoot root({L"\\Flash"});
    ASSERT_EQ(mkdir(root.HostPath("Empty").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(root.HostPath("Full").c_str(), 0755), 0);
    ASSERT_TRUE(Put(L"\\Full\\a.csv", "x"));
    ASSERT_TRUE(Put(L"\\AFile", "x"));
    ASSERT_EQ(mkdir(root.HostPath("lower").c_str(), 0755), 0);
    // Link targets are relative to the link's own folder, so "Full" means the sibling made above.
    ASSERT_EQ(symlink("Full", root.HostPath("Linked").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", root.HostPath("Dangling").c_str()), 0);
    // A link to itself, so following it ends in ELOOP instead of a missing name.
    ASSERT_EQ(symlink("Loop", root.HostPath("Loop").c_str()), 0);
    ASSERT_EQ(mkdir(root.HostPath("Closed").c_str(), 0), 0);  // unreadable but by the super-user
    // Each folder is put to the probe and to a real listing, and both must give the same error. A
    // file or a dangling link in the folder's place counts as a path not found, and a path
    // climbing above the root is denied.
    struct {
        const wchar_t* folder;
        DWORD error;
    } cases[] = {
        {L"\\Empty", ERROR_SUCCESS},
        {L"\\full", ERROR_SUCCESS},
        {L"\\LOWER", ERROR_SUCCESS},
        {L"\\Linked", ERROR_SUCCESS},
        {L"\\Missing", ERROR_PATH_NOT_FOUND},
        {L"\\Missing\\Deeper", ERROR_PATH_NOT_FOUND},
        {L"\\AFile", ERROR_PATH_NOT_FOUND},
        {L"\\Dangling", ERROR_PATH_NOT_FOUND},
        {L"\\Loop", ErrorFromErrno(ELOOP)},
        {L"\\Closed", geteuid() == 0 ? ERROR_SUCCESS : ERROR_ACCESS_DENIED},
        {L"\\..\\Outside", ERROR_ACCESS_DENIED},
        {L"", ERROR_SUCCESS},  // the root
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.folder);
        // Clears what the previous case left, because a success must be seen to leave 0.
        SetLastError(0);
        EXPECT_EQ(FolderListingError(c.folder), c.error);
        EXPECT_EQ(GetLastError(), c.error);
        WIN32_FIND_DATA fd;
        // The empty folder name turns into "\*.*", a listing of the root.
        const HANDLE h = FindFirstFile((std::wstring(c.folder) + L"\\*.*").c_str(), &fd);
        // An empty folder gives no handle but ERROR_NO_MORE_FILES, which counts as success here.
        // "\Empty" thus becomes ERROR_SUCCESS, while "\Missing" keeps ERROR_PATH_NOT_FOUND.
        const DWORD listed =
            h != INVALID_HANDLE_VALUE || GetLastError() == ERROR_NO_MORE_FILES ? ERROR_SUCCESS : GetLastError();
        if (h != INVALID_HANDLE_VALUE)
            FindClose(h);
        EXPECT_EQ(listed, c.error);
    }
}

TEST(Files, MoveNeverReplaces) {
    TempPanelRoot root;
    ASSERT_TRUE(Put(L"\\Flash\\a", "A"));
    ASSERT_TRUE(Put(L"\\Flash\\b", "B"));
    // "B" names the existing file b, since names match without regard to case. A plain rename on a
    // case-sensitive host would have made a second file.
    EXPECT_FALSE(MoveFile(L"\\Flash\\a", L"\\Flash\\B"));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(Get(L"\\Flash\\a"), "A");
    EXPECT_EQ(Get(L"\\Flash\\b"), "B");
    EXPECT_TRUE(MoveFile(L"\\Flash\\a", L"\\HardDisk\\c"));
    EXPECT_FALSE(FileExists(L"\\Flash\\a"));
    EXPECT_EQ(Get(L"\\HardDisk\\c"), "A");
    EXPECT_FALSE(MoveFile(L"\\Flash\\gone", L"\\Flash\\d"));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // A target above the root is refused, so a move cannot carry a file out of the tree.
    EXPECT_FALSE(MoveFile(L"\\Flash\\b", L"\\..\\escape"));
}

TEST(Files, CopyDeleteAndFolders) {
    TempPanelRoot root;
    ASSERT_TRUE(Put(L"\\Flash\\a", "one"));
    ASSERT_TRUE(Put(L"\\HardDisk\\a", "old"));
    // TRUE asks the copy to fail if the target exists, so the old content has to survive.
    EXPECT_FALSE(CopyFile(L"\\Flash\\a", L"\\HardDisk\\a", TRUE));
    EXPECT_EQ(Get(L"\\HardDisk\\a"), "old");
    // Must land in the existing file a and not create a second one named A, which the read through
    // the old spelling proves.
    EXPECT_TRUE(CopyFile(L"\\Flash\\a", L"\\HardDisk\\A", FALSE));
    EXPECT_EQ(Get(L"\\HardDisk\\a"), "one");
    EXPECT_FALSE(CopyFile(L"\\Flash\\none", L"\\HardDisk\\n", FALSE));
    EXPECT_TRUE(CreateDirectory(L"\\Flash\\Config", nullptr));
    EXPECT_FALSE(CreateDirectory(L"\\flash\\config", nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_FALSE(CreateDirectory(L"\\No\\Deeper", nullptr));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    ASSERT_TRUE(Put(L"\\Flash\\Config\\f", "x"));
    EXPECT_FALSE(RemoveDirectory(L"\\Flash\\Config"));
    EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
    // DeleteFile is for files only, and a folder needs RemoveDirectory. That in turn succeeds only
    // after the file inside has gone.
    EXPECT_FALSE(DeleteFile(L"\\Flash\\Config"));
    EXPECT_TRUE(DeleteFile(L"\\FLASH\\CONFIG\\F"));
    EXPECT_FALSE(DeleteFile(L"\\Flash\\Config\\f"));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(RemoveDirectory(L"\\Flash\\Config"));
    EXPECT_FALSE(RemoveDirectory(L"\\"));
}

TEST(Files, AtomicWriteReplacesWholeAndLeavesNoTemporary) {
    TempPanelRoot root;
    ASSERT_TRUE(CreateDirectory(L"\\Flash\\Config", nullptr));
    // Far longer than the 16 bytes that replace it, so a write over the old content without
    // truncation would leave a tail of x.
    ASSERT_TRUE(Put(L"\\Flash\\Config\\main.cfg", std::string(1000, 'x')));
    const std::string text = "SerialNumber=0\r\n";
    EXPECT_TRUE(WriteFileAtomic(L"\\FLASH\\config\\MAIN.CFG", text.data(), text.size()));
    EXPECT_EQ(Get(L"\\Flash\\Config\\main.cfg"), text);
    // The listing covers everything in the folder, so a leftover temporary would show. It also
    // proves that the file kept its stored spelling although it was written as MAIN.CFG.
    EXPECT_EQ(List(L"\\Flash\\Config\\*.*"), (std::vector<std::wstring>{L"main.cfg"}));
    EXPECT_FALSE(WriteFileAtomic(L"\\Missing\\main.cfg", "x", 1));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    // Text files are Windows-1252.
    EXPECT_TRUE(WriteTextFileCp1252(L"\\Flash\\t.txt", CString(L"\x20AC\xE9\r\n"), true));
    // The euro sign U+20AC becomes the single byte 0x80 and U+00E9 becomes 0xE9, with the line end
    // unchanged.
    EXPECT_EQ(Get(L"\\Flash\\t.txt"), "\x80\xE9\r\n");
    CString back;
    EXPECT_TRUE(ReadTextFileCp1252(L"\\Flash\\t.txt", back));
    EXPECT_EQ(back, L"\x20AC\xE9\r\n");
    EXPECT_TRUE(WriteTextFileCp1252(L"\\Flash\\t.txt", CString(L"ab"), false));
    EXPECT_EQ(Get(L"\\Flash\\t.txt"), "ab");
    std::string big;
    // The last argument limits the size: the file holds 2 bytes, so a limit of 1 refuses it.
    EXPECT_FALSE(ReadWholeFile(L"\\Flash\\t.txt", big, 1));
}

// A whole-file read takes a regular file only: a FIFO (whose open would wait
// for a writer), a socket or a folder in its place is refused at once.
TEST(Files, WholeFileReadRefusesWhatIsNotARegularFileAtOnce) {
    TempPanelRoot root;
    ASSERT_TRUE(CreateDirectory(L"\\Flash\\Config", nullptr));
    // The host's name for the same file, needed because mkfifo and mknod take host paths.
    const std::string host = root.HostPath("Flash/Config/x");
    struct Case {
        const char* what;
        std::function<bool()> make;
        bool read;
        DWORD error;  // when refused
    };
    const Case cases[] = {
        {"regular", [] { return Put(L"\\Flash\\Config\\x", "abc"); }, true, ERROR_SUCCESS},
        {"FIFO", [&] { return mkfifo(host.c_str(), 0600) == 0; }, false, ERROR_ACCESS_DENIED},
        {"folder", [] { return CreateDirectory(L"\\Flash\\Config\\x", nullptr) != FALSE; }, false, ERROR_ACCESS_DENIED},
        {"socket", [&] { return mknod(host.c_str(), S_IFSOCK | 0600, 0) == 0; }, false, ERROR_NOT_READY},  // no open
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.make());
        // Starts with content, so that a refused read is seen to empty it and a caller cannot
        // mistake old text for the file's.
        std::string out = "old";
        CString text;
        EXPECT_EQ(ReadWholeFile(L"\\Flash\\Config\\x", out), c.read);
        EXPECT_EQ(ReadTextFileCp1252(L"\\Flash\\Config\\x", text), c.read);
        if (c.read) {
            EXPECT_EQ(out, "abc");
        } else {
            // This is the error of ReadTextFileCp1252, the later of the two reads.
            EXPECT_EQ(GetLastError(), c.error);
            EXPECT_EQ(out, "");
        }
        // std::remove takes away files and empty folders alike. The name must be free again, as
        // mkfifo, mknod and CreateDirectory fail on an existing one.
        std::remove(host.c_str());
    }
}

// What a power cut must not lose: the new content is on the storage before the
// rename makes it the file, and the rename is on it (the folder synced) after.
struct SyncEvent {
    std::string path;
    bool folder;
    std::string target;  // the target's content at that moment
};
// The observer is a plain function with no context of its own, so it finds the file to watch and
// leaves its records in these two globals.
std::vector<SyncEvent> g_syncs;
std::string g_syncTarget;

// Runs at the moment of a sync and reads the target file right then. Old content shows that the
// rename has not happened yet, new content that it has.
void RecordSync(const char* hostPath, bool folder) {
    std::ifstream in(g_syncTarget, std::ios::binary);
    g_syncs.push_back({hostPath, folder, std::string(std::istreambuf_iterator<char>(in), {})});
}

TEST(Files, AtomicWriteSyncsTheFileBeforeTheRenameAndTheFolderAfter) {
    TempPanelRoot root;
    ASSERT_TRUE(CreateDirectory(L"\\Flash\\Config", nullptr));
    ASSERT_TRUE(Put(L"\\Flash\\Config\\main.cfg", "old"));
    // Set before the observer is installed, since RecordSync opens this path. The Put above also
    // comes first, so that only the atomic write is recorded.
    g_syncTarget = root.HostPath("Flash/Config/main.cfg");
    g_syncs.clear();
    SetSyncObserver(&RecordSync);
    EXPECT_TRUE(WriteFileAtomic(L"\\Flash\\Config\\main.cfg", "new", 3));
    SetSyncObserver(nullptr);
    // Stops the test before the indexing below if a sync is missing.
    ASSERT_EQ(g_syncs.size(), 2u);
    EXPECT_FALSE(g_syncs[0].folder);
    // rfind with position 0 can match only at the start, so this tests for a prefix: the synced
    // file is a temporary beside the target, named after it.
    EXPECT_EQ(g_syncs[0].path.rfind(g_syncTarget + ".tmp", 0), 0u) << g_syncs[0].path;
    EXPECT_EQ(g_syncs[0].target, "old");
    EXPECT_TRUE(g_syncs[1].folder);
    EXPECT_EQ(g_syncs[1].path, root.HostPath("Flash/Config"));
    EXPECT_EQ(g_syncs[1].target, "new");
}

// A sync handed over runs on the file layer's own thread while the caller
// goes on: the medium may hold the first one as long as it likes. The syncs
// follow in the order asked, a file whose sync has not started is not queued
// twice, and a file closed before its turn is still synced with every byte
// written to it.
TEST(Files, HandedOverSyncsRunApartInOrderAndKeepAClosedFileOpen) {
    TempPanelRoot root;
    std::vector<std::pair<std::string, std::string>> done;
    std::set<std::thread::id> threads;
    {
        // The inner block ends the card's lifetime before the results are checked, which is why
        // they are copied out to the variables above.
        testsupport::CardSyncs card(testsupport::CardSyncs::Kind::Held, std::chrono::seconds(5));
        HANDLE a = CreateFile(L"\\Flash\\a.log", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        HANDLE b = CreateFile(L"\\Flash\\b.log", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(a, INVALID_HANDLE_VALUE);
        ASSERT_NE(b, INVALID_HANDLE_VALUE);
        DWORD n = 0;
        ASSERT_TRUE(WriteFile(a, "a1", 2, &n, nullptr));
        FlushFileBuffersLater(a);
        // Waits until the first sync of a is under way. If it were still queued, the second
        // request for a would merge with it and only two syncs would follow.
        ASSERT_TRUE(card.WaitBegun(1));
        // a's sync is held by the medium; all of this goes on meanwhile.
        ASSERT_TRUE(WriteFile(b, "b1", 2, &n, nullptr));
        FlushFileBuffersLater(b);
        ASSERT_TRUE(WriteFile(a, "a2", 2, &n, nullptr));
        FlushFileBuffersLater(a);  // its first sync is under way: once more
        ASSERT_TRUE(WriteFile(b, "b2", 2, &n, nullptr));
        FlushFileBuffersLater(b);  // still waiting: one sync takes both writes
        CloseHandle(a);
        CloseHandle(b);
        FlushFileBuffersLater(b);  // closed: nothing to do
        // Only a's first sync has begun, although four more requests were made: the caller was not
        // held up, and b waits its turn.
        EXPECT_EQ(card.Begun(), 1);
        EXPECT_TRUE(card.StillHeld());
        // The release has to come before the wait, which would otherwise sit on the sync still
        // held.
        card.Release();
        WaitForFileSyncs();
        done = card.Done();
        threads = card.Threads();
    }
    // Five requests make three syncs: a starts, b queues, a queues again because its first sync
    // had begun, b's second request joins its waiting one, and the request on the closed handle
    // does nothing. The first record already holds "a1a2", because a2 was written while that sync
    // was held.
    ASSERT_EQ(done.size(), 3u);
    EXPECT_EQ(done[0], std::make_pair(root.HostPath("Flash/a.log"), std::string("a1a2")));
    EXPECT_EQ(done[1], std::make_pair(root.HostPath("Flash/b.log"), std::string("b1b2")));
    EXPECT_EQ(done[2], std::make_pair(root.HostPath("Flash/a.log"), std::string("a1a2")));
    // One thread ran all the syncs, and it was not the caller's.
    EXPECT_EQ(threads.size(), 1u);
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}

// The replaced file's permissions stay; a secret file is never readable by
// other accounts, also when it replaces a file that was.
TEST(Files, AtomicWriteKeepsPermissionsAndSecretFilesStayPrivate) {
    TempPanelRoot root;
    // Fixes the mask for the test, so a new file's 0666 becomes 0644 whatever mask the process
    // started with. The mask belongs to the whole process and is restored at the end.
    const mode_t savedMask = umask(022);
    struct Case {
        const char* what;
        int before;  // -1: no file yet
        bool secret;
        int after;
    };
    // A secret write may only narrow the permissions: 0644 drops to 0600, but 0400 stays 0400 and
    // does not gain the owner's write bit. An ordinary write keeps what the old file had, even
    // where the mask would give a new file more.
    const Case cases[] = {
        {"new file", -1, false, 0644},
        {"new secret file", -1, true, 0600},
        {"tightened file", 0600, false, 0600},
        {"file of a group", 0640, false, 0640},
        {"secret over an open file", 0644, true, 0600},
        {"secret over a read-only file", 0400, true, 0400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string host = root.HostPath("Flash/file.cfg");
        ::unlink(host.c_str());
        if (c.before >= 0) {
            ASSERT_TRUE(Put(L"\\Flash\\file.cfg", "old"));
            // chmod ignores the umask, so the file gets exactly the bits of the case.
            ASSERT_EQ(chmod(host.c_str(), static_cast<mode_t>(c.before)), 0);
        }
        EXPECT_TRUE(WriteFileAtomic(L"\\Flash\\file.cfg", "new", 3, c.secret));
        struct stat st;
        ASSERT_EQ(stat(host.c_str(), &st), 0);
        // st_mode also carries the file type, which the mask strips before comparing.
        EXPECT_EQ(st.st_mode & 0777, static_cast<mode_t>(c.after));
        EXPECT_EQ(Get(L"\\Flash\\file.cfg"), "new");
    }
    umask(savedMask);
}

// Temporary files of atomic writes left by a process that was killed between
// writing and renaming are removed; those of a running writer, and every other
// name, stay.
TEST(Files, StaleAtomicTemporariesOfEndedProcessesAreRemoved) {
    TempPanelRoot root;
    // Yields a process id that belongs to no running process: the child exits at once and is
    // reaped below. Until waitpid collects it, an ended child still occupies its id.
    const pid_t child = fork();
    // _exit, unlike exit, runs no exit handlers and flushes no stdio buffers, both of which the
    // child has inherited from the test program.
    if (child == 0)
        _exit(0);
    ASSERT_GT(child, 0);
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    const std::wstring dead = std::to_wstring(child), self = std::to_wstring(getpid());
    ASSERT_TRUE(CreateDirectory(L"\\Flash\\Config", nullptr));
    // A name is stale only if it ends in .tmp, a process id, an underscore and a number, and that
    // process has ended. Leaving out the number or adding a suffix such as .bak makes it someone
    // else's file.
    const struct {
        std::wstring name;
        bool kept;
    } cases[] = {
        {L"main.cfg", true},
        {L"main.cfg.tmp" + dead + L"_3", false},
        {L"service.cfg.tmp" + dead + L"_41", false},
        {L"main.cfg.tmp" + self + L"_1", true},  // a writer that still runs
        {L"notes.tmp", true},
        {L"main.cfg.tmp" + dead, true},
        {L"main.cfg.tmp" + dead + L"_", true},
        {L"main.cfg.tmp" + dead + L"_3.bak", true},
    };
    for (const auto& c : cases)
        ASSERT_TRUE(Put((L"\\Flash\\Config\\" + c.name).c_str(), "x"));
    // The name fits the pattern with the dead process id, but it is a folder and must stay, so the
    // count below is 2 and not 3.
    ASSERT_TRUE(CreateDirectory((L"\\Flash\\Config\\dir.tmp" + dead + L"_2").c_str(), nullptr));
    EXPECT_EQ(RemoveStaleAtomicTemps(L"\\Flash\\Config"), 2);
    for (const auto& c : cases)
        EXPECT_EQ(FileExists((L"\\Flash\\Config\\" + c.name).c_str()), c.kept)
            << std::string(c.name.begin(), c.name.end());
    EXPECT_TRUE(DirectoryExists((L"\\Flash\\Config\\dir.tmp" + dead + L"_2").c_str()));
    // A missing folder counts as nothing to remove.
    EXPECT_EQ(RemoveStaleAtomicTemps(L"\\Missing"), 0);
}

TEST(Files, CreationTimeAndFreeSpace) {
    TempPanelRoot root;
    ASSERT_TRUE(Put(L"\\Flash\\old.log", "x"));
    // A file whose write time was set into the past reports that as its creation time.
    SYSTEMTIME st{2020, 3, 0, 4, 5, 6, 7, 0};
    FILETIME ft;
    // The fields run year, month, day of week, day, then the time: 4 March 2020, 05:06:07. The day
    // of week is ignored in this conversion.
    ASSERT_TRUE(SystemTimeToFileTime(&st, &ft));
    {
        ScopedHandle h(CreateFile(L"\\Flash\\old.log", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        // Sets only the last write time. The creation time is then asked for through the open
        // handle, by path and in a listing, and all three must give this value.
        ASSERT_TRUE(SetFileTime(h.Get(), nullptr, nullptr, &ft));
        FILETIME c;
        ASSERT_TRUE(GetFileTime(h.Get(), &c, nullptr, nullptr));
        EXPECT_EQ(CompareFileTime(&c, &ft), 0);
    }
    FILETIME c;
    ASSERT_TRUE(GetFileCreationTime(L"\\flash\\OLD.LOG", &c));
    EXPECT_EQ(CompareFileTime(&c, &ft), 0);
    WIN32_FIND_DATA fd;
    HANDLE h = FindFirstFile(L"\\Flash\\*.log", &fd);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(CompareFileTime(&fd.ftCreationTime, &ft), 0);
    EXPECT_EQ(fd.nFileSizeLow, 1u);
    FindClose(h);

    ULARGE_INTEGER avail, total, free;
    ASSERT_TRUE(GetDiskFreeSpaceEx(L"\\StorageCard", &avail, &total, &free));
    EXPECT_GT(total.QuadPart, 0u);
    EXPECT_LE(avail.QuadPart, total.QuadPart);
    // Replaces the real figures with fixed ones: the first goes to the available space and the
    // second to the total, whatever the host's disk holds.
    SetDiskSpaceHook([](LPCTSTR, ULONGLONG* f, ULONGLONG* t) {
        *f = 1234;
        *t = 5678;
        return true;
    });
    ASSERT_TRUE(GetDiskFreeSpaceEx(L"\\StorageCard", &avail, &total, nullptr));
    EXPECT_EQ(avail.QuadPart, 1234u);
    EXPECT_EQ(total.QuadPart, 5678u);
    // The hook outlives this test unless removed, and while set it could answer for the missing
    // folder asked about next.
    SetDiskSpaceHook(nullptr);
    EXPECT_FALSE(GetDiskFreeSpaceEx(L"\\NoStick", &avail, nullptr, nullptr));
}

}  // namespace
