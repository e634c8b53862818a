// Bitmap resources: pictures carried by libraries (loaded by their panel
// path) and by the program itself.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/cstring.h"
#include "platform/ui/gdi.h"

// The export by which a picture library hands out its resources: the BMP
// file image of resource id (name null) or of the named resource.
using ResourceLookupFn = const void* (*)(std::uint32_t id, const wchar_t* name, std::size_t* size);
constexpr const char* kResourceLookupExport = "OstrelGetResource";

// A picture library opened by its panel path ("\Flash\OstrelBmps0.dll"),
// closed by the destructor. Loaded() is false when the file cannot be opened.
class PictureLibrary {
 public:
  explicit PictureLibrary(LPCTSTR panelPath);
  ~PictureLibrary();
  PictureLibrary(const PictureLibrary&) = delete;
  PictureLibrary& operator=(const PictureLibrary&) = delete;
  bool Loaded() const { return lookup_ != nullptr; }
  // A new bitmap of the resource, or null when the library has none.
  HBITMAP LoadBitmap(std::uint32_t id) const;
  HBITMAP LoadBitmap(LPCTSTR name) const;

 private:
  void* handle_ = nullptr;
  ResourceLookupFn lookup_ = nullptr;
};

// The program's own bitmap resources (a picture pack linked into it).
void RegisterProgramResources(ResourceLookupFn lookup);
HBITMAP LoadProgramBitmap(std::uint32_t id);
