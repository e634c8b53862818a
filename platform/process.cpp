#include "platform/process.h"

#include <dirent.h>
#include <pthread.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/rundir.h"
#include "platform/utf8.h"

extern char** environ;

namespace {

std::atomic<int> g_nextEntry{0};

// Children started and not yet reaped. Never destroyed: reaper threads may
// still run while the program's static objects go.
std::mutex& RunningLock() {
    static auto* lock = new std::mutex;
    return *lock;
}
std::set<pid_t>& Running() {
    static auto* running = new std::set<pid_t>;
    return *running;
}

// The start time of a process (clock ticks since boot), so that a reused
// process id does not count as the old process; 0 when it is gone.
// The file is opened relative to the process's folder: a user-mode emulator
// (qemu-user) answers an open of its own "/proc/<pid>/stat" with fields of
// its own making, without the start time the other processes read.
unsigned long long StartTimeOf(pid_t pid) {
    const int folder = ::open(("/proc/" + std::to_string(pid)).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return 0;
    const int fd = ::openat(folder, "stat", O_RDONLY | O_CLOEXEC);
    ::close(folder);
    if (fd < 0)
        return 0;
    std::string all;
    char chunk[512];
    for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;)
        all.append(chunk, static_cast<std::size_t>(n));
    ::close(fd);
    const auto close = all.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream rest(all.substr(close + 2));
    std::string field;
    // Fields after the command: state is field 3; the start time is field 22.
    for (int i = 3; i < 22 && rest >> field; ++i) {
    }
    unsigned long long start = 0;
    rest >> start;
    return start;
}

std::string EntryName(int id) {
    return std::to_string(getpid()) + "-" + std::to_string(id);
}

// The entries this process has listed, removed when it ends cleanly. Never
// destroyed: the removal runs at exit, after static objects may be gone.
std::mutex& EntriesLock() {
    static auto* lock = new std::mutex;
    return *lock;
}
// Each entry's id and its file.
std::map<int, std::string>& Entries() {
    static auto* entries = new std::map<int, std::string>;
    return *entries;
}
// The tables of shown windows this process has pruned (one per panel root).
std::set<std::string>& PrunedTables() {
    static auto* tables = new std::set<std::string>;
    return *tables;
}

void RemoveOwnEntries() {
    std::lock_guard<std::mutex> lock(EntriesLock());
    for (const auto& [id, path] : Entries())
        ::unlink(path.c_str());
    Entries().clear();
}

// True while the process that listed an entry runs: its id is alive and
// started when the entry says (a reused id is another process).
bool EntryOwnerAlive(long pid, unsigned long long start) {
    if (pid <= 0)
        return false;
    const bool alive = kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
    return alive && StartTimeOf(static_cast<pid_t>(pid)) == start;
}

// Entries left by processes that ended without removing them (killed, or
// crashed): an entry names its process and that process's start time, so
// only entries of processes that no longer run go. A half-written entry
// (".tmp") goes when the process of its name has ended.
void PruneStaleEntries(const std::string& dir) {
    DIR* d = opendir(dir.c_str());
    if (!d)
        return;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string path = dir + "/" + name;
        if (name.find(".tmp") != std::string::npos) {
            const long pid = std::atol(name.c_str());
            if (pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
                ::unlink(path.c_str());
            continue;
        }
        std::ifstream f(path);
        long pid = 0;
        unsigned long long start = 0;
        if (f >> pid >> start && !EntryOwnerAlive(pid, start))
            ::unlink(path.c_str());
    }
    closedir(d);
}

bool WriteEntry(const std::string& dir, int id, LPCTSTR title) {
    const std::string path = dir + "/" + EntryName(id);
    const std::string tmp = path + ".tmp";
    {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        if (!f)
            return false;
        std::string text = WideToUtf8(title ? title : L"");
        for (auto& c : text)
            if (c == '\n' || c == '\r')
                c = ' ';
        f << getpid() << ' ' << StartTimeOf(getpid()) << '\n' << text << '\n';
        if (!f)
            return false;
    }
    return std::rename(tmp.c_str(), path.c_str()) == 0;
}

}  // namespace

namespace {

bool IsCompiledProgram(const std::string& host) {
    char magic[4] = {};
    const int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const ssize_t n = ::read(fd, magic, sizeof magic);
    ::close(fd);
    return n == 4 && std::memcmp(magic,
                                 "\x7f"
                                 "ELF",
                                 4) == 0;
}

}  // namespace

std::vector<std::string> ProgramCommand(const std::string& hostPath) {
    const char* emulator = std::getenv("OSTREL_EMULATOR");
    if (emulator && *emulator && IsCompiledProgram(hostPath))
        return {emulator, hostPath};
    return {hostPath};
}

