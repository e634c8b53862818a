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
  // A new bitmap of the resource, or null when the library has none.
  HBITMAP LoadBitmap(std::uint32_t id) const;
  HBITMAP LoadBitmap(LPCTSTR name) const;

 private:
  HMODULE handle_ = nullptr;
};

// The program's own bitmap resources: a look-up of the same form as a
// library's resource export (the main program links its picture pack).
using ProgramResourceFn = OstrelGetResourceFn;
void RegisterProgramResources(ProgramResourceFn lookup);
HBITMAP LoadProgramBitmap(std::uint32_t id);
