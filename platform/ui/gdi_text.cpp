// Text: drawing, measuring and laying out lines, and the hooks that see
// every text drawn.
#include <atomic>
#include <cwchar>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/gdi.h"
#include "platform/ui/gdi_font.h"
#include "platform/ui/gdi_internal.h"
#include "platform/ui/screentexts.h"

using namespace ui::gdi;

// ---------------------------------------------------------------- text

namespace {

// Draws, measures and lays out text on a DC. TextOut and DrawText both end in ExtTextOut, which
// fills, clips and renders, then passes the string to LogTextDraw; NoteTextDrawn joins at that
// last step without painting. LogTextDraw notes the text for its surface when such notes are kept,
// then gives one record to the hook and the sink. Measuring and drawing pick their font through
// FontOf, so sizes match what is painted. The hook is shared by all threads under a mutex, the
// sink through an atomic pointer.
std::mutex& HookMutex() {
    static std::mutex m;
    return m;
}
// Built on first use, so a draw or a setter running during static initialization finds it ready.
// Touch it only with HookMutex held.
std::function<void(const TextDrawRecord&)>& Hook() {
    static std::function<void(const TextDrawRecord&)> h;
    return h;
}

std::atomic<void (*)(const TextDrawRecord&)> g_sink{nullptr};

}  // namespace

// Null turns the sink off. A draw on another thread that has already loaded the old pointer may
// still call it after this returns.
void SetTextLogSink(void (*sink)(const TextDrawRecord&)) {
    g_sink.store(sink);
}

// An empty function removes the hook. A draw that copied the old one before the swap can still run
// it afterwards, so whatever it captured must live on.
void SetTextDrawHook(std::function<void(const TextDrawRecord&)> hook) {
    std::lock_guard<std::mutex> lock(HookMutex());
    Hook() = std::move(hook);
}

namespace {

GdiFont* FontOf(HDC dc) {
    return dc->st.font ? dc->st.font : StockFont(0);
}

// Null counts as 0 whatever len says, and a negative len means "up to the terminator": (L"abc",
// -1) gives 3, (L"abc", 2) gives 2.
int TextLen(const wchar_t* text, int len) {
    if (!text)
        return 0;
    if (len >= 0)
        return len;
    return static_cast<int>(std::wcslen(text));
}

// Notes a text drawn at device point o among the surface's texts (window.h:
// ScreenMarks). Its area is the window's part of the surface (a memory DC:
// all of its bitmap), within the rectangle the draw was clipped to, if any
// (device coordinates). A clip that the drawing code sets for its own ends
// (to draw no more than the text's pixels) is not the text's area.
void NoteScreenText(HDC dc, const Surface* s, POINT o, const wchar_t* text, UINT len, const RECT* clippedTo) {
    RECT reach{0, 0, s->width, s->height};
    if (dc->kind == DcKind::Window)
        IntersectRect(&reach, &reach, &dc->deviceClip);
    if (clippedTo)
        IntersectRect(&reach, &reach, clippedTo);
    GdiFont* font = FontOf(dc);
    // Blanks around the text take room but show nothing: the box is the text's.
    int first = 0;
    int n = static_cast<int>(len);
    // For "  OK " with len 5, first stops at 2 and n at 4: two blanks are measured for the offset
    // and two characters for the box.
    while (first < n && text[first] == L' ')
        ++first;
    while (n > first && text[n - 1] == L' ')
        --n;
    // Nothing but blanks, or no characters: there is no visible text to note.
    if (n == first)
        return;
    const int left = o.x + MeasureText(font->face, text, first);
    const int advance = MeasureText(font->face, text + first, n - first);
    const RECT box{left, o.y, left + advance, o.y + FontCellHeight(font->face)};
    // Characters without pixels give empty bounds; the cell box then stands in, so the note still
    // has an area.
    RECT ink = TextInkBounds(font->face, left, o.y, text + first, n - first);
    if (ink.right <= ink.left || ink.bottom <= ink.top)
        ink = box;
    // A negative lfHeight is a character height in GDI, so only its size is kept: -12 gives 12.
    const int height = font->lf.lfHeight < 0 ? -font->lf.lfHeight : font->lf.lfHeight;
    // The string goes in whole, blanks included, though box and ink cover the trimmed part.
    ui::detail::NoteSurfaceText(*s, std::wstring(text, len), box, ink, reach, dc->st.textColor, height);
}

// Hands a text draw at device point o to the hook and the log, if any.
void LogTextDraw(HDC dc, const Surface* s, POINT o, const wchar_t* text, UINT len, const RECT* clippedTo) {
    // Comes before the check for listeners, because these notes are kept even with no hook or sink
    // set.
    if (ui::detail::KeepingScreenTexts())
        NoteScreenText(dc, s, o, text, len, clippedTo);
    std::function<void(const TextDrawRecord&)> hook;
    {
        // The hook is copied under the lock and called outside it, so a hook that draws text or
        // replaces itself does not deadlock on this mutex.
        std::lock_guard<std::mutex> lock(HookMutex());
        hook = Hook();
    }
    auto sink = g_sink.load();
    if (!hook && !sink)
        return;
    const GdiFont* font = FontOf(dc);
    TextDrawRecord rec;
    rec.text.assign(text, len);
    rec.x = o.x;
    rec.y = o.y;
    rec.height = font->lf.lfHeight < 0 ? -font->lf.lfHeight : font->lf.lfHeight;
    rec.weight = font->lf.lfWeight;
    rec.color = dc->st.textColor;
    rec.surface = s;
    rec.window = dc->window;
    if (hook)
        hook(rec);
    if (sink)
        sink(rec);
}

}  // namespace

