// A resource-only library: carries one picture pack (built by the artwork
// generator) and exports the resource look-up of platform/library.h.
#include <cstddef>
#include <cstdint>
#include <cwchar>

#include "platform/library.h"
#include "tools/artwork/respack.h"

#ifndef OSTREL_PACK_FILE
#error "OSTREL_PACK_FILE names the picture pack to embed"
#endif
#ifndef OSTREL_PACK_SYMBOL
#define OSTREL_PACK_SYMBOL ostrel_pack
#endif
// Two levels are needed because ## and # use their arguments unexpanded. Through the outer macro,
// the default symbol becomes ostrel_pack_begin.
#define OSTREL_CAT2(a, b) a##b
#define OSTREL_CAT(a, b) OSTREL_CAT2(a, b)
#define OSTREL_STR2(a) #a
#define OSTREL_STR(a) OSTREL_STR2(a)
#define PACK_BEGIN OSTREL_CAT(OSTREL_PACK_SYMBOL, _begin)
#define PACK_END OSTREL_CAT(OSTREL_PACK_SYMBOL, _end)

// Embeds the pack at assembly time between two labels, so their distance is its size. Hidden
// visibility keeps the labels inside this module, and popsection returns the assembler to the
// section it was in.
asm(".pushsection .rodata\n"
    ".balign 16\n"
    ".global " OSTREL_STR(PACK_BEGIN) "\n"
                                      ".hidden " OSTREL_STR(PACK_BEGIN) "\n" OSTREL_STR(
                                          PACK_BEGIN) ":\n"
                                                      ".incbin \"" OSTREL_PACK_FILE "\"\n"
                                                      ".global " OSTREL_STR(
                                                          PACK_END) "\n"
                                                                    ".hidden " OSTREL_STR(PACK_END) "\n" OSTREL_STR(
                                                                        PACK_END) ":\n"
                                                                                  ".popsection\n");

extern "C" {
// Declared as arrays so that the names stand for the addresses of the labels; C linkage keeps them
// equal to the assembler's names.
extern const unsigned char PACK_BEGIN[];
extern const unsigned char PACK_END[];
}

namespace {

// Returns 1 when found and 0 otherwise, leaving the outputs untouched on failure. A null name
// means a search by id.
int Lookup(unsigned id, const wchar_t* name, const unsigned char** data, unsigned* size) {
    char narrow[48] = {};
    if (name) {
        // At most 47 characters fit, since the zeroed buffer must keep its terminator.
        if (std::wcslen(name) >= sizeof narrow)
            return 0;
        for (std::size_t i = 0; name[i]; ++i) {
            // Only printable ASCII can be narrowed without loss; anything else counts as not
            // found.
            if (name[i] < 0x20 || name[i] > 0x7E)
                return 0;
            narrow[i] = static_cast<char>(name[i]);
        }
    }
    std::size_t len = 0;
    const void* p =
        respack::Find(PACK_BEGIN, static_cast<std::size_t>(PACK_END - PACK_BEGIN), id, name ? narrow : nullptr, &len);
    if (!p)
        return 0;
    // Points into the embedded pack itself, so the caller must not free it.
    if (data)
        *data = static_cast<const unsigned char*>(p);
    if (size)
        *size = static_cast<unsigned>(len);
    return 1;
}

}  // namespace

#ifdef OSTREL_PACK_IN_PROGRAM
// Linked into a program: its own resources.
extern "C" int OSTREL_CAT(OSTREL_PACK_SYMBOL, _lookup)(unsigned id, const wchar_t* name, const unsigned char** data,
                                                       unsigned* size) {
    return Lookup(id, name, data, size);
}
#else
OSTREL_EXPORT int OstrelGetResource(unsigned id, const wchar_t* name, const unsigned char** data, unsigned* size) {
    return Lookup(id, name, data, size);
}
#endif
