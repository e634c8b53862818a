// A copy over an existing file: the target is the old file or the whole new
// one, never a part.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/files.h"
#include "platform/testroot.h"

namespace {

// The temporary stream closes the file at the end of its statement. The mode is set afterwards
// with chmod because the umask would cut bits from a mode given at creation.
void Write(const std::string& host, const std::string& text, mode_t mode = 0644) {
    std::ofstream(host, std::ios::binary) << text;
    chmod(host.c_str(), mode);
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string Read(const std::string& host) {
    std::ifstream in(host, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Names in a folder other than the expected ones (left-over temporary files).
int EntriesIn(const std::string& folder) {
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder))
        ++n;
    return n;
}

TEST(CopyFileWhole, ReplacesTheTargetAndKeepsTheProgramRunnable) {
    TempPanelRoot root;
    Write(root.HostPath("HardDisk/Tool.exe"), "#!/bin/sh\necho new\n", 0755);
    Write(root.HostPath("Flash/Tool.exe"), "old", 0644);
    // The source is named in other letter case than on the host, so this also covers the lookup
    // that ignores case.
    ASSERT_TRUE(CopyFileWhole(L"\\HARDDISK\\tool.exe", L"\\Flash\\Tool.exe"));
    EXPECT_EQ(Read(root.HostPath("Flash/Tool.exe")), "#!/bin/sh\necho new\n");
    struct stat st;
    ASSERT_EQ(stat(root.HostPath("Flash/Tool.exe").c_str(), &st), 0);
    // These bits come from the .exe name and not from the source's mode; the table of modes
    // further down has a source of 0644 that ends as 0755 too.
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    // A single entry shows that no temporary file was left beside the target.
    EXPECT_EQ(EntriesIn(root.HostPath("Flash")), 1);
    // A new target.
    ASSERT_TRUE(CopyFileWhole(L"\\HardDisk\\Tool.exe", L"\\Flash\\Other.exe"));
    EXPECT_EQ(Read(root.HostPath("Flash/Other.exe")), "#!/bin/sh\necho new\n");
}

TEST(CopyFileWhole, RefusedSourcesLeaveTheTargetAlone) {
    TempPanelRoot root;
    Write(root.HostPath("Flash/Tool.exe"), "old");
    std::filesystem::create_directories(root.HostPath("HardDisk/Folder.exe"));
    // Opening a pipe for reading normally blocks until a writer comes, so a copy that opened it
    // plainly would hang the test.
    ASSERT_EQ(mkfifo(root.HostPath("HardDisk/Pipe.exe").c_str(), 0644), 0);
    std::filesystem::create_symlink("/etc/hostname", root.HostPath("HardDisk/Link.exe"));
    struct Case {
        const wchar_t* from;
        DWORD error;
    } cases[] = {
        {L"\\HardDisk\\Missing.exe", ERROR_FILE_NOT_FOUND}, {L"\\HardDisk\\Folder.exe", ERROR_ACCESS_DENIED},
        {L"\\HardDisk\\Pipe.exe", ERROR_ACCESS_DENIED},  // never waits for a writer
        {L"\\HardDisk\\Link.exe", ERROR_ACCESS_DENIED},  // never reads outside the panel
        {L"\\Flash\\Tool.exe", ERROR_SHARING_VIOLATION},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::filesystem::path(c.from).string());
        // The target is the same in every case, so the last case copies the file onto itself and
        // must fail with a sharing violation instead of emptying it.
        EXPECT_FALSE(CopyFileWhole(c.from, L"\\Flash\\Tool.exe"));
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(Read(root.HostPath("Flash/Tool.exe")), "old");
        EXPECT_EQ(EntriesIn(root.HostPath("Flash")), 1);
    }
    Write(root.HostPath("HardDisk/Tool.exe"), "new");
    // A missing target folder is not created, and its error differs from the one for a missing
    // source file.
    EXPECT_FALSE(CopyFileWhole(L"\\HardDisk\\Tool.exe", L"\\Flash\\NoFolder\\Tool.exe"));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST(CopyFileWhole, AWriteThatFailsHalfWayKeepsTheOldFile) {
    TempPanelRoot root;
    // 1 MiB, sixteen times the limit set in the child, so the copy cannot finish.
    const std::string big(1 << 20, 'n');
    Write(root.HostPath("HardDisk/Big.bin"), big);
    Write(root.HostPath("Flash/Big.bin"), "old");
    // A child whose files may not grow beyond 64 KiB: the copy breaks off
    // after the first pieces, as when the medium is pulled or full.
    const pid_t child = fork();
    if (child == 0) {
        // The default action of SIGXFSZ ends the process. Ignored, it lets the write fail with an
        // error that the copy can handle and report.
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{64 * 1024, 64 * 1024};
        // The limit holds for the whole process and a lowered hard limit cannot normally be raised
        // again, which is why the copy runs in a forked child.
        setrlimit(RLIMIT_FSIZE, &limit);
        const bool ok = CopyFileWhole(L"\\HardDisk\\Big.bin", L"\\Flash\\Big.bin");
        // _exit leaves without the exit handlers and stream buffers inherited from the test
        // program. Code 0 means the copy failed with the expected error, 1 that it succeeded and 2
        // that it gave another error.
        _exit(ok ? 1 : (GetLastError() == ERROR_DISK_FULL ? 0 : 2));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(Read(root.HostPath("Flash/Big.bin")), "old");
    EXPECT_EQ(EntriesIn(root.HostPath("Flash")), 1);
}

// Gives 0 when the file cannot be examined, which matches none of the expected modes, so a missing
// copy fails the check.
mode_t ModeOf(const std::string& host) {
    struct stat st;
    return stat(host.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

TEST(CopyFileWhole, TheModeComesFromTheTargetNeverFromTheSource) {
    // An existing target keeps its mode, except that an .exe without its run bit gets 0755. A new
    // .exe gets 0755 and any other new file 0644, whatever the source has.
    struct Case {
        const char* name;
        mode_t source;
        mode_t target;  // 0: no file there yet
        mode_t expected;
    } cases[] = {
        {"Ostrel.exe", 0644, 0755, 0755},  // a stick without modes keeps the program runnable
        {"Ostrel.exe", 0600, 0, 0755},     // a new program can be run
        {"Tool.EXE", 0644, 0700, 0700},    // a program of the owner only stays so
        {"Broken.exe", 0755, 0644, 0755},  // a program that lost its bit is runnable again
        {"main.cfg", 0777, 0600, 0600},    // settings keep their tightening
        {"Notes.txt", 0777, 0, 0644},      // a new plain file is no program
        {"Pictures.dll", 0700, 0, 0644},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a root of its own because Ostrel.exe appears twice, and the second time
        // no target may exist.
        TempPanelRoot root;
        Write(root.HostPath("HardDisk/") + c.name, "new", c.source);
        if (c.target)
            Write(root.HostPath("Flash/") + c.name, "old", c.target);
        const std::wstring name(c.name, c.name + std::strlen(c.name));
        ASSERT_TRUE(CopyFileWhole((L"\\HardDisk\\" + name).c_str(), (L"\\Flash\\" + name).c_str()));
        EXPECT_EQ(Read(root.HostPath("Flash/") + c.name), "new");
        EXPECT_EQ(ModeOf(root.HostPath("Flash/") + c.name), c.expected);
        // The second copy finds the first one's result as its target, so the mode must hold when a
        // copy is repeated. The relative name has no leading backslash here, unlike in the test of
        // links.
        ASSERT_TRUE(CopyFileWholeWithin(L"\\HardDisk", name.c_str(), (L"\\Flash\\" + name).c_str()));
        EXPECT_EQ(ModeOf(root.HostPath("Flash/") + c.name), c.expected);
    }
}

TEST(CopyFileWhole, AFileLargerThanTheFreeSpaceIsRefusedBeforeAnyWrite) {
    TempPanelRoot root;
    Write(root.HostPath("HardDisk/Big.bin"), "");
    // Extending the empty file gives it the size without taking up that much space on the host.
    ASSERT_EQ(truncate(root.HostPath("HardDisk/Big.bin").c_str(), 2LL << 30), 0);  // 2 GiB, sparse
    Write(root.HostPath("Flash/Big.bin"), "old");
    // Reports 16 MiB free for a file of 2 GiB, so the refusal does not depend on the host's disk.
    SetDiskSpaceHook([](LPCTSTR, ULONGLONG* f, ULONGLONG* t) {
        *f = 16u << 20;
        *t = 64u << 20;
        return true;
    });
    const BOOL copied = CopyFileWhole(L"\\HardDisk\\Big.bin", L"\\Flash\\Big.bin");
    // Taken before the hook is removed, since a later call could change the last error.
    const DWORD error = GetLastError();
    SetDiskSpaceHook(nullptr);
    EXPECT_FALSE(copied);
    EXPECT_EQ(error, ERROR_DISK_FULL);
    EXPECT_EQ(Read(root.HostPath("Flash/Big.bin")), "old");
    EXPECT_EQ(EntriesIn(root.HostPath("Flash")), 1);
}

TEST(CopyFileWholeWithin, NoLinkBelowTheBaseIsFollowed) {
    TempPanelRoot root;
    // What lies beside the update folder, on the panel and on the stick.
    for (const char* folder : {"Outside/Config", "HardDisk/Other/Config", "HardDisk/Update/Sub/Deeper"})
        std::filesystem::create_directories(root.HostPath(folder));
    Write(root.HostPath("Outside/Ostrel.exe"), "foreign", 0755);
    Write(root.HostPath("Outside/Config/main.cfg"), "foreign");
    Write(root.HostPath("HardDisk/Other/Config/main.cfg"), "foreign");
    Write(root.HostPath("HardDisk/Update/Sub/Deeper/Note.txt"), "own");
    // The base itself is the boundary, not the stick: a link to another folder on the same stick
    // is refused like one that leads off it.
    struct Case {
        const char* name;
        const char* link;    // a link at this place below the root...
        const char* target;  // ...to this one
        const wchar_t* base;
        const wchar_t* relative;
    } cases[] = {
        {"the update folder", "HardDisk/Linked", "Outside", L"\\HardDisk\\Linked", L"\\Ostrel.exe"},
        {"a folder in it", "HardDisk/Update/Config", "Outside/Config", L"\\HardDisk\\Update", L"\\Config\\main.cfg"},
        {"a folder deeper down", "HardDisk/Update/Sub/Config", "Outside/Config", L"\\HardDisk\\Update",
         L"\\Sub\\Config\\main.cfg"},
        {"a folder beside it on the stick", "HardDisk/Update/Sub/Deeper/Config", "HardDisk/Other/Config",
         L"\\HardDisk\\Update", L"\\Sub\\Deeper\\Config\\main.cfg"},
        {"the file itself", "HardDisk/Update/Ostrel.exe", "Outside/Ostrel.exe", L"\\HardDisk\\Update", L"\\Ostrel.exe"},
        {"a file deeper down", "HardDisk/Update/Sub/Ostrel.exe", "Outside/Ostrel.exe", L"\\HardDisk\\Update",
         L"\\Sub\\Ostrel.exe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Links stay in place for the following cases, so each case uses a place of its own.
        std::filesystem::create_symlink(root.HostPath(c.target), root.HostPath(c.link));
        EXPECT_FALSE(CopyFileWholeWithin(c.base, c.relative, L"\\Flash\\Copy"));
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
        // The folder was empty at the start, so neither a copy nor a temporary file may appear.
        EXPECT_EQ(EntriesIn(root.HostPath("Flash")), 0);
    }
    // The stick's own files, also in other letter case; nothing above the base.
    ASSERT_TRUE(CopyFileWholeWithin(L"\\HardDisk\\Update", L"\\SUB\\deeper\\note.TXT", L"\\Flash\\Copy"));
    EXPECT_EQ(Read(root.HostPath("Flash/Copy")), "own");
    // The path climbs from Sub past the base to a file that does exist, so the refusal comes from
    // leaving the base and not from a missing file.
    EXPECT_FALSE(
        CopyFileWholeWithin(L"\\HardDisk\\Update", L"\\Sub\\..\\..\\Other\\Config\\main.cfg", L"\\Flash\\Copy"));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(CopyFileWholeWithin(L"\\HardDisk\\Update", L"\\Missing.txt", L"\\Flash\\Copy"));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(Read(root.HostPath("Flash/Copy")), "own");
}

}  // namespace