// Fails only without a surface. Empty text still returns TRUE after the opaque fill, which lets
// callers use this as a plain rectangle fill.
BOOL ExtTextOut(HDC dc, int x, int y, UINT options, const RECT* r, const wchar_t* text, UINT len, const int*) {
    Surface* s = SurfaceOf(dc);
    if (!s)
        return FALSE;
    // Points at the DC's own clip list; a copy is made only when ETO_CLIPPED must narrow it.
    const RectList* clip = &ClipArea(dc, s);
    RectList clipped;
    RECT dev{};
    if (r && (options & (ETO_OPAQUE | ETO_CLIPPED))) {
        // Only the corner is mapped and the size is carried over, so the mapping is taken as a
        // shift without scaling.
        POINT a = ToDevice(dc, r->left, r->top);
        dev = RECT{a.x, a.y, a.x + (r->right - r->left), a.y + (r->bottom - r->top)};
        if (options & ETO_OPAQUE) {
            std::uint32_t px = ColorToPixel(dc->st.bkColor);
            FillClipped(dc, s, dev, s->mono ? ToMono(px) : px);
        }
        if (options & ETO_CLIPPED) {
            // Narrowing a copy leaves the DC's clip as it was. The copy is declared outside this
            // block because clip points to it until rendering ends.
            clipped = *clip;
            clipped.Intersect(dev);
            clip = &clipped;
        }
    }
    if (!text || len == 0)
        return TRUE;
    GdiFont* font = FontOf(dc);
    POINT o = ToDevice(dc, x, y);
    std::uint32_t fg = ColorToPixel(dc->st.textColor);
    std::optional<std::uint32_t> bg;
    if (dc->st.bkMode == OPAQUE)
        bg = ColorToPixel(dc->st.bkColor);
    // Each pass uses the same origin and differs only in its clip rectangle, so the pieces join
    // into one text.
    for (const RECT& c : clip->Rects())
        NoteWritten(dc, RenderText(font->face, s, c, o.x, o.y, text, static_cast<int>(len), fg, bg));
    // A rectangle given for the fill alone does not bound the text, so it is passed on only with
    // ETO_CLIPPED.
    LogTextDraw(dc, s, o, text, len, r && (options & ETO_CLIPPED) ? &dev : nullptr);
    return TRUE;
}

BOOL NoteTextDrawn(HDC dc, int x, int y, const wchar_t* text, int len) {
    Surface* s = SurfaceOf(dc);
    const int n = TextLen(text, len);
    if (!s)
        return FALSE;
    if (n > 0)
        LogTextDraw(dc, s, ToDevice(dc, x, y), text, static_cast<UINT>(n), nullptr);
    return TRUE;
}

BOOL TextOut(HDC dc, int x, int y, const wchar_t* text, int len) {
    // The length is resolved before the cast, since -1 as a UINT would be a huge count.
    return ExtTextOut(dc, x, y, 0, nullptr, text, static_cast<UINT>(TextLen(text, len)), nullptr);
}

BOOL GetTextExtentPoint32(HDC dc, const wchar_t* text, int len, SIZE* size) {
    if (!dc || !size)
        return FALSE;
    GdiFont* font = FontOf(dc);
    size->cx = MeasureText(font->face, text, TextLen(text, len));
    size->cy = FontCellHeight(font->face);
    return TRUE;
}

BOOL GetTextInkBox(HDC dc, int x, int y, const wchar_t* text, int len, RECT* box) {
    if (!dc || !box)
        return FALSE;
    GdiFont* font = FontOf(dc);
    const int n = TextLen(text, len);
    const POINT o = ToDevice(dc, x, y);
    RECT ink = TextInkBounds(font->face, o.x, o.y, text, n);
    // In OPAQUE mode the box must also cover the background that drawing would paint.
    if (dc->st.bkMode == OPAQUE && n > 0) {
        // An opaque background fills the text's cell as well.
        const RECT cell{o.x, o.y, o.x + MeasureText(font->face, text, n), o.y + FontCellHeight(font->face)};
        UnionRect(&ink, &ink, &cell);
    }
    // Back to the caller's coordinates: with x 10 mapped to 110, ink starting at 112 is returned
    // as 12.
    if (!IsRectEmpty(&ink))
        OffsetRect(&ink, x - o.x, y - o.y);
    *box = ink;
    return TRUE;
}

