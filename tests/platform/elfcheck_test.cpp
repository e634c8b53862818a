/*
 * Builds damaged copies of a real shared library in memory and expects CheckElfImage to name the
 * fault and LoadLibrary to refuse the same bytes with the same reason. The fixture reads the
 * library once per test, and Headers locates its program headers so that a single field can be
 * changed in a byte copy. A damaged copy goes first to the checker as a buffer, then to disk under
 * the temporary root for the loader. Intact bytes and a copy without section headers must pass,
 * which guards against a checker that refuses too much.
 */
#include <gtest/gtest.h>

#include <elf.h>
#include <link.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/elfcheck.h"
#include "platform/files.h"
#include "platform/library.h"
#include "platform/testroot.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Goes through memcpy because an offset into a byte buffer need not be aligned for T. Nothing
// checks the range: offset + sizeof(T) must stay within the buffer, and the same holds for Put.
template <class T> T At(const Bytes& b, std::size_t offset) {
    T v;
    std::memcpy(&v, b.data() + offset, sizeof v);
    return v;
}
template <class T> void Put(Bytes& b, std::size_t offset, const T& v) {
    std::memcpy(b.data() + offset, &v, sizeof v);
}

// A library's headers, read to be changed in place.
struct Headers {
    // A copy taken at construction. Later changes to the bytes do not show here, so the offsets
    // below stay those of the undamaged library.
    ElfW(Ehdr) eh;
    std::vector<std::size_t> phOffsets;  // where each program header lies in the file
    explicit Headers(const Bytes& b) : eh(At<ElfW(Ehdr)>(b, 0)) {
        // Steps by the size of this build's program header and not by e_phentsize, so it suits
        // only a library of this build's own ELF class.
        for (std::size_t i = 0; i < eh.e_phnum; ++i)
            phOffsets.push_back(eh.e_phoff + i * sizeof(ElfW(Phdr)));
    }
    ElfW(Phdr) Ph(const Bytes& b, std::size_t i) const { return At<ElfW(Phdr)>(b, phOffsets[i]); }
    // The index of the n-th program header of a type.
    std::size_t Find(const Bytes& b, ElfW(Word) type, int n = 0) const {
        // The && lets n count down only on headers of the wanted type. With n = 1 the first
        // PT_LOAD lowers n to 0 and the second one is returned.
        for (std::size_t i = 0; i < phOffsets.size(); ++i)
            if (Ph(b, i).p_type == type && n-- == 0)
                return i;
        // The failure is recorded but the test goes on, with index 0 standing in for the header
        // not found.
        ADD_FAILURE() << "no program header of type " << type;
        return 0;
    }
    void Change(Bytes& b, std::size_t i, const std::function<void(ElfW(Phdr) &)>& change) const {
        // The header is copied out, changed and written back, since a reference into the byte
        // buffer could be misaligned.
        ElfW(Phdr) ph = Ph(b, i);
        change(ph);
        Put(b, phOffsets[i], ph);
    }
};

