/*
 * Decides from its headers and dynamic table whether a shared library agrees with the bytes it is
 * stored in, and returns null or a fixed text for the first mismatch found. CheckElfImage and
 * CheckElfFile supply a length and a reader; CheckElfHeaders does the work in stages that build on
 * one another: identity, program headers, loaded segments, other segments, then CheckDynamic and
 * CheckSections. The list of loaded segments gathered midway is the map that later memory
 * addresses are held against. A count taken from the file is bounded before it sizes a buffer or a
 * read.
 */
#include "platform/elfcheck.h"

#include <elf.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

using Ehdr = ElfW(Ehdr);
using Phdr = ElfW(Phdr);
using Shdr = ElfW(Shdr);
using Dyn = ElfW(Dyn);

#if __SIZEOF_POINTER__ == 8
constexpr unsigned char kClass = ELFCLASS64;
#else
constexpr unsigned char kClass = ELFCLASS32;
#endif
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr unsigned char kByteOrder = ELFDATA2LSB;
#else
constexpr unsigned char kByteOrder = ELFDATA2MSB;
#endif
// The machine the program runs on (0: not checked).
#if defined(__x86_64__)
constexpr unsigned kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kMachine = EM_AARCH64;
#elif defined(__i386__)
constexpr unsigned kMachine = EM_386;
#elif defined(__arm__)
constexpr unsigned kMachine = EM_ARM;
#elif defined(__riscv)
constexpr unsigned kMachine = EM_RISCV;
#else
constexpr unsigned kMachine = 0;
#endif

// Bounds that no library the panel loads comes near; beyond them the
// headers are taken as damaged rather than read.
constexpr std::size_t kMaxProgramHeaders = 256;
// On a 64-bit build this caps the section table at 65536 headers of 64 bytes, 4 MiB.
constexpr std::uint64_t kMaxSections = 1u << 16;
constexpr std::uint64_t kMaxDynamicEntries = 4096;

// The subtraction runs only once offset <= fileSize holds, so it cannot wrap, as offset + size
// could. In a file of 100 bytes, offset 90 with size 10 passes and with size 11 fails; offset 100
// passes with size 0 only.
bool InFile(std::uint64_t offset, std::uint64_t size, std::uint64_t fileSize) {
    return offset <= fileSize && size <= fileSize - offset;
}

// True when [addr, addr + size) lies in the memory of one loaded segment.
bool InLoadedMemory(const std::vector<Phdr>& loads, std::uint64_t addr, std::uint64_t size) {
    for (const Phdr& l : loads) {
        // The order matters for unsigned values: addr - p_vaddr needs the first test and p_memsz -
        // size the second. In a segment at 0x1000 of 0x200 bytes, addr 0x11f0 with size 0x10 just
        // fits (0x1f0 <= 0x1f0); size 0x11 does not.
        if (addr >= l.p_vaddr && size <= l.p_memsz && addr - l.p_vaddr <= l.p_memsz - size)
            return true;
    }
    return false;
}

// The address tags of the dynamic table, each with the tag of its size
// (DT_NULL: the table is taken as one byte long at least).
struct AddressTag {
    ElfW(Sxword) tag;
    ElfW(Sxword) sizeTag;
};
// CheckDynamic walks this list, so a tag added here is checked without further code. Only tags
// whose value is an address belong in it.
constexpr AddressTag kAddressTags[] = {
    {DT_STRTAB, DT_STRSZ},
    {DT_SYMTAB, DT_NULL},
    {DT_HASH, DT_NULL},
    {DT_GNU_HASH, DT_NULL},
    {DT_RELA, DT_RELASZ},
    {DT_REL, DT_RELSZ},
    {DT_JMPREL, DT_PLTRELSZ},
    {DT_INIT, DT_NULL},
    {DT_FINI, DT_NULL},
    {DT_INIT_ARRAY, DT_INIT_ARRAYSZ},
    {DT_FINI_ARRAY, DT_FINI_ARRAYSZ},
    {DT_VERSYM, DT_NULL},
    {DT_VERNEED, DT_NULL},
    {DT_VERDEF, DT_NULL},
};