BOOL GetTextMetrics(HDC dc, TEXTMETRIC* tm) {
    if (!dc || !tm)
        return FALSE;
    GdiFont* font = FontOf(dc);
    *tm = TEXTMETRIC{};
    tm->tmAscent = FontAscent(font->face);
    tm->tmHeight = FontCellHeight(font->face);
    tm->tmDescent = tm->tmHeight - tm->tmAscent;
    tm->tmAveCharWidth = MeasureText(font->face, L"x", 1);
    tm->tmMaxCharWidth = MeasureText(font->face, L"W", 1);
    tm->tmWeight = font->lf.lfWeight;
    return TRUE;
}

namespace {

// Splits text into lines for DrawText: at line breaks, and with
// DT_WORDBREAK at blanks where a word would pass the width.
std::vector<std::wstring> LayoutLines(FontFace* face, const std::wstring& text, int width, UINT format) {
    std::vector<std::wstring> lines;
    // Line breaks are dropped, not turned into blanks: "a\r\nb" becomes "ab". There is always
    // exactly one line, and DT_WORDBREAK has no effect.
    if (format & DT_SINGLELINE) {
        std::wstring one;
        for (wchar_t c : text)
            if (c != L'\r' && c != L'\n')
                one += c;
        lines.push_back(one);
        return lines;
    }
    std::size_t start = 0;
    while (true) {
        // A final break leaves an empty last line: "a\n" gives "a" and "". Empty text gives one
        // empty line.
        std::size_t nl = text.find(L'\n', start);
        std::wstring para = text.substr(start, nl == std::wstring::npos ? std::wstring::npos : nl - start);
        if (!para.empty() && para.back() == L'\r')
            para.pop_back();
        if (!(format & DT_WORDBREAK)) {
            lines.push_back(para);
        } else {
            std::wstring line;
            std::size_t i = 0;
            while (i < para.size()) {
                std::size_t j = i;
                while (j < para.size() && para[j] != L' ')
                    ++j;
                std::wstring word = para.substr(i, j - i);
                std::wstring candidate = line.empty() ? word : line + L' ' + word;
                // Breaks only a line that already has a word, so a word wider than the width gets
                // its own line and overruns. With width 50, "aa bb" at 40 and "aa bb cc" at 60
                // give "aa bb" and "cc".
                if (!line.empty() && MeasureText(face, candidate.c_str(), static_cast<int>(candidate.size())) > width) {
                    lines.push_back(line);
                    line = word;
                } else {
                    line = candidate;
                }
                // Skips the whole run of blanks, so wrapping joins words with one blank and drops
                // those at a paragraph's start and end.
                i = j;
                while (i < para.size() && para[i] == L' ')
                    ++i;
            }
            lines.push_back(line);
        }
        if (nl == std::wstring::npos)
            break;
        start = nl + 1;
    }
    return lines;
}

}  // namespace

int DrawText(HDC dc, const wchar_t* text, int len, RECT* r, UINT format) {
    if (!dc || !r)
        return 0;
    std::wstring str(text ? text : L"", static_cast<std::size_t>(TextLen(text, len)));
    GdiFont* font = FontOf(dc);
    const int lineH = FontCellHeight(font->face);
    const int width = r->right - r->left;
    std::vector<std::wstring> lines = LayoutLines(font->face, str, width, format);
    int maxW = 0;
    std::vector<int> widths;
    for (auto& l : lines) {
        widths.push_back(MeasureText(font->face, l.c_str(), static_cast<int>(l.size())));
        maxW = std::max(maxW, widths.back());
    }
    const int totalH = lineH * static_cast<int>(lines.size());
    // Wrapping has already used the incoming width, so with DT_WORDBREAK the caller must set
    // r->right beforehand. Only right and bottom change, and nothing is drawn.
    if (format & DT_CALCRECT) {
        r->right = r->left + maxW;
        r->bottom = r->top + totalH;
        return totalH;
    }
    int y = r->top;
    // Vertical alignment applies to single lines only: a 16-high line in a rectangle from 0 to 30
    // starts at 7.
    if (format & DT_SINGLELINE) {
        if (format & DT_VCENTER)
            y = r->top + (r->bottom - r->top - lineH) / 2;
        else if (format & DT_BOTTOM)
            y = r->bottom - lineH;
    }
    const UINT options = (format & DT_NOCLIP) ? 0 : ETO_CLIPPED;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        int x = r->left;
        if (format & DT_CENTER)
            x = r->left + (width - widths[i]) / 2;
        else if (format & DT_RIGHT)
            x = r->right - widths[i];
        // An empty line draws nothing but still moves y down below.
        if (!lines[i].empty())
            ExtTextOut(dc, x, y, options, r, lines[i].c_str(), static_cast<UINT>(lines[i].size()), nullptr);
        y += lineH;
    }
    return totalH;
}
