// The one reader of BMP file images ("BM"): uncompressed, 1, 4, 8, 24 or 32
// bits per pixel, bottom-up or top-down. The pictures come from library files
// and other outside data, so every size and offset is computed in 64 bits and
// checked against the buffer before anything is read through it.
#pragma once

#include <cstddef>
#include <cstdint>

struct BmpImage {
    int width = 0;         // 1 to BMP_MAX_SIDE
    int height = 0;        // 1 to BMP_MAX_SIDE, whatever the stored sign
    bool bottomUp = true;  // rows stored bottom row first
    int bitsPerPixel = 0;
    const unsigned char* pixels = nullptr;  // the first stored row
    std::size_t stride = 0;                 // bytes per stored row (padded to 4)
    std::uint32_t palette[256] = {};        // 0x00RRGGBB, for up to 8 bits per pixel
};

constexpr int BMP_MAX_SIDE = 16384;

// Reads the layout of the image in data[0, size). False, with nothing read
// outside the buffer, when the data is not such an image or is cut short.
bool ReadBmp(const unsigned char* data, std::size_t size, BmpImage* image);

// Row y (0 is the top row) as width pixels of 0x00RRGGBB.
void ReadBmpRow(const BmpImage& image, int y, std::uint32_t* out);
