// A resource-only library: carries one picture pack (built by the artwork
// generator) and exports the resource look-up.
#include <cstddef>
#include <cstdint>
#include <cwchar>

#include "tools/artwork/respack.h"

#ifndef OSTREL_PACK_FILE
#error "OSTREL_PACK_FILE names the picture pack to embed"
#endif

asm(".pushsection .rodata\n"
    ".balign 16\n"
    ".global ostrel_pack_begin\n"
    ".hidden ostrel_pack_begin\n"
    "ostrel_pack_begin:\n"
    ".incbin \"" OSTREL_PACK_FILE "\"\n"
    ".global ostrel_pack_end\n"
    ".hidden ostrel_pack_end\n"
    "ostrel_pack_end:\n"
    ".popsection\n");

extern "C" {
extern const unsigned char ostrel_pack_begin[];
extern const unsigned char ostrel_pack_end[];

// Returns the BMP file image of resource id (name null) or of the resource
// with that name, and its size; null when the library has no such resource.
__attribute__((visibility("default"))) const void* OstrelGetResource(std::uint32_t id,
                                                                    const wchar_t* name,
                                                                    std::size_t* size) {
  char narrow[48] = {};
  if (name) {
    for (std::size_t i = 0; i + 1 < sizeof narrow && name[i]; ++i) {
      if (name[i] > 0x7E) return nullptr;
      narrow[i] = static_cast<char>(name[i]);
    }
    if (std::wcslen(name) >= sizeof narrow) return nullptr;
  }
  return respack::Find(ostrel_pack_begin, static_cast<std::size_t>(ostrel_pack_end - ostrel_pack_begin),
                       id, name ? narrow : nullptr, size);
}
}
