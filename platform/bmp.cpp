/*
 * Turns the bytes of a BMP file into pixel rows in two steps. ReadBmp checks the headers, palette
 * and pixel extent against the buffer and fills a BmpImage; ReadBmpRow then unpacks one row at a
 * time from it without checking the layout again. The BmpImage points into the caller's buffer, so
 * that buffer must outlive every row read.
 */
#include "platform/bmp.h"

#include <algorithm>

namespace {

// Built byte by byte, so neither the host's byte order nor the alignment of p matters.
std::uint32_t Le32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t Le16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

constexpr std::uint64_t kFileHeader = 14;
constexpr std::uint64_t kInfoHeader = 40;
constexpr std::uint32_t kRgb = 0;
constexpr std::uint32_t kBitFields = 3;  // 32 bits only, taken as blue, green, red, unused

}  // namespace

bool ReadBmp(const unsigned char* data, std::size_t size, BmpImage* image) {
    const std::uint64_t total = size;
    if (!data || total < kFileHeader + kInfoHeader || data[0] != 'B' || data[1] != 'M')
        return false;
    const std::uint64_t offset = Le32(data + 10);
    const std::uint64_t header = Le32(data + 14);
    if (header < kInfoHeader || kFileHeader + header > total)
        return false;
    const std::int64_t width = static_cast<std::int32_t>(Le32(data + 18));
    const std::int64_t storedHeight = static_cast<std::int32_t>(Le32(data + 22));
    // Negated in 64 bits: a stored -2147483648 becomes 2147483648, which the side limit below
    // refuses, where a 32-bit negation would overflow.
    const std::int64_t height = storedHeight < 0 ? -storedHeight : storedHeight;
    const int planes = Le16(data + 26);
    const int bits = Le16(data + 28);
    const std::uint32_t compression = Le32(data + 30);
    const std::uint64_t colorsUsed = Le32(data + 46);
    if (planes != 1)
        return false;
    if (width < 1 || width > BMP_MAX_SIDE || height < 1 || height > BMP_MAX_SIDE)
        return false;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)
        return false;
    if (compression != kRgb && !(compression == kBitFields && bits == 32))
        return false;
    // Rounds the row's bits up to whole 32-bit words: 5 pixels of 24 bits are 120 bits, so 4 words
    // or 16 bytes, the last one padding.
    const std::uint64_t stride = (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(bits) + 31) / 32 * 4;
    const std::uint64_t paletteStart = kFileHeader + header;
    // The offset is compared with total first, so that total - offset cannot wrap below zero.
    if (offset < paletteStart || offset > total || stride * static_cast<std::uint64_t>(height) > total - offset)
        return false;
    std::uint64_t colors = 0;
    if (bits <= 8) {
        // Zero stands for the full palette: 16 colors at 4 bits, so with a 40-byte header the
        // pixels start at 54 + 64 = 118 or later.
        colors = colorsUsed != 0 ? colorsUsed : (std::uint64_t{1} << bits);
        if (colors > 256 || paletteStart + colors * 4 > offset)
            return false;
    }
    // A null image makes the call a pure check of the data.
    if (!image)
        return true;
    *image = BmpImage{};
    image->width = static_cast<int>(width);
    image->height = static_cast<int>(height);
    image->bottomUp = storedHeight > 0;
    image->bitsPerPixel = bits;
    image->pixels = data + offset;
    image->stride = static_cast<std::size_t>(stride);
    for (std::uint64_t i = 0; i < colors; ++i) {
        const unsigned char* q = data + paletteStart + i * 4;
        image->palette[i] = (static_cast<std::uint32_t>(q[2]) << 16) | (static_cast<std::uint32_t>(q[1]) << 8) | q[0];
    }
    return true;
}

void ReadBmpRow(const BmpImage& image, int y, std::uint32_t* out) {
    if (!out || !image.pixels || y < 0 || y >= image.height)
        return;
    // In a bottom-up image of height 10, row 0 is stored row 9.
    const std::size_t stored = static_cast<std::size_t>(image.bottomUp ? image.height - 1 - y : y);
    const unsigned char* row = image.pixels + image.stride * stored;
    const std::uint32_t* pal = image.palette;
    const int w = image.width;
    // One loop per format: a picture's rows are the bulk of its decoding.
    switch (image.bitsPerPixel) {
    case 1:
        // The leftmost pixel is the highest bit: x = 10 reads byte 1 shifted right by 5.
        for (int x = 0; x < w; ++x)
            out[x] = pal[(row[x / 8] >> (7 - x % 8)) & 1];
        break;
    case 4:
        // An even x takes the high half of the byte.
        for (int x = 0; x < w; ++x)
            out[x] = pal[(row[x / 2] >> (x % 2 ? 0 : 4)) & 0xF];
        break;
    case 8:
        for (int x = 0; x < w; ++x)
            out[x] = pal[row[x]];
        break;
    case 24:
        for (int x = 0; x < w; ++x, row += 3)
            out[x] = (static_cast<std::uint32_t>(row[2]) << 16) | (static_cast<std::uint32_t>(row[1]) << 8) | row[0];
        break;
    case 32:
        for (int x = 0; x < w; ++x, row += 4)
            out[x] = (static_cast<std::uint32_t>(row[2]) << 16) | (static_cast<std::uint32_t>(row[1]) << 8) | row[0];
        break;
    default:
        std::fill_n(out, w, 0u);
        break;
    }
}
