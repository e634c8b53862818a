// Fuzz target: any bytes as a library file. The check asks only for bytes
// inside the file, answers the same from memory as through its reader, and
// passes a file only when every segment the loader reads lies inside it. Each input
// is also tried behind a valid identification of this machine's shared
// objects, so that random bytes reach the program headers.
#include <elf.h>
#include <link.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/elfcheck.h"
#include "tests/fuzz/fuzz_reach.h"

FuzzReach g_fuzzReach{"inputs read past the ELF header", 350};

namespace {

void CheckOne(const unsigned char* data, std::size_t size) {
    bool pastHeader = false;  // the check got as far as the program headers
    const ElfReadFn read = [data, size, &pastHeader](std::uint64_t offset, void* out, std::size_t n) {
        if (offset > size || n > size - offset)
            std::abort();  // asked beyond the end of the file
        pastHeader = pastHeader || offset >= sizeof(ElfW(Ehdr));
        std::memcpy(out, data + offset, n);
        return true;
    };
    const char* why = CheckElfHeaders(size, read);
    g_fuzzReach.count += pastHeader;
    const char* again = CheckElfImage(data, size);
    if ((why == nullptr) != (again == nullptr) || (why && std::strcmp(why, again) != 0))
        std::abort();
    if (why)
        return;
    ElfW(Ehdr) eh;
    std::memcpy(&eh, data, sizeof eh);
    for (std::size_t i = 0; i < eh.e_phnum; ++i) {
        ElfW(Phdr) ph;
        std::memcpy(&ph, data + eh.e_phoff + i * sizeof ph, sizeof ph);
        // The loader reads no bytes of an unused entry or of the stack's.
        if (ph.p_type != PT_NULL && ph.p_type != PT_GNU_STACK &&
            (ph.p_offset > size || ph.p_filesz > size - ph.p_offset))
            std::abort();  // passed with a segment past the end
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    CheckOne(data, size);
    ElfW(Ehdr) eh{};
    std::vector<unsigned char> dressed(data, data + size);
    if (dressed.size() < sizeof eh)
        dressed.resize(sizeof eh);
    std::memcpy(&eh, dressed.data(), sizeof eh);
    std::memcpy(eh.e_ident, ELFMAG, SELFMAG);
    eh.e_ident[EI_CLASS] = ElfClassOfThisBuild();
    eh.e_ident[EI_DATA] = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;
    eh.e_version = EV_CURRENT;
    eh.e_type = ET_DYN;
    eh.e_machine = static_cast<ElfW(Half)>(ElfMachineOfThisBuild());
    eh.e_phentsize = sizeof(ElfW(Phdr));
    eh.e_phnum = static_cast<ElfW(Half)>(eh.e_phnum % 8);
    eh.e_phoff = sizeof eh + eh.e_phoff % 64;
    std::memcpy(dressed.data(), &eh, sizeof eh);
    CheckOne(dressed.data(), dressed.size());
    return 0;
}
