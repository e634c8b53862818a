// Which texts and keyed pictures each surface holds, followed through the
// copies that carry them onto the windows' surfaces, so that the texts the
// screen shows can be listed with the box each one needs and the area it
// was drawn into (window.h: KeepScreenTexts, ScreenMarks). The drawing calls
// report here only while the list is kept.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/gdi.h"

namespace ui::detail {

bool KeepingScreenTexts();
// A text drawn on surface s: box is what the whole text needs at its font
// (its advance by its line height), ink bounds its drawn pixels, area is what
// the draw may reach (its clip), all in the surface's pixels.
void NoteSurfaceText(const Surface& s, const std::wstring& text, const RECT& box, const RECT& ink, const RECT& area,
                     COLORREF color, int height);
// A bitmap made from a picture (a resource or a picture file): keyed
// copies of it draw pictures.
void NotePictureSurface(const Surface& s);
bool IsPictureSurface(const Surface& s);
// A keyed picture drawn on s: box bounds its drawn pixels.
void NoteSurfacePicture(const Surface& s, const RECT& box);
// Area r of s was painted over: what lay there is gone, what lay partly
// there is cut.
void NoteSurfaceCover(const Surface& s, const RECT& r);
// Area r of from was copied onto to at r shifted by shift (clipped to
// reach): what from holds there now lies on to; an opaque copy covers what
// lay there. Returns how many texts it carried.
int NoteSurfaceCopy(const Surface& from, const RECT& r, const Surface& to, POINT shift, const RECT& reach, bool opaque);

}  // namespace ui::detail
