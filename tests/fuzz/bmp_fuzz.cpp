// Fuzz target: any bytes as a BMP picture. An image the reader takes lies
// wholly inside the buffer, the 24-bit view and the bitmap agree with it,
// and the bitmap holds exactly the rows the reader gives.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/bmp.h"
#include "platform/library.h"
#include "platform/ui/gdi.h"
#include "tests/fuzz/fuzz_reach.h"

FuzzReach g_fuzzReach{"pictures taken", 0};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    BmpImage image;
    const bool ok = ReadBmp(data, size, &image);
    if (ok != ReadBmp(data, size, nullptr))
        std::abort();
    BmpView view;
    if (ParseBmp24(data, static_cast<unsigned>(size), &view) != (ok && image.bitsPerPixel == 24))
        std::abort();
    if (ok && image.bitsPerPixel == 24 &&
        (view.width != image.width || view.height != image.height || view.pixels != image.pixels ||
         view.stride != image.stride || view.bottomUp != image.bottomUp))
        std::abort();
    HBITMAP bitmap = CreateBitmapFromBmp(data, size);
    if ((bitmap != nullptr) != ok)
        std::abort();
    if (!ok)
        return 0;
    ++g_fuzzReach.count;
    const std::size_t rowBytes = (static_cast<std::size_t>(image.width) * image.bitsPerPixel + 7) / 8;
    if (image.pixels < data || image.stride < rowBytes ||
        static_cast<std::size_t>(image.pixels - data) + image.stride * static_cast<std::size_t>(image.height) > size)
        std::abort();
    std::vector<std::uint32_t> row(static_cast<std::size_t>(image.width));
    for (int y = 0; y < image.height; ++y) {
        ReadBmpRow(image, y, row.data());
        const std::uint32_t* drawn = bitmap->surface.Row(y);
        for (int x = 0; x < image.width; ++x)
            if (drawn[x] != row[static_cast<std::size_t>(x)])
                std::abort();
    }
    DeleteObject(bitmap);
    return 0;
}
