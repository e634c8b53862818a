// The check a library file passes before the loader maps it. The loader
// maps a library's segments as its program headers say, whatever the
// file's length: a segment that lies past the end of a file cut short is
// mapped all the same and the first read of it ends the process (SIGBUS).
// So a file is loaded only when its headers agree with the file: an ELF
// shared object of this machine whose program headers, segments, dynamic
// table and section headers all lie inside the file, and whose segments
// lie inside the memory the loaded segments cover.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

// Reads size bytes at offset of the file into out; false when it cannot.
using ElfReadFn = std::function<bool(std::uint64_t offset, void* out, std::size_t size)>;

// Null when a file of fileSize bytes, read through read, may be loaded;
// else what is wrong with it (a text of its own, never freed).
const char* CheckElfHeaders(std::uint64_t fileSize, const ElfReadFn& read);
// The same for a file's whole bytes in memory.
const char* CheckElfImage(const unsigned char* data, std::size_t size);
// The same for an open file (read with pread; its offset does not move).
const char* CheckElfFile(int fd);
// The ELF class (ELFCLASS32 or ELFCLASS64) and machine (EM_*; 0 when not
// checked) of this build, which a library must have.
unsigned char ElfClassOfThisBuild();
unsigned ElfMachineOfThisBuild();
