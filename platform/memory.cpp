#include "platform/memory.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string_view>
#include <vector>

namespace {

std::mutex g_pathLock;
std::string g_path = "/proc/meminfo";

// Total and available bytes in 32 bits. Beyond 4 GiB both are scaled down
// together, so that total = used + available and the load they give stay true.
void Fit32(ULONGLONG total, ULONGLONG avail, DWORD* total32, DWORD* avail32) {
    constexpr ULONGLONG kMax = 0xFFFFFFFFull;
    if (total > kMax) {
        const double share = static_cast<double>(avail) / static_cast<double>(total);  // avail <= total
        avail = std::min<ULONGLONG>(static_cast<ULONGLONG>(share * static_cast<double>(kMax)), kMax);
        total = kMax;
    }
    *total32 = static_cast<DWORD>(total);
    *avail32 = static_cast<DWORD>(avail);
}

// The lines of a file as fgets with a buffer of kLineMax + 1 bytes gives
// them: each through its newline, a longer one cut into pieces of kLineMax
// bytes; a read error ends the file. The file is read a block at a time,
// not through stdio: the memory figures are read every two seconds, and
// the stream's set-up and a formatted scan of each line cost more than the
// rest of the reading together.
class FileLines {
public:
    explicit FileLines(int fd) : m_fd(fd) {}

    bool Next(std::string_view& line) {
        if (!HasLine())
            Fill();
        if (m_begin == m_end)
            return false;
        const std::size_t room = std::min(m_end - m_begin, kLineMax);
        const void* newline = std::memchr(m_buffer + m_begin, '\n', room);
        const std::size_t n =
            newline ? static_cast<std::size_t>(static_cast<const char*>(newline) - (m_buffer + m_begin)) + 1 : room;
        line = std::string_view(m_buffer + m_begin, n);
        m_begin += n;
        return true;
    }

private:
    static constexpr std::size_t kLineMax = 255;

    // A whole line is buffered: its newline or kLineMax bytes.
    bool HasLine() const {
        const std::size_t held = m_end - m_begin;
        return held >= kLineMax || std::memchr(m_buffer + m_begin, '\n', held) != nullptr;
    }

    // Reads until a whole line is buffered or the file ends.
    void Fill() {
        std::memmove(m_buffer, m_buffer + m_begin, m_end - m_begin);
        m_end -= m_begin;
        m_begin = 0;
        while (!m_ended && !HasLine()) {
            const ssize_t got = read(m_fd, m_buffer + m_end, sizeof m_buffer - m_end);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                m_ended = true;
            else
                m_end += static_cast<std::size_t>(got);
        }
    }

    int m_fd;
    char m_buffer[4096];
    std::size_t m_begin = 0, m_end = 0;
    bool m_ended = false;
};

// White space and digits as the C locale's isspace and isdigit (the program
// keeps the C locale).
bool IsCSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The number after a key's colon as sscanf's " %llu" takes it: white space
// skipped, an optional sign, then at least one decimal digit and as many as
// follow; beyond 64 bits the largest value, and a minus sign negates it
// modulo 2^64 (strtoull's rules, which the scan follows).
bool ScanValue(std::string_view text, unsigned long long& value) {
    std::size_t at = 0;
    while (at < text.size() && IsCSpace(text[at]))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        negative = text[at++] == '-';
    if (at == text.size() || !IsDigit(text[at]))
        return false;
    constexpr unsigned long long kMax = ~0ull;
    unsigned long long v = 0;
    bool overflow = false;
    for (; at < text.size() && IsDigit(text[at]); ++at) {
        const unsigned digit = static_cast<unsigned>(text[at] - '0');
        if (v > (kMax - digit) / 10)
            overflow = true;
        else
            v = v * 10 + digit;
    }
    value = overflow ? kMax : negative ? 0 - v : v;
    return true;
}

}  // namespace

