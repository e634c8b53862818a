// Bitmap resources: pictures carried by libraries (loaded by their panel
// path, through the resource export of platform/library.h) and by the
// program itself.
#pragma once

#include <cstdint>

#include "platform/cstring.h"
#include "platform/library.h"
#include "platform/ui/gdi.h"

// A picture library opened by its panel path ("\Flash\OstrelBmps0.dll"),
// closed by the destructor. Loaded() is false when the file cannot be opened.
class PictureLibrary {
public:
    explicit PictureLibrary(LPCTSTR panelPath);
    ~PictureLibrary();
    PictureLibrary(const PictureLibrary&) = delete;
    PictureLibrary& operator=(const PictureLibrary&) = delete;
    bool Loaded() const { return handle_ != nullptr; }
    // A new bitmap of the resource, or null when the library has none;
    // damaged (when given) tells whether it has one that cannot be read.
    HBITMAP LoadBitmap(std::uint32_t id, bool* damaged = nullptr) const;
    HBITMAP LoadBitmap(LPCTSTR name) const;

private:
    HMODULE handle_ = nullptr;
};

// Image loading: a bitmap resource of a loaded library, by name or
// by a numeric id given with MAKEINTRESOURCE (type IMAGE_BITMAP 0, size and
// flags ignored). The result is an HBITMAP, or null.
inline LPCTSTR MAKEINTRESOURCE(unsigned id) {
    return reinterpret_cast<LPCTSTR>(static_cast<std::uintptr_t>(id));
}
inline bool IS_INTRESOURCE(LPCTSTR name) {
    return reinterpret_cast<std::uintptr_t>(name) < 0x10000;
}
HANDLE LoadImage(HINSTANCE module, LPCTSTR name, UINT type, int cx, int cy, UINT flags);

// The program's own bitmap resources: a look-up of the same form as a
// library's resource export (the main program links its picture pack).
using ProgramResourceFn = OstrelGetResourceFn;
void RegisterProgramResources(ProgramResourceFn lookup);
HBITMAP LoadProgramBitmap(std::uint32_t id);
