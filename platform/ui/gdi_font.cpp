#include "platform/ui/gdi_font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SIZES_H

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unordered_map>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

struct Glyph {
    int left = 0;
    int top = 0;
    int width = 0;
    int rows = 0;
    int advance = 0;
    std::vector<std::uint8_t> coverage;
};

// The coverage of a whole line of text, its glyphs placed side by side, so
// that drawing it blends each row of the line in one run instead of glyph by
// glyph. Only lines whose glyphs cover disjoint pixels have one: there the
// result is the same as blending the glyphs one after another.
struct LineMask {
    int left = 0;  // the box's top-left from the pen start and the baseline
    int top = 0;
    int width = 0;
    int rows = 0;
    int advance = 0;  // the line's width
    std::vector<std::uint8_t> coverage;
    std::vector<std::pair<int, int>> spans;  // each row's columns [first, last) of nonzero coverage
    std::vector<RECT> boxes;                 // the glyphs' boxes, as per-glyph drawing reports them
};

struct TextKeyHash {
    using is_transparent = void;
    std::size_t operator()(std::wstring_view v) const { return std::hash<std::wstring_view>{}(v); }
};
struct TextKeyEqual {
    using is_transparent = void;
    bool operator()(std::wstring_view a, std::wstring_view b) const { return a == b; }
};

// One size of a font file. The sizes of one file share its one FT_Face (the
// file is opened and mapped once); each has its own FT_Size, made active
// before a glyph is loaded.
struct FontFace {
    FT_Face face = nullptr;
    FT_Size size = nullptr;
    int em = 0;
    int ascent = 0;
    int descent = 0;
    std::unordered_map<wchar_t, Glyph> glyphs;
    // Lines drawn before (null: glyphs overlap, drawn glyph by glyph), bounded in bytes.
    std::unordered_map<std::wstring, std::shared_ptr<const LineMask>, TextKeyHash, TextKeyEqual> lines;
    std::size_t lineBytes = 0;
};

