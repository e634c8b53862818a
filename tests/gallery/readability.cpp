/*
 * Judges whether the texts drawn in a set of pictures can be read, from CSV listings of where
 * texts and pictures lie and from the PNG pixels themselves. The two parsers turn the listings
 * into rows, and ReadPicture unpacks a PNG into one 0xRRGGBB value per pixel. Problems brings them
 * together: it looks up each text's picture by name, estimates the colour behind the text, and
 * checks contrast, clipping and overlaps. Rectangles are half-open throughout, with right and
 * bottom just outside the box.
 */
#include "readability.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <unordered_map>

namespace gallery {

namespace {

// The fields of one CSV line (quoted fields may hold commas and quotes).
std::vector<std::string> Fields(const std::string& line) {
    // Starts with one empty field and adds one at each comma, so "a,,b" gives three fields and an
    // empty line gives one.
    std::vector<std::string> out(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            // A doubled quote inside quotes stands for one quote; skipping the second keeps it
            // from closing the field.
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                out.back() += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                out.back() += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            out.emplace_back();
        } else if (c != '\r') {
            out.back() += c;
        }
    }
    return out;
}

// Skips the first line as the header and drops any line without exactly the given number of
// fields, so callers can index their fields unchecked. Lines are split before quotes are looked
// at, so a quoted field cannot hold a line break.
std::vector<std::vector<std::string>> Lines(const std::string& csv, std::size_t fields) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(csv);
    std::string line;
    bool header = true;
    while (std::getline(in, line)) {
        if (header) {
            header = false;
            continue;
        }
        std::vector<std::string> f = Fields(line);
        if (f.size() == fields)
            rows.push_back(std::move(f));
    }
    return rows;
}

// Turns position and size into edges: 10, 20, 30, 5 becomes left 10, top 20, right 40, bottom 25.
// std::stoi throws on a field that does not start with a number.
RECT Box(const std::string& x, const std::string& y, const std::string& w, const std::string& h) {
    const LONG l = std::stoi(x);
    const LONG t = std::stoi(y);
    return RECT{l, t, l + std::stoi(w), t + std::stoi(h)};
}

// Undoes the sRGB curve for one channel of 0 to 255, giving linear light from 0 to 1. Values up to
// 10 take the straight part (10 / 255 is about 0.0392).
double Channel(std::uint32_t c) {
    const double v = c / 255.0;
    return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// The weights add up to 1, so black gives 0 and white 1.
double Luminance(std::uint32_t rgb) {
    return 0.2126 * Channel((rgb >> 16) & 0xFF) + 0.7152 * Channel((rgb >> 8) & 0xFF) + 0.0722 * Channel(rgb & 0xFF);
}

// Sum of the three channel differences, from 0 for equal colours to 765 for black against white.
int Distance(std::uint32_t a, std::uint32_t b) {
    int d = 0;
    for (int shift = 0; shift < 24; shift += 8)
        d += std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF));
    return d;
}

// The comparisons are strict, so boxes that only share an edge, such as 0 to 10 and 10 to 20, do
// not meet.
bool Meets(const RECT& a, const RECT& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

bool Inside(const RECT& inner, const RECT& outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

bool Contains(const RECT& r, LONG x, LONG y) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

std::string Colour(std::uint32_t rgb) {
    char s[8];
    std::snprintf(s, sizeof s, "#%06X", rgb & 0xFFFFFF);
    return s;
}

std::string Rect(const RECT& r) {
    std::ostringstream o;
    o << "(" << r.left << "," << r.top << " " << (r.right - r.left) << "x" << (r.bottom - r.top) << ")";
    return o.str();
}

}  // namespace

// Columns are the picture's name, the text's box, the area it may fill, the colour as "#RRGGBB"
// and the text; substr(1) drops the "#" before the hex digits are read.
std::vector<TextRow> ParseTexts(const std::string& csv) {
    std::vector<TextRow> rows;
    for (const auto& f : Lines(csv, 11)) {
        TextRow r;
        r.picture = f[0];
        r.box = Box(f[1], f[2], f[3], f[4]);
        r.area = Box(f[5], f[6], f[7], f[8]);
        r.rgb = static_cast<std::uint32_t>(std::stoul(f[9].substr(1), nullptr, 16));
        r.text = f[10];
        rows.push_back(std::move(r));
    }
    return rows;
}

std::vector<PictureRow> ParsePictures(const std::string& csv) {
    std::vector<PictureRow> rows;
    for (const auto& f : Lines(csv, 5))
        rows.push_back(PictureRow{f[0], Box(f[1], f[2], f[3], f[4])});
    return rows;
}

// Writes to out only once the whole image is decoded, so a failed read leaves it as it was.
bool ReadPicture(const std::string& pngPath, Picture* out) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, pngPath.c_str()))
        return false;
    // Three bytes a pixel, and the row stride of 0 passed below means rows without padding, so
    // pixel i starts at byte i * 3.
    image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> bytes(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr))
        return false;
    out->width = static_cast<int>(image.width);
    out->height = static_cast<int>(image.height);
    out->rgb.resize(static_cast<std::size_t>(out->width) * out->height);
    for (std::size_t i = 0; i < out->rgb.size(); ++i)
        out->rgb[i] = (static_cast<std::uint32_t>(bytes[i * 3]) << 16) | (bytes[i * 3 + 1] << 8) | bytes[i * 3 + 2];
    return true;
}

