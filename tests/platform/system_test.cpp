// Instance lock, registry file, memory figures, programs and the window table.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/instance.h"
#include "platform/memory.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/testroot.h"
#include "tests/support/emulation.h"

// The sanitizers bring their own allocator, which the C library's heap
// figures do not see.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define OSTREL_FOREIGN_MALLOC 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define OSTREL_FOREIGN_MALLOC 1
#endif
#endif

namespace {

bool WriteText(const std::string& host, const std::string& text) {
    std::ofstream f(host, std::ios::binary);
    f << text;
    return static_cast<bool>(f);
}

TEST(Instance, SecondHolderSeesAlreadyExists) {
    TempPanelRoot root;
    HANDLE a = CreateMutex(nullptr, FALSE, L"Ostrel Manager");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    HANDLE b = CreateMutex(nullptr, FALSE, L"Ostrel Manager");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    HANDLE other = CreateMutex(nullptr, FALSE, L"DalFtpSvr");
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    struct stat st;
    ASSERT_EQ(stat(root.HostPath(".run").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(stat(root.HostPath(".run/Ostrel_Manager.lock").c_str(), &st), 0);
    CloseHandle(b);
    CloseHandle(a);
    HANDLE c = CreateMutex(nullptr, FALSE, L"Ostrel Manager");
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);  // free again once the holder closed it
    CloseHandle(c);
    CloseHandle(other);
    EXPECT_EQ(InstanceLockFileName(L"../x y"), "_.._x_y.lock");  // never a path
}

TEST(Registry, ValuesFromTheFile) {
    TempPanelRoot root({L"\\Registry"});
    ASSERT_TRUE(WriteText(root.HostPath("Registry/HKLM.txt"),
                          "# image\r\nHMI\\NKINFO:VERSION=5.0\r\nHMI\\NKINFO:Number=dword:1234\r\n"
                          "hmi\\nkinfo:Hex=dword:0x1F\r\nHMI\\NKINFO:Bad=dword:x\r\nOther:VERSION=no\r\n"
                          "broken line\nHMI\\NKINFO:Plain=42\nHMI\\NKINFO:VERSION=5.1\n"));
    HKEY key;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, L"HMI\\NKINFO", 0, KEY_READ, &key), ERROR_SUCCESS);
    wchar_t text[32];
    DWORD type = 0, size = sizeof text;
    ASSERT_EQ(RegQueryValueEx(key, L"VERSION", nullptr, &type, reinterpret_cast<BYTE*>(text), &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_STREQ(text, L"5.1");  // the later line wins
    EXPECT_EQ(size, 4 * sizeof(wchar_t));
    DWORD n = 0;
    size = sizeof n;
    ASSERT_EQ(RegQueryValueEx(key, L"number", nullptr, &type, reinterpret_cast<BYTE*>(&n), &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(n, 1234u);
    size = 2;
    EXPECT_EQ(RegQueryValueEx(key, L"VERSION", nullptr, &type, reinterpret_cast<BYTE*>(text), &size), ERROR_MORE_DATA);
    EXPECT_EQ(RegQueryValueEx(key, L"Bad", nullptr, &type, reinterpret_cast<BYTE*>(&n), &size), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, L"HMI\\NONE", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    CString s;
    EXPECT_TRUE(RegReadString(L"\\HMI\\NKINFO\\", L"Number", s));
    EXPECT_EQ(s, L"1234");
    DWORD d = 0;
    EXPECT_TRUE(RegReadDword(L"HMI\\NKINFO", L"Hex", d));
    EXPECT_EQ(d, 0x1Fu);
    EXPECT_TRUE(RegReadDword(L"HMI\\NKINFO", L"Plain", d));
    EXPECT_EQ(d, 42u);
    EXPECT_FALSE(RegReadDword(L"HMI\\NKINFO", L"VERSION", d));
}

TEST(Registry, MissingFileMeansNoKey) {
    TempPanelRoot root;
    HKEY key;
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, L"HMI\\NKINFO", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    CString s(L"kept");
    EXPECT_FALSE(RegReadString(L"HMI\\NKINFO", L"VERSION", s));
    EXPECT_EQ(s, L"kept");
}

TEST(Memory, FiguresFromMeminfo) {
    TempPanelRoot root;
    const std::string fake = root.HostPath("meminfo");
    ASSERT_TRUE(WriteText(fake, "MemTotal:       1000 kB\nMemFree:  100 kB\nMemAvailable:   250 kB\n"));
    SetMemInfoPath(fake);
    MEMORYSTATUS ms;
    GlobalMemoryStatus(&ms);
    EXPECT_EQ(ms.dwLength, sizeof ms);
    EXPECT_EQ(ms.dwTotalPhys, 1024000u);
    EXPECT_EQ(ms.dwAvailPhys, 256000u);
    EXPECT_EQ(ms.dwMemoryLoad, 75u);
    ASSERT_TRUE(WriteText(fake, "MemTotal: 8000000 kB\nMemFree: 1000 kB\nBuffers: 1000 kB\nCached: 2000 kB\n"));
    GlobalMemoryStatus(&ms);
    EXPECT_EQ(ms.dwTotalPhys, 0xFFFFFFFFu);  // more than 32 bits hold
    ULONGLONG total = 0, avail = 0;
    EXPECT_TRUE(GetPhysicalMemory(&total, &avail));
    EXPECT_EQ(avail, 4000u * 1024);
    ASSERT_TRUE(WriteText(fake, "garbage\n"));
    EXPECT_FALSE(GetPhysicalMemory(&total, &avail));
    SetMemInfoPath("");
    EXPECT_TRUE(GetPhysicalMemory(&total, &avail));
    EXPECT_GT(total, 0u);
#if !defined(OSTREL_FOREIGN_MALLOC)
    const std::size_t before = GetHeapBytesInUse();
    std::vector<char> block(4 << 20, 1);
    // The block escapes, so the compiler cannot leave its allocation out.
    asm volatile("" : : "r"(block.data()) : "memory");
    EXPECT_GE(GetHeapBytesInUse(), before + block.size());
#endif
}

namespace {

constexpr std::size_t kMappedBytes = 64 * 4096;

// A file of kMappedBytes written to the disk, mapped (read-only, or private
// and writable; where the system chooses, or at `at`) and read through once.
struct MappedFile {
    std::string path;
    char* data = nullptr;
    MappedFile(const std::string& file, int prot, void* at = nullptr) : path(file) {
        std::vector<char> bytes(kMappedBytes);
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>(i * 7);
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) || ::fsync(fd))
            ADD_FAILURE() << "cannot write " << path;
        void* p = ::mmap(at, kMappedBytes, prot, MAP_PRIVATE | (at ? MAP_FIXED : 0), fd, 0);
        ::close(fd);
        data = p == MAP_FAILED ? nullptr : static_cast<char*>(p);
        EXPECT_TRUE(data) << path;
        if (data && ReadsAsWritten() && prot & PROT_WRITE)
            data[100] = 'w';
    }
    ~MappedFile() {
        if (data)
            ::munmap(data, kMappedBytes);
    }
    bool ReadsAsWritten(std::size_t from = 0) const {
        for (std::size_t i = from; i < kMappedBytes; ++i)
            if (data[i] != static_cast<char>(i * 7))
                return false;
        return true;
    }
    // Its resident kB (the Rss of its mapping in /proc/self/smaps).
    long ResidentKb() const {
        std::ifstream smaps("/proc/self/smaps");
        std::string line;
        bool inside = false;
        const auto at = reinterpret_cast<std::uintptr_t>(data);
        while (std::getline(smaps, line)) {
            std::uintptr_t begin = 0, end = 0;
            if (std::sscanf(line.c_str(), "%" SCNxPTR "-%" SCNxPTR " ", &begin, &end) == 2 && line.find(' ') < 40)
                inside = at >= begin && at < end;
            else if (inside && line.rfind("Rss:", 0) == 0)
                return std::stol(line.substr(4));
        }
        return -1;
    }
};

// 4 MiB of address space held without access, for a mapping placed within.
struct HeldAddressSpace {
    static constexpr std::uintptr_t kTable = 2 << 20;  // the span of one page table
    char* base = nullptr;
    HeldAddressSpace() {
        void* p = ::mmap(nullptr, 2 * kTable, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        base = p == MAP_FAILED ? nullptr : static_cast<char*>(p);
    }
    ~HeldAddressSpace() {
        if (base)
            ::munmap(base, 2 * kTable);
    }
    HeldAddressSpace(const HeldAddressSpace&) = delete;
    HeldAddressSpace& operator=(const HeldAddressSpace&) = delete;
    // Where kMappedBytes lie half below and half above a 2 MiB boundary.
    char* AcrossATableBoundary() const {
        const std::uintptr_t boundary =
            (reinterpret_cast<std::uintptr_t>(base) + kMappedBytes / 2 + kTable - 1) & ~(kTable - 1);
        return reinterpret_cast<char*>(boundary - kMappedBytes / 2);
    }
};

}  // namespace

// The read-only mappings of files mapped after the snapshot hand their pages
// back and read as before; a file mapped before it, a private mapping
// written to, and one written to and then made read-only (as a library's
// relocated tables are) keep theirs. So wherever the mapping lies: the
// system may cache the file in one block that a mapping across a 2 MiB
// boundary of the address space holds in two of its page tables.
TEST(Memory, FilesMappedSinceASnapshotHandTheirPagesBack) {
    SKIP_UNDER_USER_EMULATION(testsupport::kCountsMappedPages);
    for (bool acrossATable : {false, true}) {
        SCOPED_TRACE(acrossATable ? "across a 2 MiB boundary" : "where the system put it");
        TempPanelRoot root;
        HeldAddressSpace space;
        ASSERT_TRUE(space.base);
        MappedFile kept(root.HostPath("before.bin"), PROT_READ);
        ASSERT_TRUE(kept.data && kept.ReadsAsWritten());
        const std::set<std::string> before = MappedFiles();
        EXPECT_TRUE(before.count(kept.path));
        MappedFile later(root.HostPath("later.bin"), PROT_READ, acrossATable ? space.AcrossATableBoundary() : nullptr);
        MappedFile written(root.HostPath("written.bin"), PROT_READ | PROT_WRITE);
        MappedFile sealed(root.HostPath("sealed.bin"), PROT_READ | PROT_WRITE);
        ASSERT_TRUE(later.data && later.ReadsAsWritten() && written.data && sealed.data);
        ASSERT_EQ(::mprotect(sealed.data, kMappedBytes, PROT_READ), 0);
        const long keptKb = kept.ResidentKb(), laterKb = later.ResidentKb();
        ASSERT_EQ(laterKb, static_cast<long>(kMappedBytes / 1024));
        if (PageOutFilesMappedSince(before) == 0)
            GTEST_SKIP() << "the system cannot page out";
        EXPECT_LT(later.ResidentKb(), laterKb / 2);
        // A page read again comes back alone, not with its neighbours.
        const std::size_t middle = kMappedBytes / 2;
        EXPECT_EQ(static_cast<volatile char*>(later.data)[middle], static_cast<char>(middle * 7));
        EXPECT_LE(later.ResidentKb(), 8);
        EXPECT_EQ(kept.ResidentKb(), keptKb);
        EXPECT_EQ(written.data[100], 'w');
        EXPECT_TRUE(written.ReadsAsWritten(101));
        EXPECT_EQ(sealed.data[100], 'w');
        EXPECT_TRUE(sealed.ReadsAsWritten(101));
        EXPECT_TRUE(later.ReadsAsWritten());
    }
}

// A file another process maps too (a library two programs use) leaves this
// process's resident pages as well, and reads as before.
TEST(Memory, FilesAnotherProcessMapsTooHandTheirPagesBack) {
    SKIP_UNDER_USER_EMULATION(testsupport::kCountsMappedPages);
    TempPanelRoot root;
    const std::set<std::string> before = MappedFiles();
    MappedFile shared(root.HostPath("shared.bin"), PROT_READ);
    ASSERT_TRUE(shared.data && shared.ReadsAsWritten());
    int ready[2], done[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child's own hold on every page, until the parent is done.
        const char ok = shared.ReadsAsWritten() ? 'y' : 'n';
        char c = 0;
        if (::write(ready[1], &ok, 1) != 1 || ::read(done[0], &c, 1) < 0)
            ::_exit(1);
        ::_exit(0);
    }
    char ok = 0;
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    EXPECT_EQ(ok, 'y');
    const long sharedKb = shared.ResidentKb();
    EXPECT_EQ(sharedKb, static_cast<long>(kMappedBytes / 1024));
    const std::size_t handedBack = PageOutFilesMappedSince(before);
    const long afterKb = shared.ResidentKb();
    const char end = 'x';
    EXPECT_EQ(::write(done[1], &end, 1), 1);
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    for (int fd : {ready[0], ready[1], done[0], done[1]})
        ::close(fd);
    EXPECT_GE(handedBack, kMappedBytes);
    EXPECT_LT(afterKb, sharedKb / 2);
    EXPECT_TRUE(shared.ReadsAsWritten());
}

// Threads started after the call stay on the caller's one processor (the
// test runs it on a thread of its own, so the test program is not bound).
TEST(Process, ThreadsStartedAfterKeepOnOneProcessorShareItsProcessor) {
    std::thread([] {
        cpu_set_t before;
        ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
        if (!KeepOnOneProcessor())
            GTEST_SKIP() << "the system does not bind threads here";
        cpu_set_t mine, child;
        ASSERT_EQ(sched_getaffinity(0, sizeof mine, &mine), 0);
        std::thread([&] { sched_getaffinity(0, sizeof child, &child); }).join();
        EXPECT_EQ(CPU_COUNT(&mine), 1);
        EXPECT_TRUE(CPU_EQUAL(&mine, &child));
        cpu_set_t inside;
        CPU_AND(&inside, &mine, &before);
        EXPECT_EQ(CPU_COUNT(&inside), 1) << "a processor the thread was allowed on";
    }).join();
}

TEST(Process, SpawnsWithRootAndShowCommand) {
    TempPanelRoot root;
    const std::string prog = root.HostPath("Flash/Tool.exe");
    ASSERT_TRUE(WriteText(prog, "#!/bin/sh\necho \"$# $OSTREL_SHOW\" > \"$OSTREL_ROOT/out.tmp\"\n"
                                "mv \"$OSTREL_ROOT/out.tmp\" \"$OSTREL_ROOT/out.txt\"\n"));
    chmod(prog.c_str(), 0755);
    DWORD pid = 0;
    ASSERT_TRUE(SpawnProgram(L"\\FLASH\\tool.exe", SW_HIDE, &pid));
    EXPECT_GT(pid, 0u);
    std::string out;
    for (int i = 0; i < 500 && !ReadWholeFile(L"\\out.txt", out); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(out, "0 0\n");
    EXPECT_FALSE(SpawnProgram(L"\\Flash\\Missing.exe", SW_SHOW));
    EXPECT_FALSE(SpawnProgram(L"\\..\\bin\\sh", SW_SHOW));
}

// A program started by a thread that blocks the end signals, in a process
// that ignores SIGPIPE, begins with no signal blocked or ignored: the end
// signals end it.
TEST(Process, AStartedProgramBeginsWithNoSignalBlockedOrIgnored) {
    TempPanelRoot root;
    const std::string prog = root.HostPath("Flash/Signals.exe");
    // grep reads its own masks, which it took over from the program unchanged.
    ASSERT_TRUE(
        WriteText(prog, "#!/bin/sh\nexec grep -E '^Sig(Blk|Ign)' /proc/self/status > \"$OSTREL_ROOT/out.txt\"\n"));
    chmod(prog.c_str(), 0755);
    struct sigaction ignore {
    }, before{};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGPIPE, &ignore, &before), 0);
    DWORD pid = 0;
    std::thread([&pid] {
        sigset_t ends;
        sigemptyset(&ends);
        for (int sig : {SIGTERM, SIGINT, SIGHUP})
            sigaddset(&ends, sig);
        pthread_sigmask(SIG_BLOCK, &ends, nullptr);
        EXPECT_TRUE(SpawnProgram(L"\\Flash\\Signals.exe", SW_HIDE, &pid));
    }).join();
    sigaction(SIGPIPE, &before, nullptr);
    for (int i = 0; i < 1000 && IsStartedProgramRunning(pid); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::string out;
    ASSERT_TRUE(ReadWholeFile(L"\\out.txt", out));
    unsigned long long blocked = ~0ull, ignored = ~0ull;
    ASSERT_EQ(std::sscanf(out.c_str(), "SigBlk: %llx SigIgn: %llx", &blocked, &ignored), 2) << out;
    EXPECT_EQ(blocked, 0u);
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGPIPE})
        EXPECT_EQ(ignored & (1ull << (sig - 1)), 0u) << "signal " << sig << " ignored";
}

TEST(Process, AStartedProgramCountsAsRunningUntilItEnds) {
    TempPanelRoot root;
    const std::string prog = root.HostPath("Flash/Wait.exe");
    // Runs until the test removes its hold file.
    ASSERT_TRUE(WriteText(prog, "#!/bin/sh\nwhile [ -e \"$OSTREL_ROOT/hold\" ]; do sleep 0.02; done\n"));
    chmod(prog.c_str(), 0755);
    ASSERT_TRUE(WriteText(root.HostPath("hold"), "x"));
    DWORD pid = 0;
    ASSERT_TRUE(SpawnProgram(L"\\Flash\\Wait.exe", SW_SHOWNORMAL, &pid));
    EXPECT_TRUE(IsStartedProgramRunning(pid));
    EXPECT_FALSE(IsStartedProgramRunning(static_cast<DWORD>(getpid())));  // not a child
    EXPECT_FALSE(IsStartedProgramRunning(0));
    unlink(root.HostPath("hold").c_str());
    for (int i = 0; i < 1000 && IsStartedProgramRunning(pid); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(IsStartedProgramRunning(pid));
}

TEST(Process, WindowTitlesAcrossProcesses) {
    TempPanelRoot root;
    EXPECT_FALSE(FindWindowTitle(L"DalFtpSvr"));
    const int id = PublishWindowTitle(L"DalFtpSvr");
    ASSERT_GT(id, 0);
    DWORD pid = 0;
    EXPECT_TRUE(FindWindowTitle(L"DalFtpSvr", &pid));
    EXPECT_EQ(pid, static_cast<DWORD>(getpid()));
    EXPECT_FALSE(FindWindowTitle(L"dalftpsvr"));  // titles match exactly
    EXPECT_TRUE(RetitleWindow(id, L"Ostrel"));
    EXPECT_FALSE(FindWindowTitle(L"DalFtpSvr"));
    EXPECT_TRUE(FindWindowTitle(L"Ostrel"));
    WithdrawWindowTitle(id);
    EXPECT_FALSE(FindWindowTitle(L"Ostrel"));

    // An entry left behind by a process that has ended is ignored and removed.
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    waitpid(child, nullptr, 0);
    const std::string stale = root.HostPath(".run/windows/stale");
    ASSERT_TRUE(WriteText(stale, std::to_string(child) + " 1\nOstrelLaunch\n"));
    EXPECT_FALSE(FindWindowTitle(L"OstrelLaunch"));
    EXPECT_NE(access(stale.c_str(), F_OK), 0);
}

// Hosts with more memory than 32 bits hold: the figures saturate together, so
// used + available is the total and their ratio is the load.
TEST(Memory, FiguresAbove4GiBStayConsistentWithTheLoad) {
    TempPanelRoot root;
    const std::string fake = root.HostPath("meminfo");
    struct Case {
        const char* meminfo;
        DWORD load;
    };
    const Case cases[] = {
        {"MemTotal: 33554432 kB\nMemAvailable: 30198988 kB\n", 10},  // 32 GiB, 10 % used
        {"MemTotal: 8388608 kB\nMemAvailable: 0 kB\n", 100},
        {"MemTotal: 8388608 kB\nMemAvailable: 8388608 kB\n", 0},
        {"MemTotal: 4194304 kB\nMemAvailable: 2097152 kB\n", 50},  // exactly 4 GiB
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.meminfo);
        ASSERT_TRUE(WriteText(fake, c.meminfo));
        SetMemInfoPath(fake);
        MEMORYSTATUS ms;
        GlobalMemoryStatus(&ms);
        EXPECT_EQ(ms.dwMemoryLoad, c.load);
        EXPECT_EQ(ms.dwTotalPhys, 0xFFFFFFFFu);
        const DWORD used = ms.dwTotalPhys - ms.dwAvailPhys;
        EXPECT_LE(ms.dwAvailPhys, ms.dwTotalPhys);
        EXPECT_NEAR(static_cast<double>(used) * 100.0 / ms.dwTotalPhys, c.load, 1.0);
    }
    SetMemInfoPath("");
}

}  // namespace
