// FreeType text rendering behind the font objects of gdi.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/ui/gdi.h"

// The face for a logical font (cached for the process). "Arial", the empty
// face and unknown faces map to Liberation Sans; "Courier New" and "Times New
// Roman" to Liberation Mono and Serif. Weight 600 and above is bold.
// Returns null when no font file can be opened.
FontFace* AcquireFontFace(const LOGFONT& lf);

// The font file chosen for a logical font (empty when none exists).
std::string FontFileFor(const LOGFONT& lf);

// Draws one line; (x, y) is the top-left of the text cell in device
// coordinates. Glyph coverage is blended over the surface in colour fg; with
// bg the cell is filled first. Returns the bounds of the pixels it may have
// changed (inside clip).
RECT RenderText(FontFace* face, Surface* s, const RECT& clip, int x, int y, const wchar_t* text, int len,
                std::uint32_t fg, std::optional<std::uint32_t> bg);
int MeasureText(FontFace* face, const wchar_t* text, int len);
// The bounds of the glyph pixels RenderText would blend for the same line
// (device coordinates); empty when it would blend none.
RECT TextInkBounds(FontFace* face, int x, int y, const wchar_t* text, int len);
int FontCellHeight(FontFace* face);
int FontAscent(FontFace* face);
