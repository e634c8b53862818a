#include "platform/ui/resource.h"

#include <atomic>

#if __has_include("platform/library.h")
#include "platform/library.h"
#define OSTREL_HAVE_LIBRARY 1
#else
#include <dlfcn.h>

#include <cstdlib>
#include <string>
#define OSTREL_HAVE_LIBRARY 0
#endif

namespace {

#if !OSTREL_HAVE_LIBRARY
// Until the platform's library loader is in this tree: the panel path under
// OSTREL_ROOT (default "panel"), backslashes as separators.
void* OpenLibrary(LPCTSTR panelPath) {
  const char* root = std::getenv("OSTREL_ROOT");
  std::string path = root && *root ? root : "panel";
  for (const wchar_t* p = panelPath; p && *p; ++p) {
    if (*p == L'.' && p[1] == L'.') return nullptr;
    path += *p == L'\\' ? '/' : static_cast<char>(*p);
  }
  return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}
void* Symbol(void* h, const char* name) { return dlsym(h, name); }
void CloseLibrary(void* h) { dlclose(h); }
#else
void* OpenLibrary(LPCTSTR panelPath) { return reinterpret_cast<void*>(::LoadLibrary(panelPath)); }
void* Symbol(void* h, const char* name) {
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(h), name));
}
void CloseLibrary(void* h) { ::FreeLibrary(static_cast<HMODULE>(h)); }
#endif

HBITMAP FromLookup(ResourceLookupFn fn, std::uint32_t id, const wchar_t* name) {
  if (!fn) return nullptr;
  std::size_t size = 0;
  const void* data = fn(id, name, &size);
  return data ? CreateBitmapFromBmp(data, size) : nullptr;
}

std::atomic<ResourceLookupFn> g_program{nullptr};

}  // namespace

PictureLibrary::PictureLibrary(LPCTSTR panelPath) {
  handle_ = OpenLibrary(panelPath);
  if (handle_) lookup_ = reinterpret_cast<ResourceLookupFn>(Symbol(handle_, kResourceLookupExport));
}

PictureLibrary::~PictureLibrary() {
  if (handle_) CloseLibrary(handle_);
}

HBITMAP PictureLibrary::LoadBitmap(std::uint32_t id) const { return FromLookup(lookup_, id, nullptr); }
HBITMAP PictureLibrary::LoadBitmap(LPCTSTR name) const {
  return name ? FromLookup(lookup_, 0, name) : nullptr;
}

void RegisterProgramResources(ResourceLookupFn lookup) { g_program.store(lookup, std::memory_order_release); }
HBITMAP LoadProgramBitmap(std::uint32_t id) {
  return FromLookup(g_program.load(std::memory_order_acquire), id, nullptr);
}
