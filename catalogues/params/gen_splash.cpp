// Draws the panel's splash picture and writes it as a C++ source holding the
// 800 x 480, 24-bit uncompressed BMP file, for the panel library to carry as
// its resource "IDB_BITMAP_SPLASH".
//
//   gen_splash <output.cpp> [<output.bmp>]
//
// The picture is a dark blue gradient with a title band at the top (where the
// start-up programs write their title and version) and the product name in
// block letters at the bottom, below the start-up programs' log lines.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 480;

struct Rgb {
    std::uint8_t r, g, b;
};

class Picture {
public:
    Picture() : px_(std::size_t(kWidth) * kHeight) {}

    void Set(int x, int y, Rgb c)
    {
        if (x >= 0 && x < kWidth && y >= 0 && y < kHeight) {
            px_[std::size_t(y) * kWidth + x] = c;
        }
    }
    void Fill(int x0, int y0, int x1, int y1, Rgb c)
    {
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                Set(x, y, c);
            }
        }
    }
    // The picture as a BMP file: bottom-up rows of blue, green, red bytes.
    std::vector<std::uint8_t> Bmp() const
    {
        const std::uint32_t rowBytes = kWidth * 3; // already a multiple of 4
        const std::uint32_t imageBytes = rowBytes * kHeight;
        const std::uint32_t offset = 14 + 40;
        std::vector<std::uint8_t> out;
        auto u16 = [&](std::uint32_t v) {
            out.push_back(std::uint8_t(v));
            out.push_back(std::uint8_t(v >> 8));
        };
        auto u32 = [&](std::uint32_t v) {
            u16(v & 0xFFFF);
            u16(v >> 16);
        };
        // File header.
        out.push_back('B');
        out.push_back('M');
        u32(offset + imageBytes);
        u32(0);
        u32(offset);
        // Information header: 24 bits, no compression, 72 dpi.
        u32(40);
        u32(kWidth);
        u32(kHeight);
        u16(1);
        u16(24);
        u32(0);
        u32(imageBytes);
        u32(2835);
        u32(2835);
        u32(0);
        u32(0);
        for (int y = kHeight - 1; y >= 0; --y) {
            for (int x = 0; x < kWidth; ++x) {
                const Rgb& c = px_[std::size_t(y) * kWidth + x];
                out.push_back(c.b);
                out.push_back(c.g);
                out.push_back(c.r);
            }
        }
        return out;
    }

private:
    std::vector<Rgb> px_;
};

Rgb Mix(Rgb a, Rgb b, int num, int den)
{
    auto m = [&](int x, int y) { return std::uint8_t(x + (y - x) * num / den); };
    return {m(a.r, b.r), m(a.g, b.g), m(a.b, b.b)};
}

// Block letters: 5 columns, 7 rows above the base line and 2 below.
struct Glyph {
    char ch;
    const char* rows[9];
};

