/*
 * Writes a surface to disk as an 8-bit RGB PNG through libpng, one converted row at a time, and
 * returns false for an empty surface or a failed step.
 */
#include <png.h>

#include <cstdio>
#include <vector>

#include "platform/ui/gdi.h"

bool WriteSurfacePng(const Surface& s, const std::string& path) {
    if (s.width <= 0 || s.height <= 0)
        return false;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    // Built before setjmp, so that a libpng error, which jumps back there, still leaves through a
    // return that frees the row.
    std::vector<png_byte> row(static_cast<std::size_t>(s.width) * 3);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(s.width), static_cast<png_uint_32>(s.height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < s.height; ++y) {
        const std::uint32_t* p = s.Row(y);
        for (int x = 0; x < s.width; ++x) {
            // Red is in bits 16 to 23: 0x00123456 is stored as 0x12, 0x34, 0x56, and the top byte
            // is dropped.
            row[static_cast<std::size_t>(x) * 3] = static_cast<png_byte>((p[x] >> 16) & 0xFF);
            row[static_cast<std::size_t>(x) * 3 + 1] = static_cast<png_byte>((p[x] >> 8) & 0xFF);
            row[static_cast<std::size_t>(x) * 3 + 2] = static_cast<png_byte>(p[x] & 0xFF);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Buffered bytes may reach the disk only here, so a failed close is a failed write.
    return std::fclose(f) == 0;
}
