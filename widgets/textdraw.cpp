/*
 * Draws text in Arial over whatever the DC already holds, and breaks long text into lines. The
 * colour variants go through DrawText, which writes the shadow first so that the text lies over
 * it. WrapToWidth breaks by pixels, asking TextWidth whether a further word fits, while WrapText
 * counts characters and measures nothing. No font or DC is kept between calls.
 */
#include "widgets/textdraw.h"

#include <cwchar>

#include "platform/ui/gdiobjects.h"

void DrawText(HDC dc, int x, int y, int height, LPCTSTR text, int bold, COLORREF colour) {
    HFONT font =
        ::CreateFont(-height, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"Arial");
    if (!font || !dc) {
        if (font)
            ::DeleteObject(font);
        return;
    }
    // The old font goes back into dc before the new one is deleted, as a font must not be deleted
    // while selected.
    HGDIOBJ oldFont = ::SelectObject(dc, font);
    const int oldMode = ::SetBkMode(dc, TRANSPARENT);
    const COLORREF oldColour = ::GetTextColor(dc);
    const UINT len = text ? static_cast<UINT>(std::wcslen(text)) : 0;
    ::SetTextColor(dc, ::GetSysColor(COLOR_BTNSHADOW));
    ::ExtTextOut(dc, x + 1, y + 1, 0, nullptr, text, len, nullptr);
    ::SetTextColor(dc, colour);
    ::ExtTextOut(dc, x, y, 0, nullptr, text, len, nullptr);
    ::SetTextColor(dc, oldColour);
    ::SetBkMode(dc, oldMode);
    ::SelectObject(dc, oldFont);
    ::DeleteObject(font);
    // Ends the temporary wrappers, so a caller must not hold a CDC::FromHandle result across this
    // call.
    CDC::DeleteTempMap();
    CGdiObject::DeleteTempMap();
}

int TextWidth(int height, int bold, LPCTSTR text) {
    HDC dc = ::CreateCompatibleDC(nullptr);
    // Must stay the same font as in DrawText, or WrapToWidth breaks lines at the wrong widths.
    HFONT font =
        ::CreateFont(-height, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"Arial");
    SIZE size{};
    if (dc && font) {
        HGDIOBJ old = ::SelectObject(dc, font);
        ::GetTextExtentPoint32(dc, text ? text : L"", text ? static_cast<int>(std::wcslen(text)) : 0, &size);
        ::SelectObject(dc, old);
    }
    if (font)
        ::DeleteObject(font);
    if (dc)
        ::DeleteDC(dc);
    return size.cx > 0 ? size.cx + 1 : 0;  // the shadow one pixel right
}

std::vector<CString> WrapToWidth(LPCTSTR text, int height, int bold, int width) {
    std::vector<CString> lines;
    const std::wstring all = text ? text : L"";
    std::wstring line;
    std::size_t i = 0;
    while (i < all.size()) {
        while (i < all.size() && all[i] == L' ')
            ++i;
        std::size_t j = i;
        while (j < all.size() && all[j] != L' ')
            ++j;
        if (j == i)
            break;
        const std::wstring word = all.substr(i, j - i);
        const std::wstring longer = line.empty() ? word : line + L' ' + word;
        // An empty line takes any word, so one that is too wide still gets placed and the loop
        // moves on.
        if (!line.empty() && TextWidth(height, bold, longer.c_str()) > width) {
            lines.emplace_back(line.c_str());
            line = word;
        } else {
            line = longer;
        }
        i = j;
    }
    // Empty or all-blank text yields one empty line, so the result is never empty.
    if (!line.empty() || lines.empty())
        lines.emplace_back(line.c_str());
    return lines;
}

void DrawTextNormal(HDC dc, int x, int y, int height, LPCTSTR text, COLORREF colour) {
    DrawText(dc, x, y, height, text, 0, colour);
}
void DrawTextWhite(HDC dc, int x, int y, int height, LPCTSTR text) {
    DrawText(dc, x, y, height, text, 0, 0x00FFFFFF);
}
void DrawTextBlue(HDC dc, int x, int y, int height, LPCTSTR text) {
    // COLORREF is 0x00BBGGRR, so this is blue, not red.
    DrawText(dc, x, y, height, text, 0, 0x00FF0000);
}

int WrapText(LPCTSTR text, int maxChars, CString* line1, CString* line2) {
    CString pieces[3];
    wchar_t work[256] = {};
    if (text)
        std::wcsncpy(work, text, 255);  // a longer text is cut to 255 characters
    const int length = static_cast<int>(std::wcslen(work));
    int pos = 0;
    for (auto& piece : pieces) {
        const int rest = length - pos;
        if (rest < maxChars) {  // the end of the text lies within the window
            piece = CString(work + pos);
            break;
        }
        int lastBlank = -1;
        for (int i = 0; i < maxChars; ++i)
            if (work[pos + i] == L' ')
                lastBlank = i;
        if (lastBlank < 0) {  // one word longer than the window
            piece = CString(work + pos);
            break;
        }
        piece = CString(std::wstring(work + pos, static_cast<std::size_t>(lastBlank)).c_str());
        pos += lastBlank + 1;
    }
    CString l1 = pieces[0], l2 = pieces[1];
    if (!pieces[2].IsEmpty())
        l2 += L"...";
    if (line1)
        *line1 = l1;
    if (line2)
        *line2 = l2;
    return l2.IsEmpty() ? 0 : 1;
}