class ElfCheck : public ::testing::Test {
protected:
    void SetUp() override {
        library_ = ReadBytes(std::string(OSTREL_BINARY_DIR) + "/Flash/OstrelPlatformTest.dll");
        // The cut test takes the first 5000 bytes as one of its lengths, so a smaller library
        // would put that iterator past the end.
        ASSERT_GT(library_.size(), 5000u);
    }
    // Loads bytes as "\Flash\Cut.dll": null (and the process still here)
    // when refused.
    HMODULE Load(const Bytes& bytes) {
        // The stream is a temporary, destroyed at the end of this statement. That flushes and
        // closes the file before LoadLibrary opens it.
        std::ofstream(root_.HostPath("Flash/Cut.dll"), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return LoadLibrary(L"\\Flash\\Cut.dll");
    }
    TempPanelRoot root_;
    Bytes library_;
};

TEST_F(ElfCheck, AWholeLibraryPassesAndLoads) {
    EXPECT_EQ(CheckElfImage(library_.data(), library_.size()), nullptr);
    HMODULE m = Load(library_);
    ASSERT_NE(m, nullptr) << GetLibraryError();
    EXPECT_NE(GetProcAddress(m, "OstrelTestAnswer"), nullptr);
    FreeLibrary(m);
}

// A library cut short anywhere is refused before it is mapped: the loader
// would map its segments past the file's end, and the first read of them
// ends the process.
TEST_F(ElfCheck, ALibraryCutShortIsRefusedBeforeItIsMapped) {
    const std::size_t size = library_.size();
    struct Cut {
        std::size_t length;
        const char* why;  // null: any refusal
    };
    // The lengths reach successive checks. With a 64-byte header, as in 64-bit ELF, 63 bytes is
    // too short for the header, and 64 holds it whole but leaves no room for the program headers
    // after it. From 5000 on, the reason depends on the library's layout, so any refusal will do.
    const Cut cuts[] = {
        {0, "shorter than an ELF header"},
        {sizeof(ElfW(Ehdr)) - 1, "shorter than an ELF header"},
        {sizeof(ElfW(Ehdr)), "program headers beyond the end of the file"},
        {1000, "a loaded segment beyond the end of the file"},
        {5000, nullptr},
        {size / 2, nullptr},
        {size * 9 / 10, nullptr},
        {size - 1, nullptr},
    };
    for (const Cut& c : cuts) {
        SCOPED_TRACE(c.length);
        const Bytes cut(library_.begin(), library_.begin() + static_cast<std::ptrdiff_t>(c.length));
        const char* why = CheckElfImage(cut.data(), cut.size());
        // Must stop the test here, because why is appended to a std::string below and that is
        // undefined for a null pointer.
        ASSERT_NE(why, nullptr);
        if (c.why) {
            EXPECT_STREQ(why, c.why);
        }
        EXPECT_EQ(Load(cut), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_BAD_EXE_FORMAT);
        EXPECT_EQ(std::string(GetLibraryError()), std::string("refused: ") + why);
    }
}

// Headers that disagree with the file or with each other are refused, each
// with its reason.
TEST_F(ElfCheck, DamagedHeadersAreRefusedWithTheirReason) {
    const Headers h(library_);
    const std::uint64_t size = library_.size();
    // Both are taken from the undamaged library and captured by reference in the cases, which run
    // before this function returns.
    const std::size_t dynamic = h.Find(library_, PT_DYNAMIC);
    const ElfW(Phdr) dyn = h.Ph(library_, dynamic);
    // The file offset of the dynamic table's entry of a tag.
    auto dynEntry = [&](const Bytes& b, ElfW(Sxword) tag) {
        // An entry counts only if it lies wholly inside the segment, so a trailing fragment is not
        // read.
        for (std::size_t off = dyn.p_offset; off + sizeof(ElfW(Dyn)) <= dyn.p_offset + dyn.p_filesz;
             off += sizeof(ElfW(Dyn)))
            if (At<ElfW(Dyn)>(b, off).d_tag == tag)
                return off;
        ADD_FAILURE() << "no dynamic entry " << tag;
        return std::size_t{0};
    };
    auto ehdr = [](const std::function<void(ElfW(Ehdr)&)>& change) {
        // Captures change by value, since the returned function is called long after the
        // parameter's lifetime has ended.
        return [change](Bytes& b) {
            auto eh = At<ElfW(Ehdr)>(b, 0);
            change(eh);
            Put(b, 0, eh);
        };
    };
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
        const char* why;
    };
    // The expected reason also fixes which check speaks first when one change breaks several
    // rules. For the wrapping offset in a 64-bit file, ~0 - 4 is 0xFFFFFFFFFFFFFFFB. Adding a file
    // size of 0x1000 gives 0xFFB, which would look in range if the sum alone were compared with
    // the file size.
    const Case cases[] = {
        {"no ELF magic", [](Bytes& b) { b[1] = 'X'; }, "not an ELF file"},
        {"another class", [](Bytes& b) { b[EI_CLASS] = ElfClassOfThisBuild() == ELFCLASS64 ? ELFCLASS32 : ELFCLASS64; },
         "an ELF file of another machine"},
        {"another machine", ehdr([](ElfW(Ehdr) & e) { e.e_machine = EM_SPARC; }), "an ELF file of another machine"},
        {"a program", ehdr([](ElfW(Ehdr) & e) { e.e_type = ET_EXEC; }), "not a shared library"},
        {"program header size", ehdr([](ElfW(Ehdr) & e) { e.e_phentsize = 12; }), "program headers inconsistent"},
        {"no program headers", ehdr([](ElfW(Ehdr) & e) { e.e_phnum = 0; }), "program headers inconsistent"},
        {"program headers past the end", ehdr([size](ElfW(Ehdr) & e) { e.e_phoff = size - 8; }),
         "program headers beyond the end of the file"},
        {"a loaded segment past the end",
         [&](Bytes& b) {
             // File and memory size grow together by 1 MiB, so memory is still no smaller than
             // file content and only the file's end is overrun.
             h.Change(b, h.Find(b, PT_LOAD, 1), [](ElfW(Phdr) & p) { p.p_memsz = p.p_filesz += 1 << 20; });
         },
         "a loaded segment beyond the end of the file"},
        {"a loaded segment's offset wraps",
         [&](Bytes& b) { h.Change(b, h.Find(b, PT_LOAD), [](ElfW(Phdr) & p) { p.p_offset = ~ElfW(Off){0} - 4; }); },
         "a loaded segment beyond the end of the file"},
        {"more file than memory",
         [&](Bytes& b) { h.Change(b, h.Find(b, PT_LOAD), [](ElfW(Phdr) & p) { p.p_memsz = p.p_filesz - 1; }); },
         "loaded segments inconsistent"},
        {"loaded segments out of order",
         [&](Bytes& b) {
             // ELF wants PT_LOAD entries in ascending address order. Both headers are copied out
             // before either is written back, as the first Put overwrites one of them.
             const std::size_t a = h.Find(b, PT_LOAD), c = h.Find(b, PT_LOAD, 1);
             const ElfW(Phdr) first = h.Ph(b, a), second = h.Ph(b, c);
             Put(b, h.phOffsets[a], second);
             Put(b, h.phOffsets[c], first);
         },
         "loaded segments inconsistent"},
        {"no loaded segment",
         [&](Bytes& b) {
             // PT_NULL marks an entry to be ignored, so the table keeps its length and place and
             // only the loaded segments vanish.
             for (std::size_t i = 0; i < h.phOffsets.size(); ++i)
                 if (h.Ph(b, i).p_type == PT_LOAD)
                     h.Change(b, i, [](ElfW(Phdr) & p) { p.p_type = PT_NULL; });
         },
         "loaded segments inconsistent"},
        {"the dynamic segment past the end",
         [&](Bytes& b) { h.Change(b, dynamic, [size](ElfW(Phdr) & p) { p.p_offset = size - 16; }); },
         "the dynamic segment beyond the end of the file"},
        {"the dynamic segment outside the loaded memory",
         [&](Bytes& b) { h.Change(b, dynamic, [](ElfW(Phdr) & p) { p.p_vaddr += 1 << 30; }); },
         "a segment outside the loaded memory"},
        {"a note past the end",
         [&](Bytes& b) { h.Change(b, h.Find(b, PT_NOTE), [size](ElfW(Phdr) & p) { p.p_filesz = size; }); },
         "a segment beyond the end of the file"},
        {"a dynamic table without its end",
         [&](Bytes& b) {
             // Overwrites the whole table with DT_DEBUG entries, which removes the DT_NULL that
             // ends it. A reader trusting that terminator would run on past the segment.
             for (std::size_t off = dyn.p_offset; off + sizeof(ElfW(Dyn)) <= dyn.p_offset + dyn.p_filesz;
                  off += sizeof(ElfW(Dyn)))
                 Put(b, off, ElfW(Dyn){DT_DEBUG, {0}});
         },
         "dynamic table inconsistent"},
        {"a string table outside the loaded memory",
         [&](Bytes& b) {
             const std::size_t off = dynEntry(b, DT_STRTAB);
             auto d = At<ElfW(Dyn)>(b, off);
             // Moves the address by 1 GiB, far beyond what the library maps.
             d.d_un.d_ptr += 1 << 30;
             Put(b, off, d);
         },
         "a dynamic table address outside the loaded memory"},
        {"a string table longer than the loaded memory",
         [&](Bytes& b) {
             const std::size_t off = dynEntry(b, DT_STRSZ);
             auto d = At<ElfW(Dyn)>(b, off);
             // All bits set, in whichever width this ELF class uses. Added to the table's address
             // it wraps, so a check on the plain sum would miss it.
             d.d_un.d_val = ~decltype(d.d_un.d_val){0};
             Put(b, off, d);
         },
         "a dynamic table address outside the loaded memory"},
        {"section header size", ehdr([](ElfW(Ehdr) & e) { e.e_shentsize = 3; }), "section headers inconsistent"},
        {"section headers past the end", ehdr([size](ElfW(Ehdr) & e) { e.e_shoff = size - 10; }),
         "section headers beyond the end of the file"},
        {"too many sections", ehdr([](ElfW(Ehdr) & e) { e.e_shnum = 0xFFFF; }),
         "section headers beyond the end of the file"},
        {"a section past the end",
         [&](Bytes& b) {
             const auto eh = At<ElfW(Ehdr)>(b, 0);
             // The last section header: with 30 sections of 64 bytes it starts 29 * 64 = 1856
             // bytes after e_shoff.
             const std::size_t off = eh.e_shoff + (eh.e_shnum - 1) * sizeof(ElfW(Shdr));
             auto s = At<ElfW(Shdr)>(b, off);
             // SHT_NOBITS sections take no room in the file, so a size set on one would be no
             // fault. SHT_PROGBITS makes the size count.
             s.sh_type = SHT_PROGBITS;
             s.sh_size = size;
             Put(b, off, s);
         },
         "a section beyond the end of the file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy per case, so that damage does not add up from one case to the next.
        Bytes damaged = library_;
        c.damage(damaged);
        const char* why = CheckElfImage(damaged.data(), damaged.size());
        ASSERT_NE(why, nullptr);
        EXPECT_STREQ(why, c.why);
        EXPECT_EQ(Load(damaged), nullptr);
        EXPECT_EQ(std::string(GetLibraryError()), std::string("refused: ") + c.why);
    }
}

// A section header table of no sections, as a stripped file may carry,
// is no fault.
TEST_F(ElfCheck, AFileWithoutSectionHeadersPasses) {
    Bytes stripped = library_;
    auto eh = At<ElfW(Ehdr)>(stripped, 0);
    // Offset, count and name-table index are cleared together, as a count or index without a table
    // would contradict the offset.
    eh.e_shoff = 0;
    eh.e_shnum = 0;
    eh.e_shstrndx = 0;
    Put(stripped, 0, eh);
    EXPECT_EQ(CheckElfImage(stripped.data(), stripped.size()), nullptr);
}

}  // namespace
