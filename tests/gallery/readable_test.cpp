// Every text of every gallery picture reads well: enough contrast against
// the pixels around it, inside the area it is drawn into, clear of other
// texts and of the controls' pictures. The gallery is drawn afresh from the
// simulated installation into a temporary folder (or read from
// OSTREL_GALLERY_DIR when that names a drawn gallery).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/testroot.h"
#include "platform/ui/wndobjects.h"
#include "readability.h"

namespace fs = std::filesystem;
using gallery::Picture;
using gallery::PictureRow;
using gallery::TextRow;

namespace {

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A flat picture with one text drawn as a solid block of its colour.
Picture Flat(std::uint32_t background, const RECT& glyphs, std::uint32_t text) {
    Picture p;
    p.width = 100;
    p.height = 40;
    p.rgb.assign(static_cast<std::size_t>(p.width) * p.height, background);
    for (int y = glyphs.top; y < glyphs.bottom; ++y)
        for (int x = glyphs.left; x < glyphs.right; x += 2)
            p.rgb[static_cast<std::size_t>(y) * p.width + x] = text;
    return p;
}

gallery::Limits SmallLimits() {
    gallery::Limits l;
    l.largeHeight = 21;
    return l;
}

struct Case {
    const char* name;
    std::uint32_t background;
    std::uint32_t text;
    RECT box;
    RECT area;
    RECT second;          // another text's box (empty: none)
    RECT picture;         // a picture's box (empty: none)
    const char* problem;  // what the judgement finds, or null
};

// The judgement finds each kind of fault, and no fault where there is none.
TEST(Readability, FindsWeakCutAndOverlappingTexts) {
    const Case cases[] = {
        {"black on white", 0xFFFFFF, 0x000000, {10, 10, 60, 26}, {0, 0, 100, 40}, {}, {}, nullptr},
        {"white on light grey", 0xC0C0C0, 0xFFFFFF, {10, 10, 60, 26}, {0, 0, 100, 40}, {}, {}, "reads weakly"},
        {"yellow on light grey", 0xC0C0C0, 0xFFFF00, {10, 10, 60, 26}, {0, 0, 100, 40}, {}, {}, "reads weakly"},
        {"large text at 3:1", 0x767676, 0xFFFFFF, {10, 5, 60, 30}, {0, 0, 100, 40}, {}, {}, nullptr},
        {"small text at 3:1", 0x8A8A8A, 0xFFFFFF, {10, 10, 60, 26}, {0, 0, 100, 40}, {}, {}, "reads weakly"},
        {"past its area", 0xFFFFFF, 0x000000, {10, 10, 60, 26}, {0, 0, 50, 40}, {}, {}, "is cut"},
        {"on another text",
         0xFFFFFF,
         0x000000,
         {10, 10, 60, 26},
         {0, 0, 100, 40},
         {50, 20, 90, 36},
         {},
         "overlaps \"other\""},
        {"beside another text", 0xFFFFFF, 0x000000, {10, 10, 60, 26}, {0, 0, 100, 40}, {60, 10, 90, 26}, {}, nullptr},
        {"on a picture",
         0xFFFFFF,
         0x000000,
         {10, 10, 60, 26},
         {0, 0, 100, 40},
         {},
         {0, 10, 12, 22},
         "overlaps a picture"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<std::string, Picture> pics;
        pics["p.png"] = Flat(c.background, RECT{c.box.left, c.box.top + 2, c.box.right, c.box.bottom - 2}, c.text);
        std::vector<TextRow> texts = {TextRow{"p.png", c.box, c.area, c.text, "text"}};
        if (c.second.right > c.second.left) {
            texts.push_back(TextRow{"p.png", c.second, c.area, c.text, "other"});
            pics["p.png"] = Flat(c.background, RECT{10, 12, 90, 34}, c.text);
        }
        std::vector<PictureRow> pictures;
        if (c.picture.right > c.picture.left)
            pictures.push_back(PictureRow{"p.png", c.picture});
        const auto problems = gallery::Problems(texts, pictures, pics, SmallLimits());
        if (!c.problem) {
            EXPECT_TRUE(problems.empty()) << problems.front();
            continue;
        }
        ASSERT_FALSE(problems.empty());
        EXPECT_NE(problems.front().find(c.problem), std::string::npos) << problems.front();
    }
}

TEST(Readability, ReadsTheCsvAsWritten) {
    const auto rows = gallery::ParseTexts("picture,x,y,w,h,ax,ay,aw,ah,color,text\n"
                                          "a.png,1,2,30,16,0,0,100,20,#FF8000,\"Port 7, \"\"SENSOR\"\"\"\n");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].text, "Port 7, \"SENSOR\"");
    EXPECT_EQ(rows[0].rgb, 0xFF8000u);
    EXPECT_EQ(rows[0].box.right, 31);
    EXPECT_EQ(rows[0].area.bottom, 20);
}

// The line height of an 18-px text: large text from there on.
int LargeLineHeight() {
    HDC dc = ::CreateCompatibleDC(nullptr);
    HFONT font = ::CreateFont(-18, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, L"Arial");
    HGDIOBJ old = ::SelectObject(dc, font);
    TEXTMETRIC tm{};
    ::GetTextMetrics(dc, &tm);
    ::SelectObject(dc, old);
    ::DeleteObject(font);
    ::DeleteDC(dc);
    return tm.tmHeight;
}