namespace {

std::mutex& FtMutex() {
    static std::mutex m;
    return m;
}

FT_Library Library() {
    static FT_Library lib = [] {
        FT_Library l = nullptr;
        if (FT_Init_FreeType(&l) != 0)
            return static_cast<FT_Library>(nullptr);
        return l;
    }();
    return lib;
}

bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::wstring Lower(const wchar_t* s) {
    std::wstring out;
    for (; s && *s; ++s)
        out += static_cast<wchar_t>(std::towlower(static_cast<wint_t>(*s)));
    return out;
}

const Glyph& GlyphOf(FontFace* f, wchar_t c) {
    auto it = f->glyphs.find(c);
    if (it != f->glyphs.end())
        return it->second;
    Glyph g;
    if (FT_Activate_Size(f->size) == 0 &&
        FT_Load_Char(f->face, static_cast<FT_ULong>(c), FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) == 0) {
        FT_GlyphSlot slot = f->face->glyph;
        g.left = slot->bitmap_left;
        g.top = slot->bitmap_top;
        g.width = static_cast<int>(slot->bitmap.width);
        g.rows = static_cast<int>(slot->bitmap.rows);
        g.advance = static_cast<int>((slot->advance.x + 32) >> 6);
        g.coverage.resize(static_cast<std::size_t>(g.width) * g.rows);
        for (int y = 0; y < g.rows; ++y) {
            const unsigned char* row = slot->bitmap.buffer + y * slot->bitmap.pitch;
            if (slot->bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
                for (int x = 0; x < g.width; ++x)
                    g.coverage[static_cast<std::size_t>(y) * g.width + x] = (row[x / 8] & (0x80 >> (x % 8))) ? 255 : 0;
            } else {
                std::copy(row, row + g.width, g.coverage.begin() + static_cast<std::ptrdiff_t>(y) * g.width);
            }
        }
    }
    return f->glyphs.emplace(c, std::move(g)).first->second;
}

// Each channel (s * a + d * (255 - a) + 127) / 255, rounded as that
// division rounds: red and blue are blended side by side in one word, and
// v / 255 is (v + 1 + (v >> 8)) >> 8 for every v that can occur here.
inline std::uint32_t Blend(std::uint32_t d, std::uint32_t s, unsigned a) {
    if (a >= 255)
        return s;
    const unsigned na = 255 - a;
    std::uint32_t rb = (s & 0xFF00FFu) * a + (d & 0xFF00FFu) * na + 0x7F007Fu;
    rb = ((rb + 0x10001u + ((rb >> 8) & 0xFF00FFu)) >> 8) & 0xFF00FFu;
    std::uint32_t g = ((s >> 8) & 0xFFu) * a + ((d >> 8) & 0xFFu) * na + 127u;
    g = (g + 1u + (g >> 8)) >> 8;
    return rb | (g << 8);
}

#if defined(__x86_64__)
// (s * a + d * (255 - a) + 127) / 255 in 16-bit lanes, as Blend rounds it:
// v / 255 is (v * 0x8081) >> 23 for every 16-bit v.
__attribute__((target("avx2"))) inline __m256i Mix8(__m256i s, __m256i d, __m256i a, __m256i c255, __m256i c127,
                                                    __m256i c8081) {
    const __m256i v = _mm256_add_epi16(
        _mm256_add_epi16(_mm256_mullo_epi16(s, a), _mm256_mullo_epi16(d, _mm256_sub_epi16(c255, a))), c127);
    return _mm256_srli_epi16(_mm256_mulhi_epu16(v, c8081), 7);
}

// Eight pixels at a time on processors with AVX2 (the rest as BlendRow does
// them); returns how many pixels it blended.
__attribute__((target("avx2"))) int BlendEights(std::uint32_t* out, const std::uint8_t* cov, int n, std::uint32_t fg) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i s = _mm256_unpacklo_epi8(_mm256_set1_epi32(static_cast<int>(fg)), zero);
    const __m256i c255 = _mm256_set1_epi16(255), c127 = _mm256_set1_epi16(127);
    const __m256i c8081 = _mm256_set1_epi16(static_cast<short>(0x8081));
    const __m256i solid = _mm256_set1_epi32(static_cast<int>(fg));
    const __m256i rgb = _mm256_set1_epi32(0x00FFFFFF);
    // Each pixel's coverage in the four 16-bit lanes of its channels, in the
    // order the byte unpacking puts the pixels (two of each 128-bit half).
    const __m256i spreadLo = _mm256_setr_epi8(0, -1, 0, -1, 0, -1, 0, -1, 4, -1, 4, -1, 4, -1, 4, -1, 0, -1, 0, -1, 0,
                                              -1, 0, -1, 4, -1, 4, -1, 4, -1, 4, -1);
    const __m256i spreadHi = _mm256_setr_epi8(8, -1, 8, -1, 8, -1, 8, -1, 12, -1, 12, -1, 12, -1, 12, -1, 8, -1, 8, -1,
                                              8, -1, 8, -1, 12, -1, 12, -1, 12, -1, 12, -1);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t eight;
        std::memcpy(&eight, cov + i, 8);
        if (eight == 0)
            continue;
        if (eight == ~std::uint64_t{0}) {  // all covered: the colour itself
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), solid);
            continue;
        }
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(out + i));
        const __m256i a32 = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<long long>(eight)));
        const __m256i lo =
            Mix8(s, _mm256_unpacklo_epi8(d, zero), _mm256_shuffle_epi8(a32, spreadLo), c255, c127, c8081);
        const __m256i hi =
            Mix8(s, _mm256_unpackhi_epi8(d, zero), _mm256_shuffle_epi8(a32, spreadHi), c255, c127, c8081);
        const __m256i blended = _mm256_and_si256(_mm256_packus_epi16(lo, hi), rgb);
        const __m256i none = _mm256_cmpeq_epi32(a32, zero);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_blendv_epi8(blended, d, none));
    }
    return i;
}

