// Reads the gallery's pictures, texts.csv and pictures.csv and judges each
// text as an operator meets it: its contrast against the pixels around it,
// whether its box lies inside the area it is drawn into, and whether it
// overlaps another text or a keyed picture.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/ui/wintypes.h"

namespace gallery {

struct TextRow {
    std::string picture;
    RECT box{};
    RECT area{};
    std::uint32_t rgb = 0;  // 0xRRGGBB
    std::string text;
};

struct PictureRow {
    std::string picture;
    RECT box{};
};

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> rgb;  // rows of 0xRRGGBB
};

// Lines of picture,x,y,w,h,ax,ay,aw,ah,color,text after the header line.
std::vector<TextRow> ParseTexts(const std::string& csv);
// Lines of picture,x,y,w,h after the header line.
std::vector<PictureRow> ParsePictures(const std::string& csv);
bool ReadPicture(const std::string& pngPath, Picture* out);

// WCAG 2 contrast ratio of two colours (1 to 21).
double ContrastRatio(std::uint32_t a, std::uint32_t b);
// The colour most of the pixels in box show that are not the text's colour:
// the background the text stands on.
std::uint32_t BackgroundOf(const Picture& pic, const RECT& box, std::uint32_t text);

struct Limits {
    double contrast = 4.5;       // text smaller than large
    double largeContrast = 3.0;  // text whose box is at least largeHeight high
    int largeHeight = 0;         // line height of an 18-px font
};

// One line per weak, cut or overlapping text of the rows (pictures by name).
std::vector<std::string> Problems(const std::vector<TextRow>& texts, const std::vector<PictureRow>& pictures,
                                  const std::map<std::string, Picture>& pics, const Limits& limits);

}  // namespace gallery
