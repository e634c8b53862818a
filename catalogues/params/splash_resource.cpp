// The resources of the panel library: its one picture, the splash
// "IDB_BITMAP_SPLASH", found by name (letter case does not matter). It has no numeric id.
#include <cstddef>

#include "platform/library.h"

#ifndef OSTREL_SPLASH_BMP
#error "OSTREL_SPLASH_BMP names the splash picture's BMP file"
#endif

// The picture's file image, embedded as it is.
asm(".pushsection .rodata\n"
    ".balign 16\n"
    ".hidden ostrel_splash_begin\n"
    "ostrel_splash_begin:\n"
    ".incbin \"" OSTREL_SPLASH_BMP "\"\n"
    ".hidden ostrel_splash_end\n"
    "ostrel_splash_end:\n"
    ".popsection\n");

extern "C" {
extern const unsigned char ostrel_splash_begin[];
extern const unsigned char ostrel_splash_end[];
}

namespace {

wchar_t AsciiUpper(wchar_t ch) {
    return ch >= L'a' && ch <= L'z' ? static_cast<wchar_t>(ch - L'a' + L'A') : ch;
}

bool SameNameIgnoringCase(const wchar_t* a, const wchar_t* b) {
    for (; *a != L'\0' && *b != L'\0'; ++a, ++b) {
        if (AsciiUpper(*a) != AsciiUpper(*b)) {
            return false;
        }
    }
    return *a == *b;
}

}  // namespace

OSTREL_EXPORT int OstrelGetResource(unsigned id, const wchar_t* name, const unsigned char** data, unsigned* size) {
    static_cast<void>(id);
    if (name == nullptr || data == nullptr || size == nullptr || !SameNameIgnoringCase(name, L"IDB_BITMAP_SPLASH")) {
        return 0;
    }
    *data = ostrel_splash_begin;
    *size = static_cast<unsigned>(ostrel_splash_end - ostrel_splash_begin);
    return 1;
}