// Reads the table by its file offset, which the caller has already placed inside the file, and
// compares the addresses in it as stored, before any relocation, with the p_vaddr ranges of loads.
const char* CheckDynamic(const Phdr& dynamic, const std::vector<Phdr>& loads, const ElfReadFn& read) {
    // A trailing part of an entry is dropped: 40 bytes of 16-byte entries count as 2.
    const std::uint64_t count = dynamic.p_filesz / sizeof(Dyn);
    if (count == 0 || count > kMaxDynamicEntries)
        return "dynamic table inconsistent";
    std::vector<Dyn> table(static_cast<std::size_t>(count));
    if (!read(dynamic.p_offset, table.data(), table.size() * sizeof(Dyn)))
        return "unreadable";
    std::size_t end = 0;
    while (end < table.size() && table[end].d_tag != DT_NULL)
        ++end;
    if (end == table.size())
        return "dynamic table inconsistent";  // no end entry
    // Looks only at entries before the end entry; the first of two equal tags wins. When the tag
    // is absent *out keeps its value, which the default size of 1 below relies on.
    auto value = [&](ElfW(Sxword) tag, std::uint64_t* out) {
        for (std::size_t i = 0; i < end; ++i) {
            if (table[i].d_tag == tag) {
                *out = table[i].d_un.d_val;
                return true;
            }
        }
        return false;
    };
    for (const AddressTag& t : kAddressTags) {
        std::uint64_t addr = 0;
        if (!value(t.tag, &addr))
            continue;
        std::uint64_t size = 1;
        // A stated size of 0 is raised to 1, because InLoadedMemory accepts an empty range that
        // starts just past a segment's last byte.
        if (t.sizeTag != DT_NULL && value(t.sizeTag, &size) && size == 0)
            size = 1;
        if (!InLoadedMemory(loads, addr, size))
            return "a dynamic table address outside the loaded memory";
    }
    return nullptr;
}

const char* CheckSections(const Ehdr& eh, std::uint64_t fileSize, const ElfReadFn& read) {
    if (eh.e_shoff == 0)
        return nullptr;  // none (a stripped file may carry none)
    if (eh.e_shentsize != sizeof(Shdr))
        return "section headers inconsistent";
    // Room for one header is tested first, since the count may have to be read from it; the whole
    // table is tested once the count is known.
    if (!InFile(eh.e_shoff, sizeof(Shdr), fileSize))
        return "section headers beyond the end of the file";
    Shdr first;
    if (!read(eh.e_shoff, &first, sizeof first))
        return "unreadable";
    // More sections than the header field holds: the count is the first
    // section's size.
    const std::uint64_t count = eh.e_shnum != 0 ? eh.e_shnum : first.sh_size;
    // Bounding the count here also keeps count * sizeof(Shdr) below from overflowing.
    if (count == 0 || count > kMaxSections)
        return "section headers inconsistent";
    if (!InFile(eh.e_shoff, count * sizeof(Shdr), fileSize))
        return "section headers beyond the end of the file";
    std::vector<Shdr> sections(static_cast<std::size_t>(count));
    if (!read(eh.e_shoff, sections.data(), sections.size() * sizeof(Shdr)))
        return "unreadable";
    for (const Shdr& s : sections) {
        // SHT_NOBITS sections such as .bss take no bytes in the file, and the sh_size of the
        // SHT_NULL header in front may be the section count, so neither is measured against the
        // file.
        if (s.sh_type != SHT_NOBITS && s.sh_type != SHT_NULL && !InFile(s.sh_offset, s.sh_size, fileSize))
            return "a section beyond the end of the file";
    }
    return nullptr;
}

}  // namespace