// The order of the colours does not matter. The result runs from 1 for equal luminance to 21 for
// black on white (1.05 / 0.05).
double ContrastRatio(std::uint32_t a, std::uint32_t b) {
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

std::uint32_t BackgroundOf(const Picture& pic, const RECT& box, std::uint32_t text) {
    // Pixels of the text's colour are its glyphs; of the others, the ones in
    // the most frequent colour (to 4 bits a channel) are the background, the
    // rest are the glyphs' blended edges.
    struct Bin {
        int count = 0;
        std::uint64_t r = 0, g = 0, b = 0;
    };
    std::unordered_map<std::uint32_t, Bin> bins;
    // Looks one pixel beyond the box on each side, clipped to the picture; a box wholly outside it
    // leaves nothing to scan.
    const int left = std::max<int>(0, box.left - 1);
    const int right = std::min<int>(pic.width, box.right + 1);
    const int top = std::max<int>(0, box.top - 1);
    const int bottom = std::min<int>(pic.height, box.bottom + 1);
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) {
            const std::uint32_t p = pic.rgb[static_cast<std::size_t>(y) * pic.width + x];
            // Near matches count as glyph too: 48 allows, for example, 16 steps in each channel.
            if (Distance(p, text) <= 48)
                continue;
            // The key keeps each channel's upper 4 bits: 0x123456 falls into bin 0x010305. The
            // sums keep all 8 bits, so the result is the bin's mean colour and not a rounded one.
            Bin& bin = bins[(p >> 4) & 0x0F0F0F];
            ++bin.count;
            bin.r += (p >> 16) & 0xFF;
            bin.g += (p >> 8) & 0xFF;
            bin.b += p & 0xFF;
        }
    const Bin* best = nullptr;
    for (const auto& [key, bin] : bins)
        if (!best || bin.count > best->count)
            best = &bin;
    // With no other colour found, the text's own is returned, which gives a contrast of 1.
    if (!best)
        return text;
    const auto mean = [&](std::uint64_t sum) { return static_cast<std::uint32_t>(sum / best->count); };
    return (mean(best->r) << 16) | (mean(best->g) << 8) | mean(best->b);
}

// Returns one line for each finding, so a text can appear several times. A text whose picture is
// not in pics is reported and still goes through the box checks, which need no pixels.
std::vector<std::string> Problems(const std::vector<TextRow>& texts, const std::vector<PictureRow>& pictures,
                                  const std::map<std::string, Picture>& pics, const Limits& limits) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const TextRow& t = texts[i];
        const std::string what = t.picture + ": \"" + t.text + "\" " + Rect(t.box);
        if (auto it = pics.find(t.picture); it != pics.end()) {
            const std::uint32_t bg = BackgroundOf(it->second, t.box, t.rgb);
            const double ratio = ContrastRatio(t.rgb, bg);
            // Texts at least largeHeight tall are held to the limit for large text; the box's
            // height stands for the size of the type.
            const double needed =
                t.box.bottom - t.box.top >= limits.largeHeight ? limits.largeContrast : limits.contrast;
            if (ratio < needed) {
                char figure[32];
                std::snprintf(figure, sizeof figure, "%.2f:1", ratio);
                out.push_back(what + " reads weakly: " + Colour(t.rgb) + " on " + Colour(bg) + " is " + figure);
            }
        } else {
            out.push_back(what + ": no picture " + t.picture);
        }
        if (!Inside(t.box, t.area))
            out.push_back(what + " is cut: its area is " + Rect(t.area));
        // Looks only at later texts, so each overlapping pair is reported once, under the earlier
        // of the two.
        for (std::size_t j = i + 1; j < texts.size(); ++j)
            if (texts[j].picture == t.picture && Meets(t.box, texts[j].box))
                out.push_back(what + " overlaps \"" + texts[j].text + "\" " + Rect(texts[j].box));
        // What remains to report is a picture that cuts into the text from the side: it reaches
        // more than one pixel outside the text's box and does not cover its middle.
        for (const PictureRow& p : pictures) {
            // A picture under the text's middle, or a piece of one within the
            // text's box, is its background.
            const RECT near{t.box.left - 1, t.box.top - 1, t.box.right + 1, t.box.bottom + 1};
            if (p.picture == t.picture && Meets(t.box, p.box) && !Inside(p.box, near) &&
                !Contains(p.box, (t.box.left + t.box.right) / 2, (t.box.top + t.box.bottom) / 2))
                out.push_back(what + " overlaps a picture " + Rect(p.box));
        }
    }
    return out;
}

}  // namespace gallery
