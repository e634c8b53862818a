// A tiny library for the loader tests: one plain export and one picture.
#include <cstring>
#include <cwchar>

#include "platform/library.h"

namespace {

// A 2 x 2 picture, bottom row first, rows padded to 8 bytes.
constexpr unsigned char kBmp[] = {
    'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,             // file header
    40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0,           // info header ...
    0, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    255, 0, 0, 0, 255, 0, 0, 0,                                 // blue, green
    0, 0, 255, 255, 255, 255, 0, 0,                             // red, white
};

int HiddenHelper() { return 42; }

}  // namespace

OSTREL_EXPORT int OstrelTestAnswer() { return HiddenHelper(); }

OSTREL_EXPORT int OstrelGetResource(unsigned id, const wchar_t* name, const unsigned char** data, unsigned* size) {
  const bool hit = name ? std::wcscmp(name, L"IDB_TEST") == 0 : id == 7;
  if (!hit) return 0;
  *data = kBmp;
  *size = sizeof kBmp;
  return 1;
}