bool HasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

// Blends colour fg over n pixels by their coverage, as Blend does each one;
// pixels of coverage 0 keep their value. Four pixels at a time where the
// processor has SSE2 (eight with AVX2): the same sums in 16-bit lanes.
void BlendRow(std::uint32_t* out, const std::uint8_t* cov, int n, std::uint32_t fg) {
    int i = 0;
#if defined(__x86_64__)
    if (n >= 8 && HasAvx2())
        i = BlendEights(out, cov, n, fg);
#endif
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i s = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(fg)), zero);
    const __m128i c255 = _mm_set1_epi16(255), c127 = _mm_set1_epi16(127), c1 = _mm_set1_epi16(1);
    const __m128i rgb = _mm_set1_epi32(0x00FFFFFF);
    auto mix = [&](__m128i d, __m128i a) {
        __m128i v =
            _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(s, a), _mm_mullo_epi16(d, _mm_sub_epi16(c255, a))), c127);
        return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(v, c1), _mm_srli_epi16(v, 8)), 8);
    };
    for (; i + 4 <= n; i += 4) {
        std::uint32_t four;
        std::memcpy(&four, cov + i, 4);
        if (four == 0)
            continue;
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out + i));
        const __m128i a16 = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(four)), zero);
        const __m128i pairs = _mm_unpacklo_epi16(a16, a16);
        const __m128i lo = mix(_mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi32(pairs, pairs));
        const __m128i hi = mix(_mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi32(pairs, pairs));
        const __m128i blended = _mm_and_si128(_mm_packus_epi16(lo, hi), rgb);
        const __m128i none = _mm_cmpeq_epi32(_mm_unpacklo_epi16(a16, zero), zero);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm_or_si128(_mm_andnot_si128(none, blended), _mm_and_si128(none, d)));
    }
#endif
    for (; i < n; ++i) {
        const unsigned a = cov[i];
        if (a != 0)
            out[i] = a >= 255 ? fg : Blend(out[i], fg, a);
    }
}

// The font file for a family and style, looked up once: fonts are asked for
// on every CreateFont, several times for each painted button. The key holds
// the font folder asked for, so that a changed OSTREL_FONT_DIR looks again;
// a file not found is looked for again next time.
std::string CachedFontFile(const LOGFONT& lf) {
    const char* env = std::getenv("OSTREL_FONT_DIR");
    std::wstring key = Lower(lf.lfFaceName);
    key += lf.lfWeight >= 600 ? L"|b" : L"|r";
    key += lf.lfItalic ? L"i|" : L"n|";
    for (const char* c = env; c && *c; ++c)
        key += static_cast<wchar_t>(static_cast<unsigned char>(*c));
    static std::mutex m;
    static std::unordered_map<std::wstring, std::string> found;
    {
        std::lock_guard<std::mutex> lock(m);
        auto it = found.find(key);
        if (it != found.end())
            return it->second;
    }
    std::string path = FontFileFor(lf);
    if (path.empty())
        return path;
    std::lock_guard<std::mutex> lock(m);
    if (found.size() > 256)
        found.clear();  // bounded: face names come from callers
    found.emplace(std::move(key), path);
    return path;
}

}  // namespace

std::string FontFileFor(const LOGFONT& lf) {
    std::wstring face = Lower(lf.lfFaceName);
    std::string family = "Sans";
    if (face == L"courier new" || face == L"courier")
        family = "Mono";
    if (face == L"times new roman" || face == L"times")
        family = "Serif";
    const bool bold = lf.lfWeight >= 600;
    const std::string style = bold ? (lf.lfItalic ? "BoldItalic" : "Bold") : (lf.lfItalic ? "Italic" : "Regular");
    std::vector<std::string> dirs;
    if (const char* env = std::getenv("OSTREL_FONT_DIR"))
        dirs.emplace_back(env);
    dirs.emplace_back("/usr/share/fonts/truetype/liberation2");
    dirs.emplace_back("/usr/share/fonts/truetype/liberation");
    for (const auto& d : dirs) {
        std::string path = d + "/Liberation" + family + "-" + style + ".ttf";
        if (FileExists(path))
            return path;
    }
    return {};
}

