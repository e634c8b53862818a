#include "platform/memory.h"

#include <malloc.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <mutex>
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
    FILE* f = std::fopen(path.c_str(), "re");
    if (!f)
        return false;
    unsigned long long total = 0, avail = 0, freeKb = 0, buffers = 0, cached = 0;
    bool haveTotal = false, haveAvail = false;
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
        unsigned long long v = 0;
        char key[64];
        if (std::sscanf(line, "%63[^:]: %llu", key, &v) != 2)
            continue;
        if (!std::strcmp(key, "MemTotal"))
            total = v, haveTotal = true;
        else if (!std::strcmp(key, "MemAvailable"))
            avail = v, haveAvail = true;
        else if (!std::strcmp(key, "MemFree"))
            freeKb = v;
        else if (!std::strcmp(key, "Buffers"))
            buffers = v;
        else if (!std::strcmp(key, "Cached"))
            cached = v;
        // The rest of the file (some fifty lines) is only needed without
        // MemAvailable.
        if (haveTotal && haveAvail)
            break;
    }
    std::fclose(f);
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
    std::string path;
};

// The mappings of files, from /proc/self/maps.
std::vector<FileMapping> FileMappings() {
    std::vector<FileMapping> out;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        std::istringstream in(line);
        std::string range, perms, offset, device, inode, path;
        in >> range >> perms >> offset >> device >> inode;
        std::getline(in >> std::ws, path);
        const std::size_t dash = range.find('-');
        if (path.empty() || path[0] != '/' || dash == std::string::npos || perms.size() < 2)
            continue;
        FileMapping m;
        m.begin = std::stoull(range.substr(0, dash), nullptr, 16);
        m.end = std::stoull(range.substr(dash + 1), nullptr, 16);
        m.writable = perms[1] == 'w';
        m.path = path;
        out.push_back(m);
    }
    return out;
}

}  // namespace

std::set<std::string> MappedFiles() {
    std::set<std::string> paths;
    for (const FileMapping& m : FileMappings())
        paths.insert(m.path);
    return paths;
}

std::size_t PageOutFilesMappedSince(const std::set<std::string>& before) {
#ifdef MADV_PAGEOUT
    std::size_t bytes = 0;
    for (const FileMapping& m : FileMappings()) {
        if (m.writable || m.end <= m.begin || before.count(m.path))
            continue;
        if (madvise(reinterpret_cast<void*>(m.begin), m.end - m.begin, MADV_PAGEOUT) == 0)
            bytes += m.end - m.begin;
    }
    return bytes;
#else
    (void)before;
    return 0;
#endif
}
