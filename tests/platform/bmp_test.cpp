// The BMP reader behind both the library resources and the drawing layer:
// valid images in every depth, and hostile headers that must be refused
// without a read outside the buffer.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "platform/bmp.h"
#include "platform/library.h"
#include "platform/ui/gdi.h"

namespace {

// Numbers go in low byte first, as the BMP format stores them whatever the host's byte order.
// Neither Put32 nor Put16 grows the vector, so Make has to size it first.
struct Bmp {
    std::vector<unsigned char> bytes;
    void Put32(std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<unsigned char>(v >> (8 * i));
    }
    void Put16(std::size_t at, std::uint16_t v) {
        bytes[at] = static_cast<unsigned char>(v);
        bytes[at + 1] = static_cast<unsigned char>(v >> 8);
    }
};

// A w x h image of `bits` per pixel with `colors` palette entries; pixel data
// zero apart from what the caller writes.
Bmp Make(int w, int h, int bits, int colors = 0) {
    // Rows are padded to a multiple of 4 bytes. Two pixels of 24 bits are 48 bits: (48 + 31) / 32
    // * 4 = 8 bytes, 6 of colour and 2 of padding.
    const std::size_t stride = (static_cast<std::size_t>(w) * bits + 31) / 32 * 4;
    // 54 is the 14-byte file header plus the 40-byte info header. Palette entries of 4 bytes
    // follow, so two colours move the pixels to byte 62.
    const std::size_t offset = 54 + static_cast<std::size_t>(colors) * 4;
    Bmp b;
    b.bytes.assign(offset + stride * static_cast<std::size_t>(h < 0 ? -h : h), 0);
    b.bytes[0] = 'B';
    b.bytes[1] = 'M';
    b.Put32(2, static_cast<std::uint32_t>(b.bytes.size()));
    b.Put32(10, static_cast<std::uint32_t>(offset));
    b.Put32(14, 40);
    b.Put32(18, static_cast<std::uint32_t>(w));
    b.Put32(22, static_cast<std::uint32_t>(h));
    b.Put16(26, 1);
    b.Put16(28, static_cast<std::uint16_t>(bits));
    b.Put32(46, static_cast<std::uint32_t>(colors));
    return b;
}

// Row 0 is the top of the picture whichever way the file stores its rows, so both row orders can
// be compared with the same expected list.
std::vector<std::uint32_t> Rows(const BmpImage& image) {
    std::vector<std::uint32_t> px(static_cast<std::size_t>(image.width) * image.height);
    for (int y = 0; y < image.height; ++y)
        ReadBmpRow(image, y, px.data() + static_cast<std::size_t>(y) * image.width);
    return px;
}

TEST(Bmp, ImagesOfEveryDepthAndBothRowOrders) {
    // 24 bits, bottom-up: bottom row blue, white; top row red, green.
    Bmp bgr = Make(2, 2, 24);
    const unsigned char px24[16] = {255, 0, 0, 255, 255, 255, 0, 0, 0, 0, 255, 0, 255, 0, 0, 0};
    std::copy(px24, px24 + 16, bgr.bytes.begin() + 54);
    // The same rows top-down.
    Bmp topDown = Make(2, -2, 24);
    std::copy(px24 + 8, px24 + 16, topDown.bytes.begin() + 54);
    std::copy(px24, px24 + 8, topDown.bytes.begin() + 62);
    // 8 bits with a palette of two colours; 1 bit with two.
    Bmp pal8 = Make(2, 1, 8, 2);
    // Stored low byte first, an entry lies as blue, green, red, 0. Index 1 in the first pixel byte
    // then gives 0x445566, and the untouched second byte gives entry 0.
    pal8.Put32(54, 0x00112233);
    pal8.Put32(58, 0x00445566);
    pal8.bytes[62] = 1;
    Bmp mono = Make(3, 1, 1, 2);
    mono.Put32(58, 0x00FFFFFF);
    mono.bytes[62] = 0xA0;  // 1 0 1
    const struct {
        const char* what;
        const Bmp& bmp;
        std::vector<std::uint32_t> pixels;
    } cases[] = {
        {"24 bits bottom-up", bgr, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF}},
        {"24 bits top-down", topDown, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF}},
        {"8 bits", pal8, {0x445566, 0x112233}},
        {"1 bit", mono, {0xFFFFFF, 0x000000, 0xFFFFFF}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BmpImage image;
        ASSERT_TRUE(ReadBmp(c.bmp.bytes.data(), c.bmp.bytes.size(), &image));
        EXPECT_EQ(Rows(image), c.pixels);
        // The drawing layer reads the same pixels.
        HBITMAP b = CreateBitmapFromBmp(c.bmp.bytes.data(), c.bmp.bytes.size());
        ASSERT_NE(b, nullptr);
        BITMAP info;
        ASSERT_EQ(GetObject(b, sizeof info, &info), static_cast<int>(sizeof info));
        EXPECT_EQ(info.bmWidth * info.bmHeight, static_cast<int>(c.pixels.size()));
        DeleteObject(b);
        // Library resources are 24-bit pictures only.
        EXPECT_EQ(ParseBmp24(c.bmp.bytes.data(), static_cast<unsigned>(c.bmp.bytes.size()), nullptr),
                  image.bitsPerPixel == 24);
    }
}

