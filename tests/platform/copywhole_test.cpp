// A copy over an existing file: the target is the old file or the whole new
// one, never a part.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/files.h"
#include "platform/testroot.h"

namespace {

void Write(const std::string& host, const std::string& text, mode_t mode = 0644) {
    std::ofstream(host, std::ios::binary) << text;
    chmod(host.c_str(), mode);
}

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
    ASSERT_TRUE(CopyFileWhole(L"\\HARDDISK\\tool.exe", L"\\Flash\\Tool.exe"));
    EXPECT_EQ(Read(root.HostPath("Flash/Tool.exe")), "#!/bin/sh\necho new\n");
    struct stat st;
    ASSERT_EQ(stat(root.HostPath("Flash/Tool.exe").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    EXPECT_EQ(EntriesIn(root.HostPath("Flash")), 1);
    // A new target.
    ASSERT_TRUE(CopyFileWhole(L"\\HardDisk\\Tool.exe", L"\\Flash\\Other.exe"));
    EXPECT_EQ(Read(root.HostPath("Flash/Other.exe")), "#!/bin/sh\necho new\n");
}

TEST(CopyFileWhole, RefusedSourcesLeaveTheTargetAlone) {
    TempPanelRoot root;
    Write(root.HostPath("Flash/Tool.exe"), "old");
    std::filesystem::create_directories(root.HostPath("HardDisk/Folder.exe"));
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
        EXPECT_FALSE(CopyFileWhole(c.from, L"\\Flash\\Tool.exe"));
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(Read(root.HostPath("Flash/Tool.exe")), "old");
        EXPECT_EQ(EntriesIn(root.HostPath("Flash")), 1);
    }
    Write(root.HostPath("HardDisk/Tool.exe"), "new");
    EXPECT_FALSE(CopyFileWhole(L"\\HardDisk\\Tool.exe", L"\\Flash\\NoFolder\\Tool.exe"));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST(CopyFileWhole, AWriteThatFailsHalfWayKeepsTheOldFile) {
    TempPanelRoot root;
    const std::string big(1 << 20, 'n');
    Write(root.HostPath("HardDisk/Big.bin"), big);
    Write(root.HostPath("Flash/Big.bin"), "old");
    // A child whose files may not grow beyond 64 KiB: the copy breaks off
    // after the first pieces, as when the medium is pulled or full.
    const pid_t child = fork();
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{64 * 1024, 64 * 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
        const bool ok = CopyFileWhole(L"\\HardDisk\\Big.bin", L"\\Flash\\Big.bin");
        _exit(ok ? 1 : (GetLastError() == ERROR_DISK_FULL ? 0 : 2));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(Read(root.HostPath("Flash/Big.bin")), "old");
    EXPECT_EQ(EntriesIn(root.HostPath("Flash")), 1);
}

}  // namespace
