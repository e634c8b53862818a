/*
 * Saves the screen as a PNG and appends what it shows to two CSV files: texts go to the given
 * path, pictures to pictures.csv beside it. The PNG comes first, and a failure there leaves both
 * lists untouched. One list of marks feeds both files, and the picture column ties each row to its
 * PNG, so several frames can share them.
 */
#include <cstdio>
#include <filesystem>

#include "platform/ui/window.h"
#include "platform/utf8.h"

namespace ui {

namespace {

// A CSV field: quoted when it holds a separator, a quote or a line break.
std::string CsvField(const std::string& s) {
    if (s.find_first_of(",\"\r\n") == std::string::npos)
        return s;
    std::string q = "\"";
    // A quote inside is doubled, so a"b comes out as "a""b".
    for (char c : s) {
        if (c == '"')
            q += '"';
        q += c;
    }
    return q + "\"";
}

}  // namespace

bool DumpFrameWithTexts(const std::string& pngPath, const std::string& csvPath) {
    if (!DumpFramePng(pngPath))
        return false;
    std::error_code ec;
    // Rows are appended, so the header is written only while the file is missing or empty; this
    // has to be tested before fopen creates it.
    const bool fresh = !std::filesystem::exists(csvPath, ec) || std::filesystem::file_size(csvPath, ec) == 0;
    std::FILE* f = std::fopen(csvPath.c_str(), "a");
    if (!f)
        return false;
    if (fresh)
        std::fputs("picture,x,y,w,h,ax,ay,aw,ah,color,text\n", f);
    const std::string picture = CsvField(std::filesystem::path(pngPath).filename().string());
    const std::vector<ScreenMark> marks = ScreenMarks();
    const std::string picturesPath = (std::filesystem::path(csvPath).parent_path() / "pictures.csv").string();
    const bool freshPictures =
        !std::filesystem::exists(picturesPath, ec) || std::filesystem::file_size(picturesPath, ec) == 0;
    // A pictures file that cannot be opened is skipped without changing the result.
    if (std::FILE* p = std::fopen(picturesPath.c_str(), "a")) {
        if (freshPictures)
            std::fputs("picture,x,y,w,h\n", p);
        for (const ScreenMark& m : marks)
            if (m.picture)
                std::fprintf(p, "%s,%ld,%ld,%ld,%ld\n", picture.c_str(), static_cast<long>(m.box.left),
                             static_cast<long>(m.box.top), static_cast<long>(m.box.right - m.box.left),
                             static_cast<long>(m.box.bottom - m.box.top));
        std::fclose(p);
    }
    for (const ScreenMark& m : marks) {
        if (m.picture)
            continue;
        // COLORREF keeps red in the low byte, so the outer bytes swap for #RRGGBB: 0x794E1F prints
        // as #1F4E79.
        const unsigned rgb = ((m.color & 0xFF) << 16) | (m.color & 0xFF00) | ((m.color >> 16) & 0xFF);
        std::fprintf(f, "%s,%ld,%ld,%ld,%ld,%ld,%ld,%ld,%ld,#%06X,%s\n", picture.c_str(), static_cast<long>(m.box.left),
                     static_cast<long>(m.box.top), static_cast<long>(m.box.right - m.box.left),
                     static_cast<long>(m.box.bottom - m.box.top), static_cast<long>(m.area.left),
                     static_cast<long>(m.area.top), static_cast<long>(m.area.right - m.area.left),
                     static_cast<long>(m.area.bottom - m.area.top), rgb, CsvField(WideToUtf8(m.text)).c_str());
    }
    return std::fclose(f) == 0;
}

}  // namespace ui
