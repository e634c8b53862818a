#include "platform/library.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/cp1252.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace {

thread_local std::string t_libError;

std::uint32_t Le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t Le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

HMODULE LoadLibraryHost(const char* hostPath) {
  t_libError.clear();
  struct stat st;
  if (!hostPath || stat(hostPath, &st) != 0 || !S_ISREG(st.st_mode)) {
    t_libError = "no such library file";
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  void* h = dlopen(hostPath, RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    const char* e = dlerror();
    t_libError = e ? e : "not a library";
    SetLastError(ERROR_BAD_EXE_FORMAT);
    return nullptr;
  }
  SetLastError(ERROR_SUCCESS);
  return h;
}

HMODULE LoadLibrary(LPCTSTR path) {
  std::string host;
  if (!path || !ResolvePanelPath(path, host)) {
    t_libError = "path outside the panel";
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return LoadLibraryHost(host.c_str());
}

BOOL FreeLibrary(HMODULE module) {
  if (!module) return FALSE;
  if (dlclose(module) != 0) {
    const char* e = dlerror();
    t_libError = e ? e : "";
    return FALSE;
  }
  return TRUE;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
  if (!module || !name) return nullptr;
  dlerror();
  void* sym = dlsym(module, name);
  if (!sym) {
    const char* e = dlerror();
    t_libError = e ? e : "no such export";
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  FARPROC fn;
  static_assert(sizeof fn == sizeof sym);
  std::memcpy(&fn, &sym, sizeof fn);
  return fn;
}

FARPROC GetProcAddress(HMODULE module, LPCWSTR name) {
  if (!name) return nullptr;
  return GetProcAddress(module, WideToCp1252(name).c_str());
}

const char* GetLibraryError() { return t_libError.c_str(); }

bool ParseBmp24(const unsigned char* data, unsigned size, BmpView* view) {
  if (!data || size < 54 || data[0] != 'B' || data[1] != 'M') return false;
  const std::uint32_t offset = Le32(data + 10);
  const std::uint32_t header = Le32(data + 14);
  if (header < 40 || 14 + static_cast<std::uint64_t>(header) > size) return false;
  const auto width = static_cast<std::int32_t>(Le32(data + 18));
  const auto height = static_cast<std::int32_t>(Le32(data + 22));
  const std::uint16_t planes = Le16(data + 26);
  const std::uint16_t bits = Le16(data + 28);
  const std::uint32_t compression = Le32(data + 30);
  if (planes != 1 || bits != 24 || compression != 0) return false;
  if (width <= 0 || width > 16384 || height == 0 || height < -16384 || height > 16384) return false;
  const std::uint64_t stride = (static_cast<std::uint64_t>(width) * 3 + 3) & ~std::uint64_t{3};
  const std::uint64_t rows = static_cast<std::uint64_t>(height < 0 ? -height : height);
  if (offset < 14 + header || offset + stride * rows > size) return false;
  if (view) {
    view->width = width;
    view->height = static_cast<int>(rows);
    view->bottomUp = height > 0;
    view->pixels = data + offset;
    view->stride = static_cast<unsigned>(stride);
  }
  return true;
}

bool GetLibraryResource(HMODULE module, unsigned id, const wchar_t* name, const unsigned char** data,
                        unsigned* size) {
  auto fn = GetProc<OstrelGetResourceFn>(module, OSTREL_RESOURCE_EXPORT_NAME);
  if (!fn) return false;
  const unsigned char* d = nullptr;
  unsigned n = 0;
  if (!fn(id, name, &d, &n) || !ParseBmp24(d, n, nullptr)) return false;
  if (data) *data = d;
  if (size) *size = n;
  return true;
}
