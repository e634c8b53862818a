// Draws the panel's pictures and writes one picture pack per library.
//
//   ostrel_artwork <out-dir>
//
// writes OstrelBmps0.pack .. OstrelBmps3.pack (the catalogue's pictures by
// numeric id), splash.pack (IDB_BITMAP_SPLASH, for the panel-settings
// library) with splash.bmp (the same picture as a file, which the panel-settings
// library embeds) and program.pack (resources 134 and 135, the slider's channel
// and thumb), plus a PNG contact sheet per library and the main screen's tiles
// composed in every state (tiles.png) for a look at the artwork.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/artwork/pictures.h"
#include "tools/artwork/respack.h"
#include "tools/artwork/tilesheet.h"
#include "widgets/bitmap_catalog.h"

namespace {

struct Resource {
    std::uint32_t id;
    std::string name;
    std::vector<unsigned char> bmp;
};

void Put32(std::vector<unsigned char>& v, std::uint32_t x) {
    for (int i = 0; i < 4; ++i)
        v.push_back(static_cast<unsigned char>(x >> (8 * i)));
}
void Put16(std::vector<unsigned char>& v, std::uint16_t x) {
    v.push_back(static_cast<unsigned char>(x));
    v.push_back(static_cast<unsigned char>(x >> 8));
}

std::vector<unsigned char> ToBmp(const Surface& s) {
    const std::uint32_t stride = (static_cast<std::uint32_t>(s.width) * 3 + 3) & ~3u;
    const std::uint32_t dataSize = stride * static_cast<std::uint32_t>(s.height);
    std::vector<unsigned char> v;
    v.reserve(54 + dataSize);
    v.push_back('B');
    v.push_back('M');
    Put32(v, 54 + dataSize);
    Put32(v, 0);
    Put32(v, 54);
    Put32(v, 40);
    Put32(v, static_cast<std::uint32_t>(s.width));
    Put32(v, static_cast<std::uint32_t>(s.height));
    Put16(v, 1);
    Put16(v, 24);
    Put32(v, 0);
    Put32(v, dataSize);
    Put32(v, 2835);
    Put32(v, 2835);
    Put32(v, 0);
    Put32(v, 0);
    for (int y = s.height - 1; y >= 0; --y) {
        const std::uint32_t* row = s.Row(y);
        for (int x = 0; x < s.width; ++x) {
            v.push_back(static_cast<unsigned char>(row[x]));
            v.push_back(static_cast<unsigned char>(row[x] >> 8));
            v.push_back(static_cast<unsigned char>(row[x] >> 16));
        }
        for (std::uint32_t pad = static_cast<std::uint32_t>(s.width) * 3; pad < stride; ++pad)
            v.push_back(0);
    }
    return v;
}

std::string Narrow(const std::wstring& w) {
    std::string s;
    for (wchar_t c : w)
        s += static_cast<char>(c);
    return s;
}

bool WritePack(const std::string& path, const std::vector<Resource>& res) {
    std::vector<unsigned char> out = {'O', 'R', 'E', 'S'};
    Put32(out, static_cast<std::uint32_t>(res.size()));
    std::uint32_t offset = 8 + static_cast<std::uint32_t>(res.size()) * 60;
    for (const auto& r : res) {
        Put32(out, r.id);
        char name[48] = {};
        std::snprintf(name, sizeof name, "%s", r.name.c_str());
        out.insert(out.end(), name, name + 48);
        Put32(out, offset);
        Put32(out, static_cast<std::uint32_t>(r.bmp.size()));
        offset += static_cast<std::uint32_t>(r.bmp.size());
    }
    for (const auto& r : res)
        out.insert(out.end(), r.bmp.begin(), r.bmp.end());
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    return std::fclose(f) == 0 && ok;
}

// A contact sheet of every picture of a library, for a look at the artwork.
void WriteSheet(const std::string& path, const std::vector<Surface>& pics) {
    const int sheetW = 820;
    int x = 10, y = 10, rowH = 0, total = 10;
    for (const auto& p : pics) {
        if (x + p.width > sheetW - 10) {
            x = 10;
            total += rowH + 10;
            rowH = 0;
        }
        rowH = std::max(rowH, p.height);
        x += p.width + 10;
    }
    total += rowH + 10;
    Surface sheet(sheetW, total);
    std::fill_n(sheet.WriteAll(), sheet.Pixels().size(), 0x606060u);
    x = 10, y = 10, rowH = 0;
    for (const auto& p : pics) {
        if (x + p.width > sheetW - 10) {
            x = 10;
            y += rowH + 10;
            rowH = 0;
        }
        for (int yy = 0; yy < p.height; ++yy)
            for (int xx = 0; xx < p.width && x + xx < sheetW; ++xx)
                sheet.WriteRow(y + yy)[x + xx] = p.Row(yy)[xx];
        rowH = std::max(rowH, p.height);
        x += p.width + 10;
    }
    WriteSurfacePng(sheet, path);
}

bool Draw(const std::wstring& name, int w, int h, Surface* out) {
    *out = Surface(w, h);
    if (!art::DrawPicture(name, *out)) {
        std::fprintf(stderr, "ostrel_artwork: no drawing for %s\n", Narrow(name).c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: ostrel_artwork <out-dir>\n");
        return 2;
    }
    const std::string dir = argv[1];
    bool ok = true;
    for (int lib = 0; lib < 4; ++lib) {
        std::vector<Resource> res;
        std::vector<Surface> pics;
        for (const auto& row : BitmapCatalog) {
            if (row.library != lib)
                continue;
            int w = 0, h = 0;
            if (!BitmapCatalogSize(row, &w, &h)) {
                std::fprintf(stderr, "ostrel_artwork: no size in %s\n", Narrow(row.name).c_str());
                ok = false;
                continue;
            }
            Surface s;
            if (!Draw(row.name, w, h, &s)) {
                ok = false;
                continue;
            }
            res.push_back({row.id, "IDB_BITMAP_" + Narrow(row.name), ToBmp(s)});
            pics.push_back(std::move(s));
        }
        std::string base = dir + "/OstrelBmps" + std::to_string(lib);
        ok = WritePack(base + ".pack", res) && ok;
        WriteSheet(base + ".png", pics);
    }
    Surface splash, channel, thumb;
    ok = Draw(L"SPLASH_800x480", 800, 480, &splash) && ok;
    // The packs' resources are built one by one into named lists: gcc 12
    // takes a braced list of them as read before it is set (-Wmaybe-uninitialized).
    std::vector<Resource> splashPack;
    splashPack.push_back({BITMAP_SPLASH_ID, "IDB_BITMAP_SPLASH", ToBmp(splash)});
    ok = WritePack(dir + "/splash.pack", splashPack) && ok;
    WriteSurfacePng(splash, dir + "/splash.png");
    // The panel-settings library carries the same picture as a plain BMP file.
    {
        const std::vector<unsigned char> bmp = ToBmp(splash);
        std::FILE* f = std::fopen((dir + "/splash.bmp").c_str(), "wb");
        ok = f && std::fwrite(bmp.data(), 1, bmp.size(), f) == bmp.size() && ok;
        if (f)
            ok = std::fclose(f) == 0 && ok;
    }
    ok = Draw(L"SLIDER_BACK_207x34", 207, 34, &channel) && ok;
    ok = Draw(L"SLIDER_SLIDER_41x29", 41, 29, &thumb) && ok;
    std::vector<Resource> programPack;
    programPack.push_back({134, "IDB_SLIDER_CHANNEL", ToBmp(channel)});
    programPack.push_back({135, "IDB_SLIDER_THUMB", ToBmp(thumb)});
    ok = WritePack(dir + "/program.pack", programPack) && ok;
    art::WriteTileSheet(dir + "/tiles.png");
    return ok ? 0 : 1;
}