void SetMemInfoPath(const std::string& path) {
    std::lock_guard lock(g_pathLock);
    g_path = path.empty() ? "/proc/meminfo" : path;
}

bool GetPhysicalMemory(ULONGLONG* totalBytes, ULONGLONG* availBytes) {
    std::string path;
    {
        std::lock_guard lock(g_pathLock);
        path = g_path;
    }
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    FileLines lines(fd);
    unsigned long long total = 0, avail = 0, freeKb = 0, buffers = 0, cached = 0;
    bool haveTotal = false, haveAvail = false;
    std::string_view line;
    while (lines.Next(line)) {
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        const std::string_view key = line.substr(0, colon);
        unsigned long long v = 0;
        if (key == "MemTotal") {
            if (ScanValue(line.substr(colon + 1), v))
                total = v, haveTotal = true;
        } else if (key == "MemAvailable") {
            if (ScanValue(line.substr(colon + 1), v))
                avail = v, haveAvail = true;
        } else if (key == "MemFree") {
            if (ScanValue(line.substr(colon + 1), v))
                freeKb = v;
        } else if (key == "Buffers") {
            if (ScanValue(line.substr(colon + 1), v))
                buffers = v;
        } else if (key == "Cached") {
            if (ScanValue(line.substr(colon + 1), v))
                cached = v;
        }
        // The rest of the file (some fifty lines) is only needed without
        // MemAvailable.
        if (haveTotal && haveAvail)
            break;
    }
    close(fd);
    if (!haveTotal)
        return false;
    if (!haveAvail)
        avail = freeKb + buffers + cached;
    if (avail > total)
        avail = total;
    if (totalBytes)
        *totalBytes = total * 1024;
    if (availBytes)
        *availBytes = avail * 1024;
    return true;
}

void GlobalMemoryStatus(MEMORYSTATUS* status) {
    if (!status)
        return;
    std::memset(status, 0, sizeof *status);
    status->dwLength = sizeof *status;
    ULONGLONG total = 0, avail = 0;
    if (!GetPhysicalMemory(&total, &avail))
        return;
    status->dwMemoryLoad = total ? static_cast<DWORD>((total - avail) * 100 / total) : 0;
    Fit32(total, avail, &status->dwTotalPhys, &status->dwAvailPhys);
    status->dwTotalVirtual = status->dwTotalPhys;
    status->dwAvailVirtual = status->dwAvailPhys;
}

std::size_t GetHeapBytesInUse() {
    const struct mallinfo2 mi = mallinfo2();
    return mi.uordblks + mi.hblkhd;
}

void ShareOneHeap() {
    mallopt(M_ARENA_MAX, 1);
    // A fixed threshold: the C library would otherwise raise it after the
    // first such block is freed, and later pictures would stay in the heap.
    mallopt(M_MMAP_THRESHOLD, 64 * 1024);
}

void ReleaseFreedMemory() {
    malloc_trim(0);
}