BOOL SpawnProgram(LPCTSTR path, int showCmd, DWORD* pidOut) {
    std::string host;
    if (!path || !ResolvePanelPath(path, host)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    struct stat st;
    if (stat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    // A file without the right to run it fails here, as its start would: the
    // start of a program through an emulator succeeds, and only the emulator,
    // started in its place, would fail.
    if (access(host.c_str(), X_OK) != 0) {
        SetLastError(ErrorFromErrno(errno));
        return FALSE;
    }
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e)
        if (std::strncmp(*e, "OSTREL_ROOT=", 12) && std::strncmp(*e, "OSTREL_SHOW=", 12))
            env.emplace_back(*e);
    env.push_back("OSTREL_ROOT=" + GetPanelRoot());
    env.push_back("OSTREL_SHOW=" + std::to_string(showCmd));
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> command = ProgramCommand(host);
    std::vector<char*> argv;
    for (auto& a : command)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // Held across the start, so the child is listed before its reaper can
    // remove it.
    std::unique_lock<std::mutex> listed(RunningLock());
    // A started program begins as from a shell: no signal blocked, the end
    // signals at their own action, whatever mask or handling the starting
    // thread has (the panel's threads block the end signals, which one of
    // them takes; a program that inherited them blocked could not be ended).
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, ends;
    sigemptyset(&none);
    sigemptyset(&ends);
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGPIPE})
        sigaddset(&ends, sig);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &ends);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    const int r = posix_spawn(&pid, argv[0], nullptr, &attr, argv.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    if (r != 0) {
        SetLastError(ErrorFromErrno(r));
        return FALSE;
    }
    Running().insert(pid);
    listed.unlock();
    std::thread([pid] {
        int status;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        std::lock_guard<std::mutex> lock(RunningLock());
        Running().erase(pid);
    }).detach();
    if (pidOut)
        *pidOut = static_cast<DWORD>(pid);
    return TRUE;
}

int GetStartupShowCommand() {
    const char* s = std::getenv("OSTREL_SHOW");
    return s && *s ? std::atoi(s) : SW_SHOWNORMAL;
}

bool IsStartedProgramRunning(DWORD pid) {
    std::lock_guard<std::mutex> lock(RunningLock());
    return pid != 0 && Running().count(static_cast<pid_t>(pid)) != 0;
}

int PublishWindowTitle(LPCTSTR title) {
    std::string dir;
    if (!EnsureRunFolder("windows", dir))
        return 0;
    static const bool removedAtExit = std::atexit(RemoveOwnEntries) == 0;
    (void)removedAtExit;
    {
        std::lock_guard<std::mutex> lock(EntriesLock());
        if (PrunedTables().insert(dir).second)
            PruneStaleEntries(dir);
    }
    const int id = ++g_nextEntry;
    if (!WriteEntry(dir, id, title))
        return 0;
    std::lock_guard<std::mutex> lock(EntriesLock());
    Entries()[id] = dir + "/" + EntryName(id);
    return id;
}

bool RetitleWindow(int id, LPCTSTR title) {
    std::string dir;
    if (id <= 0 || !EnsureRunFolder("windows", dir))
        return false;
    return WriteEntry(dir, id, title);
}

void WithdrawWindowTitle(int id) {
    std::string dir;
    if (id <= 0 || !EnsureRunFolder("windows", dir))
        return;
    ::unlink((dir + "/" + EntryName(id)).c_str());
    std::lock_guard<std::mutex> lock(EntriesLock());
    Entries().erase(id);
}

bool FindWindowTitle(LPCTSTR title, DWORD* pidOut) {
    std::string dir;
    if (!title || !EnsureRunFolder("windows", dir))
        return false;
    const std::string wanted = WideToUtf8(title);
    DIR* d = opendir(dir.c_str());
    if (!d)
        return false;
    bool found = false;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == ".." || name.find(".tmp") != std::string::npos)
            continue;
        std::ifstream f(dir + "/" + name);
        long pid = 0;
        unsigned long long start = 0;
        std::string rest, entryTitle;
        if (!(f >> pid >> start) || pid <= 0)
            continue;
        std::getline(f, rest);
        std::getline(f, entryTitle);
        if (!EntryOwnerAlive(pid, start)) {
            ::unlink((dir + "/" + name).c_str());  // stale
            continue;
        }
        if (entryTitle == wanted) {
            found = true;
            if (pidOut)
                *pidOut = static_cast<DWORD>(pid);
            break;
        }
    }
    closedir(d);
    return found;
}

DWORD GetCurrentProcessId() {
    return static_cast<DWORD>(getpid());
}

bool KeepOnOneProcessor() {
    const int cpu = sched_getcpu();
    if (cpu < 0 || cpu >= CPU_SETSIZE)
        return false;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    return sched_setaffinity(0, sizeof one, &one) == 0;
}

void SetThreadName(const char* name) {
    char cut[16] = {};
    std::strncpy(cut, name ? name : "", sizeof cut - 1);
    pthread_setname_np(pthread_self(), cut);
}
