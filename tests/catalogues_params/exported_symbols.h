// The symbols a shared object defines in its dynamic symbol table.
#pragma once

#include <elf.h>
#include <link.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

// Names of the global and weak symbols the file defines (not those it
// imports). Returns false when the file is not an ELF object of this
// build's class (32- or 64-bit).
inline bool DefinedDynamicSymbols(const std::string& path, std::set<std::string>& out) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The size test comes first, so that the magic, the class byte and the header copy below stay
    // inside the buffer. A file that cannot be opened reads as empty and fails here.
    if (file.size() < sizeof(ElfW(Ehdr)) || std::memcmp(file.data(), ELFMAG, SELFMAG) != 0 ||
        file[EI_CLASS] != (__ELF_NATIVE_CLASS == 64 ? ELFCLASS64 : ELFCLASS32)) {
        return false;
    }
    // Compares by subtraction, because offset + size could wrap. In a file of 100 bytes, offset 90
    // with size 20 gives 20 <= 10, hence nullptr.
    auto at = [&](std::size_t offset, std::size_t size) -> const char* {
        return offset <= file.size() && size <= file.size() - offset ? file.data() + offset : nullptr;
    };
    ElfW(Ehdr) eh;
    std::memcpy(&eh, file.data(), sizeof eh);
    for (unsigned i = 0; i < eh.e_shnum; ++i) {
        ElfW(Shdr) sh;
        const char* p = at(eh.e_shoff + std::size_t(i) * eh.e_shentsize, sizeof sh);
        if (p == nullptr)
            return false;
        // Copied out instead of cast, since an offset taken from the file need not be aligned for
        // the structure.
        std::memcpy(&sh, p, sizeof sh);
        if (sh.sh_type != SHT_DYNSYM)
            continue;
        ElfW(Shdr) strs;
        // For a symbol table, sh_link is the section index of its string table.
        const char* q = at(eh.e_shoff + std::size_t(sh.sh_link) * eh.e_shentsize, sizeof strs);
        if (q == nullptr)
            return false;
        std::memcpy(&strs, q, sizeof strs);
        const char* names = at(strs.sh_offset, strs.sh_size);
        if (names == nullptr)
            return false;
        // Entry 0 is the reserved undefined symbol.
        for (std::size_t n = 1; n < sh.sh_size / sizeof(ElfW(Sym)); ++n) {
            ElfW(Sym) sym;
            const char* s = at(sh.sh_offset + n * sizeof sym, sizeof sym);
            if (s == nullptr)
                return false;
            std::memcpy(&sym, s, sizeof sym);
            const int bind = ELF64_ST_BIND(sym.st_info);
            if (sym.st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK) || sym.st_name >= strs.sh_size) {
                continue;
            }
            // strnlen keeps an unterminated last name within the string table.
            out.insert(std::string(names + sym.st_name, strnlen(names + sym.st_name, strs.sh_size - sym.st_name)));
        }
        return true;
    }
    // No dynamic symbol table also counts as failure.
    return false;
}