namespace {

struct FileMapping {
    std::uintptr_t begin = 0, end = 0;
    bool writable = false;
    std::uint64_t offset = 0;  // in the file, of `begin`
    ino_t inode = 0;
    std::string path;
    // Resident pages of the mapping that no longer come from its file (a
    // private copy written once, as a library's relocated tables are);
    // read from /proc/self/smaps only.
    std::size_t anonymousKb = 0;
};

// The mappings of files, from /proc/self/maps, or from /proc/self/smaps with
// the private copies of each.
std::vector<FileMapping> FileMappings(bool withCopies = false) {
    std::vector<FileMapping> out;
    std::ifstream maps(withCopies ? "/proc/self/smaps" : "/proc/self/maps");
    std::string line;
    bool inFile = false;  // the smaps lines that follow belong to a file's mapping
    while (std::getline(maps, line)) {
        if (withCopies && line.rfind("Anonymous:", 0) == 0) {
            if (inFile)
                out.back().anonymousKb = std::strtoull(line.c_str() + 10, nullptr, 10);
            continue;
        }
        std::istringstream in(line);
        std::string range, perms, offset, device, inode, path;
        in >> range >> perms >> offset >> device >> inode;
        std::getline(in >> std::ws, path);
        const std::size_t dash = range.find('-');
        if (dash == std::string::npos || perms.size() < 2 || range.find(':') != std::string::npos)
            continue;  // a field line of smaps
        inFile = !path.empty() && path[0] == '/';
        if (!inFile)
            continue;
        FileMapping m;
        m.begin = std::stoull(range.substr(0, dash), nullptr, 16);
        m.end = std::stoull(range.substr(dash + 1), nullptr, 16);
        m.writable = perms[1] == 'w';
        m.offset = std::strtoull(offset.c_str(), nullptr, 16);
        m.inode = static_cast<ino_t>(std::strtoull(inode.c_str(), nullptr, 10));
        m.path = path;
        out.push_back(m);
    }
    return out;
}

// Whether any page of the range is in the memory (in the file's cache,
// mapped or not).
bool AnyPageCached(void* at, std::size_t size) {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> pages((size + page - 1) / page);
    if (mincore(at, size, pages.data()) != 0)
        return false;
    return std::any_of(pages.begin(), pages.end(), [](unsigned char p) { return (p & 1) != 0; });
}

// The pages of the mapping's part of its file that stay in the file's cache
// after the page-out although this process no longer maps them: the system
// may cache a file in blocks of many pages, and the page-out, which walks
// the address space one page table (2 MiB) at a time, takes no block that
// the mapping holds across two tables; read again, one page would bring the
// block's other cached pages back with it. They leave the cache here, where
// the page-out could have taken them (a file the process owns or may
// write); pages another process maps, and pages not yet written back, stay.
void DropUnmappedCachedPages(const FileMapping& m) {
    const int fd = ::open(m.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st {};
    const bool same = fstat(fd, &st) == 0 && st.st_ino == m.inode;  // not a file put in its place since
    const bool mayPageOut = same && (st.st_uid == geteuid() || geteuid() == 0 ||
                                     faccessat(AT_FDCWD, m.path.c_str(), W_OK, AT_EACCESS) == 0);
    if (mayPageOut)
        posix_fadvise(fd, static_cast<off_t>(m.offset), static_cast<off_t>(m.end - m.begin), POSIX_FADV_DONTNEED);
    ::close(fd);
}

}  // namespace

std::set<std::string> MappedFiles() {
    std::set<std::string> paths;
    for (const FileMapping& m : FileMappings())
        paths.insert(m.path);
    return paths;
}

std::size_t PageOutFilesMappedSince(const std::set<std::string>& before) {
    std::size_t bytes = 0;
    for (const FileMapping& m : FileMappings(true)) {
        if (m.writable || m.end <= m.begin || before.count(m.path))
            continue;
        void* at = reinterpret_cast<void*>(m.begin);
        const std::size_t size = m.end - m.begin;
        bool handedBack = false;
#ifdef MADV_PAGEOUT
        // Pages no other process maps leave the memory altogether.
        handedBack = madvise(at, size, MADV_PAGEOUT) == 0;
#endif
        // Pages other processes map too (a library two programs use) stay
        // for them, and the system pages out none of a file the process may
        // not write: the process lets go of its own hold on them, and a page
        // used again comes back from the file's cache. Only a mapping that
        // holds nothing but its file's pages: a private copy would be lost.
        if (m.anonymousKb == 0 && madvise(at, size, MADV_DONTNEED) == 0) {
            handedBack = true;
            if (AnyPageCached(at, size))
                DropUnmappedCachedPages(m);
        }
        // Read again, a page comes back alone: the system would otherwise
        // read its neighbours ahead with it (the names and symbol tables of
        // every library are read a page here and there by each library the
        // program loads later, and would come back whole).
        if (handedBack)
            madvise(at, size, MADV_RANDOM);
        bytes += handedBack ? size : 0;
    }
    return bytes;
}