const Glyph kGlyphs[] = {
    {'O', {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###.", ".....", "....."}},
    {'M', {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#", ".....", "....."}},
    {'s', {".....", ".....", ".####", "#....", ".###.", "....#", "####.", ".....", "....."}},
    {'t', {".#...", ".#...", "####.", ".#...", ".#...", ".#..#", "..##.", ".....", "....."}},
    {'r', {".....", ".....", "#.##.", "##..#", "#....", "#....", "#....", ".....", "....."}},
    {'e', {".....", ".....", ".###.", "#...#", "#####", "#....", ".###.", ".....", "....."}},
    {'l', {".##..", "..#..", "..#..", "..#..", "..#..", "..#..", ".###.", ".....", "....."}},
    {'a', {".....", ".....", ".###.", "....#", ".####", "#...#", ".####", ".....", "....."}},
    {'n', {".....", ".....", "#.##.", "##..#", "#...#", "#...#", "#...#", ".....", "....."}},
    {'g', {".....", ".....", ".####", "#...#", "#...#", "#...#", ".####", "....#", ".###."}},
};

const Glyph* FindGlyph(char ch)
{
    for (const Glyph& g : kGlyphs) {
        if (g.ch == ch) {
            return &g;
        }
    }
    return nullptr;
}

constexpr int kGlyphColumns = 5;
constexpr int kSpaceColumns = 4;

// Width in letter cells of a text: a glyph and a one-cell gap per letter.
int TextColumns(const char* text)
{
    int cols = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        cols += FindGlyph(*p) != nullptr ? kGlyphColumns + 1 : kSpaceColumns;
    }
    return cols > 0 ? cols - 1 : 0;
}

void DrawText(Picture& pic, const char* text, int x, int top, int cell, Rgb colour)
{
    for (const char* p = text; *p != '\0'; ++p) {
        const Glyph* g = FindGlyph(*p);
        if (g == nullptr) {
            x += kSpaceColumns * cell;
            continue;
        }
        for (int row = 0; row < 9; ++row) {
            for (int col = 0; col < kGlyphColumns; ++col) {
                if (g->rows[row][col] == '#') {
                    pic.Fill(x + col * cell, top + row * cell, x + (col + 1) * cell, top + (row + 1) * cell, colour);
                }
            }
        }
        x += (kGlyphColumns + 1) * cell;
    }
}

Picture Draw()
{
    const Rgb top{8, 24, 50};
    const Rgb bottom{22, 64, 112};
    const Rgb band{4, 14, 32};
    const Rgb accent{0, 156, 178};
    const Rgb shadow{2, 10, 24};
    const Rgb letters{244, 247, 252};

    Picture pic;
    for (int y = 0; y < kHeight; ++y) {
        pic.Fill(0, y, kWidth, y + 1, Mix(top, bottom, y, kHeight - 1));
    }
    // Title band with an accent line below it.
    pic.Fill(0, 0, kWidth, 26, band);
    pic.Fill(0, 26, kWidth, 28, accent);
    // Product name, centred, with a soft shadow, between two accent lines.
    const char* name = "Ostrel Manager";
    const int cell = 7;
    const int x = (kWidth - TextColumns(name) * cell) / 2;
    const int y = 396;
    pic.Fill(40, 388, kWidth - 40, 389, accent);
    DrawText(pic, name, x + 3, y + 3, cell, shadow);
    DrawText(pic, name, x, y, cell, letters);
    pic.Fill(40, 466, kWidth - 40, 467, accent);
    return pic;
}

bool WriteFile(const std::string& path, const std::string& text)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        return false;
    }
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
}

std::string Source(const std::vector<std::uint8_t>& bmp)
{
    std::string s;
    s += "// Generated by gen_splash: the splash picture as a BMP file.\n";
    s += "#include <cstddef>\n\n";
    s += "extern const unsigned char kSplashBitmap[];\n";
    s += "extern const std::size_t kSplashBitmapSize;\n\n";
    s += "const unsigned char kSplashBitmap[] = {\n";
    char num[8];
    for (std::size_t i = 0; i < bmp.size(); ++i) {
        std::snprintf(num, sizeof num, "%u,", unsigned(bmp[i]));
        s += num;
        if (i % 32 == 31) {
            s += '\n';
        }
    }
    s += "};\n\nconst std::size_t kSplashBitmapSize = sizeof(kSplashBitmap);\n";
    return s;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: gen_splash <output.cpp> [<output.bmp>]\n");
        return 2;
    }
    const std::vector<std::uint8_t> bmp = Draw().Bmp();
    if (!WriteFile(argv[1], Source(bmp))) {
        std::fprintf(stderr, "gen_splash: cannot write %s\n", argv[1]);
        return 1;
    }
    if (argc == 3 && !WriteFile(argv[2], std::string(bmp.begin(), bmp.end()))) {
        std::fprintf(stderr, "gen_splash: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
