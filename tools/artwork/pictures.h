// The panel's artwork: draws the picture of a catalogue name into a surface
// of the size the name ends in.
#pragma once

#include <string>

#include "platform/ui/gdi.h"

namespace art {
// Returns false for a name it has no drawing for.
bool DrawPicture(const std::wstring& name, Surface& s);
}  // namespace art