TEST(Bmp, HostileHeadersAreRefusedWithoutReadingOutsideTheBuffer) {
    struct Case {
        const char* what;
        Bmp bmp;
    };
    std::vector<Case> cases;
    auto add = [&](const char* what, Bmp b) { cases.push_back({what, std::move(b)}); };
    {
        Bmp b = Make(2, 2, 8, 0);  // a 54-byte file with an 8-bit header that wraps in 32 bits
        b.bytes.resize(54);
        // 14 + 0xFFFFFFF2 is exactly 2^32, so a sum kept in 32 bits would put the end of the
        // header at byte 0 and pass a bounds check.
        b.Put32(14, 0xFFFFFFF2u);
        add("header size 0xFFFFFFF2", b);
    }
    // The first two become 13 and 1 when 14 is added in 32 bits; 39 is one byte short of the
    // 40-byte info header.
    for (std::uint32_t header : {0xFFFFFFFFu, 0xFFFFFFF3u, 39u}) {
        Bmp b = Make(2, 2, 24);
        b.Put32(14, header);
        add("header size out of bounds", b);
    }
    {
        Bmp b = Make(2, 2, 24);
        b.Put32(10, 0xFFFFFFFFu);
        add("pixel offset past the end", b);
    }
    {
        Bmp b = Make(2, 2, 24);
        // The headers end at byte 54; an offset of 20 points into the width field.
        b.Put32(10, 20);
        add("pixel offset inside the header", b);
    }
    {
        Bmp b = Make(2, 2, 24);
        // The absolute value does not fit a signed 32-bit integer, so negating it as for a
        // top-down image would overflow.
        b.Put32(22, static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::min()));
        add("height INT32_MIN", b);
    }
    {
        Bmp b = Make(2, 2, 24);
        b.Put32(18, 0x80000000u);
        add("negative width", b);
    }
    {
        Bmp b = Make(2, 2, 24);
        // A row would take 49152 bytes and the whole picture 805306368, in a file of 70 bytes.
        b.Put32(18, 16384);
        b.Put32(22, 16384);
        add("rows past the end", b);
    }
    {
        Bmp b = Make(2, 2, 8, 2);
        // At 4 bytes an entry, the palette size wraps to 0xFFFFFFFC in 32 bits.
        b.Put32(46, 0xFFFFFFFFu);
        add("palette of 2^32 colours", b);
    }
    {
        Bmp b = Make(2, 2, 8, 2);
        // 200 entries would reach from byte 54 to 854, while the pixels start at 62.
        b.Put32(46, 200);
        add("palette past the pixel offset", b);
    }
    {
        Bmp b = Make(2, 2, 24);
        // 69 bytes remain while the header's own size field still says 70, so the length passed in
        // has to decide.
        b.bytes.pop_back();
        add("cut short by one byte", b);
    }
    {
        Bmp b = Make(2, 2, 24);
        b.Put32(30, 1);
        add("compressed", b);
    }
    {
        Bmp b = Make(2, 2, 16);
        add("16 bits", b);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BmpImage image;
        EXPECT_FALSE(ReadBmp(c.bmp.bytes.data(), c.bmp.bytes.size(), &image));
        EXPECT_EQ(CreateBitmapFromBmp(c.bmp.bytes.data(), c.bmp.bytes.size()), nullptr);
        EXPECT_FALSE(ParseBmp24(c.bmp.bytes.data(), static_cast<unsigned>(c.bmp.bytes.size()), nullptr));
    }
    EXPECT_FALSE(ReadBmp(nullptr, 100, nullptr));
}

}  // namespace