class GalleryTexts : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (const char* given = std::getenv("OSTREL_GALLERY_DIR"); given && *given) {
            s_folder = given;
            return;
        }
        const fs::path build = OSTREL_BINARY_DIR;
        if (!fs::exists(build / "tools/gallery/ostrel-gallery")) {
            s_skip = "the gallery's programs are not built here (benchmarks off)";
            return;
        }
        std::string pattern = SystemTempFolder() + "/ostrel-gallery-XXXXXX";
        if (!::mkdtemp(pattern.data())) {
            s_skip = "no temporary folder";
            return;
        }
        s_folder = pattern;
        s_made = true;
        const std::string command = "OSTREL_GALLERY_BUILD='" + build.string() +
                                    "' '" OSTREL_SOURCE_DIR "/scripts/gallery' '" + s_folder.string() + "' >'" +
                                    s_folder.string() + "/gallery.log' 2>&1";
        s_status = std::system(command.c_str());
    }
    static void TearDownTestSuite() {
        if (s_made && !::testing::Test::HasFailure())
            fs::remove_all(s_folder);
    }
    void SetUp() override {
        if (!s_skip.empty())
            GTEST_SKIP() << s_skip;
        ASSERT_EQ(s_status, 0) << "scripts/gallery failed: see " << s_folder / "gallery.log";
    }

    static inline fs::path s_folder;
    static inline std::string s_skip;
    static inline int s_status = 0;
    static inline bool s_made = false;
};

TEST_F(GalleryTexts, EveryTextReadsInFullAndClear) {
    const auto texts = gallery::ParseTexts(ReadAll(s_folder / "texts.csv"));
    const auto pictures = gallery::ParsePictures(ReadAll(s_folder / "pictures.csv"));
    ASSERT_FALSE(texts.empty());
    std::map<std::string, Picture> pics;
    for (const auto& entry : fs::directory_iterator(s_folder)) {
        if (entry.path().extension() != ".png")
            continue;
        Picture p;
        ASSERT_TRUE(gallery::ReadPicture(entry.path().string(), &p)) << entry.path();
        pics[entry.path().filename().string()] = std::move(p);
    }
    // Every picture has its texts in the list.
    for (const auto& entry : pics) {
        const std::string& name = entry.first;
        EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [&](const TextRow& t) { return t.picture == name; }))
            << name << " has no texts in texts.csv";
    }
    gallery::Limits limits;
    limits.largeHeight = LargeLineHeight();
    std::ostringstream all;
    const auto problems = gallery::Problems(texts, pictures, pics, limits);
    for (const std::string& p : problems)
        all << p << "\n";
    EXPECT_TRUE(problems.empty()) << problems.size() << " texts do not read well:\n" << all.str();
}

// The main screen's tiles in the states an operator meets, as the program
// drew them from the simulated installation: the lost device's tile is as
// red as one in alarm, the restarted one's as yellow as one in warning, and
// the four remote-input pictures are there, each its own.
TEST_F(GalleryTexts, ShowsTheLostAndRestartedTilesAndEachRemoteInputPicture) {
    auto read = [&](const char* name) {
        Picture p;
        EXPECT_TRUE(gallery::ReadPicture((s_folder / name).string(), &p)) << name;
        return p;
    };
    const Picture backplane = read("main-view-1-en.png");  // Bar 3 in alarm (tile 2), Sensor 4 in warning (tile 3)
    const Picture box = read("main-view-2-en.png");        // ExBars 9 to 11 (tiles 2 to 4), Bar 12 (tile 5)
    const Picture lost = read("main-view-2-lost-en.png");
    const Picture restarted = read("main-view-2-restarted-en.png");
    const Picture swapped = read("main-view-2-swapped-colors-en.png");
    for (const Picture* p : {&backplane, &box, &lost, &restarted, &swapped})
        ASSERT_EQ(p->width * p->height, 800 * 480);
    // Tile n (0 to 5) stands at (16 + 260 * column, 124 + 177 * row).
    auto at = [](const Picture& p, int tile, int dx, int dy) {
        const int x = 16 + 260 * (tile % 3) + dx, y = 124 + 177 * (tile / 3) + dy;
        return p.rgb[static_cast<std::size_t>(y) * p.width + x];
    };
    auto background = [&](const Picture& p, int tile) { return at(p, tile, 230, 140); };
    EXPECT_EQ(background(lost, 5), background(backplane, 2)) << "lost: the alarm's red";
    EXPECT_EQ(background(restarted, 5), background(backplane, 3)) << "restarted: the warning's yellow";
    EXPECT_NE(background(box, 5), background(lost, 5));
    // The remote-input picture's place, 42 x 42 at (156, 39) in the tile.
    auto remote = [&](const Picture& p, int tile) {
        std::vector<std::uint32_t> block;
        for (int dy = 39; dy < 81; ++dy)
            for (int dx = 156; dx < 198; ++dx)
                block.push_back(at(p, tile, dx, dy));
        return block;
    };
    const std::vector<std::vector<std::uint32_t>> pictures = {
        remote(box, 2), remote(box, 3), remote(box, 4), remote(swapped, 4)};  // on, on without HV, off, off swapped
    for (std::size_t i = 0; i < pictures.size(); ++i)
        for (std::size_t j = i + 1; j < pictures.size(); ++j)
            EXPECT_NE(pictures[i], pictures[j]) << "remote pictures " << i << " and " << j;
    // The nozzle (tile 1) has no remote input: its place shows the tile alone.
    EXPECT_NE(remote(box, 2), remote(box, 1));
    EXPECT_NE(remote(swapped, 4), remote(swapped, 1));
}

}  // namespace