FontFace* AcquireFontFace(const LOGFONT& lf) {
    std::string path = CachedFontFile(lf);
    if (path.empty())
        return nullptr;
    std::lock_guard<std::mutex> lock(FtMutex());
    FT_Library lib = Library();
    if (!lib)
        return nullptr;
    // Faces are opened once per file and size and kept for the process.
    static std::map<std::pair<std::string, int>, std::unique_ptr<FontFace>> cache;
    static std::map<std::string, FT_Face> probe;
    FT_Face& probed = probe[path];
    if (!probed && FT_New_Face(lib, path.c_str(), 0, &probed) != 0) {
        probed = nullptr;
        return nullptr;
    }
    int em = 0;
    if (lf.lfHeight < 0) {
        em = -lf.lfHeight;
    } else if (lf.lfHeight > 0) {
        // A positive height is the cell height (ascent + descent).
        const int cell = probed->ascender - probed->descender;
        em = cell > 0 ? static_cast<int>(static_cast<long>(lf.lfHeight) * probed->units_per_EM / cell) : lf.lfHeight;
    } else {
        em = 12;
    }
    em = std::clamp(em, 1, 512);
    auto& slot = cache[{path, em}];
    if (slot)
        return slot.get();
    auto f = std::make_unique<FontFace>();
    f->face = probed;
    if (FT_New_Size(probed, &f->size) != 0)
        return nullptr;
    if (FT_Activate_Size(f->size) != 0 || FT_Set_Pixel_Sizes(f->face, 0, static_cast<FT_UInt>(em)) != 0) {
        FT_Done_Size(f->size);
        return nullptr;
    }
    f->em = em;
    const long upm = f->face->units_per_EM ? f->face->units_per_EM : 2048;
    f->ascent = static_cast<int>((static_cast<long>(f->face->ascender) * em + upm / 2) / upm);
    f->descent = static_cast<int>((static_cast<long>(-f->face->descender) * em + upm / 2) / upm);
    slot = std::move(f);
    return slot.get();
}

int FontCellHeight(FontFace* face) {
    return face ? face->ascent + face->descent : 0;
}
int FontAscent(FontFace* face) {
    return face ? face->ascent : 0;
}

int MeasureText(FontFace* face, const wchar_t* text, int len) {
    if (!face || !text || len <= 0)
        return 0;
    std::lock_guard<std::mutex> lock(FtMutex());
    int w = 0;
    for (int i = 0; i < len; ++i)
        w += GlyphOf(face, text[i]).advance;
    return w;
}

RECT TextInkBounds(FontFace* face, int x, int y, const wchar_t* text, int len) {
    RECT ink{};
    if (!face || !text || len <= 0)
        return ink;
    std::lock_guard<std::mutex> lock(FtMutex());
    const int baseline = y + face->ascent;
    int pen = x;
    for (int i = 0; i < len; ++i) {
        const Glyph& g = GlyphOf(face, text[i]);
        if (g.width > 0 && g.rows > 0) {
            const RECT box{pen + g.left, baseline - g.top, pen + g.left + g.width, baseline - g.top + g.rows};
            UnionRect(&ink, &ink, &box);
        }
        pen += g.advance;
    }
    return ink;
}

