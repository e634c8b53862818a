// Memory figures: physical memory from /proc/meminfo, heap use from mallinfo2().
#pragma once

#include <cstddef>
#include <set>
#include <string>

#include "platform/types.h"

struct MEMORYSTATUS {
    DWORD dwLength;
    DWORD dwMemoryLoad;  // percent in use
    DWORD dwTotalPhys;   // bytes; above 4 GiB total reads 0xFFFFFFFF and the
                         // available figure is scaled with it (same load)
    DWORD dwAvailPhys;
    DWORD dwTotalPageFile;
    DWORD dwAvailPageFile;
    DWORD dwTotalVirtual;
    DWORD dwAvailVirtual;
};

void GlobalMemoryStatus(MEMORYSTATUS* status);
// The same figures in full width; false when /proc/meminfo cannot be read.
bool GetPhysicalMemory(ULONGLONG* totalBytes, ULONGLONG* availBytes);
// Bytes in use on the process heap.
std::size_t GetHeapBytesInUse();
// One heap for all threads: the C library otherwise gives threads that
// allocate at the same time heaps of their own, each keeping its freed
// memory apart. The panel's threads allocate little, so sharing costs them
// nothing and keeps the process smaller. Blocks from 64 KiB up (pictures
// and window surfaces) are mapped one by one, so that a screen's pictures go
// back to the system when the screen closes rather than staying in the heap.
// Called before any thread starts.
void ShareOneHeap();
// Hands the heap's free pages back to the system, after a screen's pictures
// have gone: freed memory otherwise stays resident until the heap reuses it.
void ReleaseFreedMemory();
// The files mapped into the process now, by path.
std::set<std::string> MappedFiles();
// Hands the resident pages of the read-only mappings of files that are not
// in `before` back: a library's pages read while it loads and starts, and
// not used after. Pages only this process maps leave the memory (madvise
// MADV_PAGEOUT); pages other processes map too, or of files the system
// does not page out for this process, stay in the file cache and leave the
// process (MADV_DONTNEED). Nothing is lost: a page used again comes back
// from its file, and alone: the system reads no neighbours ahead with it
// (MADV_RANDOM), and maps with it only neighbours still cached, so what the
// page-out leaves cached of a mapping the process no longer holds (a block
// of the file that the mapping holds across two page tables) leaves the
// cache too, where the page-out could have taken it. Writable mappings, and
// read-only ones holding a private copy of a page (a library's relocated
// tables), are left alone. Returns the bytes of the mappings handed back; 0
// where the system cannot.
std::size_t PageOutFilesMappedSince(const std::set<std::string>& before);
// Reads another file in place of /proc/meminfo (tests); empty: the real one.
void SetMemInfoPath(const std::string& path);
