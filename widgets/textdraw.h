// Shadowed text and the title word wrap of the popups.
#pragma once

#include <vector>

#include "platform/cstring.h"
#include "platform/ui/gdi.h"

// Writes text with a one-pixel drop shadow (button-shadow colour) at
// (x, y), height pixels, bold (weight 700) when bold is non-zero.
void DrawText(HDC dc, int x, int y, int height, LPCTSTR text, int bold, COLORREF colour);
void DrawTextNormal(HDC dc, int x, int y, int height, LPCTSTR text, COLORREF colour);
void DrawTextWhite(HDC dc, int x, int y, int height, LPCTSTR text);
void DrawTextBlue(HDC dc, int x, int y, int height, LPCTSTR text);

// Splits text into at most two lines of maxChars; a third piece is dropped
// and marked by "..." after line 2. Returns 1 when line 2 is not empty.
int WrapText(LPCTSTR text, int maxChars, CString* line1, CString* line2);

// The width in pixels of text as DrawText writes it (its shadow included).
int TextWidth(int height, int bold, LPCTSTR text);
// Splits text at blanks into lines that DrawText writes no wider than
// width pixels; a word wider than that stands on a line of its own.
std::vector<CString> WrapToWidth(LPCTSTR text, int height, int bold, int width);