namespace {

// Lines kept per font size: enough for the texts of a few screens.
constexpr std::size_t kLineCacheBytes = 512u << 10;

// The line's mask, made on first use; null when its glyphs overlap (or it
// has none). Called with the FreeType lock held.
std::shared_ptr<const LineMask> LineMaskOf(FontFace* face, const wchar_t* text, int len) {
    const std::wstring_view key(text, static_cast<std::size_t>(len));
    auto it = face->lines.find(key);
    if (it != face->lines.end())
        return it->second;
    auto m = std::make_shared<LineMask>();
    RECT box{};
    int pen = 0;
    for (int i = 0; i < len; ++i) {
        const Glyph& g = GlyphOf(face, text[i]);
        if (g.width > 0 && g.rows > 0) {
            const RECT r{pen + g.left, -g.top, pen + g.left + g.width, -g.top + g.rows};
            m->boxes.push_back(r);
            UnionRect(&box, &box, &r);
        }
        pen += g.advance;
    }
    m->advance = pen;
    bool disjoint = !m->boxes.empty();
    if (disjoint) {
        m->left = box.left;
        m->top = box.top;
        m->width = box.right - box.left;
        m->rows = box.bottom - box.top;
        m->coverage.assign(static_cast<std::size_t>(m->width) * m->rows, 0);
        pen = 0;
        for (int i = 0; i < len && disjoint; ++i) {
            const Glyph& g = GlyphOf(face, text[i]);
            const int gx = pen + g.left - m->left, gy = -g.top - m->top;
            for (int row = 0; row < g.rows && disjoint; ++row) {
                std::uint8_t* out = m->coverage.data() + static_cast<std::size_t>(gy + row) * m->width + gx;
                const std::uint8_t* in = g.coverage.data() + static_cast<std::size_t>(row) * g.width;
                for (int col = 0; col < g.width; ++col) {
                    if (!in[col])
                        continue;
                    if (out[col]) {
                        disjoint = false;  // two glyphs blend into one pixel: drawn one by one
                        break;
                    }
                    out[col] = in[col];
                }
            }
            pen += g.advance;
        }
    }
    std::shared_ptr<const LineMask> made;
    if (disjoint) {
        m->spans.resize(static_cast<std::size_t>(m->rows));
        for (int row = 0; row < m->rows; ++row) {
            const std::uint8_t* c = m->coverage.data() + static_cast<std::size_t>(row) * m->width;
            int first = 0, last = m->width;
            while (first < last && !c[first])
                ++first;
            while (last > first && !c[last - 1])
                --last;
            m->spans[static_cast<std::size_t>(row)] = {first, last};
        }
        made = std::move(m);
    }
    const std::size_t bytes = key.size() * sizeof(wchar_t) + (made ? made->coverage.size() + 64 : 0) + 64;
    if (face->lineBytes + bytes > kLineCacheBytes) {
        face->lines.clear();  // bounded: texts come from callers
        face->lineBytes = 0;
    }
    face->lineBytes += bytes;
    face->lines.emplace(std::wstring(key), made);
    return made;
}

// Fills a text's cell with its background inside clip; returns what it filled.
RECT FillCell(Surface* s, const RECT& clip, const RECT& cell, std::uint32_t bg) {
    RECT r;
    if (!IntersectRect(&r, &cell, &clip))
        return RECT{};
    const std::uint32_t b = s->mono ? (bg ? 0xFFFFFFu : 0u) : bg;
    Surface::Writer out(*s, r);
    for (int yy = r.top; yy < r.bottom; ++yy)
        std::fill(out.Row(yy) + r.left, out.Row(yy) + r.right, b);
    return r;
}

// Draws a line from its mask: each row's run of nonzero coverage blended at once.
RECT RenderLine(const LineMask& m, Surface* s, const RECT& clip, int x, int baseline, std::uint32_t fgPx) {
    RECT touched{};
    for (const RECT& b : m.boxes) {
        RECT r = b, hit;
        OffsetRect(&r, x, baseline);
        if (IntersectRect(&hit, &r, &clip))
            UnionRect(&touched, &touched, &hit);
    }
    const int mx = x + m.left, my = baseline + m.top;
    const int col0 = std::max(0, static_cast<int>(clip.left) - mx);
    const int col1 = std::min(m.width, static_cast<int>(clip.right) - mx);
    const int row0 = std::max(0, static_cast<int>(clip.top) - my);
    const int row1 = std::min(m.rows, static_cast<int>(clip.bottom) - my);
    Surface::Writer writer(*s, RECT{mx + col0, my + row0, mx + col1, my + row1});
    for (int row = row0; row < row1; ++row) {
        const auto [first, last] = m.spans[static_cast<std::size_t>(row)];
        const int a = std::max(first, col0), b = std::min(last, col1);
        if (a >= b)
            continue;
        const std::uint8_t* cov = m.coverage.data() + static_cast<std::size_t>(row) * m.width;
        std::uint32_t* out = writer.Row(my + row) + mx;
        if (!s->mono) {
            BlendRow(out + a, cov + a, b - a, fgPx);
            continue;
        }
        for (int col = a; col < b; ++col)
            if (cov[col] >= 128)
                out[col] = fgPx;
    }
    return touched;
}

}  // namespace

