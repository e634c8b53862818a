/*
 * Makes HBITMAPs from the bitmap resources of libraries or of the program's registered look-up.
 * The library routes meet in FromLibrary, which finds the bytes, builds the bitmap and then
 * releases the pages; LoadProgramBitmap does the same with the look-up's data.
 */
#include "platform/ui/resource.h"

#include <atomic>

#include "platform/library.h"
#include "platform/ui/window.h"

namespace {
std::atomic<ProgramResourceFn> g_program{nullptr};

HBITMAP FromLibrary(HMODULE module, unsigned id, const wchar_t* name, bool* damaged = nullptr) {
    const unsigned char* data = nullptr;
    unsigned size = 0;
    const LibraryResource found =
        module ? FindLibraryResource(module, id, name, &data, &size) : LibraryResource::Missing;
    HBITMAP bmp = found == LibraryResource::Found ? CreateBitmapFromBmp(data, size) : nullptr;
    // Released only after the bitmap is built, which needs the bytes in these pages.
    if (found == LibraryResource::Found)
        ReleaseResourcePages(data, size);
    // A missing resource or a null module is not damage; one that was found but gave no bitmap is.
    if (damaged)
        *damaged = found == LibraryResource::Damaged || (found == LibraryResource::Found && !bmp);
    return bmp;
}
}  // namespace

PictureLibrary::PictureLibrary(LPCTSTR panelPath) {
    handle_ = ::LoadLibrary(panelPath);
}

PictureLibrary::~PictureLibrary() {
    if (handle_)
        ::FreeLibrary(handle_);
}

HBITMAP PictureLibrary::LoadBitmap(std::uint32_t id, bool* damaged) const {
    return FromLibrary(handle_, id, nullptr, damaged);
}

HBITMAP PictureLibrary::LoadBitmap(LPCTSTR name) const {
    return name ? FromLibrary(handle_, 0, name) : nullptr;
}

HANDLE LoadImage(HINSTANCE module, LPCTSTR name, UINT type, int, int, UINT) {
    if (!module || type != 0)
        return nullptr;
    // A value below 0x10000 is an id carried in the pointer and must not be read as a string.
    HBITMAP bmp = IS_INTRESOURCE(name)
                      ? FromLibrary(module, static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(name)), nullptr)
                      : FromLibrary(module, 0, name);
    return bmp;
}

void RegisterProgramResources(ProgramResourceFn lookup) {
    g_program.store(lookup, std::memory_order_release);
}

HBITMAP LoadProgramBitmap(std::uint32_t id) {
    // Pairs with the release store in RegisterProgramResources; the local copy keeps the null test
    // and the call on one function.
    ProgramResourceFn fn = g_program.load(std::memory_order_acquire);
    const unsigned char* data = nullptr;
    unsigned size = 0;
    if (!fn || !fn(id, nullptr, &data, &size) || !data)
        return nullptr;
    HBITMAP bmp = CreateBitmapFromBmp(data, size);
    ReleaseResourcePages(data, size);
    return bmp;
}

HBITMAP LoadBitmapFromPath(LPCTSTR libraryPath, LPCTSTR resourceName) {
    PictureLibrary lib(libraryPath);
    return lib.Loaded() ? lib.LoadBitmap(resourceName) : nullptr;
}
