/*
 * Loads shared libraries through the system loader, looks up their exports and fetches the
 * pictures they carry. A load goes from a panel path to a host path, then through a header check,
 * and only then to dlopen. Failures along the way leave a text for the calling thread, which
 * GetLibraryError hands out. Pictures are reached through one agreed export and checked as 24-bit
 * BMPs before a caller sees them.
 */
#include "platform/library.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstddef>
#include <cstring>
#include <string>

#include "platform/bmp.h"
#include "platform/cp1252.h"
#include "platform/elfcheck.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace {

// One text per thread, so a failure on one thread cannot overwrite another's; the pointer from
// GetLibraryError holds only until this text next changes.
thread_local std::string t_libError;

}  // namespace

HMODULE LoadLibraryHost(const char* hostPath) {
    t_libError.clear();
    struct stat st;
    // Requiring a regular file also keeps the open below from waiting on a FIFO.
    if (!hostPath || stat(hostPath, &st) != 0 || !S_ISREG(st.st_mode)) {
        t_libError = "no such library file";
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    // The loader maps whatever the headers say, past the end of a file cut
    // short too: such a file is refused before it is mapped.
    const int fd = open(hostPath, O_RDONLY | O_CLOEXEC);
    const char* refused = fd < 0 ? "unreadable" : CheckElfFile(fd);
    if (fd >= 0)
        close(fd);
    if (refused) {
        t_libError = std::string("refused: ") + refused;
        SetLastError(ERROR_BAD_EXE_FORMAT);
        return nullptr;
    }
    // RTLD_NOW binds every function at load, so a missing symbol fails here and not at some later
    // call.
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
    if (!module)
        return FALSE;
    // The loader counts loads of the same file, so each successful load needs its own FreeLibrary.
    // Once the library is unloaded, its function pointers and resource data are no longer valid.
    if (dlclose(module) != 0) {
        const char* e = dlerror();
        t_libError = e ? e : "";
        return FALSE;
    }
    return TRUE;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
    if (!module || !name)
        return nullptr;
    // Clears any older loader error, so the text read after a failed dlsym belongs to this lookup.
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
    // Copies the bits because standard C++ does not guarantee a cast from an object pointer to a
    // function pointer; the assertion above ensures that the sizes agree.
    std::memcpy(&fn, &sym, sizeof fn);
    return fn;
}

FARPROC GetProcAddress(HMODULE module, LPCWSTR name) {
    if (!name)
        return nullptr;
    return GetProcAddress(module, WideToCp1252(name).c_str());
}

const char* GetLibraryError() {
    return t_libError.c_str();
}

bool ParseBmp24(const unsigned char* data, unsigned size, BmpView* view) {
    BmpImage image;
    // Other bit depths fail even when ReadBmp accepts them. A null view asks for the check alone,
    // and on failure the view is left untouched.
    if (!ReadBmp(data, size, &image) || image.bitsPerPixel != 24)
        return false;
    if (view) {
        view->width = image.width;
        view->height = image.height;
        view->bottomUp = image.bottomUp;
        view->pixels = image.pixels;
        view->stride = static_cast<unsigned>(image.stride);
    }
    return true;
}

LibraryResource FindLibraryResource(HMODULE module, unsigned id, const wchar_t* name, const unsigned char** data,
                                    unsigned* size) {
    auto fn = GetProc<OstrelGetResourceFn>(module, OSTREL_RESOURCE_EXPORT_NAME);
    if (!fn)
        return LibraryResource::Missing;
    const unsigned char* d = nullptr;
    unsigned n = 0;
    if (!fn(id, name, &d, &n))
        return LibraryResource::Missing;
    // The library claims to have the resource but its data does not parse: Damaged, not Missing.
    // The caller's data and size are written only on Found.
    if (!d || !ParseBmp24(d, n, nullptr))
        return LibraryResource::Damaged;
    if (data)
        *data = d;
    if (size)
        *size = n;
    return LibraryResource::Found;
}

bool GetLibraryResource(HMODULE module, unsigned id, const wchar_t* name, const unsigned char** data, unsigned* size) {
    return FindLibraryResource(module, id, name, data, size) == LibraryResource::Found;
}

namespace {

// True when [begin, end) lies inside one read-only loaded segment of the
// program or of a library (file-backed pages that nobody writes).
bool InReadOnlySegment(std::uintptr_t begin, std::uintptr_t end) {
    struct Range {
        std::uintptr_t begin, end;
        bool found;
    } range{begin, end, false};
    // The callback is a plain C function pointer and cannot capture, so the range travels through
    // arg. Returning 1 ends the walk over the loaded objects at the first match.
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* arg) {
            auto* r = static_cast<Range*>(arg);
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& ph = info->dlpi_phdr[i];
                if (ph.p_type != PT_LOAD || (ph.p_flags & PF_W))
                    continue;
                const std::uintptr_t from = info->dlpi_addr + ph.p_vaddr;
                // Compares with the size in the file, not in memory, because a segment's
                // zero-filled tail has no file bytes to be read again.
                if (r->begin >= from && r->end <= from + ph.p_filesz) {
                    r->found = true;
                    return 1;
                }
            }
            return 0;
        },
        &range);
    return range.found;
}

}  // namespace

void ReleaseResourcePages(const void* data, std::size_t size) {
    if (!data || size == 0)
        return;
    static const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    // Only whole pages of the resource, and only where the loader mapped them
    // read-only from the file: anything else would lose written data.
    const std::uintptr_t first = (begin + page - 1) / page * page;
    // With 4096-byte pages, begin 10000 and size 10000 give first 12288 and last 16384: one page
    // goes, and the partial pages at both ends, which may hold neighbouring data, stay.
    const std::uintptr_t last = (begin + size) / page * page;
    // A resource that covers no whole page ends here.
    if (last <= first || !InReadOnlySegment(begin, begin + size))
        return;
    // The result is ignored because a failure only leaves the pages resident.
    madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}
