// Loading libraries by path and fetching their exports by name.
// LoadLibrary is dlopen(RTLD_NOW | RTLD_LOCAL) of the file the Windows path
// names; GetProcAddress is dlsym. Libraries are built hidden (see
// ostrel_shared_library in cmake/Ostrel.cmake) and export only the functions
// marked OSTREL_EXPORT.
#pragma once

#include <cstddef>

#include "platform/types.h"

#define OSTREL_EXPORT extern "C" __attribute__((visibility("default")))

using HMODULE = void*;
using HINSTANCE = HMODULE;
using FARPROC = void (*)();

constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
constexpr DWORD ERROR_BAD_EXE_FORMAT = 193;

// Null when the file is missing or not a library, or when its headers do not
// agree with the file (cut short, damaged: refused before the loader maps it,
// platform/elfcheck.h); GetLastError and GetLibraryError say why.
HMODULE LoadLibrary(LPCTSTR path);
// The same for a host path (tests, tools).
HMODULE LoadLibraryHost(const char* hostPath);
BOOL FreeLibrary(HMODULE module);
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
FARPROC GetProcAddress(HMODULE module, LPCWSTR name);
// The loader's text for the last failure on this thread ("" when none).
const char* GetLibraryError();

template <class Fn> Fn GetProc(HMODULE module, LPCSTR name) {
    return reinterpret_cast<Fn>(GetProcAddress(module, name));
}

// Resources. A library that carries pictures exports one function under this
// name. It looks a resource up by name when name is not null, else by id, and
// gives a complete 24-bit uncompressed BMP file image ("BM" header) that stays
// valid while the library is loaded. Returns 1 when found, 0 when not.
#define OSTREL_RESOURCE_EXPORT_NAME "OstrelGetResource"
extern "C" {
typedef int (*OstrelGetResourceFn)(unsigned id, const wchar_t* name, const unsigned char** data, unsigned* size);
}

// Fetches a resource through that export; false when the library has no such
// export or no such resource, or the data is not a 24-bit uncompressed BMP.
bool GetLibraryResource(HMODULE module, unsigned id, const wchar_t* name, const unsigned char** data, unsigned* size);
// The same, telling a resource the library lacks from one it has whose data
// is not a 24-bit uncompressed BMP (a damaged picture).
enum class LibraryResource { Found, Missing, Damaged };
LibraryResource FindLibraryResource(HMODULE module, unsigned id, const wchar_t* name, const unsigned char** data,
                                    unsigned* size);
// Gives back to the system the memory pages that lie wholly inside a
// resource of a loaded library (or of the program) once it has been copied
// out: the read-only pages are read again from the file if ever needed, so
// a picture taken into a bitmap does not stay resident twice.
void ReleaseResourcePages(const void* data, std::size_t size);

// The layout of a 24-bit uncompressed BMP image, checked against its size
// (read by ReadBmp, platform/bmp.h).
struct BmpView {
    int width = 0;
    int height = 0;                         // always positive
    bool bottomUp = true;                   // rows stored bottom row first
    const unsigned char* pixels = nullptr;  // blue, green, red per pixel
    unsigned stride = 0;                    // bytes per row (padded to 4)
};
bool ParseBmp24(const unsigned char* data, unsigned size, BmpView* view);