RECT RenderText(FontFace* face, Surface* s, const RECT& clip, int x, int y, const wchar_t* text, int len,
                std::uint32_t fg, std::optional<std::uint32_t> bg) {
    RECT touched{};
    if (!face || !s || !text || len <= 0)
        return touched;
    const std::uint32_t fgPx = s->mono ? (fg ? 0xFFFFFFu : 0u) : fg;
    std::unique_lock<std::mutex> lock(FtMutex());
    if (len > 1) {
        if (std::shared_ptr<const LineMask> mask = LineMaskOf(face, text, len)) {
            const int ascent = face->ascent, descent = face->descent;
            lock.unlock();  // the mask is not changed once made
            if (bg)
                touched = FillCell(s, clip, RECT{x, y, x + mask->advance, y + ascent + descent}, *bg);
            const RECT ink = RenderLine(*mask, s, clip, x, y + ascent, fgPx);
            UnionRect(&touched, &touched, &ink);
            return touched;
        }
    }
    if (bg) {
        int w = 0;
        for (int i = 0; i < len; ++i)
            w += GlyphOf(face, text[i]).advance;
        touched = FillCell(s, clip, RECT{x, y, x + w, y + face->ascent + face->descent}, *bg);
    }
    const int baseline = y + face->ascent;
    int pen = x;
    for (int i = 0; i < len; ++i) {
        const Glyph& g = GlyphOf(face, text[i]);
        const int gx = pen + g.left;
        const int gy = baseline - g.top;
        // The glyph's columns and rows inside the clip rectangle.
        const int col0 = std::max(0, static_cast<int>(clip.left) - gx);
        const int col1 = std::min(g.width, static_cast<int>(clip.right) - gx);
        const int row0 = std::max(0, static_cast<int>(clip.top) - gy);
        const int row1 = std::min(g.rows, static_cast<int>(clip.bottom) - gy);
        if (col0 < col1 && row0 < row1) {
            const RECT inked{gx + col0, gy + row0, gx + col1, gy + row1};
            UnionRect(&touched, &touched, &inked);
        }
        Surface::Writer writer(*s, RECT{gx + col0, gy + row0, gx + col1, gy + row1});
        for (int row = row0; row < row1; ++row) {
            std::uint32_t* out = writer.Row(gy + row) + gx;
            const std::uint8_t* cov = g.coverage.data() + static_cast<std::size_t>(row) * g.width;
            if (!s->mono) {
                if (col0 < col1)
                    BlendRow(out + col0, cov + col0, col1 - col0, fgPx);
                continue;
            }
            for (int col = col0; col < col1; ++col)
                if (cov[col] >= 128)
                    out[col] = fgPx;
        }
        pen += g.advance;
    }
    return touched;
}