// Ranges are tested against fileSize before they are read, so "unreadable" means that the reader
// failed, not that the headers point too far.
const char* CheckElfHeaders(std::uint64_t fileSize, const ElfReadFn& read) {
    Ehdr eh;
    if (fileSize < sizeof eh)
        return "shorter than an ELF header";
    if (!read(0, &eh, sizeof eh))
        return "unreadable";
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0)
        return "not an ELF file";
    // Ehdr has the layout and byte order of this build, so the fields after e_ident can be used
    // only when class and byte order match.
    if (eh.e_ident[EI_CLASS] != kClass || eh.e_ident[EI_DATA] != kByteOrder || eh.e_version != EV_CURRENT ||
        (kMachine != 0 && eh.e_machine != kMachine))
        return "an ELF file of another machine";
    if (eh.e_type != ET_DYN)
        return "not a shared library";
    if (eh.e_phentsize != sizeof(Phdr) || eh.e_phnum == 0 || eh.e_phnum > kMaxProgramHeaders)
        return "program headers inconsistent";
    if (!InFile(eh.e_phoff, std::uint64_t{eh.e_phnum} * sizeof(Phdr), fileSize))
        return "program headers beyond the end of the file";
    std::vector<Phdr> headers(eh.e_phnum);
    if (!read(eh.e_phoff, headers.data(), headers.size() * sizeof(Phdr)))
        return "unreadable";

    // The loaded segments: inside the file, in ascending order, apart.
    std::vector<Phdr> loads;
    for (const Phdr& ph : headers) {
        if (ph.p_type != PT_LOAD)
            continue;
        if (!InFile(ph.p_offset, ph.p_filesz, fileSize))
            return "a loaded segment beyond the end of the file";
        // The second test catches an end address that wraps round; the third may then add up the
        // previous segment without wrapping. After a segment at 0 of 0x1000 bytes the next may
        // start at 0x1000, but not at 0xfff.
        if (ph.p_filesz > ph.p_memsz || ph.p_vaddr + ph.p_memsz < ph.p_vaddr ||
            (!loads.empty() && ph.p_vaddr < loads.back().p_vaddr + loads.back().p_memsz))
            return "loaded segments inconsistent";
        loads.push_back(ph);
    }
    if (loads.empty())
        return "loaded segments inconsistent";

    // Every other segment the loader or the program reads lies in the file
    // and in the loaded memory.
    const Phdr* dynamic = nullptr;
    // This needs a second pass: a segment may stand in the table ahead of the loaded segment that
    // holds it.
    for (const Phdr& ph : headers) {
        if (ph.p_type == PT_LOAD || ph.p_type == PT_NULL || ph.p_type == PT_GNU_STACK)
            continue;
        if (!InFile(ph.p_offset, ph.p_filesz, fileSize))
            return ph.p_type == PT_DYNAMIC ? "the dynamic segment beyond the end of the file"
                                           : "a segment beyond the end of the file";
        // Of the thread-local block only its initial data is laid in the
        // image; the rest takes no room there.
        const std::uint64_t laid = ph.p_type == PT_TLS ? ph.p_filesz : ph.p_memsz;
        // An empty range needs no place, as with a thread-local block that has no initial data.
        if (laid != 0 && !InLoadedMemory(loads, ph.p_vaddr, laid))
            return "a segment outside the loaded memory";
        if (ph.p_type == PT_DYNAMIC) {
            if (dynamic != nullptr)
                return "dynamic table inconsistent";  // two of them
            // Points into headers, which must not be resized before CheckDynamic has used it.
            dynamic = &ph;
        }
    }
    if (dynamic != nullptr) {
        if (const char* why = CheckDynamic(*dynamic, loads, read))
            return why;
    }
    return CheckSections(eh, fileSize, read);
}

const char* CheckElfImage(const unsigned char* data, std::size_t size) {
    return CheckElfHeaders(size, [data, size](std::uint64_t offset, void* out, std::size_t n) {
        if (!InFile(offset, n, size))
            return false;
        std::memcpy(out, data + offset, n);
        return true;
    });
}

const char* CheckElfFile(int fd) {
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0)
        return "unreadable";
    if (!S_ISREG(st.st_mode))
        return "not a file";
    return CheckElfHeaders(static_cast<std::uint64_t>(st.st_size),
                           [fd](std::uint64_t offset, void* out, std::size_t n) {
                               auto* p = static_cast<unsigned char*>(out);
                               while (n > 0) {
                                   // pread may return fewer bytes than asked for, so the loop
                                   // moves on by what it got.
                                   const ssize_t got = pread(fd, p, n, static_cast<off_t>(offset));
                                   if (got < 0 && errno == EINTR)
                                       continue;
                                   // 0 is the end of the file: it has become shorter than fstat
                                   // said, and trying again would never end.
                                   if (got <= 0)
                                       return false;
                                   p += got;
                                   n -= static_cast<std::size_t>(got);
                                   offset += static_cast<std::uint64_t>(got);
                               }
                               return true;
                           });
}

unsigned char ElfClassOfThisBuild() {
    return kClass;
}

unsigned ElfMachineOfThisBuild() {
    return kMachine;
}
